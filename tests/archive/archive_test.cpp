// The one way into an archive: Input (its file, whether its size can be
// trusted, its survey) and Entries (the count, each header, each text), over
// files in memory.
#include <gtest/gtest.h>

#include <memory>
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
