// The varnok commands run in this process on real files, with faults
// injected through the platform seam: dates both ways, the three output
// formats, check's findings, build's refusals, and the exit codes of the
// argument parsing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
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
namespace {

using namespace std::string_literals;
using cli::BuildOptions;
using cli::CheckOptions;
using cli::ConvertOptions;
using report::Format;

// write_iso_date fills exactly ten characters with no terminator, so the string is built with an
// explicit length. For example, 39083 gives 2007-01-01.
std::string iso(std::uint16_t day_number) {
  char text[10];
  report::write_iso_date(day_number, text);
  return std::string(text, 10);
}

// The stem is the last path component, split at / or \, without its last extension. A name whose
// only dot is its first character keeps it.
TEST(VarnokDates, OutputNamesDropDirectoriesAndTheLastExtension) {
  EXPECT_EQ(cli::output_stem("news.qrn"), "news");
  EXPECT_EQ(cli::output_stem("data/2007/news.qrn"), "news");
  EXPECT_EQ(cli::output_stem("C:\\data\\news.qrn"), "news");
  EXPECT_EQ(cli::output_stem("a.b.qrn"), "a.b");
  EXPECT_EQ(cli::output_stem("news"), "news");
  EXPECT_EQ(cli::output_stem(".hidden"), ".hidden");
}

TEST(VarnokMessages, NamesFromOutsideShowControlsEscapedAndAreCutAt80Characters) {
  // Each case pairs raw bytes with their shown form. C0 controls, DEL and UTF-8-encoded C1
  // controls become \xHH per byte, as do bytes that are not UTF-8, while valid UTF-8 passes as it
  // is. The cut to 80 counts source characters, so 300 ESC bytes show as 80 four-character
  // escapes, then "...".
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"news.qrn", "news.qrn"},
      {"a\x1B[2Jb", "a\\x1B[2Jb"},
      {std::string("n\0l\r\n\x7F", 6), "n\\x00l\\x0D\\x0A\\x7F"},
      {"Caf\xC3\xA9 \xE2\x82\xAC", "Caf\xC3\xA9 \xE2\x82\xAC"},  // UTF-8 kept
      {"\xC2\x9B"
       "31m",
       "\\xC2\\x9B31m"},        // a C1 control
      {"Caf\xE9", "Caf\\xE9"},  // not UTF-8
      {std::string(80, 'x'), std::string(80, 'x')},
      {std::string(81, 'x'), std::string(80, 'x') + "..."},
      {std::string(300, '\x1B'),
       [] {
         // Builds the expected form of the 300-ESC case: 80 escapes and then the ellipsis.
         std::string escaped;
         for (int k = 0; k < 80; ++k) escaped += "\\x1B";
         return escaped + "...";
       }()},
  };
  for (const auto& c : cases) EXPECT_EQ(cli::shown(c.text), c.shown) << c.text;
}

// An archive with every kind of text the formats must carry: quotes,
// commas, CR LF pairs, lone CR and LF, a tab and a zero byte, code page 437
// bytes, an empty text, and day number 0.
std::string mixed_archive() {
  // Entry 3's empty text gets no output row anywhere, and entry 4 uses day 0. The last text ends
  // in a NUL, so its literal takes the s suffix and keeps the byte.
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

// Writes the archive as news.qrn and converts it to news.out in a fresh directory, with absolute
// paths. "raw" sets the raw flag; cp1252 and latin1 choose their pages, and any other name falls
// back to cp437. Standard error is captured around the run.
Converted convert(const std::string& archive_bytes, Format format, const std::string& encoding,
                  platform::Files& files) {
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
  // quiet is set on every convert run here; damage warnings still reach standard error, as later
  // tests show.
  options.quiet = true;
  testing::internal::CaptureStderr();
  const int code = cli::convert_command(options, files);
  const std::string errors = testing::internal::GetCapturedStderr();
  std::string output;
  // The directory is fresh, so the output stays empty when the run made no file.
  if (std::filesystem::exists(directory / "news.out")) output = read_file(directory / "news.out");
  return {code, output, errors};
}

// Without an encoding: the program's default, cp1252.
Converted convert(const std::string& archive_bytes, Format format,
                  const std::string& encoding = "cp1252") {
  // Runs on a FaultyFiles whose settings are left as constructed.
  FaultyFiles files;
  return convert(archive_bytes, format, encoding, files);
}

TEST(VarnokConvert, CsvQuotesEveryTextDoublesQuotesAndDecodesTheCodePage) {
  const Converted csv = convert(mixed_archive(), Format::kCsv, "cp437");
  ASSERT_EQ(csv.exit_code, 0);
  // A CR LF pair inside a text becomes one space. A lone CR or LF stays inside the quotes, and
  // "\r\r\n end" becomes "\r  end". The empty entry 3 has no row, and every row ends in CR LF. The
  // expected text takes the s suffix so the final NUL is kept.
  EXPECT_EQ(csv.output,
            "date,text\r\n"
            "2007-01-01,\"Server up All good\"\r\n"
            "2007-01-02,\"say \"\"hi\"\", then go\"\r\n"
            "1899-12-30,\"lone\rCR and lone\nLF, CR CR LF \r  end\r\"\r\n"
            "2079-06-04,\"caf\xC3\xA9 \xC2\xA3\xC3\x9F \xE2\x96\x91 tab\tzero\0\"\r\n"s);
  // raw: the bytes as they are; cp1252 reads 0x9C as the oe ligature.
  const Converted raw = convert(mixed_archive(), Format::kCsv, "raw");
  // raw copies bytes of 0x80 and above as they are, with no decoding.
  EXPECT_NE(raw.output.find(std::string("caf\x82 \x9c\xe1 \xb0 tab")), std::string::npos);
  const Converted cp1252 = convert(mixed_archive(), Format::kCsv, "cp1252");
  // 0x82 and 0x9C decode differently under cp1252 than under cp437, so the same archive gives
  // different UTF-8.
  EXPECT_NE(cp1252.output.find("caf\xE2\x80\x9A \xC5\x93\xC3\xA1 \xC2\xB0"), std::string::npos);
}

TEST(VarnokConvert, JsonLinesNumberEntriesFromOneAndEscapeControls) {
  const Converted jsonl = convert(mixed_archive(), Format::kJsonLines, "cp437");
  ASSERT_EQ(jsonl.exit_code, 0);
  EXPECT_EQ(jsonl.output,
            "{\"entry\": 1, \"day\": 39083, \"date\": \"2007-01-01\", \"text\": \"Server up All "
            "good\"}\n"
            "{\"entry\": 2, \"day\": 39084, \"date\": \"2007-01-02\", \"text\": \"say \\\"hi\\\", "
            "then go\"}\n"
            "{\"entry\": 4, \"day\": 0, \"date\": \"1899-12-30\", \"text\": \"lone\\rCR and "
            "lone\\nLF, CR CR LF \\r  end\\r\"}\n"
            "{\"entry\": 5, \"day\": 65535, \"date\": \"2079-06-04\", \"text\": \"caf\xC3\xA9 "
            "\xC2\xA3\xC3\x9F \xE2\x96\x91 tab\\tzero\\u0000\"}\n");
}

// Plain byte-at-a-time writers of the two formats, against which the block
// scans are checked.
std::string flattened(const std::string& text) {
  std::string out;
  for (std::size_t k = 0; k < text.size(); ++k) {
    // The k + 1 bound keeps a CR in the last byte from reading past the end.
    if (text[k] == '\r' && k + 1 < text.size() && text[k + 1] == '\n') {
      out += ' ';
      ++k;
    } else {
      out += text[k];
    }
  }
  return out;
}

// Doubles each quote and decodes every other byte through cp437 one byte at a time. The caller
// flattens first, because the CR LF pairs must be found in the raw bytes.
std::string reference_csv_text(const std::string& text) {
  std::string out;
  for (const char byte : text) {
    if (byte == '"') {
      out += "\"\"";
    } else {
      append_utf8(CodePage::kCp437, std::string(1, byte), out);
    }
  }
  return out;
}

std::string reference_json_text(const std::string& text) {
  std::string out;
  for (const char byte : text) {
    const auto value = static_cast<unsigned char>(byte);
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += byte;
    } else if (byte == '\n') {
      out += "\\n";
    } else if (byte == '\r') {
      out += "\\r";
    } else if (byte == '\t') {
      out += "\\t";
    } else if (value < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", value);
      out += escape;
    } else {
      append_utf8(CodePage::kCp437, std::string(1, byte), out);
    }
  }
  return out;
}

TEST(VarnokConvert, BlockScansMatchAPlainWriterWhereverTheSpecialBytesFall) {
  // A fixed seed makes every run draw the same texts, so a failure repeats.
  std::mt19937 random(2718);
  const char specials[] = {'"',    '\\',   '\r',   '\n',   '\t',  '\0',
                           '\x1f', '\x7f', '\x80', '\xff', '\x82'};
  std::vector<NewsEntry> entries;
  std::string csv = "date,text\r\n";
  std::string jsonl;
  for (std::uint32_t k = 1; k <= 600; ++k) {
    // Every hundredth text has the 65535-byte maximum; the rest have 0 to 89 bytes.
    const std::size_t length = k % 100 == 0 ? 65535 : random() % 90;
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
      // About one byte in six is drawn from the specials, so they land at every position relative
      // to the block scans' boundaries.
      text += random() % 6 == 0 ? specials[random() % sizeof specials]
                                : static_cast<char>('a' + random() % 26);
    }
    // The random value is cut to 16 bits, so any day number from 0 to 65535 can occur.
    const auto day = static_cast<std::uint16_t>(random());
    entries.push_back({day, text});
    // An empty text gets no row, but k still advances, which keeps the JSON entry numbers at
    // archive positions.
    if (text.empty()) continue;
    const std::string flat = flattened(text);
    csv += iso(day) + ",\"" + reference_csv_text(flat) + "\"\r\n";
    jsonl += "{\"entry\": " + std::to_string(k) + ", \"day\": " + std::to_string(day) +
             ", \"date\": \"" + iso(day) + "\", \"text\": \"" + reference_json_text(flat) + "\"}\n";
  }
  const std::string archive = build_archive(entries);
  // The same archive is read under several FaultyFiles read limits, which varies how the bytes
  // arrive in pieces. EXPECT_TRUE on == reports the expression, not the multi-megabyte outputs.
  for (const std::size_t read_limit : {0u, 1u, 7u, 4096u}) {
    FaultyFiles files;
    files.read_limit = read_limit;
    EXPECT_TRUE(convert(archive, Format::kCsv, "cp437", files).output == csv) << read_limit;
    EXPECT_TRUE(convert(archive, Format::kJsonLines, "cp437", files).output == jsonl) << read_limit;
  }
}

