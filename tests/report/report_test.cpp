// The report room: the three reports of one archive written in memory, which
// file a failure is put on, the tables of formats and encodings, dates both
// ways, and JSON strings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive_builder.hpp"
#include "faulty_files.hpp"
#include "memory_files.hpp"
#include "report/report.hpp"

namespace varnok::report {
namespace {

using namespace std::string_literals;

// An archive with every kind of text the formats must carry: quotes, a CR LF
// pair, a lone CR and LF, a tab and a zero byte, code page 437 bytes, an
// empty text, and day numbers 0 and 65535.
std::string mixed_archive() {
  return test::build_archive({
      {39083, "Server up\r\nAll good"},
      {39084, "say \"hi\", then go"},
      {39085, ""},
      {0, "lone\rCR, lone\nLF \\ end\r"},
      {65535, "caf\x82 tab\tzero\0"s},
  });
}

struct Written {
  bool complete = false;
  std::string report;
  archive::Failure failure;
};

// The report of `archive` written through `files` (over `memory`).
Written write(Format format, const Encoding& encoding, const std::string& archive,
              platform::Files& files, test::MemoryFiles& memory) {
  memory.contents["news.qrn"] = archive;
  std::string reason;
  const platform::FileHandle in = files.open("news.qrn", platform::OpenMode::kReadOnly, reason);
  const platform::FileHandle out = files.open("news.out", platform::OpenMode::kWriteOnly, reason);
  Written written;
  written.complete =
      write_report(format, encoding, files, in, "news.qrn", out, "news.out", written.failure);
  files.close(in, reason);
  files.close(out, reason);
  written.report = memory.contents["news.out"];
  return written;
}

Written write(Format format, const Encoding& encoding, const std::string& archive) {
  test::MemoryFiles memory;
  return write(format, encoding, archive, memory, memory);
}

TEST(Report, TheThreeFormatsOfOneArchive) {
  const Encoding cp437;
  const struct {
    Format format;
    Encoding encoding;
    std::string report;
  } kCases[] = {
      {Format::kLegacy, cp437,
       "Date,Game News Entry\r\n"
       "\"01-01-2007\",\"Server up All good\"\r\n"
       "\"01-02-2007\",\"say \"hi\", then go\"\r\n"
       "\"01--1-1900\",\"lone\rCR, lone\nLF \\ end\r\"\r\n"
       "\"06-04-2079\",\"caf\x82 tab\tzero\0\"\r\n"s},
      {Format::kCsv, cp437,
       "date,text\r\n"
       "2007-01-01,\"Server up All good\"\r\n"
       "2007-01-02,\"say \"\"hi\"\", then go\"\r\n"
       "1899-12-30,\"lone\rCR, lone\nLF \\ end\r\"\r\n"
       "2079-06-04,\"caf\xC3\xA9 tab\tzero\0\"\r\n"s},
      {Format::kCsv,
       {true, CodePage::kCp437},
       "date,text\r\n"
       "2007-01-01,\"Server up All good\"\r\n"
       "2007-01-02,\"say \"\"hi\"\", then go\"\r\n"
       "1899-12-30,\"lone\rCR, lone\nLF \\ end\r\"\r\n"
       "2079-06-04,\"caf\x82 tab\tzero\0\"\r\n"s},
      {Format::kJsonLines,
       {false, CodePage::kLatin1},
       "{\"entry\": 1, \"day\": 39083, \"date\": \"2007-01-01\", \"text\": \"Server up All "
       "good\"}\n"
       "{\"entry\": 2, \"day\": 39084, \"date\": \"2007-01-02\", \"text\": \"say \\\"hi\\\", then "
       "go\"}\n"
       "{\"entry\": 4, \"day\": 0, \"date\": \"1899-12-30\", \"text\": \"lone\\rCR, lone\\nLF "
       "\\\\ end\\r\"}\n"
       "{\"entry\": 5, \"day\": 65535, \"date\": \"2079-06-04\", \"text\": \"caf\xC2\x82 "
       "tab\\tzero\\u0000\"}\n"},
  };
  for (const auto& each : kCases) {
    const Written written = write(each.format, each.encoding, mixed_archive());
    EXPECT_TRUE(written.complete) << written.failure.reason;
    EXPECT_EQ(written.report, each.report) << static_cast<int>(each.format);
  }
}

TEST(Report, AFailureIsPutOnTheFileThatFailed) {
  // Short reads and more text than the report's buffer holds, so that both
  // files see more than one call.
  std::vector<test::NewsEntry> entries;
  for (std::uint16_t day = 1; day <= 5; ++day) {
    entries.push_back({day, std::string(60000, 'x') + "\r\n"});
  }
  const std::string archive = test::build_archive(entries);
  for (const Format format : {Format::kLegacy, Format::kCsv, Format::kJsonLines}) {
    for (const bool reading : {true, false}) {
      for (const int call : {1, 2}) {
        test::MemoryFiles memory;
        test::FaultyFiles files(memory);
        files.read_limit = 4096;
        (reading ? files.failing_reads : files.failing_writes) = {call};
        const Written written = write(format, Encoding{}, archive, files, memory);
        EXPECT_FALSE(written.complete);
        EXPECT_EQ(written.failure.file, reading ? "news.qrn" : "news.out")
            << static_cast<int>(format) << " " << reading << " " << call;
        EXPECT_EQ(written.failure.reason,
                  reading ? "injected read failure" : "injected write failure");
      }
    }
  }
}

TEST(Report, WithASurveyTheEntriesEndWhereTheFileDoes) {
  // The count says 5, the file holds 1: the same report as without the
  // survey, and the survey knows what is missing.
  const std::string archive = test::build_archive(5, {{2, "one"}});
  for (const Format format : {Format::kLegacy, Format::kCsv, Format::kJsonLines}) {
    test::MemoryFiles memory;
    memory.contents["news.qrn"] = archive;
    std::string reason;
    const auto in = memory.open("news.qrn", platform::OpenMode::kReadOnly, reason);
    const auto out = memory.open("news.out", platform::OpenMode::kWriteOnly, reason);
    archive::Survey survey;
    archive::Failure failure;
    ASSERT_TRUE(write_report(format, Encoding{}, memory, in, "news.qrn", out, "news.out", failure,
                             {nullptr, &survey}));
    EXPECT_EQ(memory.contents["news.out"], write(format, Encoding{}, archive).report);
    EXPECT_EQ(survey.findings().present, 1u);
    EXPECT_FALSE(survey.findings().problems.empty());
  }
}

TEST(Report, TheTablesOfFormatsAndEncodings) {
  EXPECT_EQ(format_names(), (std::vector<std::string>{"csv", "jsonl", "legacy"}));
  EXPECT_EQ(encoding_names(), (std::vector<std::string>{"cp437", "cp1252", "latin1", "raw"}));
  for (const std::string& name : format_names()) {
    ASSERT_TRUE(format_named(name).has_value()) << name;
  }
  EXPECT_EQ(format_named("jsonl"), Format::kJsonLines);
  EXPECT_STREQ(file_extension(Format::kJsonLines), ".jsonl");
  EXPECT_STREQ(file_extension(Format::kCsv), ".csv");
  EXPECT_STREQ(file_extension(Format::kLegacy), ".csv");
  EXPECT_FALSE(format_named("xml").has_value());
  EXPECT_FALSE(encoding_named("utf8").has_value());
  EXPECT_FALSE(encoding_named("").has_value());

  // Each name finds its row, and its forms are its page's.
  const struct {
    const char* name;
    unsigned char byte;
    std::string csv;   // the byte in a CSV field
    std::string json;  // in a JSON string
  } kRows[] = {
      {"cp437", 0x82, "\xC3\xA9", "\xC3\xA9"},
      {"cp1252", 0x80, "\xE2\x82\xAC", "\xE2\x82\xAC"},
      {"latin1", 0xE9, "\xC3\xA9", "\xC3\xA9"},
      {"raw", 0xE9, "\xE9", "\xE9"},
  };
  for (const auto& each : kRows) {
    const std::optional<Encoding> encoding = encoding_named(each.name);
    ASSERT_TRUE(encoding.has_value()) << each.name;
    const EncodingRow& row = encoding_row(*encoding);
    EXPECT_EQ(row.name, each.name);
    const FieldForm& csv = (*row.csv)[each.byte];
    const FieldForm& json = (*row.json)[each.byte];
    EXPECT_EQ(std::string(csv.bytes, csv.length), each.csv) << each.name;
    EXPECT_EQ(std::string(json.bytes, json.length), each.json) << each.name;
  }
  // Raw is raw whatever page it names.
  EXPECT_EQ(encoding_row({true, CodePage::kCp1252}).name, "raw");
}

std::string iso(std::uint16_t day_number) {
  char text[10];
  return std::string(text, write_iso_date(day_number, text));
}

TEST(ReportDates, DayNumbersAndIsoDatesBothWays) {
  const std::pair<std::uint16_t, const char*> table[] = {
      {0, "1899-12-30"},     {1, "1899-12-31"},     {2, "1900-01-01"},
      {60, "1900-02-28"},    {61, "1900-03-01"},    {36526, "2000-01-01"},
      {36585, "2000-02-29"}, {39083, "2007-01-01"}, {65535, "2079-06-04"},
  };
  for (const auto& [number, date] : table) {
    EXPECT_EQ(iso(number), date) << number;
    std::uint16_t read = 1;
    ASSERT_EQ(read_csv_date(date, read), DateProblem::kNone) << date;
    EXPECT_EQ(read, number) << date;
    // The legacy order reads the same.
    const std::string legacy = std::string(date + 5, 5) + "-" + std::string(date, 4);
    ASSERT_EQ(read_csv_date(legacy, read), DateProblem::kNone) << legacy;
    EXPECT_EQ(read, number) << legacy;
  }
  const std::pair<const char*, DateProblem> refused[] = {
      {"1899-12-29", DateProblem::kOutsideTheArchive},
      {"2079-06-05", DateProblem::kOutsideTheArchive},
      {"0000-01-01", DateProblem::kOutsideTheArchive},
      {"9999-12-31", DateProblem::kOutsideTheArchive},
      {"1900-02-29", DateProblem::kNoSuchDate},
      {"2001-02-29", DateProblem::kNoSuchDate},
      {"2007-13-01", DateProblem::kNoSuchDate},
      {"2007-00-10", DateProblem::kNoSuchDate},
      {"2007-01-32", DateProblem::kNoSuchDate},
      {"2007-04-31", DateProblem::kNoSuchDate},
      {"2007-1-01", DateProblem::kNotADate},
      {"2007/01/01", DateProblem::kNotADate},
      {"07-01-01", DateProblem::kNotADate},
      {"", DateProblem::kNotADate},
      {"2007-01-01 ", DateProblem::kNotADate},
      {"12-31-1899x", DateProblem::kNotADate},
      {"2007-0x-01", DateProblem::kNotADate},
      {"+7-01-2007", DateProblem::kNotADate},
  };
  for (const auto& [text, problem] : refused) {
    std::uint16_t read = 7;
    EXPECT_EQ(read_csv_date(text, read), problem) << text;
    EXPECT_EQ(read, 7) << text;
  }
}

TEST(ReportDates, TheStrictReaderTellsTheFormAndTheProblem) {
  const struct {
    const char* text;
    DateProblem problem;
    CivilDate date;
    bool iso;
  } kCases[] = {
      {"2008-02-29", DateProblem::kNone, {2008, 2, 29}, true},
      {"02-29-2008", DateProblem::kNone, {2008, 2, 29}, false},
      {"12-31-9999", DateProblem::kNone, {9999, 12, 31}, false},
      {"0000-02-29", DateProblem::kNone, {0, 2, 29}, true},
      {"1900-02-29", DateProblem::kNoSuchDate, {}, false},
      {"02-29-2100", DateProblem::kNoSuchDate, {}, false},
      {"2/9/08", DateProblem::kNotADate, {}, false},
      {"2008-2-9", DateProblem::kNotADate, {}, false},
  };
  for (const auto& each : kCases) {
    CivilDate date{1, 1, 1};
    bool iso = !each.iso;
    EXPECT_EQ(read_date_text(each.text, date, iso), each.problem) << each.text;
    if (each.problem != DateProblem::kNone) continue;
    EXPECT_EQ(date.year, each.date.year) << each.text;
    EXPECT_EQ(date.month, each.date.month) << each.text;
    EXPECT_EQ(date.day, each.date.day) << each.text;
    EXPECT_EQ(iso, each.iso) << each.text;
  }
  char text[12];
  EXPECT_EQ(std::string(text, write_iso_date(CivilDate{812, 3, 4}, text)), "0812-03-04");
  EXPECT_EQ(date_problem_text(DateProblem::kNoSuchDate, "2007-02-30"),
            "'2007-02-30' is no such date");
  EXPECT_EQ(date_problem_text(DateProblem::kNone, "x"), "");
}

TEST(ReportJson, StringsEscapedAsTheFieldWriterEscapes) {
  const struct {
    std::string text;
    std::string json;
    bool exact;
  } kCases[] = {
      {"", "\"\"", true},
      {"plain.qrn", "\"plain.qrn\"", true},
      {"say \"hi\" \\", "\"say \\\"hi\\\" \\\\\"", true},
      // The short escapes, as in a JSON Lines text.
      {"a\nb\rc\td", "\"a\\nb\\rc\\td\"", true},
      {"\x01\x1b"s + '\0', "\"\\u0001\\u001b\\u0000\"", true},
      // DEL and the C1 controls escaped too.
      {"\x7f\xC2\x80\xC2\x9F", "\"\\u007f\\u0080\\u009f\"", true},
      {"caf\xC3\xA9 \xE2\x96\x91 \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xE2\x96\x91 \xF0\x9F\x98\x80\"",
       true},
      {"m\xE9.qrn", "\"m\\ufffd.qrn\"", false},
      {"\xC3", "\"\\ufffd\"", false},
  };
  for (const auto& each : kCases) {
    bool exact = !each.exact;
    EXPECT_EQ(json_string(each.text, exact), each.json) << each.text;
    EXPECT_EQ(exact, each.exact) << each.text;
  }
  // A CR LF pair is two characters here: names are not flattened.
  EXPECT_EQ(json_string("a\r\nb"), "\"a\\r\\nb\"");
}

}  // namespace
}  // namespace varnok::report
