// The Win32 platform layer on the real system calls, under Windows or Wine.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "archive_builder.hpp"
#include "platform/clock.hpp"
#include "platform/platform.hpp"

namespace varnok::test {
namespace {

using platform::FileHandle;
using platform::kInvalidFile;
using platform::OpenMode;

// Each file test runs once per mode, so both open modes must behave alike wherever a test loops
// over this array.
constexpr OpenMode kModes[] = {OpenMode::kReadWrite, OpenMode::kReadOnly};

// Gives each test the object returned by platform::system_files and its own ScratchDirectory;
// path() joins a name onto that directory.
class Win32Files : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return (directory_ / name).string(); }

  // A failed open is recorded with its reason, but the handle is still returned, so the test goes
  // on and reports later failures too.
  FileHandle open(const std::string& name, OpenMode mode) {
    std::string reason;
    const FileHandle file = files_.open(path(name).c_str(), mode, reason);
    EXPECT_NE(file, kInvalidFile) << reason;
    return file;
  }

  void close(FileHandle file) {
    std::string reason;
    EXPECT_TRUE(files_.close(file, reason)) << reason;
  }

  platform::Files& files_ = platform::system_files();
  ScratchDirectory directory_;
};

TEST_F(Win32Files, EveryModeCreatesAMissingFileEmpty) {
  for (const OpenMode mode : kModes) {
    // Casting the enumerator to int gives each mode its own file name, so the second pass cannot
    // find the file the first pass created.
    const std::string name = "new" + std::to_string(static_cast<int>(mode));
    // Opening and closing at once must leave a new, empty file in either mode.
    close(open(name, mode));
    EXPECT_EQ(read_file(directory_ / name), "");
  }
}

