// Every file that varnok writes goes through OutputFile: the one place where
// an output is created. It is written aside and replaces the target whole
// when complete (platform::Files::begin_replace and its kin); a name that is
// not a regular file (a FIFO, /dev/stdout) is written straight through, and
// "-" is standard output.
//
//   OutputFile output(files);
//   if (!output.begin("news.csv", false, reason)) ...  // nothing touched yet
//   files.write(output.handle(), data, size, reason);
//   if (!output.commit(reason)) ...                     // now news.csv is the new file
//   // or output.abandon(): news.csv stays as it was
//
// An output written straight through cannot be taken back, and cannot be
// positioned: where a reader must receive the content whole or not at all
// (build, whose count goes in front at the end; convert --strict), begin's
// `whole` writes it into a scratch file (platform::create_scratch_file)
// first, and commit copies it there once it is complete. Nothing reaches such
// an output before the commit.
//
// Below OutputFile: whether an output of a run would replace one of its
// inputs (same_file_problem), judged before anything is written, and a text
// written to standard output (write_standard_output).
#pragma once

#include <string>
#include <vector>

#include "platform/platform.hpp"

namespace varnok::cli {

// Every input that varnok reads goes through InputFile: "-" is standard
// input, any other name a file opened for reading only
// (platform::Files::open_for_reading); a named file is closed by close() or
// the destructor, standard input never.
//
//   InputFile input(files);
//   if (!input.open("news.qrn", reason)) ...  // "No such file or directory"
//   files.read(input.handle(), buffer, size, reason);
//   input.close();                           // or at the end of the scope
class InputFile {
 public:
  explicit InputFile(platform::Files& files) : files_(files) {}
  ~InputFile() { close(); }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Opens `name` ("-": standard input); false with the system's reason.
  // An input open already is closed first.
  bool open(const std::string& name, std::string& reason);

  // Where the content comes from (read with files.read); kInvalidFile when
  // nothing is open.
  platform::FileHandle handle() const { return handle_; }

  // Whether the input is a file opened by name (not standard input).
  bool named() const { return named_; }

  // Closes a named file (a failed close is not a failure: the file was
  // only read); standard input stays open. Nothing is open afterwards.
  void close();

 private:
  platform::Files& files_;
  platform::FileHandle handle_ = platform::kInvalidFile;
  bool named_ = false;  // handle_ was opened here and is closed here
};

class OutputFile {
 public:
  explicit OutputFile(platform::Files& files) : files_(files) {}
  ~OutputFile() { abandon(); }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Opens the output for `name` ("-": standard output); false with the
  // system's reason. With `whole`, handle() is a seekable file and the
  // output gets nothing before commit(); a scratch file that cannot be made
  // gives "cannot make a scratch file in FOLDER: reason", FOLDER being
  // platform::scratch_folder().
  bool begin(const std::string& name, bool whole, std::string& reason);

  // Where the content goes (write with files.write).
  platform::FileHandle handle() const { return handle_; }

  // Makes the written content the file `name` (or copies it to a straight
  // output); false with the reason, and then nothing is left behind.
  bool commit(std::string& reason);

  // Gives the output up; called by the destructor when not committed.
  void abandon();

 private:
  bool copy_scratch(std::string& reason);

  platform::Files& files_;
  platform::Replacement replacement_;
  bool replacing_ = false;  // replacement_ is under way
  platform::FileHandle handle_ = platform::kInvalidFile;
  platform::FileHandle scratch_ = platform::kInvalidFile;      // with `whole`, straight
  platform::FileHandle destination_ = platform::kInvalidFile;  // where the scratch goes
};

// Whether an output of a run would replace one of its inputs, or another of
// its outputs: names are compared by the files they stand for
// (platform::identify), so "./news.qrn", an absolute name or a link to it
// are news.qrn. "-" is standard input among `inputs` and standard output
// among `outputs`. The problem ("OUT: is the same file as the input IN"), or
// "" when there is none.
// Edge choice: only regular files count, and names that do not exist yet
// (an input of that name fails anyway, but is not written over first):
// `< /dev/null > /dev/null` or one terminal for input and output are no
// problem. A name whose file cannot be told (a folder that
// cannot be searched) is left to fail when it is opened.
std::string same_file_problem(const std::vector<std::string>& inputs,
                              const std::vector<std::string>& outputs);

// Writes `text` to standard output; false (with the reason) when it fails.
bool write_standard_output(platform::Files& files, const std::string& text, std::string& reason);

}  // namespace varnok::cli
