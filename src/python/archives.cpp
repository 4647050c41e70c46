// The archives in Python: read (an iterator of Entry), read_frame (the columns
// of a DataFrame filled as NumPy arrays), check (the survey as a dict) and
// write (an archive from rows, replacing a path whole). The archive is read
// by archive::Reader with an archive::Survey watching, as varnok convert and
// varnok check read it, with the interpreter's lock released while the C++
// code reads, decodes and writes.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

// After pybind11 (which includes Python.h): the datetime C API.
#include <datetime.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "archive/archive.hpp"
#include "calendar/calendar.hpp"
#include "code_pages/code_pages.hpp"
#include "intake/intake.hpp"
#include "platform/output_file.hpp"
#include "python/archives.hpp"
#include "python/sources.hpp"
#include "report/report.hpp"
#include "text/text.hpp"

namespace varnok::python {
namespace {

// ---------------------------------------------------------------- encodings

// The encoding of a name in the table (or one of its other names); ValueError
// for any other name.
report::Encoding known_encoding(const std::string& name) {
  const std::optional<report::Encoding> encoding = report::encoding_named(name);
  if (!encoding) {
    throw py::value_error("unknown encoding '" + name + "' (cp437, cp1252, latin1, raw or utf8)");
  }
  return *encoding;
}

// One entry as read, before it becomes a Python value. Its text is decoded
// without the interpreter's lock into the form from which Python makes a str
// by a copy: the bytes themselves when each byte is its character (ASCII,
// Latin-1; raw gives bytes), else one UTF-16 unit per byte (every character
// of the code pages lies below U+10000), or UTF-8 for the utf8 encoding
// (report::decode_text, as every report decodes it).
struct RawEntry {
  enum class Form { kBytes, kWide, kUtf8 };
  std::uint32_t entry = 0;
  std::uint16_t day = 0;
  std::uint16_t reserved = 0;
  Form form = Form::kBytes;
  std::string text;     // kBytes, kUtf8
  std::u16string wide;  // kWide
  std::string scratch;  // kUtf8: the bytes while they are decoded
  std::size_t size() const { return form == Form::kWide ? 2 * wide.size() : text.size(); }
};

// Decodes the text's bytes, `entry.text`, in place into its form.
void decode(const report::Encoding& encoding, RawEntry& entry) {
  entry.form = RawEntry::Form::kBytes;
  if (encoding.raw) return;
  if (encoding.utf8) {
    entry.form = RawEntry::Form::kUtf8;
    entry.scratch.swap(entry.text);
    entry.text.clear();
    report::TextFixes fixes;
    report::decode_text(encoding, entry.scratch, report::Nul::kKeep, entry.text, fixes);
    return;
  }
  const std::string& bytes = entry.text;
  if (encoding.page == CodePage::kLatin1 ||
      std::all_of(bytes.begin(), bytes.end(), [](char byte) { return byte >= 0; })) {
    return;  // byte n is U+00nn
  }
  entry.form = RawEntry::Form::kWide;
  entry.wide.resize(bytes.size());
  for (std::size_t index = 0; index < bytes.size(); ++index) {
    entry.wide[index] = static_cast<char16_t>(
        character_of(encoding.page, static_cast<unsigned char>(bytes[index])));
  }
}

// The Python value of a decoded text (str; bytes for raw).
py::object text_object(const report::Encoding& encoding, const RawEntry& entry) {
  if (encoding.raw) return py::bytes(entry.text);
  PyObject* object = nullptr;
  switch (entry.form) {
    case RawEntry::Form::kBytes:
      object = PyUnicode_FromKindAndData(PyUnicode_1BYTE_KIND, entry.text.data(),
                                         static_cast<py::ssize_t>(entry.text.size()));
      break;
    case RawEntry::Form::kWide:
      object = PyUnicode_FromKindAndData(PyUnicode_2BYTE_KIND, entry.wide.data(),
                                         static_cast<py::ssize_t>(entry.wide.size()));
      break;
    case RawEntry::Form::kUtf8:
      object = PyUnicode_DecodeUTF8(entry.text.data(), static_cast<py::ssize_t>(entry.text.size()),
                                    "strict");
      break;
  }
  if (object == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(object);
}

// ---------------------------------------------------------------- errors

py::object module_attribute(const char* name) {
  return py::module_::import("varnok._varnok").attr(name);
}

// `message` carries names as the file system's bytes (fs_text shows them).
[[noreturn]] void raise_archive_error(const std::string& message,
                                      std::optional<std::uint64_t> row = std::nullopt) {
  const py::object error = module_attribute("ArchiveError")(fs_text(message));
  error.attr("row") = row ? py::object(py::int_(*row)) : py::object(py::none());
  PyErr_SetObject(module_attribute("ArchiveError").ptr(), error.ptr());
  throw py::error_already_set();
}

// A failure of a source: what a file object raised, else an OSError naming
// the file with the system's reason.
[[noreturn]] void raise_failure(Source& source, const archive::Failure& failure) {
  source.raise_kept();
  raise_os_error(failure.file, failure.reason);
}

// "NAME: damaged: PROBLEMS", in the words of varnok check and convert.
std::string damage_text(const Source& source, const archive::Findings& findings) {
  return source.name() + ": damaged: " + archive::problems_text(findings.problems);
}

// ---------------------------------------------------------------- reading

// Reads the entries of one source front to back through archive::Input and
// archive::Entries, as varnok convert does: bytes missing at the end read as
// zeros, and the entries end where the survey sees the end of the file.
// Default: the entries with a text, each CR LF pair a blank; lossless: every
// entry, its text as it is. Runs without the interpreter's lock (but for a
// file object's own reads).
class EntryReader {
 public:
  EntryReader(std::unique_ptr<Source> source, report::Encoding encoding, bool lossless, bool strict,
              bool texts = true)
      : source_(std::move(source)),
        encoding_(encoding),
        lossless_(lossless),
        strict_(strict),
        texts_(texts),
        buffer_(new char[archive::kStreamBufferSize]),
        input_(source_->files()) {}

  // Settles the size and reads the count; false on a failure (see fail()).
  bool start() {
    if (!input_.adopt(source_->handle(), source_->named(), source_->known_size(), source_->name(),
                      failure_)) {
      return false;
    }
    reader_.emplace(input_.reader(buffer_.get(), archive::kStreamBufferSize, failure_));
    entries_.emplace(*reader_);
    return entries_->start();
  }

  // The next entry into `entry`; false at the end (done()) or on a failure or,
  // under strict, on damage (stopped()).
  bool next(RawEntry& entry) {
    archive::EntryHeader header;
    while (entries_->next(header)) {
      if (!lossless_ && header.text_length == 0) continue;
      if (header.day_number < since_ || header.day_number > until_) {
        if (!entries_->skip_text(header)) return false;
        if (strict_ && damaged()) return false;
        continue;
      }
      entry.entry = entries_->number();
      entry.day = header.day_number;
      entry.reserved = header.uninterpreted;
      entry.form = RawEntry::Form::kBytes;
      entry.text.clear();
      if (!texts_) {
        if (!entries_->skip_text(header)) return false;
      } else {
        if (!entries_->read_text(header, entry.text, !lossless_)) return false;
        decode(encoding_, entry);
      }
      if (strict_ && damaged()) return false;
      return true;
    }
    if (!entries_->done()) return false;
    if (!finished_) {
      finished_ = true;
      if (!entries_->finish()) return false;
    }
    done_ = !(strict_ && damaged());
    return false;
  }

  bool done() const { return done_; }
  bool damaged() const { return !input_.sound(); }
  const archive::Failure& failure() const { return failure_; }
  Source& source() { return *source_; }
  const archive::Findings& findings() const { return input_.findings(); }
  const report::Encoding& encoding() const { return encoding_; }
  std::uint16_t count() const { return entries_->count(); }

  // With the interpreter's lock, after next() gave false: raises the failure,
  // an input that is not an archive (archive::not_an_archive) or, under
  // strict, the damage; else warns of damage (DamageWarning) once.
  void conclude() {
    if (failure_.failed()) raise_failure(*source_, failure_);
    if (!damaged() || warned_) return;
    warned_ = true;
    const std::string not_archive = archive::not_an_archive(findings());
    if (!not_archive.empty()) raise_archive_error(source_->name() + ": " + not_archive);
    if (strict_) raise_archive_error(damage_text(*source_, findings()));
    // As a str made by fs_text: PyErr_WarnEx would read the text as UTF-8,
    // which a name need not be.
    const py::object warning = module_attribute("DamageWarning");
    const py::str text = fs_text(damage_text(*source_, findings()));
    if (PyErr_WarnFormat(warning.ptr(), 2, "%U", text.ptr()) != 0) throw py::error_already_set();
  }

  // Only the entries dated from day number `since` to `until` (both
  // included) are given; the others are passed over.
  void keep_days(std::uint16_t since, std::uint16_t until) {
    since_ = since;
    until_ = until;
  }

  // Closes the source (with the interpreter's lock).
  void close() { source_->close(); }

 private:
  std::unique_ptr<Source> source_;
  report::Encoding encoding_;
  bool lossless_;
  bool strict_;
  bool texts_;
  std::unique_ptr<char[]> buffer_;
  archive::Failure failure_;
  archive::Input input_;
  std::optional<archive::Reader> reader_;
  std::optional<archive::Entries> entries_;
  std::uint16_t since_ = 0;
  std::uint16_t until_ = 0xFFFF;
  bool finished_ = false;
  bool done_ = false;
  bool warned_ = false;
};

// The date of an archive day number as datetime.date.
py::object date_object(std::uint16_t day) {
  const CivilDate date = civil_from_serial(archive::serial_of(day));
  PyObject* object = PyDate_FromDate(date.year, date.month, date.day);
  if (object == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(object);
}

// Entries are handed to Python in batches of about this many text bytes (or
// kBatchEntries entries), each read with the interpreter's lock released.
constexpr std::size_t kBatchBytes = 1 << 20;
constexpr std::size_t kBatchEntries = 1024;

// Reads the next batch into `entries` (grown to kBatchEntries at most) and
// its size into `count`, calling `each` on every entry read. False once the
// reader has given its last entry.
bool read_batch(EntryReader& reader, std::vector<RawEntry>& entries, std::size_t& count,
                const std::function<void(const RawEntry&)>& each = {}) {
  count = 0;
  std::size_t bytes = 0;
  while (count < kBatchEntries && bytes < kBatchBytes) {
    if (entries.size() == count) entries.emplace_back();
    if (!reader.next(entries[count])) return false;
    if (each) each(entries[count]);
    bytes += entries[count].size();
    ++count;
  }
  return true;
}

// The iterator that read() returns. As a generator, it is used by one
// caller at a time: a call of __next__ while another runs (on another
// thread, during the release of the interpreter's lock while a batch is
// read, or from code that the reading runs) raises ValueError "generator
// already executing" and takes no entry.
class EntryIterator {
 public:
  explicit EntryIterator(std::unique_ptr<EntryReader> reader) : reader_(std::move(reader)) {}

  py::object next() {
    // Taken and given back with the interpreter's lock.
    if (running_) throw py::value_error("generator already executing");
    running_ = true;
    const struct Done {
      bool& running;
      ~Done() { running = false; }
    } done{running_};
    if (position_ == batch_size_) fill();
    if (position_ == batch_size_) {
      reader_->close();
      throw py::stop_iteration();
    }
    RawEntry& raw = batch_[position_++];
    Entry entry;
    entry.entry = raw.entry;
    entry.day = raw.day;
    entry.date = date_object(raw.day);
    entry.text = text_object(reader_->encoding(), raw);
    if (lossless_) entry.reserved = raw.reserved;
    py::object object = py::cast(std::move(entry));
    // A date and a str (or bytes) refer to nothing: this Entry is in no
    // cycle, and the collector need not look at it (as at a tuple of such).
    PyObject_GC_UnTrack(object.ptr());
    return object;
  }

  void set_lossless(bool lossless) { lossless_ = lossless; }

  // The garbage collector's calls: the file object the source reads.
  int traverse(visitproc visit, void* arg) { return reader_->source().traverse(visit, arg); }
  void clear() { reader_->source().clear(); }

 private:
  void fill() {
    position_ = 0;
    batch_size_ = 0;
    if (!ended_) {
      py::gil_scoped_release unlocked;
      ended_ = !read_batch(*reader_, batch_, batch_size_);
    }
    // The entries read before a failure or damage are handed out first; what
    // ended the reading is raised (or warned of) once they are.
    if (batch_size_ == 0 && ended_ && !concluded_) {
      concluded_ = true;
      reader_->close();
      reader_->conclude();
    }
  }

  std::unique_ptr<EntryReader> reader_;
  std::vector<RawEntry> batch_;
  std::size_t batch_size_ = 0;
  std::size_t position_ = 0;
  bool ended_ = false;
  bool concluded_ = false;
  bool lossless_ = false;
  bool running_ = false;
};

std::unique_ptr<EntryReader> start_reading(const py::object& source, const std::string& encoding,
                                           bool lossless, bool strict, bool texts) {
  const report::Encoding text_encoding = known_encoding(encoding);
  auto reader =
      std::make_unique<EntryReader>(open_source(source), text_encoding, lossless, strict, texts);
  bool started;
  {
    py::gil_scoped_release unlocked;
    started = reader->start();
  }
  if (!started) reader->conclude();
  return reader;
}

// ---------------------------------------------------------------- read_frame

// The nanoseconds since 1970-01-01 of an archive day number.
std::int64_t nanoseconds_of(std::uint16_t day) {
  static const std::int64_t kEpoch = serial_from_civil({1970, 1, 1});
  return (archive::serial_of(day) - kEpoch) * 86'400'000'000'000;
}

// Reads batches of entries on a thread of its own, one batch ahead of the
// caller, so that reading and decoding the next batch (no lock needed) runs
// while the caller makes the strings of this one (which needs the
// interpreter's lock). Two batches take turns; `each` is called on the
// reading thread for every entry read, in order. A file object's reads take
// the lock on the reading thread, which the caller gives up while it waits.
class ReadAhead {
 public:
  struct Batch {
    std::vector<RawEntry> entries;
    std::size_t count = 0;
    bool last = false;
  };

  ReadAhead(EntryReader& reader, std::function<void(const RawEntry&)> each)
      : reader_(reader), each_(std::move(each)), thread_([this] { run(); }) {}
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;
  // Stopping fails only on the system's own errors (taking the mutex,
  // joining the thread), after which the reading thread cannot be ended: the
  // program ends then, as the destruction of a running thread would end it.
  ~ReadAhead() {
    try {
      stop();
    } catch (...) {
      std::terminate();
    }
  }

  // The next batch, which stays the caller's until the next call; null once
  // the last has been given. Called with the interpreter's lock.
  const Batch* next() {
    {
      const std::lock_guard lock(mutex_);
      if (holding_) {
        full_[taking_] = false;
        taking_ ^= 1;
        holding_ = false;
      }
    }
    changed_.notify_all();
    if (ended_) return nullptr;
    {
      py::gil_scoped_release unlocked;
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return full_[taking_]; });
    }
    holding_ = true;
    ended_ = batches_[taking_].last;
    return &batches_[taking_];
  }

  // Stops the reading thread and waits for it (without the interpreter's
  // lock); then raises what it threw, if anything.
  void finish() {
    stop();
    if (error_) std::rethrow_exception(error_);
  }

 private:
  void run() {
    std::size_t slot = 0;
    try {
      for (bool more = true; more; slot ^= 1) {
        {
          std::unique_lock lock(mutex_);
          changed_.wait(lock, [this, slot] { return stopping_ || !full_[slot]; });
          if (stopping_) return;
        }
        Batch& batch = batches_[slot];
        more = read_batch(reader_, batch.entries, batch.count, each_);
        batch.last = !more;
        hand_over(slot);
      }
    } catch (...) {
      error_ = std::current_exception();
      batches_[slot].count = 0;
      batches_[slot].last = true;
      hand_over(slot);
    }
  }

  void hand_over(std::size_t slot) {
    {
      const std::lock_guard lock(mutex_);
      full_[slot] = true;
    }
    changed_.notify_all();
  }

  void stop() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) {
      py::gil_scoped_release unlocked;
      thread_.join();
    }
  }

