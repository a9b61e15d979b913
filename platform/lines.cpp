// The one line reader behind every scan of an INI file.
#include <cstring>

#include "platform.h"

namespace platform {
namespace {
// The fuzzing build uses tiny blocks so that short inputs cross block edges.
#ifdef LINTARO_SMALL_BLOCKS
constexpr std::size_t kBlockSize = 16;
#else
constexpr std::size_t kBlockSize = 1 << 18;
#endif
constexpr char kBom[] = "\xEF\xBB\xBF";
}  // namespace

LineReader::LineReader(const std::string& path) : file_(path), buffer_(kBlockSize) {
  // Read the first block now so the byte-order mark can be set aside.
  while (end_ < 3 && Fill()) {
  }
  if (end_ >= 3 && std::memcmp(buffer_.data(), kBom, 3) == 0) {
    hasBom_ = true;
    begin_ = 3;
  }
}

std::string_view LineReader::bom() const { return hasBom_ ? std::string_view(kBom, 3) : ""; }

// Reads more bytes behind end_, first moving the unread rest to the front or
// growing the buffer when a line is longer than a block. False at end of file.
bool LineReader::Fill() {
  if (eof_) return false;
  if (begin_ > 0 && end_ == buffer_.size()) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  if (end_ == buffer_.size()) buffer_.resize(buffer_.size() * 2);
  const std::size_t n = file_.Read(buffer_.data() + end_, buffer_.size() - end_);
  if (n == 0) {
    eof_ = true;
    return false;
  }
  end_ += n;
  return true;
}

bool LineReader::Next(Line& line) {
  std::size_t searched = begin_;
  for (;;) {
    const char* start = buffer_.data() + begin_;
    const void* lf = std::memchr(buffer_.data() + searched, '\n', end_ - searched);
    if (lf) {
      const std::size_t lfAt = static_cast<const char*>(lf) - buffer_.data();
      std::size_t textEnd = lfAt;
      if (textEnd > begin_ && buffer_[textEnd - 1] == '\r') --textEnd;
      line.text = std::string_view(start, textEnd - begin_);
      line.terminator = std::string_view(buffer_.data() + textEnd, lfAt + 1 - textEnd);
      begin_ = lfAt + 1;
      return true;
    }
    const std::size_t offset = end_ - begin_;
    if (!Fill()) break;
    searched = begin_ + offset;  // Fill() may have moved the unread bytes to the front
  }
  if (begin_ == end_) return false;
  line.text = std::string_view(buffer_.data() + begin_, end_ - begin_);
  line.terminator = {};
  begin_ = end_;
  return true;
}

bool IsSectionLine(std::string_view line) {
  return !line.empty() && line.front() == '[' && line.back() == ']';
}

bool IsLineOfKey(std::string_view line, std::string_view key) {
  // The "=" must sit right after the key; checking that byte first makes the
  // common miss cheap.
  return line.size() > key.size() && line[key.size()] == '=' &&
         line.compare(0, key.size(), key) == 0 &&
         std::memchr(line.data(), '=', key.size()) == nullptr && !IsSectionLine(line);
}

bool LineReader::NextStartingWith(char first, Line& line) {
  for (;;) {
    if (midLine_) {
      const void* lf = std::memchr(buffer_.data() + begin_, '\n', end_ - begin_);
      if (!lf) {
        begin_ = end_;
        if (!Fill()) return false;
        continue;
      }
      begin_ = static_cast<const char*>(lf) - buffer_.data() + 1;
      midLine_ = false;
    }
    // begin_ is at the start of a line here.
    if (begin_ == end_) {
      if (!Fill()) return false;
      continue;
    }
    if (buffer_[begin_] == first) return Next(line);
    // Look for `first` right after an LF further on in the block.
    std::size_t from = begin_ + 1;
    while (from < end_) {
      const void* hit = std::memchr(buffer_.data() + from, first, end_ - from);
      if (!hit) break;
      const std::size_t at = static_cast<const char*>(hit) - buffer_.data();
      if (buffer_[at - 1] == '\n') {
        begin_ = at;
        return Next(line);
      }
      from = at + 1;
    }
    midLine_ = buffer_[end_ - 1] != '\n';
    begin_ = end_;
    if (!Fill()) return false;
  }
}

}  // namespace platform
