// The varnok program on the real system, where the platform seam cannot show
// it: outputs that name a descriptor it already has open (/dev/stdout,
// /dev/fd/N, a link to one), many jobs at once, every stop signal while
// helper threads work, writes that the system refuses (a file size limit, a
// pipe whose reader is gone), names planted where temporaries would go,
// links that the kernel refuses to follow (fs.protected_symlinks), folders
// that take no new file, and standard output closed at the start or a
// terminal. Every run has a timeout; the signal races are bounded in runs
// and in time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "archive_builder.hpp"
#include "run_program.hpp"

#ifndef VARNOK_CLI_EXECUTABLE
#error "VARNOK_CLI_EXECUTABLE: the varnok program, set by the build"
#endif

namespace varnok::test {
namespace {

const std::string kDenied = std::strerror(EACCES);

Launch varnok(const std::filesystem::path& directory, std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), VARNOK_CLI_EXECUTABLE);
  Launch launch;
  launch.arguments = std::move(arguments);
  launch.directory = directory;
  return launch;
}

bool has_temporary(const std::filesystem::path& directory) {
  for (const std::string& name : file_names(directory)) {
    if (name.ends_with(".partial")) return true;
  }
  return false;
}

class VarnokSystem : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(directory_ / "a.qrn", sample_archive());
    const ProgramRun run =
        run_program(varnok(directory_.path(), {"convert", "a.qrn", "-o", "expected.csv"}));
    ASSERT_EQ(run.exit_code, 0) << run.standard_error;
    expected_ = read_file(directory_ / "expected.csv");
    std::filesystem::remove(directory_ / "expected.csv");
  }

  ScratchDirectory directory_;
  std::string expected_;  // the CSV of a.qrn
};

TEST_F(VarnokSystem, AnOutputNamingAnOpenDescriptorIsWrittenThereAppendingWhereItAppends) {
  struct Case {
    const char* name;
    const char* output;  // -o
    int number;          // the descriptor it names
    bool pipe;           // a pipe (| cat) rather than a log opened for appending (>> log)
  };
  const Case cases[] = {
      {"-o /dev/stdout >> log", "/dev/stdout", 1, false},
      {"-o /dev/stdout | cat", "/dev/stdout", 1, true},
      {"-o /dev/fd/3 3>> log", "/dev/fd/3", 3, false},
      {"-o /dev/fd/3 3>&1 | cat", "/dev/fd/3", 3, true},
      {"-o /proc/self/fd/1 >> log", "/proc/self/fd/1", 1, false},
      {"-o /dev/stderr 2>> log", "/dev/stderr", 2, false},
      {"-o LINK (to /dev/stdout) >> log", "link.csv", 1, false},
      {"-o LINK (to /dev/stdout) | cat", "link.csv", 1, true},
  };
  std::filesystem::create_symlink("/dev/stdout", directory_ / "link.csv");
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    int ends[2] = {-1, -1};
    if (test.pipe) {
      ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    } else {
      write_file(directory_ / "log", "before\n");
      ends[1] = ::open((directory_ / "log").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      ASSERT_GE(ends[1], 0);
    }
    std::string received;
    std::thread reader;
    if (test.pipe) {
      reader = std::thread([&] {
        char buffer[4096];
        for (ssize_t count; (count = ::read(ends[0], buffer, sizeof buffer)) > 0;)
          received.append(buffer, static_cast<std::size_t>(count));
      });
    }
    Launch launch = varnok(directory_.path(), {"convert", "a.qrn", "-o", test.output});
    launch.descriptors = {{test.number, ends[1]}};
    const ProgramRun run = run_program(launch);
    // The lines after it, through the same open file.
    EXPECT_EQ(::write(ends[1], "after\n", 6), 6);
    ::close(ends[1]);
    if (reader.joinable()) reader.join();
    if (test.pipe) ::close(ends[0]);

    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.standard_error, "");
    const std::string written = test.pipe ? received : read_file(directory_ / "log");
    const std::string before = test.pipe ? "" : "before\n";
    EXPECT_TRUE(written == before + expected_ + "after\n") << written;
    EXPECT_TRUE(std::filesystem::is_symlink(directory_ / "link.csv"));
    EXPECT_FALSE(has_temporary(directory_.path()));
  }
}

