// The archive's stream reader, and whether an input's size can be trusted.
#include "archive/archive.hpp"

namespace varnok::archive {

bool Reader::refill() {
  std::string reason;
  std::int64_t count;
  if (seekable_) {
    const std::size_t wanted = header_next_ && capacity_ > kHeaderSize ? kHeaderSize : capacity_;
    header_next_ = false;
    count = files_.read_at(file_, buffer_, wanted, static_cast<std::int64_t>(taken_), reason);
  } else {
    count = files_.read(file_, buffer_, capacity_, reason);
  }
  if (count == platform::kReadFailed) {
    fail(reason, Failure::Kind::kRead);
    return false;
  }
  position_ = 0;
  end_ = static_cast<std::size_t>(count);
  ended_ = count == 0;
  taken_ += static_cast<std::uint64_t>(count);
  if (progress_ != nullptr)
    progress_->fetch_add(static_cast<std::uint64_t>(count), std::memory_order_relaxed);
  return true;
}

// Bytes still in the buffer are handed to the survey first; only the remainder goes through
// seeking or reading.
bool Reader::skip(std::uint64_t size) {
  const std::size_t buffered = end_ - position_;
  if (size <= buffered) {
    if (survey_ != nullptr) survey_->take(buffer_ + position_, size);
    position_ += static_cast<std::size_t>(size);
    return true;
  }
  if (survey_ != nullptr) survey_->take(buffer_ + position_, buffered);
  size -= buffered;
  position_ = end_;
  if (seekable_) {
    // The next read's offset is taken_; what lies beyond the file's end is missing.
    // Reads name their offset, so passing over bytes is only counting them.
    const std::uint64_t available = size_ > taken_ ? size_ - taken_ : 0;
    // With size_ 100, taken_ 90 and 25 bytes left to skip: available is 10, present is 10, and 15
    // are counted missing and given to the survey as zeros.
    const std::uint64_t present = size < available ? size : available;
    missing_ += size - present;
    taken_ += present;
    if (progress_ != nullptr && present > 0)
      progress_->fetch_add(present, std::memory_order_relaxed);
    if (survey_ != nullptr) {
      survey_->pass(present);
      survey_->take(nullptr, size - present);
    }
    // The remainder after the buffered bytes decides it: a skip of at least a whole buffer makes
    // the next refill read only kHeaderSize bytes.
    header_next_ = size >= capacity_;
    return true;
  }
  // A stream cannot be positioned, so it is read through; next() also counts zeros past the end as
  // missing.
  while (size > 0) {
    const char* data;
    std::size_t count;
    const std::size_t wanted = size < capacity_ ? static_cast<std::size_t>(size) : capacity_;
    if (!next(wanted, data, count)) return false;
    size -= count;
  }
  return true;
}

bool Reader::rest(std::uint64_t& count, std::uint64_t limit, bool& more) {
  count = end_ - position_;
  position_ = end_;
  more = false;
  if (seekable_) {
    // Seeking mode computes the rest from size_ with no read, no progress and no survey.
    if (size_ > taken_) count += size_ - taken_;
    return true;
  }
  // Each refill's bytes are counted and then dropped by setting position_ to end_; the loop stops
  // at the end of the file or once count exceeds limit.
  while (!ended_ && count <= limit) {
    if (!refill()) return false;
    count += end_;
    position_ = end_;
  }
  if (count > limit) {
    count = limit;
    more = true;
  }
  return true;
}

bool trusted_size(platform::Files& files, platform::FileHandle file, bool& trusted,
                  std::int64_t& size, std::string& reason) {
  trusted = false;
  size = 0;
  std::string ignored;
  // An unseekable file, or one whose size is not told, is not a failure: it returns true with
  // trusted false and size 0.
  if (!files.is_seekable(file) || !files.file_size(file, size, ignored)) return true;
  char byte;
  // A byte at size - 1 proves the file reaches its stated size.
  if (size > 0) {
    const std::int64_t last = files.read_at(file, &byte, 1, size - 1, reason);
    if (last == platform::kReadFailed) return false;
    trusted = last == 1;
  } else {
    trusted = true;
  }
  if (trusted) {
    // A read at size that returns 0 bytes proves it ends there; with size 0 this is the only
    // check.
    const std::int64_t past = files.read_at(file, &byte, 1, size, reason);
    if (past == platform::kReadFailed) return false;
    trusted = past == 0;
  }
  // Windows moves the position with a read at an offset: back to the start.
  return files.seek(file, 0, reason);
}

}  // namespace varnok::archive
