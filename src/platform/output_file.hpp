// Every output of the programs and the Python package is made through
// OutputFile: the one place where an output is created. It is written aside
// and replaces the target whole when complete (Files::begin_replace and its
// kin); a name that is not a regular file (a FIFO, /dev/stdout) is written
// straight through.
//
//   OutputFile output(files);
//   if (!output.begin("news.csv", false, reason)) ...  // nothing touched yet
//   files.write(output.handle(), data, size, reason);
//   if (!output.commit(reason)) ...                     // now news.csv is the new file
//   // or output.abandon(): news.csv stays as it was
//
// An output written straight through cannot be taken back, and cannot be
// positioned: where a reader must receive the content whole or not at all
// (an archive, whose count goes in front at the end; a report that waits for
// the archive to prove sound), `whole` writes it into a scratch file
// (Files::create_scratch) first, and commit copies it there once it is
// complete. Nothing reaches such an output before the commit. A sink (a
// writer of another Files, such as a Python file object) always gets its
// content so.
#pragma once

#include <string>

#include "platform/platform.hpp"

namespace varnok::platform {

class OutputFile {
 public:
  explicit OutputFile(Files& files) : files_(files) {}
  ~OutputFile() { abandon(); }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Opens the output for the file `name`; false with the system's reason.
  // With `whole`, handle() is a seekable file and the output gets nothing
  // before commit(); a scratch file that cannot be made gives "cannot make a
  // scratch file in FOLDER: reason", FOLDER being scratch_folder(). An
  // output begun already is abandoned first.
  bool begin(const std::string& name, bool whole, std::string& reason);

  // The same for standard output.
  bool begin_standard_output(bool whole, std::string& reason);

  // The same for `sink` of `sink_files`, which gets the content whole at the
  // commit (through sink_files.write, which must write every byte or fail).
  bool begin_sink(Files& sink_files, FileHandle sink, std::string& reason);

  // Where the content goes (write with files.write).
  FileHandle handle() const { return handle_; }

  // Makes the written content the file `name` (or copies it to a straight
  // output or the sink); false with the reason, and then nothing is left
  // behind.
  bool commit(std::string& reason);

  // Gives the output up; called by the destructor when not committed.
  void abandon();

 private:
  // handle_ and the scratch file for a straight `destination_`.
  bool begin_straight(bool whole, std::string& reason);
  bool copy_scratch(std::string& reason);

  Files& files_;
  Files* destination_files_ = &files_;  // the sink's, or files_
  Replacement replacement_;
  bool replacing_ = false;  // replacement_ is under way
  FileHandle handle_ = kInvalidFile;
  FileHandle scratch_ = kInvalidFile;      // with `whole`, straight
  FileHandle destination_ = kInvalidFile;  // where the scratch goes
};

}  // namespace varnok::platform
