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
  // Entry 39085 has an empty text, which the default CSV, JSON Lines and legacy reports all skip,
  // yet the entry numbers still count it, so the last two JSON rows are entries 4 and 5. The final
  // NUL stays in the text only because the literal carries the s suffix; a plain char literal
  // would end at it.
  return test::build_archive({
      {39083, "Server up\r\nAll good"},
      {39084, "say \"hi\", then go"},
      {39085, ""},
      {0, "lone\rCR, lone\nLF \\ end\r"},
      {65535, "caf\x82 tab\tzero\0"s},
  });
}

// The outcome of one write_report call: whether it finished, the bytes left in the output file
// afterward, and the failure it filled in when it did not finish.
struct Written {
  bool complete = false;
  std::string report;
  archive::Failure failure;
};

// The report of `archive` written through `files` (over `memory`).
Written write(Format format, const Encoding& encoding, const std::string& archive,
              platform::Files& files, test::MemoryFiles& memory) {
  // The archive is put in the in-memory store before the open, so opening through `files` finds
  // it; `files` is either `memory` itself or a FaultyFiles built over it.
  memory.contents["news.qrn"] = archive;
  // One reason string is shared by every open and close and is never checked here; a failed write
  // is judged only by written.failure.
  std::string reason;
  const platform::FileHandle in = files.open("news.qrn", platform::OpenMode::kReadOnly, reason);
  const platform::FileHandle out = files.open("news.out", platform::OpenMode::kReadWrite, reason);
  Written written;
  // The names passed beside the handles are what a failure names as its file, which
  // AFailureIsPutOnTheFileThatFailed compares against.
  written.complete =
      write_report(format, encoding, files, in, "news.qrn", out, "news.out", written.failure);
  files.close(in, reason);
  files.close(out, reason);
  // The report is read from the store only after both handles are closed, so it holds everything
  // the write put through them.
  written.report = memory.contents["news.out"];
  return written;
}

// The usual case: one fresh MemoryFiles serves both as the files the report goes through and as
// the store the result is read from.
Written write(Format format, const Encoding& encoding, const std::string& archive) {
  test::MemoryFiles memory;
  return write(format, encoding, archive, memory, memory);
}

// Each case writes the same mixed archive in one format and encoding and compares the whole output
// byte for byte, so any change to quoting, date form, escaping or line end shows up here.
TEST(Report, TheThreeFormatsOfOneArchive) {
  // Encoding's first two fields are raw, then the page. cp437 without raw converts texts, so its
  // byte 0x82 becomes C3 A9 in the CSV case. The legacy case and the raw CSV case both keep 0x82
  // as is.
  const Encoding cp437{false, CodePage::kCp437};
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
  // The expected reports show how the formats differ. Legacy writes month-day-year dates and
  // leaves inner quotes single. CSV doubles them and writes year-month-day. Both turn a CR LF pair
  // into one space and keep a lone CR or LF inside the quotes. JSON Lines escapes those instead
  // and adds entry and day.
  for (const auto& each : kCases) {
    const Written written = write(each.format, each.encoding, mixed_archive());
    // The failure reason is streamed so a broken case says why the write stopped.
    EXPECT_TRUE(written.complete) << written.failure.reason;
    // The format is cast to int because a scoped enum does not stream on its own; the number tells
    // which case failed.
    EXPECT_EQ(written.report, each.report) << static_cast<int>(each.format);
  }
}

// The archives written one after another into one stream with `layout`.
std::string stream_of(Format format, const Encoding& encoding, const Layout& layout,
                      const std::vector<std::pair<std::string, std::string>>& archives,
                      bool& complete) {
  // All archives go into one ReportStream, made by the lambda. stream_archives supplies the memory
  // files, the output handle, the output name and the failure object the stream fills in.
  // `complete` is passed through to it.
  return test::stream_archives("all.out", archives, complete,
                               [&](test::MemoryFiles& memory, platform::FileHandle out,
                                   const std::string& name, archive::Failure& failure) {
                                 // The stream gets this case's format, encoding and layout, plus
                                 // the output name that a failure would name.
                                 return ReportStream(format, encoding, layout, memory, out, name,
                                                     failure);
                               });
}

