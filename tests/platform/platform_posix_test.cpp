// The POSIX platform layer on the real system: what a replacement keeps of
// the file it replaces (permission bits, symbolic links), what stop signals
// leave, and files that are not regular files (FIFOs, devices). Every wait on
// a FIFO is bounded, so that a hang fails the test instead of blocking it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "archive_builder.hpp"
#include "platform/platform.hpp"

namespace varnok::test {
namespace {

using platform::kInvalidFile;
using platform::OpenMode;
using platform::Replacement;

mode_t permission_bits(const std::filesystem::path& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

// Sets the umask for the object's lifetime.
class Umask {
 public:
  explicit Umask(mode_t mask) : earlier_(::umask(mask)) {}
  ~Umask() { ::umask(earlier_); }
  Umask(const Umask&) = delete;
  Umask& operator=(const Umask&) = delete;

 private:
  mode_t earlier_;
};

class PosixFiles : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return (directory_ / name).string(); }

  // The whole replacement of `name` by `content`; the system's reason on failure.
  std::string replace(const std::string& name, const std::string& content) {
    std::string reason;
    Replacement replacement;
    if (!files_.begin_replace(path(name).c_str(), replacement, reason)) return reason;
    if (!files_.write(replacement.output, content.data(), content.size(), reason)) {
      files_.abandon_replace(replacement);
      return reason;
    }
    if (!files_.commit_replace(replacement, reason)) return reason;
    return "";
  }

  platform::Files& files_ = platform::system_files();
  ScratchDirectory directory_;
};

TEST_F(PosixFiles, PermissionBitsOfAnExistingFileStayANewFileGetsTheUmasks) {
  for (const mode_t bits : {0640, 0600, 0755, 0604}) {
    write_file(directory_ / "kept.csv", "earlier");
    std::filesystem::permissions(directory_ / "kept.csv",
                                 static_cast<std::filesystem::perms>(bits));
    const Umask mask(077);
    EXPECT_EQ(replace("kept.csv", "new"), "");
    EXPECT_EQ(read_file(directory_ / "kept.csv"), "new");
    EXPECT_EQ(permission_bits(directory_ / "kept.csv"), bits) << std::oct << bits;
  }
  for (const mode_t mask : {022, 027, 077, 0}) {
    std::filesystem::remove(directory_ / "new.csv");
    const Umask set(mask);
    EXPECT_EQ(replace("new.csv", "new"), "");
    EXPECT_EQ(permission_bits(directory_ / "new.csv"), 0666 & ~mask) << std::oct << mask;
  }
}

TEST_F(PosixFiles, ASymbolicLinkStaysAndItsTargetGetsTheContent) {
  std::filesystem::create_directory(directory_ / "real");
  write_file(directory_ / "real" / "report.csv", "earlier");
  // A relative link to a relative link, and a dangling link whose target is made.
  std::filesystem::create_symlink("real/report.csv", directory_ / "first.csv");
  std::filesystem::create_symlink("first.csv", directory_ / "link.csv");
  std::filesystem::create_symlink("real/made.csv", directory_ / "dangling.csv");
  EXPECT_EQ(replace("link.csv", "new through two links"), "");
  EXPECT_EQ(replace("dangling.csv", "made"), "");
  EXPECT_TRUE(std::filesystem::is_symlink(directory_ / "link.csv"));
  EXPECT_TRUE(std::filesystem::is_symlink(directory_ / "first.csv"));
  EXPECT_TRUE(std::filesystem::is_symlink(directory_ / "dangling.csv"));
  EXPECT_EQ(read_file(directory_ / "real" / "report.csv"), "new through two links");
  EXPECT_EQ(read_file(directory_ / "real" / "made.csv"), "made");
  EXPECT_EQ(file_names(directory_ / "real"), (std::vector<std::string>{"made.csv", "report.csv"}));

  std::filesystem::create_symlink("loop.csv", directory_ / "loop.csv");
  EXPECT_EQ(replace("loop.csv", "x"), std::strerror(ELOOP));
}

TEST_F(PosixFiles, AHardLinkKeepsTheEarlierContent) {
  write_file(directory_ / "report.csv", "earlier");
  std::filesystem::create_hard_link(directory_ / "report.csv", directory_ / "other.csv");
  EXPECT_EQ(replace("report.csv", "new"), "");
  EXPECT_EQ(read_file(directory_ / "report.csv"), "new");
  EXPECT_EQ(read_file(directory_ / "other.csv"), "earlier");
}

TEST_F(PosixFiles, AFailedRenameLeavesNoTemporary) {
  write_file(directory_ / "report.csv", "earlier");
  std::string reason;
  Replacement replacement;
  ASSERT_TRUE(files_.begin_replace(path("report.csv").c_str(), replacement, reason)) << reason;
  EXPECT_TRUE(files_.write(replacement.output, "new", 3, reason)) << reason;
  // The name becomes a directory that is not empty: the rename cannot replace it.
  std::filesystem::remove(directory_ / "report.csv");
  std::filesystem::create_directory(directory_ / "report.csv");
  write_file(directory_ / "report.csv" / "inside", "");
  EXPECT_FALSE(files_.commit_replace(replacement, reason));
  EXPECT_NE(reason, "");
  EXPECT_EQ(file_names(directory_.path()), std::vector<std::string>{"report.csv"});
}

TEST_F(PosixFiles, OnlyAFailedLockIsInUse) {
  // A read that would block on a descriptor in non-blocking mode fails with
  // EAGAIN (EWOULDBLOCK), which is no lock held by another process.
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_NONBLOCK | O_CLOEXEC), 0);
  char byte;
  std::string reason;
  EXPECT_EQ(files_.read(ends[0], &byte, 1, reason), platform::kReadFailed);
  EXPECT_EQ(reason, std::strerror(EAGAIN));
  ::close(ends[0]);
  ::close(ends[1]);
}

