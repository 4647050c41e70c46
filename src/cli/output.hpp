// The files varnok reads and writes: InputFile for every input ("-" is
// standard input), and the outputs, which platform::OutputFile makes ("-" is
// standard output, begin_output). Below them: whether an output of a run
// would replace one of its inputs (same_file_problem), judged before
// anything is written, and a text written to standard output
// (write_standard_output).
#pragma once

#include <string>
#include <vector>

#include "platform/output_file.hpp"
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

using platform::OutputFile;

// Begins `output` for `name` ("-": standard output), as OutputFile::begin.
bool begin_output(OutputFile& output, const std::string& name, bool whole, std::string& reason);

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

// Whether `output` is standard output ("-") on a terminal, which binary
// output (`what`: "Parquet", "an archive") does not go to, as zstd refuses
// one; then reported, "varnok: standard output: is a terminal, and Parquet
// is binary (name a file with -o, or pipe it)". Only "-" is asked about: a
// terminal named by -o (/dev/tty) is the user's explicit choice.
bool refused_terminal(platform::Files& files, const std::string& output, const char* what);

// Writes `text` to standard output; false (with the reason) when it fails.
bool write_standard_output(platform::Files& files, const std::string& text, std::string& reason);

}  // namespace varnok::cli
