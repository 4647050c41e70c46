// What the programs need of the operating system besides the clock
// (platform/clock.hpp): files and the standard error line. Everything else
// reaches the system only through these two headers; posix/ and win32/ hold
// the two implementations. Internal to the programs: not installed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace varnok::platform {

// ---------------------------------------------------------------- files

// An open file as the system knows it; kInvalidFile when nothing is open.
using FileHandle = std::intptr_t;
inline constexpr FileHandle kInvalidFile = -1;

enum class OpenMode { kReadWrite, kReadOnly };

// Result of one read: the byte count (0 only at the end of the file), or
// kReadFailed when the system reports an error other than the end.
inline constexpr std::int64_t kReadFailed = -1;

// The new content of a file, written aside and put in place whole
// (Files::begin_replace). The caller writes into `output` with Files::write and
// ends with exactly one of Files::commit_replace or Files::abandon_replace.
struct Replacement {
  FileHandle output = kInvalidFile;  // the new content is written here (Files::write)
  // The rest belongs to the implementation (held lock, names, ...).
  FileHandle held = kInvalidFile;
  // The file that gets the content; empty: written straight through or in place.
  std::string target;
  std::string temporary;  // the temporary file beside it
};

// What Files::begin_replace does with an existing file where no temporary
// file can be created beside it (a folder this user may not write in, a
// read-only one):
enum class WithoutTemporary {
  // Fail, with a reason that names the folder:
  // "cannot create a temporary file in DIR: Permission denied" (for a folder
  // that does not exist, the system's reason alone).
  kFail,
  // Write the existing file in place, as programs did before files were
  // replaced whole: held (locked) as a replacement holds it, cut to length 0
  // at the begin, then written. Only then can a failed or stopped run leave
  // it cut short. A name that does not exist yet is created in place if the
  // system allows it. VarnokGameNews asks for this, since its report was
  // always written so.
  kWriteInPlace,
};

// The file operations of a run: the one way in which the programs reach
// files, standard input and output included (every open, size, seekability
// test, read, positional read, write, rename and close). Tests replace them
// to keep files in memory or to inject failures; the programs use
// system_files().
class Files {
 public:
  virtual ~Files() = default;

  // Opens `name`, creating it empty with normal permissions if it does not
  // exist, positioned at its first byte. No sharing: a regular file that
  // another process holds open through this interface cannot be opened (the
  // reason is then "the file is in use by another process"; on Linux, for
  // one that this program holds through another open, another thread's say,
  // "the file is in use by this program"), and while it is open no other
  // such opener is admitted. On POSIX systems that is an
  // advisory lock (`flock`): programs that take no lock are not kept out.
  //
  // A name that is not a regular file (a FIFO, a character device) is not
  // locked, and it is never opened kReadWrite: that open fails with the
  // reason "not a regular file", so that a FIFO's reader is never its own
  // writer and sees the end when the writers close. A read-only open of a
  // FIFO does not wait for a writer: with none, the first read gives the end.
  //
  // On failure returns kInvalidFile and puts the system's reason into `reason`.
  virtual FileHandle open(const char* name, OpenMode mode, std::string& reason) = 0;

  // Reads up to `size` bytes. A count below `size` does not by itself mean the
  // end of the file; only a result of 0 does.
  virtual std::int64_t read(FileHandle file, void* buffer, std::size_t size,
                            std::string& reason) = 0;

  // Reads up to `size` bytes starting `offset` bytes from the first byte of a
  // seekable file, in one system call (pread; ReadFile at an offset), so a
  // reader that jumps through a file pays one call per jump instead of a seek
  // and a read. 0 at or past the end, and as read() otherwise.
  // Edge choice: where read() continues afterwards is left open (POSIX keeps
  // the position, Windows moves it past the bytes read): do not mix the two on
  // one handle.
  //
  //   char header[6];
  //   files.read_at(file, header, sizeof header, 65543, reason);  // bytes 65543 to 65548
  virtual std::int64_t read_at(FileHandle file, void* buffer, std::size_t size, std::int64_t offset,
                               std::string& reason) = 0;

