// The names section of the platform layer on the system's own files: which
// names stand for one file (identify, same_file), folders made on demand, and
// anonymous scratch files. Runs natively and, for the Win32 layer, under Wine
// (links only on POSIX).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "archive_builder.hpp"
#include "faulty_files.hpp"
#include "platform/platform.hpp"

namespace varnok::test {
namespace {

using platform::FileIdentity;
using platform::FileKind;

// Reports a failed identify with the name and the system's reason but still returns whatever
// `identity` holds, so the caller's comparisons run and each pair is reported.
FileIdentity identity_of(const std::string& name) {
  FileIdentity identity;
  std::string reason;
  EXPECT_TRUE(platform::identify(name.c_str(), identity, reason)) << name << ": " << reason;
  return identity;
}

TEST(FileIdentities, EverySpellingOfOneFileIsTheSameFileAndOthersAreNot) {
  ScratchDirectory directory;
  write_file(directory / "news.qrn", "archive");
  write_file(directory / "other.qrn", "archive");  // same content, another file
  std::filesystem::create_directory(directory / "d");
  // Relative cases such as "news.qrn" and "d/../news.qrn" resolve inside the scratch directory
  // only while this object lives, so it must come before any identify call.
  const InDirectory inside(directory.path());
  const std::string absolute = (directory / "news.qrn").string();

  struct Case {
    std::string a;
    std::string b;
    bool same;
  };
  // Each pair is true exactly when both spellings lead to one file; "no/such" has no folder
  // either, so those names can only match through their spelling.
  std::vector<Case> cases = {
      {"news.qrn", "news.qrn", true},
      {"news.qrn", "./news.qrn", true},
      {"news.qrn", absolute, true},
      {"news.qrn", "d/../news.qrn", true},
      {"news.qrn", "other.qrn", false},
      {"news.qrn", "d", false},
      // Names that do not exist yet: their folder and the rest of the name.
      {"d/new.csv", "d/./new.csv", true},
      {"d/new.csv", (directory / "d" / "new.csv").string(), true},
      {"d/new.csv", "new.csv", false},
      {"d/new.csv", "d/other.csv", false},
      {"no/such/x.csv", "./no/such/x.csv", true},
      {"no/such/x.csv", "no/such/y.csv", false},
      {"no/such/x.csv", "no/x.csv", false},
      {"new.csv", "news.qrn", false},
  };
#if !defined(_WIN32)
  // A relative link target resolves from the link's folder, so "link.qrn" reaches "news.qrn";
  // "dangling.csv" must match "d/planned.csv" although neither file exists.
  std::filesystem::create_symlink("news.qrn", directory / "link.qrn");
  std::filesystem::create_hard_link(directory / "news.qrn", directory / "hard.qrn");
  std::filesystem::create_symlink("d/planned.csv", directory / "dangling.csv");
  std::filesystem::create_directory_symlink("d", directory / "dlink");
  cases.insert(cases.end(), {
                                {"news.qrn", "link.qrn", true},
                                {"news.qrn", "hard.qrn", true},
                                {"d/new.csv", "dlink/new.csv", true},
                                {"dangling.csv", "d/planned.csv", true},
                                {"dangling.csv", "dlink/planned.csv", true},
                                {"dangling.csv", "planned.csv", false},
                            });
#else
  // On Windows the cases expect names that differ only in letter case to be one file.
  cases.insert(cases.end(), {{"NEWS.QRN", "news.qrn", true}, {"d/NEW.csv", "d/new.csv", true}});
#endif
  // Both names are identified before comparing, so a failed identify shows up twice: once from
  // identity_of and once from the mismatch.
  for (const Case& c : cases) {
    const FileIdentity a = identity_of(c.a);
    const FileIdentity b = identity_of(c.b);
    EXPECT_EQ(platform::same_file(a, b), c.same) << c.a << " and " << c.b;
  }

  EXPECT_EQ(identity_of("news.qrn").kind, FileKind::kRegular);
  // 7 is the length of "archive", written to the file above.
  EXPECT_EQ(identity_of("news.qrn").size, 7);
  // A folder counts as kOther, not kRegular, which is also why the "news.qrn" and "d" pair must
  // differ.
  EXPECT_EQ(identity_of("d").kind, FileKind::kOther);
  EXPECT_EQ(identity_of("d/new.csv").kind, FileKind::kMissing);
}

#ifndef _WIN32
// Linux only: under Wine every Unix path is on one drive with one volume
// serial number, so the pair below would name one volume there.
TEST(FileIdentities, FilesOfOneIndexOnTwoVolumesAreNotTheSame) {
  // The roots of /proc and /sys: two file systems, inode 1 on both (Linux).
  FileIdentity proc;
  // The test goes on only for two folders that share an index, the one case where the volume alone
  // must tell them apart.
  FileIdentity sys;
  std::string reason;
  if (!platform::identify("/proc", proc, reason) || !platform::identify("/sys", sys, reason) ||
      proc.kind != FileKind::kOther || sys.kind != FileKind::kOther || proc.index != sys.index) {
    GTEST_SKIP() << "no two folders of one index on two volumes here";
  }
  EXPECT_NE(proc.volume, sys.volume);
  EXPECT_FALSE(platform::same_file(proc, sys));
}
#endif

TEST(FileIdentities, AnOpenFileIsTheFileOfItsName) {
  ScratchDirectory directory;
  write_file(directory / "news.qrn", "archive");
  write_file(directory / "other.qrn", "archive");
  std::string reason;
  const platform::FileHandle file =
      platform::open_existing_for_reading((directory / "news.qrn").string().c_str(), reason);
  ASSERT_NE(file, platform::kInvalidFile) << reason;
  FileIdentity opened;
  EXPECT_TRUE(platform::identify(file, opened, reason)) << reason;
  // Closed before the comparisons, so they rest only on the identity values taken from the open
  // handle.
  platform::system_files().close(file, reason);
  EXPECT_TRUE(platform::same_file(opened, identity_of((directory / "news.qrn").string())));
  EXPECT_FALSE(platform::same_file(opened, identity_of((directory / "other.qrn").string())));
}

TEST(Folders, AreMadeWithTheFoldersAboveThem) {
  ScratchDirectory directory;
  write_file(directory / "file", "x");
  std::string reason;
  for (const std::string& name :
       {std::string("a/b/c"), std::string("a/b/c/"), std::string("a/b"), std::string("a/./e//f")}) {
    EXPECT_TRUE(platform::create_directories((directory / name).string().c_str(), reason))
        << name << ": " << reason;
    EXPECT_TRUE(std::filesystem::is_directory(directory / name)) << name;
  }
  // A file in the way: refused, and nothing is made below it.
  for (const std::string& name : {std::string("file"), std::string("file/g")}) {
    // Cleared so that a non-empty reason below proves this very call set it.
    reason.clear();
    EXPECT_FALSE(platform::create_directories((directory / name).string().c_str(), reason)) << name;
    EXPECT_FALSE(reason.empty()) << name;
  }
  // A refusal must leave the file in the way unchanged.
  EXPECT_EQ(read_file(directory / "file"), "x");
}

// Sets an environment variable for the object's lifetime.
class Environment {
 public:
  // The earlier value is copied into a string, since the pointer getenv returns may not stay valid
  // once the variable changes.
  Environment(const char* name, const std::string& value) : name_(name) {
    const char* earlier = std::getenv(name);
    had_ = earlier != nullptr;
    if (had_) earlier_ = earlier;
    set(value.c_str());
  }
  // Restores the earlier value, or removes the variable if there was none.
  ~Environment() { set(had_ ? earlier_.c_str() : nullptr); }
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;