// The legacy format must match, byte for byte, the report CONVERTNEWS writes. The archives: the
// mixed one, a 3 MiB realistic one, a 1 MiB one cut at 500000, one declaring 5 entries but holding
// one, an empty file and a single byte.
TEST(VarnokConvert, LegacyIsTheConvertersReportByteForByte) {
  for (const std::string& archive :
       {mixed_archive(), realistic_archive(3 << 20, 7), cut(realistic_archive(1 << 20, 8), 500000),
        build_archive(5, {{2, "only one of five"}}), std::string(), std::string("\x01", 1)}) {
    ScratchDirectory directory;
    write_file(directory / kArchiveName, archive);
    std::string error;
    {
      const InDirectory inside(directory.path());
      ASSERT_EQ(CONVERTNEWS(platform::system_files(), error), 0) << error;
    }
    const Converted legacy = convert(archive, Format::kLegacy);
    ASSERT_EQ(legacy.exit_code, 0);
    // The archive's size labels the failing case.
    EXPECT_TRUE(legacy.output == read_file(directory / kReportName)) << archive.size();
  }
}

TEST(VarnokConvert, ReadsCutShortArchivesAsTheConverterDoes) {
  // The text cut short keeps its length with zero bytes; later entries are gone.
  const std::string archive = cut(build_archive({{2, "abcdef"}, {3, "never"}}), 2 + 6 + 4);
  const Converted csv = convert(archive, Format::kCsv);
  ASSERT_EQ(csv.exit_code, 0);
  // The converter keeps the declared length and pads it with zero bytes, so abcdef becomes abcd
  // and two NULs. Day 2 is 1900-01-01, and the exit code stays 0.
  EXPECT_EQ(csv.output, "date,text\r\n1900-01-01,\"abcd\0\0\"\r\n"s);
  // The warning uses the same words check prints for this problem.
  EXPECT_NE(csv.errors.find(": damaged: entry 1: text cut short, 2 bytes missing"),
            std::string::npos)
      << csv.errors;
}

TEST(VarnokConvert, AFailedReadOrWriteExitsWithOne) {
  for (const bool reading : {true, false}) {
    FaultyFiles files;
    (reading ? files.failing_reads : files.failing_writes) = {1};
    const Converted result = convert(realistic_archive(1 << 20, 3), Format::kCsv, "cp437", files);
    EXPECT_EQ(result.exit_code, 1) << reading;
  }
}

// The names in a directory, to see that nothing was left beside the outputs.
std::vector<std::string> names_in(const std::filesystem::path& directory) {
  // The names are sorted, so the comparison does not depend on the order the directory lists them.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(VarnokConvert, AFailedRunLeavesAnEarlierOutputAsItWasAndNoTemporary) {
  const std::string archive = realistic_archive(1 << 20, 4);
  // Fail the first write, a later one, the last (at the flush), and the commit.
  for (const int failing : {1, 2, 3, 0}) {
    ScratchDirectory directory;
    write_file(directory / "news.qrn", archive);
    write_file(directory / "news.csv", "earlier report");
    FaultyFiles files;
    if (failing == 0) {
      // 0 stands for no write failure; the first commit replace fails instead.
      files.failing_commit_replaces = {1};
    } else {
      files.failing_writes = {failing};
    }
    ConvertOptions options;
    options.archives = {(directory / "news.qrn").string()};
    options.output = (directory / "news.csv").string();
    options.quiet = true;
    testing::internal::CaptureStderr();
    EXPECT_EQ(cli::convert_command(options, files), 1) << failing;
    // The message names the output as given and then the injected reason.
    EXPECT_NE(
        testing::internal::GetCapturedStderr().find("varnok: " + options.output + ": injected"),
        std::string::npos);
    EXPECT_EQ(read_file(directory / "news.csv"), "earlier report") << failing;
    EXPECT_EQ(names_in(directory.path()), (std::vector<std::string>{"news.csv", "news.qrn"}));
  }
  // And a run that succeeds replaces it whole.
  ScratchDirectory directory;
  write_file(directory / "news.qrn", archive);
  // The earlier file of 5 MiB of x is larger than the new output, so the full comparison shows the
  // replacement left none of its tail.
  write_file(directory / "news.csv", std::string(5 << 20, 'x'));
  ConvertOptions options;
  options.archives = {(directory / "news.qrn").string()};
  options.output = (directory / "news.csv").string();
  options.quiet = true;
  ASSERT_EQ(cli::convert_command(options, platform::system_files()), 0);
  // The expected bytes come from a separate convert of the same archive in its own directory.
  EXPECT_TRUE(read_file(directory / "news.csv") == convert(archive, Format::kCsv).output);
  EXPECT_EQ(names_in(directory.path()), (std::vector<std::string>{"news.csv", "news.qrn"}));
}

TEST(VarnokConvert, AnArchiveThatIsMissingIsAFailureAndIsNotCreated) {
  ScratchDirectory directory;
  ConvertOptions options;
  options.archives = {(directory / "missing.qrn").string()};
  options.output = (directory / "out.csv").string();
  options.quiet = true;
  // Opening a missing archive for reading fails without creating it, and the output is never
  // created either.
  EXPECT_EQ(cli::convert_command(options, platform::system_files()), 1);
  EXPECT_FALSE(std::filesystem::exists(directory / "missing.qrn"));
  EXPECT_FALSE(std::filesystem::exists(directory / "out.csv"));
}

// Six archives of different sizes and seeds, converted by three jobs into one directory. Each
// output is the input's stem plus .jsonl and must equal a lone conversion of that archive.
TEST(VarnokConvert, OutDirWritesOneFilePerArchiveInParallel) {
  ScratchDirectory directory;
  std::filesystem::create_directory(directory / "out");
  ConvertOptions options;
  std::vector<std::string> archives;
  // Names built by appending: GCC 12 at -O3 warns falsely (-Wrestrict) on
  // "a" + std::to_string(k).
  const auto name = [](int k, const char* extension) {
    std::string text = "a";
    text += std::to_string(k);
    text += extension;
    return text;
  };
  for (int k = 0; k < 6; ++k) {
    archives.push_back(realistic_archive(static_cast<std::uint64_t>(200000 + 1000 * k),
                                         static_cast<std::uint32_t>(20 + k)));
    write_file(directory / name(k, ".qrn"), archives.back());
    options.archives.push_back((directory / name(k, ".qrn")).string());
  }
  options.out_directory = (directory / "out").string();
  options.format = Format::kJsonLines;
  options.jobs = 3;
  options.quiet = true;
  // jobs is 3 for six archives, so jobs take more than one archive each.
  ASSERT_EQ(cli::convert_command(options, platform::system_files()), 0);
  for (int k = 0; k < 6; ++k) {
    EXPECT_TRUE(read_file(directory / "out" / name(k, ".jsonl")) ==
                convert(archives[static_cast<std::size_t>(k)], Format::kJsonLines).output)
        << k;
  }
}

// Folders above the output directory that do not exist are created first.
TEST(VarnokConvert, OutDirIsMadeWithTheFoldersAboveIt) {
  ScratchDirectory directory;
  write_file(directory / "news.qrn", mixed_archive());
  write_file(directory / "file", "x");
  ConvertOptions options;
  options.archives = {(directory / "news.qrn").string()};
  options.quiet = true;
  options.out_directory = (directory / "new" / "deeper").string();
  ASSERT_EQ(cli::convert_command(options, platform::system_files()), 0);
  EXPECT_EQ(read_file(directory / "new" / "deeper" / "news.csv"),
            convert(mixed_archive(), Format::kCsv).output);
  // A file where the folder should be: a failure naming the folder.
  options.out_directory = (directory / "file" / "sub").string();
  testing::internal::CaptureStderr();
  EXPECT_EQ(cli::convert_command(options, platform::system_files()), 1);
  const std::string printed = testing::internal::GetCapturedStderr();
  // rfind at position 0 tests that the error starts with the folder's name, and the file in the
  // way keeps its content.
  EXPECT_EQ(printed.rfind("varnok: " + options.out_directory + ": ", 0), 0u) << printed;
  EXPECT_EQ(read_file(directory / "file"), "x");
}

// What check says is wrong with an archive, its problem lines joined as
// convert's warning joins them.
std::string check_problems(const std::string& name) {
  CheckOptions options;
  options.archives = {name};
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  cli::check_command(options, platform::system_files());
  // Standard error is captured and dropped, so nothing from check leaks into the test's output.
  testing::internal::GetCapturedStderr();
  const std::string report = testing::internal::GetCapturedStdout();
  // After the table, one line per problem: "  problem at byte N: " and the words.
  std::string problems;
  const std::string start = "\n  problem at byte ";
  for (std::size_t at = report.find(start); at != std::string::npos;
       at = report.find(start, at + 1)) {
    // Skips the offset and its ": " to reach the problem's words.
    const std::size_t words = report.find(": ", at) + 2;
    problems +=
        (problems.empty() ? "" : "; ") + report.substr(words, report.find('\n', words) - words);
  }
  return problems;
}

// Standard error or output as a test captures it: GoogleTest reads the
// capture back in text mode on Windows, where CR LF comes back as LF.
std::string as_captured(std::string text) {
#ifdef _WIN32
  // Erases the CR of each pair. The search restarts at the same index, where the LF now sits.
  for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) {
    text.erase(at, 1);
  }
#endif
  return text;
}