  // Writes all `size` bytes, or fails; a write the system takes only in part
  // (a file size limit reached, a full disk) goes on with the rest, and fails
  // with the reason of the call that took nothing. To a pipe whose reader is
  // gone it fails with the reason kClosedPipe (watch_stop_signals keeps
  // SIGPIPE from ending the program first).
  virtual bool write(FileHandle file, const void* data, std::size_t size, std::string& reason) = 0;

  // Closes the file; false when the system reports that data may be lost.
  // Edge choice: the standard streams are never closed (the programs do not
  // ask); what closing one does is left to the implementation.
  virtual bool close(FileHandle file, std::string& reason) = 0;

  // Opens an existing file for reading only: it is neither created nor
  // locked, and others may go on reading and writing it. kInvalidFile (with
  // the system's reason) when it does not exist, cannot be read, or is a
  // folder ("Is a directory"). A FIFO waits here for its writer.
  //
  //   FileHandle in = files.open_for_reading("news.qrn", reason);
  //   if (in == kInvalidFile) ...  // "No such file or directory"
  virtual FileHandle open_for_reading(const char* name, std::string& reason) = 0;

  // The same for a caller that must not be held by what a name stands for
  // (the SQLite extension, whose statement no interruption ends while it
  // waits in the system): only a regular file is opened. A folder is refused
  // as open_for_reading refuses it ("Is a directory"), any other kind (a
  // FIFO, a device, a socket) with the reason "not a regular file", before
  // it is opened for reading: no FIFO's writer is waited for, no device is
  // read. A name that becomes such a file between the look and the open is
  // refused all the same, without waiting.
  //
  //   files.open_regular_for_reading("/dev/zero", reason);  // "not a regular file"
  //
  // Edge choice: files that hold no such kinds (in memory, a Python source)
  // keep the default, open_for_reading followed by the refusal of a file
  // that is not seekable.
  virtual FileHandle open_regular_for_reading(const char* name, std::string& reason);

  // Whether `file` can be positioned (a regular file; not a pipe, FIFO or
  // terminal). Only such a file has a size (file_size), positional reads
  // (read_at) and seek.
  virtual bool is_seekable(FileHandle file) = 0;

  // The size in bytes of a seekable file; false with the system's reason.
  virtual bool file_size(FileHandle file, std::int64_t& size, std::string& reason) = 0;

  // Positions a seekable file at byte `offset` from its start (past the end
  // is allowed: reads there give 0 bytes, a write there fills the gap with
  // zero bytes).
  virtual bool seek(FileHandle file, std::int64_t offset, std::string& reason) = 0;

  // The standard streams as handles. Read and write them like any other;
  // never close them. Whether they are seekable depends on what the program
  // was started with (a file, a pipe, a terminal).
  virtual FileHandle standard_input() = 0;
  virtual FileHandle standard_output() = 0;

  // An anonymous scratch file open for reading and writing, positioned at
  // its first byte and seekable, that is gone once it is closed or the
  // program ends, however it ends (the system's: create_scratch_file below).
  // kInvalidFile with the reason when none can be made.
  virtual FileHandle create_scratch(std::string& reason) = 0;

