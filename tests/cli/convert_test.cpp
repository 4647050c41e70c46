// varnok convert run in this process on real files, with faults injected
// through the platform seam: the three formats, their dialects, several
// archives, damage and its warnings.
#include <gtest/gtest.h>

#include "cli_test_support.hpp"

namespace varnok::test {
namespace {

// Decodes with cp437 on purpose: the expected rows show that a CR LF pair becomes one space, a
// lone CR or LF stays inside the quotes, NUL is kept, every text is quoted even without a comma,
// and the empty text of day 39085 yields no row at all. Day 0 comes out as 1899-12-30 and 39083 as
// 2007-01-01.
TEST(VarnokConvert, CsvQuotesEveryTextDoublesQuotesAndDecodesTheCodePage) {
  const Converted csv = convert(mixed_archive(), Format::kCsv, "cp437");
  ASSERT_EQ(csv.exit_code, 0);
  EXPECT_EQ(csv.output,
            "date,text\r\n"
            "2007-01-01,\"Server up All good\"\r\n"
            "2007-01-02,\"say \"\"hi\"\", then go\"\r\n"
            "1899-12-30,\"lone\rCR and lone\nLF, CR CR LF \r  end\r\"\r\n"
            "2079-06-04,\"caf\xC3\xA9 \xC2\xA3\xC3\x9F \xE2\x96\x91 tab\tzero\0\"\r\n"s);
  // raw: the bytes as they are; cp1252 reads 0x9C as the oe ligature.
  const Converted raw = convert(mixed_archive(), Format::kCsv, "raw");
  // With raw, the high bytes of the last entry must appear in the output unchanged, so a search
  // for them in their original form succeeds.
  EXPECT_NE(raw.output.find(std::string("caf\x82 \x9c\xe1 \xb0 tab")), std::string::npos);
  const Converted cp1252 = convert(mixed_archive(), Format::kCsv, "cp1252");
  // The same input bytes decoded as cp1252 give different UTF-8 than the cp437 run above, which
  // shows the encoding option reaches the writer.
  EXPECT_NE(cp1252.output.find("caf\xE2\x80\x9A \xC5\x93\xC3\xA1 \xC2\xB0"), std::string::npos);
}

// Entry numbers count archive entries from one rather than written rows: the empty third text
// writes no line, so the numbers jump from 2 to 4. Each line carries the day number and its ISO
// date, and CR, LF, tab and NUL are escaped rather than written raw.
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
  // Mirrors the writer's line rule: only a CR directly followed by LF collapses to one space. For
  // "CR CR LF \r\r\n end" the first CR is kept, the pair becomes a space, and " end" follows,
  // giving "\r  end" with two spaces.
  std::string out;
  for (std::size_t k = 0; k < text.size(); ++k) {
    // The bounds test comes first, so a CR as the very last byte is copied as is and nothing past
    // the end is read.
    if (text[k] == '\r' && k + 1 < text.size() && text[k + 1] == '\n') {
      out += ' ';
      // Skips the LF of the pair; the loop's own increment then moves past it.
      ++k;
    } else {
      out += text[k];
    }
  }
  return out;
}

// Reference CSV field body: only quotes are doubled, every other byte goes through the cp437 table
// alone, and the caller adds the surrounding quotes.
std::string reference_csv_text(const std::string& text) {
  std::string out;
  for (const char byte : text) {
    if (byte == '"') {
      out += "\"\"";
    } else {
      // Works one byte at a time, so this reference never depends on how a block scan would split
      // a run of ordinary bytes.
      append_utf8(CodePage::kCp437, std::string(1, byte), out);
    }
  }
  return out;
}

std::string reference_json_text(const std::string& text) {
  std::string out;
  for (const char byte : text) {
    const auto value = static_cast<unsigned char>(byte);
    // Compares char values, so these branches only see ASCII; bytes from 0x80 up arrive negative
    // as char and fall through to the table.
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
      // Everything else, including the high bytes, is decoded by the same cp437 table that the
      // conversions below use.
      append_utf8(CodePage::kCp437, std::string(1, byte), out);
    }
  }
  return out;
}

