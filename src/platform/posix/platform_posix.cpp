// POSIX side of the platform layer.
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/platform.hpp"

namespace varnok::platform {
namespace {

constexpr char kInUse[] = "the file is in use by another process";
constexpr char kNotRegular[] = "not a regular file";

std::string reason_of(int error) {
  char buffer[256];
  // GNU strerror_r may return a static string instead of filling the buffer.
  const char* text = strerror_r(error, buffer, sizeof buffer);
  return text;
}

int to_descriptor(FileHandle file) {
  return static_cast<int>(file);
}

int open_retrying(const char* name, int flags, mode_t mode) {
  int descriptor;
  do {
    descriptor = ::open(name, flags, mode);
  } while (descriptor < 0 && errno == EINTR);
  return descriptor;
}

// Takes the exclusive advisory lock at once; a file another process holds
// gives kInUse, any other failure the system's reason.
bool lock(int descriptor, std::string& reason) {
  if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0) return true;
  reason = errno == EWOULDBLOCK ? kInUse : reason_of(errno);
  return false;
}

// ------------------------------------------------- temporaries and signals
//
// A temporary file of a replacement is recorded in a slot while it exists,
// so that SIGINT, SIGTERM or SIGHUP can remove it before the program ends.
// The handler touches only the slots (lock-free atomics and fixed arrays) and
// calls only unlink, sigaction and raise, all async-signal-safe.

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kStopSignalCount = sizeof kStopSignals / sizeof kStopSignals[0];
// Replacements under way at the same time in one process.
constexpr int kSlotCount = 8;

enum SlotState : int { kFree = 0, kClaimed = 1, kArmed = 2 };

struct TemporarySlot {
  std::atomic<int> state;  // SlotState
  char path[PATH_MAX];
};
static_assert(std::atomic<int>::is_always_lock_free);

TemporarySlot temporary_slots[kSlotCount];
// The actions in force before the first slot was armed, restored by the
// handler before it raises the signal again, and when the last slot is freed.
struct sigaction earlier_actions[kStopSignalCount];
bool handled[kStopSignalCount];
int armed_count = 0;     // guarded by slots_mutex
std::mutex slots_mutex;  // arming and freeing; never taken by the handler

extern "C" void remove_temporaries_and_stop(int signal_number) {
  for (TemporarySlot& slot : temporary_slots) {
    if (slot.state.load() == kArmed) ::unlink(slot.path);
  }
  // The earlier action takes over: by default the program ends of this
  // signal, so the exit status tells how it was stopped (130, 143, 129).
  for (int i = 0; i < kStopSignalCount; ++i) {
    if (kStopSignals[i] == signal_number) ::sigaction(signal_number, &earlier_actions[i], nullptr);
  }
  ::raise(signal_number);  // SA_NODEFER: delivered at once
}

// Blocks the stop signals for the object's lifetime, so that a temporary file
// is never created without its slot armed, or its slot freed before it is gone.
class StopSignalsBlocked {
 public:
  StopSignalsBlocked() {
    sigset_t blocked;
    sigemptyset(&blocked);
    for (const int signal_number : kStopSignals) sigaddset(&blocked, signal_number);
    pthread_sigmask(SIG_BLOCK, &blocked, &earlier_);
  }
  ~StopSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &earlier_, nullptr); }
  StopSignalsBlocked(const StopSignalsBlocked&) = delete;
  StopSignalsBlocked& operator=(const StopSignalsBlocked&) = delete;

 private:
  sigset_t earlier_;
};

// Records `path` for removal on a stop signal; the slot's index, or -1 when
// every slot is taken. Call with the stop signals blocked.
int arm_temporary(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  const std::lock_guard<std::mutex> guard(slots_mutex);
  for (int index = 0; index < kSlotCount; ++index) {
    TemporarySlot& slot = temporary_slots[index];
    int expected = kFree;
    if (!slot.state.compare_exchange_strong(expected, kClaimed)) continue;
    std::memcpy(slot.path, path.c_str(), path.size() + 1);
    slot.state.store(kArmed);
    if (armed_count++ == 0) {
      // A signal the program ignores (nohup, a background job) stays ignored.
      struct sigaction action {};
      action.sa_handler = remove_temporaries_and_stop;
      action.sa_flags = SA_NODEFER;
      sigemptyset(&action.sa_mask);
      for (int i = 0; i < kStopSignalCount; ++i) {
        ::sigaction(kStopSignals[i], nullptr, &earlier_actions[i]);
        handled[i] = earlier_actions[i].sa_handler != SIG_IGN;
        if (handled[i]) ::sigaction(kStopSignals[i], &action, nullptr);
      }
    }
    return index;
  }
  return -1;
}