  // Replacing a file whole: begin, write to `replacement.output`, then commit
  // or abandon. Until the commit the earlier content stays as it was, also
  // when the program is stopped by a signal (POSIX: any that ends a program
  // and can be caught, see watch_stop_signals) or by Ctrl-C and Ctrl-Break
  // (Windows): the temporary file is removed and the program ends as that
  // signal or event ends it. A program with more than
  // one thread calls watch_stop_signals() first (below); any number of
  // replacements may be under way at once, on any threads.
  //
  //   Replacement replacement;
  //   if (!files.begin_replace("report.csv", replacement, reason)) ...;  // nothing changed
  //   if (!files.write(replacement.output, data, size, reason)) {
  //     files.abandon_replace(replacement);  // the earlier report.csv stays
  //   } else if (!files.commit_replace(replacement, reason)) ...;  // the earlier one stays
  //
  // Starts replacing `name`: opens an existing file through its name for
  // writing, so the system decides whether a symbolic link on the way may be
  // followed (Linux's fs.protected_symlinks refuses one planted by another
  // user in a shared sticky folder: "Permission denied", and nothing is
  // written) and whether this user may write the file at all. It holds the
  // lock on that file (failing with "the file is in use by another process"
  // only when another holds it; "... by this program" as for open), and
  // creates a temporary file beside the file that was opened, under a name no
  // other program can guess ("NAME.<random>.partial"), for the new content.
  //
  // Written straight through, without cutting and without a temporary file:
  // a name that is not a regular file (FIFO, character device), and on POSIX
  // systems a name for a descriptor the program already has open
  // (/dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N, /proc/PID/fd/N for
  // its own PID, or a link to one of them): the content goes to that
  // descriptor (a duplicate of it), where it stands, appending when it was
  // opened for appending, whatever file it is.
  //
  // Edge choice: a name that does not exist yet is not locked (there is
  // nothing to hold); of two runs creating it at once, the later commit wins
  // whole. A dangling symbolic link is followed only where the system lets
  // this user create its target through it.
  virtual bool begin_replace(const char* name, Replacement& replacement, std::string& reason,
                             WithoutTemporary without_temporary) = 0;

  // The same, failing where no temporary file can be created.
  bool begin_replace(const char* name, Replacement& replacement, std::string& reason) {
    return begin_replace(name, replacement, reason, WithoutTemporary::kFail);
  }

  // Puts the new content in place (rename over the target, keeping permission
  // bits of an existing file, symlink stays a link and its target gets the
  // content) and releases everything. On failure nothing of the temporary
  // stays. A hard link to the earlier file keeps the earlier content: the
  // name gets a new file. Written straight through or in place: closes.
  virtual bool commit_replace(Replacement& replacement, std::string& reason) = 0;

  // Gives up: closes and removes the temporary; the earlier content stays
  // (except in place: what was written stays, the rest was cut).
  virtual void abandon_replace(Replacement& replacement) = 0;

  // Whether `file` is a terminal (a console on Windows): varnok writes no
  // binary output (Parquet, an archive) to one. The system's files ask the
  // system (platform::is_terminal).
  // Edge choice: false here, for files that have no terminal (files in
  // memory, a Python file object).
  virtual bool is_terminal(FileHandle file);

  // Starts `work` on a new thread of the program, into `thread` (to be
  // joined). False when the system cannot start one (no memory for its
  // stack or its state, a limit on threads or processes): then `work` has not run,
  // `thread` stays empty, and the caller goes on with the threads it has.
  // Not a file call, but the same seam, so that tests fail it too.
  virtual bool start_thread(std::thread& thread, std::function<void()> work);
};

// The operating system's own files.
Files& system_files();

// The standard streams the program was started without. A descriptor 0, 1
// or 2 that is closed (`2>&-`) would be given to the first file the program
// opens, and its messages or its output would then land in that file. Call
// this first thing in main, before anything is opened: each of the three that
// is closed is opened on the null device (/dev/null; on Windows a missing
// standard handle is set to the device NUL), standard input and standard
// output for reading, standard error for writing. So standard output that
// was closed stays one that takes nothing: every write to it fails, with
// EBADF's reason "Bad file descriptor" as on a closed descriptor (`cat >&-`;
// on Windows the system's reason for a handle not open for writing), and a
// run that has something to write there fails as on any write that fails,
// where one that writes nothing there is not disturbed. Messages to a
// standard error that was closed are lost, as they are without the call. True
// when all three are open afterwards.
// Edge choice: false when the null device cannot be opened; the program then
// ends at once with exit status 1 (it has nowhere to say why).
bool open_missing_standard_streams();

