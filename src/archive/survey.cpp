// The Survey: what an archive holds and what its end cuts short, taken from
// the bytes a Reader hands out, part by part (the count, each header, each
// text), and the words for what it finds wrong.
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "archive/archive.hpp"
#include "text/text.hpp"

namespace varnok::archive {

void Survey::keep_lead(const char* data, std::uint64_t count) {
  if (data == nullptr) {
    lead_open_ = false;
    lead_whole_ = true;
    return;
  }
  const std::size_t room = kLeadSize - lead_size_;
  const std::size_t kept = count < room ? static_cast<std::size_t>(count) : room;
  std::memcpy(lead_ + lead_size_, data, kept);
  lead_size_ += kept;
  if (lead_size_ == kLeadSize) lead_open_ = false;
}

void Survey::take(const char* data, std::uint64_t count) {
  if (lead_open_ && count > 0) keep_lead(data, count);
  while (count > 0 && !finished()) {
    const std::uint64_t step = count < part_left_ ? count : part_left_;
    if (phase_ == Phase::kText) {
      // A text's bytes are not looked at; only whether they are there.
      if (data == nullptr) entry_missing_ += step;
    } else {
      for (std::uint64_t k = 0; k < step; ++k) {
        part_[part_taken_++] = data == nullptr ? 0 : static_cast<unsigned char>(data[k]);
      }
      if (data == nullptr) entry_missing_ += step;
    }
    if (data != nullptr) data += step;
    count -= step;
    part_left_ -= step;
    structure_size_ += step;
    if (part_left_ == 0) part_done();
  }
}

void Survey::pass(std::uint64_t count) {
  // Bytes passed over are not seen: the first bytes end before them.
  if (count > 0) lead_open_ = false;
  while (count > 0 && !finished()) {
    if (phase_ != Phase::kText) {
      // Passing over is for texts; anything else counts as zero bytes that are there.
      static constexpr char kZero = 0;
      take(&kZero, 1);
      --count;
      continue;
    }
    const std::uint64_t step = count < part_left_ ? count : part_left_;
    count -= step;
    part_left_ -= step;
    structure_size_ += step;
    if (part_left_ == 0) part_done();
  }
}

void Survey::cut() {
  const std::uint32_t declared = findings_.declared;
  // Every byte taken so far is there except the ones missing of this entry.
  const std::uint64_t end_of_file = structure_size_ - entry_missing_;
  findings_.size = end_of_file;
  std::uint32_t first_missing = entry_ + 1;
  if (entry_ > 0 && header_missing_ == kHeaderSize) {
    first_missing = entry_;  // nothing of it is there
  } else {
    const Problem::Kind kind = entry_ == 0           ? Problem::Kind::kCountCutShort
                               : header_missing_ > 0 ? Problem::Kind::kHeaderCutShort
                                                     : Problem::Kind::kTextCutShort;
    findings_.problems.push_back({kind, entry_, 0, entry_missing_, false, entry_offset_});
  }
  if (first_missing <= declared) {
    findings_.problems.push_back({Problem::Kind::kEntriesMissing, first_missing, declared,
                                  kHeaderSize * std::uint64_t{declared - first_missing + 1}, false,
                                  end_of_file});
  }
  findings_.looks_like = other_form({lead_, lead_size_}, lead_whole_);
  phase_ = Phase::kCut;
}

void Survey::note(std::uint32_t& count, const Note& note) {
  if (count < kNotesKept) findings_.notes.push_back(note);
  ++count;
}

void Survey::part_done() {
  switch (phase_) {
    case Phase::kCount:
      findings_.declared = little_endian(part_);
      if (entry_missing_ > 0) {
        cut();
        return;
      }
      break;
    case Phase::kHeader:
      header_missing_ = entry_missing_;
      if (header_missing_ == kHeaderSize) {
        cut();
        return;
      }
      day_number_ = little_endian(part_);
      text_length_ = little_endian(part_ + 4);
      if (text_length_ > 0) {
        phase_ = Phase::kText;
        part_left_ = text_length_;
        return;
      }
      [[fallthrough]];
    case Phase::kText:
      if (entry_missing_ > 0) {
        cut();
        return;
      }
      ++findings_.present;
      if (text_length_ > 0) {
        ++findings_.with_text;
        const std::int32_t day = day_number_;
        if (findings_.earliest_day < 0 || day < findings_.earliest_day) {
          findings_.earliest_day = day;
        }
        if (day > findings_.latest_day) findings_.latest_day = day;
        if (previous_entry_ > 0 && day < previous_day_) {
          note(findings_.out_of_order, {Note::Kind::kOutOfOrder, entry_, entry_offset_, day,
                                        previous_entry_, previous_day_});
        }
        if (day == 0) {
          note(findings_.day_zero, {Note::Kind::kDayZero, entry_, entry_offset_, day, 0, 0});
        }
        previous_entry_ = entry_;
        previous_day_ = day;
      }
      break;
    case Phase::kWhole:
    case Phase::kCut:
      return;
  }
  // The next entry's header, or the end of the entries.
  if (entry_ == findings_.declared) {
    phase_ = Phase::kWhole;
    findings_.size = structure_size_;
    return;
  }
  ++entry_;
  entry_offset_ = structure_size_;
  phase_ = Phase::kHeader;
  part_taken_ = 0;
  part_left_ = kHeaderSize;
  entry_missing_ = 0;
  header_missing_ = 0;
  text_length_ = 0;
}

bool Survey::finish(Reader& reader) {
  if (phase_ != Phase::kWhole) return true;
  std::uint64_t trailing = 0;
  bool more = false;
  if (size_known_) {
    trailing = size_ > structure_size_ ? size_ - structure_size_ : 0;
  } else {
    const std::uint64_t limit =
        kLargestArchiveSize > structure_size_ ? kLargestArchiveSize - structure_size_ : 0;
    if (!reader.rest(trailing, limit, more)) return false;
  }
  findings_.size = structure_size_ + trailing;
  if (trailing > 0 || more) {
    findings_.problems.push_back({Problem::Kind::kTrailing, 0, 0, trailing, more, structure_size_});
    const bool whole = lead_whole_ || (size_known_ && lead_open_ && size_ == lead_size_);
    findings_.looks_like = other_form({lead_, lead_size_}, whole);
  }
  return true;
}

namespace {

std::string plural(std::uint64_t count, const char* one, const char* many) {
  return decimal_text(count) + " " + (count == 1 ? one : many);
}

}  // namespace

std::string problem_text(const Problem& problem) {
  using Kind = Problem::Kind;
  const std::string missing = plural(problem.bytes, "byte", "bytes") + " missing";
  switch (problem.kind) {
    case Kind::kCountCutShort:
      return "the entry count is cut short, " + missing;
    case Kind::kHeaderCutShort:
      return "entry " + decimal_text(problem.entry) + ": header cut short, " + missing;
    case Kind::kTextCutShort:
      return "entry " + decimal_text(problem.entry) + ": text cut short, " + missing;
    case Kind::kEntriesMissing:
      return (problem.entry == problem.last_entry ? "entry " + decimal_text(problem.entry)
                                                  : "entries " + decimal_text(problem.entry) +
                                                        " to " + decimal_text(problem.last_entry)) +
             ": missing, " + plural(problem.bytes, "byte", "bytes") + " of headers at least";
    case Kind::kTrailing:
      break;
  }
  return (problem.more ? "more than " : "") + plural(problem.bytes, "byte", "bytes") +
         " after the last entry";
}

std::string problems_text(const std::vector<Problem>& problems) {
  std::string text;
  for (const Problem& problem : problems) {
    if (!text.empty()) text += "; ";
    text += problem_text(problem);
  }
  return text;
}

namespace {

bool starts_with(std::string_view text, std::string_view start) {
  return text.substr(0, start.size()) == start;
}

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool letter(char c) {
  return (lower(c) >= 'a' && lower(c) <= 'z');
}

// Whether `name` is one of the columns convert writes, in any case.
bool column_name(std::string_view name) {
  for (const std::string_view column : {"archive", "entry", "day", "date", "text"}) {
    if (name.size() != column.size()) continue;
    bool same = true;
    for (std::size_t k = 0; k < name.size() && same; ++k) same = lower(name[k]) == column[k];
    if (same) return true;
  }
  return false;
}

// Whether `first` begins with a header line that convert writes (CSV or
// TSV): column names between one delimiter, up to a line end (or the end of
// a whole file).
bool header_line(std::string_view first, bool whole) {
  std::size_t end = first.find_first_of("\r\n");
  if (end == std::string_view::npos) {
    if (!whole) return false;
    end = first.size();
  }
  const std::string_view line = first.substr(0, end);
  std::size_t name_end = 0;
  while (name_end < line.size() && letter(line[name_end])) ++name_end;
  if (!column_name(line.substr(0, name_end))) return false;
  if (name_end == line.size()) return true;
  const char delimiter = line[name_end];
  for (std::size_t start = name_end + 1;; start = name_end + 1) {
    name_end = line.find(delimiter, start);
    if (name_end == std::string_view::npos) name_end = line.size();
    if (!column_name(line.substr(start, name_end - start))) return false;
    if (name_end == line.size()) return true;
  }
}

// Whether `first` begins with a JSON object: "{" after blanks, then a name
// or the object's end.
bool json_object(std::string_view first) {
  const std::size_t brace = first.find_first_not_of(" \t\r\n");
  if (brace == std::string_view::npos || first[brace] != '{') return false;
  const std::size_t next = first.find_first_not_of(" \t\r\n", brace + 1);
  return next == std::string_view::npos || first[next] == '"' || first[next] == '}';
}

// Whether `first` is lines of text: no control byte but tab, CR and LF (nor
// DEL), and a line end, or the whole file.
bool text_lines(std::string_view first, bool whole) {
  if (first.empty()) return false;
  bool line_end = false;
  for (const char c : first) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\n' || byte == '\r') {
      line_end = true;
    } else if ((byte < 0x20 && byte != '\t') || byte == 0x7F) {
      return false;
    }
  }
  return line_end || whole;
}

}  // namespace