  EntryReader& reader_;
  std::function<void(const RawEntry&)> each_;
  std::mutex mutex_;
  std::condition_variable changed_;
  Batch batches_[2];
  bool full_[2] = {false, false};
  bool stopping_ = false;
  std::exception_ptr error_;
  // Only the caller's:
  std::size_t taking_ = 0;
  bool holding_ = false;
  bool ended_ = false;
  // Last, so that it starts once the rest is made.
  std::thread thread_;
};

// Whether reading `source` may wait for its bytes (a pipe, a FIFO, a
// terminal, a file object): only the caller's thread is stopped by Ctrl-C
// there, so such a source is read on it.
bool may_wait(Source& source) {
  if (source.named()) return !source.files().is_seekable(source.handle());
  return source.known_size() < 0;
}

// An Entry's fields in order, as a named tuple has them: read_frame's
// columns, and with "archive" before them those of many archives.
constexpr std::array<const char*, 5> kEntryFields = {"entry", "day", "date", "text", "reserved"};

py::object read_frame(const py::object& source, const std::string& encoding,
                      const py::object& columns, bool strict, bool lossless, std::uint16_t since,
                      std::uint16_t until) {
  static const std::vector<std::string> kColumns(kEntryFields.begin(), kEntryFields.end());
  std::vector<std::string> wanted(kColumns.begin(), kColumns.end() - (lossless ? 0 : 1));
  if (!columns.is_none()) {
    if (py::isinstance<py::str>(columns) || py::isinstance<py::bytes>(columns) ||
        !py::isinstance<py::iterable>(columns)) {
      throw py::type_error("columns must be a list of column names, not " +
                           std::string(py::str(py::type::handle_of(columns).attr("__name__"))));
    }
    wanted.clear();
    for (const py::handle column : columns) {
      if (!py::isinstance<py::str>(column)) {
        throw py::type_error("columns must be a list of column names (str), not a list holding " +
                             std::string(py::repr(column)));
      }
      // A name with a lone surrogate has no UTF-8, and names no column.
      py::ssize_t size = 0;
      const char* const utf8 = PyUnicode_AsUTF8AndSize(column.ptr(), &size);
      if (utf8 == nullptr) PyErr_Clear();
      const std::string name =
          utf8 == nullptr ? "" : std::string(utf8, static_cast<std::size_t>(size));
      if (utf8 == nullptr || std::find(kColumns.begin(), kColumns.end(), name) == kColumns.end()) {
        throw py::value_error("unknown column " + std::string(py::repr(column)) +
                              " (entry, day, date, text, reserved)");
      }
      if (name == "reserved" && !lossless) {
        throw py::value_error("the column 'reserved' comes with lossless=True");
      }
      wanted.push_back(name);
    }
  }
  const auto wants = [&wanted](const char* name) {
    return std::find(wanted.begin(), wanted.end(), name) != wanted.end();
  };
  const py::module_ pandas = py::module_::import("pandas");
  auto reader = start_reading(source, encoding, lossless, strict, wants("text"));
  reader->keep_days(since, until);

  // At most the declared count of entries: the arrays are sized for it and
  // cut to what was read.
  const py::ssize_t capacity = reader->count();
  py::array_t<std::int32_t> entries(capacity);
  py::array_t<std::int32_t> days(capacity);
  py::array dates(py::dtype("datetime64[ns]"), std::vector<py::ssize_t>{capacity});
  py::array_t<std::int32_t> reserved(capacity);
  py::list texts;
  std::int32_t* const entry_data = entries.mutable_data();
  std::int32_t* const day_data = days.mutable_data();
  auto* const date_data = static_cast<std::int64_t*>(dates.mutable_data());
  std::int32_t* const reserved_data = reserved.mutable_data();
  // Counted where the entries are read; read here once the reading stopped.
  py::ssize_t size = 0;
  const auto each = [&](const RawEntry& raw) {
    entry_data[size] = static_cast<std::int32_t>(raw.entry);
    day_data[size] = raw.day;
    date_data[size] = nanoseconds_of(raw.day);
    reserved_data[size] = raw.reserved;
    ++size;
  };
  const auto take_texts = [&](const std::vector<RawEntry>& batch, std::size_t count) {
    if (!wants("text")) return;
    for (std::size_t index = 0; index < count; ++index) {
      texts.append(text_object(reader->encoding(), batch[index]));
    }
  };
  if (may_wait(reader->source())) {
    std::vector<RawEntry> batch;
    for (bool more = true; more;) {
      std::size_t count = 0;
      {
        py::gil_scoped_release unlocked;
        more = read_batch(*reader, batch, count, each);
      }
      take_texts(batch, count);
    }
  } else {
    ReadAhead ahead(*reader, each);
    while (const ReadAhead::Batch* batch = ahead.next()) take_texts(batch->entries, batch->count);
    ahead.finish();
  }
  reader->close();
  reader->conclude();

  const py::slice cut(0, size, 1);
  py::dict data;
  for (const std::string& name : wanted) {
    if (name == "entry") data[py::str(name)] = entries[cut];
    if (name == "day") data[py::str(name)] = days[cut];
    if (name == "date") data[py::str(name)] = dates[cut];
    if (name == "reserved") data[py::str(name)] = reserved[cut];
    if (name == "text") {
      data[py::str(name)] = pandas.attr("Series")(texts, py::arg("dtype") = "object");
    }
  }
  return pandas.attr("DataFrame")(data, py::arg("columns") = py::cast(wanted));
}

