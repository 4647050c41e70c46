/*
 * Builds the binary news archives the converter reads: a little-endian 16-bit entry count, then
 * for each entry a day number, an uninterpreted word and a text length (all 16-bit) followed by
 * the text bytes. Around that it gives tests the CSV report they should expect, whole-file reads
 * and writes, self-removing scratch directories, and a runner that starts the executable named by
 * VARNOK_EXECUTABLE inside a directory with its standard error caught in a file beside it. On
 * POSIX it also fills FIFOs so a reader meets data without blocking. It also makes large seeded
 * pseudo-random archives and one fixed sample full of edge cases.
 */
#include "archive_builder.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>
#endif

namespace varnok::test {

std::string le16(std::uint16_t value) {
  // Low byte first, so 0x1234 becomes the two chars 0x34, 0x12.
  return std::string{static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

// The count is taken apart from the entries, and declared_length overrides the real text size, so
// tests can build archives whose header or lengths disagree with the bytes that follow. One entry
// with text "ab" gives 2 + 6 + 2 = 10 bytes.
std::string build_archive(std::uint16_t count, const std::vector<NewsEntry>& entries) {
  std::string bytes = le16(count);
  for (const NewsEntry& entry : entries) {
    bytes += le16(entry.day_number);
    bytes += le16(entry.uninterpreted);
    bytes += le16(entry.declared_length.value_or(static_cast<std::uint16_t>(entry.text.size())));
    bytes += entry.text;
  }
  return bytes;
}

std::string build_archive(const std::vector<NewsEntry>& entries) {
  return build_archive(static_cast<std::uint16_t>(entries.size()), entries);
}

std::string cut(const std::string& archive, std::size_t length) {
  // A length at or past the archive's size returns the whole archive, because substr clamps the
  // count.
  return archive.substr(0, length);
}

// The header line comes first; every line after it has its date and text quoted and ends in CR LF.
// Each text is inserted exactly as given, without doubling its quotes, so callers pass it in its
// already-written form.
std::string expected_report(const std::vector<std::pair<std::string, std::string>>& lines) {
  std::string report = "Date,Game News Entry\r\n";
  for (const auto& [date, text] : lines) report += "\"" + date + "\",\"" + text + "\"\r\n";
  return report;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Checking only after the write also reports a file that failed to open, since writing to a
  // failed stream leaves it failed.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

ScratchDirectory::ScratchDirectory() {
  // The process-wide counter keeps names distinct even when the random device repeats a value.
  static unsigned counter = 0;
  std::random_device entropy;
  const auto base = std::filesystem::temp_directory_path();
  for (;;) {
    path_ = base / ("varnok-test-" + std::to_string(entropy()) + "-" + std::to_string(counter++));
    // create_directory returns false when the name already exists, which sends the loop to the
    // next name; other errors throw.
    if (std::filesystem::create_directory(path_)) break;
  }
}

ScratchDirectory::~ScratchDirectory() {
  std::error_code ignored;
  // Errors are swallowed because a destructor must not throw.
  std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> file_names(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory))
    names.push_back(entry.path().filename().string());
  // Sorted so results do not depend on the order the directory iterator yields entries.
  std::sort(names.begin(), names.end());
  return names;
}

namespace {

const char* converter_executable() {
  const char* executable = std::getenv("VARNOK_EXECUTABLE");
  if (executable == nullptr) throw std::runtime_error("VARNOK_EXECUTABLE is not set");
  return executable;
}

}  // namespace

std::filesystem::path standard_error_file(const std::filesystem::path& directory) {
  // The file sits beside the directory, not inside it, so it never appears in file_names of that
  // directory: /tmp/x/run gives /tmp/x/run.stderr.
  return directory.parent_path() / (directory.filename().string() + ".stderr");
}

#if !defined(_WIN32)
pid_t start_converter(const std::filesystem::path& directory) {
  const char* executable = converter_executable();
  const std::filesystem::path errors = standard_error_file(directory);
  // In the child, 126 reports a failed setup step and 127 a failed exec, so tests can tell those
  // apart from the converter's own codes. A failed fork returns -1 to the caller.
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(directory.c_str()) != 0) _exit(126);
    if (std::freopen(errors.c_str(), "wb", stderr) == nullptr) _exit(126);
    execl(executable, executable, static_cast<char*>(nullptr));
    _exit(127);
  }
  return child;
}
#endif

RunResult run_converter(const std::filesystem::path& directory, std::chrono::milliseconds timeout) {
  const std::filesystem::path errors = standard_error_file(directory);
  RunResult result;
#if defined(_WIN32)
  const char* executable = converter_executable();
  // Started directly, without a shell, with its standard error in `errors`.
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  // Inheritable, because the process is created with handle inheritance on and must receive this
  // handle as its standard error.
  const HANDLE error_file =
      CreateFileA(errors.string().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable,
                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (error_file == INVALID_HANDLE_VALUE)
    throw std::runtime_error("cannot create " + errors.string());
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = error_file;
  // The path is quoted so one with spaces stays a single argument; CreateProcessA needs a writable
  // buffer, hence the non-const string.
  std::string command_line = std::string(1, '"').append(executable).append(1, '"');
  const std::string working_directory = directory.string();
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessA(executable, command_line.data(), nullptr, nullptr, TRUE, 0,
                                      nullptr, working_directory.c_str(), &startup, &process);
  // Only this process's copy is closed here; the child keeps its own inherited handle.
  CloseHandle(error_file);
  if (!started) throw std::runtime_error(std::string("cannot start ") + executable);
  DWORD exit_code = 0;
  if (WaitForSingleObject(process.hProcess, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) {
    result.timed_out = true;
    TerminateProcess(process.hProcess, 1);
    // Waiting after TerminateProcess makes the exit code final and releases the error file before
    // it is read.
    WaitForSingleObject(process.hProcess, INFINITE);
  }
  GetExitCodeProcess(process.hProcess, &exit_code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  result.exit_code = static_cast<int>(exit_code);
#else
  const pid_t child = start_converter(directory);
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Polls without blocking every millisecond until the deadline, then kills and reaps the child so
  // no zombie remains.
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      result.timed_out = true;
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // A death by signal is reported as 128 plus the signal, so SIGKILL after a timeout gives 137.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
#endif
  // Read only after the child has ended, then removed so no file is left beside the scratch
  // directories.
  result.standard_error = read_file(errors);
  std::filesystem::remove(errors);
  return result;
}

#if !defined(_WIN32)
int fifo_with_writer(const std::filesystem::path& fifo, const std::string& bytes) {
  // Opened both ways the FIFO has a reader, so a non-blocking writer can join
  // and write; the bytes stay while either end is open.
  const int both = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  if (both < 0) throw std::runtime_error("cannot open the FIFO " + fifo.string());
  // This non-blocking open succeeds only because `both` already counts as a reader.
  const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  const bool written = writer >= 0 && write(writer, bytes.data(), bytes.size()) ==
                                          static_cast<ssize_t>(bytes.size());
  // The returned writer stays open, which keeps the bytes in the FIFO; the caller owns and must
  // close it. A short write counts as a failure.
  close(both);
  if (!written) throw std::runtime_error("cannot fill the FIFO " + fifo.string());
  return writer;
}

void release_fifo_reader(const std::filesystem::path& fifo) {
  // A non-blocking open for writing fails when no reader has the FIFO open, so this does nothing
  // then; otherwise it opens and closes at once, which ends a reader's wait in open.
  const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (writer >= 0) close(writer);
}
#endif

std::string realistic_archive(std::uint64_t size, std::uint32_t seed) {
  static constexpr const char* kWords[] = {
      "server", "patch",  "update", "raid",  "guild", "event",    "maintenance", "players",
      "new",    "weekly", "quest",  "the",   "and",   "arena",    "season",      "rewards",
      "fixed",  "crash",  "login",  "queue", "shop",  "downtime", "tonight",     "\xE9t\xE9"};
  // Mostly short news and now and then a long article with paragraphs; large
  // archives need more long ones, since the count is at most 65,535.
  const double mean_needed = static_cast<double>(size) / 65535.0;
  // For size 65,535,000 the mean needed is 1000, giving (1000 - 220) / 32780 ≈ 0.024, clamped up
  // to 0.125; at a mean of 33,000 or more every entry is long.
  const double long_share = std::clamp((mean_needed - 220.0) / 32780.0, 0.125, 1.0);
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::string archive = le16(0);
  std::uint32_t entries = 0;
  // Stops before an entry header could no longer fit under the size, or at the 16-bit count limit.
  // The last entry may carry the archive past the size.
  while (archive.size() + 8 < size && entries < 65535) {
    const auto target = static_cast<std::uint32_t>(
        unit(random) < long_share ? 2000 + random() % 63000 : 20 + random() % 400);
    std::string text;
    while (text.size() < target) {
      // About one separator in twelve is CR LF, the rest spaces.
      if (!text.empty()) text += random() % 12 == 0 ? "\r\n" : " ";
      text += kWords[random() % std::size(kWords)];
    }
    // Appending whole words can overshoot the target, so the text is cut to fit the 16-bit length.
    if (text.size() > 65535) text.resize(65535);
    const auto day = static_cast<std::uint16_t>(36526 + random() % 9000);
    archive += le16(day) + le16(0) + le16(static_cast<std::uint16_t>(text.size())) + text;
    ++entries;
  }
  // The placeholder count written at the start is replaced once the number of entries is known.
  archive.replace(0, 2, le16(static_cast<std::uint16_t>(entries)));
  return archive;
}

std::string sample_archive() {
  const std::string crlf = "\r\n";
  // Covers empty texts, a trailing lone CR, a text that is only CR LF, blank lines, quotes,
  // backslashes, commas, high bytes, and the smallest and largest day numbers used here.
  std::vector<NewsEntry> entries = {
      {39083, "Server up" + crlf + "All good"},
      {39084, "Patch 1.02 is live: new raid, fixed login queue."},
      {39090, "Maintenance tonight from 22:00 to 23:30." + crlf + "Expect short downtime." + crlf +
                  "Thanks for your patience!"},
      {39097, ""},
      {39102, "The \"Winter Festival\" event starts today, with a new quest line."},
      {39110, "Guild wars, season 3:" + crlf + "1. Iron Wolves" + crlf + "2. Red Ravens" + crlf +
                  "3. Night Owls"},
      {39115,
       "Caf\xE9 du Nord hosts the next meet-up (entr\xE9"
       "e libre)."},
      {39120, "Shop prices: 100 gold, 250 gold, 1,000 gold"},
      {39140, "Known issue: chat shows \\r\\n as text; fix coming."},
      {39150, "Arena closed for repairs\r"},
      {39160, crlf},
      {39171, "Double XP weekend!"},
      {39179, "Spring patch notes:" + crlf + "- faster loading" + crlf + "- new mounts" + crlf +
                  "- bug fixes"},
      {39190, "Server move completed."},
      {39197, ""},
      {39216, "Tournament results are in; congratulations to the winners."},
      {39259, "Summer event: \"Sun & Sand\"" + crlf + "Starts Friday."},
      {39289, "Login servers restarted at 04:00."},
      {39309, "Guild hall upgrades now available in the shop."},
      {39380, "Halloween masks drop from every boss until 11-01."},
      {39400, "Character transfers open again."},
      {39430, "Winter festival returns next week." + crlf + crlf + "See you there!"},
      {39448, "Happy new year from the whole team!"},
      {39482, "New continent announced: \xC5land Isles."},
      {39503, "Leap day bonus: log in on 02-29 for a gift."},
      {39507, "Thanks for playing on leap day."},
      {39548, "Spring cleaning: inactive names released."},
      {39619, "Summer patch preview" + crlf + "Read the notes on the forum."},
      {2, "Archive start: the first day of 1900."},
      {65535, "Far future note, the last day the archive can name."},
  };
  return build_archive(entries);
}

}  // namespace varnok::test