// ------------------------------------------------------------ stop signals

// In a child process: begins replacing `name`, writes, tells the parent
// through `ready`, and waits for the signal.
[[noreturn]] void replace_until_stopped(const std::string& name, int ready) {
  std::string reason;
  Replacement replacement;
  platform::Files& files = platform::system_files();
  if (!files.begin_replace(name.c_str(), replacement, reason)) _exit(2);
  const std::string content(100000, 'n');
  if (!files.write(replacement.output, content.data(), content.size(), reason)) _exit(3);
  if (::write(ready, "r", 1) != 1) _exit(4);
  for (;;) ::pause();
}

TEST_F(PosixFiles, AStopSignalRemovesTheTemporaryAndEndsTheProgramOfThatSignal) {
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal_number));
    write_file(directory_ / "report.csv", "earlier content");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = fork();
    if (child == 0) replace_until_stopped(path("report.csv"), ready[1]);
    ::close(ready[1]);
    char byte = 0;
    EXPECT_EQ(::read(ready[0], &byte, 1), 1) << "the child did not get as far as writing";
    ::close(ready[0]);
    EXPECT_EQ(file_names(directory_.path()).size(), 2u) << "the temporary file exists meanwhile";
    ::kill(child, signal_number);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
    EXPECT_EQ(read_file(directory_ / "report.csv"), "earlier content");
    EXPECT_EQ(file_names(directory_.path()), std::vector<std::string>{"report.csv"});
  }
}

