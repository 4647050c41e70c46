// POSIX side of the platform layer.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/platform.hpp"
#include "platform/posix/identity_posix.hpp"
#include "platform/system_files.hpp"

namespace varnok::platform {
namespace {

constexpr char kInUse[] = "the file is in use by another process";
constexpr char kInUseHere[] = "the file is in use by this program";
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

// Whether a call that failed with `error` is made again: a signal
// interrupted it and the interruption check lets it go on. errno stays
// `error`.
bool again(int error) {
  if (error != EINTR) return false;
  const bool stop = stop_when_interrupted();
  errno = error;
  return !stop;
}

int open_retrying(const char* name, int flags, mode_t mode) {
  int descriptor;
  do {
    descriptor = ::open(name, flags, mode);
  } while (descriptor < 0 && again(errno));
  return descriptor;
}

// Whether two statuses are of one file, as identify's identities are.
bool same_file(const struct stat& one, const struct stat& other) {
  return platform::same_file(identity_of(one), identity_of(other));
}

// Whether this process holds the lock on the file of `descriptor` through
// another of its opens (another thread's, another replacement's): Linux lists
// the locks of each open in /proc/self/fdinfo/N. False where it cannot tell.
bool locked_by_this_process(int descriptor) {
  struct stat file {};
  if (::fstat(descriptor, &file) != 0) return false;
  DIR* const folder = ::opendir("/proc/self/fd");
  if (folder == nullptr) return false;
  bool found = false;
  while (const dirent* const entry = ::readdir(folder)) {
    char* end = nullptr;
    const long number = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || number == descriptor) continue;
    struct stat other {};
    if (::fstat(static_cast<int>(number), &other) != 0 || !same_file(other, file)) continue;
    const std::string info_name = "/proc/self/fdinfo/" + std::to_string(number);
    const int info = ::open(info_name.c_str(), O_RDONLY | O_CLOEXEC);
    if (info < 0) continue;
    char text[4096];
    const ssize_t length = ::read(info, text, sizeof text - 1);
    ::close(info);
    if (length > 0) {
      text[length] = '\0';
      if (std::strstr(text, "FLOCK") != nullptr) found = true;
    }
    if (found) break;
  }
  ::closedir(folder);
  return found;
}

// Takes the exclusive advisory lock at once; a file another process holds
// gives kInUse, one this process holds through another open kInUseHere, any
// other failure the system's reason.
bool lock(int descriptor, std::string& reason) {
  if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0) return true;
  if (errno != EWOULDBLOCK) {
    reason = reason_of(errno);
  } else {
    reason = locked_by_this_process(descriptor) ? kInUseHere : kInUse;
  }
  return false;
}

// ------------------------------------------------- temporaries and signals
//
// A temporary file of a replacement is recorded while it exists, so that a
// stop signal (kStopSignals) can remove it before the program ends. Records
// are kept in a list that only grows: a record is reused once its temporary
// is gone, never freed, so that a reader walking the list never meets freed
// memory. A thread creates and records a temporary, or renames or removes it
// and clears its record, holding records_mutex with the stop signals blocked.
//
// With watch_stop_signals(), one thread waits for the stop signals; it takes
// records_mutex and never gives it back, so no temporary is created or put in
// place after it has removed those it found. Without it, a handler installed
// while a temporary exists, for the signals still at their default action,
// removes them: it reads only the list (lock-free atomics) and calls only
// unlink, sigaction and raise, all async-signal-safe; that is sound for a
// program with one thread.

// Every signal whose default action ends the program and that can be caught,
// but SIGPIPE and SIGXFSZ: those are ignored (watch_stop_signals), so that
// the write fails instead (EPIPE, EFBIG) and the program's own failure path
// removes the temporary.
constexpr int kStopSignals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGTERM, SIGALRM,
                                SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU};
// Ignored by watch_stop_signals.
constexpr int kFailWriteSignals[] = {SIGPIPE, SIGXFSZ};
constexpr int kStopSignalCount = sizeof kStopSignals / sizeof kStopSignals[0];

