// Test support (POSIX): a program run as a child process with chosen
// descriptors, optionally as a second user, its standard error kept; and
// what needs that second user (a symbolic link owned by it).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace varnok::test {

// The user that plays "another user": nobody on Debian.
inline constexpr uid_t kOtherUser = 65534;

struct Launch {
  std::vector<std::string> arguments;  // the program's path first
  std::filesystem::path directory;     // its current directory
  // Descriptors it starts with: {number in the program, descriptor here}.
  // Standard output is /dev/null unless given here; standard error goes to
  // a file (ProgramRun::standard_error).
  std::vector<std::pair<int, int>> descriptors;
  // Run as kOtherUser, where this test runs as root.
  bool as_other_user = false;
  // Runs in the child just before the program starts (the program keeps the
  // child's process id, so this may prepare files named after it).
  std::function<void()> before_start;
};

struct ProgramRun {
  int exit_code = -1;  // 128 + the signal's number for a run ended by a signal
  std::string standard_error;
  bool timed_out = false;  // killed after the timeout
};

// Starts the program; its standard error goes to `errors`.
pid_t start_program(const Launch& launch, const std::filesystem::path& errors);

// Waits for a started program, at most `timeout` (then kills it).
int wait_for_program(pid_t child, std::chrono::milliseconds timeout, bool& timed_out);

// Starts the program and waits for it; a run longer than `timeout` is
// killed, so that a hang fails the test instead of blocking it.
ProgramRun run_program(const Launch& launch,
                       std::chrono::milliseconds timeout = std::chrono::minutes(1));

// Makes the symbolic link `link` to `target` as kOtherUser (needs root);
// false when that fails.
bool symlink_as_other_user(const std::string& target, const std::filesystem::path& link);

// Whether Linux's fs.protected_symlinks is on and a second user can be
// played: empty if so, else the reason to skip a test that needs both
// (starting "fs.protected_symlinks").
std::string protected_symlinks_unavailable();

}  // namespace varnok::test
