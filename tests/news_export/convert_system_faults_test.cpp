// The converter binary against faults of the real system rather than the
// platform seam: a file system that fills up under the report, an archive on
// a read-only mount, runs stopped by a signal, FIFOs and devices in place of
// the files, a report behind a symbolic link (to a file, to standard output,
// or planted by another user), and a report in a folder that takes no new
// file. The mounts need mount rights (the suite runs as root); those tests
// skip with the reason where the machine denies them, and the planted link
// where fs.protected_symlinks is off. Every run that could hang has a
// timeout.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "archive_builder.hpp"
#include "file_state.hpp"
#include "news_export/news_export.hpp"
#include "report_model.hpp"
#include "run_program.hpp"

namespace varnok::test {
namespace {

const std::string kDenied =
    "VarnokGameNews: VarnokGameNews.csv: cannot open: " + std::string(std::strerror(EACCES)) + "\n";

// The converter binary, as run_converter runs it.
std::string converter() {
  const char* executable = std::getenv("VARNOK_EXECUTABLE");
  if (executable == nullptr) throw std::runtime_error("VARNOK_EXECUTABLE is not set");
  return executable;
}

const std::string kNoSpace =
    "VarnokGameNews: VarnokGameNews.csv: cannot write: " + std::string(std::strerror(ENOSPC)) +
    "\n";

// A tmpfs of `bytes` mounted on a fresh directory for the object's lifetime.
class SmallFileSystem {
 public:
  explicit SmallFileSystem(std::size_t bytes) {
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    if (::mount("varnok-test", directory_.path().c_str(), "tmpfs", 0, options.c_str()) == 0) {
      mounted_ = true;
    } else {
      reason_ = "cannot mount a tmpfs: " + std::string(std::strerror(errno));
    }
  }
  ~SmallFileSystem() {
    if (mounted_ && ::umount(directory_.path().c_str()) != 0) {
      ::umount2(directory_.path().c_str(), MNT_DETACH);
    }
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& reason() const { return reason_; }
  const std::filesystem::path& path() const { return directory_.path(); }
  std::filesystem::path operator/(const std::string& name) const { return directory_ / name; }

  // Takes up every byte that is still free.
  void fill() {
    std::ofstream filler(directory_ / "filler", std::ios::binary);
    const std::string block(4096, 'f');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) filler.flush();
    // What did not fit in a whole block may still fit byte by byte.
    filler.clear();
    while (filler.put('f') && filler.flush()) {
    }
  }

