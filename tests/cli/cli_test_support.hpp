// The helpers that the tests of varnok's commands share: an archive with
// every kind of text, and convert run in this process on real files.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "archive/archive.hpp"
#include "archive_builder.hpp"
#include "cli/build.hpp"
#include "cli/check.hpp"
#include "cli/convert.hpp"
#include "cli/messages.hpp"
#include "cli/progress.hpp"
#include "cli/varnok.hpp"
#include "faulty_files.hpp"
#include "file_state.hpp"
#include "news_export/news_export.hpp"

namespace varnok::test {

using namespace std::string_literals;
using cli::BuildOptions;
using cli::CheckOptions;
using cli::ConvertOptions;
using report::Format;

inline std::string iso(std::uint16_t day_number) {
  char text[10];
  calendar_text::write_iso_date(day_number, text);
  return std::string(text, 10);
}

// An archive with every kind of text the formats must carry: quotes,
// commas, CR LF pairs, lone CR and LF, a tab and a zero byte, code page 437
// bytes, an empty text, and day number 0.
inline std::string mixed_archive() {
  return build_archive({
      {39083, "Server up\r\nAll good"},
      {39084, "say \"hi\", then go"},
      {39085, ""},
      {0, "lone\rCR and lone\nLF, CR CR LF \r\r\n end\r"},
      {65535, "caf\x82 \x9c\xe1 \xb0 tab\tzero\0"s},
  });
}

struct Converted {
  int exit_code;
  std::string output;
  std::string errors;  // standard error
};

inline Converted convert(const std::string& archive_bytes, Format format,
                         const std::string& encoding, platform::Files& files) {
  ScratchDirectory directory;
  write_file(directory / "news.qrn", archive_bytes);
  ConvertOptions options;
  options.archives = {(directory / "news.qrn").string()};
  options.output = (directory / "news.out").string();
  options.format = format;
  options.encoding.raw = encoding == "raw";
  options.encoding.page = encoding == "cp1252"   ? CodePage::kCp1252
                          : encoding == "latin1" ? CodePage::kLatin1
                                                 : CodePage::kCp437;
  options.quiet = true;
  testing::internal::CaptureStderr();
  const int code = cli::convert_command(options, files);
  const std::string errors = testing::internal::GetCapturedStderr();
  std::string output;
  if (std::filesystem::exists(directory / "news.out")) output = read_file(directory / "news.out");
  return {code, output, errors};
}

// Without an encoding: the program's default, cp1252.
inline Converted convert(const std::string& archive_bytes, Format format,
                         const std::string& encoding = "cp1252") {
  FaultyFiles files;
  return convert(archive_bytes, format, encoding, files);
}

// The names in a directory, to see that nothing was left beside the outputs.
inline std::vector<std::string> names_in(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Standard error or output as a test captures it: GoogleTest reads the
// capture back in text mode on Windows, where CR LF comes back as LF.
inline std::string as_captured(std::string text) {
#ifdef _WIN32
  for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) {
    text.erase(at, 1);
  }
#endif
  return text;
}

}  // namespace varnok::test