// Builds both expected outputs with the plain writers above, in the same pass that makes the
// archive, so each special byte can land at any offset inside a text.
TEST(VarnokConvert, BlockScansMatchAPlainWriterWhereverTheSpecialBytesFall) {
  // A fixed seed makes every run build the same archive, so a failure can be reproduced.
  std::mt19937 random(2718);
  // The bytes that need escaping, doubling or decoding in either format, together with bytes at
  // the edges of the control and high ranges.
  const char specials[] = {'"',    '\\',   '\r',   '\n',   '\t',  '\0',
                           '\x1f', '\x7f', '\x80', '\xff', '\x82'};
  std::vector<NewsEntry> entries;
  std::string csv = "date,text\r\n";
  std::string jsonl;
  // Entry numbers run from 1, as in the JSON Lines output, so k serves as both the loop counter
  // and the expected "entry" value.
  for (std::uint32_t k = 1; k <= 600; ++k) {
    // Entries 100, 200 and so on up to 600 get 65535-byte texts; the rest are 0 to 89 bytes long,
    // so some come out empty.
    const std::size_t length = k % 100 == 0 ? 65535 : random() % 90;
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
      // About one byte in six is special; the rest are lowercase letters.
      text += random() % 6 == 0 ? specials[random() % sizeof specials]
                                : static_cast<char>('a' + random() % 26);
    }
    // Truncating to 16 bits makes any day from 0 to 65535 possible.
    const auto day = static_cast<std::uint16_t>(random());
    entries.push_back({day, text});
    // An empty text goes into the archive but adds nothing to either expected output, while k
    // still counts it; this matches the gaps in the numbering above.
    if (text.empty()) continue;
    // Flattens first, so the reference writers see the text as the converter emits it, after CR LF
    // pairs are joined.
    const std::string flat = flattened(text);
    csv += iso(day) + ",\"" + reference_csv_text(flat) + "\"\r\n";
    jsonl += "{\"entry\": " + std::to_string(k) + ", \"day\": " + std::to_string(day) +
             ", \"date\": \"" + iso(day) + "\", \"text\": \"" + reference_json_text(flat) + "\"}\n";
  }
  const std::string archive = build_archive(entries);
  // Repeats both conversions under several read_limit settings of FaultyFiles. The streamed output
  // must not depend on the setting, and a failure message names the setting that broke.
  for (const std::size_t read_limit : {0u, 1u, 7u, 4096u}) {
    FaultyFiles files;
    files.read_limit = read_limit;
    // Compares with == inside EXPECT_TRUE, so a failure prints the read limit and not the outputs,
    // which run to megabytes.
    EXPECT_TRUE(convert(archive, Format::kCsv, "cp437", files).output == csv) << read_limit;
    EXPECT_TRUE(convert(archive, Format::kJsonLines, "cp437", files).output == jsonl) << read_limit;
  }
}

// Compares the legacy format with the report that CONVERTNEWS writes for the same bytes. The
// inputs cover large realistic archives, a cut one, an empty file and a single stray byte.
TEST(VarnokConvert, LegacyIsTheConvertersReportByteForByte) {
  for (const std::string& archive :
       {mixed_archive(), realistic_archive(3 << 20, 7), cut(realistic_archive(1 << 20, 8), 500000),
        build_archive(5, {{2, "only one of five"}}), std::string(), std::string("\x01", 1)}) {
    ScratchDirectory directory;
    write_file(directory / kArchiveName, archive);
    std::string error;
    {
      // CONVERTNEWS works in the current directory under kArchiveName and kReportName, so this
      // scope enters the scratch directory and leaves it before convert runs elsewhere.
      const InDirectory inside(directory.path());
      ASSERT_EQ(CONVERTNEWS(platform::system_files(), error), 0) << error;
    }
    const Converted legacy = convert(archive, Format::kLegacy);
    ASSERT_EQ(legacy.exit_code, 0);
    // The archive size names the failing input.
    EXPECT_TRUE(legacy.output == read_file(directory / kReportName)) << archive.size();
  }
}