TEST(VarnokConvert, WarnsOfDamageInChecksWordsAndStrictMakesItAFailure) {
  const std::string sound = build_archive({{39083, "abc"}, {2, ""}, {65535, "last"}});
  // The README text read as an archive claims 8227 entries. 8227 − 1 = 8226 missing entries × 6
  // header bytes = 49356. The cut cases follow the same layout as check's cases.
  const std::pair<std::string, std::string> archives[] = {
      {sound, ""},
      {sound + "xyz", "3 bytes after the last entry"},
      {cut(sound, sound.size() - 1), "entry 3: text cut short, 1 byte missing"},
      {cut(sound, 2 + 9 + 2),
       "entry 2: header cut short, 4 bytes missing; entry 3: missing, 6 bytes of headers at "
       "least"},
      {cut(sound, 2 + 9), "entries 2 to 3: missing, 12 bytes of headers at least"},
      {std::string("\x02", 1),
       "the entry count is cut short, 1 byte missing; entries 1 to 2: missing, 12 bytes of "
       "headers at least"},
      {"# README\n\nnot an archive at all\n",
       "entry 1: text cut short, 17717 bytes missing; entries 2 to 8227: missing, 49356 bytes of "
       "headers at least"},
  };
  for (const auto& [bytes, problems] : archives) {
    ScratchDirectory directory;
    write_file(directory / "news.qrn", bytes);
    const InDirectory inside(directory.path());
    // check finds the same problems, in the same words.
    EXPECT_EQ(check_problems("news.qrn"), problems);
    // Convert joins the same problems behind "damaged: " on one warning line.
    const std::string warning = problems.empty() ? "" : "varnok: news.qrn: damaged: " + problems;
    for (const Format format : {Format::kCsv, Format::kJsonLines, Format::kLegacy}) {
      for (const bool strict : {false, true}) {
        SCOPED_TRACE(problems + (strict ? " strict " : " ") + std::to_string(int(format)));
        // Rewritten on every pass, so a strict refusal can be shown to have kept it.
        write_file(directory / "news.out", "earlier report");
        ConvertOptions options;
        options.archives = {"news.qrn"};
        options.output = "news.out";
        options.format = format;
        options.strict = strict;
        options.quiet = true;
        testing::internal::CaptureStderr();
        const int code = cli::convert_command(options, platform::system_files());
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  as_captured(warning.empty() ? "" : warning + platform::kLineEnd));
        if (strict && !warning.empty()) {
          EXPECT_EQ(code, 1);
          EXPECT_EQ(read_file(directory / "news.out"), "earlier report");
        } else {
          EXPECT_EQ(code, 0);
          // What the legacy rules read.
          EXPECT_TRUE(read_file(directory / "news.out") == convert(bytes, format).output);
        }
        // Neither refusals nor successes leave a temporary file beside the output.
        EXPECT_EQ(names_in(directory.path()), (std::vector<std::string>{"news.out", "news.qrn"}));
      }
    }
  }
}

TEST(VarnokConvert, Utf8AndNulBytesWarnOncePerArchiveAndKeepExitZero) {
  const std::string kFffd = "\xEF\xBF\xBD";
  // a.qrn has non-UTF-8 bytes and NULs in both entries 2 and 3, yet each kind of warning appears
  // once, naming entry 2, the first. b.qrn is clean, and its entry numbers restart at 1.
  const std::string a = build_archive({{1, "ok"}, {2, "bad \xE9 \0"s}, {3, "\xFF\0"s}});
  const std::string b = build_archive({{4, "fine"}});
  // Only utf8 finds bytes that are not UTF-8; cp1252 and latin1 decode every byte, so 0xFF becomes
  // ÿ without a warning.
  const std::string not_utf8 =
      "varnok: a.qrn: entry 2: a text is not UTF-8 (each byte sequence that is not written as "
      "U+FFFD)"s +
      platform::kLineEnd;
  const std::string kept_nul =
      "varnok: a.qrn: entry 2: a text holds a NUL byte (kept; --nul replace or drop)"s +
      platform::kLineEnd;
  const struct {
    const char* what;
    const char* encoding;
    Format format;
    bool tsv;
    report::Nul nul;
    std::string output;
    std::string warnings;
  } kCases[] = {
      {"csv utf8, NUL kept", "utf8", Format::kCsv, false, report::Nul::kKeep,
       "entry,text\n1,\"ok\"\n2,\"bad " + kFffd + " \0\"\n3,\""s + kFffd + "\0\"\n1,\"fine\"\n"s,
       not_utf8 + kept_nul},
      {"csv cp1252, NUL kept", "cp1252", Format::kCsv, false, report::Nul::kKeep,
       "entry,text\n1,\"ok\"\n2,\"bad \xC3\xA9 \0\"\n3,\"\xC3\xBF\0\"\n1,\"fine\"\n"s, kept_nul},
      {"csv cp1252, NUL replaced", "cp1252", Format::kCsv, false, report::Nul::kReplace,
       "entry,text\n1,\"ok\"\n2,\"bad \xC3\xA9 " + kFffd + "\"\n3,\"\xC3\xBF" + kFffd +
           "\"\n1,\"fine\"\n",
       ""},
      {"tsv utf8, NUL dropped", "utf8", Format::kCsv, true, report::Nul::kDrop,
       "entry\ttext\n1\tok\n2\tbad " + kFffd + " \n3\t" + kFffd + "\n1\tfine\n", not_utf8},
      {"tsv latin1, NUL kept", "latin1", Format::kCsv, true, report::Nul::kKeep,
       "entry\ttext\n1\tok\n2\tbad \xC3\xA9 \0\n3\t\xC3\xBF\0\n1\tfine\n"s, kept_nul},
      {"jsonl utf8", "utf8", Format::kJsonLines, false, report::Nul::kKeep,
       "{\"entry\": 1, \"text\": \"ok\"}\n{\"entry\": 2, \"text\": \"bad " + kFffd +
           " \\u0000\"}\n{\"entry\": 3, \"text\": \"" + kFffd +
           "\\u0000\"}\n{\"entry\": 1, \"text\": \"fine\"}\n",
       not_utf8},
  };
  for (const auto& each : kCases) {
    SCOPED_TRACE(each.what);
    ScratchDirectory directory;
    write_file(directory / "a.qrn", a);
    write_file(directory / "b.qrn", b);
    const InDirectory inside(directory.path());
    ConvertOptions options;
    options.archives = {"a.qrn", "b.qrn"};
    options.output = "out";
    options.format = each.format;
    // Each name in the table is one encoding_named knows.
    options.encoding = *report::encoding_named(each.encoding);
    options.layout.columns = {report::Column::kEntry, report::Column::kText};
    // The layout's line end replaces CR LF, so these rows end in a bare LF.
    options.layout.line_end = "\n";
    options.layout.tsv = each.tsv;
    options.layout.nul = each.nul;
    options.quiet = true;
    testing::internal::CaptureStderr();
    const int code = cli::convert_command(options, platform::system_files());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), as_captured(each.warnings));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(read_file(directory / "out"), each.output);
  }
}

TEST(VarnokConvert, StrictToStandardOutputWritesNothingOfADamagedArchive) {
  ScratchDirectory directory;
  // The cut at 40 falls inside entry 2's text: entry 1's 19-byte text ends at 27, and entry 2's
  // 17-byte text would run from 33 to 50.
  write_file(directory / "cut.qrn", cut(mixed_archive(), 40));
  write_file(directory / "sound.qrn", mixed_archive());
  // An empty output name and "-" both write to standard output here.
  for (const char* output : {"", "-"}) {
    for (const bool damaged : {true, false}) {
      ConvertOptions options;
      options.archives = {(directory / (damaged ? "cut.qrn" : "sound.qrn")).string()};
      options.output = output;
      options.strict = true;
      options.quiet = true;
      testing::internal::CaptureStdout();
      testing::internal::CaptureStderr();
      const int code = cli::convert_command(options, platform::system_files());
      testing::internal::GetCapturedStderr();
      const std::string written = testing::internal::GetCapturedStdout();
      EXPECT_EQ(code, damaged ? 1 : 0) << output;
      // Under strict, a damaged archive writes nothing to standard output, not even the header. A
      // sound one writes what a file conversion would.
      EXPECT_TRUE(written ==
                  (damaged ? "" : as_captured(convert(mixed_archive(), Format::kCsv).output)))
          << output << damaged;
    }
  }
}

// ---------------------------------------------------------------- the archive survey

TEST(ArchiveSurvey, TrailingBytesOfAStreamAreReadUpToTheBoundOnly) {
  ScratchDirectory directory;
  // One entry with the text x, followed by ten trailing t bytes.
  write_file(directory / "a.qrn", build_archive({{2, "x"}}) + std::string(10, 't'));
  const struct {
    std::uint64_t limit;
    std::uint64_t count;
    bool more;
  } cases[] = {{100, 10, false}, {10, 10, false}, {9, 9, true}, {0, 0, true}};
  for (const auto& c : cases) {
    std::string reason;
    const platform::FileHandle file =
        platform::open_existing_for_reading((directory / "a.qrn").string().c_str(), reason);
    ASSERT_NE(file, platform::kInvalidFile) << reason;
    char buffer[4];  // smaller than the trailing bytes: several reads
    archive::Failure failure;
    FaultyFiles files;
    // The 4-byte buffer is smaller than the trailing bytes, so the count spans several reads.
    archive::Reader reader(files, file, buffer, sizeof buffer, failure, "a.qrn");
    std::uint16_t count = 0;
    archive::EntryHeader header;
    const char* data;
    std::size_t taken;
    // Count, header and the one text byte must be read in order, which leaves the reader at the
    // trailing bytes.
    ASSERT_TRUE(reader.read_count(count) && reader.read_header(header) &&
                reader.next(1, data, taken));
    std::uint64_t trailing = 0;
    bool more = false;
    EXPECT_TRUE(reader.rest(trailing, c.limit, more));
    EXPECT_EQ(trailing, c.count) << c.limit;
    EXPECT_EQ(more, c.more) << c.limit;
    // Never far past the bound: at most a buffer more is read.
    EXPECT_LE(files.reads, static_cast<int>(3 + c.limit / sizeof buffer + 2)) << c.limit;
    // The handle came from the platform's open, so the real file system closes it.
    platform::system_files().close(file, reason);
  }
}

// ---------------------------------------------------------------- check

std::string check_json(const std::string& archive_bytes, int& exit_code,
                       FaultyFiles* counting = nullptr) {
  // Runs check as JSON on a.qrn in a fresh scratch directory, returning standard output and
  // setting exit_code. An optional FaultyFiles from the caller lets it count reads.
  ScratchDirectory directory;
  write_file(directory / "a.qrn", archive_bytes);
  // The relative name must resolve in the scratch directory for the printed archive name to be
  // a.qrn.
  const InDirectory inside(directory.path());
  CheckOptions options;
  options.archives = {"a.qrn"};
  options.json = true;
  FaultyFiles files;
  testing::internal::CaptureStdout();
  exit_code = cli::check_command(options, counting != nullptr ? *counting : files);
  return testing::internal::GetCapturedStdout();
}

