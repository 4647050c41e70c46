// Shared by the fuzz targets: stopping on a broken property, and reading the
// fuzzer's bytes as numbers and texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace varnok::fuzz {

// Stops the run (libFuzzer records the input) when a property does not hold.
inline void require(bool holds, std::string_view property, std::string_view detail = {}) {
  if (holds) return;
  std::fprintf(stderr, "property broken: %.*s\n", static_cast<int>(property.size()),
               property.data());
  if (!detail.empty()) {
    std::fprintf(stderr, "  %.*s\n", static_cast<int>(detail.size()), detail.data());
  }
  std::abort();
}

// Takes the fuzzer's bytes front to back; what is missing reads as zero.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::int32_t next_int32() {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(next_byte()) << (8 * i);
    return static_cast<std::int32_t>(value);
  }

  std::uint8_t next_byte() { return position_ < size_ ? data_[position_++] : 0; }

  // A text of the length given by the next byte (at most what is left).
  std::string next_text() {
    const std::size_t wanted = next_byte();
    return take(wanted < remaining() ? wanted : remaining());
  }

  // The rest of the bytes as one text.
  std::string rest() { return take(remaining()); }

  // The rest split at the first zero byte: the text before it and the text after it.
  std::string until_zero() {
    if (remaining() == 0) return {};
    const auto* begin = data_ + position_;
    const auto* zero = static_cast<const std::uint8_t*>(std::memchr(begin, 0, remaining()));
    const std::size_t length =
        zero == nullptr ? remaining() : static_cast<std::size_t>(zero - begin);
    std::string text = take(length);
    if (zero != nullptr) ++position_;
    return text;
  }

 private:
  std::size_t remaining() const { return size_ - position_; }

  std::string take(std::size_t length) {
    std::string text(reinterpret_cast<const char*>(data_ + position_), length);
    position_ += length;
    return text;
  }

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

}  // namespace varnok::fuzz