// ---------------------------------------------------------------- check

// The survey of the source as varnok check makes it: texts passed over, by
// their offsets on a file whose size can be trusted.
archive::Findings examine(Source& source) {
  archive::Failure failure;
  archive::Findings findings;
  bool examined = false;
  {
    py::gil_scoped_release unlocked;
    examined = archive::examine(source.files(), source.handle(), source.named(),
                                source.known_size(), source.name(), findings, failure);
  }
  if (!examined) raise_failure(source, failure);
  return findings;
}

py::object iso_date_or_none(std::int32_t day) {
  if (day < 0) return py::none();
  char text[10];
  calendar_text::write_iso_date(static_cast<std::uint16_t>(day), text);
  return py::str(text, sizeof text);
}

py::dict check(const py::object& source_object) {
  std::unique_ptr<Source> source = open_source(source_object);
  const archive::Findings findings = examine(*source);
  source->close();
  const std::string not_archive = archive::not_an_archive(findings);
  if (!not_archive.empty()) raise_archive_error(source->name() + ": " + not_archive);
  using Kind = archive::Problem::Kind;
  py::list problems;
  for (const archive::Problem& problem : findings.problems) {
    py::dict item;
    switch (problem.kind) {
      case Kind::kCountCutShort:
        item["problem"] = "count_cut_short";
        item["missing"] = problem.bytes;
        break;
      case Kind::kHeaderCutShort:
      case Kind::kTextCutShort:
        item["problem"] =
            problem.kind == Kind::kHeaderCutShort ? "header_cut_short" : "text_cut_short";
        item["entry"] = problem.entry;
        item["missing"] = problem.bytes;
        break;
      case Kind::kEntriesMissing:
        item["problem"] = "entries_missing";
        item["first"] = problem.entry;
        item["last"] = problem.last_entry;
        item["missing"] = problem.bytes;
        break;
      case Kind::kTrailing:
        item["problem"] = "trailing_bytes";
        item["bytes"] = problem.bytes;
        item["more"] = problem.more;
        break;
    }
    item["offset"] = problem.offset;
    problems.append(item);
  }
  std::uint64_t trailing_bytes = 0;
  for (const archive::Problem& problem : findings.problems) {
    if (problem.kind == Kind::kTrailing) trailing_bytes = problem.bytes;
  }
  py::list notes;
  for (const archive::Note& note : findings.notes) {
    py::dict item;
    const bool zero = note.kind == archive::Note::Kind::kDayZero;
    item["note"] = zero ? "day_zero" : "out_of_order";
    item["entry"] = note.entry;
    item["offset"] = note.offset;
    item["day"] = note.day;
    item["date"] = iso_date_or_none(note.day);
    if (!zero) {
      item["previous_entry"] = note.previous_entry;
      item["previous_day"] = note.previous_day;
      item["previous_date"] = iso_date_or_none(note.previous_day);
    }
    notes.append(item);
  }
  py::dict result;
  result["archive"] = fs_text(source->name());
  result["sound"] = findings.problems.empty();
  result["declared"] = findings.declared;
  result["present"] = findings.present;
  result["with_text"] = findings.with_text;
  result["empty"] = findings.present - findings.with_text;
  result["earliest_date"] = iso_date_or_none(findings.earliest_day);
  result["latest_date"] = iso_date_or_none(findings.latest_day);
  result["size"] = findings.size;
  result["trailing_bytes"] = trailing_bytes;
  result["problems"] = problems;
  result["out_of_order"] = findings.out_of_order;
  result["day_zero"] = findings.day_zero;
  result["notes"] = notes;
  return result;
}

