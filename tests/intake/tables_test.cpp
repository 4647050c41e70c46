// Building archives from each form convert writes: the dialects, column
// orders and line ends of CSV and TSV, the legacy report, dates as date-times;
// what each refuses and on which line; and every form written by the report
// stream from random archives, built back to the archive that date,text CSV
// builds, with and without a final line end. Each input is also read one byte
// per read, so that every record crosses a buffer's end.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "archive_builder.hpp"
#include "faulty_files.hpp"
#include "intake/intake.hpp"
#include "memory_files.hpp"
#include "report/report.hpp"

namespace varnok::intake {
namespace {

using test::NewsEntry;

// The outcome of one build: whether build_archive returned true, the bytes left in out.qrn, and
// the failure as one line.
struct Built {
  bool fine = false;
  std::string archive;
  std::string failure;  // "FILE: reason"
  // Copied from the Failure whether or not the build failed, so it is only meaningful after a
  // failure.
  archive::Failure::Kind kind = archive::Failure::Kind::kRead;
};

// Builds `input` as `source` says, read `read_limit` bytes at a time, on
// files that `faults` may set to fail.
Built build(const std::string& input, const Source& source, std::size_t read_limit = 0,
            const char* encoding = "cp437",
            const std::function<void(test::FaultyFiles&)>& faults = {}) {
  test::MemoryFiles memory;
  memory.contents["in.csv"] = input;
  // The faulty files wrap the memory files, so what build_archive writes to out.qrn lands in
  // memory.contents and is read back below.
  test::FaultyFiles files(memory);
  // Zero leaves the files' own read limit as it is. A limit of 1 makes every read deliver one
  // byte, so every record and field crosses a buffer's end.
  if (read_limit != 0) files.read_limit = read_limit;
  // Faults are set before the first open, so a setting such as failing_reads = {1} counts from
  // this build's first call.
  if (faults) faults(files);
  std::string reason;
  const auto in = files.open("in.csv", platform::OpenMode::kReadOnly, reason);
  const auto out = files.open("out.qrn", platform::OpenMode::kReadWrite, reason);
  archive::Failure failure;
  Built built;
  // The name given here is the one every expected failure starts with, as in "in.csv:2: ...".
  built.fine = build_archive(files, in, "in.csv", source, out, "out.qrn",
                             *report::encoding_named(encoding), failure);
  files.close(in, reason);
  files.close(out, reason);
  built.archive = memory.contents["out.qrn"];
  // On success `failure` stays empty, so the test messages that print it after the input add
  // nothing.
  if (!built.fine) built.failure = failure.file + ": " + failure.reason;
  built.kind = failure.kind;
  return built;
}

// A comma-separated Source with a header line, its other settings left at their defaults.
Source csv(char delimiter = ',') {
  Source source;
  source.dialect.delimiter = delimiter;
  return source;
}
Source tsv() {
  Source source;
  source.dialect.tsv = true;
  return source;
}
// The columns name the fields in order, in place of a header line. The cases below spell them in
// any case, as "TEXT" and "Date".
Source headless(std::vector<std::string> columns, bool is_tsv = false) {
  Source source;
  source.dialect.header = false;
  source.dialect.tsv = is_tsv;
  source.dialect.columns = std::move(columns);
  return source;
}
// The format comes first and the dialect is left at its defaults.
Source json_lines() {
  return {report::Format::kJsonLines, {}};
}

TEST(Intake, ReadsEachDialectColumnOrderLineEndAndDateForm) {
  // The cases pair day 39083 with 2007-01-01 and day 2 with 1900-01-01. The first text holds a
  // comma, two quotes and a CRLF, each of which a plain field could not hold.
  const std::vector<NewsEntry> two = {{39083, "a, \"b\"\r\nc"}, {2, "d"}};
  const struct {
    std::string input;
    Source source;
    std::vector<NewsEntry> entries;
    // Cases whose expected text keeps a byte order mark read it as utf8. The broken mark is read
    // as raw, so its bytes pass unchanged into the text.
    const char* encoding = "cp437";
  } cases[] = {
      {"date,text\r\n2007-01-01,\"a, \"\"b\"\"\r\nc\"\r\n1900-01-01,d\r\n", csv(), two},
      {"Date,Text\n2007-01-01,\"a, \"\"b\"\"\r\nc\"\n1900-01-01,d", csv(), two},
      {"\xEF\xBB\xBFtext;date\r\n\"a, \"\"b\"\"\r\nc\";2007-01-01\r\nd;1900-01-01\r\n", csv(';'),
       two},
      {"archive,entry,day,date,text\r\n\"x.qrn\",1,39083,2007-01-01,\"a, \"\"b\"\"\r\nc\"\r\n"
       "y.qrn,1,2,1900-01-01,d\r\n",
       csv(), two},
      {"day,reserved,text\r\n39083,7,x\r\n", csv(), {{39083, "x", 7}}},
      // Names in capitals, as a header or --columns may spell them.
      {"ARCHIVE,DATE,TEXT,RESERVED,ENTRY,DAY\r\nx.qrn,2007-01-01,a,7,1,39083\r\n",
       csv(),
       {{39083, "a", 7}}},
      {"date\ttext\n2007-01-01\ta, \"b\"\\r\\nc\n1900-01-01\td\n", tsv(), two},
      {"date\ttext\n2007-01-01\t\\t\\\\n\\\\", tsv(), {{39083, "\t\\n\\"}}},
      {"2007-01-01,\"a, \"\"b\"\"\r\nc\"\r\n1900-01-01,d\r\n", headless({}), two},
      {"\xEF\xBB\xBF"
       "d\t1900-01-01\n",
       headless({"TEXT", "Date"}, true),
       {{2, "d"}}},
      {"5,d\n", headless({"DAY", "TEXT"}), {{5, "d"}}},
      // A byte order mark opens the input only: the first field may be
      // quoted behind it, and a mark inside its quotes or behind the input's
      // mark is the text's own (what convert --no-header writes of a text
      // that starts with U+FEFF).
      {"\xEF\xBB\xBF\"a,b\",1900-01-01\r\n", headless({"text", "date"}), {{2, "a,b"}}},
      {"\"\xEF\xBB\xBF"
       "a\",1900-01-01\r\n",
       headless({"text", "date"}),
       {{2,
         "\xEF\xBB\xBF"
         "a"}},
       "utf8"},
      {"\xEF\xBB\xBF\xEF\xBB\xBF"
       "a\t1900-01-01\n",
       headless({"text", "date"}, true),
       {{2,
         "\xEF\xBB\xBF"
         "a"}},
       "utf8"},
      {"\xEF\xBB\xBF", headless({"text", "date"}), {}},
      {"\xEF\xBB"
       "a,1900-01-01\n",
       headless({"text", "date"}),
       {{2,
         "\xEF\xBB"
         "a"}},
       "raw"},
      {"date,text\n2007-01-01T00:00:00,a\n2007-01-01 00:00:00.000,b\n"
       "2007-01-01T00:00:00.000000Z,c\n01-01-2007,d\n",
       csv(),
       {{39083, "a"}, {39083, "b"}, {39083, "c"}, {39083, "d"}}},
      {R"({"date": "2007-01-01T00:00:00.000", "text": "a"})"
       "\n",
       json_lines(),
       {{39083, "a"}}},
      // The legacy report: texts as written, quotes and all.
      {"Date,Game News Entry\r\n\"01-01-2007\",\"a\"\"b\"\r\n\"01--1-1900\",\"\"x\", \"\r\n",
       csv(),
       {{39083, "a\"\"b"}, {0, "\"x\", "}}},
      {"Date,Game News Entry\r\n\"01-01-2007\",\"a\n\"01-01-2007\",\"b\"\r\n",
       csv(),
       {{39083, "a\n\"01-01-2007\",\"b"}}},
      {"Date,Game News Entry\n\"01-01-2007\",\"a\"\n\n", csv(), {{39083, "a"}}},
      {"Date,Game News Entry\r\n\"01-01-2007\",\"a\"", csv(), {{39083, "a"}}},
  };
  for (const auto& c : cases) {
    // Each case is built twice, once with the files' normal reads and once one byte per read, and
    // both must give the same archive.
    for (const std::size_t limit : {std::size_t{0}, std::size_t{1}}) {
      const Built built = build(c.input, c.source, limit, c.encoding);
      EXPECT_TRUE(built.fine) << c.input << built.failure;
      // The expected archive is built directly from the entries, so the comparison is byte for
      // byte.
      EXPECT_EQ(built.archive, test::build_archive(c.entries)) << c.input;
    }
  }
}

// A field without quotes is scanned 16 and 8 bytes at a time: its end, an
// escape, and a byte that stops the record are each found at every place in
// and across those blocks.
TEST(Intake, FieldsEndWhereverTheirEndFalls) {
  // `before` and `after` always total 39 bytes, so the marker moves through 40 offsets, past the
  // first two 16-byte blocks and into the next. At place 15, for example, the two bytes of "\\t"
  // straddle the end of the first block.
  for (std::size_t place = 0; place < 40; ++place) {
    const std::string before(place, 'a');
    const std::string after(39 - place, 'b');
    const struct {
      std::string input;
      Source source;
      std::vector<NewsEntry> entries;
    } cases[] = {
        {"text\tday\n" + before + "\\t" + after + "\t5\n", tsv(), {{5, before + "\t" + after}}},
        {"text\tday\n" + before + "\t5\r\n" + after + "\t6", tsv(), {{5, before}, {6, after}}},
        {"text;day\n" + before + ";5\n" + after + "x;6\n",
         csv(';'),
         {{5, before}, {6, after + "x"}}},
    };
    // These builds use the normal read limit, so it is the block scan that meets the marker, not
    // the buffer's end.
    for (const auto& c : cases) {
      const Built built = build(c.input, c.source);
      EXPECT_TRUE(built.fine) << place << ": " << built.failure;
      EXPECT_EQ(built.archive, test::build_archive(c.entries)) << place;
    }
    // A quote after the field's start, or a carriage return alone, is
    // refused wherever it falls.
    EXPECT_EQ(build("text,day\nx" + before + "\"" + after + ",5\n", csv()).failure,
              "in.csv:2: a double quote inside a field without quotes")
        << place;
    EXPECT_EQ(build("text,day\n" + before + "\r" + after + ",5\n", csv()).failure,
              "in.csv:2: a carriage return outside quotes without a line feed")
        << place;
  }
}

// Each case names the line the failure must point at. A headless source has no header line, so a
// column failure there names no line.
TEST(Intake, RefusesWhatItCannotReadNamingTheLine) {
  const struct {
    std::string input;
    Source source;
    std::string failure;
  } cases[] = {
      {"Date,Text,When\r\n", csv(), "in.csv:1: 'When' is not a column build reads"},
      {",date,text\r\n0,2007-01-01,a\r\n", csv(),
       "in.csv:1: '' is not a column build reads (date, day, text, reserved, entry, archive); a "
       "column without a name is pandas' index: write the CSV with to_csv(..., index=False)"},
      {"date,day,Date\r\n", csv(), "in.csv:1: 'Date' is named twice"},
      {"date,day\r\n", csv(), "in.csv:1: no text column"},
      {"text,entry\r\n", csv(), "in.csv:1: neither a date nor a day column"},
      {"a,b\r\n", headless({"text"}), "in.csv: neither a date nor a day column"},
      {"date,text\r\n2007-01-01,a,b\r\n", csv(), "in.csv:2: more than two fields (date,text)"},
      {"day,date,text\n2,1900-01-02,a\n", csv(), "in.csv:2: \"day\" 2 is 1900-01-01, not \"date\""},
      {"day,text\n65536,a\n", csv(), "in.csv:2: '65536' is not a day number"},
      {"date,text\n2007-01-01T00:00:01,a\n", csv(), "in.csv:2: '2007-01-01T00:00:01' is not at"},
      {"date,text\n2007-01-01T00:00:00.001Z,a\n", csv(), "in.csv:2: '2007-01-01T00:00:00.001Z' is"},
      {"date,text\n2007-01-01T00:00,a\n", csv(), "in.csv:2: '2007-01-01T00:00' is not a date"},
      {"date,text\n2007-01-01T00:00:00.,a\n", csv(), "in.csv:2: '2007-01-01T00:00:00.' is not a"},
      {R"({"date": "2007-01-01T12:00:00", "text": "a"})", json_lines(), "in.csv:1: '2007-01-01T12"},
      {"date\ttext\n2007-01-01\ta\\x\n", tsv(), "in.csv:2: a backslash that is not"},
      {"Date,Game News Entry\r\n\"01-01-2007\",\"a\r\n", csv(),
       "in.csv:2: the line is not \"MM-DD-YYYY\",\"TEXT\""},
      {"Date,Game News Entry\n\"01-01-2007\",\"a\nb\"\n", csv(),
       "in.csv:2: the line is not \"MM-DD-YYYY\",\"TEXT\" as the legacy report writes it (with LF"},
      // One entry "a\"\n\"01-01-2007\",\"b" as well as two.
      {"Date,Game News Entry\n\"01-01-2007\",\"a\"\n\"01-01-2007\",\"b\"\n", csv(),
       "in.csv:3: with LF line ends this line cannot be told from a line break in the text"},
      {"\xEF\xBB\"a\",1900-01-01\n", headless({"text", "date"}),
       "in.csv:1: a double quote inside a field without quotes"},
      {"Date,Game News Entry\r\n\"01-01-2007\",\"a\"\r\n\r\n\"01-01-2007\",\"b\"\r\n", csv(),
       "in.csv:3: an empty line before the last row"},
  };
  for (const auto& c : cases) {
    const Built built = build(c.input, c.source);
    EXPECT_FALSE(built.fine) << c.input;
    // Only the expected prefix is compared, so cases give just the start of a long message, such
    // as "in.csv:2: '2007-01-01T00:00:01' is not at".
    EXPECT_EQ(built.failure.substr(0, c.failure.size()), c.failure) << c.input;
  }
}

TEST(Intake, EachFailureSaysWhatFailed) {
  using Kind = archive::Failure::Kind;
  // A valid input, so in the first three cases only the injected fault can fail the build.
  const std::string good = "date,text\n2007-01-01,a\n";
  const struct {
    std::string input;
    std::function<void(test::FaultyFiles&)> faults;
    std::string file;
    Kind kind;
  } cases[] = {
      {good, [](test::FaultyFiles& files) { files.failing_reads = {1}; }, "in.csv", Kind::kRead},
      {good, [](test::FaultyFiles& files) { files.failing_writes = {1}; }, "out.qrn", Kind::kWrite},
      {good, [](test::FaultyFiles& files) { files.failing_seeks = {1}; }, "out.qrn", Kind::kWrite},
      {"date,text\n2007-01-01,\xE2\x9C\x93\n", {}, "in.csv:2", Kind::kRefused},
      {"date,text\n2007-13-01,a\n", {}, "in.csv:2", Kind::kData},
  };
  for (const auto& c : cases) {
    const Built built = build(c.input, csv(), 0, "cp437", c.faults);
    EXPECT_FALSE(built.fine) << c.file;
    // The cut is made at the first ": ", so "in.csv:2: ..." leaves "in.csv:2" and "out.qrn: ..."
    // leaves "out.qrn".
    EXPECT_EQ(built.failure.substr(0, built.failure.find(": ")), c.file);
    EXPECT_EQ(built.kind, c.kind) << built.failure;
  }
}

// ---------------------------------------------------------------- round trips

// A random archive: texts of the bytes that matter to some form (quotes,
// delimiters, backslashes, tabs, CR and LF alone and in pairs, NUL, bytes
// from 0x80), empty texts among them, any day number.
std::string random_archive(std::mt19937& random) {
  // The literal holds 14 bytes, one of them an embedded NUL, and sizeof counts the terminator as a
  // 15th. Subtracting 1 removes only the terminator and keeps the NUL as a choice.
  static constexpr char kBytes[] = "ab,;\"\\\t\r\n\x00\x82\xE9 '";
  std::vector<NewsEntry> entries;
  // From 0 to 11 entries, so an archive may have no entries at all.
  const int count = static_cast<int>(random() % 12);
  for (int k = 0; k < count; ++k) {
    std::string text;
    // From 0 to 8 bytes, so empty texts occur.
    const int length = static_cast<int>(random() % 9);
    for (int j = 0; j < length; ++j) text += kBytes[random() % (sizeof kBytes - 1)];
    // The day is any 16-bit value and the third member, the reserved number, is 0, 1 or 2.
    entries.emplace_back(static_cast<std::uint16_t>(random()), text,
                         static_cast<std::uint16_t>(random() % 3));
  }
  return test::build_archive(entries);
}

// The report stream's output for `archives` in `format` and `layout`.
std::string converted(const std::vector<std::string>& archives, report::Format format,
                      const report::Layout& layout) {
  test::MemoryFiles memory;
  std::string reason;
  const auto out = memory.open("out", platform::OpenMode::kReadWrite, reason);
  archive::Failure failure;
  // One stream takes every archive in turn, so several archives end up in one output, as convert
  // writes them.
  report::ReportStream stream(format, *report::encoding_named("cp437"), layout, memory, out, "out",
                              failure);
  for (std::size_t k = 0; k < archives.size(); ++k) {
    const std::string name = "a" + std::to_string(k) + ".qrn";
    // Each archive is stored under its own name, a0.qrn, a1.qrn and so on, before it is opened.
    memory.contents[name] = archives[k];
    const auto in = memory.open(name.c_str(), platform::OpenMode::kReadOnly, reason);
    EXPECT_TRUE(stream.put_archive(in, name, name));
    memory.close(in, reason);
  }
  // finish is called only after all the archives are put, and the output is read once the file is
  // closed.
  EXPECT_TRUE(stream.finish());
  memory.close(out, reason);
  return memory.contents["out"];
}

// The input without its final line end, if it has one.
std::string without_line_end(std::string text) {
  // LF is removed before CR, so "x\r\n" and "x\n" both give "x". A lone final "\r" goes too.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  if (!text.empty() && text.back() == '\r') text.pop_back();
  return text;
}

TEST(Intake, EveryFormConvertWritesBuildsTheArchiveOfDateTextCsv) {
  using report::Column;
  using report::Format;
  struct Form {
    const char* name;
    Format format;
    report::Layout layout;
    Source source;
  };
  // Starts from a default Layout and applies the setter, so each form differs from plain CSV only
  // in what its setter changes.
  const auto layout = [](auto&& set) {
    report::Layout chosen;
    set(chosen);
    return chosen;
  };
  // Each form pairs the layout the report stream writes with the Source that reads it back.
  const Form forms[] = {
      {"csv", Format::kCsv, {}, csv()},
      {"tsv", Format::kCsv, layout([](auto& l) { l.tsv = true; }), tsv()},
      {"delimiter", Format::kCsv, layout([](auto& l) { l.delimiter = ';'; }), csv(';')},
      {"minimal quotes", Format::kCsv, layout([](auto& l) { l.minimal_quotes = true; }), csv()},
      {"lf", Format::kCsv, layout([](auto& l) { l.line_end = "\n"; }), csv()},
      {"bom", Format::kCsv, layout([](auto& l) { l.bom = true; }), csv()},
      {"columns", Format::kCsv, layout([](auto& l) {
         l.columns = {Column::kText, Column::kDay, Column::kEntry};
       }),
       csv()},
      {"several archives", Format::kCsv, layout([](auto& l) {
         l.columns = {Column::kArchive, Column::kDate, Column::kText};
         l.minimal_quotes = true;
       }),
       csv()},
      {"no header", Format::kCsv, layout([](auto& l) {
         l.header = false;
         l.columns = {Column::kText, Column::kDate};
       }),
       headless({"text", "date"})},
      {"tsv no header", Format::kCsv, layout([](auto& l) {
         l.header = false;
         l.tsv = true;
         l.columns = {Column::kArchive, Column::kDate, Column::kText};
       }),
       headless({"archive", "date", "text"}, true)},
      {"jsonl", Format::kJsonLines, {}, json_lines()},
      {"legacy", Format::kLegacy, {}, csv()},
  };
  // A fixed seed, so every run draws the same 40 rounds.
  std::mt19937 random(29);
  for (int round = 0; round < 40; ++round) {
    // One to three archives per round.
    std::vector<std::string> archives(1 + random() % 3);
    for (std::string& archive : archives) archive = random_archive(random);
    // The reference is what the default date,text CSV builds back, not the random archives
    // themselves. The other forms must agree with it, not with the original bytes.
    const Built expected = build(converted(archives, Format::kCsv, {}), csv());
    ASSERT_TRUE(expected.fine) << expected.failure;
    for (const Form& form : forms) {
      const std::string text = converted(archives, form.format, form.layout);
      // The legacy report holds the archive's bytes: raw keeps them.
      const char* encoding = form.format == Format::kLegacy ? "raw" : "cp437";
      // Each output is read as written, without its final line end, and with one extra LF.
      for (const std::string& input : {text, without_line_end(text), text + "\n"}) {
        const Built built = build(input, form.source, 0, encoding);
        EXPECT_TRUE(built.fine) << form.name << ": " << built.failure;
        EXPECT_EQ(built.archive, expected.archive) << form.name << ": " << input;
      }
    }
    // The lossless JSON Lines give the archives themselves, one after another.
    std::vector<NewsEntry> entries;
    for (const std::string& archive : archives) {
      // The first two bytes of an archive are the entry count. Each entry then has a six-byte
      // header of little-endian 16-bit values: day, reserved, then the text's length. Header bytes
      // ending 03 00, for example, give a length of 3, and the next entry starts at at + 9.
      for (std::size_t at = 2; at < archive.size();) {
        const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(archive[k]); };
        const auto length = static_cast<std::size_t>(byte(at + 4) | byte(at + 5) << 8);
        entries.emplace_back(static_cast<std::uint16_t>(byte(at) | byte(at + 1) << 8),
                             archive.substr(at + 6, length),
                             static_cast<std::uint16_t>(byte(at + 2) | byte(at + 3) << 8));
        at += 6 + length;
      }
    }
    // Lossless output must rebuild all the entries, read from every archive in order, as one
    // archive.
    const std::string lossless =
        converted(archives, Format::kJsonLines, layout([](auto& l) { l.lossless = true; }));
    // Only two variants here: the lossless output is not tested with an extra line end.
    for (const std::string& input : {lossless, without_line_end(lossless)}) {
      const Built built = build(input, json_lines());
      EXPECT_TRUE(built.fine) << built.failure;
      EXPECT_EQ(built.archive, test::build_archive(entries)) << input;
    }
  }
}

}  // namespace
}  // namespace varnok::intake
