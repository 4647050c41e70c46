// The Survey: what an archive holds and what its end cuts short, taken from
// the bytes a Reader hands out, part by part (the count, each header, each
// text), and the words for what it finds wrong.
#include <memory>
#include <string>

#include "archive/archive.hpp"
#include "text/text.hpp"

namespace varnok::archive {

void Survey::take(const char* data, std::uint64_t count) {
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