TEST_F(VarnokSystem, AnyNumberOfJobsConvertsEveryArchive) {
  // More archives than any fixed table of temporaries, each its own content.
  std::vector<std::string> arguments = {"convert", "--out-dir", "out"};
  for (int k = 0; k < 200; ++k) {
    const std::string name = std::string("n").append(std::to_string(k)).append(".qrn");
    write_file(
        directory_ / name,
        build_archive({{static_cast<std::uint16_t>(39083 + k), "news " + std::to_string(k)}}));
    arguments.push_back(name);
  }
  std::vector<std::string> expected;
  for (const char* jobs : {"1", "9", "64", "1024"}) {
    SCOPED_TRACE(std::string("-j ") + jobs);
    std::filesystem::remove_all(directory_ / "out");
    std::filesystem::create_directory(directory_ / "out");
    std::vector<std::string> with_jobs = arguments;
    with_jobs.insert(with_jobs.end(), {"-j", jobs});
    const ProgramRun run = run_program(varnok(directory_.path(), with_jobs));
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.standard_error, "");
    ASSERT_EQ(file_names(directory_ / "out").size(), 200u);
    std::vector<std::string> outputs;
    for (int k = 0; k < 200; ++k) {
      outputs.push_back(read_file(directory_ / "out" /
                                  (std::string("n").append(std::to_string(k)).append(".csv"))));
    }
    if (expected.empty()) expected = outputs;  // -j 1
    EXPECT_TRUE(outputs == expected);
  }
}

TEST_F(VarnokSystem, HelperThreadsThatCannotStartUnderAMemoryLimitAreDoneWithout) {
  // 250 MB of address space holds a few threads' stacks, not 60.
  std::vector<std::string> arguments = {"convert", "--out-dir", "out", "-j", "60"};
  for (int k = 0; k < 60; ++k) {
    const std::string name = std::string("m").append(std::to_string(k)).append(".qrn");
    std::filesystem::copy_file(directory_ / "a.qrn", directory_ / name);
    arguments.push_back(name);
  }
  Launch launch = varnok(directory_.path(), arguments);
  launch.before_start = [] {
    const rlimit limit{250000 * 1024, 250000 * 1024};
    ::setrlimit(RLIMIT_AS, &limit);
  };
  const ProgramRun run = run_program(launch);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.standard_error, "");
  ASSERT_EQ(file_names(directory_ / "out").size(), 60u);
  for (int k = 0; k < 60; ++k) {
    EXPECT_EQ(
        read_file(directory_ / "out" / (std::string("m").append(std::to_string(k)).append(".csv"))),
        expected_);
  }
}

