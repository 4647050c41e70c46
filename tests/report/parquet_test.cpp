// The Parquet writer: files written in memory, read back by the tests' own
// reader (tests/support/parquet_reader), which holds their structure to the
// format; the values against the archive for each encoding, lossless or
// not, several archives, chosen columns, both codecs and row groups cut at
// their bounds. The Thrift compact encoder's bytes against the protocol's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive_builder.hpp"
#include "faulty_files.hpp"
#include "memory_files.hpp"
#include "parquet_reader.hpp"
#include "report/parquet.hpp"
#include "report/thrift_compact.hpp"

namespace varnok::report {
namespace {

using namespace std::string_literals;

// Entries with what a text can hold: a CR LF pair, a lone CR and LF, a NUL
// byte, bytes from 0x80 (0x82, then C3 A9, which is é in UTF-8), an empty
// text, day numbers 0 and 65535 and the epoch's.
std::string mixed_archive() {
  // Each entry is a day number, a text and a third number. The third number comes out as the
  // reserved column when the layout is lossless. Entry 2's empty text is what a layout that is not
  // lossless leaves out.
  return test::build_archive({
      {39083, "Server up\r\nAll good", 7},
      {39085, "", 1},
      {0, "lone\rCR, lone\nLF \\ end\r", 2},
      {65535, "caf\x82 \xC3\xA9 zero\0"s, 65535},
      {kUnixEpochDayNumber, "\"q\"", 0},
  });
}

// Streams the archives into a Parquet file held in memory and returns its bytes. stream_archives
// sets `complete`, and the default bounds are ParquetBounds' own.
std::string parquet_of(const Encoding& encoding, const Layout& layout,
                       const std::vector<std::pair<std::string, std::string>>& archives,
                       bool& complete, const ParquetBounds& bounds = {}) {
  return test::stream_archives("all.parquet", archives, complete,
                               [&](test::MemoryFiles& memory, platform::FileHandle out,
                                   const std::string& name, archive::Failure& failure) {
                                 // The stream is built inside the callback, so it writes through
                                 // the memory files and output handle that stream_archives opened
                                 // for this run.
                                 return ParquetStream(encoding, layout, memory, out, name, failure,
                                                      bounds);
                               });
}

// The file read back, its structure held to the format.
test::ParquetFile read_back(const std::string& bytes) {
  test::ParquetFile file;
  // An empty problem means the reader found the structure well formed. On any other problem the
  // test fails, but the partly filled file is still returned, so the later checks report as well.
  const std::string problem = test::read_parquet(bytes, file);
  EXPECT_EQ(problem, "");
  return file;
}

// Returns null when no column has the name. The callers below that dereference it rely on an
// earlier ASSERT on the column names.
const test::ParquetColumn* column_named(const test::ParquetFile& file, const std::string& name) {
  for (const test::ParquetColumn& column : file.columns) {
    if (column.name == name) return &column;
  }
  return nullptr;
}

// The column names in file order, so a schema can be compared whole, order included.
std::vector<std::string> names_of(const test::ParquetFile& file) {
  std::vector<std::string> names;
  for (const test::ParquetColumn& column : file.columns) names.push_back(column.name);
  return names;
}

TEST(ParquetStream, EachEncodingLosslessOrNotWithEitherCodec) {
  // Entry 4's text "caf\x82 \xC3\xA9 zero\0" in each encoding.
  const struct {
    const char* encoding;
    std::string fourth;
  } kCases[] = {
      {"cp437", "caf\xC3\xA9 \xE2\x94\x9C\xE2\x8C\x90 zero\0"s},
      {"cp1252", "caf\xE2\x80\x9A \xC3\x83\xC2\xA9 zero\0"s},
      {"latin1", "caf\xC2\x82 \xC3\x83\xC2\xA9 zero\0"s},
      {"raw", "caf\x82 \xC3\xA9 zero\0"s},
      {"utf8", "caf\xEF\xBF\xBD \xC3\xA9 zero\0"s},
  };
  for (const auto& each : kCases) {
    // encoding_named is dereferenced without a check, so every name in kCases must be one it
    // knows.
    const Encoding encoding = *encoding_named(each.encoding);
    for (const bool lossless : {false, true}) {
      if (lossless && encoding.utf8) continue;  // refused by convert: it replaces bytes
      for (const Compression compression : {Compression::kZstd, Compression::kNone}) {
        SCOPED_TRACE(std::string(each.encoding) + (lossless ? " lossless" : "") +
                     (compression == Compression::kNone ? " none" : " zstd"));
        Layout layout;
        layout.lossless = lossless;
        layout.compression = compression;
        bool complete = false;
        const test::ParquetFile file =
            read_back(parquet_of(encoding, layout, {{"news.qrn", mixed_archive()}}, complete));
        EXPECT_TRUE(complete);
        // In Parquet's codec numbers, 0 is uncompressed and 6 is ZSTD. A build without zstd writes
        // uncompressed even when ZSTD is asked for.
        EXPECT_EQ(file.codec,
                  compression == Compression::kNone || !parquet_zstd_available() ? 0 : 6);
        std::vector<std::string> names = {"entry", "day", "date", "text"};
        if (lossless) names.push_back("reserved");
        ASSERT_EQ(names_of(file), names);
        // Without lossless, the CR LF pair becomes one space, while the lone CR and LF in entry 3
        // stay as they are.
        const std::string first = lossless ? "Server up\r\nAll good" : "Server up All good";
        // Without lossless, entry 2 with its empty text is dropped. The entry numbers then skip 2,
        // and there are 4 rows instead of 5.
        const std::vector<std::int32_t> entries = lossless
                                                      ? std::vector<std::int32_t>{1, 2, 3, 4, 5}
                                                      : std::vector<std::int32_t>{1, 3, 4, 5};
        const std::vector<std::int32_t> days =
            lossless ? std::vector<std::int32_t>{39083, 39085, 0, 65535, 25569}
                     : std::vector<std::int32_t>{39083, 0, 65535, 25569};
        std::vector<std::string> texts = {first, "lone\rCR, lone\nLF \\ end\r", each.fourth,
                                          "\"q\""};
        if (lossless) texts.insert(texts.begin() + 1, "");
        std::vector<std::int32_t> dates;
        // The date column is the day number less 25569, the epoch's day number. So the epoch
        // entry's date is 0, and day 0 gives -25569.
        for (const std::int32_t day : days) dates.push_back(day - 25569);
        EXPECT_EQ(file.rows, static_cast<std::int64_t>(entries.size()));
        EXPECT_EQ(column_named(file, "entry")->ints, entries);
        EXPECT_EQ(column_named(file, "day")->ints, days);
        EXPECT_EQ(column_named(file, "date")->ints, dates);
        EXPECT_TRUE(column_named(file, "date")->date);
        EXPECT_EQ(column_named(file, "text")->values, texts);
        // Raw bytes are binary, every other encoding's texts strings.
        EXPECT_EQ(column_named(file, "text")->string, !encoding.raw);
        if (lossless) {
          EXPECT_EQ(column_named(file, "reserved")->ints,
                    (std::vector<std::int32_t>{7, 1, 2, 65535, 0}));
        }
        // Only the prefix is checked, both in the key-value metadata and in created_by.
        EXPECT_EQ(file.key_values.at("writer").rfind("varnok ", 0), 0u);
        EXPECT_EQ(file.created_by.rfind("varnok version ", 0), 0u);
      }
    }
  }
}

TEST(ParquetStream, SeveralArchivesColumnsRangesAndLimits) {
  const std::string one = test::build_archive({{100, "a1"}, {200, "a2"}, {300, "a3"}});
  const std::string two = test::build_archive({{150, "b1"}, {250, ""}, {350, "b3"}});
  // The second name holds the lone byte 0xE9, which is no valid UTF-8. In the archive column it
  // comes out as the three bytes EF BF BD, even with the default encoding.
  const std::vector<std::pair<std::string, std::string>> archives = {{"one.qrn", one},
                                                                     {"tw\xE9.qrn", two}};
  const auto all = [](std::vector<Column> columns) {
    Layout layout;
    layout.columns = std::move(columns);
    return layout;
  };
  // The true asks for the default columns with the archive column, which every case here expects
  // first.
  Layout ranged = all(default_columns(Format::kParquet, true));
  // Both bounds are inclusive. a1 at day 100 and b3 at 350 fall out, b1 at 150 and a3 at 300 stay,
  // and b2 at 250 goes for its empty text.
  ranged.since = 150;
  ranged.until = 300;
  Layout limited = all({Column::kText, Column::kArchive});
  // The empty b2 is dropped before the limit counts, so the four rows end at b1.
  limited.limit = 4;
  const struct {
    const char* name;
    Layout layout;
    std::vector<std::string> columns;
    std::vector<std::string> archive;
    std::vector<std::string> text;
  } kCases[] = {
      {"default with several",
       all(default_columns(Format::kParquet, true)),
       {"archive", "entry", "day", "date", "text"},
       {"one.qrn", "one.qrn", "one.qrn", "tw\xEF\xBF\xBD.qrn", "tw\xEF\xBF\xBD.qrn"},
       {"a1", "a2", "a3", "b1", "b3"}},
      {"since and until",
       ranged,
       {"archive", "entry", "day", "date", "text"},
       {"one.qrn", "one.qrn", "tw\xEF\xBF\xBD.qrn"},
       {"a2", "a3", "b1"}},
      {"limit over two archives",
       limited,
       {"text", "archive"},
       {"one.qrn", "one.qrn", "one.qrn", "tw\xEF\xBF\xBD.qrn"},
       {"a1", "a2", "a3", "b1"}},
      {"one column", all({Column::kDate}), {"date"}, {}, {}},
  };
  for (const auto& each : kCases) {
    SCOPED_TRACE(each.name);
    bool complete = false;
    const test::ParquetFile file = read_back(parquet_of({}, each.layout, archives, complete));
    EXPECT_TRUE(complete);
    ASSERT_EQ(names_of(file), each.columns);
    // A case whose layout leaves a column out has empty expectations for it, which this if skips.
    if (const test::ParquetColumn* archive = column_named(file, "archive")) {
      EXPECT_TRUE(archive->string);
      EXPECT_EQ(archive->values, each.archive);
    }
    if (const test::ParquetColumn* text = column_named(file, "text")) {
      EXPECT_EQ(text->values, each.text);
    }
  }
}

TEST(ParquetStream, RowGroupsAndPagesEndAtTheirBounds) {
  std::vector<test::NewsEntry> entries;
  std::vector<std::string> texts;
  for (std::uint16_t k = 0; k < 23; ++k) {
    // Text k holds k % 5 + 1 copies of one letter, so the lengths run 1, 2, 3, 4, 5 and repeat.
    // The day numbers count down from 40000.
    texts.push_back(std::string(k % 5 + 1u, static_cast<char>('a' + k)));
    entries.emplace_back(static_cast<std::uint16_t>(40000 - k), texts.back());
  }
  const std::string archive = test::build_archive(entries);
  // For 10 bytes: 1+2+3+4 = 10 closes the first group at 4 rows, and 5+1+2+3 = 11 closes the
  // second at 4. Then 4+5+1 = 10 gives 3, and 2+3+4+5, 1+2+3+4 and 5+1+2+3 give 4 each, 23 rows in
  // all. For 4 bytes: 1+2+3 closes at 3, then 4 and 5 stand alone; the pattern repeats, ending
  // with 1+2+3.
  const struct {
    const char* name;
    ParquetBounds bounds;
    std::vector<std::int64_t> groups;
  } kCases[] = {
      {"one group", {}, {23}},
      {"5 rows a group", {5, kRowGroupBytes, kPageBytes}, {5, 5, 5, 5, 3}},
      {"a row a group", {1, kRowGroupBytes, kPageBytes}, std::vector<std::int64_t>(23, 1)},
      // Texts of 1 to 5 bytes: a group closes at the row that reaches 10.
      {"10 text bytes a group", {kRowGroupRows, 10, kPageBytes}, {4, 4, 3, 4, 4, 4}},
      {"4 text bytes a group",
       {kRowGroupRows, 4, kPageBytes},
       {3, 1, 1, 3, 1, 1, 3, 1, 1, 3, 1, 1, 3}},
      {"a page a value", {kRowGroupRows, kRowGroupBytes, 1}, {23}},
  };
  for (const auto& each : kCases) {
    SCOPED_TRACE(each.name);
    bool complete = false;
    const test::ParquetFile file =
        read_back(parquet_of({}, {.columns = {Column::kEntry, Column::kText}}, {{"n.qrn", archive}},
                             complete, each.bounds));
    EXPECT_EQ(file.group_rows, each.groups);
    EXPECT_EQ(column_named(file, "text")->values, texts);
    // With one page per value, each of the 23 rows puts a page in both the entry and the text
    // column, 46 in all.
    if (each.bounds.page_bytes == 1) {
      EXPECT_EQ(file.pages, 2u * 23u);
    }
  }
  // 15 groups: the footer's list of them in the long list header, as from 15.
  bool complete = false;
  // The compact protocol's short list header holds sizes up to 14. So 15 single-row groups force
  // the long form, the same as list 22 in the ThriftWriter test.
  const test::ParquetFile file = read_back(
      parquet_of({}, {.columns = {Column::kEntry}},
                 {{"n.qrn", test::build_archive({entries.begin(), entries.begin() + 15})}},
                 complete, {1, kRowGroupBytes, kPageBytes}));
  EXPECT_EQ(file.group_rows, std::vector<std::int64_t>(15, 1));
}

TEST(ParquetStream, LongTextsHaveBoundsCutShortThatStillBound) {
  const std::string ascii(100, 'm');
  std::string accents;
  for (int k = 0; k < 50; ++k) accents += "\xC3\xA9";
  std::string euros;
  for (int k = 0; k < 30; ++k) euros += "\xE2\x82\xAC";
  // With {ascii, "a"}, the minimum "a" stays exact and the 100-byte maximum is cut and raised,
  // giving 1. With ascii and ascii + "z", both ends are long, giving 2.
  const struct {
    const char* name;
    std::vector<std::string> texts;
    std::size_t inexact;  // bounds cut or left out
  } kCases[] = {
      {"short texts exact", {"b", "a", "c"}, 0},
      {"a long ASCII text", {ascii, "a"}, 1},
      {"both long", {ascii, ascii + "z"}, 2},
      // No ASCII byte to raise in the longest text's start: no max_value.
      {"a long text of accents", {"a", accents}, 1},
      {"long texts both ends", {accents, ascii}, 2},
      // The 64-byte cut inside a character: min_value ends before it.
      {"an accent across the cut", {"a" + accents, "z"}, 1},
      {"a euro across the cut", {"ab" + euros, "z"}, 1},
      // DEL at the cut is not raised (0x80 is no UTF-8): the byte before it is.
      {"DEL at the cut", {"a", std::string(63, 'm') + "\x7F" + ascii}, 1},
  };
  for (const auto& each : kCases) {
    SCOPED_TRACE(each.name);
    std::vector<test::NewsEntry> entries;
    for (const std::string& text : each.texts) entries.emplace_back(1000, text);
    bool complete = false;
    const test::ParquetFile file =
        read_back(parquet_of(*encoding_named("utf8"), {.columns = {Column::kText}},
                             {{"n.qrn", test::build_archive(entries)}}, complete));
    ASSERT_EQ(file.columns.size(), 1u);
    EXPECT_EQ(file.columns[0].values, each.texts);
    EXPECT_EQ(file.columns[0].inexact_bounds, each.inexact);
  }
}

TEST(ParquetStream, NoRowsGiveTheSchemaAlone) {
  // The second archive's only entry has an empty text, which the default layout drops, so both
  // archives give no rows.
  for (const std::string& archive : {test::build_archive({}), test::build_archive({{5, ""}})}) {
    bool complete = false;
    const test::ParquetFile file = read_back(parquet_of({}, {}, {{"e.qrn", archive}}, complete));
    EXPECT_TRUE(complete);
    EXPECT_EQ(file.rows, 0);
    EXPECT_TRUE(file.group_rows.empty());
    EXPECT_EQ(names_of(file), (std::vector<std::string>{"entry", "day", "date", "text"}));
  }
  bool complete = false;
  // With no archive at all, the file still passes the reader, with zero rows.
  EXPECT_EQ(read_back(parquet_of({}, {}, {}, complete)).rows, 0);
}

TEST(ParquetStream, AFailedWriteIsTheOutputsAndAFailedReadTheArchives) {
  for (const bool reading : {false, true}) {
    test::MemoryFiles memory;
    test::FaultyFiles faulty(memory);
    (reading ? faulty.failing_reads : faulty.failing_writes) = {1};
    memory.contents["n.qrn"] = mixed_archive();
    std::string reason;
    const platform::FileHandle in = faulty.open("n.qrn", platform::OpenMode::kReadOnly, reason);
    const platform::FileHandle out =
        faulty.open("o.parquet", platform::OpenMode::kReadWrite, reason);
    archive::Failure failure;
    ParquetStream stream({}, {}, faulty, out, "o.parquet", failure,
                         {1, kRowGroupBytes, kPageBytes});
    const bool put = stream.put_archive(in, "n.qrn", "n.qrn");
    // finish runs only when put_archive succeeded, so either one failing is enough for the check.
    EXPECT_FALSE(put && stream.finish());
    // The failure names the file whose operation failed: the archive for a read, the output for a
    // write.
    EXPECT_EQ(failure.file, reading ? "n.qrn" : "o.parquet");
    EXPECT_FALSE(failure.reason.empty());
  }
}

// The compact protocol packs a field header into one byte: the id's delta from the previous field
// in the high nibble, the type in the low. When the delta exceeds 15, it writes the type byte and
// then the zigzag varint id. Each nested struct starts its ids again from zero.
TEST(ThriftWriter, TheCompactProtocolsBytes) {
  ThriftWriter out;
  out.field_i32(1, 7);         // short header 0x15, zigzag 14
  out.field_i64(3, -1);        // delta 2: 0x26, zigzag 1
  out.begin_struct_field(20);  // delta 17: long form 0x0C, zigzag id 40
  out.field_binary(1, "ab");   // nested ids start again: 0x18
  out.field_bool(2, true);     // 0x11
  out.field_bool(3, false);    // 0x12
  out.end_struct();
  out.begin_list_field(21, ThriftWriter::kI32, 2);  // back in the outer struct: delta 1
  out.element_i32(-2);
  out.element_i32(300);                                 // zigzag 600: 0xD8 0x04
  out.begin_list_field(22, ThriftWriter::kBinary, 15);  // long list header
  for (int k = 0; k < 15; ++k) out.element_binary("");
  out.end_struct();
  // Traced: 0x15 0x0E, then 0x26 0x01, then 0x0C 0x28 for field 20. Next come 0x18 with length 2
  // and "ab", the two bools, and 0x00 to close the nested struct. List 21 is 0x19, then 0x25
  // packing size 2 with type 5, -2 as zigzag 0x03, and 300 as 0xD8 0x04. List 22 is 0x19, then
  // 0xF8 and the size as 0x0F, fifteen zero lengths, and a final 0x00 ending the outer struct.
  const std::string expected =
      "\x15\x0E\x26\x01\x0C\x28\x18\x02"
      "ab\x11\x12\x00"
      "\x19\x25\x03\xD8\x04"
      "\x19\xF8\x0F"s +
      std::string(15, '\0') + "\x00"s;
  EXPECT_EQ(out.bytes(), expected);
}

}  // namespace
}  // namespace varnok::report