TEST_F(Win32Files, AnOpenFileAdmitsNoOtherOpener) {
  write_file(directory_ / "held", "content");
  // While the file is held in either mode, a second open in either mode fails with the fixed
  // sharing message.
  for (const OpenMode holding : kModes) {
    const FileHandle held = open("held", holding);
    for (const OpenMode second : kModes) {
      std::string reason;
      EXPECT_EQ(files_.open(path("held").c_str(), second, reason), kInvalidFile);
      EXPECT_EQ(reason, "the file is in use by another process");
    }
    // Nor another program that asks to share everything.
    const HANDLE other = CreateFileA(path("held").c_str(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Even a caller offering every share flag is refused, so the layer's handle itself must grant
    // no sharing.
    EXPECT_EQ(other, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    // Closes the other handle only if the expectation above failed, so it cannot hold the file
    // through the next pass.
    if (other != INVALID_HANDLE_VALUE) CloseHandle(other);
    close(held);
  }
  // After every refused open, the content is still intact, so no open along the way truncated the
  // file.
  close(open("held", OpenMode::kReadOnly));
  EXPECT_EQ(read_file(directory_ / "held"), "content");
}

TEST_F(Win32Files, AFileHeldElsewhereCannotBeOpened) {
  // Share mode 0 with OPEN_ALWAYS creates the file and holds it exclusively; the layer must report
  // this with the same message as its own handles.
  const HANDLE other = CreateFileA(path("elsewhere").c_str(), GENERIC_READ, 0, nullptr, OPEN_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  for (const OpenMode mode : kModes) {
    std::string reason;
    EXPECT_EQ(files_.open(path("elsewhere").c_str(), mode, reason), kInvalidFile);
    EXPECT_EQ(reason, "the file is in use by another process");
  }
  CloseHandle(other);
}

TEST_F(Win32Files, OtherFailuresGiveTheSystemMessageOnOneLine) {
  std::string reason;
  // A path under a missing directory fails for a reason other than sharing, so the reason is the
  // system's own text.
  const std::string missing = path("no such directory") + "\\file";
  EXPECT_EQ(files_.open(missing.c_str(), OpenMode::kReadWrite, reason), kInvalidFile);
  EXPECT_FALSE(reason.empty());
  // That text must carry no line breaks and no trailing space.
  EXPECT_EQ(reason.find_first_of("\r\n"), std::string::npos) << reason;
  EXPECT_NE(reason.back(), ' ') << reason;
  EXPECT_NE(reason, "the file is in use by another process");
}

TEST_F(Win32Files, ReadsComeShortAtTheEndThenGiveZero) {
  write_file(directory_ / "five", "12345");
  const FileHandle file = open("five", OpenMode::kReadOnly);
  char buffer[8] = {};
  std::string reason;
  // With 5 bytes in the file, asking for 3 gives 3, then asking for 8 gives the remaining 2, then
  // 0 marks the end.
  EXPECT_EQ(files_.read(file, buffer, 3, reason), 3);
  EXPECT_EQ(std::string(buffer, 3), "123");
  EXPECT_EQ(files_.read(file, buffer, sizeof buffer, reason), 2);
  EXPECT_EQ(std::string(buffer, 2), "45");
  EXPECT_EQ(files_.read(file, buffer, sizeof buffer, reason), 0);
  close(file);
}

TEST_F(Win32Files, AReadAtAnOffsetTakesThoseBytesThenZeroAtTheEnd) {
  write_file(directory_ / "f", "0123456789");
  std::string reason;
  const FileHandle file = platform::open_existing_for_reading(path("f").c_str(), reason);
  ASSERT_NE(file, kInvalidFile) << reason;
  char buffer[8] = {};
  // Reads 4 bytes at offset 6 of "0123456789", giving "6789".
  EXPECT_EQ(files_.read_at(file, buffer, 4, 6, reason), 4);
  EXPECT_EQ(std::string(buffer, 4), "6789");
  EXPECT_EQ(files_.read_at(file, buffer, 3, 1, reason), 3);  // backwards too
  EXPECT_EQ(std::string(buffer, 3), "123");
  EXPECT_EQ(files_.read_at(file, buffer, 8, 8, reason), 2);  // up to the end
  EXPECT_EQ(files_.read_at(file, buffer, 8, 10, reason), 0);
  // The offset 2^33 has all-zero low 32 bits; cutting it to 32 bits would read "01234567" and
  // return 8, so 0 shows the full 64-bit offset is used.
  EXPECT_EQ(files_.read_at(file, buffer, 8, std::int64_t{1} << 33, reason), 0);
  close(file);
}

TEST_F(Win32Files, AccessFollowsTheMode) {
  write_file(directory_ / "data", "abc");
  std::string reason;
  char buffer[4];
  const FileHandle read_only = open("data", OpenMode::kReadOnly);
  // A write on a read-only handle fails and gives a reason.
  EXPECT_FALSE(files_.write(read_only, "x", 1, reason));
  EXPECT_FALSE(reason.empty());
  // The handle still reads after the refused write: 3 bytes, though 4 were asked for.
  EXPECT_EQ(files_.read(read_only, buffer, sizeof buffer, reason), 3);
  close(read_only);
  EXPECT_EQ(read_file(directory_ / "data"), "abc");
}

// A replacement keeps the hidden attribute of the file it replaces. (A
// read-only file cannot be replaced on Windows, as its open for writing fails;
// Wine run as root opens it all the same, so that is not tested here.)
TEST_F(Win32Files, AReplacementKeepsAHiddenFileHidden) {
  write_file(directory_ / "hidden.csv", "earlier");
  ASSERT_TRUE(SetFileAttributesA(path("hidden.csv").c_str(), FILE_ATTRIBUTE_HIDDEN));
  std::string reason;
  platform::Replacement replacement;
  // begin_replace supplies the output handle that receives the new content; commit_replace puts it
  // in place of the named file.
  ASSERT_TRUE(files_.begin_replace(path("hidden.csv").c_str(), replacement, reason)) << reason;
  EXPECT_TRUE(files_.write(replacement.output, "new", 3, reason)) << reason;
  EXPECT_TRUE(files_.commit_replace(replacement, reason)) << reason;
  EXPECT_NE(GetFileAttributesA(path("hidden.csv").c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
  EXPECT_EQ(read_file(directory_ / "hidden.csv"), "new");
  // Only the replaced file remains, so the replacement leaves no other file behind.
  EXPECT_EQ(file_names(directory_.path()), std::vector<std::string>{"hidden.csv"});
}

// The layer's reading, taken between two system readings, must match the date of one of them; hour
// and second are only range-checked.
TEST(Win32Clock, ReadsTheLocalTime) {
  SYSTEMTIME before;
  GetLocalTime(&before);
  const platform::LocalTime now = platform::local_time();
  SYSTEMTIME after;
  GetLocalTime(&after);
  // The date of either reading: midnight may pass in between.
  const auto same_day = [&](const SYSTEMTIME& t) {
    return now.year == t.wYear && now.month == t.wMonth && now.day == t.wDay;
  };
  EXPECT_TRUE(same_day(before) || same_day(after));
  EXPECT_GE(now.hour, 0);
  EXPECT_LE(now.hour, 23);
  EXPECT_GE(now.second, 0);
  EXPECT_LE(now.second, 59);
}

TEST(Win32Clock, AnInstalledSourceIsReadUntilRemoved) {
  const platform::ClockSource fixed = [] { return platform::LocalTime{2008, 3, 7, 13, 45, 7}; };
  // set_clock_source returns the source it replaces, so the previous one can be put back at the
  // end.
  const platform::ClockSource previous = platform::set_clock_source(fixed);
  EXPECT_EQ(platform::local_time().year, 2008);
  EXPECT_EQ(platform::local_time().minute, 45);
  // Restoring the previous source hands back the fixed one, showing it was the installed source;
  // later tests then read the real clock again.
  EXPECT_EQ(platform::set_clock_source(previous), fixed);
}

TEST(Win32ErrorLine, IsOneLineWithCrLfOnStandardError) {
  ScratchDirectory directory;
  const std::string name = (directory / "stderr").string();
  // The handle is not inheritable; it exists only to stand in as standard error.
  SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, FALSE};
  const HANDLE file = CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &attributes,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  const HANDLE previous = GetStdHandle(STD_ERROR_HANDLE);
  // Standard error is redirected only for the single call, and is restored before the file is
  // closed and checked.
  SetStdHandle(STD_ERROR_HANDLE, file);
  platform::write_error_line("VarnokGameNews: something failed");
  SetStdHandle(STD_ERROR_HANDLE, previous);
  CloseHandle(file);
  // The message is written unchanged, followed by exactly one CR LF.
  EXPECT_EQ(read_file(directory / "stderr"), "VarnokGameNews: something failed\r\n");
}

}  // namespace
}  // namespace varnok::test