TEST_F(VarnokSystem, AStopSignalWhileHelperThreadsWorkLeavesNoTemporaryAndPrintsNothing) {
  // Many small archives on two threads: the signal lands while both create,
  // write and rename outputs. Bounded in runs and in time.
  std::vector<std::string> arguments = {"convert", "--out-dir", "out", "-j", "2"};
  for (int k = 0; k < 2000; ++k) {
    const std::string name = std::string("s").append(std::to_string(k)).append(".qrn");
    std::filesystem::copy_file(directory_ / "a.qrn", directory_ / name);
    arguments.push_back(name);
  }
  // Every signal that ends a program and can be caught, but SIGPIPE and
  // SIGXFSZ (AWriteTheSystemRefuses...).
  const int signals[] = {SIGTERM, SIGINT,  SIGHUP,    SIGQUIT, SIGALRM,
                         SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU};
  std::mt19937 random(2024);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int runs = 0;
  int stopped = 0;
  for (; runs < 60 && std::chrono::steady_clock::now() < end; ++runs) {
    const int signal_number = signals[static_cast<std::size_t>(runs) % std::size(signals)];
    SCOPED_TRACE("run " + std::to_string(runs) + ", " + strsignal(signal_number));
    std::filesystem::remove_all(directory_ / "out");
    std::filesystem::create_directory(directory_ / "out");
    const std::filesystem::path errors = standard_error_file(directory_.path());
    Launch launch = varnok(directory_.path(), arguments);
    launch.before_start = [] {
      const rlimit no_core{0, 0};  // SIGQUIT's default action would write one
      ::setrlimit(RLIMIT_CORE, &no_core);
    };
    const pid_t child = start_program(launch, errors);
    std::this_thread::sleep_for(std::chrono::milliseconds(2 + random() % 200));
    ::kill(child, signal_number);
    bool timed_out = false;
    const int exit_code = wait_for_program(child, std::chrono::minutes(1), timed_out);
    EXPECT_FALSE(timed_out);
    if (exit_code == 128 + signal_number) {
      ++stopped;
    } else {
      EXPECT_EQ(exit_code, 0) << "neither stopped nor complete";
    }
    EXPECT_EQ(read_file(errors), "");
    std::filesystem::remove(errors);
    EXPECT_FALSE(has_temporary(directory_ / "out"));
    if (testing::Test::HasFailure()) break;
  }
  EXPECT_GE(stopped, 10) << "of " << runs << " runs";
}

TEST_F(VarnokSystem, AWriteTheSystemRefusesEndsTheRunAsAFailureKeepingTheEarlierOutput) {
  // Larger than the file size limit and than a pipe holds.
  std::vector<NewsEntry> entries;
  for (int k = 0; k < 2000; ++k) entries.push_back({39083, std::string(100, 'x')});
  write_file(directory_ / "big.qrn", build_archive(entries));
  write_file(directory_ / "big.csv", "earlier content");
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    bool closed_pipe;  // standard output a pipe whose reader is gone, else a 64 KiB size limit
    const char* standard_error;
  };
  const Case cases[] = {
      {"-o big.csv past the size limit",
       {"convert", "big.qrn", "-o", "big.csv"},
       false,
       "varnok: big.csv: File too large\n"},
      {"--out-dir past the size limit",
       {"convert", "big.qrn", "a.qrn", "--out-dir", "."},
       false,
       "varnok: ./big.csv: File too large\n"},
      {"| head", {"convert", "big.qrn"}, true, ""},
      {"--strict | head", {"convert", "big.qrn", "--strict"}, true, ""},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Launch launch = varnok(directory_.path(), test.arguments);
    int pipe_ends[2] = {-1, -1};
    if (test.closed_pipe) {
      ASSERT_EQ(::pipe(pipe_ends), 0);
      ::close(pipe_ends[0]);
      launch.descriptors.push_back({1, pipe_ends[1]});
    } else {
      launch.before_start = [] {
        const rlimit limit{65536, 65536};
        ::setrlimit(RLIMIT_FSIZE, &limit);
      };
    }
    const ProgramRun run = run_program(launch);
    if (pipe_ends[1] >= 0) ::close(pipe_ends[1]);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.standard_error, test.standard_error);
    EXPECT_EQ(read_file(directory_ / "big.csv"), "earlier content");
    EXPECT_FALSE(has_temporary(directory_.path()));
  }
}

