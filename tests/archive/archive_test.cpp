// The one way into an archive: Input (its file, whether its size can be
// trusted, its survey) and Entries (the count, each header, each text), over
// files in memory.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "archive/archive.hpp"
#include "archive_builder.hpp"
#include "faulty_files.hpp"
#include "memory_files.hpp"

namespace varnok::archive {
namespace {

struct Read {
  std::vector<std::uint32_t> numbers;
  std::vector<std::string> texts;
  bool done = false;
  Findings findings;
};

// Every entry of the file `name` with its text (flattened or not), or
// passed over by seeking.
Read read_all(test::MemoryFiles& files, const std::string& name, bool flatten, bool seeking) {
  Read read;
  Input input(files);
  Failure failure;
  EXPECT_TRUE(input.open(name, name, failure)) << failure.reason;
  const auto buffer = std::make_unique<char[]>(64);
  Reader reader = input.reader(buffer.get(), 64, failure, seeking);
  Entries entries(reader);
  EntryHeader header;
  while (entries.next(header)) {
    read.numbers.push_back(entries.number());
    std::string text;
    if (seeking) {
      EXPECT_TRUE(entries.skip_text(header));
    } else {
      EXPECT_TRUE(entries.read_text(header, text, flatten));
    }
    read.texts.push_back(text);
  }
  read.done = entries.done() && entries.finish();
  read.findings = input.findings();
  return read;
}

TEST(ArchiveEntries, EachEntryOnceAndTheEndWhereTheFileEnds) {
  test::MemoryFiles files;
  const std::string sound =
      test::build_archive({{1, "a\r\nb"}, {2, ""}, {3, std::string(100, 'x')}});
  files.contents["sound.qrn"] = sound;
  // Cut inside the third text: the declared count says 3, the file holds 2.
  files.contents["cut.qrn"] = test::cut(sound, sound.size() - 50);
  // Declares 5 entries and holds 3: the entries end at the file's end, not
  // at 5 entries of zeros; the same with a header cut short, which is handed
  // out.
  files.contents["short.qrn"] = test::build_archive(5, {{1, "a"}, {2, "b"}, {3, "c"}});
  files.contents["header.qrn"] = files.contents["short.qrn"] + "\x05";

  for (const bool seeking : {false, true}) {
    const Read whole = read_all(files, "sound.qrn", true, seeking);
    EXPECT_EQ(whole.numbers, (std::vector<std::uint32_t>{1, 2, 3}));
    EXPECT_TRUE(whole.done);
    EXPECT_TRUE(whole.findings.problems.empty());
    EXPECT_EQ(whole.findings.size, sound.size());
    if (!seeking) {
      EXPECT_EQ(whole.texts[0], "a b");
      EXPECT_EQ(whole.texts[2], std::string(100, 'x'));
    }

    const Read cut = read_all(files, "cut.qrn", false, seeking);
    EXPECT_EQ(cut.numbers, (std::vector<std::uint32_t>{1, 2, 3})) << seeking;
    EXPECT_TRUE(cut.done);
    ASSERT_EQ(cut.findings.problems.size(), 1u);
    EXPECT_EQ(cut.findings.problems[0].kind, Problem::Kind::kTextCutShort);
    EXPECT_EQ(cut.findings.present, 2u);

    const Read short_file = read_all(files, "short.qrn", false, seeking);
    EXPECT_EQ(short_file.numbers, (std::vector<std::uint32_t>{1, 2, 3})) << seeking;
    EXPECT_EQ(short_file.findings.present, 3u);
    EXPECT_FALSE(short_file.findings.problems.empty());

    const Read header_cut = read_all(files, "header.qrn", false, seeking);
    EXPECT_EQ(header_cut.numbers, (std::vector<std::uint32_t>{1, 2, 3, 4})) << seeking;
    EXPECT_EQ(header_cut.findings.problems[0].kind, Problem::Kind::kHeaderCutShort);
  }
  EXPECT_EQ(read_all(files, "sound.qrn", false, false).texts[0], "a\r\nb");
  EXPECT_EQ(files.open_count(), 0u);
}

// Inputs that people take for archives: each is refused in the words of
// not_an_archive, read through or passed over, from a file or a stream; a
// damaged archive that looks like nothing else is not.
TEST(ArchiveSurvey, AnUnsoundInputOfAnotherFormIsNotAnArchive) {
  const std::string csv_body = "\"2008-12-25\",\"Merry Christmas\"\r\n";
  const struct {
    std::string bytes;
    const char* looks_like;  // null: read as an archive
  } cases[] = {
      {"PAR1\x15\x04\x15\x80\x01" + std::string(3000, '\x07') + "PAR1", "Parquet"},
      {std::string("\x1F\x8B\x08\x00\x00\x00\x00\x00\x02\x03", 10) + std::string(200, '\x91'),
       "gzip"},
      {std::string("PK\x03\x04\x14\x00\x00\x00", 8) + std::string(300, '\x01'), "zip"},
      {std::string("PK\x05\x06", 4) + std::string(18, '\0'), "zip"},
      {std::string("\x28\xB5\x2F\xFD\x24\x10\x81\x00", 8) + std::string(90, 'z'), "zstd"},
      {std::string("\xFD"
                   "7zXZ\x00\x00\x04\xE6",
                   10) +
           std::string(90, '\x10'),
       "xz"},
      {"BZh91AY&SY" + std::string(90, '\x10'), "bzip2"},
      {"\xEF\xBB\xBF"
       "Nachrichten vom Tag\r\n",
       "UTF-8 text"},
      {"\xEF\xBB\xBF"
       "date,text\r\n" +
           csv_body,
       "a CSV report"},
      {"date,text\r\n" + csv_body, "a CSV report"},
      {"archive;entry;day;date;text\n" + std::string(70000, 'x'), "a CSV report"},
      {"DATE\tTEXT\n2008-12-25\tx\n", "a CSV report"},
      {"text\n", "a CSV report"},
      {"Date,Game News Entry\r\n12-25-2008,x\r\n", "the legacy report"},
      {"{\"entry\":1,\"day\":39807,\"date\":\"2008-12-25\",\"text\":\"x\"}\n", "JSON"},
      {"  {\n  \"a\": 1\n}\n", "JSON"},
      {"Dear diary,\nnothing happened today.\n", "text"},
      {"no line end but the whole file", "text"},
      {"\xC3\xA9t\xC3\xA9 caf\xE9\r\n", "text"},
      // Damaged archives: their header bytes hold NULs and controls.
      {test::cut(test::build_archive({{39807, "Merry Christmas"}, {39808, "x"}}), 12), nullptr},
      {test::build_archive({{39807, "a"}}) + "trailing\n", nullptr},
      {test::build_archive(9, {{0x2020, "printable?\n", 0x2020}}), nullptr},
      {"da\x01e,text\n", nullptr},
      {std::string("{x\0\x01", 4), nullptr},
      {"dates,text\r\n" + std::string(20, '\x02'), nullptr},
      {"date,txt\r\n" + std::string(20, '\x02'), nullptr},
  };
  for (const auto& c : cases) {
    test::MemoryFiles files;
    files.contents["in"] = c.bytes;
    const std::string expected =
        c.looks_like == nullptr
            ? ""
            : std::string("not a news archive (it looks like ") + c.looks_like + ")";
    for (const bool seeking : {false, true}) {
      const Read read = read_all(files, "in", false, seeking);
      ASSERT_FALSE(read.findings.problems.empty()) << c.bytes;
      EXPECT_EQ(not_an_archive(read.findings), expected) << c.bytes << " seeking " << seeking;
    }
    // A stream (no size to trust), as check surveys it.
    std::string reason;
    Findings findings;
    Failure failure;
    const platform::FileHandle file = files.open_for_reading("in", reason);
    ASSERT_TRUE(examine(files, file, false, -1, "in", findings, failure)) << failure.reason;
    files.close(file, reason);
    EXPECT_EQ(not_an_archive(findings), expected) << c.bytes << " stream";
  }
}

// A sound archive is never refused, whatever its first bytes: random ones,
// and ones whose count and first header spell another form's start.
TEST(ArchiveSurvey, ASoundArchiveIsNeverRefused) {
  std::mt19937 random(35);
  const auto bytes = [&](std::size_t size, bool printable) {
    std::string text(size, '\0');
    for (char& c : text) {
      c = static_cast<char>(printable ? ' ' + random() % 95 : random() % 256);
    }
    return text;
  };
  const auto sound = [&](std::string first, bool printable) {
    // `first` (up to 8 bytes) becomes the count and the first header.
    first.resize(8, '\0');
    const auto field = [&](std::size_t at) {
      return static_cast<std::uint16_t>(static_cast<unsigned char>(first[at]) |
                                        static_cast<unsigned char>(first[at + 1]) << 8);
    };
    const std::uint16_t count = field(0);
    std::vector<test::NewsEntry> entries;
    if (count > 0) entries.emplace_back(field(2), bytes(field(6), printable), field(4));
    while (entries.size() < count) {
      entries.emplace_back(static_cast<std::uint16_t>(random()), bytes(random() % 4, printable),
                           static_cast<std::uint16_t>(random()));
    }
    return test::build_archive(entries);
  };
  std::vector<std::string> archives = {
      sound("PAR1\x15\x04\x15\x08", false),
      sound("{\"entry\":", true),
      sound("date,tex", true),
      sound("\xEF\xBB\xBF"
            "date,",
            true),
      sound("Date,Gam", true),
      sound("BZh91AY&", false),
      sound("PK\x03\x04\x14\x00\x08\x00", false),
      sound("\x1F\x8B\x08\x00\x00\x00", false),
      sound("text\n\n\0\0", true),
      sound("ab\ncd\n\x20\0", true),
  };
  // Random ones, of at most 1,023 entries.
  for (int k = 0; k < 200; ++k) {
    std::string first = bytes(8, k % 2 == 0);
    first[1] = static_cast<char>(random() % 4);
    archives.push_back(sound(first, k % 2 == 0));
  }
  for (const std::string& archive : archives) {
    test::MemoryFiles files;
    files.contents["in"] = archive;
    for (const bool seeking : {false, true}) {
      const Read read = read_all(files, "in", false, seeking);
      ASSERT_TRUE(read.findings.problems.empty());
      EXPECT_EQ(not_an_archive(read.findings), "") << archive.substr(0, 16);
    }
  }
}

TEST(ArchiveInput, AMissingFileIsAFailureWithItsName) {
  test::MemoryFiles files;
  Input input(files);
  Failure failure;
  EXPECT_FALSE(input.open("gone.qrn", "the archive", failure));
  EXPECT_EQ(failure.file, "the archive");
  EXPECT_FALSE(failure.reason.empty());
}

TEST(ArchiveText, FlattenPairsMakesEachCrLfOneBlank) {
  const struct {
    std::string in;
    std::string out;
  } kCases[] = {
      {"", ""},         {"a\r\nb", "a b"},  {"\r\n\r\n", "  "}, {"\r\r\n", "\r "},
      {"\n\r", "\n\r"}, {"end\r", "end\r"}, {"\r\n", " "},      {"a\nb\rc", "a\nb\rc"},
  };
  for (const auto& each : kCases) {
    std::string text = each.in;
    flatten_pairs(text);
    EXPECT_EQ(text, each.out) << each.in;
  }
}

TEST(ArchiveSurvey, TrailingBytesOfAStreamAreReadUpToTheBoundOnly) {
  test::ScratchDirectory directory;
  test::write_file(directory / "a.qrn", test::build_archive({{2, "x"}}) + std::string(10, 't'));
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
    Failure failure;
    test::FaultyFiles files;
    Reader reader(files, file, buffer, sizeof buffer, failure, "a.qrn");
    std::uint16_t count = 0;
    EntryHeader header;
    const char* data;
    std::size_t taken;
    ASSERT_TRUE(reader.read_count(count) && reader.read_header(header) &&
                reader.next(1, data, taken));
    std::uint64_t trailing = 0;
    bool more = false;
    EXPECT_TRUE(reader.rest(trailing, c.limit, more));
    EXPECT_EQ(trailing, c.count) << c.limit;
    EXPECT_EQ(more, c.more) << c.limit;
    // Never far past the bound: at most a buffer more is read.
    EXPECT_LE(files.reads, static_cast<int>(3 + c.limit / sizeof buffer + 2)) << c.limit;
    platform::system_files().close(file, reason);
  }
}

}  // namespace
}  // namespace varnok::archive