// ---------------------------------------------------------------- write

// How a missing value of a row is named: "None", "NaN" (a float), "NaT"
// (pandas.NaT, numpy.datetime64("NaT")), "NA" (pandas.NA); empty for a value
// that is there.
std::string missing_name(const py::handle value) {
  if (value.is_none()) return "None";
  if (PyFloat_Check(value.ptr()) && std::isnan(PyFloat_AsDouble(value.ptr()))) return "NaN";
  const std::string_view type = Py_TYPE(value.ptr())->tp_name;
  if (type == "NaTType") return "NaT";
  if (type == "NAType") return "NA";
  if (type == "numpy.datetime64" &&
      value.attr("astype")("int64").cast<long long>() == std::numeric_limits<std::int64_t>::min()) {
    return "NaT";
  }
  return "";
}

// Whether `value` is a real number that is no int: a float, or anything with
// __float__ but no __index__ (numpy.float32; numpy.datetime64 has one too,
// and is a date).
bool is_real(const py::handle value) {
  if (PyFloat_Check(value.ptr())) return true;
  if (std::string_view(Py_TYPE(value.ptr())->tp_name) == "numpy.datetime64") return false;
  const PyNumberMethods* const methods = Py_TYPE(value.ptr())->tp_as_number;
  return !PyIndex_Check(value.ptr()) && methods != nullptr && methods->nb_float != nullptr;
}

