// The POSIX platform layer on the real system: what a replacement keeps of
// the file it replaces (permission bits, symbolic links), a name that no
// longer leads to the file opened (another device's file of the same inode
// number, on tmpfs mounts: skipped where mounting is denied), the names it
// uses for its temporaries, folders that take no new file, what stop signals
// leave (also with several threads), writes past a file size limit or into a
// closed pipe, names of open descriptors, and files
// that are not regular files (FIFOs, devices). Every wait on a FIFO or a
// child is bounded, so that a hang fails the test instead of blocking it.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "archive_builder.hpp"
#include "platform/platform.hpp"
#include "run_program.hpp"

namespace varnok::test {
namespace {

using platform::kInvalidFile;
using platform::OpenMode;
using platform::Replacement;
using platform::WithoutTemporary;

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
  for (const mode_t bits : {0640U, 0600U, 0755U, 0604U}) {
    write_file(directory_ / "kept.csv", "earlier");
    std::filesystem::permissions(directory_ / "kept.csv",
                                 static_cast<std::filesystem::perms>(bits));
    const Umask mask(077);
    EXPECT_EQ(replace("kept.csv", "new"), "");
    EXPECT_EQ(read_file(directory_ / "kept.csv"), "new");
    EXPECT_EQ(permission_bits(directory_ / "kept.csv"), bits) << std::oct << bits;
  }
  for (const mode_t mask : {022U, 027U, 077U, 0U}) {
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

// A tmpfs mounted on `folder` for the object's lifetime, over what is there.
class Tmpfs {
 public:
  explicit Tmpfs(const std::filesystem::path& folder) : folder_(folder) {
    if (::mount("varnok-test", folder_.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0) {
      reason_ = "cannot mount a tmpfs: " + std::string(std::strerror(errno));
    }
  }
  ~Tmpfs() {
    if (reason_.empty() && ::umount(folder_.c_str()) != 0) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  Tmpfs(const Tmpfs&) = delete;
  Tmpfs& operator=(const Tmpfs&) = delete;

  const std::string& reason() const { return reason_; }  // empty when mounted

 private:
  std::filesystem::path folder_;
  std::string reason_;
};

TEST_F(PosixFiles, ANameLeadingToAnotherDevicesFileOfTheSameInodeIsNotTheFileOpened) {
  // Another process's /proc/PID/fd/N opens the file it holds, and its link
  // reads as that file's name, which now names the file of a tmpfs mounted
  // over the first: the first file made on each, of one inode number.
  std::filesystem::create_directory(directory_ / "mounted");
  const std::filesystem::path report = directory_ / "mounted" / "report.csv";
  const Tmpfs under(directory_ / "mounted");
  if (!under.reason().empty()) GTEST_SKIP() << under.reason();
  write_file(report, "under");
  const int held = ::open(report.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0) << std::strerror(errno);
  {
    struct stat opened {};
    struct stat named {};
    const Tmpfs over(directory_ / "mounted");
    ASSERT_EQ(over.reason(), "");
    write_file(report, "over");
    ASSERT_EQ(::fstat(held, &opened), 0);
    ASSERT_EQ(::stat(report.c_str(), &named), 0);
    ASSERT_NE(opened.st_dev, named.st_dev);
    if (opened.st_ino != named.st_ino) {
      ::close(held);
      GTEST_SKIP() << "the two tmpfs gave their first files inodes " << opened.st_ino << " and "
                   << named.st_ino;
    }
    const pid_t child = ::fork();
    if (child == 0) {
      ::pause();
      ::_exit(0);
    }
    ASSERT_GT(child, 0);
    const std::string name = "/proc/" + std::to_string(child) + "/fd/" + std::to_string(held);
    std::string reason;
    Replacement replacement;
    const bool begun = files_.begin_replace(name.c_str(), replacement, reason);
    if (begun) files_.abandon_replace(replacement);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_FALSE(begun);
    EXPECT_EQ(reason, "the name changed while the file was being opened");
    EXPECT_EQ(read_file(report), "over");
    EXPECT_EQ(file_names(directory_ / "mounted"), std::vector<std::string>{"report.csv"});
  }
  ::close(held);
}

TEST_F(PosixFiles, LinksPlantedUnderPredictableTemporaryNamesAreNeitherFollowedNorInTheWay) {
  // Where a process id and a counter would make the names: another user who
  // plants links there must not make the run fail, nor get a file written.
  write_file(directory_ / "victim", "not to be written");
  const std::string pid = std::to_string(::getpid());
  for (int counter = 0; counter < 500; ++counter) {
    std::filesystem::create_symlink(
        directory_ / "victim",
        directory_ / ("report.csv." + pid + "-" + std::to_string(counter) + ".partial"));
  }
  std::filesystem::create_symlink(directory_ / "victim", directory_ / "report.csv.partial");
  for (const bool earlier : {false, true}) {
    SCOPED_TRACE(earlier ? "over an earlier report" : "a new report");
    EXPECT_EQ(replace("report.csv", "new"), "");
    EXPECT_EQ(read_file(directory_ / "report.csv"), "new");
  }
  EXPECT_EQ(read_file(directory_ / "victim"), "not to be written");
  EXPECT_EQ(file_names(directory_.path()).size(), 503u) << "a planted link was removed";
}

// Runs `step` in a child process, as kOtherUser where this test runs as
// root (root may create files in any folder); its text comes back, or a
// description of how the child ended.
std::string in_child_as_other_user(const std::function<std::string()>& step) {
  int result[2];
  if (::pipe(result) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(result[0]);
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0)) {
      ::_exit(3);
    }
    const std::string text = step();
    const bool sent =
        ::write(result[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::_exit(sent ? 0 : 2);
  }
  ::close(result[1]);
  std::string text;
  char buffer[256];
  for (ssize_t count; (count = ::read(result[0], buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(count));
  }
  ::close(result[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "child ended " + std::to_string(status);
  return text;
}

TEST_F(PosixFiles, AFolderThatTakesNoNewFileFailsNamingItOrIsWrittenInPlace) {
  struct Case {
    const char* name;
    WithoutTemporary without_temporary;
    bool earlier;             // the file exists, writable by the user
    const char* outcome;      // what the child says: "" or the reason
    const char* bytes_after;  // nullptr: no file
  };
  const std::string folder = path("folder");
  const std::string no_temporary =
      "cannot create a temporary file in " + folder + ": " + std::strerror(EACCES);
  const Case cases[] = {
      {"refused, naming the folder", WithoutTemporary::kFail, true, no_temporary.c_str(),
       "earlier content, longer than the new"},
      {"written in place", WithoutTemporary::kWriteInPlace, true, "", "new"},
      {"no file to write in place", WithoutTemporary::kWriteInPlace, false, std::strerror(EACCES),
       nullptr},
      {"no file, refused", WithoutTemporary::kFail, false, no_temporary.c_str(), nullptr},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    std::filesystem::create_directory(folder);
    const std::string report = folder + "/report.csv";
    if (test.earlier) {
      write_file(report, "earlier content, longer than the new");
      ::chmod(report.c_str(), 0640);
      if (::geteuid() == 0) {
        ASSERT_EQ(::chown(report.c_str(), kOtherUser, kOtherUser), 0);
      }
    }
    ::chmod(folder.c_str(), ::geteuid() == 0 ? 0755 : 0555);
    const std::string outcome = in_child_as_other_user([&] {
      std::string reason;
      Replacement replacement;
      platform::Files& files = platform::system_files();
      if (!files.begin_replace(report.c_str(), replacement, reason, test.without_temporary)) {
        return reason;
      }
      if (!files.write(replacement.output, "new", 3, reason)) return reason;
      if (!files.commit_replace(replacement, reason)) return reason;
      return std::string();
    });
    EXPECT_EQ(outcome, test.outcome);
    if (test.bytes_after != nullptr) {
      EXPECT_EQ(read_file(report), test.bytes_after);
      EXPECT_EQ(permission_bits(report), 0640u);
      EXPECT_EQ(file_names(folder), std::vector<std::string>{"report.csv"});
    } else {
      EXPECT_TRUE(file_names(folder).empty());
    }
    ::chmod(folder.c_str(), 0755);
    std::filesystem::remove_all(folder);
  }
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
// Every signal that ends a program by default and that can be caught, but
// SIGPIPE and SIGXFSZ (ignored by the watch: see WritesThatTheSystemRefuses).
constexpr int kStopSignals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGTERM, SIGALRM,
                                SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU};

[[noreturn]] void replace_until_stopped(const std::string& name, int ready, bool watch) {
  const rlimit no_core{0, 0};  // SIGQUIT's default action would write one
  ::setrlimit(RLIMIT_CORE, &no_core);
  if (watch) platform::watch_stop_signals();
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
  for (const bool watch : {false, true}) {
    for (const int signal_number : kStopSignals) {
      SCOPED_TRACE(std::string(watch ? "signals watched, " : "the handler, ") +
                   strsignal(signal_number));
      write_file(directory_ / "report.csv", "earlier content");
      int ready[2];
      ASSERT_EQ(::pipe(ready), 0);
      const pid_t child = fork();
      if (child == 0) replace_until_stopped(path("report.csv"), ready[1], watch);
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
}

// In a child process: watches the stop signals, then replaces files on
// `threads` threads without end, each thread its own names, half of the
// replacements abandoned; tells the parent through `ready` once they run.
[[noreturn]] void replace_on_threads_until_stopped(const std::filesystem::path& directory,
                                                   int threads, int ready) {
  platform::watch_stop_signals();
  std::atomic<int> started{0};
  const auto work = [&](int thread) {
    platform::Files& files = platform::system_files();
    const std::string content(20000, 't');
    for (unsigned round = 0;; ++round) {
      const std::string name = (directory / (std::string("t")
                                                 .append(std::to_string(thread))
                                                 .append("-")
                                                 .append(std::to_string(round % 4))
                                                 .append(".csv")))
                                   .string();
      std::string reason;
      Replacement replacement;
      // A failure is one that the signal caused, or a fault: said on
      // standard error, which the parent checks is empty, and the end.
      const auto fail = [&] {
        platform::write_error_line(name + ": " + reason);
        _exit(7);
      };
      if (!files.begin_replace(name.c_str(), replacement, reason)) fail();
      if (round == 0) ++started;
      if (!files.write(replacement.output, content.data(), content.size(), reason)) fail();
      if (round % 2 == 1) {
        files.abandon_replace(replacement);
      } else if (!files.commit_replace(replacement, reason)) {
        fail();
      }
    }
  };
  std::vector<std::thread> workers;
  for (int thread = 0; thread < threads; ++thread) workers.emplace_back(work, thread);
  while (started.load() < threads) std::this_thread::yield();
  if (::write(ready, "r", 1) != 1) _exit(4);
  for (std::thread& worker : workers) worker.join();
  _exit(5);
}

TEST_F(PosixFiles, AStopSignalWithSeveralThreadsLeavesNoTemporaryAndPrintsNothing) {
  // The signal lands anywhere in the threads' work: creating, writing,
  // renaming, removing. Bounded in runs and in time.
  std::mt19937 random(12345);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int runs = 0;
  for (; runs < 60 && std::chrono::steady_clock::now() < end; ++runs) {
    const int signal_number =
        kStopSignals[static_cast<std::size_t>(runs) % std::size(kStopSignals)];
    SCOPED_TRACE("run " + std::to_string(runs) + ", " + strsignal(signal_number));
    ScratchDirectory directory;
    const std::filesystem::path errors = directory.path().string() + ".stderr";
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = fork();
    if (child == 0) {
      const rlimit no_core{0, 0};
      ::setrlimit(RLIMIT_CORE, &no_core);
      const int error_file = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (error_file < 0 || ::dup2(error_file, STDERR_FILENO) < 0) _exit(6);
      replace_on_threads_until_stopped(directory.path(), 2 + runs % 3, ready[1]);
    }
    ::close(ready[1]);
    pollfd started{ready[0], POLLIN, 0};
    char byte = 0;
    const bool threads_run = ::poll(&started, 1, 10000) == 1 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    EXPECT_TRUE(threads_run) << "the threads did not start";
    if (threads_run) std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
    ::kill(child, signal_number);
    bool timed_out = false;
    const int exit_code = wait_for_program(child, std::chrono::seconds(10), timed_out);
    EXPECT_FALSE(timed_out);
    EXPECT_EQ(exit_code, 128 + signal_number);
    EXPECT_EQ(read_file(errors), "");
    std::filesystem::remove(errors);
    for (const std::string& name : file_names(directory.path())) {
      EXPECT_FALSE(name.ends_with(".partial")) << name;
    }
    if (testing::Test::HasFailure()) break;
  }
  EXPECT_GE(runs, 10);
}

TEST_F(PosixFiles, ASignalIgnoredWhenTheWatchStartsStaysIgnored) {
  write_file(directory_ / "report.csv", "earlier content");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = fork();
  if (child == 0) {
    ::signal(SIGHUP, SIG_IGN);  // as nohup starts a program
    replace_until_stopped(path("report.csv"), ready[1], true);
  }
  ::close(ready[1]);
  char byte = 0;
  EXPECT_EQ(::read(ready[0], &byte, 1), 1) << "the child did not get as far as writing";
  ::close(ready[0]);
  // Both sent before the child looks: were SIGHUP waited for, it would be
  // taken first (the lower number) and end the child.
  ::kill(child, SIGHUP);
  ::kill(child, SIGTERM);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_EQ(file_names(directory_.path()), std::vector<std::string>{"report.csv"});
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

// In a child process, without the watch: the program's own handler for
// `signal_number` (a plain one or, with `with_information`, an SA_SIGINFO
// one), a replacement of `name` begun and written, the signal taken in the
// middle of it, then the commit. The exit code tells what happened (0: the
// handler ran once, stayed in place throughout, and the commit put the new
// content in place).
volatile sig_atomic_t handled_signals = 0;
extern "C" void count_signal(int) {
  handled_signals = handled_signals + 1;
}
extern "C" void count_signal_with_information(int, siginfo_t*, void*) {
  handled_signals = handled_signals + 1;
}

[[noreturn]] void replace_through_handled_signal(const std::string& name, int signal_number,
                                                 bool with_information) {
  struct sigaction own {};
  sigemptyset(&own.sa_mask);
  if (with_information) {
    own.sa_flags = SA_SIGINFO;
    own.sa_sigaction = count_signal_with_information;
  } else {
    own.sa_handler = count_signal;
  }
  if (::sigaction(signal_number, &own, nullptr) != 0) _exit(10);
  platform::Files& files = platform::system_files();
  std::string reason;
  Replacement replacement;
  if (!files.begin_replace(name.c_str(), replacement, reason)) _exit(11);
  struct sigaction during {};
  ::sigaction(signal_number, nullptr, &during);
  if ((during.sa_flags & SA_SIGINFO) != (own.sa_flags & SA_SIGINFO) ||
      during.sa_handler != own.sa_handler) {
    _exit(12);  // the program's handler was put aside
  }
  const std::string content = "new content";
  if (!files.write(replacement.output, content.data(), content.size(), reason)) _exit(13);
  ::raise(signal_number);
  if (handled_signals != 1) _exit(14);
  if (!files.write(replacement.output, content.data(), content.size(), reason)) _exit(15);
  if (!files.commit_replace(replacement, reason)) _exit(16);
  _exit(0);
}

TEST_F(PosixFiles, ASignalTheProgramHandlesItselfLeavesTheReplacementToFinish) {
  // A Python program's SIGINT, a profiler's SIGPROF, a fuzzer's SIGALRM:
  // the program goes on after its handler, and so must the replacement.
  for (const bool with_information : {false, true}) {
    for (const int signal_number : kStopSignals) {
      SCOPED_TRACE(std::string(with_information ? "SA_SIGINFO, " : "") + strsignal(signal_number));
      write_file(directory_ / "report.csv", "earlier content");
      const pid_t child = fork();
      if (child == 0) {
        replace_through_handled_signal(path("report.csv"), signal_number, with_information);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      EXPECT_EQ(read_file(directory_ / "report.csv"), "new contentnew content");
      EXPECT_EQ(file_names(directory_.path()), std::vector<std::string>{"report.csv"});
    }
  }
}

// In a child process with SIGPIPE and SIGXFSZ as the watch leaves them
// (ignored): the write `files.write` makes of 3000 bytes, first to a file
// under a file size limit of 1000 bytes, which the system takes in part and
// then refuses, then to a pipe whose reader is gone. The exit code tells
// what happened (0: both failed with their reason and the file holds the
// 1000 bytes that fit).
[[noreturn]] void write_past_the_limits(const std::string& name) {
  platform::watch_stop_signals();
  const rlimit limit{1000, 1000};
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(10);
  platform::Files& files = platform::system_files();
  const std::string content(3000, 'x');
  std::string reason;
  const platform::FileHandle file = files.open(name.c_str(), OpenMode::kReadWrite, reason);
  if (file == kInvalidFile) _exit(11);
  if (files.write(file, content.data(), content.size(), reason)) _exit(12);
  if (reason != std::strerror(EFBIG)) _exit(13);
  std::int64_t size = 0;
  if (!files.file_size(file, size, reason) || size != 1000) _exit(14);
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) _exit(15);
  ::close(pipe_ends[0]);
  reason.clear();
  if (files.write(pipe_ends[1], content.data(), content.size(), reason)) _exit(16);
  if (reason != platform::kClosedPipe) _exit(17);
  _exit(0);
}

TEST_F(PosixFiles, WritesThatTheSystemRefusesFailWithTheirReasonInsteadOfEndingTheProgram) {
  const pid_t child = fork();
  if (child == 0) write_past_the_limits(path("limited.csv"));
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "see write_past_the_limits";
}

// ------------------------------------------------------------ open descriptors

TEST_F(PosixFiles, NamesOfOpenDescriptorsAreWrittenStraightThroughWhereTheyStand) {
  // Each name for descriptor N, directly or through links; N is a file open
  // for appending (its lines around the new content stay) or a pipe (whose
  // /proc link leads to no name).
  const std::string pid = std::to_string(::getpid());
  struct Name {
    const char* label;
    std::function<std::string(int)> make;  // the name for descriptor N
  };
  const auto link = [this](const std::string& link_name, const std::string& target) {
    std::filesystem::remove(directory_ / link_name);
    std::filesystem::create_symlink(target, directory_ / link_name);
    return path(link_name);
  };
  const Name names[] = {
      {"/dev/fd/N", [](int n) { return "/dev/fd/" + std::to_string(n); }},
      {"/proc/self/fd/N", [](int n) { return "/proc/self/fd/" + std::to_string(n); }},
      {"/proc/PID/fd/N", [&](int n) { return "/proc/" + pid + "/fd/" + std::to_string(n); }},
      {"/proc/thread-self/fd/N", [](int n) { return "/proc/thread-self/fd/" + std::to_string(n); }},
      {"a link to /dev/fd/N",
       [&](int n) { return link("out.csv", "/dev/fd/" + std::to_string(n)); }},
      {"a relative link to a link to /proc/self/fd/N",
       [&](int n) {
         link("second", "/proc/self/fd/" + std::to_string(n));
         return link("first", "second");
       }},
  };
  for (const Name& name : names) {
    for (const bool pipe : {false, true}) {
      SCOPED_TRACE(std::string(name.label) + (pipe ? ", a pipe" : ", a file open for appending"));
      int ends[2] = {-1, -1};
      if (pipe) {
        ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
      } else {
        write_file(directory_ / "log", "before\n");
        ends[1] = ::open(path("log").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        ASSERT_GE(ends[1], 0);
        // The description's position at the start: only appending keeps "before".
        ASSERT_EQ(::lseek(ends[1], 0, SEEK_SET), 0);
      }
      const std::string descriptor_name = name.make(ends[1]);
      const std::vector<std::string> files_before = file_names(directory_.path());
      std::string reason;
      Replacement replacement;
      ASSERT_TRUE(files_.begin_replace(descriptor_name.c_str(), replacement, reason)) << reason;
      EXPECT_EQ(replacement.temporary, "");
      EXPECT_EQ(file_names(directory_.path()), files_before) << "a file was made";
      EXPECT_TRUE(files_.write(replacement.output, "new\n", 4, reason)) << reason;
      EXPECT_TRUE(files_.commit_replace(replacement, reason)) << reason;
      // Descriptor N itself stays open.
      EXPECT_EQ(::write(ends[1], "after\n", 6), 6) << std::strerror(errno);
      ::close(ends[1]);
      if (pipe) {
        char buffer[64];
        const ssize_t count = ::read(ends[0], buffer, sizeof buffer);
        EXPECT_EQ(std::string(buffer, count > 0 ? static_cast<std::size_t>(count) : 0),
                  "new\nafter\n");
        ::close(ends[0]);
      } else {
        EXPECT_EQ(read_file(directory_ / "log"), "before\nnew\nafter\n");
      }
    }
  }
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

TEST_F(PosixFiles, TheErrorNumberOfAReasonIsTheSystemsOwn) {
  std::string reason;
  EXPECT_EQ(platform::open_existing_for_reading(path("missing").c_str(), reason), kInvalidFile);
  EXPECT_EQ(platform::error_code_of(reason), ENOENT) << reason;
  EXPECT_EQ(platform::open_existing_for_reading(directory_.path().c_str(), reason), kInvalidFile);
  EXPECT_EQ(platform::error_code_of(reason), EISDIR) << reason;
  EXPECT_EQ(platform::error_code_of("cannot create a temporary file in /x: " +
                                    std::string(std::strerror(EACCES))),
            EACCES);
  for (const char* own : {"the file is in use by another process", "not a regular file", ""}) {
    EXPECT_EQ(platform::error_code_of(own), 0) << own;
  }
}

// A read of a pipe that no one writes, interrupted by signals again and
// again: made again while the interruption check answers false, failed with
// EINTR once it answers true. A byte written after many signals ends a read
// that the check does not stop, so a fault fails the test instead of hanging.
TEST_F(PosixFiles, AnInterruptedReadStopsWhenTheInterruptionCheckSaysSo) {
  struct sigaction action {};
  struct sigaction earlier {};
  action.sa_handler = [](int) {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: the read sees EINTR
  ASSERT_EQ(::sigaction(SIGUSR1, &action, &earlier), 0);
  static std::atomic<int> checks{0};
  checks = 0;
  platform::set_interruption_check([] { return ++checks == 3; });
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  std::atomic<bool> returned{false};
  const pthread_t reader = ::pthread_self();
  std::thread interrupter([&] {
    for (int round = 0; round < 400 && !returned; ++round) {
      ::pthread_kill(reader, SIGUSR1);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!returned) {
      EXPECT_EQ(::write(ends[1], "x", 1), 1);
    }
  });
  char byte = 0;
  std::string reason;
  const std::int64_t count = files_.read(ends[0], &byte, 1, reason);
  returned = true;
  interrupter.join();
  platform::set_interruption_check(nullptr);
  ::sigaction(SIGUSR1, &earlier, nullptr);
  ::close(ends[0]);
  ::close(ends[1]);
  EXPECT_EQ(count, platform::kReadFailed);
  EXPECT_EQ(platform::error_code_of(reason), EINTR) << reason;
  EXPECT_EQ(checks.load(), 3);
}

TEST_F(PosixFiles, AFifoIsNeverOpenedForReadingAndWriting) {
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  std::string reason;
  EXPECT_EQ(files_.open(path("fifo").c_str(), OpenMode::kReadWrite, reason), kInvalidFile);
  EXPECT_EQ(reason, "not a regular file");
  EXPECT_EQ(files_.open("/dev/null", OpenMode::kReadWrite, reason), kInvalidFile);
  EXPECT_EQ(reason, "not a regular file");
}

TEST_F(PosixFiles, OnlyARegularFileIsOpenedForReadingWhereOneMustBe) {
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  std::filesystem::create_directory(directory_ / "folder");
  write_file(directory_ / "news.qrn", "abc");
  std::filesystem::create_symlink(directory_ / "fifo", directory_ / "to-fifo");
  std::filesystem::create_symlink(directory_ / "news.qrn", directory_ / "to-news");
  struct Case {
    std::string name;
    const char* reason;  // nullptr: opened
  };
  const Case cases[] = {
      {path("fifo"), "not a regular file"},
      {path("to-fifo"), "not a regular file"},
      {"/dev/zero", "not a regular file"},
      {path("folder"), "Is a directory"},
      {path("missing"), "No such file or directory"},
      {path("news.qrn"), nullptr},
      {path("to-news"), nullptr},
  };
  for (const Case& each : cases) {
    std::string reason;
    // A FIFO without a writer would hold the open: bounded, then released
    // by a writer so that the test fails instead of hanging.
    auto opened = std::async(std::launch::async, [&] {
      return files_.open_regular_for_reading(each.name.c_str(), reason);
    });
    if (opened.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      ADD_FAILURE() << each.name << ": the open waits";
      ::close(::open(path("fifo").c_str(), O_WRONLY | O_NONBLOCK));
    }
    const platform::FileHandle file = opened.get();
    if (each.reason != nullptr) {
      EXPECT_EQ(file, kInvalidFile) << each.name;
      EXPECT_EQ(reason, each.reason) << each.name;
      if (file != kInvalidFile) files_.close(file, reason);
      continue;
    }
    ASSERT_NE(file, kInvalidFile) << each.name << ": " << reason;
    // An ordinary handle: reads wait for data (not O_NONBLOCK).
    EXPECT_EQ(::fcntl(static_cast<int>(file), F_GETFL) & O_NONBLOCK, 0) << each.name;
    char buffer[8];
    EXPECT_EQ(files_.read(file, buffer, sizeof buffer, reason), 3) << each.name;
    EXPECT_TRUE(files_.close(file, reason));
  }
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