TEST(VarnokCheck, FindsWhatTheEndOfTheFileCutsShortAndWhatFollowsTheEntries) {
  // Entries at bytes 2, 11 and 17; the archive ends at 27.
  const std::string sound = build_archive({{39083, "abc"}, {2, ""}, {65535, "last"}});
  const std::string head = R"({"archive": "a.qrn", "sound": )";
  const std::string no_notes = R"(, "out_of_order": 0, "day_zero": 0, "notes": []})";
  struct Case {
    std::string bytes;
    int exit_code;
    std::string json;
  };
  // Offsets: a 2-byte count, then 6 header bytes and the text for each entry; entries start at 2,
  // 11 and 17, and the file ends at 27. A cut at 13 leaves 2 of entry 2's 6 header bytes, so 4 are
  // missing. A cut at 11 loses entries 2 and 3, 2 × 6 = 12 header bytes. A one-byte file declares
  // 2 entries but lacks a count byte, and an empty one lacks both.
  const Case cases[] = {
      {sound, 0,
       head +
           R"(true, "declared": 3, "present": 3, "with_text": 2, "empty": 1, )"
           R"("earliest_date": "2007-01-01", "latest_date": "2079-06-04", "size": 27, )"
           R"("trailing_bytes": 0, "problems": [])" +
           no_notes},
      {std::string("\0\0", 2), 0,
       head +
           R"(true, "declared": 0, "present": 0, "with_text": 0, "empty": 0, )"
           R"("earliest_date": null, "latest_date": null, "size": 2, "trailing_bytes": 0, )"
           R"("problems": [])" +
           no_notes},
      {sound + "xy", 1,
       head +
           R"(false, "declared": 3, "present": 3, "with_text": 2, "empty": 1, )"
           R"("earliest_date": "2007-01-01", "latest_date": "2079-06-04", "size": 29, )"
           R"("trailing_bytes": 2, "problems": [{"problem": "trailing_bytes", "bytes": 2, )"
           R"("more": false, "offset": 27}])" +
           no_notes},
      {cut(sound, sound.size() - 1), 1,
       head +
           R"(false, "declared": 3, "present": 2, "with_text": 1, "empty": 1, )"
           R"("earliest_date": "2007-01-01", "latest_date": "2007-01-01", "size": 26, )"
           R"("trailing_bytes": 0, "problems": [{"problem": "text_cut_short", "entry": 3, )"
           R"("missing": 1, "offset": 17}])" +
           no_notes},
      {cut(sound, 2 + 9 + 2), 1,
       head +
           R"(false, "declared": 3, "present": 1, "with_text": 1, "empty": 0, )"
           R"("earliest_date": "2007-01-01", "latest_date": "2007-01-01", "size": 13, )"
           R"("trailing_bytes": 0, "problems": [{"problem": "header_cut_short", "entry": 2, )"
           R"("missing": 4, "offset": 11}, {"problem": "entries_missing", "first": 3, "last": 3, )"
           R"("missing": 6, "offset": 13}])" +
           no_notes},
      {cut(sound, 2 + 9), 1,
       head +
           R"(false, "declared": 3, "present": 1, "with_text": 1, "empty": 0, )"
           R"("earliest_date": "2007-01-01", "latest_date": "2007-01-01", "size": 11, )"
           R"("trailing_bytes": 0, "problems": [{"problem": "entries_missing", "first": 2, )"
           R"("last": 3, "missing": 12, "offset": 11}])" +
           no_notes},
      {std::string("\x02", 1), 1,
       head +
           R"(false, "declared": 2, "present": 0, "with_text": 0, "empty": 0, )"
           R"("earliest_date": null, "latest_date": null, "size": 1, "trailing_bytes": 0, )"
           R"("problems": [{"problem": "count_cut_short", "missing": 1, "offset": 0}, )"
           R"({"problem": "entries_missing", "first": 1, "last": 2, "missing": 12, "offset": 1}])" +
           no_notes},
      {std::string(), 1,
       head +
           R"(false, "declared": 0, "present": 0, "with_text": 0, "empty": 0, )"
           R"("earliest_date": null, "latest_date": null, "size": 0, "trailing_bytes": 0, )"
           R"("problems": [{"problem": "count_cut_short", "missing": 2, "offset": 0}])" +
           no_notes},
  };
  for (const Case& each : cases) {
    int exit_code = -1;
    // The sizes 27, 2, 29, 26, 13, 11, 1 and 0 are all different, so the streamed size identifies
    // the case.
    EXPECT_EQ(check_json(each.bytes, exit_code), each.json + "\n") << each.bytes.size();
    EXPECT_EQ(exit_code, each.exit_code) << each.bytes.size();
  }
}

// With neither json nor summary set, check prints its table; this runs on the real file system.
std::string check_text(const std::string& archive_bytes, int& exit_code) {
  ScratchDirectory directory;
  write_file(directory / "a.qrn", archive_bytes);
  const InDirectory inside(directory.path());
  CheckOptions options;
  options.archives = {"a.qrn"};
  testing::internal::CaptureStdout();
  exit_code = cli::check_command(options, platform::system_files());
  return testing::internal::GetCapturedStdout();
}

TEST(VarnokCheck, TabulatesEachArchiveThenItsProblemsAndNotesWithTheirOffsets) {
  // Entries at bytes 2, 10 and 16; the archive ends at 23.
  const std::string sound = build_archive({{39083, "ab"}, {39084, ""}, {39090, "x"}});
  // Rows shared by the first two cases: trailing bytes change neither the entries nor their dates.
  const std::string table =
      "  with text       2\n"
      "  empty           1\n"
      "  earliest date   2007-01-01\n"
      "  latest date     2007-01-08\n";
  struct Case {
    const char* what;
    std::string bytes;
    int exit_code;
    std::string text;
  };
  // Entries start at 2, 10 and 16, and the file ends at 16 + 6 + 1 = 23. A cut at 20 gives entry 3
  // only 4 of its 6 header bytes, so 2 are missing and the row reads "2 of 3 declared". In the
  // date-order case, entry 5's day 39081 is above entry 4's 39080, so it has no note.
  const Case cases[] = {
      {"sound", sound, 0,
       "a.qrn\n  entries         3\n" + table +
           "  size            23 bytes\n"
           "  trailing bytes  0\n"
           "  verdict         sound\n"},
      {"trailing bytes", sound + "xyz", 1,
       "a.qrn\n  entries         3\n" + table +
           "  size            26 bytes\n"
           "  trailing bytes  3\n"
           "  verdict         damaged\n"
           "  problem at byte 23: 3 bytes after the last entry\n"},
      {"a short entry", cut(sound, 20), 1,
       "a.qrn\n"
       "  entries         2 of 3 declared\n"
       "  with text       1\n"
       "  empty           1\n"
       "  earliest date   2007-01-01\n"
       "  latest date     2007-01-01\n"
       "  size            20 bytes\n"
       "  trailing bytes  0\n"
       "  verdict         damaged\n"
       "  problem at byte 16: entry 3: header cut short, 2 bytes missing\n"},
      // Entry 4 is compared with entry 2: the empty entry 3 has no line in a
      // report, so its date does not count.
      {"out of date order",
       build_archive({{39090, "a"}, {39083, "b"}, {39000, ""}, {39080, "c"}, {39081, "d"}}), 0,
       "a.qrn\n"
       "  entries         5\n"
       "  with text       4\n"
       "  empty           1\n"
       "  earliest date   2006-12-29\n"
       "  latest date     2007-01-08\n"
       "  size            36 bytes\n"
       "  trailing bytes  0\n"
       "  verdict         sound\n"
       "  note at byte 9: entry 2: dated 2007-01-01, before entry 1 (2007-01-08)\n"
       "  note at byte 22: entry 4: dated 2006-12-29, before entry 2 (2007-01-01)\n"},
      // Day 0 of an empty entry (3) shows nowhere and is not noted.
      {"day 0", build_archive({{0, "a"}, {2, "b"}, {0, ""}}), 0,
       "a.qrn\n"
       "  entries         3\n"
       "  with text       2\n"
       "  empty           1\n"
       "  earliest date   1899-12-30\n"
       "  latest date     1900-01-01\n"
       "  size            22 bytes\n"
       "  trailing bytes  0\n"
       "  verdict         sound\n"
       "  note at byte 2: entry 1: day number 0 (1899-12-30), which the legacy report writes "
       "as 01--1-1900\n"},
      {"nothing but a count", std::string("\0\0", 2), 0,
       "a.qrn\n"
       "  entries         0\n"
       "  with text       0\n"
       "  empty           0\n"
       "  earliest date   none\n"
       "  latest date     none\n"
       "  size            2 bytes\n"
       "  trailing bytes  0\n"
       "  verdict         sound\n"},
  };
  // Notes keep the verdict sound and the exit code 0; any problem makes both damaged and 1.
  for (const Case& c : cases) {
    int exit_code = -1;
    EXPECT_EQ(check_text(c.bytes, exit_code), c.text) << c.what;
    EXPECT_EQ(exit_code, c.exit_code) << c.what;
  }
}

TEST(VarnokCheck, NotesTheFirstOfEachKindAndCountsTheRest) {
  // 15 entries newest first, then 13 of day number 0: 15 entries out of
  // order (the first of day 0 among them) and 13 of day 0; kept are the
  // first 10 of each kind.
  std::vector<NewsEntry> entries;
  // Strictly falling days 40000 to 39986, so entries 2 to 15 are out of order.
  for (int k = 0; k < 15; ++k) entries.push_back({static_cast<std::uint16_t>(40000 - k), "x"});
  // The first day-0 entry, entry 16, is below its predecessor. The 12 after it equal theirs, and
  // equality is not out of order.
  for (int k = 0; k < 13; ++k) entries.push_back({0, "y"});
  const std::string archive = build_archive(entries);
  int exit_code = -1;
  const std::string json = check_json(archive, exit_code);
  EXPECT_EQ(exit_code, 0);
  // 14 + 1 = 15 out of order, and 13 with day 0.
  EXPECT_NE(json.find(R"("out_of_order": 15, "day_zero": 13, "notes": [)"), std::string::npos)
      << json;
  // 10 of each kind, each with its entry's offset (7 bytes per entry).
  std::size_t notes = 0;
  // Each search starts one byte past the previous hit, so overlapping matches cannot occur.
  for (std::size_t at = json.find("{\"note\": "); at != std::string::npos;
       at = json.find("{\"note\": ", at + 1)) {
    ++notes;
  }
  EXPECT_EQ(notes, 20u);
  // Entry 2 starts at 2 + 7 = 9, and its previous entry is entry 1, directly before it.
  EXPECT_NE(json.find(R"({"note": "out_of_order", "entry": 2, "offset": 9, "day": 39999, )"
                      R"("date": "2009-07-05", "previous_entry": 1, "previous_day": 40000, )"
                      R"("previous_date": "2009-07-06"})"),
            std::string::npos)
      << json;
  // The tenth day-zero note is entry 25, at 2 + 24 × 7 = 170. The "]}" after it shows no note
  // follows.
  EXPECT_NE(json.find(R"({"note": "day_zero", "entry": 25, "offset": 170, "day": 0, )"
                      R"("date": "1899-12-30"}]})"),
            std::string::npos)
      << json;
  const std::string text = check_text(archive, exit_code);
  // The kept out-of-order notes are entries 2 to 11, so entry 10 (at 65) appears and entry 12 does
  // not.
  EXPECT_NE(text.find("\n  note at byte 65: entry 10: dated"), std::string::npos) << text;
  EXPECT_EQ(text.find("entry 12: dated"), std::string::npos) << text;
  // The count lines close the table: 5 = 15 − 10 and 3 = 13 − 10.
  EXPECT_EQ(text.substr(text.find("\n  note: ") + 1),
            "  note: 5 more entries out of date order\n"
            "  note: 3 more entries with day number 0\n");
}

