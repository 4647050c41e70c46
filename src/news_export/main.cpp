// VarnokGameNews: converts the news archive in the current directory into the
// CSV report beside it. The command line is ignored, except for exactly one
// argument asking for help (--help, -h, /?) or the version (--version): those
// print a few lines and end without touching any file.
#include <cstring>
#include <string>

#include "news_export/news_export.hpp"
#include "platform/platform.hpp"

#ifndef VARNOK_VERSION
#error "VARNOK_VERSION: the project version, set by the build"
#endif

namespace {

using varnok::platform::kLineEnd;

std::string usage() {
  std::string text;
  for (const char* line : {
           "Usage: VarnokGameNews",
           "Converts the news archive VARNOKGameNews.qrn in the current directory into the",
           "report VarnokGameNews.csv beside it. Any other argument is ignored.",
           "",
           "To name the files, write standard CSV or JSON Lines, choose the texts' code page,",
           "check an archive or build one, use varnok (varnok --help, man varnok).",
       }) {
    text += line;
    text += kLineEnd;
  }
  return text;
}

// The text that `argument` asks for; empty when it asks for nothing.
std::string answer_to(const char* argument) {
  if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0 ||
      std::strcmp(argument, "/?") == 0) {
    return usage();
  }
  if (std::strcmp(argument, "--version") == 0) {
    return std::string("VarnokGameNews ") + VARNOK_VERSION + kLineEnd;
  }
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything is opened: a closed descriptor 0-2 would be the first file's.
  if (!varnok::platform::open_missing_standard_streams()) return 1;
  varnok::platform::watch_stop_signals();
  if (argc == 2) {
    const std::string answer = answer_to(argv[1]);
    if (!answer.empty()) {
      std::string reason;
      varnok::platform::Files& files = varnok::platform::system_files();
      files.write(files.standard_output(), answer.data(), answer.size(), reason);
      return 0;
    }
  }
  return varnok::CONVERTNEWS();
}