// Stop signals with several threads. On POSIX systems a signal is taken by
// whichever thread does not block it, so a handler cannot know what the other
// threads are doing. Call this first thing in main, before any thread starts.
//
// The stop signals are every signal whose default action ends the program
// and that can be caught: SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGALRM, SIGUSR1,
// SIGUSR2, SIGVTALRM, SIGPROF and SIGXCPU. This blocks them in the program
// (new threads inherit that) and starts one thread that waits for them. On
// one of them that thread stops every replacement where it stands (none is
// begun or put in place after it), removes every temporary file, and ends
// the program of that signal (exit status 128 + its number: 129, 130, 143,
// ...), printing nothing. A signal that the program was started with ignored
// (nohup, a background job) stays ignored. Without this call a handler,
// installed while a replacement is under way, does the same for a program
// with one thread, for each stop signal still at its default action; a
// signal the program handles itself (Python's SIGINT, a profiler's SIGPROF)
// is left to its handler, and the replacement goes on.
//
// SIGPIPE and SIGXFSZ are ignored instead, so that the write fails (a pipe
// whose reader is gone: kClosedPipe; past the file size limit: "File too
// large") and the program's own failure path abandons the replacement.
//
// Windows runs its console handler on a thread of its own and has neither
// signal: nothing to do there.
void watch_stop_signals();

// ---------------------------------------------------------------- errors

// The system's error number behind a reason that a Files call or a function
// of this header gave: `reason` is the system's text for that number, or
// ends with ": " and that text ("cannot create a temporary file in DIR:
// Permission denied"). 0 for a reason in the platform's own words ("the file
// is in use by another process", "not a regular file") and on systems whose
// errors are not POSIX error numbers (Windows).
//
//   files.open_for_reading("missing.qrn", reason);
//   error_code_of(reason);  // ENOENT
int error_code_of(const std::string& reason);

// ---------------------------------------------------------------- interruption

// A program that runs handlers of its own for signals (the Python
// interpreter, where Ctrl-C raises KeyboardInterrupt) installs a check here.
// A call of the system's Files, or of open_existing_for_reading, that a
// signal interrupts while it waits (a read of a pipe or FIFO, an open of a
// FIFO that waits for its writer, a write) is made again while the check
// answers false, and fails with the system's reason for EINTR ("Interrupted
// system call") once it answers true. The check runs on the thread of the
// interrupted call; nullptr removes it. Without a check every interrupted
// call is made again.
// Edge choice: Windows has no such interruptions; the check is kept but
// never asked there.
using InterruptionCheck = bool (*)();
void set_interruption_check(InterruptionCheck check);
// The reason Files::write gives when the reading end of the pipe it writes is
// closed (EPIPE; ERROR_BROKEN_PIPE and ERROR_NO_DATA on Windows). varnok ends
// quietly when that pipe is its standard output (`varnok convert ... | head`).
inline constexpr char kClosedPipe[] = "Broken pipe";

// ---------------------------------------------------------------- console

// The system's line end in text for a person (an error line, a help text):
// CR LF on Windows, LF elsewhere.
#if defined(_WIN32)
inline constexpr char kLineEnd[] = "\r\n";
#else
inline constexpr char kLineEnd[] = "\n";
#endif

// Writes one line (kLineEnd is added) to standard error.
void write_error_line(const std::string& line);

}  // namespace varnok::platform

// ================================================================ streams
// The system's own side of Files' reading calls, on the system's handles
// (system_files() reads, writes and closes them): system_files() answers
// open_for_reading, is_seekable, file_size, seek and the standard streams
// with these, and tests of the platform itself call them directly. The
// programs go through Files instead. Besides: whether standard error is a
// terminal, and text written to it.

namespace varnok::platform {

// Opens an existing file for reading only: it is neither created nor locked,
// and others may go on reading and writing it. kInvalidFile (with the system's
// reason) when it does not exist or cannot be read.
FileHandle open_existing_for_reading(const char* name, std::string& reason);

// The same for a regular file only: a folder is refused ("Is a directory"),
// any other kind ("not a regular file") before it is opened for reading, and
// a FIFO put in its place meanwhile without waiting for its writer
// (Files::open_regular_for_reading).
FileHandle open_regular_file_for_reading(const char* name, std::string& reason);

// Whether `file` can be positioned (a regular file; not a pipe or terminal).
bool is_seekable(FileHandle file);

// The size in bytes of a seekable file.
bool file_size(FileHandle file, std::int64_t& size, std::string& reason);

// Positions a seekable file at byte `offset` from its start (past the end is
// allowed: reads there give 0 bytes).
bool seek(FileHandle file, std::int64_t offset, std::string& reason);

// The standard streams as handles; never close them.
FileHandle standard_input();
FileHandle standard_output();

// Whether `file` is a terminal (a console on Windows; the device NUL is none).
bool is_terminal(FileHandle file);

// Whether standard error is a terminal (a console on Windows).
bool standard_error_is_terminal();

// Whether standard input is a terminal (a console on Windows): varnok reads
// an archive from standard input when none is named, but not from a terminal.
bool standard_input_is_terminal();

// Writes `text` to standard error as it is (no line end is added).
void write_error_text(const std::string& text);

}  // namespace varnok::platform