// A command started with standard output closed (`>&-`) fails as `cat >&-`
// does when it has something to write there: one line, exit 1. One that
// writes nothing there, or writes a file, is not disturbed; and the
// descriptor is not given to a file the run opens.
TEST_F(VarnokSystem, StandardOutputClosedAtTheStartFailsWhatWritesThere) {
  write_file(directory_ / "news.csv", "date,text\r\n2007-01-01,a1\r\n");
  write_file(directory_ / "empty.qrn", build_archive({}));
  const std::string closed = "varnok: standard output: " + std::string(std::strerror(EBADF)) + "\n";
  const struct {
    std::vector<std::string> arguments;
    int exit_code;
    std::string standard_error;
  } kCases[] = {
      {{"convert", "a.qrn"}, 1, closed},
      {{"convert", "a.qrn", "--strict", "--format", "parquet"}, 1, closed},
      {{"convert", "a.qrn", "-o", "/dev/stdout"},
       1,
       "varnok: /dev/stdout: " + std::string(std::strerror(EBADF)) + "\n"},
      {{"build", "news.csv", "-o", "-"}, 1, closed},
      {{"check", "a.qrn"}, 1, closed},
      {{"check", "--json", "a.qrn"}, 1, closed},
      {{"date", "add", "2008-12-25", "7"}, 1, closed},
      {{"convert", "a.qrn", "-o", "out.csv"}, 0, ""},
      {{"build", "news.csv", "-o", "out.qrn"}, 0, ""},
      {{"convert", "empty.qrn", "--format", "jsonl"}, 0, ""},
  };
  for (const auto& test : kCases) {
    std::string shown;
    for (const std::string& argument : test.arguments) shown += argument + " ";
    SCOPED_TRACE(shown);
    Launch launch = varnok(directory_.path(), test.arguments);
    launch.before_start = [] { ::close(STDOUT_FILENO); };
    const ProgramRun run = run_program(launch);
    EXPECT_EQ(run.exit_code, test.exit_code);
    EXPECT_EQ(run.standard_error, test.standard_error);
  }
  EXPECT_EQ(read_file(directory_ / "out.csv"), expected_);
  EXPECT_EQ(read_file(directory_ / "out.qrn"), build_archive({{39083, "a1"}}));
}

// Binary output into a real terminal (a pseudo-terminal on standard output)
// is refused with one line and nothing written there; text goes there.
TEST_F(VarnokSystem, BinaryIntoATerminalIsRefusedAndTextIsWritten) {
  write_file(directory_ / "news.csv", "date,text\r\n2007-01-01,a1\r\n");
  const struct {
    std::vector<std::string> arguments;
    int exit_code;
    std::string standard_error;
  } kCases[] = {
      {{"convert", "a.qrn", "--format", "parquet"},
       1,
       "varnok: standard output: is a terminal, and Parquet is binary (name a file with -o, or "
       "pipe it)\n"},
      {{"convert", "a.qrn", "-o", "-", "--format", "parquet", "--compression", "none"},
       1,
       "varnok: standard output: is a terminal, and Parquet is binary (name a file with -o, or "
       "pipe it)\n"},
      {{"build", "news.csv", "-o", "-"},
       1,
       "varnok: standard output: is a terminal, and an archive is binary (name a file with -o, "
       "or pipe it)\n"},
      {{"convert", "a.qrn", "--format", "jsonl"}, 0, ""},
  };
  for (const auto& test : kCases) {
    std::string shown;
    for (const std::string& argument : test.arguments) shown += argument + " ";
    SCOPED_TRACE(shown);
    const int controller = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(controller, 0) << std::strerror(errno);
    ASSERT_EQ(::grantpt(controller), 0);
    ASSERT_EQ(::unlockpt(controller), 0);
    const int terminal = ::open(::ptsname(controller), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0) << std::strerror(errno);
    Launch launch = varnok(directory_.path(), test.arguments);
    launch.descriptors.push_back({STDOUT_FILENO, terminal});
    const ProgramRun run = run_program(launch);
    ::close(terminal);
    EXPECT_EQ(run.exit_code, test.exit_code);
    EXPECT_EQ(run.standard_error, test.standard_error);
    // What reached the terminal: nothing where refused.
    ASSERT_EQ(::fcntl(controller, F_SETFL, O_NONBLOCK), 0);
    char buffer[4096];
    const ssize_t count = ::read(controller, buffer, sizeof buffer);
    if (test.exit_code == 0) {
      EXPECT_GT(count, 0);
    } else {
      EXPECT_LE(count, 0);
    }
    ::close(controller);
  }
}