// Frees the slot of a temporary that is gone (renamed or removed). Call with
// the stop signals blocked.
void disarm_temporary(int index) {
  const std::lock_guard<std::mutex> guard(slots_mutex);
  temporary_slots[index].state.store(kFree);
  if (--armed_count == 0) {
    for (int i = 0; i < kStopSignalCount; ++i) {
      if (handled[i]) ::sigaction(kStopSignals[i], &earlier_actions[i], nullptr);
    }
  }
}

int slot_of(const std::string& temporary) {
  for (int index = 0; index < kSlotCount; ++index) {
    if (temporary_slots[index].state.load() == kArmed && temporary == temporary_slots[index].path)
      return index;
  }
  return -1;
}

// The file a name finally stands for: symbolic links followed, a dangling
// one too (its target is where a new file goes), directories left as given.
bool follow_links(const char* name, std::string& target, std::string& reason) {
  std::string path = name;
  // The system's own limit on links followed in one lookup (ELOOP past it).
  constexpr int kLinkLimit = 40;
  for (int hops = 0; hops <= kLinkLimit; ++hops) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
      target = path;
      return true;
    }
    char link[PATH_MAX];
    const ssize_t length = ::readlink(path.c_str(), link, sizeof link);
    if (length < 0 || static_cast<std::size_t>(length) == sizeof link) {
      reason = reason_of(length < 0 ? errno : ENAMETOOLONG);
      return false;
    }
    const std::string link_text(link, static_cast<std::size_t>(length));
    const std::size_t slash = path.rfind('/');
    if (link_text.front() == '/' || slash == std::string::npos) {
      path = link_text;
    } else {
      path = path.substr(0, slash + 1) + link_text;
    }
  }
  reason = reason_of(ELOOP);
  return false;
}

// Closes and removes the temporary file of `replacement` and releases the
// held file; what a failed or abandoned replacement leaves is the earlier file.
void discard(Replacement& replacement) {
  {
    const StopSignalsBlocked blocked;
    if (replacement.output != kInvalidFile) ::close(to_descriptor(replacement.output));
    if (!replacement.temporary.empty()) {
      ::unlink(replacement.temporary.c_str());
      const int slot = slot_of(replacement.temporary);
      if (slot >= 0) disarm_temporary(slot);
    }
  }
  if (replacement.held != kInvalidFile) ::close(to_descriptor(replacement.held));
  replacement = Replacement{};
}

class PosixFiles final : public Files {
 public:
  FileHandle open(const char* name, OpenMode mode, std::string& reason) override {
    int flags = O_CREAT | O_CLOEXEC | O_NOCTTY;
    switch (mode) {
      case OpenMode::kReadWrite:
        flags |= O_RDWR;
        break;
      case OpenMode::kReadOnly:
        // A FIFO opens at once, also without a writer (then it reads as empty).
        flags |= O_RDONLY | O_NONBLOCK;
        break;
      case OpenMode::kWriteOnly:
        flags |= O_WRONLY;
        break;
    }
    struct stat status {};
    if (mode == OpenMode::kReadWrite && ::stat(name, &status) == 0 && !S_ISREG(status.st_mode)) {
      reason = kNotRegular;
      return kInvalidFile;
    }
    const int descriptor = open_retrying(name, flags, 0666);
    if (descriptor < 0) {
      reason = reason_of(errno);
      return kInvalidFile;
    }
    if (::fstat(descriptor, &status) != 0) {
      reason = reason_of(errno);
      ::close(descriptor);
      return kInvalidFile;
    }
    if (S_ISREG(status.st_mode)) {
      // No sharing: an exclusive lock, taken at once; a file another process
      // holds counts as one that cannot be opened.
      if (!lock(descriptor, reason)) {
        ::close(descriptor);
        return kInvalidFile;
      }
    } else if (mode == OpenMode::kReadWrite) {
      reason = kNotRegular;  // it became one after the check above
      ::close(descriptor);
      return kInvalidFile;
    }
    // Reads wait for data again.
    if ((flags & O_NONBLOCK) != 0 && ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
      reason = reason_of(errno);
      ::close(descriptor);
      return kInvalidFile;
    }
    return descriptor;
  }