 private:
  ScratchDirectory directory_;  // declared first, so removed after the unmount
  bool mounted_ = false;
  std::string reason_;
};

// The file bound onto itself read-only for the object's lifetime: it can be
// opened for reading but no longer for writing.
class ReadOnlyFile {
 public:
  explicit ReadOnlyFile(const std::filesystem::path& path) : path_(path) {
    if (::mount(path_.c_str(), path_.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      reason_ = "cannot bind-mount: " + std::string(std::strerror(errno));
      return;
    }
    bound_ = true;
    if (::mount(nullptr, path_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
      reason_ = "cannot remount read-only: " + std::string(std::strerror(errno));
      return;
    }
    read_only_ = true;
  }
  ~ReadOnlyFile() {
    if (bound_ && ::umount(path_.c_str()) != 0) ::umount2(path_.c_str(), MNT_DETACH);
  }
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  bool read_only() const { return read_only_; }
  const std::string& reason() const { return reason_; }

 private:
  std::filesystem::path path_;
  bool bound_ = false;
  bool read_only_ = false;
  std::string reason_;
};

// About `size` bytes of archive whose report is about as long.
std::string archive_of_about(std::size_t size) {
  std::vector<NewsEntry> entries;
  for (std::size_t total = 2; total < size; total += 6 + 60000) {
    entries.push_back({39083, std::string(30000, 'n') + "\r\n" + std::string(29998, 'w')});
  }
  return build_archive(entries);
}

struct FullDiskCase {
  const char* name;
  std::size_t earlier_report;  // bytes of a report left by an earlier run (0: none)
  bool fill;                   // fill the file system before the run
};

bool has_temporary(const std::filesystem::path& directory) {
  for (const std::string& name : file_names(directory)) {
    if (name.ends_with(".partial")) return true;
  }
  return false;
}

TEST(ConvertSystemFaults, AFullFileSystemFailsTheRunAndLeavesTheEarlierReport) {
  const std::string archive = archive_of_about(300 * 1024);
  const std::string full_report = model_report(archive);
  const FullDiskCase cases[] = {
      {"no room for the first byte", 0, true},
      {"room runs out part way", 0, false},
      {"an earlier report, and no room for the new one beside it", 8 * 1024, true},
  };
  for (const FullDiskCase& full_disk : cases) {
    SCOPED_TRACE(full_disk.name);
    // Room for the archive and less than half of its report.
    SmallFileSystem disk(archive.size() + 128 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << disk.reason();
    write_file(disk / kArchiveName, archive);
    backdate(disk / kArchiveName);
    if (full_disk.earlier_report != 0) {
      write_file(disk / kReportName, std::string(full_disk.earlier_report, 'e'));
      backdate(disk / kReportName);
    }
    if (full_disk.fill) disk.fill();
    const FileState archive_before = file_state(disk / kArchiveName);
    const FileState report_before =
        full_disk.earlier_report != 0 ? file_state(disk / kReportName) : FileState{};

    const RunResult run = run_converter(disk.path());

    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.standard_error, kNoSpace);
    if (full_disk.earlier_report != 0) {
      EXPECT_EQ(file_state(disk / kReportName), report_before);
    } else {
      EXPECT_FALSE(std::filesystem::exists(disk / kReportName)) << "a report of part of the lines";
    }
    EXPECT_FALSE(has_temporary(disk.path()));
    EXPECT_EQ(file_state(disk / kArchiveName), archive_before);
  }
}

TEST(ConvertSystemFaults, AnArchiveOnAReadOnlyMountIsConverted) {
  ScratchDirectory directory;
  const std::string archive = build_archive({{39083, "abc"}, {39084, "line\r\nbreak"}});
  write_file(directory / kArchiveName, archive);
  write_file(directory / kReportName, "earlier report");
  backdate(directory / kArchiveName);
  const FileState archive_before = file_state(directory / kArchiveName);
  {
    const ReadOnlyFile read_only(directory / kArchiveName);
    if (!read_only.read_only()) GTEST_SKIP() << read_only.reason();
    EXPECT_FALSE(std::ofstream(directory / kArchiveName, std::ios::app)) << "the mount is writable";

    const RunResult run = run_converter(directory.path());

    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.standard_error, "");
  }
  EXPECT_EQ(read_file(directory / kReportName), model_report(archive));
  EXPECT_EQ(file_state(directory / kArchiveName), archive_before);
}

// ------------------------------------------------------------ stopped runs

struct StoppedRun {
  int status = 0;        // as waitpid gives it
  bool stopped = false;  // the signal was sent while the temporary report existed
  std::string standard_error;
};

// Starts the converter in `directory` and sends it `signal_number` as soon as
// its temporary report exists (within a minute).
StoppedRun stop_while_writing(const std::filesystem::path& directory, int signal_number) {
  const pid_t child = start_converter(directory);
  StoppedRun run;
  bool ended = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!ended && std::chrono::steady_clock::now() < deadline) {
    if (has_temporary(directory)) {
      ::kill(child, signal_number);
      run.stopped = true;
      break;
    }
    ended = ::waitpid(child, &run.status, WNOHANG) == child;
    if (!ended) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  if (!ended) {
    if (!run.stopped) ::kill(child, SIGKILL);
    ::waitpid(child, &run.status, 0);
  }
  const std::filesystem::path errors = standard_error_file(directory);
  run.standard_error = read_file(errors);
  std::filesystem::remove(errors);
  return run;
}

TEST(ConvertSystemFaults, AStoppedRunLeavesTheEarlierReportAndNoTemporary) {
  // Big enough that the run is still writing when the signal comes, or an
  // archive FIFO whose writer has sent part of the archive and stalls.
  const std::string big = archive_of_about(256u << 20);
  const std::string earlier(1 << 20, 'e');
  for (const bool fifo : {false, true}) {
    for (const int signal_number : {SIGINT, SIGTERM}) {
      SCOPED_TRACE(std::string(fifo ? "a stalled archive FIFO, " : "a big archive, ") +
                   strsignal(signal_number));
      ScratchDirectory directory;
      int writer = -1;
      if (fifo) {
        ASSERT_EQ(::mkfifo((directory / kArchiveName).c_str(), 0600), 0);
        writer = fifo_with_writer(directory / kArchiveName, big.substr(0, 60000));
      } else {
        write_file(directory / kArchiveName, big);
      }
      write_file(directory / kReportName, earlier);
      backdate(directory / kReportName);
      const FileState report_before = file_state(directory / kReportName);

      StoppedRun run = stop_while_writing(directory.path(), signal_number);
      // The converter is fast: should it finish before the signal, try again.
      for (int retry = 0; !fifo && !run.stopped && retry < 3; ++retry) {
        write_file(directory / kReportName, earlier);
        run = stop_while_writing(directory.path(), signal_number);
      }
      if (writer >= 0) ::close(writer);

      ASSERT_TRUE(run.stopped) << "the run ended before it could be stopped";
      EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == signal_number)
          << "status " << run.status;
      EXPECT_EQ(run.standard_error, "");
      if (!fifo) {
        EXPECT_EQ(file_state(directory / kReportName).bytes, earlier);
      } else {
        EXPECT_EQ(file_state(directory / kReportName), report_before);
      }
      EXPECT_FALSE(has_temporary(directory.path()));
    }
  }
}

// ------------------------------------------------------------ FIFOs, devices, links

TEST(ConvertSystemFaults, AnArchiveFifoIsReadToItsEnd) {
  const std::string archive = build_archive(
      5, {{39083, "first"}, {39084, "second\r\nline"}, {39085, std::string(400, 't')}});
  const std::string sent = archive.substr(0, 300);
  for (const bool writer_sends : {false, true}) {
    SCOPED_TRACE(writer_sends ? "a writer sends 300 bytes and closes" : "no writer");
    ScratchDirectory directory;
    ASSERT_EQ(::mkfifo((directory / kArchiveName).c_str(), 0600), 0);
    write_file(directory / kReportName, "earlier report");
    std::thread closer;
    if (writer_sends) {
      const int writer = fifo_with_writer(directory / kArchiveName, sent);
      // Closed while the converter waits for the rest of the archive.
      closer = std::thread([writer] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ::close(writer);
      });
    }
    const RunResult run = run_converter(directory.path(), std::chrono::seconds(30));
    if (closer.joinable()) closer.join();
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.standard_error, "");
    // Missing bytes read as zero: the last entry's text is cut and padded.
    EXPECT_EQ(read_file(directory / kReportName), model_report(writer_sends ? sent : ""));
    EXPECT_TRUE(std::filesystem::is_fifo(directory / kArchiveName));
    EXPECT_FALSE(has_temporary(directory.path()));
  }
}

