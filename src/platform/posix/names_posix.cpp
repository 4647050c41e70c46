// POSIX side of the names section of platform.hpp: file identities, folders
// made on demand, scratch files and the terminal's width.
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/platform.hpp"
#include "platform/posix/identity_posix.hpp"

namespace varnok::platform {
namespace {

std::string reason_of(int error) {
  char buffer[256];
  // GNU strerror_r may return a static string instead of filling the buffer.
  const char* text = strerror_r(error, buffer, sizeof buffer);
  return text;
}

// `name` without the slashes at its end ("/" stays "/").
std::string without_trailing_slashes(std::string name) {
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  return name;
}

// The system's own limit on links followed in one lookup (ELOOP past it).
constexpr int kLinkLimit = 40;

bool identify_name(std::string name, FileIdentity& identity, std::string& reason, int depth) {
  for (int hops = 0;; ++hops) {
    struct stat status {};
    if (::stat(name.c_str(), &status) == 0) {
      identity = identity_of(status);
      return true;
    }
    if (errno != ENOENT) {
      reason = reason_of(errno);
      return false;
    }
    // A dangling symbolic link: a new file would be made where it points.
    if (::lstat(name.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) break;
    if (hops == kLinkLimit) {
      reason = reason_of(ELOOP);
      return false;
    }
    char link[PATH_MAX];
    const ssize_t length = ::readlink(name.c_str(), link, sizeof link);
    if (length <= 0 || static_cast<std::size_t>(length) == sizeof link) {
      reason = reason_of(length < 0 ? errno : ENAMETOOLONG);
      return false;
    }
    const std::string link_text(link, static_cast<std::size_t>(length));
    const std::size_t slash = name.rfind('/');
    name = link_text.front() == '/' || slash == std::string::npos
               ? link_text
               : name.substr(0, slash + 1) + link_text;
  }
  // Missing: the folder above it, and the last part of the name.
  if (depth > PATH_MAX) {
    reason = reason_of(ENAMETOOLONG);
    return false;
  }
  name = without_trailing_slashes(name);
  const std::size_t slash = name.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : name.substr(0, slash + 1);
  const std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
  if (!identify_name(without_trailing_slashes(folder), identity, reason, depth + 1)) return false;
  if (identity.kind == FileKind::kMissing) {
    identity.rest += "/" + last;
  } else {
    identity.kind = FileKind::kMissing;
    identity.size = -1;
    identity.rest = last;
  }
  return true;
}

}  // namespace

bool identify(const char* name, FileIdentity& identity, std::string& reason) {
  identity = FileIdentity{};
  if (*name == '\0') {
    reason = reason_of(ENOENT);
    return false;
  }
  return identify_name(name, identity, reason, 0);
}

bool identify(FileHandle file, FileIdentity& identity, std::string& reason) {
  identity = FileIdentity{};
  struct stat status {};
  if (::fstat(static_cast<int>(file), &status) != 0) {
    reason = reason_of(errno);
    return false;
  }
  identity = identity_of(status);
  return true;
}

bool create_directories(const char* name, std::string& reason) {
  const std::string whole = without_trailing_slashes(name);
  int first_error = 0;
  // Each folder from the top down; those that exist fail with EEXIST.
  for (std::size_t end = whole.find('/', 1);; end = whole.find('/', end + 1)) {
    const std::string folder = whole.substr(0, end);
    if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST && first_error == 0) {
      first_error = errno;
    }
    if (end == std::string::npos) break;
  }
  struct stat status {};
  if (::stat(whole.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) return true;
  reason = reason_of(first_error != 0 ? first_error : EEXIST);
  return false;
}

std::string scratch_folder() {
  const char* folder = std::getenv("TMPDIR");
  return folder == nullptr || *folder == '\0' ? "/tmp" : folder;
}

FileHandle create_scratch_file(std::string& reason) {
  const std::string folder_name = scratch_folder();
  const char* const folder = folder_name.c_str();
  int descriptor;
  do {
    descriptor = ::open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor >= 0) return descriptor;
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    reason = reason_of(errno);
    return kInvalidFile;
  }
  // No O_TMPFILE there: a file of a name of its own, removed at once. Every
  // signal that can wait waits meanwhile, so none ends the program between
  // the two.
  std::string name = folder_name + "/varnok-XXXXXX.scratch";
  sigset_t stop_signals;
  sigset_t earlier;
  sigfillset(&stop_signals);
  pthread_sigmask(SIG_BLOCK, &stop_signals, &earlier);
  descriptor = ::mkostemps(name.data(), 8, O_CLOEXEC);
  const int error = errno;
  if (descriptor >= 0) ::unlink(name.c_str());
  pthread_sigmask(SIG_SETMASK, &earlier, nullptr);
  if (descriptor < 0) {
    reason = reason_of(error);
    return kInvalidFile;
  }
  return descriptor;
}

std::string missing_file_reason() {
  return reason_of(ENOENT);
}

std::size_t standard_error_width() {
  struct winsize size {};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

}  // namespace varnok::platform
