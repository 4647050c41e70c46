// Files replaced whole through the platform seam, on the system's own files:
// the earlier content stays until the commit, and nothing of the temporary
// file stays after a commit, an abandon or a failure. Runs natively and, for
// the Win32 layer, under Wine.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive_builder.hpp"
#include "platform/platform.hpp"

namespace varnok::test {
namespace {

using platform::kInvalidFile;
using platform::Replacement;

// Held by this very program through another open: the words for it.
#if defined(_WIN32)
constexpr char kInUse[] = "the file is in use by another process";
#else
constexpr char kInUse[] = "the file is in use by this program";
#endif

class Replacing : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return (directory_ / name).string(); }

  // Begins replacing `name` and writes `content`; false (with a test
  // failure) when the begin fails.
  bool begin_writing(const std::string& name, const std::string& content) {
    std::string reason;
    if (!files_.begin_replace(path(name).c_str(), replacement_, reason)) {
      ADD_FAILURE() << reason;
      return false;
    }
    EXPECT_NE(replacement_.output, kInvalidFile);
    EXPECT_TRUE(files_.write(replacement_.output, content.data(), content.size(), reason))
        << reason;
    return true;
  }

  platform::Files& files_ = platform::system_files();
  ScratchDirectory directory_;
  Replacement replacement_;
};

TEST_F(Replacing, CommitPutsTheWholeContentInPlace) {
  const std::string content(300 * 1024, 'n');
  for (const bool earlier : {true, false}) {
    SCOPED_TRACE(earlier ? "over an earlier, longer file" : "a new file");
    const std::string name = earlier ? "earlier.csv" : "new.csv";
    if (earlier) write_file(directory_ / name, std::string(400 * 1024, 'e'));
    ASSERT_TRUE(begin_writing(name, content));
    EXPECT_EQ(std::filesystem::exists(directory_ / name), earlier) << "before the commit";
    std::string reason;
    EXPECT_TRUE(files_.commit_replace(replacement_, reason)) << reason;
    EXPECT_EQ(replacement_.output, kInvalidFile);
    EXPECT_TRUE(read_file(directory_ / name) == content) << "not the whole new content";
  }
  EXPECT_EQ(file_names(directory_.path()), (std::vector<std::string>{"earlier.csv", "new.csv"}));
}

TEST_F(Replacing, AbandonKeepsTheEarlierContentAndLeavesNoTemporary) {
  write_file(directory_ / "report.csv", "earlier content");
  ASSERT_TRUE(begin_writing("report.csv", "new content"));
  files_.abandon_replace(replacement_);
  EXPECT_EQ(read_file(directory_ / "report.csv"), "earlier content");

  ASSERT_TRUE(begin_writing("never.csv", "new content"));
  files_.abandon_replace(replacement_);
  EXPECT_EQ(file_names(directory_.path()), std::vector<std::string>{"report.csv"});

  // Released: a new replacement of the same file goes ahead.
  ASSERT_TRUE(begin_writing("report.csv", "third"));
  std::string reason;
  EXPECT_TRUE(files_.commit_replace(replacement_, reason)) << reason;
  EXPECT_EQ(read_file(directory_ / "report.csv"), "third");
}

TEST_F(Replacing, AFileHeldElsewhereIsInUseAndKeepsItsContent) {
  write_file(directory_ / "report.csv", "earlier content");
  std::string reason;
  // Held by an open through the seam, then by a replacement under way.
  const platform::FileHandle held =
      files_.open(path("report.csv").c_str(), platform::OpenMode::kReadWrite, reason);
  ASSERT_NE(held, kInvalidFile) << reason;
  Replacement second;
  EXPECT_FALSE(files_.begin_replace(path("report.csv").c_str(), second, reason));
  EXPECT_EQ(reason, kInUse);
  EXPECT_TRUE(files_.close(held, reason)) << reason;

  ASSERT_TRUE(begin_writing("report.csv", "first"));
  reason.clear();
  EXPECT_FALSE(files_.begin_replace(path("report.csv").c_str(), second, reason));
  EXPECT_EQ(reason, kInUse);
  EXPECT_EQ(files_.open(path("report.csv").c_str(), platform::OpenMode::kReadOnly, reason),
            kInvalidFile);
  EXPECT_EQ(reason, kInUse);
  EXPECT_TRUE(files_.commit_replace(replacement_, reason)) << reason;
  EXPECT_EQ(read_file(directory_ / "report.csv"), "first");
  EXPECT_EQ(file_names(directory_.path()), std::vector<std::string>{"report.csv"});
}

TEST_F(Replacing, AnyNumberOfReplacementsMayBeUnderWayAtOnce) {
  // More than any fixed table of temporaries would hold (varnok -j goes to
  // 1024); half of them over earlier files.
  constexpr std::size_t kCount = 100;
  std::vector<Replacement> replacements(kCount);
  std::string reason;
  for (std::size_t k = 0; k < kCount; ++k) {
    const std::string name = std::string("r").append(std::to_string(k)).append(".csv");
    if (k % 2 == 0) write_file(directory_ / name, "earlier");
    ASSERT_TRUE(files_.begin_replace(path(name).c_str(), replacements[k], reason))
        << "replacement " << k << ": " << reason;
    const std::string content = "new " + std::to_string(k);
    EXPECT_TRUE(files_.write(replacements[k].output, content.data(), content.size(), reason));
  }
  // Each temporary beside its file, recognisable as one: NAME.<...>.partial.
  std::size_t temporaries = 0;
  for (const std::string& name : file_names(directory_.path())) {
    if (!name.ends_with(".partial")) continue;
    ++temporaries;
    EXPECT_EQ(name.compare(0, 1, "r"), 0) << name;
    EXPECT_NE(name.find(".csv."), std::string::npos) << name;
  }
  EXPECT_EQ(temporaries, kCount);
  for (std::size_t k = 0; k < kCount; ++k) {
    EXPECT_TRUE(files_.commit_replace(replacements[k], reason)) << k << ": " << reason;
  }
  for (std::size_t k = 0; k < kCount; ++k) {
    EXPECT_EQ(read_file(directory_ / (std::string("r").append(std::to_string(k)).append(".csv"))),
              "new " + std::to_string(k));
  }
  EXPECT_EQ(file_names(directory_.path()).size(), kCount) << "a temporary is left";
}

TEST_F(Replacing, OtherFailuresToBeginGiveTheSystemReason) {
  std::string reason;
  EXPECT_FALSE(
      files_.begin_replace(path("no such directory/report.csv").c_str(), replacement_, reason));
  EXPECT_NE(reason, "");
  EXPECT_NE(reason, kInUse);
  EXPECT_EQ(replacement_.output, kInvalidFile);
  EXPECT_TRUE(file_names(directory_.path()).empty());
}

TEST_F(Replacing, ADeviceIsWrittenStraightThrough) {
#if defined(_WIN32)
  const char* device = "NUL";
#else
  const char* device = "/dev/null";
#endif
  std::string reason;
  ASSERT_TRUE(files_.begin_replace(device, replacement_, reason)) << reason;
  EXPECT_EQ(replacement_.temporary, "");
  EXPECT_TRUE(files_.write(replacement_.output, "abc", 3, reason)) << reason;
  EXPECT_TRUE(files_.commit_replace(replacement_, reason)) << reason;
  ASSERT_TRUE(files_.begin_replace(device, replacement_, reason)) << reason;
  files_.abandon_replace(replacement_);
#if !defined(_WIN32)
  EXPECT_TRUE(std::filesystem::is_character_file(device));
#endif
}

}  // namespace
}  // namespace varnok::test