 private:
  void set(const char* value) {
#if defined(_WIN32)
    _putenv_s(name_, value != nullptr ? value : "");
#else
    if (value != nullptr) {
      setenv(name_, value, 1);
    } else {
      unsetenv(name_);
    }
#endif
  }
  // Only the pointer is kept, so the name must outlive the object; the callers pass string
  // literals.
  const char* name_;
  bool had_ = false;
  std::string earlier_;
};

TEST(ScratchFiles, HoldWhatIsWrittenAndLeaveNoName) {
  ScratchDirectory directory;
  const std::string folder = directory.path().string();
#if defined(_WIN32)
  // Points scratch files into the scratch directory, so file_names below sees any name they leave.
  const Environment tmp("TMP", folder);
  const Environment temp("TEMP", folder);
#else
  const Environment tmpdir("TMPDIR", folder);
#endif
  std::string reason;
  const platform::FileHandle scratch = platform::create_scratch_file(reason);
  ASSERT_NE(scratch, platform::kInvalidFile) << reason;
  platform::Files& files = platform::system_files();
  const std::string content(100000, 'q');
  ASSERT_TRUE(files.write(scratch, content.data(), content.size(), reason)) << reason;
  ASSERT_TRUE(platform::seek(scratch, 0, reason)) << reason;
  // One byte more than was written, so an extra byte read back would show as a size mismatch.
  std::string back(content.size() + 1, '\0');
  std::size_t got = 0;
  // count starts at 1 only to enter the loop; it ends when read returns 0, and adding that last 0
  // leaves got unchanged.
  for (std::int64_t count = 1; count > 0; got += static_cast<std::size_t>(count)) {
    count = files.read(scratch, back.data() + got, back.size() - got, reason);
    // Stops before kReadFailed could be added to got.
    ASSERT_NE(count, platform::kReadFailed) << reason;
  }
  back.resize(got);
  EXPECT_TRUE(back == content);
#if !defined(_WIN32)
  // Anonymous while open (O_TMPFILE, or removed at once).
  EXPECT_EQ(file_names(directory.path()), std::vector<std::string>{});
#endif
  EXPECT_TRUE(files.close(scratch, reason)) << reason;
  // Closing must not leave a named file behind either.
  EXPECT_EQ(file_names(directory.path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace varnok::test