TEST(VarnokCheck, SeeksPastTheTextsInsteadOfReadingThem) {
  // 40 texts of 60,000 bytes: 2.4 MB of text, read in 4 KiB pieces would be
  // about 600 reads; passing them by seeking takes one read per header.
  std::vector<NewsEntry> entries;
  for (int k = 0; k < 40; ++k)
    entries.push_back({static_cast<std::uint16_t>(40000 + k), std::string(60000, 'x')});
  // Kept by the test so that files.reads can be checked after check returns.
  FaultyFiles files;
  int exit_code = -1;
  const std::string json = check_json(build_archive(entries), exit_code, &files);
  EXPECT_EQ(exit_code, 0) << json;
  // One read per header for 40 entries, plus no more than five others.
  EXPECT_LE(files.reads, 45);
}

TEST(VarnokCheck, AnUnreadableArchiveFailsAndTheOthersAreStillChecked) {
  ScratchDirectory directory;
  write_file(directory / "good.qrn", build_archive({{2, "x"}}));
  CheckOptions options;
  // The missing archive comes first, and the good one must still be checked after it.
  options.archives = {(directory / "missing.qrn").string(), (directory / "good.qrn").string()};
  testing::internal::CaptureStdout();
  EXPECT_EQ(cli::check_command(options, platform::system_files()), 1);
  const std::string printed = testing::internal::GetCapturedStdout();
  // Only the readable archive has its table.
  EXPECT_EQ(printed.find("missing.qrn"), std::string::npos) << printed;
  EXPECT_NE(printed.find("good.qrn\n  entries         1\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("\n  verdict         sound\n"), std::string::npos) << printed;
}

TEST(VarnokCheck, AFailureIsTheSameReasonOnStandardErrorAndInTheJsonLine) {
  ScratchDirectory directory;
  write_file(directory / "a.qrn", build_archive({{2, "x"}, {3, "y"}}));
  const InDirectory inside(directory.path());
  // The system's words for a missing file, as the platform gives them.
  std::string missing;
  ASSERT_EQ(platform::open_existing_for_reading("missing.qrn", missing), platform::kInvalidFile);
  const struct {
    const char* what;
    const char* archive;
    std::set<int> failing_reads;
    std::string reason;
  } cases[] = {
      {"the archive cannot be opened", "missing.qrn", {}, missing},
      {"the size check's read fails", "a.qrn", {1}, "injected read failure"},
      {"the read of the count fails", "a.qrn", {3}, "injected read failure"},
  };
  // Each case gets a new FaultyFiles, so read numbering restarts at 1.
  for (const auto& c : cases) {
    CheckOptions options;
    options.archives = {c.archive};
    options.json = true;
    FaultyFiles files;
    files.failing_reads = c.failing_reads;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(cli::check_command(options, files), 1) << c.what;
    const std::string errors = testing::internal::GetCapturedStderr();
    const std::string printed = testing::internal::GetCapturedStdout();
    // One line, whose end the capture may read as "\n" where it was "\r\n".
    EXPECT_EQ(errors.substr(0, errors.find_last_not_of("\r\n") + 1),
              "varnok: "s + c.archive + ": " + c.reason)
        << c.what;
    EXPECT_TRUE(!errors.empty() && errors.back() == '\n') << c.what;
    // The JSON line holds the name, sound false and the same reason as standard error.
    EXPECT_EQ(printed, "{\"archive\": \""s + c.archive + "\", \"sound\": false, \"error\": \"" +
                           c.reason + "\"}\n")
        << c.what;
  }
}

// A file name of any bytes is a POSIX notion: Windows names are UTF-16.
#ifndef _WIN32
TEST(VarnokCheck, NamesThatAreNotUtf8StayValidJsonAndExactAndShowEscapedInText) {
  ScratchDirectory directory;
  // The split literal keeps b out of the \xFF escape. The name mixes an invalid byte, ESC, and the
  // UTF-8 bytes of a C1 control.
  const std::string name =
      "a\xFF"
      "b\x1B\xC2\x9B.qrn";
  write_file(directory / name, build_archive({{2, "x"}}));
  const InDirectory inside(directory.path());
  for (const bool json : {true, false}) {
    CheckOptions options;
    options.archives = {name};
    options.json = json;
    testing::internal::CaptureStdout();
    EXPECT_EQ(cli::check_command(options, platform::system_files()), 0);
    const std::string printed = testing::internal::GetCapturedStdout();
    if (json) {
      // JSON replaces the invalid byte with U+FFFD and escapes the controls, while archive_hex
      // keeps every byte of the name.
      EXPECT_EQ(printed.substr(0, printed.find(", \"sound\"")),
                R"({"archive": "a\ufffdb\u001b\u009b.qrn", "archive_hex": "61ff621bc29b2e71726e")");
    } else {
      // The text table escapes the name byte by byte, both bytes of the valid C1 sequence
      // included.
      EXPECT_EQ(printed.substr(0, printed.find('\n')), "a\\xFFb\\x1B\\xC2\\x9B.qrn");
    }
  }
  // A missing one's error line too.
  CheckOptions options;
  // A lone 0xE9 is not UTF-8, and no such file exists.
  options.archives = {"m\xE9.qrn"};
  options.json = true;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int code = cli::check_command(options, platform::system_files());
  const std::string errors = testing::internal::GetCapturedStderr();
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(code, 1);
  // 8 characters of "varnok: ", 9 of the escaped name and 2 of ": "; the system's reason after
  // them is not compared.
  EXPECT_EQ(errors.substr(0, 19), "varnok: m\\xE9.qrn: ");
  EXPECT_EQ(printed.substr(0, 56), R"({"archive": "m\ufffd.qrn", "archive_hex": "6de92e71726e")");
}
#endif

// ---------------------------------------------------------------- build

struct Built {
  // Whether out.qrn exists is kept apart from its bytes, because a refusal must leave no archive
  // at all.
  int exit_code;
  bool archive_exists;
  std::string archive;
};

// Writes the input under the given name and builds out.qrn beside it. A format of nullopt leaves
// the choice to the name. The default encoding here is cp437, not the program's default.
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
  // The output is read only when it exists; otherwise archive stays empty.
  return {code, exists, exists ? read_file(directory / "out.qrn") : std::string()};
}

TEST(VarnokBuild, WritesCountHeadersAndEncodedTexts) {
  // Both date forms are read (01-02-2007 is day 39084). A quoted CR LF stays inside the text, and
  // a bare LF also ends a row. é encodes to cp437 0x82, and an empty unquoted field gives an empty
  // text.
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
  // A header with no rows gives only the two zero count bytes.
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
      // A field quoted in a message: controls escaped, cut at 80 characters.
      {header + "\x1B[2J" + std::string(300, 'x') + ",b\r\n",
       ":2: '\\x1B[2J" + std::string(76, 'x') + "...' is not a date"},
  };
  for (const auto& [csv, message] : cases) {
    testing::internal::CaptureStderr();
    const Built built = build_from(csv);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(built.exit_code, 1) << message;
    EXPECT_NE(printed.find("in.csv" + message), std::string::npos) << printed;
    // No refusal leaves out.qrn behind.
    EXPECT_FALSE(built.archive_exists) << message;
  }
  // 65,535 rows are fine, one more is not.
  std::string rows = header;
  // 65535 rows fill every entry the count can declare.
  for (int k = 0; k < 65535; ++k) rows += "2007-01-01,\r\n";
  EXPECT_EQ(build_from(rows).exit_code, 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(build_from(rows + "2007-01-01,x\r\n").exit_code, 1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find(":65537: more than 65,535 rows"),
            std::string::npos);
  // The longest text is 65,535 bytes once encoded, whatever its UTF-8 length:
  // 65,535 e-acutes (two bytes each in the CSV) are fine, one more is not.
  std::string longest;
  // 65535 é take 131070 bytes of CSV but encode to 65535 bytes of 0x82, exactly the limit.
  for (int k = 0; k < 65535; ++k) longest += "\xC3\xA9";
  EXPECT_EQ(build_from(header + "2007-01-01," + longest + "\r\n").archive,
            build_archive({{39083, std::string(65535, '\x82')}}));
  testing::internal::CaptureStderr();
  // One more é makes 65536 encoded bytes, so the limit counts encoded bytes, not CSV bytes.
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
  // E2 82 is a sequence cut short. The message counts field bytes from 1: a, b, then E2 at 3.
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
  const std::string legacy = convert(build_archive(entries), Format::kLegacy).output;
  // The first 34 bytes are the legacy header line and day 0's date as the report writes it.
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
  // Ten rows of 40000 bytes put far more than a buffer's worth of archive ahead of the bad row.
  for (int k = 0; k < 10; ++k) long_rows += "2007-01-03," + std::string(40000, 'x') + "\r\n";
  ScratchDirectory directory;
  // The second input ends with month 13, which build refuses.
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
      // The refused build writes nothing at all to standard output, not even what was built before
      // the bad row.
      EXPECT_EQ(written, "");
    }
    // The scratch file behind standard output is removed on success and on refusal alike.
    EXPECT_EQ(names_in(directory.path()), std::vector<std::string>{"in.csv"});
  }
}

TEST(VarnokBuild, ConvertGivesTheSameCsvBack) {
  // Every byte value in some text except CR LF pairs (convert flattens them).
  std::string csv = "date,text\r\n";
  std::string all;
  // Bytes 1 to 255 without CR, so no CR LF pair can form and the round trip stays exact.
  for (int byte = 1; byte < 256; ++byte) {
    if (byte != '\r') all += static_cast<char>(byte);
  }
  std::string all_utf8;
  append_utf8(CodePage::kCp437, all, all_utf8);
  std::string quoted;
  for (const char c : all_utf8) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  // A second row with a lone CR and LF inside quotes, and a third whose text is a single double
  // quote, written """".
  csv += "1900-01-01,\"" + quoted + "\"\r\n2007-01-01,\"a\rb\nc\"\r\n2079-06-04,\"\"\"\"\r\n";
  const Built built = build_from(csv);
  ASSERT_EQ(built.exit_code, 0);
  // Converting the built archive back through cp437 must give the very same CSV bytes.
  EXPECT_EQ(convert(built.archive, Format::kCsv, "cp437").output, csv);
}

