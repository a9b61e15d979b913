// The key-line count, and the one line reader behind every scan.
#include <algorithm>
#include <cstring>

#include "internal.h"

namespace inifile {
namespace {

// The block of the reader that ended last on this thread, kept for the next
// one: scans come one after another, and where the allocator maps memory
// anew for every block of this size (a sanitizer's, Windows' heap), a fresh
// block per scan costs more than the scan of a small file.
thread_local platform::Block tSpare;

platform::Block TakeBlock(std::size_t size) {
  if (tSpare.size() == size) return std::move(tSpare);
  return platform::Block(size);
}

}  // namespace

// ---------------------------------------------------------------------------
// The line model's public face

bool IsSectionLine(std::string_view line) { return lines::IsSectionLine(line); }

bool IsKeyLine(std::string_view line) { return lines::IsKeyLine(line); }

std::string Header(std::string_view section) { return lines::HeaderOf(section); }

// ---------------------------------------------------------------------------
// The key-line count

std::int64_t CountKeyLines(Source& source) {
  const platform::Block block(kLargeBlock);
  std::uint64_t offset = 0;
  std::int64_t count = 0;
  bool open = true;  // the line now open has no "=" so far
  for (;;) {
    const std::size_t n = source.ReadAt(offset, block.data(), BlockAt(offset));
    if (n == 0) break;
    count += lines::CountKeyLinesIn(block.data(), n, open);
    offset += n;
  }
  return count;
}

// ---------------------------------------------------------------------------
// The line reader

// The buffer is left uninitialised: only bytes read into it are ever looked
// at. It holds one block behind up to kCopyAlignment - 1 bytes of room, where
// Fill() places the unread rest so that the read behind it lands aligned.
LineReader::LineReader(Source& source)
    : source_(source),
      buffer_(TakeBlock(kLargeBlock + platform::kCopyAlignment + LineReader::kReadPast)) {
  block_ = BlockAt(0);
  // Read the first bytes now so the byte-order mark can be set aside.
  while (end_ < lines::kBom.size() && Fill()) {
  }
  begin_ = lines::BomSize(std::string_view(buffer_.data(), end_));
  hasBom_ = begin_ > 0;
}

LineReader::~LineReader() { tSpare = std::move(buffer_); }

std::string_view LineReader::bom() const { return hasBom_ ? lines::kBom : ""; }

// Reads more bytes behind end_, first moving the unread rest to the front.
// The system's copy from a file into memory is fastest when the two are
// placed alike within a copy boundary (platform::kCopyAlignment), and takes
// several times as long where they are not (3.5 times, 16 bytes apart, on
// AMD EPYC under Linux 6.18): so buffer_[i] always holds the file's byte
// base_ + i with base_ on a copy boundary, and every read lands where its
// file offset falls on one. False at the end of the file, or when one line
// fills a whole block.
bool LineReader::Fill() {
  if (eof_) return false;
  const std::size_t rest = end_ - begin_;
  if (rest >= block_) return false;
  const std::size_t front = (base_ + begin_) % platform::kCopyAlignment;
  if (begin_ != front) {
    std::memmove(buffer_.data() + front, buffer_.data() + begin_, rest);
    base_ = base_ + begin_ - front;
    begin_ = front;
    end_ = front + rest;
  }
  block_ = BlockAt(base_ + end_);
  const std::size_t n =
      source_.ReadAt(base_ + end_, buffer_.data() + end_, begin_ + block_ - end_);
  if (n == 0) {
    eof_ = true;
    return false;
  }
  end_ += n;
  return true;
}

bool LineReader::Next(Line& line) {
  std::uint64_t eq = npos;  // the line's first "=" so far, from begin_
  // The line from begin_, its text ending at `textEnd` and its terminator at `end`.
  const auto make = [&](std::size_t textEnd, std::size_t end) {
    line.start = base_ + begin_;
    line.textEnd = base_ + textEnd;
    line.end = base_ + end;
    line.held = std::string_view(buffer_.data() + begin_, textEnd - begin_);
    line.eq = eq;
    line.section = lines::IsSectionLine(line.held);
    begin_ = end;
  };
  std::size_t searched = begin_;
  for (;;) {
    const lines::Break found = lines::FindBreak(buffer_.data() + searched, buffer_.data() + end_);
    if (found.eq && eq == npos) eq = found.eq - (buffer_.data() + begin_);
    if (found.lf) {
      const std::size_t lf = found.lf - buffer_.data();
      make(lf + 1 - lines::TerminatorSize(lf > begin_ ? buffer_[lf - 1] : 0), lf + 1);
      return true;
    }
    if (end_ - begin_ >= block_) return LongLine(line);
    const std::size_t offset = end_ - begin_;
    if (!Fill()) break;
    searched = begin_ + offset;  // Fill() may have moved the unread bytes to the front
  }
  if (begin_ == end_) return false;
  make(end_, end_);
  return true;
}

// A line that fills a whole block from begin_: its first bytes are kept, the
// rest is passed over block by block, noting its length, its first "=" and
// its end.
bool LineReader::LongLine(Line& line) {
  line.start = base_ + begin_;
  const char first = buffer_[begin_];
  head_.assign(buffer_.data() + begin_, std::min(kHeadSize, end_ - begin_));
  std::uint64_t length = 0;  // bytes passed so far, a CR before the LF included
  std::uint64_t eq = npos;
  char prev1 = 0, prev2 = 0;  // the last two bytes passed
  char last = 0;              // the text's
  for (;;) {
    const char* from = buffer_.data() + begin_;
    const lines::Break found = lines::FindBreak(from, buffer_.data() + end_);
    const std::size_t upto = found.lf ? found.lf - from : end_ - begin_;
    if (found.eq && eq == npos) eq = length + (found.eq - from);
    if (upto >= 2) {
      prev2 = from[upto - 2];
      prev1 = from[upto - 1];
    } else if (upto == 1) {
      prev2 = prev1;
      prev1 = from[0];
    }
    length += upto;
    if (found.lf) {
      begin_ += upto + 1;
      const std::size_t terminator = lines::TerminatorSize(prev1);
      line.textEnd = line.start + length + 1 - terminator;
      line.end = line.start + length + 1;
      last = terminator == 2 ? prev2 : prev1;
      break;
    }
    // On, past the bytes passed, base_ kept on a copy boundary (see Fill).
    const std::uint64_t next = base_ + end_;
    begin_ = end_ = static_cast<std::size_t>(next % platform::kCopyAlignment);
    base_ = next - begin_;
    if (!Fill()) {  // the end of the file ends the line
      line.textEnd = line.end = line.start + length;
      last = prev1;
      break;
    }
  }
  line.eq = eq;
  line.section = lines::IsSectionLine(line.length(), first, last);
  line.held = head_;
  return true;
}

bool LineReader::NextStartingWith(char first, Line& line) {
  for (;;) {
    if (midLine_) {
      const char* lf = lines::NextLf(buffer_.data() + begin_, buffer_.data() + end_);
      if (!lf) {
        begin_ = end_;
        if (!Fill()) return false;
        continue;
      }
      begin_ = lf - buffer_.data() + 1;
      midLine_ = false;
    }
    // begin_ is at the start of a line here.
    if (begin_ == end_) {
      if (!Fill()) return false;
      continue;
    }
    if (buffer_[begin_] == first) return Next(line);
    // Look for `first` right after an LF further on in the block.
    if (const char* at = lines::NextLineStartingWith(buffer_.data() + begin_ + 1,
                                                     buffer_.data() + end_, first,
                                                     buffer_[begin_] == '\n')) {
      begin_ = static_cast<std::size_t>(at - buffer_.data());
      return Next(line);
    }
    midLine_ = buffer_[end_ - 1] != '\n';
    begin_ = end_;
    if (!Fill()) return false;
  }
}

bool LineReader::NextHeldLines(std::string_view& held, std::uint64_t& start) {
  for (;;) {
    const char* begin = buffer_.data() + begin_;
    if (const char* lf = lines::LastLf(begin, buffer_.data() + end_)) {
      const std::size_t n = static_cast<std::size_t>(lf + 1 - begin);
      held = std::string_view(begin, n);
      start = base_ + begin_;
      begin_ += n;
      return true;
    }
    if (end_ - begin_ >= block_) return false;  // one line fills the block
    if (!Fill()) {
      if (begin_ == end_) return false;
      // The file's last line, without a terminator.
      held = std::string_view(buffer_.data() + begin_, end_ - begin_);
      start = base_ + begin_;
      begin_ = end_;
      return true;
    }
  }
}

bool LineReader::NextSectionLine(Line& line) {
  while (NextStartingWith(lines::kSectionFirst, line)) {
    if (line.IsSection()) return true;
  }
  return false;
}

std::string LineReader::Text(const Line& line, std::uint64_t from, std::uint64_t count) {
  from = std::min(from, line.length());
  count = std::min(count, line.length() - from);
  if (from + count <= line.held.size()) return std::string(line.held.substr(from, count));
  return ReadBytes(source_, line.start + from, line.start + from + count);
}

bool LineReader::TextStartsWith(const Line& line, std::string_view text) {
  if (text.size() > line.length()) return false;
  const std::size_t held = std::min(text.size(), line.held.size());
  if (line.held.compare(0, held, text.substr(0, held)) != 0) return false;
  if (held == text.size()) return true;
  return ReadBytes(source_, line.start + held, line.start + text.size()) == text.substr(held);
}

bool LineReader::TextEquals(const Line& line, std::string_view text) {
  return line.length() == text.size() && TextStartsWith(line, text);
}

}  // namespace inifile