// The expected numbers below imply a 2-byte count and a 6-byte header per entry. Cutting at 2 + 6
// + 4 leaves 4 of the 6 text bytes of "abcdef", and "never" is lost entirely.
TEST(VarnokConvert, ReadsCutShortArchivesAsTheConverterDoes) {
  // The text cut short keeps its length with zero bytes; later entries are gone.
  const std::string archive = cut(build_archive({{2, "abcdef"}, {3, "never"}}), 2 + 6 + 4);
  const Converted csv = convert(archive, Format::kCsv);
  ASSERT_EQ(csv.exit_code, 0);
  // The two lost bytes come back as NUL inside the quotes, and day 2 is written as 1900-01-01.
  EXPECT_EQ(csv.output, "date,text\r\n1900-01-01,\"abcd\0\0\"\r\n"s);
  // The damage is reported on standard error while the exit code stays 0.
  EXPECT_NE(csv.errors.find(": damaged: entry 1: text cut short, 2 bytes missing"),
            std::string::npos)
      << csv.errors;
}

// Makes the first read fail in one pass and the first write in the other; both must end the run
// with exit code 1.
TEST(VarnokConvert, AFailedReadOrWriteExitsWithOne) {
  for (const bool reading : {true, false}) {
    FaultyFiles files;
    (reading ? files.failing_reads : files.failing_writes) = {1};
    const Converted result = convert(realistic_archive(1 << 20, 3), Format::kCsv, "cp437", files);
    EXPECT_EQ(result.exit_code, 1) << reading;
  }
}

// An earlier file at the output path must survive any failure, and no temporary file may be left
// beside it.
TEST(VarnokConvert, AFailedRunLeavesAnEarlierOutputAsItWasAndNoTemporary) {
  const std::string archive = realistic_archive(1 << 20, 4);
  // Fail the first write, a later one, the last (at the flush), and the commit.
  for (const int failing : {1, 2, 3, 0}) {
    ScratchDirectory directory;
    write_file(directory / "news.qrn", archive);
    write_file(directory / "news.csv", "earlier report");
    FaultyFiles files;
    if (failing == 0) {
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
    // Checks that the injected error reaches standard error, prefixed with "varnok: " and the
    // output path.
    EXPECT_NE(
        testing::internal::GetCapturedStderr().find("varnok: " + options.output + ": injected"),
        std::string::npos);
    EXPECT_EQ(read_file(directory / "news.csv"), "earlier report") << failing;
    // Only the two files written by the test may remain; any temporary left behind would show up
    // as a third name.
    EXPECT_EQ(names_in(directory.path()), (std::vector<std::string>{"news.csv", "news.qrn"}));
  }
  // And a run that succeeds replaces it whole.
  ScratchDirectory directory;
  write_file(directory / "news.qrn", archive);
  // The old file (5 MiB of 'x') is larger than the new report, so an exact match below shows it
  // was replaced rather than overwritten in place with its tail left over.
  write_file(directory / "news.csv", std::string(5 << 20, 'x'));
  ConvertOptions options;
  options.archives = {(directory / "news.qrn").string()};
  options.output = (directory / "news.csv").string();
  options.quiet = true;
  ASSERT_EQ(cli::convert_command(options, platform::system_files()), 0);
  // The result must equal a fresh CSV conversion of the same archive, with the default encoding.
  EXPECT_TRUE(read_file(directory / "news.csv") == convert(archive, Format::kCsv).output);
  EXPECT_EQ(names_in(directory.path()), (std::vector<std::string>{"news.csv", "news.qrn"}));
}

// Opening a missing archive must fail with exit code 1, create neither the archive nor the output,
// and leave the directory empty.
TEST(VarnokConvert, AnArchiveThatIsMissingIsAFailureAndIsNotCreated) {
  ScratchDirectory directory;
  ConvertOptions options;
  options.archives = {(directory / "missing.qrn").string()};
  options.output = (directory / "out.csv").string();
  options.quiet = true;
  EXPECT_EQ(cli::convert_command(options, platform::system_files()), 1);
  EXPECT_FALSE(std::filesystem::exists(directory / "missing.qrn"));
  EXPECT_FALSE(std::filesystem::exists(directory / "out.csv"));
}

// Six archives of different sizes and seeds are converted into one folder with three jobs. Each
// output must match a single-archive conversion, even when some helper threads fail to start.
TEST(VarnokConvert, OutDirWritesOneFilePerArchiveInParallelWithTheThreadsThatStart) {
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
    // Stores the full path, since the command runs from the test's own working directory.
    options.archives.push_back((directory / name(k, ".qrn")).string());
  }
  options.out_directory = (directory / "out").string();
  options.format = Format::kJsonLines;
  options.jobs = 3;
  options.quiet = true;
  // A helper thread that the system cannot start: the run goes on without it.
  for (const std::set<int>& failing : {std::set<int>{}, {1}, {2}, {1, 2}}) {
    SCOPED_TRACE(testing::PrintToString(failing) + " of the thread starts fail");
    // The folder is deleted before each pass; otherwise files from an earlier pass would satisfy
    // the checks even if this pass wrote nothing.
    std::filesystem::remove_all(directory / "out");
    FaultyFiles files;
    files.failing_thread_starts = failing;
    // Every thread-start failure still ends with exit code 0, so the archives of a thread that
    // never started are converted by the rest.
    ASSERT_EQ(cli::convert_command(options, files), 0);
    for (int k = 0; k < 6; ++k) {
      EXPECT_TRUE(read_file(directory / "out" / name(k, ".jsonl")) ==
                  convert(archives[static_cast<std::size_t>(k)], Format::kJsonLines).output)
          << k;
    }
  }
}