// ================================================================ names
// For varnok, which must know before it writes anything whether an output is
// one of its inputs under another name, and which writes into folders and
// scratch files of its own: the identity of a file behind a name, folders
// made on demand, an anonymous scratch file, and the terminal's width.

namespace varnok::platform {

enum class FileKind {
  kMissing,  // no file of that name (yet): a new one would be created there
  kRegular,  // a regular file
  kOther,    // a folder, FIFO, device, socket, pipe or console
};

// What tells one file from another, whatever the name it was reached by
// ("news.qrn", "./news.qrn", an absolute name, a symbolic or hard link).
// POSIX: the device and inode number; Windows: the volume serial number and
// the file index. A name that does not exist is told by the nearest folder
// above it that does exist and the rest of the name below that folder, so
// two spellings of one new file ("d/new.csv", "d/./new.csv") are the same
// too; on Windows the rest is compared without regard to case, as the system
// compares names.
struct FileIdentity {
  FileKind kind = FileKind::kMissing;
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  std::string rest;        // kMissing only: the name below the folder (volume, index)
  std::int64_t size = -1;  // kRegular only: the size in bytes
};

// The identity of the file that `name` stands for, links followed (a
// dangling link stands for the file it names). Nothing is opened on POSIX;
// on Windows the file is opened without any access right and closed at once
// (names of the device namespace, \\.\..., are reported as kOther without
// opening them). False with the system's reason when it cannot be told (a
// folder that cannot be searched, a name that goes through a file).
bool identify(const char* name, FileIdentity& identity, std::string& reason);

// The identity of an open file (standard input, say).
bool identify(FileHandle file, FileIdentity& identity, std::string& reason);

// Whether two identities are the same file (or the same name of a file that
// does not exist yet).
inline bool same_file(const FileIdentity& a, const FileIdentity& b) {
  return a.kind == b.kind && a.volume == b.volume && a.index == b.index &&
         (a.kind != FileKind::kMissing || a.rest == b.rest);
}

// The system's reason for a name that stands for no file, as opening it
// would give it: "No such file or directory" (POSIX), the system's words for
// ERROR_FILE_NOT_FOUND (Windows).
std::string missing_file_reason();

// Makes the folder `name` and every missing folder above it, each with
// permissions 0777 less the umask (POSIX) or the default security (Windows).
// True when `name` is a folder afterwards (also when it was one already);
// else false with the system's reason for the first folder that could not be
// made ("File exists" when a part of the name is a file).
bool create_directories(const char* name, std::string& reason);

// An anonymous scratch file open for reading and writing, in the system's
// folder for temporary files ($TMPDIR or /tmp; GetTempPath on Windows), that
// is gone once it is closed or the program ends, however it ends: O_TMPFILE
// where the file system has it, else a file removed as soon as it is made
// (POSIX); FILE_FLAG_DELETE_ON_CLOSE (Windows). Read, write and close it with
// system_files(); seek() positions it. kInvalidFile with the reason when no
// such file can be made. system_files().create_scratch() is this.
FileHandle create_scratch_file(std::string& reason);

// The folder where create_scratch_file makes its files, as a message names
// it: $TMPDIR, or /tmp when that is unset or empty (POSIX); GetTempPath, or
// "" when the system does not tell (Windows).
std::string scratch_folder();

// The number of columns of the terminal (console window) on standard error;
// 0 when standard error is not a terminal or the system does not tell. Asked
// anew on each call, so a window that was resized gives its new width.
std::size_t standard_error_width();

}  // namespace varnok::platform