struct TemporaryRecord {
  std::atomic<bool> armed{false};   // `path` names a temporary that exists
  TemporaryRecord* next = nullptr;  // set before the record is published
  std::unique_ptr<char[]> path;     // written only while not armed
  std::size_t capacity = 0;         // bytes in `path`
};
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<TemporaryRecord*>::is_always_lock_free);

std::atomic<TemporaryRecord*> records{nullptr};
std::mutex records_mutex;
std::atomic<bool> watching{false};  // watch_stop_signals() has started its thread
// Handler mode: the actions in force before the first temporary was recorded,
// restored by the handler before it raises the signal again, and when the
// last record is cleared.
struct sigaction earlier_actions[kStopSignalCount];
bool handled[kStopSignalCount];
int armed_count = 0;  // guarded by records_mutex

void remove_recorded_temporaries() {
  for (TemporaryRecord* record = records.load(); record != nullptr; record = record->next) {
    if (record->armed.load()) ::unlink(record->path.get());
  }
}

extern "C" void remove_temporaries_and_stop(int signal_number) {
  remove_recorded_temporaries();
  // The earlier action takes over: by default the program ends of this
  // signal, so the exit status tells how it was stopped (130, 143, 129, ...).
  for (int i = 0; i < kStopSignalCount; ++i) {
    if (kStopSignals[i] == signal_number) ::sigaction(signal_number, &earlier_actions[i], nullptr);
  }
  ::raise(signal_number);  // SA_NODEFER: delivered at once
}

// Blocks the stop signals in this thread for the object's lifetime, so that
// the handler never runs in the middle of a change to the records.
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

// The state in which a temporary is created and recorded, or put in place
// or removed and its record cleared, as one step for the stop signals.
class RecordsLocked {
 public:
  RecordsLocked() : guard_(records_mutex) {}

 private:
  StopSignalsBlocked blocked_;  // first: no handler runs while the lock is held
  std::lock_guard<std::mutex> guard_;
};

// Records `path` for removal on a stop signal. Call within RecordsLocked.
void record_temporary(const std::string& path) {
  TemporaryRecord* record = records.load();
  while (record != nullptr && (record->armed.load() || record->capacity <= path.size())) {
    record = record->next;
  }
  if (record == nullptr) {
    record = new TemporaryRecord;  // never freed: see above
    record->capacity = path.size() + 1 < 256 ? 256 : path.size() + 1;
    record->path = std::make_unique<char[]>(record->capacity);
    record->next = records.load();
    records.store(record);
  }
  std::memcpy(record->path.get(), path.c_str(), path.size() + 1);
  record->armed.store(true);
  if (armed_count++ == 0 && !watching.load()) {
    // Only a signal at its default action would end the program with the
    // temporary left behind. One the program ignores (nohup, a background
    // job) stays ignored; one it handles itself (Python's SIGINT, a
    // profiler's SIGPROF, a fuzzer's SIGALRM) is its own to take: the
    // program goes on, and so does the replacement.
    struct sigaction action {};
    action.sa_handler = remove_temporaries_and_stop;
    action.sa_flags = SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < kStopSignalCount; ++i) {
      ::sigaction(kStopSignals[i], nullptr, &earlier_actions[i]);
      handled[i] = (earlier_actions[i].sa_flags & SA_SIGINFO) == 0 &&
                   earlier_actions[i].sa_handler == SIG_DFL;
      if (handled[i]) ::sigaction(kStopSignals[i], &action, nullptr);
    }
  }
}

// Clears the record of a temporary that is gone (renamed or removed). Call
// within RecordsLocked.
void clear_record(const std::string& path) {
  for (TemporaryRecord* record = records.load(); record != nullptr; record = record->next) {
    if (!record->armed.load() || path != record->path.get()) continue;
    record->armed.store(false);
    if (--armed_count == 0 && !watching.load()) {
      for (int i = 0; i < kStopSignalCount; ++i) {
        if (handled[i]) ::sigaction(kStopSignals[i], &earlier_actions[i], nullptr);
      }
    }
    return;
  }
}

sigset_t watched_signals;