// Both folders are missing and must be created. The output takes the archive's stem and the
// default format's extension, giving news.csv.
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
  // rfind at position 0 checks a prefix: the message must start with "varnok: " and the folder's
  // path.
  EXPECT_EQ(printed.rfind("varnok: " + options.out_directory + ": ", 0), 0u) << printed;
  // The blocking file is left untouched.
  EXPECT_EQ(read_file(directory / "file"), "x");
}

// What check says is wrong with an archive, its problem lines joined as
// convert's warning joins them.
std::string check_problems(const std::string& name) {
  // Runs check on one archive and returns its problem lines, joined as convert's damage warning
  // joins them.
  CheckOptions options;
  options.archives = {name};
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  cli::check_command(options, platform::system_files());
  // Ends the standard error capture unread, since only the report on standard output matters here;
  // both captures must be ended before the next test starts its own.
  testing::internal::GetCapturedStderr();
  const std::string report = testing::internal::GetCapturedStdout();
  // After the table, one line per problem: "  problem at byte N: " and the words.
  std::string problems;
  const std::string start = "\n  problem at byte ";
  for (std::size_t at = report.find(start); at != std::string::npos;
       at = report.find(start, at + 1)) {
    // Skips "problem at byte N: " by finding the first ": " after the match.
    const std::size_t words = report.find(": ", at) + 2;
    problems +=
        (problems.empty() ? "" : "; ") + report.substr(words, report.find('\n', words) - words);
  }
  return problems;
}