// Whether a row's first item is a day number rather than a date.
bool is_number(const py::handle value) {
  return is_real(value) || (PyIndex_Check(value.ptr()) && !PyBool_Check(value.ptr()));
}

// A whole number from a row: an int (or anything with __index__ but bool),
// or a real number without a fraction (3.0 is 3), from `low` to `high`.
// `what` names it in the reason. An empty reason: fine.
std::string whole_number(const py::handle value, const std::string& what, long long low,
                         long long high, long long& number) {
  const std::string missing = missing_name(value);
  if (!missing.empty()) return what + " is missing (" + missing + ")";
  if (is_real(value)) {
    const double real = PyFloat_AsDouble(value.ptr());
    if (real == -1.0 && PyErr_Occurred() != nullptr) throw py::error_already_set();
    if (std::isnan(real)) return what + " is missing (NaN)";
    if (std::trunc(real) != real) {
      return what + " " + std::string(py::repr(value)) + " is not a whole number";
    }
    if (real < static_cast<double>(low) || real > static_cast<double>(high)) {
      return what + " " + std::string(py::repr(value)) + " is outside " + decimal_text(low) +
             " to " + decimal_text(high);
    }
    number = static_cast<long long>(real);
    return "";
  }
  if (!PyIndex_Check(value.ptr()) || PyBool_Check(value.ptr())) {
    return what + " is not a number (" +
           std::string(py::str(py::type::handle_of(value).attr("__name__"))) + ")";
  }
  const py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
  if (!index) throw py::error_already_set();
  int overflow = 0;
  number = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
  if (overflow != 0 || number < low || number > high) {
    return what + " " + std::string(py::str(index)) + " is outside " + decimal_text(low) + " to " +
           decimal_text(high);
  }
  return "";
}

// The archive day number of a date in the archive's range, or its reason.
std::string day_of_civil(const CivilDate& date, std::uint16_t& day) {
  const std::int64_t serial = serial_from_civil(date);
  if (serial < archive::kEarliestSerial || serial > archive::kLatestSerial) {
    char text[16];
    char* const end = calendar_text::write_iso_date(date, text);
    return calendar_text::date_problem_text(calendar_text::DateProblem::kOutsideTheArchive,
                                            std::string(text, end));
  }
  day = archive::day_number_of(serial);
  return "";
}

// `number` in decimal, at least `width` digits.
std::string padded(long long number, std::size_t width) {
  std::string text = decimal_text(number);
  if (text.size() < width && number >= 0) text.insert(0, width - text.size(), '0');
  return text;
}

// The archive day number of a date-time, read as varnok build reads the
// same value written as text: `iso` is "yyyy-mm-ddThh:mm:ss[.fraction]",
// its time as the value's own clock shows it (a tz-aware value in its own
// zone), which must be midnight; a message shows `value` as str() does.
std::string day_of_date_time(const std::string& iso, const py::handle value, std::uint16_t& day) {
  if (intake::read_row_date(iso, iso, day).empty()) return "";
  return intake::read_row_date(iso, intake::shown(std::string(py::str(value))), day);
}

// The ISO text of a datetime (or pandas Timestamp, with its nanoseconds),
// from its own fields.
std::string iso_text_of_date_time(const py::handle value) {
  const auto field = [&value](const char* name) {
    return py::int_(value.attr(name)).cast<long long>();
  };
  std::string text = padded(field("year"), 4);
  text.append("-").append(padded(field("month"), 2)).append("-").append(padded(field("day"), 2));
  text.append("T").append(padded(field("hour"), 2)).append(":").append(padded(field("minute"), 2));
  text.append(":").append(padded(field("second"), 2)).append(".");
  text.append(padded(field("microsecond"), 6));
  if (py::hasattr(value, "nanosecond")) text.append(padded(field("nanosecond"), 3));
  return text;
}

// The unit of a numpy.datetime64 ("D", "s", "ns", ...; "" for a generic one).
std::string datetime64_unit(const py::handle value) {
  const std::string code = value.attr("dtype").attr("str").cast<std::string>();  // "<M8[10m]"
  const std::size_t open = code.find('[');
  if (open == std::string::npos || code.back() != ']') return "";
  const std::size_t start = code.find_first_not_of("0123456789", open + 1);
  return start >= code.size() - 1 ? "" : code.substr(start, code.size() - 1 - start);
}