// Two archives, a then b, go into one stream for each case. The name of a holds quotes and a
// space, so the archive column's quoting in CSV and escaping in JSON are both exercised.
TEST(ReportStream, ColumnsLosslessRangesAndLimitsOverSeveralArchives) {
  // The third value of an entry is its reserved field, seen only in lossless JSON Lines. It is 7
  // and 65535 here, and 0 where none is given.
  const std::string a = test::build_archive({
      {39083, "one\r\ntwo", 7},
      {39084, ""},
      {39085, "say \"hi\"", 65535},
  });
  // Day 0 is written as 1899-12-30, so day 2 comes out as 1900-01-01. The lone CR in the text is
  // kept, inside quotes in CSV and as \r in JSON.
  const std::string b = test::build_archive({{2, "b\r"}});
  const Encoding latin1{false, CodePage::kLatin1};
  // All five columns in their default order, used for the limit-0 case and to show that legacy
  // ignores any column list.
  const std::vector<Column> all = {Column::kArchive, Column::kEntry, Column::kDay, Column::kDate,
                                   Column::kText};
  // The brace lists fill Layout's leading fields in the order columns, lossless, since, until,
  // limit. An empty column list gives the format's default columns without the archive, as the
  // lossless cases show.
  const struct {
    const char* what;
    Format format;
    Layout layout;
    std::string report;
  } kCases[] = {
      {"csv with the archive",
       Format::kCsv,
       {default_columns(Format::kCsv, true)},
       "archive,date,text\r\n"
       "\"a \"\"1\"\".qrn\",2007-01-01,\"one two\"\r\n"
       "\"a \"\"1\"\".qrn\",2007-01-03,\"say \"\"hi\"\"\"\r\n"
       "\"b.qrn\",1900-01-01,\"b\r\"\r\n"},
      {"csv, every column, text first",
       Format::kCsv,
       {{Column::kText, Column::kEntry, Column::kDay}},
       "text,entry,day\r\n"
       "\"one two\",1,39083\r\n"
       "\"say \"\"hi\"\"\",3,39085\r\n"
       "\"b\r\",1,2\r\n"},
      {"csv without the text",
       Format::kCsv,
       {{Column::kDate}},
       "date\r\n2007-01-01\r\n2007-01-03\r\n1900-01-01\r\n"},
      {"jsonl default with several archives",
       Format::kJsonLines,
       {default_columns(Format::kJsonLines, true)},
       "{\"archive\": \"a \\\"1\\\".qrn\", \"entry\": 1, \"day\": 39083, \"date\": \"2007-01-01\", "
       "\"text\": \"one two\"}\n"
       "{\"archive\": \"a \\\"1\\\".qrn\", \"entry\": 3, \"day\": 39085, \"date\": "
       "\"2007-01-03\", \"text\": \"say \\\"hi\\\"\"}\n"
       "{\"archive\": \"b.qrn\", \"entry\": 1, \"day\": 2, \"date\": \"1900-01-01\", \"text\": "
       "\"b\\r\"}\n"},
      {"jsonl lossless: every entry, texts exact, the reserved field",
       Format::kJsonLines,
       {{}, true},
       "{\"entry\": 1, \"day\": 39083, \"date\": \"2007-01-01\", \"text\": \"one\\r\\ntwo\", "
       "\"reserved\": 7}\n"
       "{\"entry\": 2, \"day\": 39084, \"date\": \"2007-01-02\", \"text\": \"\", \"reserved\": "
       "0}\n"
       "{\"entry\": 3, \"day\": 39085, \"date\": \"2007-01-03\", \"text\": \"say \\\"hi\\\"\", "
       "\"reserved\": 65535}\n"
       "{\"entry\": 1, \"day\": 2, \"date\": \"1900-01-01\", \"text\": \"b\\r\", \"reserved\": "
       "0}\n"},
      {"lossless, one column",
       Format::kJsonLines,
       {{Column::kDay}, true},
       "{\"day\": 39083, \"reserved\": 7}\n{\"day\": 39084, \"reserved\": 0}\n"
       "{\"day\": 39085, \"reserved\": 65535}\n{\"day\": 2, \"reserved\": 0}\n"},
      {"csv ignores lossless",
       Format::kCsv,
       {{}, true},
       "date,text\r\n2007-01-01,\"one two\"\r\n2007-01-03,\"say \"\"hi\"\"\"\r\n"
       "1900-01-01,\"b\r\"\r\n"},
      {"since and until, inclusive",
       Format::kCsv,
       {{Column::kEntry}, true, 39084, 39085},
       "entry\r\n3\r\n"},
      {"a limit of the whole stream",
       Format::kJsonLines,
       {{Column::kEntry, Column::kDay}, true, 0, 0xFFFF, 3},
       "{\"entry\": 1, \"day\": 39083, \"reserved\": 7}\n"
       "{\"entry\": 2, \"day\": 39084, \"reserved\": 0}\n"
       "{\"entry\": 3, \"day\": 39085, \"reserved\": 65535}\n"},
      {"a limit of 0: the header only",
       Format::kCsv,
       {all, false, 0, 0xFFFF, 0},
       "archive,entry,day,date,text\r\n"},
      {"legacy keeps its layout",
       Format::kLegacy,
       {all},
       "Date,Game News Entry\r\n\"01-01-2007\",\"one two\"\r\n\"01-03-2007\",\"say \"hi\"\"\r\n"
       "\"01-01-1900\",\"b\r\"\r\n"},
  };
  // Archives come out in order, and entry numbers restart at 1 for b. With since 39084 and until
  // 39085, only entry 3 remains: entry 2 has an empty text that CSV skips, and b's day 2 falls
  // outside. With a limit of 3, a's three lossless entries fill it and b is never written.
  for (const auto& each : kCases) {
    bool complete = false;
    EXPECT_EQ(
        stream_of(each.format, latin1, each.layout, {{"a \"1\".qrn", a}, {"b.qrn", b}}, complete),
        each.report)
        << each.what;
    // Every case must finish as complete, the limit cases included, so stopping at a limit counts
    // as success.
    EXPECT_TRUE(complete) << each.what;
  }
  // No archive at all: the header alone.
  bool complete = false;
  // With no archives CSV still writes its header line; JSON Lines has no header and writes nothing
  // at all.
  EXPECT_EQ(stream_of(Format::kCsv, latin1, {}, {}, complete), "date,text\r\n");
  EXPECT_EQ(stream_of(Format::kJsonLines, latin1, {}, {}, complete), "");
}

TEST(ReportStream, LosslessTextsAreTheArchiveBytesWithRaw) {
  // Every byte value, CR LF pairs and a lone CR at the end: the JSON text
  // decodes back to exactly these bytes (raw: bytes from 0x80 as they are).
  std::string text;
  // Bytes 0 to 255 in order, then a mix of CR and LF. The CR LF pairs stay as two escapes each,
  // because lossless texts are not flattened.
  for (int byte = 0; byte < 256; ++byte) text += static_cast<char>(byte);
  text += "\r\n\r\r\n\r";
  bool complete = false;
  const std::string line =
      stream_of(Format::kJsonLines, {true, CodePage::kCp437}, {{Column::kText}, true},
                {{"a.qrn", test::build_archive({{1, text}})}}, complete);
  ASSERT_TRUE(complete);
  std::string expected = "{\"text\": \"";
  for (int byte = 0; byte < 256; ++byte) {
    const char c = static_cast<char>(byte);
    static constexpr char kHex[] = "0123456789abcdef";
    if (c == '"' || c == '\\') {
      expected += std::string("\\") + c;
    } else if (c == '\n') {
      expected += "\\n";
    } else if (c == '\r') {
      expected += "\\r";
    } else if (c == '\t') {
      expected += "\\t";
    } else if (byte < 0x20) {
      expected += std::string("\\u00") + kHex[byte >> 4] + kHex[byte & 15];
    } else {
      expected += c;
    }
  }
  // The tail is the CR LF mix written exactly. reserved is 0 because build_archive was given no
  // reserved value.
  expected += "\\r\\n\\r\\r\\n\\r\", \"reserved\": 0}\n";
  EXPECT_EQ(line, expected);
}

