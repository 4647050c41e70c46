// The converter binary, run in a fresh directory against fixture archives.
#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <string>
#include <vector>

#include "archive_builder.hpp"
#include "calendar/calendar.hpp"
#include "file_state.hpp"
#include "news_export/news_export.hpp"

namespace varnok::test {
namespace {

const std::string kCrLf = "\r\n";

// The line end of a message on standard error.
#if defined(_WIN32)
const std::string kLineEnd = kCrLf;
#else
const std::string kLineEnd = "\n";
#endif

struct Converted {
  RunResult run;
  std::string report;
  std::string archive_after;
};

Converted convert(const std::string& archive) {
  ScratchDirectory directory;
  write_file(directory / kArchiveName, archive);
  Converted result;
  result.run = run_converter(directory.path());
  result.report = read_file(directory / kReportName);
  result.archive_after = read_file(directory / kArchiveName);
  return result;
}

struct Fixture {
  const char* name;
  std::string archive;
  std::string report;
};

std::vector<Fixture> fixtures() {
  const std::string header_only = expected_report({});
  const std::string eleven = le16(1) + le16(39083) + le16(0) + le16(3) + "abc";
  std::string eleven_ff = eleven;
  eleven_ff[4] = eleven_ff[5] = '\xFF';
  const std::string one_entry = build_archive({{39083, "abc"}});
  return {
      {"the worked example",
       build_archive({{39083, "Server up" + kCrLf + "All good"}, {39084, ""}}),
       expected_report({{"01-01-2007", "Server up All good"}})},
      {"eleven bytes, one entry", eleven, expected_report({{"01-01-2007", "abc"}})},
      {"the uninterpreted field changes nothing", eleven_ff,
       expected_report({{"01-01-2007", "abc"}})},
      {"a zero-byte file", "", header_only},
      {"a one-byte file counts nothing past the end", "\x01", header_only},
      {"count zero", le16(0), header_only},
      {"empty text gives no line, the next header follows it",
       build_archive({{2, ""}, {36526, "x"}}), expected_report({{"01-01-2000", "x"}})},
      {"day numbers 0, 1, 2, 61 and 65535",
       build_archive({{0, "a"}, {1, "b"}, {2, "c"}, {61, "d"}, {65535, "e"}}),
       expected_report({{"01--1-1900", "a"},
                        {"12-31-1899", "b"},
                        {"01-01-1900", "c"},
                        {"03-01-1900", "d"},
                        {"06-04-2079", "e"}})},
      {"line-break flattening",
       build_archive({{2, kCrLf},
                      {2, "\r\r\n"},
                      {2, "\n\r"},
                      {2, kCrLf + kCrLf},
                      {2, "a\r"},
                      {2, "\rb"},
                      {2, "\n"}}),
       expected_report({{"01-01-1900", " "},
                        {"01-01-1900", "\r "},
                        {"01-01-1900", "\n\r"},
                        {"01-01-1900", "  "},
                        {"01-01-1900", "a\r"},
                        {"01-01-1900", "\rb"},
                        {"01-01-1900", "\n"}})},
      {"quotes, commas, zero bytes and high bytes go out unchanged",
       build_archive(
           {{2, "say \"hi\", ok"}, {2, "ends in a quote\""}, {2, std::string("a\0b\xE9\xFF", 5)}}),
       expected_report({{"01-01-1900", "say \"hi\", ok"},
                        {"01-01-1900", "ends in a quote\""},
                        {"01-01-1900", std::string("a\0b\xE9\xFF", 5)}})},
      {"count 3 with one complete entry", build_archive(3, {{39083, "abc"}}),
       expected_report({{"01-01-2007", "abc"}})},
      {"a text cut short keeps its length in zero bytes", cut(one_entry, one_entry.size() - 2),
       expected_report({{"01-01-2007", std::string("a\0\0", 3)}})},
      {"a header cut short has zeros in its missing bytes",
       le16(1) + le16(39083) + le16(0) + "\x02",
       expected_report({{"01-01-2007", std::string("\0\0", 2)}})},
      {"a header cut inside the day number", le16(1) + "\x05", header_only},
      {"bytes after the last counted entry are never read", one_entry + "\x09\x00garbage",
       expected_report({{"01-01-2007", "abc"}})},
      {"a CR LF pair split by the reader's buffer (its CR is byte 262,143 of the file)",
       build_archive({{2, std::string(60000, 'x')},
                      {2, std::string(60000, 'x')},
                      {2, std::string(60000, 'x')},
                      {2, std::string(60000, 'x')},
                      {2, std::string(22111, 'y') + kCrLf + "z"}}),
       expected_report({{"01-01-1900", std::string(60000, 'x')},
                        {"01-01-1900", std::string(60000, 'x')},
                        {"01-01-1900", std::string(60000, 'x')},
                        {"01-01-1900", std::string(60000, 'x')},
                        {"01-01-1900", std::string(22111, 'y') + " z"}})},
  };
}

TEST(ConvertRun, WritesTheReportByteForByte) {
  for (const Fixture& fixture : fixtures()) {
    SCOPED_TRACE(fixture.name);
    const Converted result = convert(fixture.archive);
    EXPECT_EQ(result.run.exit_code, 0);
    EXPECT_EQ(result.run.standard_error, "");
    if (fixture.report.size() < 1000) {
      EXPECT_EQ(result.report, fixture.report);
    } else {
      EXPECT_TRUE(result.report == fixture.report) << "the long report differs";
    }
    EXPECT_TRUE(result.archive_after == fixture.archive) << "the archive was changed";
  }
}

using Lines = std::vector<std::pair<std::string, std::string>>;

// 300 entries of texts up to 65,000 bytes, paragraphs joined by CR LF, then
// one text of the largest length, 65,535 bytes; with their report lines.
void add_long_texts(std::vector<NewsEntry>& entries, Lines& lines) {
  for (int i = 0; i < 300; ++i) {
    // Paragraphs of one letter joined by CR LF; the report joins them by blanks.
    const std::string paragraph(static_cast<std::size_t>(1 + i % 150),
                                static_cast<char>('a' + i % 26));
    const std::size_t target = static_cast<std::size_t>(i) * 211 % 65000;
    std::string text = paragraph;
    std::string flat = paragraph;
    while (text.size() + 2 + paragraph.size() < target) {
      text += kCrLf + paragraph;
      flat += " " + paragraph;
    }
    const auto day_number = static_cast<std::uint16_t>(36526 + i * 97);
    entries.push_back({day_number, text});
    lines.emplace_back(DAYSTODATE(day_number - 1), flat);
  }
  entries.push_back({2, std::string(65535, 'z')});
  lines.emplace_back("01-01-1900", std::string(65535, 'z'));
}

TEST(ConvertRun, LongTextsAndManyEntries) {
  std::vector<NewsEntry> entries;
  Lines lines;
  add_long_texts(entries, lines);
  const Converted result = convert(build_archive(entries));
  EXPECT_EQ(result.run.exit_code, 0);
  EXPECT_TRUE(result.report == expected_report(lines)) << "the long report differs";
}

// The cases of the table that lie inside entries, and the long texts, in one
// archive: one start of the program checks them all. The 32-bit Windows
// end-to-end run takes this test in place of the table, since every program
// start there costs most of a minute.
TEST(ConvertRunInOneStart, TheEntryCasesInOneArchive) {
  std::vector<NewsEntry> entries;
  Lines lines;
  // First, so that the CR of the last text is byte 262,143 of the file: the
  // CR LF pair split by the reader's buffer.
  for (int i = 0; i < 4; ++i) {
    entries.push_back({2, std::string(60000, 'x')});
    lines.emplace_back("01-01-1900", std::string(60000, 'x'));
  }
  entries.push_back({2, std::string(22111, 'y') + kCrLf + "z"});
  lines.emplace_back("01-01-1900", std::string(22111, 'y') + " z");
  // The worked example; an empty text gives no line.
  entries.push_back({39083, "Server up" + kCrLf + "All good"});
  entries.push_back({39084, ""});
  lines.emplace_back("01-01-2007", "Server up All good");
  // Day numbers at the edges.
  const std::pair<std::uint16_t, const char*> days[] = {
      {0, "01--1-1900"}, {1, "12-31-1899"}, {61, "03-01-1900"}, {65535, "06-04-2079"}};
  for (const auto& [day_number, date] : days) {
    entries.push_back({day_number, "d"});
    lines.emplace_back(date, "d");
  }
  // Line breaks: only CR LF pairs become blanks.
  const std::pair<std::string, std::string> breaks[] = {
      {kCrLf, " "},   {"\r\r\n", "\r "}, {"\n\r", "\n\r"}, {kCrLf + kCrLf, "  "},
      {"a\r", "a\r"}, {"\rb", "\rb"},    {"\n", "\n"}};
  for (const auto& [text, flat] : breaks) {
    entries.push_back({2, text});
    lines.emplace_back("01-01-1900", flat);
  }
  // Bytes that go out unchanged.
  for (const std::string& text : {std::string("say \"hi\", ok"), std::string("ends in a quote\""),
                                  std::string("a\0b\xE9\xFF", 5)}) {
    entries.push_back({2, text});
    lines.emplace_back("01-01-1900", text);
  }
  add_long_texts(entries, lines);
  // Last, a text cut short by the end of the file: its missing bytes read as
  // zeros; the count names two entries more, whose headers read as zeros too
  // (empty texts, no lines).
  entries.push_back({39083, "abc"});
  lines.emplace_back("01-01-2007", std::string("a\0\0", 3));
  const std::string whole = build_archive(static_cast<std::uint16_t>(entries.size() + 2), entries);
  const std::string archive = cut(whole, whole.size() - 2);

  const Converted result = convert(archive);
  EXPECT_EQ(result.run.exit_code, 0);
  EXPECT_EQ(result.run.standard_error, "");
  EXPECT_TRUE(result.report == expected_report(lines)) << "the report differs";
  EXPECT_TRUE(result.archive_after == archive) << "the archive was changed";
}

TEST(ConvertRun, CreatesAMissingArchiveAndWritesTheHeaderLine) {
  ScratchDirectory directory;
  const RunResult run = run_converter(directory.path());
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(read_file(directory / kArchiveName), "");
  EXPECT_EQ(read_file(directory / kReportName), "Date,Game News Entry\r\n");
}

TEST(ConvertRun, ReplacesALongerReport) {
  ScratchDirectory directory;
  write_file(directory / kArchiveName, build_archive({{39083, "abc"}}));
  write_file(directory / kReportName, std::string(10000, 'o'));
  EXPECT_EQ(run_converter(directory.path()).exit_code, 0);
  EXPECT_EQ(read_file(directory / kReportName), expected_report({{"01-01-2007", "abc"}}));
  EXPECT_EQ(file_names(directory.path()), (std::vector<std::string>{kArchiveName, kReportName}))
      << "a temporary file was left";
}

TEST(ConvertRun, ConvertsTheShippedSample) {
  // The sample in examples/ is the builder's, byte for byte.
  EXPECT_TRUE(read_file(VARNOK_SOURCE_DIR "/examples/VARNOKGameNews.qrn") == sample_archive());
  const Converted result = convert(sample_archive());
  EXPECT_EQ(result.run.exit_code, 0);
  EXPECT_TRUE(result.report.starts_with(
      "Date,Game News Entry\r\n\"01-01-2007\",\"Server up All good\"\r\n"))
      << result.report.substr(0, 200);
}

// A file that another process holds cannot be opened.
#if defined(_WIN32)
// Held as Windows programs hold files exclusively: opened with share mode 0.
class HeldFile {
 public:
  explicit HeldFile(const std::filesystem::path& path)
      : handle_(CreateFileA(path.string().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)) {
    EXPECT_NE(handle_, INVALID_HANDLE_VALUE);
  }
  ~HeldFile() { CloseHandle(handle_); }