// The archive day number of a row's date: a datetime.date, a datetime or a
// pandas Timestamp (at midnight, in its own zone when it has one), a
// numpy.datetime64 (a whole day, or a time at midnight), or a str
// (yyyy-mm-dd or mm-dd-yyyy, or an ISO date-time at midnight, as varnok
// build reads them), within the archive's dates. None, pandas NaT and NaT of
// NumPy are missing dates. An empty reason: fine.
std::string day_of(const py::handle value, std::uint16_t& day) {
  const std::string missing = missing_name(value);
  if (!missing.empty()) return "the date is missing (" + missing + ")";
  if (PyDateTime_Check(value.ptr())) {
    return day_of_date_time(iso_text_of_date_time(value), value, day);
  }
  if (PyDate_Check(value.ptr())) {
    // The fields by name: the C API's accessors are macros built on C casts.
    return day_of_civil(
        {value.attr("year").cast<std::int32_t>(), value.attr("month").cast<std::int32_t>(),
         value.attr("day").cast<std::int32_t>()},
        day);
  }
  if (std::string_view(Py_TYPE(value.ptr())->tp_name) == "numpy.datetime64") {
    const std::string unit = datetime64_unit(value);
    // Units below a nanosecond reach only days around 1970, inside the
    // archive's; NumPy cannot count them in days.
    if (unit != "ps" && unit != "fs" && unit != "as") {
      // Its day, as days since 1970-01-01; NaT is the least int64.
      const long long days =
          value.attr("astype")("datetime64[D]").attr("astype")("int64").cast<long long>();
      static const std::int64_t kEpoch = serial_from_civil({1970, 1, 1});
      if (days < archive::kEarliestSerial - kEpoch || days > archive::kLatestSerial - kEpoch) {
        return calendar_text::date_problem_text(calendar_text::DateProblem::kOutsideTheArchive,
                                                std::string(py::str(value)));
      }
      if (unit == "Y" || unit == "M" || unit == "W" || unit == "D") {
        day = archive::day_number_of(kEpoch + days);
        return "";
      }
    }
    // A unit finer than a day is a time: written out as NumPy writes it, in
    // seconds at least (minutes alone would read "hh:mm").
    const bool seconds = unit == "h" || unit == "m" || unit == "s";
    const py::object exact = value.attr("astype")("datetime64[" + (seconds ? "s" : unit) + "]");
    return day_of_date_time(std::string(py::str(exact)), value, day);
  }
  if (py::isinstance<py::str>(value)) {
    // A lone surrogate stands for no character build could read: written
    // out as its escape, it makes the text no date.
    const py::bytes utf8 = py::reinterpret_steal<py::bytes>(
        PyUnicode_AsEncodedString(value.ptr(), "utf-8", "backslashreplace"));
    if (!utf8) throw py::error_already_set();
    const std::string text = utf8.cast<std::string>();
    return intake::read_row_date(text, intake::shown(text), day);
  }
  if (is_number(value)) {
    long long number = 0;
    std::string reason = whole_number(value, "the day number", 0, 65535, number);
    if (reason.empty()) day = static_cast<std::uint16_t>(number);
    return reason;
  }
  return "the date is not a date, a day number or a date text (" +
         std::string(py::str(py::type::handle_of(value).attr("__name__"))) + ")";
}

// One row taken apart for the archive builder. Its text is viewed where it
// lies, so that the builder can read it without the interpreter's lock: in
// the str's own UTF-8 or the bytes object's own bytes (both unchanging, and
// kept alive by `value`), or in `copy` for a bytearray or a memoryview,
// which another thread could change or release meanwhile.
struct Row {
  std::uint16_t day = 0;
  std::uint16_t reserved = 0;
  py::object value;
  std::string copy;
  std::string_view text;
  bool as_is = false;  // bytes-like: stored as they are, whatever the encoding
};

// The text of a row: a str as its UTF-8, which the builder encodes; bytes,
// a bytearray or a memoryview (its bytes in order, as bytes(view) gives
// them) as they are. An empty reason: fine.
std::string text_of(const py::handle value, Row& row) {
  row.value = py::reinterpret_borrow<py::object>(value);
  row.as_is = true;
  if (py::isinstance<py::bytes>(value)) {
    char* data = nullptr;
    py::ssize_t size = 0;
    if (PyBytes_AsStringAndSize(value.ptr(), &data, &size) != 0) throw py::error_already_set();
    row.text = std::string_view(data, static_cast<std::size_t>(size));
  } else if (PyByteArray_Check(value.ptr())) {
    row.copy.assign(PyByteArray_AsString(value.ptr()),
                    static_cast<std::size_t>(PyByteArray_Size(value.ptr())));
    row.text = row.copy;
  } else if (PyMemoryView_Check(value.ptr())) {
    // Any layout, copied in C order (a released view raises ValueError).
    Py_buffer view;
    if (PyObject_GetBuffer(value.ptr(), &view, PyBUF_FULL_RO) != 0) {
      if (!PyErr_ExceptionMatches(PyExc_ValueError)) throw py::error_already_set();
      PyErr_Clear();
      return "the text is a memoryview that was released";
    }
    row.copy.resize(static_cast<std::size_t>(view.len));
    const int copied = PyBuffer_ToContiguous(row.copy.data(), &view, view.len, 'C');
    PyBuffer_Release(&view);
    if (copied != 0) throw py::error_already_set();
    row.text = row.copy;
  } else if (py::isinstance<py::str>(value)) {
    row.as_is = false;
    py::ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(value.ptr(), &size);
    if (utf8 == nullptr) {
      PyErr_Clear();
      return "the text holds a lone surrogate";
    }
    row.text = std::string_view(utf8, static_cast<std::size_t>(size));
  } else {
    const std::string missing = missing_name(value);
    if (!missing.empty()) return "the text is missing (" + missing + ")";
    return "the text is not a str, bytes, bytearray or memoryview (" +
           std::string(py::str(py::type::handle_of(value).attr("__name__"))) + ")";
  }
  return "";
}

// The values of one row, as given: a date, a day number, or both (which
// must agree), the text, and the reserved value (absent: 0).
struct RowValues {
  py::object date, day, text, reserved;
  bool has_date = false, has_day = false, has_reserved = false;
};

// The parts of `values` for the builder. An empty reason: fine.
std::string settle_row(const RowValues& values, Row& parts) {
  std::optional<std::uint16_t> day, date_day;
  if (values.has_day) {
    long long number = 0;
    std::string reason = whole_number(values.day, "the day number", 0, 65535, number);
    if (!reason.empty()) return reason;
    day = static_cast<std::uint16_t>(number);
  }
  char date_text[16];
  char* date_end = date_text;
  if (values.has_date) {
    std::string reason = day_of(values.date, date_day.emplace());
    if (!reason.empty()) return reason;
    date_end = calendar_text::write_iso_date(*date_day, date_text);
  }
  std::string reason = intake::settle_day(
      day, date_day, std::string_view(date_text, static_cast<std::size_t>(date_end - date_text)),
      parts.day);
  if (!reason.empty()) return reason;
  reason = text_of(values.text, parts);
  if (!reason.empty()) return reason;
  parts.reserved = 0;
  if (values.has_reserved) {
    long long number = 0;
    reason = whole_number(values.reserved, "reserved", 0, 65535, number);
    if (!reason.empty()) return reason;
    parts.reserved = static_cast<std::uint16_t>(number);
  }
  return "";
}