// One archive named "a;1.qrn" is written under several CSV dialects. The semicolon in the name
// shows when a chosen delimiter forces quotes around the archive column.
TEST(ReportStream, CsvDialects) {
  const std::string a = test::build_archive({
      {39083, "plain"},
      {39084, "a;b,c"},
      {39085, "say \"hi\"\r\nnext\tcol\\n"},
      {39086, "lone\nLF"},
  });
  // Each case starts from a layout of archive, entry and text and changes only what it tests. The
  // untouched defaults are a comma, CR LF, a header, no BOM and quotes around every text and name
  // but not around numbers, as the '|' case shows.
  const auto with = [](auto change) {
    Layout layout;
    layout.columns = {Column::kArchive, Column::kEntry, Column::kText};
    change(layout);
    return layout;
  };
  const struct {
    const char* what;
    Format format;
    Layout layout;
    std::string report;
  } kCases[] = {
      {"minimal quotes", Format::kCsv, with([](Layout& l) { l.minimal_quotes = true; }),
       "archive,entry,text\r\n"
       "a;1.qrn,1,plain\r\n"
       "a;1.qrn,2,\"a;b,c\"\r\n"
       "a;1.qrn,3,\"say \"\"hi\"\" next\tcol\\n\"\r\n"
       "a;1.qrn,4,\"lone\nLF\"\r\n"},
      {"a delimiter, minimal quotes, LF", Format::kCsv, with([](Layout& l) {
         l.delimiter = ';';
         l.minimal_quotes = true;
         l.line_end = "\n";
       }),
       "archive;entry;text\n"
       "\"a;1.qrn\";1;plain\n"
       "\"a;1.qrn\";2;\"a;b,c\"\n"
       "\"a;1.qrn\";3;\"say \"\"hi\"\" next\tcol\\n\"\n"
       "\"a;1.qrn\";4;\"lone\nLF\"\n"},
      {"a delimiter, every text quoted, no header, a BOM", Format::kCsv, with([](Layout& l) {
         l.delimiter = '|';
         l.header = false;
         // bom writes EF BB BF once at the very start; with the header off, it comes right before
         // the first row.
         l.bom = true;
       }),
       "\xEF\xBB\xBF"
       "\"a;1.qrn\"|1|\"plain\"\r\n"
       "\"a;1.qrn\"|2|\"a;b,c\"\r\n"
       "\"a;1.qrn\"|3|\"say \"\"hi\"\" next\tcol\\n\"\r\n"
       "\"a;1.qrn\"|4|\"lone\nLF\"\r\n"},
      {"tsv", Format::kCsv, with([](Layout& l) { l.tsv = true; }),
       "archive\tentry\ttext\n"
       "a;1.qrn\t1\tplain\n"
       "a;1.qrn\t2\ta;b,c\n"
       "a;1.qrn\t3\tsay \"hi\" next\\tcol\\\\n\n"
       "a;1.qrn\t4\tlone\\nLF\n"},
      {"tsv with CR LF", Format::kCsv, with([](Layout& l) {
         l.tsv = true;
         l.line_end = "\r\n";
         l.columns = {Column::kText};
       }),
       "text\r\nplain\r\na;b,c\r\nsay \"hi\" next\\tcol\\\\n\r\nlone\\nLF\r\n"},
      {"json lines with CR LF and a BOM", Format::kJsonLines, with([](Layout& l) {
         // JSON Lines honours the same line_end and bom fields as CSV, with the mark written once
         // before the first line.
         l.line_end = "\r\n";
         l.bom = true;
         l.columns = {Column::kEntry};
       }),
       "\xEF\xBB\xBF{\"entry\": 1}\r\n{\"entry\": 2}\r\n{\"entry\": 3}\r\n{\"entry\": 4}\r\n"},
  };
  // Under minimal quotes a field is quoted only for the delimiter, a quote, CR or LF. "a;b,c"
  // needs quotes under either delimiter; a tab alone does not. TSV never quotes: it writes tab,
  // backslash and a lone LF as backslash escapes, while a CR LF pair still becomes one space.
  for (const auto& each : kCases) {
    bool complete = false;
    EXPECT_EQ(
        stream_of(each.format, {false, CodePage::kLatin1}, each.layout, {{"a;1.qrn", a}}, complete),
        each.report)
        << each.what;
    EXPECT_TRUE(complete) << each.what;
  }
  // A name that holds the delimiter or a quote is quoted, tabs escaped in TSV.
  bool complete = false;
  EXPECT_EQ(stream_of(Format::kCsv, {}, with([](Layout& l) { l.minimal_quotes = true; }),
                      {{"x \"y\",z.qrn", test::build_archive({{1, "t"}})}}, complete),
            "archive,entry,text\r\n\"x \"\"y\"\",z.qrn\",1,t\r\n");
  EXPECT_EQ(stream_of(Format::kCsv, {}, with([](Layout& l) { l.tsv = true; }),
                      {{"x\ty\\.qrn", test::build_archive({{1, "t"}})}}, complete),
            "archive\tentry\ttext\nx\\ty\\\\.qrn\t1\tt\n");

  // A field that would open the report with a byte order mark (a text or a
  // name that starts with U+FEFF, no header, no --bom) keeps it as its own:
  // quoted under minimal quotes, behind a mark of the report's own in a TSV,
  // which has no quotes. Only the report's first field opens it.
  const std::string mark = "\xEF\xBB\xBF";
  // Both texts start with the three bytes of U+FEFF. In every case below, the second row's mark is
  // written bare; only the first field of the report gets protected.
  const std::string marked = test::build_archive({{1, mark + "a"}, {2, mark + "b"}});
  // Headless layouts with text first, so the marked text would be the report's very first bytes
  // unless a header or the report's own mark came before it.
  const auto headless = [](auto change) {
    Layout layout;
    layout.header = false;
    layout.columns = {Column::kText, Column::kEntry};
    change(layout);
    return layout;
  };
  const struct {
    const char* what;
    Layout layout;
    std::string name;
    std::string report;
  } kMarks[] = {
      {"minimal quotes", headless([](Layout& l) { l.minimal_quotes = true; }), "m.qrn",
       "\"" + mark + "a\"," + "1\r\n" + mark + "b,2\r\n"},
      {"minimal quotes after a mark", headless([](Layout& l) {
         l.minimal_quotes = true;
         l.bom = true;
       }),
       "m.qrn", mark + mark + "a,1\r\n" + mark + "b,2\r\n"},
      {"every text quoted", headless([](Layout&) {}), "m.qrn",
       "\"" + mark + "a\",1\r\n\"" + mark + "b\",2\r\n"},
      {"tsv", headless([](Layout& l) { l.tsv = true; }), "m.qrn",
       mark + mark + "a\t1\n" + mark + "b\t2\n"},
      {"tsv after a mark", headless([](Layout& l) {
         l.tsv = true;
         l.bom = true;
       }),
       "m.qrn", mark + mark + "a\t1\n" + mark + "b\t2\n"},
      {"tsv with a header", headless([](Layout& l) {
         l.tsv = true;
         l.header = true;
       }),
       "m.qrn", "text\tentry\n" + mark + "a\t1\n" + mark + "b\t2\n"},
      {"a name, minimal quotes", headless([](Layout& l) {
         l.minimal_quotes = true;
         l.columns = {Column::kArchive, Column::kEntry};
       }),
       mark + "n", "\"" + mark + "n\",1\r\n" + mark + "n,2\r\n"},
      {"a name, tsv", headless([](Layout& l) {
         l.tsv = true;
         l.columns = {Column::kArchive, Column::kEntry};
       }),
       mark + "n", mark + mark + "n\t1\n" + mark + "n\t2\n"},
  };
  // Both encodings must give the same report, since the mark bytes are valid UTF-8 and raw leaves
  // them untouched.
  for (const auto& each : kMarks) {
    // raw copies the bytes; utf8 reads each text whole to make it valid.
    for (const Encoding& encoding :
         {Encoding{true, CodePage::kCp437}, Encoding{false, CodePage::kCp437, true}}) {
      EXPECT_EQ(stream_of(Format::kCsv, encoding, each.layout, {{each.name, marked}}, complete),
                each.report)
          << each.what << (encoding.raw ? " raw" : " utf8");
      EXPECT_TRUE(complete) << each.what;
    }
  }
}