TEST(VarnokConvert, WarnsOfDamageInChecksWordsAndStrictMakesItAFailure) {
  // Three entries: 3, 0 and 4 text bytes. With a 2-byte count and 6-byte headers the archive is 27
  // bytes long, and the cuts below are measured from these sizes.
  const std::string sound = build_archive({{39083, "abc"}, {2, ""}, {65535, "last"}});
  // Pairs each input with check's problem text; an empty text means the archive is sound and no
  // warning is expected.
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
      // Not text (a control byte), so read as a damaged archive.
      {"# README\n\nnot an\x01"
       "archive at all\n",
       "entry 1: text cut short, 17717 bytes missing; entries 2 to 8227: missing, 49356 bytes of "
       "headers at least"},
  };
  // Within one input, convert and check must describe the damage in the same words.
  for (const auto& [bytes, problems] : archives) {
    ScratchDirectory directory;
    write_file(directory / "news.qrn", bytes);
    const InDirectory inside(directory.path());
    // check finds the same problems, in the same words.
    EXPECT_EQ(check_problems("news.qrn"), problems);
    // Convert's warning is "varnok: ", the name, "damaged: " and check's text.
    const std::string warning = problems.empty() ? "" : "varnok: news.qrn: damaged: " + problems;
    for (const Format format : {Format::kCsv, Format::kJsonLines, Format::kLegacy}) {
      for (const bool strict : {false, true}) {
        SCOPED_TRACE(problems + (strict ? " strict " : " ") + std::to_string(int(format)));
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
        // Strict mode turns damage into a failure and keeps the earlier file. Without strict, or
        // for a sound archive, the output matches what the legacy read rules produce.
        if (strict && !warning.empty()) {
          EXPECT_EQ(code, 1);
          EXPECT_EQ(read_file(directory / "news.out"), "earlier report");
        } else {
          EXPECT_EQ(code, 0);
          // What the legacy rules read.
          EXPECT_TRUE(read_file(directory / "news.out") == convert(bytes, format).output);
        }
        // Every combination of format and strictness must leave only the archive and the output.
        EXPECT_EQ(names_in(directory.path()), (std::vector<std::string>{"news.out", "news.qrn"}));
      }
    }
  }
}

// Files taken for archives, from what the programs write and what users
// keep beside them: convert and check refuse each in one line, exit 1, and
// convert leaves its output as it was.
TEST(VarnokConvert, AnInputThatIsNotAnArchiveIsRefusedByConvertAndCheck) {
  // Includes the program's own reports, compressed containers and plain text, so each refusal must
  // name what the input looks like.
  const std::string sound = mixed_archive();
  const auto written = [&](Format format) { return convert(sound, format).output; };
  const std::pair<std::string, std::string> inputs[] = {
      {written(Format::kParquet), "Parquet"},
      {written(Format::kCsv), "a CSV report"},
      {written(Format::kLegacy), "the legacy report"},
      {written(Format::kJsonLines), "JSON"},
      {"\x1F\x8B\x08\x08\x6E\x3A\x5F\x67\x00\x03news.qrn"s + std::string(400, '\x95'), "gzip"},
      {"PK\x03\x04\x14\x00\x00\x00\x08\x00"s + std::string(400, '\x95'), "zip"},
      {"\x28\xB5\x2F\xFD\x64\x00\x01"s + std::string(400, '\x95'), "zstd"},
      {"\xFD"
       "7zXZ\x00\x00\x04\xE6\xD6\xB4\x46"s +
           std::string(400, '\x95'),
       "xz"},
      {"BZh91AY&SY"s + std::string(400, '\x95'), "bzip2"},
      {"\xEF\xBB\xBF"
       "Eintr\xC3\xA4ge\r\n",
       "UTF-8 text"},
      {"# README\n\nnot an archive at all\n", "text"},
  };
  for (const auto& [bytes, form] : inputs) {
    SCOPED_TRACE(form);
    ScratchDirectory directory;
    write_file(directory / "in.x", bytes);
    write_file(directory / "news.out", "earlier report");
    const InDirectory inside(directory.path());
    // The expected line: name, "not a news archive", the recognised form, and the line end, made
    // to match the capture.
    const std::string line = as_captured("varnok: in.x: not a news archive (it looks like " + form +
                                         ")" + platform::kLineEnd);
    // Refusal does not depend on the output format; the earlier report must survive in both cases,
    // and no other file may appear.
    for (const Format format : {Format::kCsv, Format::kParquet}) {
      ConvertOptions options;
      options.archives = {"in.x"};
      options.output = "news.out";
      options.format = format;
      options.quiet = true;
      testing::internal::CaptureStderr();
      EXPECT_EQ(cli::convert_command(options, platform::system_files()), 1);
      EXPECT_EQ(testing::internal::GetCapturedStderr(), line);
      EXPECT_EQ(read_file(directory / "news.out"), "earlier report");
      EXPECT_EQ(names_in(directory.path()), (std::vector<std::string>{"in.x", "news.out"}));
    }
    for (const bool json : {false, true}) {
      CheckOptions options;
      options.archives = {"in.x"};
      options.json = json;
      testing::internal::CaptureStdout();
      testing::internal::CaptureStderr();
      EXPECT_EQ(cli::check_command(options, platform::system_files()), 1);
      EXPECT_EQ(testing::internal::GetCapturedStderr(), line);
      // With json, check also prints one JSON object with sound set to false and the same error
      // words; without it, standard output stays empty.
      EXPECT_EQ(testing::internal::GetCapturedStdout(),
                json ? "{\"archive\": \"in.x\", \"sound\": false, \"error\": \"not a news "
                       "archive (it looks like " +
                           form + ")\"}\n"
                     : "");
    }
  }
}