// One row: an Entry (its day, date, text and reserved when not None), a
// sequence (date or day, text[, reserved]; a reserved of None is absent), or
// with `columns` (from a DataFrame) a tuple of the values of those columns,
// each given (a missing value is refused); taken apart into `parts`. An empty
// reason: fine.
std::string take_apart(const py::handle row, const std::vector<std::string>* columns, Row& parts) {
  RowValues values;
  if (columns != nullptr) {
    const py::tuple items = py::reinterpret_borrow<py::tuple>(row);
    for (std::size_t index = 0; index < columns->size(); ++index) {
      const std::string& name = (*columns)[index];
      const py::object item = items[index];
      if (name == "date") {
        values.date = item;
        values.has_date = true;
      } else if (name == "day") {
        values.day = item;
        values.has_day = true;
      } else if (name == "text") {
        values.text = item;
      } else if (name == "reserved") {
        values.reserved = item;
        values.has_reserved = true;
      }
    }
  } else if (py::isinstance<Entry>(row)) {
    const Entry& entry = py::cast<const Entry&>(row);
    values.day = py::int_(entry.day);
    values.has_day = true;
    values.date = entry.date;
    values.has_date = true;
    values.text = entry.text;
    if (entry.reserved) {
      values.reserved = py::int_(*entry.reserved);
      values.has_reserved = true;
    }
  } else if (py::isinstance<py::sequence>(row) && !py::isinstance<py::str>(row)) {
    const py::sequence items = py::reinterpret_borrow<py::sequence>(row);
    if (items.size() != 2 && items.size() != 3) {
      return "a row has " + decimal_text(items.size()) +
             " items; expected (date or day, text) or (date or day, text, reserved)";
    }
    const py::object first = items[0];
    (is_number(first) ? values.day : values.date) = first;
    (is_number(first) ? values.has_day : values.has_date) = true;
    values.text = items[1];
    if (items.size() == 3 && !py::object(items[2]).is_none()) {
      values.reserved = items[2];
      values.has_reserved = true;
    }
  } else {
    return "a row is not an Entry or a (date or day, text) pair";
  }
  return settle_row(values, parts);
}

// `columns`: None, or the names of the columns (date, day, text, reserved)
// whose values each row holds, in that order, for rows from a DataFrame.
void write(const py::object& target, const py::iterable& rows, const std::string& encoding_name,
           const py::object& columns) {
  std::vector<std::string> column_names;
  if (!columns.is_none()) column_names = py::cast<std::vector<std::string>>(columns);
  const report::Encoding encoding = known_encoding(encoding_name);
  platform::Files& files = platform::system_files();
  // A path is replaced whole; a file object gets the archive once it is
  // complete, since the count goes in front at the end.
  platform::OutputFile output(files);
  std::unique_ptr<ObjectSink> sink;
  std::string name;
  std::string reason;
  bool begun;
  if (is_path(target) || py::isinstance<py::bytes>(target)) {
    name = path_text(target);
    py::gil_scoped_release unlocked;
    begun = output.begin(name, true, reason);
  } else if (py::hasattr(target, "write")) {
    name = object_name(target);
    sink = std::make_unique<ObjectSink>(target);
    begun = output.begin_sink(*sink, 0, reason);
  } else {
    throw py::type_error("target must be a path (str or os.PathLike) or a binary file object");
  }
  if (!begun) raise_os_error(name, reason);

  // Each row is taken apart with the interpreter's lock, and put (encoded,
  // refused, written) by the builder that varnok build uses, without it.
  archive::Failure failure;
  intake::ArchiveBuilder builder(files, output.handle(), name, encoding, failure);
  std::uint64_t row = 0;
  const auto settle = [&](bool done) {
    if (done) return;
    output.abandon();
    if (failure.kind == archive::Failure::Kind::kRefused)
      raise_archive_error(failure.file + ": " + failure.reason, row);
    raise_os_error(name, failure.reason);
  };
  settle(builder.begin());
  constexpr report::Encoding kAsIs{.raw = true};
  Row parts;
  for (const py::handle item : rows) {
    ++row;
    const std::string where = "row " + decimal_text(row);
    const std::string problem =
        take_apart(item, columns.is_none() ? nullptr : &column_names, parts);
    if (!problem.empty()) raise_archive_error(where + ": " + problem, row);
    bool put;
    {
      py::gil_scoped_release unlocked;
      put = builder.put(where, "rows", parts.day, parts.reserved, parts.text,
                        parts.as_is ? kAsIs : encoding);
    }
    settle(put);
  }
  bool finished;
  {
    py::gil_scoped_release unlocked;
    finished = builder.finish() && output.commit(reason);
  }
  if (finished) return;
  if (failure.failed()) settle(false);
  output.abandon();
  if (sink) sink->raise_kept();
  raise_os_error(name, reason);
}

// ---------------------------------------------------------------- bindings

// The C++ object of an instance of a bound class, or null before it is made.
template <typename T>
T* held(PyObject* self) {
  const py::detail::value_and_holder value =
      reinterpret_cast<py::detail::instance*>(self)->get_value_and_holder();
  return value.holder_constructed() ? value.value_ptr<T>() : nullptr;
}

// Makes a bound class (final: no subclass visits the type twice) take part
// in garbage collection through T::traverse and T::clear; untracked before
// its C++ object is destroyed, so that the collector never visits one half
// destroyed.
template <typename T>
py::custom_type_setup collected() {
  return py::custom_type_setup([](PyHeapTypeObject* heap_type) {
    PyTypeObject* const type = &heap_type->ht_type;
    type->tp_flags |= Py_TPFLAGS_HAVE_GC;
    type->tp_traverse = [](PyObject* self, visitproc visit, void* arg) -> int {
      Py_VISIT(Py_TYPE(self));
      T* const value = held<T>(self);
      return value == nullptr ? 0 : value->traverse(visit, arg);
    };
    type->tp_clear = [](PyObject* self) -> int {
      if (T* const value = held<T>(self)) value->clear();
      return 0;
    };
    type->tp_dealloc = [](PyObject* self) {
      PyObject_GC_UnTrack(self);
      reinterpret_cast<PyTypeObject*>(py::detail::get_internals().instance_base)->tp_dealloc(self);
    };
  });
}

py::tuple as_tuple(const Entry& entry) {
  return py::make_tuple(entry.entry, entry.day, entry.date, entry.text,
                        entry.reserved ? py::object(py::int_(*entry.reserved)) : py::none());
}

}  // namespace

