// The one refill loop of the readers.
#include "intake/intake.hpp"

namespace varnok::intake {

BufferedInput::BufferedInput(platform::Files& files, platform::FileHandle file, std::string name)
    : files_(files),
      file_(file),
      name_(std::move(name)),
      buffer_(std::make_unique<char[]>(archive::kStreamBufferSize)) {}

bool BufferedInput::refill() {
  if (ended_ || failed_) return false;
  std::string reason;
  const std::int64_t count = files_.read(file_, buffer_.get(), archive::kStreamBufferSize, reason);
  if (count == platform::kReadFailed) {
    failed_ = true;
    // The first failure is the one told, as archive::Stream keeps it.
    if (failure_ != nullptr && !failure_->failed()) {
      *failure_ = {name_, reason, archive::Failure::Kind::kRead};
    }
    return false;
  }
  if (progress_ != nullptr) {
    progress_->fetch_add(static_cast<std::uint64_t>(count), std::memory_order_relaxed);
  }
  position_ = 0;
  end_ = static_cast<std::size_t>(count);
  ended_ = count == 0;
  return !ended_;
}

}  // namespace varnok::intake