const char* other_form(std::string_view first, bool whole) {
  using namespace std::string_view_literals;
  if (starts_with(first, "PAR1")) return "Parquet";
  if (starts_with(first, "\x1F\x8B\x08")) return "gzip";
  if (starts_with(first, "PK\x03\x04") || starts_with(first, "PK\x05\x06")) return "zip";
  if (starts_with(first, "\x28\xB5\x2F\xFD")) return "zstd";
  if (starts_with(first,
                  "\xFD"
                  "7zXZ\x00"sv))
    return "xz";
  if (starts_with(first, "BZh") && first.size() > 3 && first[3] >= '1' && first[3] <= '9') {
    return "bzip2";
  }
  const bool bom = starts_with(first, "\xEF\xBB\xBF");
  const std::string_view rest = bom ? first.substr(3) : first;
  if (starts_with(rest, "Date,Game News Entry")) return "the legacy report";
  if (header_line(rest, whole)) return "a CSV report";
  if (json_object(rest)) return "JSON";
  if (bom) return "UTF-8 text";
  if (text_lines(first, whole)) return "text";
  return nullptr;
}

bool looks_like_archive(std::string_view first) {
  if (other_form(first, false) != nullptr) return false;
  for (const char c : first.substr(0, kCountSize + kHeaderSize)) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && byte != '\t' && byte != '\r' && byte != '\n') || byte == 0x7F) return true;
  }
  return false;
}