extern "C" void* wait_for_stop_signals(void*) {
  int signal_number = 0;
  while (::sigwait(&watched_signals, &signal_number) != 0) {
  }
  // Never released: a thread that would create or put in place a temporary
  // now waits here until the program ends.
  records_mutex.lock();
  remove_recorded_temporaries();
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  ::sigaction(signal_number, &default_action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal_number);  // this thread alone takes it, and ends the program
  ::_exit(128 + signal_number);
}

// ------------------------------------------------- names

constexpr char kChanged[] = "the name changed while the file was being opened";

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
    if (length <= 0 || static_cast<std::size_t>(length) == sizeof link) {
      reason = reason_of(length < 0 ? errno : length == 0 ? ENOENT : ENAMETOOLONG);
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

// The path of the file that the open of `name` gave as `descriptor`: the
// links followed by hand as above, then checked to lead to that very file
// (device and inode), so that a link changed in between fails the
// replacement instead of sending the content elsewhere.
bool path_of_opened(const char* name, int descriptor, std::string& target, std::string& reason) {
  if (!follow_links(name, target, reason)) return false;
  struct stat opened {};
  struct stat named {};
  if (::fstat(descriptor, &opened) != 0) {
    reason = reason_of(errno);
    return false;
  }
  if (::lstat(target.c_str(), &named) != 0 || !same_file(named, opened)) {
    reason = kChanged;
    return false;
  }
  return true;
}

bool all_digits(const std::string& text) {
  if (text.empty() || text.size() > 9) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Whether `folder`, resolved, is this process's descriptor folder:
// /proc/PID/fd or /proc/PID/task/TID/fd for its own PID (/proc/self and
// /proc/thread-self lead there, and /dev/fd to /proc/self/fd).
bool is_own_descriptor_folder(const std::string& folder) {
  char resolved[PATH_MAX];
  if (::realpath(folder.c_str(), resolved) == nullptr) return false;
  const std::string path = resolved;
  const std::string own = "/proc/" + std::to_string(::getpid());
  if (path == own + "/fd") return true;
  const std::string task = own + "/task/";
  return path.size() > task.size() + 3 && path.compare(0, task.size(), task) == 0 &&
         path.compare(path.size() - 3, 3, "/fd") == 0 &&
         all_digits(path.substr(task.size(), path.size() - 3 - task.size()));
}

// Whether `name`, or where its symbolic links lead, names a descriptor this
// process has open: /dev/stdin, /dev/stdout, /dev/stderr, /dev/fd/N,
// /proc/self/fd/N, /proc/PID/fd/N for its own PID. The links are read one by
// one, and the walk stops at such a name: the last link, /proc/self/fd/N
// itself, leads to no name for a pipe ("pipe:[...]"), and to a file opened
// anew for one that has a name (its own position, no appending).
bool names_open_descriptor(const char* name, int& number) {
  static constexpr const char* kStandard[] = {"/dev/stdin", "/dev/stdout", "/dev/stderr"};
  std::string path = name;
  constexpr int kLinkLimit = 40;
  for (int hops = 0; hops <= kLinkLimit; ++hops) {
    for (int index = 0; index < 3; ++index) {
      if (path == kStandard[index]) {
        number = index;
        return true;
      }
    }
    const std::size_t slash = path.rfind('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (all_digits(base)) {
      const std::string folder = slash == std::string::npos ? "."
                                 : slash == 0               ? "/"
                                                            : path.substr(0, slash);
      if (is_own_descriptor_folder(folder)) {
        number = std::stoi(base);
        return true;
      }
    }
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return false;
    char link[PATH_MAX];
    const ssize_t length = ::readlink(path.c_str(), link, sizeof link);
    if (length <= 0 || static_cast<std::size_t>(length) == sizeof link) return false;
    const std::string link_text(link, static_cast<std::size_t>(length));
    if (link_text.front() == '/' || slash == std::string::npos) {
      path = link_text;
    } else {
      path = path.substr(0, slash + 1) + link_text;
    }
  }
  return false;
}

// Letters and digits that no other program can guess, for a temporary's name.
std::string random_part() {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  constexpr std::size_t kLength = 10;  // 62^10: about 59 bits
  unsigned char bytes[kLength];
  if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    // The kernel's generator not ready yet (early at boot): what differs from
    // one call and one run to the next, mixed (splitmix64).
    static std::atomic<std::uint64_t> counter{0};
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::uint64_t state =
        static_cast<std::uint64_t>(now.tv_nsec) ^ (static_cast<std::uint64_t>(now.tv_sec) << 30) ^
        (static_cast<std::uint64_t>(::getpid()) << 16) ^ (counter++ * 0x9E3779B97F4A7C15u);
    for (unsigned char& byte : bytes) {
      state += 0x9E3779B97F4A7C15u;
      std::uint64_t mixed = state;
      mixed = (mixed ^ (mixed >> 30)) * 0xBF58476D1CE4E5B9u;
      mixed = (mixed ^ (mixed >> 27)) * 0x94D049BB133111EBu;
      byte = static_cast<unsigned char>(mixed ^ (mixed >> 31));
    }
  }
  std::string text;
  for (const unsigned char byte : bytes) text += kAlphabet[byte % 62];
  return text;
}

// The folder of `path` as a message names it.
std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "the current directory";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Closes and removes the temporary file of `replacement` and releases the
// held file; what a failed or abandoned replacement leaves is the earlier file.
void discard(Replacement& replacement) {
  if (replacement.output != kInvalidFile) ::close(to_descriptor(replacement.output));
  if (!replacement.temporary.empty()) {
    const RecordsLocked locked;
    ::unlink(replacement.temporary.c_str());
    clear_record(replacement.temporary);
  }
  if (replacement.held != kInvalidFile) ::close(to_descriptor(replacement.held));
  replacement = Replacement{};
}

// Straight through to a duplicate of the descriptor `number`, which `name`
// names (names_open_descriptor).
bool write_to_descriptor(const char* name, int number, Replacement& replacement,
                         std::string& reason) {
  struct stat open_status {};
  if (::fstat(number, &open_status) != 0) {
    reason = reason_of(errno);
    return false;
  }
#ifdef O_PATH
  // Looked up through the name as well, so that the system decides on the
  // links on the way, and checked to lead to that very file.
  const int looked_up = open_retrying(name, O_PATH | O_CLOEXEC, 0);
  if (looked_up < 0) {
    reason = reason_of(errno);
    return false;
  }
  struct stat named {};
  const bool same = ::fstat(looked_up, &named) == 0 && same_file(named, open_status);
  ::close(looked_up);
  if (!same) {
    reason = kChanged;
    return false;
  }
#else
  static_cast<void>(name);
#endif
  const int duplicate = ::fcntl(number, F_DUPFD_CLOEXEC, 0);
  if (duplicate < 0) {
    reason = reason_of(errno);
    return false;
  }
  replacement.output = duplicate;
  return true;
}

// Where a name does not exist: the name itself is the target, or for a
// dangling symbolic link the file it leads to. Whether that link may be
// followed the system decides, by creating its target through it; the empty
// file made so is removed at once, and the new content comes by rename as
// for any new name.
// Edge choice: a file that another program creates at that name in the
// moment between the two opens is taken for the one made here.
bool target_of_new_name(const char* name, std::string& target, std::string& reason) {
  struct stat status {};
  if (::lstat(name, &status) != 0 || !S_ISLNK(status.st_mode)) {
    target = name;
    return true;
  }
  const RecordsLocked locked;  // a stop signal finds the made file gone again
  const int made = open_retrying(name, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
  if (made < 0) {
    reason = reason_of(errno);
    return false;
  }
  const bool found = path_of_opened(name, made, target, reason);
  if (found) ::unlink(target.c_str());
  ::close(made);
  return found;
}

// In place (WithoutTemporary::kWriteInPlace): the held file, or one created
// through its name when there is none, locked and cut to length 0.
bool begin_in_place(const char* name, Replacement& replacement, std::string& reason) {
  if (replacement.held == kInvalidFile) {
    const int made = open_retrying(name, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    if (made < 0) {
      reason = reason_of(errno);
      discard(replacement);
      return false;
    }
    replacement.held = made;
    if (!lock(made, reason)) {
      discard(replacement);
      return false;
    }
  }
  if (::ftruncate(to_descriptor(replacement.held), 0) != 0) {
    reason = reason_of(errno);
    discard(replacement);
    return false;
  }
  replacement.output = replacement.held;
  replacement.held = kInvalidFile;
  replacement.target.clear();
  return true;
}

class PosixFiles final : public SystemFilesBase {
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

  std::int64_t read(FileHandle file, void* buffer, std::size_t size, std::string& reason) override {
    for (;;) {
      const ssize_t count = ::read(to_descriptor(file), buffer, size);
      if (count >= 0) return count;
      if (again(errno)) continue;
      reason = reason_of(errno);
      return kReadFailed;
    }
  }

  std::int64_t read_at(FileHandle file, void* buffer, std::size_t size, std::int64_t offset,
                       std::string& reason) override {
    for (;;) {
      const ssize_t count = ::pread(to_descriptor(file), buffer, size, static_cast<off_t>(offset));
      if (count >= 0) return count;
      if (again(errno)) continue;
      reason = reason_of(errno);
      return kReadFailed;
    }
  }

  bool write(FileHandle file, const void* data, std::size_t size, std::string& reason) override {
    const char* next = static_cast<const char*>(data);
    while (size > 0) {
      const ssize_t count = ::write(to_descriptor(file), next, size);
      if (count < 0) {
        if (again(errno)) continue;
        reason = errno == EPIPE ? kClosedPipe : reason_of(errno);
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

  bool begin_replace(const char* name, Replacement& replacement, std::string& reason,
                     WithoutTemporary without_temporary) override {
    replacement = Replacement{};
    int number = -1;
    if (names_open_descriptor(name, number)) {
      return write_to_descriptor(name, number, replacement, reason);
    }

    // The existing file, opened through its name: the system follows the
    // links on the way as far as it allows. For writing, as writing it in
    // place would need: a file this user may not write is not replaced
    // either. A FIFO waits here for its reader.
    const int existing = open_retrying(name, O_WRONLY | O_CLOEXEC | O_NOCTTY, 0);
    struct stat status {};
    if (existing >= 0) {
      if (::fstat(existing, &status) != 0) {
        reason = reason_of(errno);
        ::close(existing);
        return false;
      }
      if (!S_ISREG(status.st_mode)) {
        // Straight through: a FIFO, a terminal, /dev/null cannot be cut or
        // renamed over.
        replacement.output = existing;
        return true;
      }
      replacement.held = existing;
      if (!lock(existing, reason) || !path_of_opened(name, existing, replacement.target, reason)) {
        discard(replacement);
        return false;
      }
    } else if (errno != ENOENT) {
      reason = reason_of(errno);
      return false;
    } else if (!target_of_new_name(name, replacement.target, reason)) {
      return false;
    }
    const bool exists = replacement.held != kInvalidFile;

    // Beside the target, so that the rename stays on one file system; under
    // a random name, created only if nothing has that name (not even a
    // link), else another. A new file gets 0666 less the umask, from open; an
    // existing one keeps its permission bits (and, where allowed, its
    // owner), set below.
    int output = -1;
    int error = 0;
    {
      const RecordsLocked locked;
      for (int attempt = 0; attempt < 100; ++attempt) {
        replacement.temporary = replacement.target + "." + random_part() + ".partial";
        output = open_retrying(replacement.temporary.c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                               exists ? 0600 : 0666);
        if (output >= 0 || errno != EEXIST) break;
      }
      if (output >= 0) {
        record_temporary(replacement.temporary);
      } else {
        error = errno;
      }
    }
    if (output < 0) {
      replacement.temporary.clear();
      if (without_temporary == WithoutTemporary::kWriteInPlace &&
          (error == EACCES || error == EPERM || error == EROFS)) {
        return begin_in_place(name, replacement, reason);
      }
      // A folder that is missing is the name's own failure.
      reason = error == ENOENT || error == ENOTDIR
                   ? reason_of(error)
                   : "cannot create a temporary file in " + folder_of(replacement.target) + ": " +
                         reason_of(error);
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
      // Written straight through, or in place.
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
      const RecordsLocked locked;
      if (::rename(replacement.temporary.c_str(), replacement.target.c_str()) != 0) {
        reason = reason_of(errno);
      } else {
        clear_record(replacement.temporary);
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

void watch_stop_signals() {
  if (watching.load()) return;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (const int signal_number : kFailWriteSignals) ::sigaction(signal_number, &ignore, nullptr);
  // A signal the program was started with ignored stays so: neither blocked
  // (a blocked signal is kept pending even when ignored) nor waited for.
  sigemptyset(&watched_signals);
  bool any = false;
  for (const int signal_number : kStopSignals) {
    struct sigaction current {};
    if (::sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
      continue;
    }
    sigaddset(&watched_signals, signal_number);
    any = true;
  }
  if (!any) {
    watching.store(true);
    return;
  }
  sigset_t earlier;
  pthread_sigmask(SIG_BLOCK, &watched_signals, &earlier);
  pthread_attr_t attributes;
  pthread_t thread;
  bool started = pthread_attr_init(&attributes) == 0;
  if (started) {
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    started = pthread_create(&thread, &attributes, wait_for_stop_signals, nullptr) == 0;
    pthread_attr_destroy(&attributes);
  }
  if (!started) {
    // The handler does the work then, as for a program without this call.
    pthread_sigmask(SIG_SETMASK, &earlier, nullptr);
    return;
  }
  watching.store(true);
}

int error_code_of(const std::string& reason) {
  // The error numbers of Linux, the BSDs and macOS all lie below 256.
  constexpr int kLastCode = 255;
  for (int code = 1; code <= kLastCode; ++code) {
    const std::string text = reason_of(code);
    if (reason == text) return code;
    if (reason.size() > text.size() + 2 &&
        reason.compare(reason.size() - text.size() - 2, std::string::npos, ": " + text) == 0) {
      return code;
    }
  }
  return 0;
}

}  // namespace varnok::platform

// ================================================================ streams

namespace varnok::platform {

FileHandle open_existing_for_reading(const char* name, std::string& reason) {
  int descriptor;
  do {
    descriptor = ::open(name, O_RDONLY | O_CLOEXEC);
  } while (descriptor < 0 && again(errno));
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

FileHandle open_regular_file_for_reading(const char* name, std::string& reason) {
  // Looked at first, so that nothing but a regular file is opened at all
  // (opening a device may do something of its own).
  struct stat status {};
  if (::stat(name, &status) != 0) {
    reason = reason_of(errno);
    return kInvalidFile;
  }
  if (!S_ISREG(status.st_mode)) {
    reason = S_ISDIR(status.st_mode) ? reason_of(EISDIR) : kNotRegular;
    return kInvalidFile;
  }
  // Without waiting, should a FIFO have taken its place since.
  const int descriptor = open_retrying(name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
  if (descriptor < 0) {
    reason = reason_of(errno);
    return kInvalidFile;
  }
  if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    reason = S_ISDIR(status.st_mode) ? reason_of(EISDIR) : kNotRegular;
    ::close(descriptor);
    return kInvalidFile;
  }
  const int flags = ::fcntl(descriptor, F_GETFL);
  if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    reason = reason_of(errno);
    ::close(descriptor);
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

bool open_missing_standard_streams() {
  for (int number = STDIN_FILENO; number <= STDERR_FILENO; ++number) {
    if (::fcntl(number, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free descriptor: `number` itself, since those below it are
    // open at this point.
    // Standard output for reading: a write to it fails with EBADF, as it
    // would have on the closed descriptor.
    const int opened =
        open_retrying("/dev/null", (number == STDERR_FILENO ? O_WRONLY : O_RDONLY) | O_NOCTTY, 0);
    if (opened < 0) return false;
    if (opened != number) {
      const bool moved = ::dup2(opened, number) == number;
      ::close(opened);
      if (!moved) return false;
    }
  }
  return true;
}

FileHandle standard_input() {
  return STDIN_FILENO;
}

FileHandle standard_output() {
  return STDOUT_FILENO;
}

bool is_terminal(FileHandle file) {
  return ::isatty(to_descriptor(file)) == 1;
}

bool standard_error_is_terminal() {
  return ::isatty(STDERR_FILENO) == 1;
}

bool standard_input_is_terminal() {
  return ::isatty(STDIN_FILENO) == 1;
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