// The lossless JSON Lines of `entries` in `encoding`: every entry, its text
// byte by byte in the JSON field writer's forms (CR LF pairs kept), and its
// reserved field.
std::string lossless_lines(const std::vector<NewsEntry>& entries, const std::string& encoding) {
  // Looks up the JSON escape forms for every byte value in the chosen encoding.
  const report::FieldForms& forms = *report::encoding_row(*report::encoding_named(encoding)).json;
  std::string lines;
  for (std::size_t k = 0; k < entries.size(); ++k) {
    const NewsEntry& entry = entries[k];
    lines += "{\"entry\": " + std::to_string(k + 1) +
             ", \"day\": " + std::to_string(entry.day_number) + ", \"date\": \"" +
             iso(entry.day_number) + "\", \"text\": \"";
    for (const char byte : entry.text) {
      // The byte is cast to unsigned char, so bytes from 0x80 index 128 to 255, not a negative
      // slot.
      const report::FieldForm& form = forms[static_cast<unsigned char>(byte)];
      lines.append(form.bytes, form.length);
    }
    // Lossless lines add the reserved field, taken from the entry's uninterpreted value.
    lines += "\", \"reserved\": " + std::to_string(entry.uninterpreted) + "}\n";
  }
  return lines;
}

TEST(VarnokBuild, LosslessJsonLinesGiveTheArchiveBackInEveryEncoding) {
  std::string every_byte;
  for (int byte = 0; byte < 256; ++byte) every_byte += static_cast<char>(byte);
  // An empty archive and one with every byte value, CR LF pairs and lone CRs, and reserved values
  // from 0 to 65535, in all four encodings.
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
        // The same lines go to build once by their .jsonl name and once by the format option on a
        // .txt name.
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
  // The ignored "entry": 9 does not move the first entry, and reserved defaults to 0 when absent.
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
  // 65535 entries is the count's maximum.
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
      {".jsonl", std::nullopt, Format::kJsonLines},
      {"jsonl", std::nullopt, Format::kCsv},
      {"-", std::nullopt, Format::kCsv},
      {"news.jsonl", Format::kCsv, Format::kCsv},
      {"-", Format::kJsonLines, Format::kJsonLines},
  };
  for (const auto& c : cases) {
    BuildOptions options;
    options.input = c.name;
    options.format = c.format;
    EXPECT_EQ(cli::input_format(options), c.read) << c.name;
  }
}

// ---------------------------------------------------------------- arguments

int run(std::vector<const char*> arguments) {
  arguments.insert(arguments.begin(), "varnok");
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  const int code = cli::varnok_main(static_cast<int>(arguments.size()), arguments.data());
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  return code;
}

TEST(VarnokArguments, UsageErrorsExitWithTwo) {
  // Each argument list must fail as a usage error with 2. The list includes option clashes, a
  // missing value, an output that is an input, and two inputs whose outputs would share one name
  // in --out-dir.
  const std::vector<std::vector<const char*>> usage_errors = {
      {},
      {"frobnicate"},
      {"convert", "a.qrn", "--columns", "date,when"},
      {"convert", "a.qrn", "--columns", ""},
      {"convert", "a.qrn", "--format", "legacy", "--columns", "date"},
      {"convert", "a.qrn", "--since", "12-25-2008"},
      {"convert", "a.qrn", "--until", "2080-01-01"},
      {"convert", "a.qrn", "--limit", "-1"},
      {"convert", "a.qrn", "b.qrn", "-o", "a.qrn"},
      {"convert", "a.qrn", "-o", "x.csv", "--out-dir", "d"},
      {"convert", "a.qrn", "--format", "xml"},
      {"convert", "a.qrn", "--encoding", "utf16"},
      {"convert", "a.qrn", "--format", "jsonl", "--encoding", "raw"},
      {"convert", "a.qrn", "--format", "jsonl", "--nul", "drop"},
      {"convert", "a.qrn", "--format", "legacy", "--nul", "keep"},
      {"convert", "a.qrn", "--nul", "zero"},
      {"convert", "a.qrn", "--format", "legacy", "--encoding", "utf8"},
      {"convert", "a.qrn", "--format", "jsonl", "--lossless", "--encoding", "utf8"},
      {"convert", "a.qrn", "--lossless"},
      {"convert", "a.qrn", "--format", "legacy", "--lossless"},
      {"convert", "-", "-", "--out-dir", "d"},
      {"convert", "x/a.qrn", "y/a.qrn", "--out-dir", "d"},
      {"convert", "a.qrn", "-j", "0"},
      {"convert", "a.qrn", "-o", "a.qrn"},
      {"convert", "a.qrn", "-o", ""},
      {"convert", "a.qrn", "--out-dir", ""},
      {"convert", ""},
      {"convert", "--hlep", "a.qrn"},
      {"check", ""},
      {"check", "-", "-"},
      {"build", "in.csv"},
      {"build", "in.csv", "-o", "in.csv"},
      {"build", "in.csv", "-o", ""},
      {"build", "in.csv", "-o", "x.qrn", "--format", "legacy"},
      {"build", "", "-o", "x.qrn"},
      {"date"},
      {"date", "add", "12-25-2008"},
      {"date", "add", "12-25-2008", "seven"},
      {"date", "add", "12-25-2008", "3000000000"},
      {"date", "diff", "12-25-2008"},
  };
  for (const auto& arguments : usage_errors) {
    std::string shown;
    for (const char* argument : arguments) shown += std::string(argument) + " ";
    // The arguments joined with spaces label the failing case.
    EXPECT_EQ(run(arguments), 2) << shown;
  }
  // Help and version requests exit 0, at the top level and for a single command.
  EXPECT_EQ(run({"--help"}), 0);
  EXPECT_EQ(run({"--version"}), 0);
  EXPECT_EQ(run({"convert", "--help"}), 0);
  EXPECT_EQ(run({"date", "add", "--help"}), 0);
}

// Like run, but returns standard output and the normalized standard error with the code.
Converted run_capturing(std::vector<const char*> arguments) {
  arguments.insert(arguments.begin(), "varnok");
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  const int code = cli::varnok_main(static_cast<int>(arguments.size()), arguments.data());
  const std::string output = testing::internal::GetCapturedStdout();
  return {code, output, as_captured(testing::internal::GetCapturedStderr())};
}

TEST(VarnokArguments, HelpCommandPrintsWhatTheCommandsHelpOptionPrints) {
  // "help X" must print exactly what "X --help" prints. "help -h" matches "help --help", and -V
  // matches --version.
  const std::pair<std::vector<const char*>, std::vector<const char*>> same[] = {
      {{"help"}, {"--help"}},
      {{"help", "convert"}, {"convert", "--help"}},
      {{"help", "check"}, {"check", "--help"}},
      {{"help", "build"}, {"build", "--help"}},
      {{"help", "date"}, {"date", "--help"}},
      {{"help", "date", "format"}, {"date", "format", "--help"}},
      {{"help", "help"}, {"help", "--help"}},
      {{"help", "-h"}, {"help", "--help"}},
      {{"-V"}, {"--version"}},
  };
  for (const auto& [asked, option] : same) {
    const Converted by_command = run_capturing(asked);
    const Converted by_option = run_capturing(option);
    // Labels a case by the command asked about, or by the lone word.
    const std::string shown = std::string(asked.size() > 1 ? asked[1] : asked[0]);
    EXPECT_EQ(by_command.exit_code, 0) << shown;
    EXPECT_EQ(by_command.errors, "") << shown;
    EXPECT_EQ(by_command.output, by_option.output) << shown;
  }
  // Each text is its command's own, not the program's.
  EXPECT_NE(run_capturing({"help", "date", "format"}).output.find("Usage: varnok date format "),
            std::string::npos);
  EXPECT_NE(run_capturing({"help", "help"}).output.find("Usage: varnok help "), std::string::npos);
  EXPECT_EQ(run_capturing({"-V"}).output.rfind("varnok ", 0), 0u);

  // A refused help request exits 2, prints nothing on standard output, and points at the help of
  // the deepest command it reached.
  const struct {
    std::vector<const char*> arguments;
    std::string errors;
  } refused[] = {
      {{"help", "nonsense"}, "varnok: unknown command 'nonsense'\nTry 'varnok --help'\n"},
      {{"help", "--json"}, "varnok: unknown command '--json'\nTry 'varnok --help'\n"},
      {{"help", "date", "when"}, "varnok: unknown command 'when'\nTry 'varnok date --help'\n"},
      {{"help", "check", "a.qrn"},
       "varnok: unexpected argument 'a.qrn'\nTry 'varnok check --help'\n"},
      {{"help", "date", "add", "x"},
       "varnok: unexpected argument 'x'\nTry 'varnok date add --help'\n"},
  };
  for (const auto& c : refused) {
    const Converted run = run_capturing(c.arguments);
    EXPECT_EQ(run.exit_code, 2) << c.errors;
    EXPECT_EQ(run.output, "") << c.errors;
    EXPECT_EQ(run.errors, c.errors);
  }
}

// The first line on standard error of a run.
std::string first_error_line(std::vector<const char*> arguments, int& code) {
  arguments.insert(arguments.begin(), "varnok");
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  code = cli::varnok_main(static_cast<int>(arguments.size()), arguments.data());
  testing::internal::GetCapturedStdout();
  const std::string printed = testing::internal::GetCapturedStderr();
  // Cutting at the first CR or LF gives the same line on either platform's line end.
  return printed.substr(0, printed.find_first_of("\r\n"));
}

