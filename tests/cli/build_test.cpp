// varnok build run in this process on real files: what it writes, what it
// refuses and where, and what it leaves behind.
#include <gtest/gtest.h>

#include "cli_test_support.hpp"

namespace varnok::test {
namespace {

// Holds the exit code, whether an archive file was left behind, and its bytes when it was.
struct Built {
  int exit_code;
  bool archive_exists;
  std::string archive;
};

// Each call gets a fresh scratch directory, so no run sees another's files. The encoding name must
// be one that encoding_named knows, because its result is dereferenced.
Built build_from(const std::string& csv, const std::string& encoding = "cp437",
                 const std::string& name = "in.csv", std::optional<Format> format = std::nullopt) {
  ScratchDirectory directory;
  write_file(directory / name, csv);
  BuildOptions options;
  options.input = (directory / name).string();
  options.output = (directory / "out.qrn").string();
  options.format = format;
  options.encoding = *report::encoding_named(encoding);
  const int code = cli::build_command(options, platform::system_files());
  const bool exists = std::filesystem::exists(directory / "out.qrn");
  // The archive is read only when it exists, so refusal tests can check that nothing was written.
  return {code, exists, exists ? read_file(directory / "out.qrn") : std::string()};
}

TEST(VarnokBuild, WritesCountHeadersAndEncodedTexts) {
  // Covers doubled quotes and a CR LF pair inside quotes, a bare LF line end, both date orders, a
  // UTF-8 é stored as the cp437 byte 0x82, and an empty last text.
  const Built built = build_from(
      "date,text\r\n"
      "2007-01-01,\"say \"\"hi\"\", then\r\ngo\"\r\n"
      "01-02-2007,plain\n"
      "1899-12-30,\"caf\xC3\xA9\"\r\n"
      "2079-06-04,\r\n");
  ASSERT_EQ(built.exit_code, 0);
  EXPECT_EQ(
      built.archive,
      build_archive(
          {{39083, "say \"hi\", then\r\ngo"}, {39084, "plain"}, {0, "caf\x82"}, {65535, ""}}));
  // A header alone gives an archive holding only its two-byte count of zero.
  EXPECT_EQ(build_from("date,text\r\n").archive, std::string("\0\0", 2));
}

TEST(VarnokBuild, RefusesBadInputNamingTheLine) {
  const std::string header = "date,text\r\n";
  const std::pair<std::string, std::string> cases[] = {
      {"", ":1: no header line"},
      {"when,text\r\n", ":1: 'when' is not a column build reads"},
      {header + "2007-01-01,a\r\n1899-12-29,b\r\n", ":3: '1899-12-29' is outside"},
      {header + "2079-06-05,b\r\n", ":2: '2079-06-05' is outside"},
      {header + "2007-02-30,b\r\n", ":2: '2007-02-30' is no such date"},
      {header + "yesterday,b\r\n", ":2: 'yesterday' is not a date"},
      {header + "2007-01-01,a,b\r\n", ":2: more than two fields"},
      {header + "2007-01-01\r\n", ":2: expected two fields (date,text), found 1"},
      {header + "2007-01-01,\"a\r\nb\r\n", ":2: a quoted field is not closed"},
      {header + "2007-01-01,a\r\n2007-01-01,\"\"\"\r\n", ":3: a quoted field is not closed"},
      {header + "2007-01-01,a\r\n\r\n2007-01-01,b\r\n", ":3: an empty line before the last row"},
      {"Date,Game News Entry\r\n\"00-01-1900\",\"b\"\r\n", ":2: '00-01-1900' is no such date"},
      {header + "01--1-1900,b\r\n", ":2: '01--1-1900' is not a date"},
      {header + "2007-01-01,\"a\"b\r\n", ":2: a field goes on after its closing double quote"},
      {header + "2007-01-01,a\"b\r\n", ":2: a double quote inside a field without quotes"},
      {header + "2007-01-01,a\rb\r\n", ":2: a carriage return outside quotes"},
      {header + "2007-01-01,\xE2\x9C\x93\r\n", ":2: the character U+2713 has no byte in cp437"},
      {header + "2007-01-01,ab\xFF\r\n", ":2: the text is not UTF-8 (byte 3 of the field)"},
      {header + "2007-01-01," + std::string(65536, 'x') + "\r\n", ":2: the text has 65536 bytes"},
      // A news archive given in place of text is said to be one.
      {mixed_archive(), ": a news archive, not CSV (varnok convert reads it)"},
      {build_archive({{39807, "date,text"}}),
       ": a news archive, not CSV (varnok convert reads it)"},
      {"\x1F\x8B\x08\x00"s + std::string(20, '\0'), ":1: '\\x1F\\x8B\\x08"},
      // A field quoted in a message: controls escaped, cut at 80 characters.
      {header + "\x1B[2J" + std::string(300, 'x') + ",b\r\n",
       ":2: '\\x1B[2J" + std::string(76, 'x') + "...' is not a date"},
  };
  for (const auto& [csv, message] : cases) {
    // Standard error is captured for each case, so each message is matched only against its own
    // run.
    testing::internal::CaptureStderr();
    const Built built = build_from(csv);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(built.exit_code, 1) << message;
    EXPECT_NE(printed.find("in.csv" + message), std::string::npos) << printed;
    EXPECT_FALSE(built.archive_exists) << message;
  }
  testing::internal::CaptureStderr();
  EXPECT_EQ(build_from(mixed_archive(), "cp437", "in.jsonl", Format::kJsonLines).exit_code, 1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find(
                "in.jsonl: a news archive, not JSON Lines (varnok convert reads it)"),
            std::string::npos);
  // 65,535 rows are fine, one more is not.
  std::string rows = header;
  for (int k = 0; k < 65535; ++k) rows += "2007-01-01,\r\n";
  EXPECT_EQ(build_from(rows).exit_code, 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(build_from(rows + "2007-01-01,x\r\n").exit_code, 1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find(":65537: more than 65,535 rows"),
            std::string::npos);
  // The longest text is 65,535 bytes once encoded, whatever its UTF-8 length:
  // 65,535 e-acutes (two bytes each in the CSV) are fine, one more is not.
  std::string longest;
  // Each é is two bytes in UTF-8 but one byte in cp437, so the limit counts encoded bytes. 131,070
  // input bytes pass, and 131,072 do not.
  for (int k = 0; k < 65535; ++k) longest += "\xC3\xA9";
  EXPECT_EQ(build_from(header + "2007-01-01," + longest + "\r\n").archive,
            build_archive({{39083, std::string(65535, '\x82')}}));
  testing::internal::CaptureStderr();
  EXPECT_EQ(build_from(header + "2007-01-01," + longest + "\xC3\xA9\r\n").exit_code, 1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find(
                ":2: the text has 65536 bytes once encoded, more than 65,535"),
            std::string::npos);
  // latin1 lacks the euro sign; raw takes the bytes as they are.
  EXPECT_EQ(build_from(header + "2007-01-01,\xE2\x82\xAC\r\n", "latin1").exit_code, 1);
  EXPECT_EQ(build_from(header + "2007-01-01,\xE2\x82\xAC\r\n", "raw").archive,
            build_archive({{39083, "\xE2\x82\xAC"}}));
  // utf8 stores the UTF-8 bytes as they are, and refuses what is not UTF-8.
  EXPECT_EQ(build_from(header + "2007-01-01,\xE2\x82\xAC \xF0\x9F\x98\x80\r\n", "utf8").archive,
            build_archive({{39083, "\xE2\x82\xAC \xF0\x9F\x98\x80"}}));
  testing::internal::CaptureStderr();
  EXPECT_EQ(build_from(header + "2007-01-01,ab\xE2\x82\r\n", "utf8").exit_code, 1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find(
                "in.csv:2: the text is not UTF-8 (byte 3 of the field)"),
            std::string::npos);
}

TEST(VarnokBuild, ReadsTheLegacyReportAndEmptyLinesAtTheEnd) {
  // The legacy report of texts without double quotes or CR LF pairs: its
  // bytes are the archive's, so raw gives the archive back; day number 0 is
  // written 01--1-1900.
  const std::vector<NewsEntry> entries = {
      {0, "day zero"}, {39083, "caf\x82, \x9c\xe1 lone\rCR lone\nLF"}, {65535, "last"}};
  // convert writes the archive back out as the legacy report, which is the input these cases read.
  const std::string legacy = convert(build_archive(entries), Format::kLegacy).output;
  // The first 34 bytes are the 22-byte header line plus the 12-byte quoted first date, showing day
  // 0 written as 01--1-1900.
  ASSERT_EQ(legacy.substr(0, 34), "Date,Game News Entry\r\n\"01--1-1900\"");
  const struct {
    std::string input;
    std::string encoding;
    std::vector<NewsEntry> entries;
  } cases[] = {
      {legacy, "raw", entries},
      {legacy + "\r\n", "raw", entries},
      {legacy + "\r\n\n\r\n", "raw", entries},
      {"Date,Game News Entry\n\"12-25-2008\",\"caf\xC3\xA9\"\n\n", "cp437", {{39807, "caf\x82"}}},
      {"date,text\r\n2008-12-25,a\r\n\r\n", "cp437", {{39807, "a"}}},
      {"date,text\r\n\r\n", "cp437", {}},
      {"\xEF\xBB\xBF"
       "Date,Game News Entry\r\n",
       "cp437",
       {}},
  };
  // Trailing empty lines, LF-only line ends and a leading UTF-8 byte order mark are all accepted.
  for (const auto& c : cases) {
    const Built built = build_from(c.input, c.encoding);
    EXPECT_EQ(built.exit_code, 0) << c.input;
    EXPECT_EQ(built.archive, build_archive(c.entries)) << c.input;
  }
}

TEST(VarnokBuild, ARefusedCsvLeavesAnEarlierArchiveAsItWasAndNoTemporary) {
  ScratchDirectory directory;
  const std::string earlier = build_archive({{2, "earlier"}});
  write_file(directory / "news.qrn", earlier);
  // The refusal comes on the third line, after a valid row, so the earlier archive must survive a
  // build that had already begun. names_in then shows that no temporary file remains.
  write_file(directory / "in.csv", "date,text\r\n2007-01-01,fine\r\n2007-01-01,\"not closed\r\n");
  BuildOptions options;
  options.input = (directory / "in.csv").string();
  options.output = (directory / "news.qrn").string();
  testing::internal::CaptureStderr();
  EXPECT_EQ(cli::build_command(options, platform::system_files()), 1);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(read_file(directory / "news.qrn"), earlier);
  EXPECT_EQ(names_in(directory.path()), (std::vector<std::string>{"in.csv", "news.qrn"}));
}

TEST(VarnokBuild, StandardOutputGetsTheWholeArchiveOrNothing) {
  // Standard output cannot take the count at the end in place: the archive
  // comes from a scratch file once complete.
  const std::string good = "date,text\r\n2007-01-01,first\r\n2007-01-02,second\r\n";
  // A refusal after more than a buffer's worth of archive.
  std::string long_rows;
  // Ten rows of 40,000 bytes put about 400,000 bytes of archive before the bad month, so any early
  // write to standard output would show in the captured text.
  for (int k = 0; k < 10; ++k) long_rows += "2007-01-03," + std::string(40000, 'x') + "\r\n";
  ScratchDirectory directory;
  for (const std::string& csv : {good, good + long_rows + "2007-13-01,bad\r\n"}) {
    write_file(directory / "in.csv", csv);
    BuildOptions options;
    options.input = (directory / "in.csv").string();
    options.output = "-";
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int code = cli::build_command(options, platform::system_files());
    testing::internal::GetCapturedStderr();
    const std::string written = testing::internal::GetCapturedStdout();
    if (csv == good) {
      EXPECT_EQ(code, 0);
      EXPECT_EQ(written, build_archive({{39083, "first"}, {39084, "second"}}));
    } else {
      EXPECT_EQ(code, 1);
      EXPECT_EQ(written, "");
    }
    // The scratch file behind standard output is gone after success and after refusal alike.
    EXPECT_EQ(names_in(directory.path()), std::vector<std::string>{"in.csv"});
  }
}

TEST(VarnokBuild, ConvertGivesTheSameCsvBack) {
  // Every byte value in some text except CR LF pairs (convert flattens them).
  std::string csv = "date,text\r\n";
  std::string all;
  // Takes bytes 1 to 255 except CR, turns them into UTF-8 through cp437, and doubles each double
  // quote for CSV.
  for (int byte = 1; byte < 256; ++byte) {
    if (byte != '\r') all += static_cast<char>(byte);
  }
  std::string all_utf8;
  append_utf8(CodePage::kCp437, all, all_utf8);
  std::string quoted;
  for (const char c : all_utf8) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  // A lone CR and a lone LF inside quotes, and a text of one double quote, must also come back
  // unchanged.
  csv += "1900-01-01,\"" + quoted + "\"\r\n2007-01-01,\"a\rb\nc\"\r\n2079-06-04,\"\"\"\"\r\n";
  const Built built = build_from(csv);
  ASSERT_EQ(built.exit_code, 0);
  // convert must give back the CSV byte for byte, including the header and line ends.
  EXPECT_EQ(convert(built.archive, Format::kCsv, "cp437").output, csv);
}

// The lossless JSON Lines of `entries` in `encoding`: every entry, its text
// byte by byte in the JSON field writer's forms (CR LF pairs kept), and its
// reserved field.
std::string lossless_lines(const std::vector<NewsEntry>& entries, const std::string& encoding) {
  // Each text byte is written in the form this encoding's JSON table gives it, so build must map
  // every form back to its exact byte.
  const report::FieldForms& forms = *report::encoding_row(*report::encoding_named(encoding)).json;
  std::string lines;
  for (std::size_t k = 0; k < entries.size(); ++k) {
    const NewsEntry& entry = entries[k];
    lines += "{\"entry\": " + std::to_string(k + 1) +
             ", \"day\": " + std::to_string(entry.day_number) + ", \"date\": \"" +
             iso(entry.day_number) + "\", \"text\": \"";
    for (const char byte : entry.text) {
      // The byte is cast to unsigned char so that bytes above 0x7F index the 256-entry table
      // instead of going negative.
      const report::FieldForm& form = forms[static_cast<unsigned char>(byte)];
      lines.append(form.bytes, form.length);
    }
    lines += "\", \"reserved\": " + std::to_string(entry.uninterpreted) + "}\n";
  }
  return lines;
}

TEST(VarnokBuild, LosslessJsonLinesGiveTheArchiveBackInEveryEncoding) {
  std::string every_byte;
  for (int byte = 0; byte < 256; ++byte) every_byte += static_cast<char>(byte);
  // The second archive has CR LF pairs, lone CR and LF, quotes, backslashes, every byte value,
  // reserved values from 0 to 65535, and empty texts.
  const std::vector<std::vector<NewsEntry>> archives = {
      {},
      {{39083, "Server up\r\nAll good", 0},
       {39084, "", 65535},
       {0, "lone\rCR, lone\nLF, CR CR LF \r\r\n \"q\" \\ end\r", 1},
       {65535, every_byte, 4660},
       {2, "", 0}},
  };
  for (const auto& entries : archives) {
    for (const std::string encoding : {"raw", "latin1", "cp437", "cp1252"}) {
      const std::string lines = lossless_lines(entries, encoding);
      // JSON Lines chosen by the name, or by the format whatever the name.
      for (const auto& [name, format] : std::vector<std::pair<std::string, std::optional<Format>>>{
               {"in.jsonl", std::nullopt}, {"in.txt", Format::kJsonLines}}) {
        const Built built = build_from(lines, encoding, name, format);
        EXPECT_EQ(built.exit_code, 0) << encoding << " " << name;
        EXPECT_EQ(built.archive, build_archive(entries)) << encoding << " " << name;
      }
    }
  }
}

TEST(VarnokBuild, JsonLinesReadTheirKeysAndAreRefusedWithTheirLine) {
  // day or date or both; reserved absent is 0; other keys left aside.
  const Built built = build_from(
      "{\"day\": 39807, \"text\": \"a\", \"archive\": \"x.qrn\", \"entry\": 9}\n"
      "{\"date\": \"2008-12-25\", \"text\": \"caf\\u00e9\", \"reserved\": 3}\n"
      "\n"
      "{\"date\": \"12-25-2008\", \"day\": 39807, \"text\": \"\"}\n",
      "cp437", "in.jsonl");
  ASSERT_EQ(built.exit_code, 0);
  EXPECT_EQ(built.archive, build_archive({{39807, "a"}, {39807, "caf\x82", 3}, {39807, ""}}));

  const std::string good = "{\"day\": 2, \"text\": \"x\"}\n";
  const std::pair<std::string, std::string> cases[] = {
      {good + "{\"date\": \"2008-12-25\", \"day\": 39808, \"text\": \"\"}\n",
       ":2: \"day\" 39808 is 2008-12-26, not \"date\" 2008-12-25"},
      {good + good + "{\"date\": \"1899-12-29\", \"text\": \"\"}\n",
       ":3: '1899-12-29' is outside the archive's dates"},
      {"{\"date\": \"\\u001b[2J\", \"text\": \"\"}\n", ":1: '\\x1B[2J' is not a date"},
      {"{\"day\": 2, \"text\": \"\\u2713\"}\n", ":1: the character U+2713 has no byte in cp437"},
      {"{\"day\": 2, \"text\": \"\xFF\"}\n", ":1: the text is not UTF-8 (byte 1 of the field)"},
      {"{\"day\": 2, \"text\": \"" + std::string(65536, 'x') + "\"}\n",
       ":1: the text has 65536 bytes once encoded"},
      {good + "{\"day\": 2, \"text\": \"x\",}\n", ":2: expected a key in double quotes, found '}'"},
      // CSV given as JSON Lines.
      {"date,text\r\n", ":1: a line is not a JSON object"},
  };
  for (const auto& [lines, message] : cases) {
    testing::internal::CaptureStderr();
    const Built refused = build_from(lines, "cp437", "in.jsonl");
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(refused.exit_code, 1) << message;
    EXPECT_NE(printed.find("in.jsonl" + message), std::string::npos) << printed;
    EXPECT_FALSE(refused.archive_exists) << message;
  }
  // 65,535 entries are fine, one more is not.
  std::string lines;
  for (int k = 0; k < 65535; ++k) lines += "{\"day\":2,\"text\":\"\"}\n";
  EXPECT_EQ(build_from(lines, "cp437", "in.jsonl").exit_code, 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(build_from(lines + good, "cp437", "in.jsonl").exit_code, 1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find(":65536: more than 65,535 entries"),
            std::string::npos);
}

TEST(VarnokBuild, TheInputFormatFollowsTheOptionElseTheName) {
  const struct {
    std::string name;
    std::optional<Format> format;
    Format read;
  } cases[] = {
      {"news.jsonl", std::nullopt, Format::kJsonLines},
      {"dir.jsonl/news.jsonl", std::nullopt, Format::kJsonLines},
      {"news.csv", std::nullopt, Format::kCsv},
      {"news.jsonl.csv", std::nullopt, Format::kCsv},
      {"NEWS.JSONL", std::nullopt, Format::kJsonLines},
      {"news.ndjson", std::nullopt, Format::kJsonLines},
      {"news.parquet", std::nullopt, Format::kCsv},
      {".jsonl", std::nullopt, Format::kJsonLines},
      {"jsonl", std::nullopt, Format::kCsv},
      {"-", std::nullopt, Format::kCsv},
      {"news.jsonl", Format::kCsv, Format::kCsv},
      {"-", Format::kJsonLines, Format::kJsonLines},
  };
  // A .jsonl or .ndjson suffix, in any case, means JSON Lines, judged by the name's last suffix.
  // Anything else, standard input included, is read as CSV unless the option sets the format.
  for (const auto& c : cases) {
    BuildOptions options;
    options.input = c.name;
    options.format = c.format;
    EXPECT_EQ(cli::input_format(options), c.read) << c.name;
  }
}

}  // namespace
}  // namespace varnok::test
