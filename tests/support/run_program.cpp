#include "run_program.hpp"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <thread>

#include "archive_builder.hpp"

namespace varnok::test {

namespace {

// In the child: becomes kOtherUser; false when the system refuses.
bool become_other_user() {
  return ::setgroups(0, nullptr) == 0 && ::setgid(kOtherUser) == 0 && ::setuid(kOtherUser) == 0;
}

}  // namespace

pid_t start_program(const Launch& launch, const std::filesystem::path& errors) {
  std::vector<char*> arguments;
  for (const std::string& argument : launch.arguments) {
    arguments.push_back(const_cast<char*>(argument.c_str()));
  }
  arguments.push_back(nullptr);
  // The error file is made before the fork, so that it exists even when a
  // signal stops the child before it runs the program.
  const int error_file = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  const pid_t child = ::fork();
  if (child != 0) {
    if (error_file >= 0) ::close(error_file);
    return child;
  }
  // The descriptors go to numbers above every wanted one first, so that
  // placing one never overwrites another still to be placed.
  std::vector<std::pair<int, int>> moved;
  for (const auto& [number, source] : launch.descriptors) {
    const int copy = ::fcntl(source, F_DUPFD, 100);
    if (copy < 0) ::_exit(126);
    moved.emplace_back(number, copy);
  }
  const int null = ::open("/dev/null", O_WRONLY);
  if (null < 0 || error_file < 0) ::_exit(126);
  ::dup2(null, STDOUT_FILENO);
  ::dup2(error_file, STDERR_FILENO);
  if (null > STDERR_FILENO) ::close(null);
  if (error_file > STDERR_FILENO) ::close(error_file);
  for (const auto& [number, copy] : moved) {
    if (::dup2(copy, number) < 0) ::_exit(126);
  }
  for (const auto& [number, copy] : moved) ::close(copy);
  if (::chdir(launch.directory.c_str()) != 0) ::_exit(126);
  if (launch.as_other_user && ::geteuid() == 0 && !become_other_user()) ::_exit(126);
  if (launch.before_start) launch.before_start();
  ::execv(arguments[0], arguments.data());
  ::_exit(127);
}

int wait_for_program(pid_t child, std::chrono::milliseconds timeout, bool& timed_out) {
  int status = 0;
  timed_out = false;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      timed_out = true;
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

ProgramRun run_program(const Launch& launch, std::chrono::milliseconds timeout) {
  // Beside the directory, so that the file is not among the run's own files;
  // readable by the other user's run too.
  const std::filesystem::path errors = standard_error_file(launch.directory);
  ProgramRun run;
  run.exit_code = wait_for_program(start_program(launch, errors), timeout, run.timed_out);
  run.standard_error = read_file(errors);
  std::filesystem::remove(errors);
  return run;
}

bool symlink_as_other_user(const std::string& target, const std::filesystem::path& link) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::_exit(become_other_user() && ::symlink(target.c_str(), link.c_str()) == 0 ? 0 : 1);
  }
  int status = 0;
  return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string protected_symlinks_unavailable() {
  std::ifstream setting("/proc/sys/fs/protected_symlinks");
  int value = 0;
  if (!(setting >> value) || value != 1) {
    return "fs.protected_symlinks is off (/proc/sys/fs/protected_symlinks is not 1)";
  }
  if (::geteuid() != 0) return "fs.protected_symlinks needs a second user: not running as root";
  return "";
}

}  // namespace varnok::test
