// An archive open for reading, and its entries taken front to back.
#include "archive/archive.hpp"

#include <cstring>

namespace varnok::archive {

// Any earlier file is closed first; on an adopt failure the handle opened here is closed again,
// and owned_ is set only on success, so close() releases only files that open() itself opened.
bool Input::open(const std::string& path, const std::string& name, Failure& failure) {
  close();
  std::string reason;
  const platform::FileHandle file = files_.open_for_reading(path.c_str(), reason);
  if (file == platform::kInvalidFile) {
    failure = {name, reason, Failure::Kind::kRead};
    return false;
  }
  if (!adopt(file, true, -1, name, failure)) {
    std::string ignored;
    files_.close(file, ignored);
    // adopt has already stored the handle that was just closed, so file_ is reset to keep close()
    // from touching it.
    file_ = platform::kInvalidFile;
    return false;
  }
  owned_ = true;
  return true;
}

bool Input::adopt(platform::FileHandle file, bool named, std::int64_t known_size,
                  const std::string& name, Failure& failure) {
  file_ = file;
  name_ = name;
  // Reset on each adopt, so no size or survey state carries over from an earlier file.
  trusted_size_ = -1;
  survey_ = Survey();
  if (named) {
    bool trusted = false;
    std::int64_t size = 0;
    std::string reason;
    if (!archive::trusted_size(files_, file, trusted, size, reason)) {
      failure = {name, reason, Failure::Kind::kRead};
      return false;
    }
    if (trusted) trusted_size_ = size;
  }
  // A trusted size wins over the caller's known_size; with neither, the survey learns no size.
  if (trusted_size_ >= 0) {
    survey_.know_size(static_cast<std::uint64_t>(trusted_size_));
  } else if (known_size >= 0) {
    survey_.know_size(static_cast<std::uint64_t>(known_size));
  }
  return true;
}

Reader Input::reader(char* buffer, std::size_t capacity, Failure& failure, bool seeking) {
  Reader reader(files_, file_, buffer, capacity, failure, name_);
  reader.survey(&survey_);
  // Seeking is only allowed when the size can be trusted; otherwise the reader reads straight
  // through.
  if (seeking && trusted_size_ >= 0) reader.allow_seeking(trusted_size_);
  return reader;
}

void Input::close() {
  if (owned_ && file_ != platform::kInvalidFile) {
    std::string ignored;
    files_.close(file_, ignored);
  }
  owned_ = false;
  file_ = platform::kInvalidFile;
}

bool Entries::start() {
  if (started_) return true;
  started_ = true;
  return reader_.read_count(count_);
}

bool Entries::next(EntryHeader& header) {
  if (!started_ && !start()) return false;
  const Survey* const survey = reader_.survey();
  // Entries stop at the declared count, or as soon as the survey has seen the whole structure or
  // its cut.
  if (number_ < count_ && (survey == nullptr || !survey->finished())) {
    ++number_;
    // A header that the end of the file cut short is handed out, its
    // missing bytes as zeros (the converter's way; the survey tells the
    // damage); a header wholly past the end is no entry, and ends them.
    const std::uint64_t missing = reader_.missing();
    if (!reader_.read_header(header)) return false;
    // missing() counts zero-filled bytes, so the difference is this header's share; below
    // kHeaderSize, at least one of its bytes was there.
    if (reader_.missing() - missing < kHeaderSize) return true;
    --number_;
  }
  done_ = true;
  return false;
}

bool Entries::read_text(const EntryHeader& header, std::string& text, bool flatten) {
  // The string is sized to text_length before reading, so the read fills exactly that many bytes.
  text.resize(header.text_length);
  if (!reader_.read(reinterpret_cast<unsigned char*>(text.data()), text.size())) return false;
  if (flatten) flatten_pairs(text);
  return true;
}

bool Entries::finish() {
  Survey* const survey = reader_.survey();
  return survey == nullptr || survey->finish(reader_);
}

// Turns each CR LF into one space and keeps a lone CR, in place; the text never grows. "a\r\nb\rc"
// (6 bytes) becomes "a b\rc" (5).
void flatten_pairs(std::string& text) {
  // From CR to CR (memchr), the stretches between moved down whole.
  char* const data = text.data();
  const std::size_t size = text.size();
  std::size_t out = 0;
  std::size_t in = 0;
  while (in < size) {
    const void* const found = std::memchr(data + in, '\r', size - in);
    const std::size_t cr =
        found == nullptr ? size : static_cast<std::size_t>(static_cast<const char*>(found) - data);
    // memmove, since source and destination can overlap; nothing is moved until a pair has been
    // dropped.
    if (out != in) std::memmove(data + out, data + in, cr - in);
    out += cr - in;
    if (cr == size) break;
    // The bounds check keeps a CR in the last byte from being read past the end; it stays a CR.
    const bool pair = cr + 1 < size && data[cr + 1] == '\n';
    data[out++] = pair ? ' ' : '\r';
    in = cr + (pair ? 2 : 1);
  }
  text.resize(out);
}

}  // namespace varnok::archive