TEST(ConvertSystemFaults, AReportThatIsNoRegularFileIsWrittenStraightThrough) {
  const std::string archive = archive_of_about(600 * 1024);
  {
    SCOPED_TRACE("a FIFO");
    ScratchDirectory directory;
    write_file(directory / kArchiveName, archive);
    ASSERT_EQ(::mkfifo((directory / kReportName).c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] {
      const int end = ::open((directory / kReportName).c_str(), O_RDONLY | O_CLOEXEC);
      if (end < 0) return;
      char buffer[65536];
      for (ssize_t count; (count = ::read(end, buffer, sizeof buffer)) > 0;)
        received.append(buffer, static_cast<std::size_t>(count));
      ::close(end);
    });
    const RunResult run = run_converter(directory.path(), std::chrono::seconds(30));
    release_fifo_reader(directory / kReportName);
    reader.join();
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.standard_error, "");
    EXPECT_TRUE(received == model_report(archive)) << received.size() << " bytes";
    EXPECT_TRUE(std::filesystem::is_fifo(directory / kReportName));
    EXPECT_EQ(file_names(directory.path()), (std::vector<std::string>{kArchiveName, kReportName}));
  }
  {
    SCOPED_TRACE("a link to /dev/null");
    ScratchDirectory directory;
    write_file(directory / kArchiveName, archive);
    std::filesystem::create_symlink("/dev/null", directory / kReportName);
    const RunResult run = run_converter(directory.path(), std::chrono::seconds(30));
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.standard_error, "");
    EXPECT_EQ(std::filesystem::read_symlink(directory / kReportName), "/dev/null");
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
    EXPECT_EQ(file_names(directory.path()), (std::vector<std::string>{kArchiveName, kReportName}));
  }
}