  bool truncate(FileHandle file, std::string& reason) override {
    // An empty file is left alone: cutting it would make some file systems
    // (ext4) flush the whole new content to disk when it is closed.
    struct stat status {};
    if (::fstat(to_descriptor(file), &status) != 0) {
      reason = reason_of(errno);
      return false;
    }
    if (status.st_size != 0 && ::ftruncate(to_descriptor(file), 0) != 0) {
      reason = reason_of(errno);
      return false;
    }
    if (::lseek(to_descriptor(file), 0, SEEK_SET) < 0) {
      reason = reason_of(errno);
      return false;
    }
    return true;
  }

  std::int64_t read(FileHandle file, void* buffer, std::size_t size, std::string& reason) override {
    for (;;) {
      const ssize_t count = ::read(to_descriptor(file), buffer, size);
      if (count >= 0) return count;
      if (errno == EINTR) continue;
      reason = reason_of(errno);
      return kReadFailed;
    }
  }

  std::int64_t read_at(FileHandle file, void* buffer, std::size_t size, std::int64_t offset,
                       std::string& reason) override {
    for (;;) {
      const ssize_t count = ::pread(to_descriptor(file), buffer, size, static_cast<off_t>(offset));
      if (count >= 0) return count;
      if (errno == EINTR) continue;
      reason = reason_of(errno);
      return kReadFailed;
    }
  }

  bool write(FileHandle file, const void* data, std::size_t size, std::string& reason) override {
    const char* next = static_cast<const char*>(data);
    while (size > 0) {
      const ssize_t count = ::write(to_descriptor(file), next, size);
      if (count < 0) {
        if (errno == EINTR) continue;
        reason = reason_of(errno);
        return false;
      }
      next += count;
      size -= static_cast<std::size_t>(count);
    }
    return true;
  }

  bool close(FileHandle file, std::string& reason) override {
    if (::close(to_descriptor(file)) != 0 && errno != EINTR) {
      reason = reason_of(errno);
      return false;
    }
    return true;
  }