 private:
  HANDLE handle_;
};
#else
// Held by a child process (a lock of this process would be "in use by this
// program"), until the object ends.
class HeldFile {
 public:
  explicit HeldFile(const std::filesystem::path& path) {
    int ready[2];
    int release[2];
    EXPECT_EQ(::pipe(ready), 0);
    EXPECT_EQ(::pipe(release), 0);
    child_ = ::fork();
    if (child_ == 0) {
      const int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT, 0666);
      if (descriptor < 0 || ::flock(descriptor, LOCK_EX | LOCK_NB) != 0) _exit(1);
      char byte = 'r';
      if (::write(ready[1], &byte, 1) != 1) _exit(2);
      ::close(release[1]);
      [[maybe_unused]] const ssize_t end = ::read(release[0], &byte, 1);  // the parent's close
      _exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char byte = 0;
    EXPECT_EQ(::read(ready[0], &byte, 1), 1) << "the child did not take the lock";
    ::close(ready[0]);
  }
  ~HeldFile() {
    ::close(release_);
    int status = 0;
    ::waitpid(child_, &status, 0);
  }
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

 private:
  pid_t child_ = -1;
  int release_ = -1;
};
#endif

TEST(ConvertRun, AFileHeldByAnotherProcessFailsTheRunAndLeavesBothFilesUntouched) {
  for (const char* held_name : {kReportName, kArchiveName}) {
    SCOPED_TRACE(held_name);
    ScratchDirectory directory;
    write_file(directory / kArchiveName, build_archive({{39083, "abc"}}));
    write_file(directory / kReportName, "earlier report");
    backdate(directory / kArchiveName);
    backdate(directory / kReportName);
    const FileState archive_before = file_state(directory / kArchiveName);
    const FileState report_before = file_state(directory / kReportName);
    RunResult run;
    {
      // Released before the files are read back: on Windows the holder's
      // exclusive open keeps out even this process.
      const HeldFile held(directory / held_name);
      run = run_converter(directory.path());
    }
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.standard_error, "VarnokGameNews: " + std::string(held_name) +
                                      ": cannot open: the file is in use by another process" +
                                      kLineEnd);
    EXPECT_EQ(file_state(directory / kArchiveName), archive_before);
    EXPECT_EQ(file_state(directory / kReportName), report_before);
  }
}

}  // namespace
}  // namespace varnok::test