std::string not_an_archive(const Findings& findings) {
  if (findings.problems.empty() || findings.looks_like == nullptr) return "";
  return std::string("not a news archive (it looks like ") + findings.looks_like + ")";
}

bool examine(Input& input, Failure& failure) {
  // Small for a file whose size can be trusted: short texts are passed inside
  // the buffer, and past a long one the reader takes only the next header, so
  // a larger buffer would mostly copy bytes of texts that are skipped. A
  // stream is read through, texts and what follows the entries too: there the
  // buffer is large, so that even /dev/zero, read to the largest archive's
  // size, takes few system calls.
  constexpr std::size_t kSeekingBufferSize = 4096;
  const std::size_t capacity = input.trusted_size() >= 0 ? kSeekingBufferSize : kStreamBufferSize;
  const auto buffer = std::make_unique<char[]>(capacity);
  Reader reader = input.reader(buffer.get(), capacity, failure, true);
  Entries entries(reader);
  EntryHeader header;
  while (entries.next(header)) {
    if (!entries.skip_text(header)) return false;
  }
  return entries.done() && entries.finish();
}

bool examine(platform::Files& files, platform::FileHandle file, bool named, std::int64_t known_size,
             const std::string& name, Findings& findings, Failure& failure) {
  Input input(files);
  if (!input.adopt(file, named, known_size, name, failure) || !examine(input, failure)) {
    return false;
  }
  findings = input.findings();
  return true;
}

}  // namespace varnok::archive