TEST(VarnokArguments, UsageErrorsNameTheProblemInLowerCase) {
  // Every usage error's first line is "varnok: " and the problem in lower case, with controls in
  // quoted arguments escaped, as in --\x1B[2J.
  const std::pair<std::vector<const char*>, const char*> cases[] = {
      {{"convert", "--hlep"}, "varnok: unknown option '--hlep'"},
      {{"convert", "a.qrn", "--bogus"}, "varnok: unknown option '--bogus'"},
      {{"convert", "--\x1B[2J"}, "varnok: unknown option '--\\x1B[2J'"},
      {{"build", "x.csv", "y.csv", "-o", "z"}, "varnok: unexpected argument 'y.csv'"},
      {{"convert", "a.qrn", "--columns", "date,date"}, "varnok: --columns: 'date' is named twice"},
      {{"convert", "a.qrn", "--since", "2007-02-30"},
       "varnok: --since: '2007-02-30' is no such date"},
      {{"convert", "a.qrn", "--until", "12-25-2008"},
       "varnok: --until: '12-25-2008' is not a date (yyyy-mm-dd or mm-dd-yyyy)"},
      {{"build", "x.csv"}, "varnok: missing --output"},
      {{"convert", "a.qrn", "-o"}, "varnok: --output needs a value"},
      {{"convert", "a.qrn", "-o", "x", "--out-dir", "d"},
       "varnok: --output and --out-dir cannot be used together"},
      {{"convert", "a.qrn", "--format", "xml"},
       "varnok: --format: 'xml' is not one of csv, jsonl, legacy"},
      {{"convert", "a.qrn", "-j", "0"}, "varnok: --jobs: '0' is not a whole number from 1 to 1024"},
      {{"convert", "a.qrn", "-j", "0x10"},
       "varnok: --jobs: '0x10' is not a whole number from 1 to 1024"},
      {{"convert", "a.qrn", "-o", ""}, "varnok: --output: the name is empty"},
      {{"convert", "a.qrn", "--out-dir", ""}, "varnok: --out-dir: the name is empty"},
      {{"convert", ""}, "varnok: ARCHIVE: the name is empty"},
      {{"check", "a.qrn", ""}, "varnok: ARCHIVE: the name is empty"},
      {{"build", "", "-o", "x.qrn"}, "varnok: INPUT: the name is empty"},
      {{"build", "x.csv", "-o", ""}, "varnok: --output: the name is empty"},
      {{"check", "-", "a.qrn", "-"}, "varnok: standard input (-) can be read once"},
      {{"frobnicate"}, "varnok: unknown command 'frobnicate'"},
      {{}, "varnok: no command given"},
  };
  for (const auto& [arguments, expected] : cases) {
    int code = -1;
    EXPECT_EQ(first_error_line(arguments, code), expected);
    EXPECT_EQ(code, 2) << expected;
  }
}

TEST(VarnokArguments, AnOutputThatIsAnInputUnderAnotherNameIsRefused) {
  ScratchDirectory directory;
  write_file(directory / "news.qrn", mixed_archive());
  write_file(directory / "x.csv", "date,text\r\n2007-01-01,a\r\n");
  std::filesystem::create_directory(directory / "d");
  write_file(directory / "d" / "old.csv", mixed_archive());
  std::filesystem::create_directory(directory / "out");
  const InDirectory inside(directory.path());
  const std::string absolute = (directory / "news.qrn").string();
  // The message names the output as given and the input as given, so the two spellings can be
  // seen.
  const std::string refused_absolute = "varnok: " + absolute +
                                       ": is the same file as the input "
                                       "news.qrn";
  // Each case spells the input file another way: with ./, absolute, through d/.., or as an
  // --out-dir whose joined name (./d//old.csv) is the input.
  const std::pair<std::vector<const char*>, std::string> cases[] = {
      {{"convert", "news.qrn", "-o", "./news.qrn"},
       "varnok: ./news.qrn: is the same file as the input news.qrn"},
      {{"convert", "news.qrn", "-o", absolute.c_str()}, refused_absolute},
      {{"convert", "./news.qrn", "-o", "d/../news.qrn", "--format", "legacy"},
       "varnok: d/../news.qrn: is the same file as the input ./news.qrn"},
      {{"build", "./x.csv", "-o", "x.csv"}, "varnok: x.csv: is the same file as the input ./x.csv"},
      {{"convert", "d/old.csv", "--out-dir", "d"},
       "varnok: d/old.csv: is the same file as the input d/old.csv"},
      {{"convert", "d/old.csv", "--out-dir", "./d/"},
       "varnok: ./d//old.csv: is the same file as the input d/old.csv"},
  };
  // Maps every regular file under the scratch directory to its state, so any change a refused run
  // makes is caught.
  const auto states = [&] {
    std::map<std::string, FileState> all;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory.path())) {
      if (entry.is_regular_file()) all.emplace(entry.path().string(), file_state(entry.path()));
    }
    return all;
  };
  // The three inputs are backdated before the first snapshot, and every refused run must leave all
  // states equal to it.
  for (const char* file : {"news.qrn", "x.csv", "d/old.csv"}) backdate(directory / file);
  const auto before = states();
  for (const auto& [arguments, expected] : cases) {
    int code = -1;
    EXPECT_EQ(first_error_line(arguments, code), expected);
    EXPECT_EQ(code, 2) << expected;
    EXPECT_TRUE(states() == before) << expected;
  }
  // Other files are fine, whatever their content or name (--nul replace: the
  // archive's NUL byte would be a warning).
  int code = -1;
  // A different file is accepted even when its content is an archive or its name has ./ in front.
  EXPECT_EQ(first_error_line({"convert", "news.qrn", "-o", "news.csv", "--nul", "replace"}, code),
            "");
  EXPECT_EQ(code, 0);
  EXPECT_EQ(
      first_error_line({"convert", "d/old.csv", "--out-dir", "out", "--nul", "replace"}, code), "");
  EXPECT_EQ(code, 0);
  EXPECT_EQ(first_error_line({"build", "x.csv", "-o", "./x.qrn"}, code), "");
  EXPECT_EQ(code, 0);
}

// Without --encoding, convert reads the texts and build stores them in
// Windows-1252, the code page the archives are written in: 0xE9 is "é" (in
// cp437 it would be "Θ"), 0x80 the euro sign.
TEST(VarnokArguments, TheDefaultEncodingIsCp1252BothWays) {
  ScratchDirectory directory;
  // 0xE9, 0x80 and 0xC5 are é, € and Å in cp1252.
  const std::string text = "Caf\xE9 \x80 \xC5land";
  write_file(directory / "news.qrn", build_archive({{39807, text}}));
  const InDirectory inside(directory.path());
  // The expected CSV holds their UTF-8 forms, quoted.
  const std::string csv = "date,text\r\n2008-12-25,\"Caf\xC3\xA9 \xE2\x82\xAC \xC3\x85land\"\r\n";
  int code = -1;
  EXPECT_EQ(first_error_line({"convert", "news.qrn", "-o", "news.csv"}, code), "");
  ASSERT_EQ(code, 0);
  EXPECT_EQ(read_file(directory / "news.csv"), csv);
  EXPECT_EQ(first_error_line({"build", "news.csv", "-o", "back.qrn"}, code), "");
  ASSERT_EQ(code, 0);
  // Building the CSV back must give the same archive bytes.
  EXPECT_EQ(read_file(directory / "back.qrn"), build_archive({{39807, text}}));
}

// --lossless: every entry with its text exactly and the reserved field; raw
// is allowed with it (the bytes from 0x80 as they are), not without it.
TEST(VarnokArguments, LosslessJsonLinesCarryEveryEntryExactly) {
  ScratchDirectory directory;
  // The text has a CR LF pair and the byte 0xE9, reserved is 9, and entry 2 is empty.
  write_file(directory / "news.qrn", build_archive({{39807, "a\r\n\xE9", 9}, {39808, ""}}));
  const InDirectory inside(directory.path());
  int code = -1;
  EXPECT_EQ(first_error_line({"convert", "news.qrn", "--format", "jsonl", "--lossless",
                              "--encoding", "raw", "-o", "news.jsonl"},
                             code),
            "");
  ASSERT_EQ(code, 0);
  // Lossless keeps the CR LF pair as \r\n rather than a space, writes 0xE9 raw, and gives the
  // empty entry 2 its own line with reserved 0.
  EXPECT_EQ(read_file(directory / "news.jsonl"),
            "{\"entry\": 1, \"day\": 39807, \"date\": \"2008-12-25\", \"text\": \"a\\r\\n\xE9\", "
            "\"reserved\": 9}\n"
            "{\"entry\": 2, \"day\": 39808, \"date\": \"2008-12-26\", \"text\": \"\", "
            "\"reserved\": 0}\n");
  // --lossless without --format jsonl is a usage error.
  EXPECT_EQ(first_error_line({"convert", "news.qrn", "--lossless"}, code),
            "varnok: --lossless needs --format jsonl");
  EXPECT_EQ(code, 2);
}

// Several archives without --out-dir: one stream, one header, each
// archive's entries in the order named, the archive's name in front; the
// columns, the dates and the limit choose what goes in.
TEST(VarnokArguments, SeveralArchivesMakeOneStream) {
  ScratchDirectory directory;
  write_file(directory / "a.qrn", build_archive({{39083, "a1"}, {39084, ""}, {39085, "a3"}}));
  write_file(directory / "b.qrn", build_archive({{39084, "b1 \"q\""}, {39086, "b2"}}));
  const InDirectory inside(directory.path());
  const struct {
    std::vector<const char*> arguments;
    std::string output;
  } kCases[] = {
      {{"a.qrn", "b.qrn"},
       "archive,date,text\r\n\"a.qrn\",2007-01-01,\"a1\"\r\n\"a.qrn\",2007-01-03,\"a3\"\r\n"
       "\"b.qrn\",2007-01-02,\"b1 \"\"q\"\"\"\r\n\"b.qrn\",2007-01-04,\"b2\"\r\n"},
      {{"b.qrn", "a.qrn", "--columns", "text,entry", "--limit", "3"},
       "text,entry\r\n\"b1 \"\"q\"\"\",1\r\n\"b2\",2\r\n\"a1\",1\r\n"},
      {{"a.qrn", "b.qrn", "--since", "2007-01-02", "--until", "2007-01-03", "--columns",
        "archive,entry"},
       "archive,entry\r\n\"a.qrn\",3\r\n\"b.qrn\",1\r\n"},
      {{"a.qrn", "--limit", "0"}, "date,text\r\n"},
      {{"a.qrn", "b.qrn", "--format", "jsonl", "--limit", "1"},
       "{\"archive\": \"a.qrn\", \"entry\": 1, \"day\": 39083, \"date\": \"2007-01-01\", "
       "\"text\": \"a1\"}\n"},
      {{"a.qrn", "a.qrn", "--format", "legacy"},
       "Date,Game News Entry\r\n\"01-01-2007\",\"a1\"\r\n\"01-03-2007\",\"a3\"\r\n"
       "\"01-01-2007\",\"a1\"\r\n\"01-03-2007\",\"a3\"\r\n"},
  };
  for (const auto& each : kCases) {
    std::vector<const char*> arguments = {"convert", "-o", "out.txt"};
    arguments.insert(arguments.end(), each.arguments.begin(), each.arguments.end());
    int code = -1;
    EXPECT_EQ(first_error_line(arguments, code), "") << each.output;
    EXPECT_EQ(code, 0) << each.output;
    EXPECT_EQ(read_file(directory / "out.txt"), each.output);
  }
  // A missing archive fails the whole stream, and the output is not written.
  int code = -1;
  // Any message at all is enough here; only the exit code and the absent output are checked.
  EXPECT_NE(first_error_line({"convert", "-o", "none.txt", "a.qrn", "missing.qrn"}, code), "");
  EXPECT_EQ(code, 1);
  // The first archive converts fine, yet the missing second one keeps none.txt from being written
  // at all.
  EXPECT_FALSE(std::filesystem::exists(directory / "none.txt"));
}

