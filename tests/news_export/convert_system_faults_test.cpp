// The converter binary against faults of the real system rather than the
// platform seam: files held by another process, a file system that fills up
// under the report, and an archive on a read-only mount. The mounts need
// mount rights (the suite runs as root); those tests skip with the reason
// where the machine denies them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "archive_builder.hpp"
#include "file_state.hpp"
#include "news_export/news_export.hpp"
#include "report_model.hpp"

namespace varnok::test {
namespace {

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

// The file opened and locked as the converter locks its files, by this test
// process, for the object's lifetime.
class HeldFile {
 public:
  explicit HeldFile(const std::filesystem::path& path)
      : descriptor_(::open(path.c_str(), O_RDWR | O_CLOEXEC)) {
    EXPECT_GE(descriptor_, 0) << std::strerror(errno);
    EXPECT_EQ(::flock(descriptor_, LOCK_EX | LOCK_NB), 0) << std::strerror(errno);
  }
  ~HeldFile() { ::close(descriptor_); }
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

 private:
  int descriptor_;
};

TEST(ConvertSystemFaults, AFileHeldByAnotherProcessLeavesBothFilesUntouched) {
  for (const char* held_name : {kReportName, kArchiveName}) {
    SCOPED_TRACE(held_name);
    ScratchDirectory directory;
    write_file(directory / kArchiveName, build_archive({{39083, "abc"}}));
    write_file(directory / kReportName, "earlier report");
    backdate(directory / kArchiveName);
    backdate(directory / kReportName);
    const FileState archive_before = file_state(directory / kArchiveName);
    const FileState report_before = file_state(directory / kReportName);

    const HeldFile held(directory / held_name);
    const RunResult run = run_converter(directory.path());

    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.standard_error, "VarnokGameNews: " + std::string(held_name) +
                                      ": cannot open: the file is in use by another process\n");
    EXPECT_EQ(file_state(directory / kArchiveName), archive_before);
    EXPECT_EQ(file_state(directory / kReportName), report_before);
  }
}

struct FullDiskCase {
  const char* name;
  std::size_t earlier_report;  // bytes of a report left by an earlier run (0: none)
  bool fill;                   // fill the file system before the run
};

TEST(ConvertSystemFaults, AFullFileSystemFailsTheRunAndLeavesTheArchive) {
  const std::string archive = archive_of_about(300 * 1024);
  const std::string full_report = model_report(archive);
  const FullDiskCase cases[] = {
      {"no room for the first byte", 0, true},
      {"room runs out part way", 0, false},
      {"an earlier report frees less than the new one needs", 8 * 1024, true},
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
    }
    if (full_disk.fill) disk.fill();
    const FileState archive_before = file_state(disk / kArchiveName);

    const RunResult run = run_converter(disk.path());

    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.standard_error, kNoSpace);
    const std::string report = read_file(disk / kReportName);
    EXPECT_LT(report.size(), full_report.size());
    EXPECT_TRUE(full_report.starts_with(report)) << "the report holds bytes of no line";
    if (full_disk.fill && full_disk.earlier_report == 0) {
      EXPECT_EQ(report, "");
    }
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

}  // namespace
}  // namespace varnok::test