TEST_F(PosixFiles, TheEarlierSignalActionsComeBackAfterTheReplacement) {
  struct sigaction before {};
  ::sigaction(SIGTERM, nullptr, &before);
  // An ignored signal stays ignored meanwhile.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction earlier_interrupt {};
  ::sigaction(SIGINT, &ignore, &earlier_interrupt);
  std::string reason;
  Replacement replacement;
  ASSERT_TRUE(files_.begin_replace(path("report.csv").c_str(), replacement, reason)) << reason;
  struct sigaction during {};
  ::sigaction(SIGINT, nullptr, &during);
  EXPECT_EQ(during.sa_handler, SIG_IGN);
  ::sigaction(SIGTERM, nullptr, &during);
  EXPECT_NE(during.sa_handler, before.sa_handler) << "SIGTERM would not remove the temporary";
  files_.abandon_replace(replacement);
  struct sigaction after {};
  ::sigaction(SIGTERM, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
  ::sigaction(SIGINT, &earlier_interrupt, nullptr);
}

// ------------------------------------------------------------ FIFOs and devices

TEST_F(PosixFiles, AReadAtAnOffsetTakesThoseBytesAndFailsOnAPipe) {
  write_file(directory_ / "f", "0123456789");
  std::string reason;
  const platform::FileHandle file = platform::open_existing_for_reading(path("f").c_str(), reason);
  ASSERT_NE(file, kInvalidFile) << reason;
  char buffer[8] = {};
  EXPECT_EQ(files_.read_at(file, buffer, 4, 6, reason), 4);
  EXPECT_EQ(std::string(buffer, 4), "6789");
  EXPECT_EQ(files_.read_at(file, buffer, 8, 8, reason), 2);  // up to the end
  EXPECT_EQ(files_.read_at(file, buffer, 8, 10, reason), 0);
  EXPECT_EQ(files_.read_at(file, buffer, 8, 1 << 20, reason), 0);
  EXPECT_EQ(files_.read(file, buffer, 3, reason), 3);  // the position stayed at the start
  EXPECT_EQ(std::string(buffer, 3), "012");
  EXPECT_TRUE(files_.close(file, reason));

  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  EXPECT_EQ(files_.read_at(ends[0], buffer, 1, 0, reason), platform::kReadFailed);
  EXPECT_FALSE(reason.empty());
  ::close(ends[0]);
  ::close(ends[1]);
}

TEST_F(PosixFiles, AFifoIsNeverOpenedForReadingAndWriting) {
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  std::string reason;
  EXPECT_EQ(files_.open(path("fifo").c_str(), OpenMode::kReadWrite, reason), kInvalidFile);
  EXPECT_EQ(reason, "not a regular file");
  EXPECT_EQ(files_.open("/dev/null", OpenMode::kReadWrite, reason), kInvalidFile);
  EXPECT_EQ(reason, "not a regular file");
}

TEST_F(PosixFiles, AFifoReadsToItsEnd) {
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  std::string reason;
  char buffer[512];
  // Without a writer: open at once, and the end at once.
  platform::FileHandle fifo = files_.open(path("fifo").c_str(), OpenMode::kReadOnly, reason);
  ASSERT_NE(fifo, kInvalidFile) << reason;
  EXPECT_EQ(files_.read(fifo, buffer, sizeof buffer, reason), 0);
  EXPECT_TRUE(files_.close(fifo, reason));

  // A writer that has sent 300 bytes: those, then reads wait for more until
  // the writer closes, and then the end.
  const int writer = fifo_with_writer(directory_ / "fifo", std::string(300, 'w'));
  fifo = files_.open(path("fifo").c_str(), OpenMode::kReadOnly, reason);
  ASSERT_NE(fifo, kInvalidFile) << reason;
  std::thread closer([writer] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::close(writer);
  });
  std::size_t total = 0;
  for (std::int64_t count; (count = files_.read(fifo, buffer, sizeof buffer, reason)) > 0;)
    total += static_cast<std::size_t>(count);
  EXPECT_EQ(total, 300u);
  EXPECT_TRUE(files_.close(fifo, reason));
  closer.join();
}

TEST_F(PosixFiles, AFifoAsTheReplacedFileIsWrittenStraightThrough) {
  ASSERT_EQ(::mkfifo(path("report.csv").c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] {
    const int end = ::open(path("report.csv").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(end, 0);
    char buffer[4096];
    for (ssize_t count; (count = ::read(end, buffer, sizeof buffer)) > 0;)
      received.append(buffer, static_cast<std::size_t>(count));
    ::close(end);
  });
  const std::string content(100000, 'c');
  EXPECT_EQ(replace("report.csv", content), "");
  release_fifo_reader(directory_ / "report.csv");
  reader.join();
  EXPECT_TRUE(received == content) << received.size() << " bytes received";
  EXPECT_TRUE(std::filesystem::is_fifo(directory_ / "report.csv"));
  EXPECT_EQ(file_names(directory_.path()), std::vector<std::string>{"report.csv"});
}

}  // namespace
}  // namespace varnok::test