// Minimal quoting looks eight bytes at a time for a byte that needs quotes:
// each such byte is found at every place in and across those words.
TEST(ReportStream, MinimalQuotesFindWhatNeedsThemAtEveryPlace) {
  // Text only, no header, semicolon delimiter: a comma is then plain and must stay unquoted, while
  // a semicolon, quote, CR or LF must be quoted.
  Layout layout;
  layout.columns = {Column::kText};
  layout.minimal_quotes = true;
  layout.delimiter = ';';
  layout.header = false;
  // Each text is `place` bytes of 'a', the tested byte, then 19 - place bytes of 'b', 21 bytes in
  // all. Places 0 to 19 put that byte at every offset of the first, second and third eight-byte
  // word; for example, place 8 is the first byte of the second word.
  for (std::size_t place = 0; place < 20; ++place) {
    const std::string before(place, 'a');
    const std::string after(19 - place, 'b');
    const std::string plain = before + "," + after;
    // Each pair is a text and the one line CSV must make of it. The quote case also checks that
    // the quote is doubled inside the added quotes.
    const std::pair<std::string, std::string> cases[] = {
        {plain, plain + "\r\n"},
        {before + ";" + after, "\"" + before + ";" + after + "\"\r\n"},
        {before + "\"" + after, "\"" + before + "\"\"" + after + "\"\r\n"},
        {before + "\r" + after, "\"" + before + "\r" + after + "\"\r\n"},
        {before + "\n" + after, "\"" + before + "\n" + after + "\"\r\n"},
    };
    for (const auto& [text, line] : cases) {
      bool complete = false;
      EXPECT_EQ(stream_of(Format::kCsv, {false, CodePage::kLatin1}, layout,
                          {{"a.qrn", test::build_archive({{1, text}})}}, complete),
                line)
          << place;
    }
  }
  // A text is written where the last one's quotes put it: every change
  // between quoted and plain, both ways, and runs of each.
  bool complete = false;
  // Every entry has day 1 and no entry number is written, so line order alone shows that each text
  // starts right after the previous one, quoted or plain.
  EXPECT_EQ(stream_of(Format::kCsv, {false, CodePage::kLatin1}, layout,
                      {{"a.qrn", test::build_archive({{1, "p1"},
                                                      {1, "p2"},
                                                      {1, "q;1"},
                                                      {1, "q;2"},
                                                      {1, "p3"},
                                                      {1, "q\"3"},
                                                      {1, "p4"}})}},
                      complete),
            "p1\r\np2\r\n\"q;1\"\r\n\"q;2\"\r\np3\r\n\"q\"\"3\"\r\np4\r\n");
}