TEST_F(VarnokSystem, LinksPlantedUnderPredictableTemporaryNamesChangeNothing) {
  write_file(directory_ / "victim", "not to be written");
  const std::filesystem::path victim = directory_ / "victim";
  const std::filesystem::path directory = directory_.path();
  Launch launch = varnok(directory, {"convert", "a.qrn", "-o", "out.csv"});
  // In the child, under the process id that the program keeps.
  launch.before_start = [victim, directory] {
    const std::string pid = std::to_string(::getpid());
    for (int counter = 0; counter < 200; ++counter) {
      const std::string name = "out.csv." + pid + "-" + std::to_string(counter) + ".partial";
      if (::symlink(victim.c_str(), (directory / name).c_str()) != 0) ::_exit(125);
    }
  };
  const ProgramRun run = run_program(launch);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.standard_error, "");
  EXPECT_TRUE(read_file(directory_ / "out.csv") == expected_);
  EXPECT_EQ(read_file(victim), "not to be written");
}

TEST_F(VarnokSystem, AFolderThatTakesNoNewFileIsRefusedNamingIt) {
  // The report is writable; its folder is not (for the other user when root).
  std::filesystem::create_directory(directory_ / "ro");
  write_file(directory_ / "ro" / "report.csv", "earlier report");
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown((directory_ / "ro" / "report.csv").c_str(), kOtherUser, kOtherUser), 0);
  }
  ::chmod((directory_ / "ro").c_str(), root ? 0755 : 0555);
  Launch launch = varnok(directory_.path(), {"convert", "a.qrn", "-o", "ro/report.csv"});
  launch.as_other_user = true;
  const ProgramRun run = run_program(launch);
  ::chmod((directory_ / "ro").c_str(), 0755);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.standard_error,
            "varnok: ro/report.csv: cannot create a temporary file in ro: " + kDenied + "\n");
  EXPECT_EQ(read_file(directory_ / "ro" / "report.csv"), "earlier report");
  EXPECT_EQ(file_names(directory_ / "ro"), std::vector<std::string>{"report.csv"});
}

TEST_F(VarnokSystem, ALinkPlantedByAnotherUserInASharedFolderIsRefusedAsTheKernelRefusesIt) {
  const std::string unavailable = protected_symlinks_unavailable();
  if (!unavailable.empty()) GTEST_SKIP() << unavailable;
  // A shared folder as /tmp is (sticky, world-writable); root's own file
  // beside it, and a folder only root may write in.
  const std::filesystem::path shared = directory_ / "shared";
  std::filesystem::create_directory(shared);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  write_file(directory_ / "secret", "root's own");
  ASSERT_EQ(::chmod((directory_ / "secret").c_str(), 0600), 0);
  std::filesystem::create_directory(directory_ / "private");
  struct Case {
    const char* name;
    std::filesystem::path target;  // where the planted link leads
  };
  const Case cases[] = {
      {"to root's file", directory_ / "secret"},
      {"to a new file in root's folder", directory_ / "private" / "made.csv"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    std::filesystem::remove(shared / "link.csv");
    ASSERT_TRUE(symlink_as_other_user(test.target.string(), shared / "link.csv"));
    const ProgramRun run =
        run_program(varnok(directory_.path(), {"convert", "a.qrn", "-o", "shared/link.csv"}));
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.standard_error, "varnok: shared/link.csv: " + kDenied + "\n");
    EXPECT_EQ(read_file(directory_ / "secret"), "root's own");
    EXPECT_TRUE(std::filesystem::is_empty(directory_ / "private"));
    EXPECT_EQ(file_names(shared), std::vector<std::string>{"link.csv"});
  }
}

}  // namespace
}  // namespace varnok::test