void bind_archives(py::module_& module) {
  PyDateTime_IMPORT;
  if (PyDateTimeAPI == nullptr) throw py::error_already_set();
  install_interruption_check();

  py::class_<Entry> entry_class(module, "Entry", kEntryDoc, py::is_final(), collected<Entry>());
  entry_class
      .def(py::init([](std::uint32_t entry, std::int32_t day, py::object date, py::object text,
                       std::optional<std::int32_t> reserved) {
             return Entry{entry, day, std::move(date), std::move(text), reserved};
           }),
           py::arg("entry"), py::arg("day"), py::arg("date"), py::arg("text"),
           py::arg("reserved") = py::none())
      .def_readonly("entry", &Entry::entry, "The entry's number in the archive, from 1.")
      .def_readonly("day", &Entry::day,
                    "The archive's day number (0 is 1899-12-30, 2 is 1900-01-01).")
      .def_readonly("date", &Entry::date, "The day as datetime.date.")
      .def_readonly("text", &Entry::text, "The text: str, or bytes with encoding='raw'.")
      .def_readonly("reserved", &Entry::reserved,
                    "The header's second field (0 to 65535) with lossless=True, else None.")
      .def("__eq__",
           [](const Entry& a, const py::object& other) -> py::object {
             if (!py::isinstance<Entry>(other))
               return py::reinterpret_borrow<py::object>(Py_NotImplemented);
             const Entry& b = py::cast<const Entry&>(other);
             return py::bool_(a.entry == b.entry && a.day == b.day && a.date.equal(b.date) &&
                              a.text.equal(b.text) && a.reserved == b.reserved);
           })
      .def("__hash__",
           [](const Entry& entry) {
             return py::hash(py::make_tuple(entry.entry, entry.day, entry.text, entry.reserved));
           })
      // A named tuple's protocol: the five fields in order, by index, by
      // iteration and by name.
      .def("__len__", [](const Entry&) { return kEntryFields.size(); })
      .def("__getitem__",
           [](const Entry& entry, const py::object& index) {
             return as_tuple(entry).attr("__getitem__")(index);
           })
      .def("__iter__", [](const Entry& entry) { return py::iter(as_tuple(entry)); })
      .def("__contains__", [](const Entry& entry,
                              const py::object& value) { return as_tuple(entry).contains(value); })
      .def("count", [](const Entry& entry,
                       const py::object& value) { return as_tuple(entry).attr("count")(value); })
      .def(
          "index",
          [](const Entry& entry, const py::args& arguments) {
            return as_tuple(entry).attr("index")(*arguments);
          },
          "The position of a value among the fields (ValueError when absent).")
      .def(
          "_asdict",
          [](const Entry& entry) {
            py::dict fields;
            const py::tuple values = as_tuple(entry);
            for (std::size_t i = 0; i < kEntryFields.size(); ++i) {
              fields[kEntryFields[i]] = values[i];
            }
            return fields;
          },
          "The fields as a dict, by name, in order.")
      .def(
          "_replace",
          [](const Entry& entry, const py::kwargs& changes) {
            py::dict fields;
            const py::tuple values = as_tuple(entry);
            for (std::size_t i = 0; i < kEntryFields.size(); ++i) {
              fields[kEntryFields[i]] = values[i];
            }
            for (const auto& [name, value] : changes) {
              if (!fields.contains(name)) {
                throw py::value_error("Entry._replace() got an unexpected field name " +
                                      py::repr(name).cast<std::string>());
              }
              fields[name] = value;
            }
            return py::type::of<Entry>()(**fields);
          },
          "A new Entry with the fields named replaced.")
      .def("__getnewargs__", [](const Entry& entry) { return as_tuple(entry); })
      .def(
          "__reduce__",
          [](const Entry& entry) { return py::make_tuple(py::type::of<Entry>(), as_tuple(entry)); })
      .def("__repr__", [](const Entry& entry) {
        std::string text = "Entry(entry=" + decimal_text(entry.entry) +
                           ", day=" + decimal_text(entry.day) +
                           ", date=" + std::string(py::repr(entry.date)) +
                           ", text=" + std::string(py::repr(entry.text));
        if (entry.reserved) text += ", reserved=" + decimal_text(*entry.reserved);
        return text + ")";
      });

  py::tuple field_names(kEntryFields.size());
  for (std::size_t i = 0; i < kEntryFields.size(); ++i) field_names[i] = py::str(kEntryFields[i]);
  entry_class.attr("_fields") = field_names;
  entry_class.attr("_field_defaults") = py::dict(py::arg("reserved") = py::none());
  entry_class.attr("__match_args__") = entry_class.attr("_fields");
  // _make(values), a class method as a named tuple's is; its signature line
  // is the doc's own, for inspect and help().
  py::options options;
  options.disable_function_signatures();
  const py::cpp_function make(
      [](const py::type& cls, const py::iterable& values) {
        const py::tuple fields(values);
        if (fields.size() != kEntryFields.size()) {
          throw py::type_error("Entry._make() takes 5 values, got " +
                               std::to_string(fields.size()));
        }
        return cls(*fields);
      },
      py::name("_make"), py::is_method(entry_class), py::arg("values"),
      "_make(cls, values)\n--\n\nAn Entry of five values in the order of _fields.");
  PyObject* const make_method = PyClassMethod_New(make.ptr());
  if (make_method == nullptr) throw py::error_already_set();
  entry_class.attr("_make") = py::reinterpret_steal<py::object>(make_method);

  py::class_<EntryIterator>(module, "_EntryIterator", py::is_final(), collected<EntryIterator>())
      .def("__iter__", [](EntryIterator& self) -> EntryIterator& { return self; })
      .def("__next__", &EntryIterator::next);

  module.def(
      "_read",
      [](const py::object& source, const std::string& encoding, bool lossless, bool strict) {
        EntryIterator iterator(start_reading(source, encoding, lossless, strict, true));
        iterator.set_lossless(lossless);
        return iterator;
      },
      py::arg("source"), py::arg("encoding"), py::arg("lossless"), py::arg("strict"));
  module.def("_read_frame", &read_frame, py::arg("source"), py::arg("encoding"), py::arg("columns"),
             py::arg("strict"), py::arg("lossless"), py::arg("since") = 0,
             py::arg("until") = 0xFFFF);
  module.def("_check", &check, py::arg("source"));
  // The archive's day pair, as SQL's varnok_day and varnok_date give it:
  // the day number of a date text (read_csv_date), and the ISO date of a
  // day number from 0 to 65535 (the caller has checked the range).
  module.def(
      "_archive_day",
      [](const std::string& text) {
        std::uint16_t day = 0;
        const calendar_text::DateProblem problem = calendar_text::read_csv_date(text, day);
        if (problem != calendar_text::DateProblem::kNone) {
          throw py::value_error("archive_day(): " +
                                calendar_text::date_problem_text(problem, intake::shown(text)));
        }
        return static_cast<int>(day);
      },
      py::arg("text"));
  module.def(
      "_archive_date",
      [](std::uint16_t day) {
        char date[10];
        calendar_text::write_iso_date(day, date);
        return std::string(date, sizeof date);
      },
      py::arg("day"));
  module.def("_write", &write, py::arg("target"), py::arg("entries"), py::arg("encoding"),
             py::arg("columns"));
}

}  // namespace varnok::python