// columns_named turns a comma list into columns and gives a problem text when it cannot. It
// rejects an empty list, an empty name, a wrongly cased name such as 'Date', and a name given
// twice.
TEST(ReportStream, TheListOfColumns) {
  const struct {
    const char* list;
    std::vector<Column> columns;
    const char* problem;
  } kCases[] = {
      {"date,text", {Column::kDate, Column::kText}, ""},
      {"text,archive,day,entry,date",
       {Column::kText, Column::kArchive, Column::kDay, Column::kEntry, Column::kDate},
       ""},
      {"day", {Column::kDay}, ""},
      {"", {}, "no column named"},
      {"date,", {}, "'' is not one of archive, entry, day, date, text"},
      {"Date", {}, "'Date' is not one of archive, entry, day, date, text"},
      {"date,text,date", {}, "'date' is named twice"},
  };
  for (const auto& each : kCases) {
    std::string problem;
    const auto columns = columns_named(each.list, problem);
    // A case with an empty problem expects a value and any other case expects none; on success the
    // problem must also be left empty.
    EXPECT_EQ(columns.has_value(), *each.problem == '\0') << each.list;
    if (columns) {
      EXPECT_EQ(*columns, each.columns) << each.list;
    }
    EXPECT_EQ(problem, each.problem) << each.list;
  }
  // The second argument adds the archive column: CSV without it is date and text, JSON Lines with
  // it is all five columns in default order.
  EXPECT_EQ(default_columns(Format::kCsv, false), (std::vector{Column::kDate, Column::kText}));
  EXPECT_EQ(
      default_columns(Format::kJsonLines, true),
      (std::vector{Column::kArchive, Column::kEntry, Column::kDay, Column::kDate, Column::kText}));
}

// Every mix of format, failing reads or writes, and first or second call must name the file that
// failed, not the other one, and carry the reason the fault layer gave.
TEST(Report, AFailureIsPutOnTheFileThatFailed) {
  // Short reads and more text than the report's buffer holds, so that both
  // files see more than one call.
  std::vector<test::NewsEntry> entries;
  // Five texts of 60002 bytes each, about 300 KB in all, so reads capped at 4096 bytes take many
  // calls.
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
    // The handles are opened straight on MemoryFiles, with no fault layer, so nothing but the
    // short file can go wrong.
    const auto in = memory.open("news.qrn", platform::OpenMode::kReadOnly, reason);
    const auto out = memory.open("news.out", platform::OpenMode::kReadWrite, reason);
    archive::Survey survey;
    archive::Failure failure;
    // The last argument carries the survey in its second place and leaves the first null; even
    // with the file short of its count, the write must still finish.
    ASSERT_TRUE(write_report(format, Encoding{}, memory, in, "news.qrn", out, "news.out", failure,
                             {nullptr, &survey}));
    // The report is compared with a plain write of the same archive, so the survey changes nothing
    // in the output.
    EXPECT_EQ(memory.contents["news.out"], write(format, Encoding{}, archive).report);
    // The survey counts the one entry present and records at least one problem for the four that
    // the count promised but the file lacks.
    EXPECT_EQ(survey.findings().present, 1u);
    EXPECT_FALSE(survey.findings().problems.empty());
  }
}

// fix_text appends to `out` and, when utf8 is set, replaces bytes that are not UTF-8; it treats
// NUL bytes as `nul` says. `fixes` records whether anything was replaced as not UTF-8 and whether
// any NUL was seen, even one that was kept.
TEST(ReportTexts, FixTextReplacesWhatIsNotUtf8AndTreatsNulBytes) {
  const std::string kFffd = "\xEF\xBF\xBD";
  const struct {
    const char* what;
    std::string bytes;
    bool utf8;
    Nul nul;
    std::string out;
    bool not_utf8;
    bool nul_seen;
  } kCases[] = {
      {"ASCII and UTF-8 pass", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true, Nul::kKeep,
       "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", false, false},
      {"a lone cp1252 byte", "caf\xE9!", true, Nul::kKeep, "caf" + kFffd + "!", true, false},
      {"a stray follower each", "\x80\x80", true, Nul::kKeep, kFffd + kFffd, true, false},
      {"a sequence cut short is one", "a\xE2\x82(", true, Nul::kKeep, "a" + kFffd + "(", true,
       false},
      {"cut short at the end", "a\xF0\x9F\x98", true, Nul::kKeep, "a" + kFffd, true, false},
      {"an overlong form", "\xC0\xAF", true, Nul::kKeep, kFffd + kFffd, true, false},
      {"an overlong three-byte form", "\xE0\x80\xAF", true, Nul::kKeep, kFffd + kFffd + kFffd, true,
       false},
      {"a surrogate", "\xED\xA0\x80x", true, Nul::kKeep, kFffd + kFffd + kFffd + "x", true, false},
      {"past U+10FFFF", "\xF4\x90\x80\x80", true, Nul::kKeep, kFffd + kFffd + kFffd + kFffd, true,
       false},
      {"not utf8: the bytes stay", "caf\xE9", false, Nul::kKeep, "caf\xE9", false, false},
      {"a NUL kept", "a\0b"s, false, Nul::kKeep, "a\0b"s, false, true},
      {"a NUL replaced", "a\0b\0"s, false, Nul::kReplace, "a" + kFffd + "b" + kFffd, false, true},
      {"a NUL dropped", "\0a\0b"s, true, Nul::kDrop, "ab", false, true},
      {"both", "\xFF\0"s, true, Nul::kReplace, kFffd + kFffd, true, true},
  };
  // U+FFFD is given once per maximal bad prefix. A cut E2 82 gives one, but overlong C0 AF,
  // surrogate ED A0 80 and F4 90 80 80 past U+10FFFF give one per byte, since each next byte
  // already rules the sequence out.
  for (const auto& each : kCases) {
    // `out` starts with '<', so the check also proves fix_text appends rather than replacing what
    // is already there.
    std::string out = "<";
    TextFixes fixes;
    fix_text(each.bytes, each.utf8, each.nul, out, fixes);
    EXPECT_EQ(out, "<" + each.out) << each.what;
    EXPECT_EQ(fixes.not_utf8, each.not_utf8) << each.what;
    EXPECT_EQ(fixes.nul, each.nul_seen) << each.what;
  }
}