// Each date operation on dates read strictly (mm-dd-yyyy or yyyy-mm-dd, a
// real day from 1900 to 9999), printed in the form given; the library's
// lenient readings, results outside the range and day counts that are not
// decimal are refused. A usage error's first line is matched in part: the
// parser words the rest.
TEST(VarnokArguments, DateCommandsReadDatesStrictlyAndRefuseWhatTheyCannotAnswer) {
  struct Case {
    std::vector<const char*> arguments;
    int code;
    std::string out;
    std::string error;
  };
  const std::string not_a_number = "' is not a number of days";
  // 0 is an answer, 1 a refused date, a date that is not valid or a result outside 1900 to 9999,
  // and 2 a day count that is not a 32-bit decimal. 2958463 is the span from 1900-01-01 to
  // 9999-12-31, as the diff case shows. Both 2147483647 and -2147483648 are numbers but give dates
  // out of range.
  const Case cases[] = {
      // Answers, in the form given; diff of mixed forms is a number.
      {{"add", "12-25-2008", "7"}, 0, "01-01-2009\n", ""},
      {{"add", "2008-12-25", "7"}, 0, "2009-01-01\n", ""},
      {{"add", "03-01-2008", "-1"}, 0, "02-29-2008\n", ""},
      {{"add", "12-25-2008", "+7"}, 0, "01-01-2009\n", ""},
      {{"add", "12-25-2008", "007"}, 0, "01-01-2009\n", ""},
      {{"add", "01-01-1900", "2958463"}, 0, "12-31-9999\n", ""},
      {{"add", "9999-12-31", "-2958463"}, 0, "1900-01-01\n", ""},
      {{"diff", "2009-01-01", "12-25-2008"}, 0, "7\n", ""},
      {{"diff", "12-25-2008", "2009-01-01"}, 0, "-7\n", ""},
      {{"diff", "9999-12-31", "01-01-1900"}, 0, "2958463\n", ""},
      {{"weekday", "2024-02-29"}, 0, "Thursday\n", ""},
      {{"weekday", "12-25-2008"}, 0, "Thursday\n", ""},
      {{"weekday", "1900-01-01"}, 0, "Monday\n", ""},
      {{"format", "12-25-2008", "dddd, mmmm d, yyyy"}, 0, "Thursday, December 25, 2008\n", ""},
      {{"format", "2008-09-02", "DDD MMM yy|m/d"}, 0, "Tues Sept 08|9/2\n", ""},
      {{"format", "09-02-2008", "\xC3\x9A\tdd\nyyyy"}, 0, "\xC3\x9A\t02\n2008\n", ""},
      {{"valid", "02-29-2008"}, 0, "yes\n", ""},
      {{"valid", "2008-02-29"}, 0, "yes\n", ""},
      {{"valid", "12-31-9999"}, 0, "yes\n", ""},
      {{"valid", "02-29-1900"}, 1, "no\n", ""},
      {{"valid", "12-31-1899"}, 1, "no\n", ""},
      {{"valid", "2/29/08"}, 1, "no\n", ""},
      {{"valid", "2-29-2008"}, 1, "no\n", ""},
      {{"valid", ""}, 1, "no\n", ""},
      // Not dates: what valid says no to.
      {{"weekday", "garbage"}, 1, "", "varnok: date: 'garbage' is not a date\n"},
      {{"add", "13-45-2008", "1"}, 1, "", "varnok: date: '13-45-2008' is not a date\n"},
      {{"add", "02-30-2008", "1"}, 1, "", "varnok: date: '02-30-2008' is not a date\n"},
      {{"weekday", "02-29-1900"}, 1, "", "varnok: date: '02-29-1900' is not a date\n"},
      {{"add", "3/1/08", "-1"}, 1, "", "varnok: date: '3/1/08' is not a date\n"},
      {{"add", "12-25-08", "1"}, 1, "", "varnok: date: '12-25-08' is not a date\n"},
      {{"add", "2008-12-25 ", "1"}, 1, "", "varnok: date: '2008-12-25 ' is not a date\n"},
      {{"weekday", ""}, 1, "", "varnok: date: '' is not a date\n"},
      {{"format", "1899-12-31", "yyyy"}, 1, "", "varnok: date: '1899-12-31' is not a date\n"},
      {{"diff", "x", "a\x1B[2Jb"},
       1,
       "",
       "varnok: date: 'x' is not a date\nvarnok: date: 'a\\x1B[2Jb' is not a date\n"},
      // Results outside 01-01-1900 to 12-31-9999.
      {{"add", "12-31-9999", "1"},
       1,
       "",
       "varnok: date: 12-31-9999 plus 1 day is outside 01-01-1900 to 12-31-9999\n"},
      {{"add", "9999-12-31", "1"},
       1,
       "",
       "varnok: date: 9999-12-31 plus 1 day is outside 1900-01-01 to 9999-12-31\n"},
      {{"add", "01-01-1900", "-1"},
       1,
       "",
       "varnok: date: 01-01-1900 minus 1 day is outside 01-01-1900 to 12-31-9999\n"},
      {{"add", "12-25-2008", "2147483647"},
       1,
       "",
       "varnok: date: 12-25-2008 plus 2147483647 days is outside 01-01-1900 to 12-31-9999\n"},
      {{"add", "12-25-2008", "-2147483648"},
       1,
       "",
       "varnok: date: 12-25-2008 minus 2147483648 days is outside 01-01-1900 to 12-31-9999\n"},
      // Day counts that are not decimal digits after an optional sign, in 32 bits.
      {{"add", "12-25-2008", "0x10"}, 2, "", "'0x10" + not_a_number},
      {{"add", "12-25-2008", "1e3"}, 2, "", "'1e3" + not_a_number},
      {{"add", "12-25-2008", " 7"}, 2, "", "' 7" + not_a_number},
      {{"add", "12-25-2008", "7 "}, 2, "", "'7 " + not_a_number},
      {{"add", "12-25-2008", "+"}, 2, "", "'+" + not_a_number},
      {{"add", "12-25-2008", "-"}, 2, "", "'-" + not_a_number},
      {{"add", "12-25-2008", "+-7"}, 2, "", "'+-7" + not_a_number},
      {{"add", "12-25-2008", ""}, 2, "", "''" + not_a_number.substr(1)},
      {{"add", "12-25-2008", "2147483648"}, 2, "", "'2147483648" + not_a_number},
      {{"add", "12-25-2008", "-2147483649"}, 2, "", "'-2147483649" + not_a_number},
  };
  for (const Case& test : cases) {
    std::vector<const char*> line = {"varnok", "date"};
    line.insert(line.end(), test.arguments.begin(), test.arguments.end());
    std::string shown;
    // Each argument is quoted in the label, so empty and space-padded arguments can be seen.
    for (const char* argument : test.arguments) shown += std::string(" '") + argument + "'";
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    const int code = cli::varnok_main(static_cast<int>(line.size()), line.data());
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string error = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, test.code) << shown;
    EXPECT_EQ(out, test.out) << shown;
    // Usage errors are matched as a substring of the first line, since the parser words the rest;
    // all other errors must match exactly.
    if (test.code == cli::kUsageError) {
      EXPECT_NE(error.substr(0, error.find('\n')).find(test.error), std::string::npos)
          << shown << ": " << error;
    } else {
      EXPECT_EQ(error, test.error) << shown;
    }
  }
}

// ---------------------------------------------------------------- progress

TEST(VarnokProgress, TheLineFitsTheTerminalOrIsLeftOut) {
  // 13 MiB done of 52 MiB is 25%, at 3.5 MiB/s.
  const std::uint64_t done = 13 << 20;
  const std::uint64_t total = 52 << 20;
  const double rate = 3.5 * (1 << 20);
  // A form is used only when its length fits with one column to spare. "varnok: " and the rate
  // line take 45 characters and need 46. The rest then go in steps: the line without the prefix
  // (37, needs 38), the amounts and percent (26, needs 27), done and percent (14, needs 15), the
  // percent alone (3, needs 4), and finally nothing.
  const std::pair<std::size_t, std::string> known[] = {
      {200, "varnok: 13.0 MiB of 52.0 MiB (25%), 3.5 MiB/s"},
      {46, "varnok: 13.0 MiB of 52.0 MiB (25%), 3.5 MiB/s"},  // 45 characters and a free column
      {45, "13.0 MiB of 52.0 MiB (25%), 3.5 MiB/s"},
      {38, "13.0 MiB of 52.0 MiB (25%), 3.5 MiB/s"},
      {37, "13.0 MiB of 52.0 MiB (25%)"},
      {27, "13.0 MiB of 52.0 MiB (25%)"},
      {26, "13.0 MiB (25%)"},
      {15, "13.0 MiB (25%)"},
      {14, "25%"},
      {4, "25%"},
      {3, ""},
      {0, ""},
  };
  for (const auto& [columns, line] : known) {
    EXPECT_EQ(cli::progress_text(done, total, rate, columns), line) << columns;
  }
  // An unknown total (a pipe among the archives).
  EXPECT_EQ(cli::progress_text(done, 0, rate, 80), "varnok: 13.0 MiB, 3.5 MiB/s");
  EXPECT_EQ(cli::progress_text(done, 0, rate, 12), "13.0 MiB");
  EXPECT_EQ(cli::progress_text(done, 0, rate, 8), "");
}

TEST(VarnokProgress, AnErrorLineClearsTheProgressLineFirst) {
  testing::internal::CaptureStderr();
  // Each progress line starts with a CR so it overwrites the one before.
  cli::show_progress_line("varnok: 1.0 MiB, 9.0 MiB/s", 80);
  // The 15-character line is followed by 26 − 15 = 11 blanks, which cover the rest of the longer
  // line before it.
  cli::show_progress_line("varnok: 2.0 MiB", 80);  // shorter: blanks cover the rest
  // The error line first blanks the 15 columns now in use and returns to the start, so the message
  // is not mixed with progress text.
  cli::error_line("varnok: x.qrn: boom");
  // After an error line no blanks follow, because that line was already cleared.
  cli::show_progress_line("varnok: 3.0 MiB", 80);
  // An empty line clears the 15 columns of the last progress line and leaves the cursor at the
  // start.
  cli::show_progress_line("", 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            as_captured("\rvarnok: 1.0 MiB, 9.0 MiB/s"
                        "\rvarnok: 2.0 MiB" +
                        std::string(11, ' ') + "\r" + std::string(15, ' ') + "\r" +
                        "varnok: x.qrn: boom" + platform::kLineEnd + "\rvarnok: 3.0 MiB" + "\r" +
                        std::string(15, ' ') + "\r"));
}

}  // namespace
}  // namespace varnok::test
