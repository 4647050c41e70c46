// The news archive, read and written as a stream: a 16-bit little-endian
// entry count, then per entry a six-byte header (day number, a field that is
// not interpreted, text length) and the text, and its day numbers. Shared by
// the report writers (report/) and the varnok command line (cli/).
//
//   Files& files = platform::system_files();
//   archive::Failure failure;
//   auto buffer = std::make_unique<char[]>(archive::kStreamBufferSize);
//   archive::Reader reader(files, file, buffer.get(), archive::kStreamBufferSize, failure,
//                          "news.qrn");
//   std::uint16_t count = 0;
//   reader.read_count(count);        // 0 for an empty file
//   archive::EntryHeader header;
//   reader.read_header(header);      // zeros past the end of the file
//   // on a false: failure.file is "news.qrn", failure.reason the system's words
//
// Bytes missing at the end of the file read as zero and are counted
// (Reader::missing), so a caller can both convert as the converter does and
// tell what the end of the file cut short. A Survey watching the reader
// (Reader::survey) tells it entry by entry, in the same words for every
// reader of archives (varnok check and varnok convert).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.hpp"

namespace varnok::archive {

// The size of the count and of an entry header, in bytes.
inline constexpr std::size_t kCountSize = 2;
inline constexpr std::size_t kHeaderSize = 6;
// The longest text and the largest count: the 16-bit fields' range.
inline constexpr std::uint32_t kLargestTextLength = 65535;
inline constexpr std::uint32_t kLargestCount = 65535;
// The largest archive: the count and 65,535 entries of 65,535 text bytes,
// 4,295,229,437 bytes. A file has trailing bytes past this at any count.
inline constexpr std::uint64_t kLargestArchiveSize =
    kCountSize + std::uint64_t{kLargestCount} * (kHeaderSize + kLargestTextLength);
// The one buffer size for streaming an archive or a report (256 KiB): large
// enough that system calls cost little, small enough to stay in the cache.
// A build may set another through VARNOK_STREAM_BUFFER_SIZE, which every
// target that links varnok_archive then sees alike (the fuzz build sets a few
// dozen bytes, so that its small inputs still cross many buffer ends and
// write many times).
#ifndef VARNOK_STREAM_BUFFER_SIZE
#define VARNOK_STREAM_BUFFER_SIZE (256 * 1024)
#endif
inline constexpr auto kStreamBufferSize = static_cast<std::size_t>(VARNOK_STREAM_BUFFER_SIZE);
static_assert(kStreamBufferSize >= 64, "the report writers need room for a few forms at once");

// ---------------------------------------------------------------- day numbers

// An entry's day number d is the calendar's serial day d - 1
// (calendar/calendar.hpp): day number 0 is 1899-12-30, 1 is 1899-12-31, 2 is
// 1900-01-01 (serial day 1) and 65535 is 2079-06-04. This is the one place
// that knows the offset.
inline constexpr std::int32_t kEarliestSerial = -1;   // day number 0
inline constexpr std::int32_t kLatestSerial = 65534;  // day number 65535

// The serial day of a day number from 0 to 65535 (taken as an int32_t, as
// Findings keeps them). Edge choice: any other number is moved by the same
// one day.
constexpr std::int32_t serial_of(std::int32_t day_number) noexcept {
  return day_number - 1;
}

// The day number of a serial day from kEarliestSerial to kLatestSerial.
// Edge choice: any other serial gives the day number's 16 bits of it, as the
// archive would store it (kLatestSerial + 1 gives 0).
constexpr std::uint16_t day_number_of(std::int64_t serial) noexcept {
  return static_cast<std::uint16_t>(serial + 1);
}

struct EntryHeader {
  std::uint16_t day_number = 0;
  std::uint16_t uninterpreted = 0;
  std::uint16_t text_length = 0;
};

inline std::uint16_t little_endian(const unsigned char* bytes) {
  return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

inline void put_little_endian(std::uint16_t value, unsigned char* bytes) {
  bytes[0] = static_cast<unsigned char>(value & 0xFF);
  bytes[1] = static_cast<unsigned char>(value >> 8);
}

// A failure of a file: which file, as the program names it in its messages,
// why, in the system's words (or the data problem), and what failed. It is a
// value that the program formats once, in its own way: varnok writes "varnok:
// FILE: REASON", the converter "VarnokGameNews: FILE: cannot read: REASON"
// (or "cannot write", from the kind).
// Edge choice: a failure with an empty reason counts as none; the system's
// reasons (platform::Files) are never empty.
struct Failure {
  // What failed: a read or an open for reading of the file (kRead), a write,
  // seek or replacement of it (kWrite), a row refused from going into an
  // archive (kRefused: FILE is where the row stands), or the file's content
  // (kData: FILE is where the problem stands, "news.csv:7").
  enum class Kind { kRead, kWrite, kRefused, kData };

  std::string file;
  std::string reason;
  Kind kind = Kind::kRead;

  bool failed() const { return !reason.empty(); }
};

// What is wrong with an archive: the end of the file cuts the entry count,
// an entry's header or its text short (the entries after it are then missing
// too), or bytes follow the last entry.
struct Problem {
  enum class Kind { kCountCutShort, kHeaderCutShort, kTextCutShort, kEntriesMissing, kTrailing };
  Kind kind;
  std::uint32_t entry = 0;       // the entry cut short, or the first one missing
  std::uint32_t last_entry = 0;  // the last one missing
  std::uint64_t bytes = 0;       // bytes missing, or bytes after the last entry
  bool more = false;             // kTrailing: there are more than `bytes` (see Survey::finish)
  // Where in the file: kCountCutShort 0 (the count's first byte); a header
  // or text cut short, the entry's first byte (its header); kEntriesMissing,
  // the end of the file (the earliest a missing entry could start);
  // kTrailing, the first byte after the last entry.
  std::uint64_t offset = 0;
};

// What is worth knowing about a whole entry with text although the archive
// is sound: it is dated before the entry with text before it, or its day
// number is 0 (1899-12-30, which the legacy report writes as 01--1-1900).
struct Note {
  enum class Kind { kOutOfOrder, kDayZero };
  Kind kind;
  std::uint32_t entry = 0;
  std::uint64_t offset = 0;  // the entry's first byte (its header)
  std::int32_t day = 0;      // its day number
  // kOutOfOrder: the entry with text before it, and that one's day number.
  std::uint32_t previous_entry = 0;
  std::int32_t previous_day = 0;
};

// What an archive holds, as far as its file goes.
struct Findings {
  std::uint32_t declared = 0;      // the entry count
  std::uint32_t present = 0;       // entries wholly in the file
  std::uint32_t with_text = 0;     // of those, the ones with a text
  std::int32_t earliest_day = -1;  // the smallest and largest day number of
  std::int32_t latest_day = -1;    // the entries with text; -1 when there is none
  // Bytes of the file: up to its end when the archive is cut short, else the
  // entries and what follows them (with a kTrailing `more`: at least this).
  std::uint64_t size = 0;
  std::vector<Problem> problems;  // none: the archive is sound
  // Entries with text out of date order, and with day number 0: how many,
  // and the first kNotesKept of each kind in `notes`, in entry order.
  std::uint32_t out_of_order = 0;
  std::uint32_t day_zero = 0;
  std::vector<Note> notes;
  // When there are problems: the form that the file's first bytes are of
  // instead of an archive (other_form), in words ("Parquet"); null when they
  // are of none. A sound archive leaves it null whatever its bytes.
  const char* looks_like = nullptr;
};

// How many notes of each kind Findings keeps: an archive written newest
// first has a note for nearly every entry, and a reader needs the first few
// and the count, not 65,534 lines.
inline constexpr std::uint32_t kNotesKept = 10;

// The words for a problem, the same in every program's messages:
// "the entry count is cut short, 1 byte missing", "entry 3: text cut short,
// 2 bytes missing", "entries 4 to 9: missing, 36 bytes of headers at least",
// "5 bytes after the last entry", "more than 4295229437 bytes after the last
// entry" (kTrailing with `more`).
std::string problem_text(const Problem& problem);

// All the problems in one line, "; " between them; "" for none.
std::string problems_text(const std::vector<Problem>& problems);

// How many of a file's first bytes the survey keeps for other_form: the
// count, the first header and the start of the first text.
inline constexpr std::size_t kLeadSize = 512;

// The form that `first`, a file's first bytes, are of, when it is one that
// people mistake for an archive, in words for "it looks like ...": "Parquet"
// (PAR1), "gzip", "zip", "zstd", "xz" and "bzip2" (their magic numbers), "a
// CSV report" (a header line that convert writes, a BOM before it or not:
// column names, any case, between one delimiter), "the legacy report"
// ("Date,Game News Entry"), "JSON" (an object, after blanks), "UTF-8 text"
// (any other text after a UTF-8 byte order mark), "text" (no control byte
// but tab, CR and LF, and a line end in `first`, or `whole`: `first` is the
// whole file); null for anything else. An archive's count and header can
// be any bytes, so this alone says nothing: only with the survey's problems
// does it decide (not_an_archive). Edge choice: an empty `first` is of no
// form.
//
//   other_form("PAR1\x15\x04", false)           // "Parquet"
//   other_form("date,text\r\n2008", false)       // "a CSV report"
//   other_form({"\x02\x00\x7f\x9b", 4}, false)  // null
const char* other_form(std::string_view first, bool whole);

// The words refusing an input that is not an archive, for every reader of
// archives: "not a news archive (it looks like Parquet)" when the survey
// found problems and the first bytes are of another form (Findings::
// looks_like); "" for a sound archive, whatever its first bytes, and for a
// damaged one that looks like nothing else (read as the converter reads it,
// with its damage told).
std::string not_an_archive(const Findings& findings);

// Whether `first`, a file's first bytes, look to a reader of text (build)
// like the start of an archive: of no other_form, and its count and first
// header (the first 8 bytes) hold a byte that no text holds, a control byte
// other than tab, CR and LF (an archive's zero field, or a small count's or
// length's high byte). A reader of text that fails on such a file says what
// it was given.
//
//   looks_like_archive({"\x03\x00\x7F\x9B\x00\x00\x05\x00", 8})  // true
//   looks_like_archive("date,text\r\n")                         // false
bool looks_like_archive(std::string_view first);

class Reader;

// Follows a Reader (Reader::survey) through an archive: every byte it hands
// out or passes over, in order, is taken here as part of the count, a header
// or a text, so the findings are the same however the archive is read (texts
// read or passed over, the converter's way of reading on past the end, a
// stream or a file). Once the end of the file has cut the archive short the
// rest is missing and not looked at; once the last entry is whole,
// Survey::finish counts what follows.
//
//   archive::Survey survey;
//   reader.survey(&survey);
//   ... read the count and the entries (Survey::finished: no need to go on) ...
//   survey.finish(reader);  // bytes after the last entry
//   survey.findings().problems.empty();  // sound
class Survey {
 public:
  // Bytes handed out by the reader; `data` null: zeros standing for bytes
  // past the end of the file.
  void take(const char* data, std::uint64_t count);
  // Bytes of a text passed over unread.
  void pass(std::uint64_t count);

  // The file's size, when it is known and can be trusted: then finish()
  // counts the bytes after the last entry from it instead of reading them.
  void know_size(std::uint64_t size) {
    size_known_ = true;
    size_ = size;
  }

  // Whether the count and every entry have been taken, whole or not: reading
  // more tells nothing new.
  bool finished() const { return phase_ == Phase::kWhole || phase_ == Phase::kCut; }

  // After the entries: when the last one is whole, counts the bytes after it
  // (from the size, or by reading through the reader's file, which stops at
  // the largest archive's size: an input without an end, /dev/zero, then has
  // "more than" that many). False on a read failure (told by the reader).
  bool finish(Reader& reader);

  const Findings& findings() const { return findings_; }

 private:
  enum class Phase { kCount, kHeader, kText, kWhole, kCut };

  // The bytes `data` (null: missing) of the part under way; the part ends
  // when `part_left_` reaches 0.
  void take_part(const char* data, std::size_t count);
  void part_done();
  // The end of the file has cut entry `entry_` (0: the count) short.
  void cut();
  // Keeps the first bytes of the file (null `data`: the file ended there).
  void keep_lead(const char* data, std::uint64_t count);
  // Counts `note` in `count`, its kind's count, and keeps it while fewer
  // than kNotesKept of its kind are kept.
  void note(std::uint32_t& count, const Note& note);

  Phase phase_ = Phase::kCount;
  unsigned char part_[kHeaderSize] = {};  // the count or header so far
  std::size_t part_taken_ = 0;
  std::uint64_t part_left_ = kCountSize;
  std::uint32_t entry_ = 0;           // the entry under way, from 1
  std::uint64_t entry_missing_ = 0;   // bytes of it past the end of the file
  std::uint64_t header_missing_ = 0;  // of those, in its header
  std::uint16_t day_number_ = 0;
  std::uint16_t text_length_ = 0;
  std::uint64_t structure_size_ = 0;  // bytes of the count and the entries taken
  std::uint64_t entry_offset_ = 0;    // where the entry under way starts
  std::uint32_t previous_entry_ = 0;  // the last whole entry with text (0: none yet)
  std::int32_t previous_day_ = 0;     // and its day number
  bool size_known_ = false;
  std::uint64_t size_ = 0;
  // The file's first bytes, while they come in order (lead_open_); whether
  // the file ends after them.
  char lead_[kLeadSize] = {};
  std::size_t lead_size_ = 0;
  bool lead_open_ = true;
  bool lead_whole_ = false;
  Findings findings_;
};

// Whether the size of the input open at `file` can be trusted, and that
// size (for Survey::know_size and Reader::allow_seeking): it is a regular file and it ends where
// its size says (a byte at size - 1, none at size). Files of /proc and /sys say 0 or 4096 whatever
// they hold; those, everything that is not a regular file, and a file whose
// size the system does not tell, are read as streams (`trusted` false, `size` 0). Leaves the file
// positioned at its first byte. False on a failed read or seek, with the system's reason.
bool trusted_size(platform::Files& files, platform::FileHandle file, bool& trusted,
                  std::int64_t& size, std::string& reason);

// What a Reader and a Writer both hold: the open file, the caller's buffer
// of `capacity` bytes, and where the first failure is recorded.
class Stream {
 public:
  // When the system fails a read or a write, `failure` becomes {`file_name`,
  // the system's reason}, unless it holds a failure already: a reader and a
  // writer of one run that share a Failure keep the first. `file_name` is how
  // the program names the file in its messages (a name, or "standard input").
  Stream(platform::Files& files, platform::FileHandle file, char* buffer, std::size_t capacity,
         Failure& failure, std::string file_name)
      : files_(files),
        file_(file),
        buffer_(buffer),
        capacity_(capacity),
        failure_(failure),
        file_name_(std::move(file_name)) {}

 protected:
  // Records a failed system call of the given kind, unless an earlier
  // failure was recorded.
  void fail(const std::string& reason, Failure::Kind kind) {
    if (!failure_.failed()) failure_ = {file_name_, reason, kind};
  }

  platform::Files& files_;
  platform::FileHandle file_;
  char* buffer_;
  std::size_t capacity_;
  Failure& failure_;
  std::string file_name_;
};

// Front-to-back reader of an archive over a caller's buffer.
class Reader : private Stream {
 public:
  // Reader(files, file, buffer, capacity, failure, file_name), as Stream.
  using Stream::Stream;

  // Lets skip() pass over bytes without reading them: the file is seekable,
  // `size` bytes long, and nothing has been read from it yet. Every read then
  // names its offset (Files::read_at), so a skip costs no system call, and
  // after a skip of at least a whole buffer the next read takes only a header
  // (texts that long suggest the next is as long). Checking the largest
  // archive (65,535 texts of 65,535 bytes) thus takes one 6-byte read per
  // entry rather than a seek and a buffer's read (BENCHMARKS.md).
  void allow_seeking(std::int64_t size) {
    seekable_ = true;
    size_ = static_cast<std::uint64_t>(size);
  }

  // Every byte taken from the file is added here as well (read by another
  // thread that shows progress).
  void count_progress(std::atomic<std::uint64_t>* progress) { progress_ = progress; }

  // Every byte handed out or passed over from now on is taken by `survey`
  // as well (see Survey); null: none.
  void survey(Survey* survey) { survey_ = survey; }
  Survey* survey() const { return survey_; }

  // Makes up to `wanted` next bytes available at `data` and moves past them;
  // past the end of the file they are zeros. False on a read failure.
  bool next(std::size_t wanted, const char*& data, std::size_t& count) {
    if (position_ == end_ && !ended_ && !refill()) return false;
    if (position_ == end_) {
      data = kZeros;
      count = wanted < sizeof kZeros ? wanted : sizeof kZeros;
      missing_ += count;
      if (survey_ != nullptr) survey_->take(nullptr, count);
      return true;
    }
    const std::size_t available = end_ - position_;
    data = buffer_ + position_;
    count = wanted < available ? wanted : available;
    position_ += count;
    if (survey_ != nullptr) survey_->take(data, count);
    return true;
  }

  // Copies exactly `size` bytes into `target`.
  bool read(unsigned char* target, std::size_t size) {
    while (size > 0) {
      const char* data;
      std::size_t count;
      if (!next(size, data, count)) return false;
      std::memcpy(target, data, count);
      target += count;
      size -= count;
    }
    return true;
  }

  bool read_count(std::uint16_t& count) {
    unsigned char bytes[kCountSize] = {0, 0};
    if (!read(bytes, sizeof bytes)) return false;
    count = little_endian(bytes);
    return true;
  }

  bool read_header(EntryHeader& header) {
    unsigned char bytes[kHeaderSize];
    if (!read(bytes, sizeof bytes)) return false;
    header.day_number = little_endian(bytes);
    header.uninterpreted = little_endian(bytes + 2);
    header.text_length = little_endian(bytes + 4);
    return true;
  }

  // Moves past `size` bytes without handing them out: positions the file
  // when seeking is allowed, else reads through them.
  bool skip(std::uint64_t size);

  // Bytes handed out as zeros because the file had ended.
  std::uint64_t missing() const { return missing_; }

  // Moves to the end of the file and puts the number of bytes passed over
  // into `count`: the bytes after everything handed out so far. Uses the
  // file's size when seeking is allowed, else reads through them, but stops
  // once more than `limit` have been read: then `count` is `limit` and
  // `more` is set (an input without an end, such as /dev/zero, ends there).
  bool rest(std::uint64_t& count, std::uint64_t limit, bool& more);

 private:
  bool refill();

  // Bytes missing at the end of the file read as zero.
  static constexpr char kZeros[4096] = {};

  std::size_t position_ = 0;
  std::size_t end_ = 0;
  bool ended_ = false;
  std::uint64_t missing_ = 0;
  // Bytes taken from the file so far: the file offset of end_.
  std::uint64_t taken_ = 0;
  bool seekable_ = false;
  bool header_next_ = false;  // the next read takes only a header (see allow_seeking)
  std::uint64_t size_ = 0;
  std::atomic<std::uint64_t>* progress_ = nullptr;
  Survey* survey_ = nullptr;
};

// Buffered writer over a caller's buffer.
class Writer : private Stream {
 public:
  // Writer(files, file, buffer, capacity, failure, file_name), as Stream.
  using Stream::Stream;

  bool put(const char* data, std::size_t size) {
    if (used_ + size > capacity_) {
      if (!flush()) return false;
      if (size >= capacity_) return emit(data, size);
    }
    std::memcpy(buffer_ + used_, data, size);
    used_ += size;
    return true;
  }

  bool put(char byte) {
    if (used_ == capacity_ && !flush()) return false;
    buffer_[used_++] = byte;
    return true;
  }

  // Free room in the buffer for up to `wanted` bytes, flushing first when it
  // is full; null on a failed flush. Bytes placed there count once committed.
  char* room(std::size_t wanted, std::size_t& available) {
    if (used_ == capacity_ && !flush()) return nullptr;
    available = capacity_ - used_ < wanted ? capacity_ - used_ : wanted;
    return buffer_ + used_;
  }

  // Room for exactly `size` bytes in one piece (size at most the capacity),
  // flushing first when the buffer has less; null on a failed flush.
  char* reserve(std::size_t size) {
    if (capacity_ - used_ < size && !flush()) return nullptr;
    return buffer_ + used_;
  }

  void commit(std::size_t size) { used_ += size; }

  bool flush() {
    const std::size_t size = used_;
    used_ = 0;
    return size == 0 || emit(buffer_, size);
  }

 private:
  bool emit(const char* data, std::size_t size) {
    std::string reason;
    if (files_.write(file_, data, size, reason)) return true;
    fail(reason, Failure::Kind::kWrite);
    return false;
  }

  std::size_t used_ = 0;
};

// ---------------------------------------------------------------- reading an archive

// An archive open for reading: the one way in for every reader of archives
// (the reports, varnok check, the Python package). It holds the open file,
// the name messages give it, whether its size can be trusted
// (trusted_size: then what follows the last entry is counted from the size,
// and texts can be passed over without reading them), and the survey that
// follows its reading.
//
//   archive::Input input(files);
//   archive::Failure failure;
//   if (!input.open("news.qrn", "news.qrn", failure)) ...   // the system's words
//   auto buffer = std::make_unique<char[]>(archive::kStreamBufferSize);
//   archive::Reader reader = input.reader(buffer.get(), archive::kStreamBufferSize, failure);
//   archive::Entries entries(reader);
//   archive::EntryHeader header;
//   std::string text;
//   while (entries.next(header)) entries.read_text(header, text, true);
//   if (!entries.done() || !entries.finish()) ...            // failure says why
//   input.survey().findings().problems.empty();               // sound
class Input {
 public:
  explicit Input(platform::Files& files) : files_(files) {}
  ~Input() { close(); }
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  // Opens the file `path` for reading only; `name` names it in messages.
  // False with `failure` {name, the system's reason}.
  bool open(const std::string& path, const std::string& name, Failure& failure);

  // Reads from `file`, open already and closed by its owner: `named`, a file
  // opened by name, whose size may be trusted (trusted_size); `known_size`
  // >= 0, a size known for certain otherwise (bytes in memory). False on a
  // failed read or seek, with `failure` {name, the system's reason}.
  bool adopt(platform::FileHandle file, bool named, std::int64_t known_size,
             const std::string& name, Failure& failure);

  platform::Files& files() const { return files_; }
  platform::FileHandle handle() const { return file_; }
  const std::string& name() const { return name_; }
  // The file's size when it can be trusted, else -1.
  std::int64_t trusted_size() const { return trusted_size_; }

  // A reader of the archive over the caller's buffer, followed by the
  // survey; with `seeking`, texts are passed over by their offsets where the
  // size can be trusted (Reader::allow_seeking). One reader per input.
  Reader reader(char* buffer, std::size_t capacity, Failure& failure, bool seeking = false);

  Survey& survey() { return survey_; }
  const Findings& findings() const { return survey_.findings(); }
  bool sound() const { return survey_.findings().problems.empty(); }

  // Closes a file opened here (a failed close loses nothing: it was only
  // read); an adopted file stays open.
  void close();

 private:
  platform::Files& files_;
  platform::FileHandle file_ = platform::kInvalidFile;
  bool owned_ = false;
  std::string name_;
  std::int64_t trusted_size_ = -1;
  Survey survey_;
};

// The entries of an archive, front to back, as every reader takes them: the
// count first, then each entry's header and its text, read or passed over.
// The entries end at the count, at a header wholly past the end of the file
// (an entry whose header the end cuts short is still handed out, its missing
// bytes as zeros), or, when a survey follows the reader, where the survey
// sees the end of the file (the rest would read as zeros).
//
// Each text is taken once after its header, by read_text, skip_text, or the
// caller's own reads of `length` bytes from the reader (the reports stream it
// into their fields).
class Entries {
 public:
  explicit Entries(Reader& reader) : reader_(reader) {}

  // Reads the count (next() does when it has not been read); false on a
  // failed read.
  bool start();

  // The next entry's header; its number (from 1) is number(). False when
  // there is none (done()) or a read failed (the reader's failure says it).
  bool next(EntryHeader& header);

  std::uint32_t number() const { return number_; }
  // The declared count, once read.
  std::uint16_t count() const { return count_; }
  // Whether the entries ended (next() gave false without a failure).
  bool done() const { return done_; }

  // The text of the entry just given, into `text`; with `flatten` each CR LF
  // pair becomes one blank, as every report writes a text (flatten_pairs).
  bool read_text(const EntryHeader& header, std::string& text, bool flatten);
  bool skip_text(const EntryHeader& header) { return reader_.skip(header.text_length); }

  // Once the entries are done: what follows the last one, counted by the
  // survey (Survey::finish); true without a survey.
  bool finish();

 private:
  Reader& reader_;
  bool started_ = false;
  bool done_ = false;
  std::uint16_t count_ = 0;
  std::uint32_t number_ = 0;
};

// Each CR LF pair of `text` becomes one blank, in place: a line break of the
// archive's texts written on one line. A lone CR or LF stays.
//
//   flatten_pairs("a\r\nb\r\r\n")  // "a b\r "
void flatten_pairs(std::string& text);

// Surveys the archive `input` from its headers, as varnok check does: texts
// are passed over (by their offsets where the size can be trusted, else read
// through), then what follows the last entry is counted. False on a failed
// read, recorded in `failure`; damage is not a failure, it is in
// input.findings().
bool examine(Input& input, Failure& failure);

// The same for a file open at `file` (see Input::adopt).
//
//   archive::Findings findings;
//   archive::Failure failure;
//   if (archive::examine(files, file, true, -1, "news.qrn", findings, failure)) {
//     findings.problems.empty();  // sound
//   }
bool examine(platform::Files& files, platform::FileHandle file, bool named, std::int64_t known_size,
             const std::string& name, Findings& findings, Failure& failure);

}  // namespace varnok::archive