// decode_text maps each byte through the named encoding into UTF-8. latin1 turns E9 and 80 into C3
// A9 and C2 80, raw copies the bytes, and utf8 checks and replaces. A NUL under kReplace becomes
// U+FFFD with any page.
TEST(ReportTexts, DecodeTextGivesEachEncodingsCharacters) {
  const std::string kFffd = "\xEF\xBF\xBD";
  const struct {
    const char* encoding;
    std::string bytes;
    Nul nul;
    std::string out;
    bool not_utf8;
  } kCases[] = {
      {"cp1252", "caf\xE9 \x80", Nul::kKeep, "caf\xC3\xA9 \xE2\x82\xAC", false},
      {"cp437", "caf\x82", Nul::kKeep, "caf\xC3\xA9", false},
      {"latin1", "\xE9\x80", Nul::kKeep, "\xC3\xA9\xC2\x80", false},
      {"raw", "\xE9\x80", Nul::kKeep, "\xE9\x80", false},
      // One U+FFFD for each maximal sequence that is not UTF-8: E2 82 is one.
      {"utf8",
       "a\xE2\x82"
       "b\xC3\xA9",
       Nul::kKeep, "a" + kFffd + "b\xC3\xA9", true},
      {"utf8", "\x80\x80", Nul::kKeep, kFffd + kFffd, true},
      {"cp1252", "\xE9\0"s, Nul::kReplace, "\xC3\xA9" + kFffd, false},
  };
  for (const auto& each : kCases) {
    std::string out = "<";
    TextFixes fixes;
    // encoding_named is dereferenced without a check, so every name in the table must be a known
    // one.
    decode_text(*encoding_named(each.encoding), each.bytes, each.nul, out, fixes);
    EXPECT_EQ(out, "<" + each.out) << each.encoding << " " << each.bytes;
    EXPECT_EQ(fixes.not_utf8, each.not_utf8) << each.encoding << " " << each.bytes;
  }
}

// Runs of ASCII go over whole: a NUL or a byte beyond ASCII is caught at
// every place in and across the words those runs are read in.
TEST(ReportTexts, EveryPlaceInALongTextIsDecoded) {
  // As in the quoting test, the plain bytes surround the tested bytes at each place from 0 to 19,
  // so every position of three eight-byte words is reached.
  const std::string kFffd = "\xEF\xBF\xBD";
  for (std::size_t place = 0; place < 20; ++place) {
    const std::string before(place, 'a');
    const std::string after(19 - place, 'b');
    const struct {
      const char* encoding;
      std::string bytes;
      Nul nul;
      std::string out;
    } kCases[] = {
        {"utf8", before + "\0"s + after, Nul::kReplace, before + kFffd + after},
        {"utf8", before + "\xE2\x82" + after, Nul::kKeep, before + kFffd + after},
        {"utf8", before + "\xC3\xA9" + after + "\0"s, Nul::kDrop, before + "\xC3\xA9" + after},
        {"raw", before + "\0"s + after + "\xE9", Nul::kDrop, before + after + "\xE9"},
        {"cp1252", before + "\0"s + after + "\x80", Nul::kReplace,
         before + kFffd + after + "\xE2\x82\xAC"},
        {"cp437", before + "\x82\0"s + after, Nul::kKeep, before + "\xC3\xA9\0"s + after},
    };
    for (const auto& each : kCases) {
      std::string out;
      TextFixes fixes;
      decode_text(*encoding_named(each.encoding), each.bytes, each.nul, out, fixes);
      EXPECT_EQ(out, each.out) << each.encoding << " at " << place;
      // fixes.nul must be set exactly when the input holds a NUL, whether that NUL is then kept,
      // dropped or replaced.
      EXPECT_EQ(fixes.nul, each.bytes.find('\0') != std::string::npos) << each.encoding << place;
    }
  }
}