TEST(VarnokConvert, Utf8AndNulBytesWarnOncePerArchiveAndKeepExitZero) {
  const std::string kFffd = "\xEF\xBF\xBD";
  // The "s" suffix keeps the trailing NUL bytes; without it the strings would end at the first
  // NUL.
  const std::string a = build_archive({{1, "ok"}, {2, "bad \xE9 \0"s}, {3, "\xFF\0"s}});
  const std::string b = build_archive({{4, "fine"}});
  const std::string not_utf8 =
      "varnok: a.qrn: entry 2: a text is not UTF-8 (each ill-formed byte sequence written as "
      "U+FFFD)"s +
      platform::kLineEnd;
  const std::string kept_nul =
      "varnok: a.qrn: entry 2: a text holds a NUL byte (kept; --nul replace or drop)"s +
      platform::kLineEnd;
  // A cp1252 or latin1 decode makes every byte valid, so there is no UTF-8 warning. Replacing or
  // dropping NUL silences the NUL warning: replace writes U+FFFD, drop removes the byte.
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
    // Dereferences without a check because every case uses an encoding name the program knows.
    options.encoding = *report::encoding_named(each.encoding);
    // These layout settings explain the expected text: only entry and text columns, a header of
    // those names, LF line ends and unquoted TSV fields.
    options.layout.columns = {report::Column::kEntry, report::Column::kText};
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

// Writes to standard output, which cannot be restored after a failure, so strict mode must send
// nothing at all from a damaged archive.
TEST(VarnokConvert, StrictToStandardOutputWritesNothingOfADamagedArchive) {
  ScratchDirectory directory;
  write_file(directory / "cut.qrn", cut(mixed_archive(), 40));
  write_file(directory / "sound.qrn", mixed_archive());
  // An empty output and "-" both mean standard output here.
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
      // For the sound archive the output equals the usual CSV conversion, adjusted for the
      // text-mode capture.
      EXPECT_TRUE(written ==
                  (damaged ? "" : as_captured(convert(mixed_archive(), Format::kCsv).output)))
          << output << damaged;
    }
  }
}

// The name of an output made from an archive's name (output_stem).
TEST(VarnokConvert, OutputNamesDropDirectoriesAndTheLastExtension) {
  // Drops the directory part and one extension.
  EXPECT_EQ(cli::output_stem("news.qrn"), "news");
  EXPECT_EQ(cli::output_stem("data/2007/news.qrn"), "news");
  // A backslash path must work on every platform, since this test runs on all of them.
  EXPECT_EQ(cli::output_stem("C:\\data\\news.qrn"), "news");
  EXPECT_EQ(cli::output_stem("a.b.qrn"), "a.b");
  EXPECT_EQ(cli::output_stem("news"), "news");
  // A leading dot does not start an extension, so ".hidden" is kept whole.
  EXPECT_EQ(cli::output_stem(".hidden"), ".hidden");
}

}  // namespace
}  // namespace varnok::test