  bool begin_replace(const char* name, Replacement& replacement, std::string& reason) override {
    replacement = Replacement{};
    std::string target;
    if (!follow_links(name, target, reason)) return false;
    struct stat status {};
    const bool exists = ::stat(target.c_str(), &status) == 0;
    if (!exists && errno != ENOENT) {
      reason = reason_of(errno);
      return false;
    }
    if (exists && !S_ISREG(status.st_mode)) {
      // Straight through: a FIFO, a terminal, /dev/null cannot be cut or
      // renamed over. A FIFO waits here for its reader.
      const int descriptor = open_retrying(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY, 0);
      if (descriptor < 0) {
        reason = reason_of(errno);
        return false;
      }
      replacement.output = descriptor;
      return true;
    }

    // A new file gets 0666 less the umask, from open; an existing one keeps
    // its permission bits (and, where allowed, its owner), set below.
    mode_t mode = 0666;
    if (exists) {
      // Opened for writing, as writing it in place would need: a file this
      // user may not write is not replaced either.
      const int held = open_retrying(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY, 0);
      if (held < 0) {
        reason = reason_of(errno);
        return false;
      }
      if (!lock(held, reason)) {
        ::close(held);
        return false;
      }
      if (::fstat(held, &status) != 0) {
        reason = reason_of(errno);
        ::close(held);
        return false;
      }
      replacement.held = held;
      mode = 0600;
    }
    replacement.target = target;

    // Beside the target, so that the rename stays on one file system. The
    // process id and a counter make the name; O_EXCL never takes another's.
    static std::atomic<unsigned> counter{0};
    int output = -1;
    {
      const StopSignalsBlocked blocked;
      for (int attempt = 0; attempt < 100 && output < 0; ++attempt) {
        replacement.temporary = target + "." + std::to_string(::getpid()) + "-" +
                                std::to_string(counter++) + ".partial";
        output = open_retrying(replacement.temporary.c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
        if (output < 0 && errno != EEXIST) break;
      }
      if (output < 0) {
        reason = reason_of(errno);
        replacement.temporary.clear();
      } else if (arm_temporary(replacement.temporary) < 0) {
        reason = reason_of(replacement.temporary.size() >= PATH_MAX ? ENAMETOOLONG : EMFILE);
        ::close(output);
        ::unlink(replacement.temporary.c_str());
        replacement.temporary.clear();
        output = -1;
      }
    }
    if (output < 0) {
      discard(replacement);
      return false;
    }
    replacement.output = output;
    if (exists) {
      // The owner only where this user may give it (root); the bits always.
      if (status.st_uid != ::geteuid() || status.st_gid != ::getegid()) {
        [[maybe_unused]] const int ignored = ::fchown(output, status.st_uid, status.st_gid);
      }
      if (::fchmod(output, status.st_mode & 07777) != 0) {
        reason = reason_of(errno);
        discard(replacement);
        return false;
      }
    }
    return true;
  }

  bool commit_replace(Replacement& replacement, std::string& reason) override {
    if (replacement.target.empty()) {
      // Written straight through.
      const bool closed = close(replacement.output, reason);
      replacement = Replacement{};
      return closed;
    }
    // No fsync: on the rename over an earlier file, ext4 (and btrfs, XFS)
    // start writing the new content back themselves; see BENCHMARKS.md.
    const int output = to_descriptor(replacement.output);
    replacement.output = kInvalidFile;
    if (::close(output) != 0 && errno != EINTR) {
      reason = reason_of(errno);
      discard(replacement);
      return false;
    }
    {
      const StopSignalsBlocked blocked;
      if (::rename(replacement.temporary.c_str(), replacement.target.c_str()) != 0) {
        reason = reason_of(errno);
      } else {
        const int slot = slot_of(replacement.temporary);
        if (slot >= 0) disarm_temporary(slot);
        replacement.temporary.clear();
      }
    }
    const bool renamed = replacement.temporary.empty();
    discard(replacement);  // the lock goes with the earlier file
    return renamed;
  }

  void abandon_replace(Replacement& replacement) override { discard(replacement); }
};

}  // namespace

Files& system_files() {
  static PosixFiles files;
  return files;
}

}  // namespace varnok::platform

// ================================================================ streams

namespace varnok::platform {

FileHandle open_existing_for_reading(const char* name, std::string& reason) {
  int descriptor;
  do {
    descriptor = ::open(name, O_RDONLY | O_CLOEXEC);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) {
    reason = reason_of(errno);
    return kInvalidFile;
  }
  // A directory opens for reading but gives no bytes: say so now.
  struct stat status {};
  if (::fstat(descriptor, &status) == 0 && S_ISDIR(status.st_mode)) {
    ::close(descriptor);
    reason = reason_of(EISDIR);
    return kInvalidFile;
  }
  return descriptor;
}

bool is_seekable(FileHandle file) {
  struct stat status {};
  return ::fstat(to_descriptor(file), &status) == 0 && S_ISREG(status.st_mode);
}

bool file_size(FileHandle file, std::int64_t& size, std::string& reason) {
  struct stat status {};
  if (::fstat(to_descriptor(file), &status) != 0) {
    reason = reason_of(errno);
    return false;
  }
  size = status.st_size;
  return true;
}

bool seek(FileHandle file, std::int64_t offset, std::string& reason) {
  if (::lseek(to_descriptor(file), static_cast<off_t>(offset), SEEK_SET) < 0) {
    reason = reason_of(errno);
    return false;
  }
  return true;
}

FileHandle standard_input() {
  return STDIN_FILENO;
}

FileHandle standard_output() {
  return STDOUT_FILENO;
}

bool standard_error_is_terminal() {
  return ::isatty(STDERR_FILENO) == 1;
}

void write_error_text(const std::string& text) {
  const char* next = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t count = ::write(STDERR_FILENO, next, left);
    if (count < 0) {
      if (errno == EINTR) continue;
      return;
    }
    next += count;
    left -= static_cast<std::size_t>(count);
  }
}

}  // namespace varnok::platform