// A ReportStream is driven by hand here: build it, put_archive, read its notes, then finish. In
// the expected notes, not_utf8 is nonzero only under utf8. kept_nul is nonzero only where a NUL
// stays raw in CSV or TSV; it is zero when the NUL is dropped or replaced, and in JSON Lines,
// which escapes it.
TEST(ReportStream, Utf8TextsAndNulBytesInEachFormat) {
  const std::string a = test::build_archive({
      {1, "caf\xC3\xA9 \"q\""},
      {2, "bad \xE9\r\nnext"},
      {3, "nul\0x"s},
      {4, "\xFF"},
  });
  const std::string kFffd = "\xEF\xBF\xBD";
  const auto with = [](Format format, auto change) {
    Layout layout;
    layout.columns = {Column::kEntry, Column::kText};
    // CSV cases end lines with LF, so their expected strings use \n; JSON Lines already ends lines
    // that way.
    if (format == Format::kCsv) layout.line_end = "\n";
    change(layout);
    return layout;
  };
  const auto none = [](Layout&) {};
  // The third field is the utf8 flag, which encoding_named("utf8") sets; texts are then checked as
  // UTF-8, so entry 1's C3 A9 passes unchanged.
  const Encoding utf8{false, CodePage::kCp437, true};
  // Under latin1 every byte is its own character: entry 1's C3 A9 becomes C3 83 C2 A9, and E9 and
  // FF become C3 A9 and C3 BF, so nothing is noted as not UTF-8.
  const Encoding latin1{false, CodePage::kLatin1};
  const struct {
    const char* what;
    Format format;
    Encoding encoding;
    Layout layout;
    std::string report;
    ReportStream::Notes notes;
  } kCases[] = {
      {"csv utf8",
       Format::kCsv,
       utf8,
       with(Format::kCsv, none),
       "entry,text\n1,\"caf\xC3\xA9 \"\"q\"\"\"\n2,\"bad " + kFffd +
           " next\"\n3,\"nul\0x\"\n4,\""s + kFffd + "\"\n"s,
       {2, 3}},
      {"csv utf8, minimal quotes, NUL dropped",
       Format::kCsv,
       utf8,
       with(Format::kCsv,
            [](Layout& l) {
              l.minimal_quotes = true;
              l.nul = Nul::kDrop;
            }),
       "entry,text\n1,\"caf\xC3\xA9 \"\"q\"\"\"\n2,bad " + kFffd + " next\n3,nulx\n4," + kFffd +
           "\n",
       {2, 0}},
      {"tsv utf8, NUL replaced",
       Format::kCsv,
       utf8,
       with(Format::kCsv,
            [](Layout& l) {
              l.tsv = true;
              l.nul = Nul::kReplace;
            }),
       "entry\ttext\n1\tcaf\xC3\xA9 \"q\"\n2\tbad " + kFffd + " next\n3\tnul" + kFffd + "x\n4\t" +
           kFffd + "\n",
       {2, 0}},
      {"csv latin1: a NUL kept and noted",
       Format::kCsv,
       latin1,
       with(Format::kCsv, none),
       "entry,text\n1,\"caf\xC3\x83\xC2\xA9 \"\"q\"\"\"\n2,\"bad \xC3\xA9 next\"\n3,\"nul\0x\"\n4,"
       "\"\xC3\xBF\"\n"s,
       {0, 3}},
      {"csv latin1: a NUL replaced among the page's characters",
       Format::kCsv,
       latin1,
       with(Format::kCsv, [](Layout& l) { l.nul = Nul::kReplace; }),
       "entry,text\n1,\"caf\xC3\x83\xC2\xA9 \"\"q\"\"\"\n2,\"bad \xC3\xA9 next\"\n3,\"nul" + kFffd +
           "x\"\n4,\"\xC3\xBF\"\n",
       {0, 0}},
      {"tsv latin1: a NUL kept and noted",
       Format::kCsv,
       latin1,
       with(Format::kCsv, [](Layout& l) { l.tsv = true; }),
       "entry\ttext\n1\tcaf\xC3\x83\xC2\xA9 \"q\"\n2\tbad \xC3\xA9 next\n3\tnul\0x\n4\t\xC3\xBF\n"s,
       {0, 3}},
      {"jsonl utf8: NUL escaped, whatever --nul",
       Format::kJsonLines,
       utf8,
       with(Format::kJsonLines, [](Layout& l) { l.nul = Nul::kDrop; }),
       "{\"entry\": 1, \"text\": \"caf\xC3\xA9 \\\"q\\\"\"}\n{\"entry\": 2, \"text\": \"bad " +
           kFffd +
           " next\"}\n{\"entry\": 3, \"text\": \"nul\\u0000x\"}\n{\"entry\": 4, \"text\": \"" +
           kFffd + "\"}\n",
       {2, 0}},
  };
  // A text cut short reads as zeros: those are no NUL bytes of the
  // archive's, and no note.
  const std::string cut = test::build_archive({{1, "ab\xFF"}});
  // Both encodings and both NUL choices must give no notes for the cut text.
  for (const Encoding& encoding : {utf8, latin1}) {
    for (const Nul nul : {Nul::kKeep, Nul::kDrop}) {
      test::MemoryFiles memory;
      std::string reason;
      const platform::FileHandle out =
          memory.open("all.out", platform::OpenMode::kReadWrite, reason);
      archive::Failure failure;
      Layout layout = with(Format::kCsv, none);
      layout.nul = nul;
      ReportStream stream(Format::kCsv, encoding, layout, memory, out, "all.out", failure);
      // The file ends two bytes early, so the text "ab\xFF" loses its last two bytes. The stream
      // writes them as zeros when NUL is kept and drops them otherwise, and put_archive still
      // succeeds.
      memory.contents["cut.qrn"] = cut.substr(0, cut.size() - 2);
      const platform::FileHandle in = memory.open("cut.qrn", platform::OpenMode::kReadOnly, reason);
      EXPECT_TRUE(stream.put_archive(in, "cut.qrn", "cut.qrn"));
      // Those zeros come from the cut, not from the archive, so kept_nul stays 0; the cut FF is
      // never read, so not_utf8 stays 0 as well.
      EXPECT_EQ(stream.notes().kept_nul, 0u);
      EXPECT_EQ(stream.notes().not_utf8, 0u);
      EXPECT_TRUE(stream.finish());
      EXPECT_EQ(memory.contents["all.out"],
                nul == Nul::kKeep ? "entry,text\n1,\"a\0\0\"\n"s : "entry,text\n1,\"a\"\n"s);
    }
  }
  // Each case opens the output before storing the archive, and closes both handles before reading
  // the report back from the store.
  for (const auto& each : kCases) {
    test::MemoryFiles memory;
    std::string reason;
    const platform::FileHandle out = memory.open("all.out", platform::OpenMode::kReadWrite, reason);
    archive::Failure failure;
    ReportStream stream(each.format, each.encoding, each.layout, memory, out, "all.out", failure);
    memory.contents["a.qrn"] = a;
    const platform::FileHandle in = memory.open("a.qrn", platform::OpenMode::kReadOnly, reason);
    EXPECT_TRUE(stream.put_archive(in, "a.qrn", "a.qrn")) << each.what;
    EXPECT_EQ(stream.notes().not_utf8, each.notes.not_utf8) << each.what;
    EXPECT_EQ(stream.notes().kept_nul, each.notes.kept_nul) << each.what;
    EXPECT_TRUE(stream.finish()) << each.what;
    memory.close(in, reason);
    memory.close(out, reason);
    EXPECT_EQ(memory.contents["all.out"], each.report) << each.what;
  }
}

