// Every file that varnok writes goes through OutputFile: the one place where
// an output is created. It is written aside and replaces the target whole
// when complete (platform::Files::begin_replace and its kin); a name that is
// not a regular file (a FIFO, /dev/stdout) is written straight through.
//
//   OutputFile output(files);
//   if (!output.begin("news.csv", reason)) ...      // nothing touched yet
//   files.write(output.handle(), data, size, reason);
//   if (!output.commit(reason)) ...                  // now news.csv is the new file
//   // or output.abandon(): news.csv stays as it was
#pragma once

#include <string>

#include "platform/platform.hpp"

namespace varnok::cli {

class OutputFile {
 public:
  explicit OutputFile(platform::Files& files) : files_(files) {}
  ~OutputFile() { abandon(); }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Opens the output for `name`; false with the system's reason.
  bool begin(const std::string& name, std::string& reason);

  // Where the content goes (write with files.write).
  platform::FileHandle handle() const { return replacement_.output; }

  // Makes the written content the file `name`; false with the reason, and
  // then nothing is left behind.
  bool commit(std::string& reason);

  // Gives the output up; called by the destructor when not committed.
  void abandon();

 private:
  platform::Files& files_;
  std::string name_;
  platform::Replacement replacement_;
  bool started_ = false;
};

}  // namespace varnok::cli