TEST(ConvertSystemFaults, TheReportKeepsItsLinkAndPermissionBits) {
  ScratchDirectory directory;
  const std::string archive = build_archive({{39083, "abc"}});
  write_file(directory / kArchiveName, archive);
  std::filesystem::create_directory(directory / "kept");
  write_file(directory / "kept" / "report.csv", "earlier report");
  ::chmod((directory / "kept" / "report.csv").c_str(), 0640);
  std::filesystem::create_symlink("kept/report.csv", directory / kReportName);
  // A hard link keeps the earlier content: the name gets a new file.
  std::filesystem::create_hard_link(directory / "kept" / "report.csv",
                                    directory / "kept" / "hard.csv");

  const RunResult run = run_converter(directory.path());

  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(std::filesystem::is_symlink(directory / kReportName));
  EXPECT_EQ(read_file(directory / "kept" / "report.csv"), model_report(archive));
  struct stat status {};
  ASSERT_EQ(::stat((directory / "kept" / "report.csv").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  EXPECT_EQ(read_file(directory / "kept" / "hard.csv"), "earlier report");
  EXPECT_EQ(file_names(directory / "kept"), (std::vector<std::string>{"hard.csv", "report.csv"}));
}

TEST(ConvertSystemFaults, AReportLinkedToStandardOutputIsWrittenThere) {
  const std::string archive = build_archive({{39083, "abc"}, {39084, "line\r\nbreak"}});
  for (const bool pipe : {false, true}) {
    SCOPED_TRACE(pipe ? "standard output a pipe" : "standard output appending to a log");
    ScratchDirectory directory;
    write_file(directory / kArchiveName, archive);
    std::filesystem::create_symlink("/dev/stdout", directory / kReportName);
    int ends[2] = {-1, -1};
    if (pipe) {
      ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    } else {
      write_file(directory.path().string() + ".log", "before\n");
      ends[1] =
          ::open((directory.path().string() + ".log").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      ASSERT_GE(ends[1], 0);
    }
    std::string received;
    std::thread reader;
    if (pipe) {
      reader = std::thread([&] {
        char buffer[4096];
        for (ssize_t count; (count = ::read(ends[0], buffer, sizeof buffer)) > 0;)
          received.append(buffer, static_cast<std::size_t>(count));
      });
    }
    Launch launch;
    launch.arguments = {converter()};
    launch.directory = directory.path();
    launch.descriptors = {{STDOUT_FILENO, ends[1]}};
    const ProgramRun run = run_program(launch);
    ::close(ends[1]);
    if (reader.joinable()) reader.join();
    if (pipe) ::close(ends[0]);

    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.standard_error, "");
    if (pipe) {
      EXPECT_EQ(received, model_report(archive));
    } else {
      EXPECT_EQ(read_file(directory.path().string() + ".log"), "before\n" + model_report(archive));
      std::filesystem::remove(directory.path().string() + ".log");
    }
    EXPECT_EQ(file_names(directory.path()), (std::vector<std::string>{kArchiveName, kReportName}));
  }
}

TEST(ConvertSystemFaults, AReportInAFolderThatTakesNoNewFileIsConvertedInPlace) {
  // The report writable, its folder not (for the other user when root): the
  // report is written in place as it always was; a report that does not
  // exist cannot be made there.
  const std::string archive = build_archive({{39083, "abc"}, {39084, "line\r\nbreak"}});
  for (const bool earlier : {true, false}) {
    SCOPED_TRACE(earlier ? "an earlier report" : "no report yet");
    ScratchDirectory directory;
    write_file(directory / kArchiveName, archive);
    const bool root = ::geteuid() == 0;
    if (earlier) {
      write_file(directory / kReportName, std::string(5000, 'e'));
      ::chmod((directory / kReportName).c_str(), 0640);
      if (root) {
        ASSERT_EQ(::chown((directory / kReportName).c_str(), kOtherUser, kOtherUser), 0);
      }
    }
    ::chmod(directory.path().c_str(), root ? 0755 : 0555);
    Launch launch;
    launch.arguments = {converter()};
    launch.directory = directory.path();
    launch.as_other_user = true;
    const ProgramRun run = run_program(launch);
    ::chmod(directory.path().c_str(), 0755);

    if (earlier) {
      EXPECT_EQ(run.exit_code, 0);
      EXPECT_EQ(run.standard_error, "");
      EXPECT_EQ(read_file(directory / kReportName), model_report(archive));
      struct stat status {};
      ASSERT_EQ(::stat((directory / kReportName).c_str(), &status), 0);
      EXPECT_EQ(status.st_mode & 07777, 0640u);
      EXPECT_EQ(file_names(directory.path()),
                (std::vector<std::string>{kArchiveName, kReportName}));
    } else {
      EXPECT_EQ(run.exit_code, 1);
      EXPECT_EQ(run.standard_error, kDenied);
      EXPECT_EQ(file_names(directory.path()), (std::vector<std::string>{kArchiveName}));
    }
  }
}

TEST(ConvertSystemFaults, AReportLinkPlantedByAnotherUserIsRefusedAsTheKernelRefusesIt) {
  const std::string unavailable = protected_symlinks_unavailable();
  if (!unavailable.empty()) GTEST_SKIP() << unavailable;
  // The converter run by root in a shared folder as /tmp is (sticky,
  // world-writable), where another user has planted the report's name as a
  // link to root's own file, or to a new file in a folder only root may
  // write in.
  ScratchDirectory outside;
  write_file(outside / "secret", "root's own");
  ASSERT_EQ(::chmod((outside / "secret").c_str(), 0600), 0);
  std::filesystem::create_directory(outside / "private");
  const std::filesystem::path targets[] = {outside / "secret", outside / "private" / "made.csv"};
  for (const std::filesystem::path& target : targets) {
    SCOPED_TRACE(target.filename().string());
    ScratchDirectory shared;
    ASSERT_EQ(::chmod(shared.path().c_str(), 01777), 0);
    write_file(shared / kArchiveName, build_archive({{39083, "abc"}}));
    ASSERT_TRUE(symlink_as_other_user(target.string(), shared / kReportName));

    const RunResult run = run_converter(shared.path());

    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.standard_error, kDenied);
    EXPECT_EQ(read_file(outside / "secret"), "root's own");
    EXPECT_TRUE(std::filesystem::is_empty(outside / "private"));
    EXPECT_EQ(file_names(shared.path()), (std::vector<std::string>{kArchiveName, kReportName}));
  }
}

}  // namespace
}  // namespace varnok::test