// Checks the name tables: the fixed lists of format and encoding names, that every format name
// parses, and each format's file extension, with legacy sharing .csv.
TEST(Report, TheTablesOfFormatsAndEncodings) {
  EXPECT_EQ(format_names(), (std::vector<std::string>{"csv", "jsonl", "legacy", "parquet"}));
  EXPECT_EQ(encoding_names(),
            (std::vector<std::string>{"cp437", "cp1252", "latin1", "raw", "utf8"}));
  for (const std::string& name : format_names()) {
    ASSERT_TRUE(format_named(name).has_value()) << name;
  }
  // format_named maps a name to its enum, and an unknown name such as xml gives no value.
  EXPECT_EQ(format_named("jsonl"), Format::kJsonLines);
  EXPECT_STREQ(file_extension(Format::kJsonLines), ".jsonl");
  EXPECT_STREQ(file_extension(Format::kCsv), ".csv");
  EXPECT_STREQ(file_extension(Format::kLegacy), ".csv");
  EXPECT_STREQ(file_extension(Format::kParquet), ".parquet");
  EXPECT_FALSE(format_named("xml").has_value());
  // The other names people give them, in any case; nothing near them.
  const struct {
    const char* alias;
    const char* name;
  } kAliases[] = {
      {"utf-8", "utf8"},          {"UTF-8", "utf8"},        {"UTF8", "utf8"},
      {"windows-1252", "cp1252"}, {"CP-1252", "cp1252"},    {"Cp1252", "cp1252"},
      {"latin-1", "latin1"},      {"ISO-8859-1", "latin1"}, {"ibm437", "cp437"},
      {"cp-437", "cp437"},        {"RAW", "raw"},
  };
  // Aliases match regardless of case and with or without a hyphen, and encoding_row still reports
  // the canonical name.
  for (const auto& each : kAliases) {
    const std::optional<Encoding> encoding = encoding_named(each.alias);
    ASSERT_TRUE(encoding.has_value()) << each.alias;
    EXPECT_EQ(encoding_row(*encoding).name, each.name) << each.alias;
  }
  // These are rejected: an empty name, an underscore form, a trailing space, and encodings that
  // are not in the table.
  for (const char* name : {"", "utf_8", "utf-16", "windows-1251", "latin", "cp1252 "}) {
    EXPECT_FALSE(encoding_named(name).has_value()) << name;
  }
  // The default, convert's and build's without --encoding, is Windows-1252.
  EXPECT_EQ(default_encoding_name(), "cp1252");
  // The default name parses to the same page a default-built Encoding has, and that default is not
  // raw.
  EXPECT_EQ(encoding_named(default_encoding_name())->page, Encoding{}.page);
  EXPECT_FALSE(Encoding{}.raw);

  // Each name finds its row, and its forms are its page's.
  const struct {
    const char* name;
    unsigned char byte;
    std::string csv;   // the byte in a CSV field
    std::string json;  // in a JSON string
  } kRows[] = {
      {"cp437", 0x82, "\xC3\xA9", "\xC3\xA9"},  {"cp1252", 0x80, "\xE2\x82\xAC", "\xE2\x82\xAC"},
      {"latin1", 0xE9, "\xC3\xA9", "\xC3\xA9"}, {"raw", 0xE9, "\xE9", "\xE9"},
      {"utf8", 0xC3, "\xC3", "\xC3"},
  };
  // Each row holds two per-byte tables of FieldForm, csv and json, whose bytes and length give
  // what one byte becomes in a field. For cp437, cp1252 and latin1 that is the page's UTF-8; raw
  // and utf8 give the byte itself.
  for (const auto& each : kRows) {
    const std::optional<Encoding> encoding = encoding_named(each.name);
    ASSERT_TRUE(encoding.has_value()) << each.name;
    const EncodingRow& row = encoding_row(*encoding);
    EXPECT_EQ(row.name, each.name);
    // The table is indexed with the byte as unsigned char, so bytes from 0x80 reach the upper half
    // without a negative index.
    const FieldForm& csv = (*row.csv)[each.byte];
    const FieldForm& json = (*row.json)[each.byte];
    EXPECT_EQ(std::string(csv.bytes, csv.length), each.csv) << each.name;
    EXPECT_EQ(std::string(json.bytes, json.length), each.json) << each.name;
  }
  EXPECT_TRUE(encoding_named("utf8")->utf8);
  EXPECT_FALSE(encoding_named("raw")->utf8);
  // Raw is raw whatever page it names.
  EXPECT_EQ(encoding_row({true, CodePage::kCp1252}).name, "raw");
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
    // `exact` starts as the opposite of the expected value, so the test sees json_string actually
    // set it, whichever way.
    bool exact = !each.exact;
    EXPECT_EQ(json_string(each.text, exact), each.json) << each.text;
    EXPECT_EQ(exact, each.exact) << each.text;
  }
  // A CR LF pair is two characters here: names are not flattened.
  EXPECT_EQ(json_string("a\r\nb"), "\"a\\r\\nb\"");
}

}  // namespace
}  // namespace varnok::report
