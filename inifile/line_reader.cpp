// The line model, the key-line count, and the one line reader behind every scan.
#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "internal.h"

namespace inifile {
namespace {

constexpr char kBom[] = "\xEF\xBB\xBF";
constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kLf = "\n";

// The line feeds and "=" signs of 64 bytes, one bit per byte.
struct Marks {
  std::uint64_t lfs = 0, eqs = 0;
};

Marks MarksOf(const char* p) {
  Marks marks;
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i eq = _mm_set1_epi8('=');
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    marks.lfs |= std::uint64_t(std::uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)))) << (16 * k);
    marks.eqs |= std::uint64_t(std::uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(v, eq)))) << (16 * k);
  }
#else
  for (int i = 0; i < 64; ++i) {
    marks.lfs |= std::uint64_t(p[i] == '\n') << i;
    marks.eqs |= std::uint64_t(p[i] == '=') << i;
  }
#endif
  return marks;
}

// The set bits of `x`. Where the compiler may not use the processor's own
// count (no -mpopcnt), a few shifts and adds beat the library's call.
inline int BitCount(std::uint64_t x) {
#if defined(__POPCNT__)
  return __builtin_popcountll(x);
#else
  x -= (x >> 1) & 0x5555555555555555ULL;
  x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
  return static_cast<int>((x * 0x0101010101010101ULL) >> 56);
#endif
}

// Lines holding "=" that end in these 64 bytes. `open` says whether the line
// running into them has no "=" so far, and is updated for the next 64.
//
// Each line ending here is the run of bytes from just after the line feed
// before it (its start) to its own line feed. Adding each start's bit to the
// run's bytes that are not "=" carries through the whole run to its line feed
// exactly when the run holds no "="; the runs never carry into each other.
int CountIn64(const Marks& marks, bool& open) {
  const std::uint64_t starts = (marks.lfs << 1) | std::uint64_t(open);
  const std::uint64_t runs = (marks.lfs - starts) & ~marks.lfs;  // the bytes of each run
  const std::uint64_t carried = ((runs & ~marks.eqs) + starts) & marks.lfs;
  if (marks.lfs) {
    const int after = 64 - __builtin_clzll(marks.lfs);  // the byte after the last line feed
    open = after == 64 || (marks.eqs >> after) == 0;
  } else {
    open = open && marks.eqs == 0;
  }
  return BitCount(marks.lfs) - BitCount(carried);
}

}  // namespace

// Lines holding "=" among the bytes, each counted at its line feed; `open`
// carries whether the line still open at the end has no "=" so far.
std::int64_t CountKeyLinesIn(const char* p, std::size_t n, bool& open) {
  std::int64_t count = 0;
  std::size_t i = 0;
  for (; i + 64 <= n; i += 64) count += CountIn64(MarksOf(p + i), open);
  if (i < n) {
    char tail[64] = {};
    std::memcpy(tail, p + i, n - i);
    count += CountIn64(MarksOf(tail), open);
  }
  return count;
}

// ---------------------------------------------------------------------------
// The line model

bool IsSectionLine(std::string_view line) {
  return !line.empty() && line.front() == '[' && line.back() == ']';
}

std::string Header(std::string_view section) {
  std::string header;
  header.reserve(section.size() + 2);
  header += '[';
  header += section;
  header += ']';
  return header;
}

// ---------------------------------------------------------------------------
// The key-line count

std::int64_t CountKeyLines(Source& source) {
  const platform::Block block(kBlockSize);
  std::uint64_t offset = 0;
  std::int64_t count = 0;
  bool open = true;  // the line now open has no "=" so far
  for (;;) {
    const std::size_t n = source.ReadAt(offset, block.data(), kBlockSize);
    if (n == 0) break;
    count += CountKeyLinesIn(block.data(), n, open);
    offset += n;
  }
  return count + (open ? 0 : 1);
}

// ---------------------------------------------------------------------------
// The line reader

// The buffer is left uninitialised: only bytes read into it are ever looked
// at (marks of the bytes past end_ are cleared). It holds one block behind up
// to kCopyAlignment - 1 bytes of room, where Fill() places the unread rest so
// that the read behind it lands aligned, and the rest of the last 64 bytes
// that Mark() reads.
LineReader::LineReader(Source& source)
    : source_(source), buffer_(kBlockSize + platform::kCopyAlignment + kChunk) {
  // Read the first bytes now so the byte-order mark can be set aside.
  while (end_ < 3 && Fill()) {
  }
  if (end_ >= 3 && std::memcmp(buffer_.data(), kBom, 3) == 0) {
    hasBom_ = true;
    begin_ = 3;
  }
}

std::string_view LineReader::bom() const { return hasBom_ ? std::string_view(kBom, 3) : ""; }

// Reads more bytes behind end_, first moving the unread rest to the front,
// placed to end on a copy boundary so that the read lands aligned. False at
// the end of the file, or when one line fills a whole block.
bool LineReader::Fill() {
  if (eof_) return false;
  const std::size_t rest = end_ - begin_;
  if (rest == kBlockSize) return false;
  std::size_t front = (platform::kCopyAlignment - rest % platform::kCopyAlignment) %
                      platform::kCopyAlignment;
  if (base_ + begin_ < front) front = 0;  // so near the file's start, buffer_[0] stays offset 0
  if (begin_ != front) {
    std::memmove(buffer_.data() + front, buffer_.data() + begin_, rest);
    base_ = base_ + begin_ - front;
    begin_ = front;
    end_ = front + rest;
  }
  markChunk_ = npos;
  const std::size_t n =
      source_.ReadAt(base_ + end_, buffer_.data() + end_, begin_ + kBlockSize - end_);
  if (n == 0) {
    eof_ = true;
    return false;
  }
  end_ += n;
  return true;
}

void LineReader::Mark(std::size_t chunk) {
  const Marks marks = MarksOf(buffer_.data() + chunk * kChunk);
  const std::size_t held = end_ - chunk * kChunk;
  const std::uint64_t mask = held >= kChunk ? ~std::uint64_t{0} : (std::uint64_t{1} << held) - 1;
  lfMarks_ = marks.lfs & mask;
  eqMarks_ = marks.eqs & mask;
  markChunk_ = chunk;
}

// The first line feed at or after `from`, chunk by chunk from the marks;
// the first "=" before it, from `from` on, goes into `eq` unless one is there
// already. False when the bytes read so far hold none.
bool LineReader::FindLineFeed(std::size_t from, std::size_t& lf, std::size_t& eq) {
  while (from < end_) {
    const std::size_t chunk = from / kChunk;
    if (chunk != markChunk_) Mark(chunk);
    const std::uint64_t after = ~std::uint64_t{0} << (from % kChunk);
    const std::uint64_t lfs = lfMarks_ & after;
    std::uint64_t eqs = eqMarks_ & after;
    if (lfs) {
      const int bit = __builtin_ctzll(lfs);
      eqs &= (std::uint64_t{1} << bit) - 1;
      if (eq == npos && eqs) eq = chunk * kChunk + __builtin_ctzll(eqs);
      lf = chunk * kChunk + bit;
      return true;
    }
    if (eq == npos && eqs) eq = chunk * kChunk + __builtin_ctzll(eqs);
    from = (chunk + 1) * kChunk;
  }
  return false;
}

bool LineReader::Next(Line& line) {
  // `eq`: the line's first "=" in the buffer, once found.
  const auto make = [&](std::size_t textEnd, std::string_view terminator, std::size_t eq) {
    line.start = base_ + begin_;
    line.length = textEnd - begin_;
    line.held = std::string_view(buffer_.data() + begin_, line.length);
    line.eq = eq == npos || eq >= textEnd ? npos : eq - begin_;
    line.terminator = terminator;
    line.first = line.length ? line.held.front() : 0;
    line.last = line.length ? line.held.back() : 0;
  };
  // Most lines end within the 64 bytes marked last.
  if (begin_ / kChunk == markChunk_) {
    const std::uint64_t after = ~std::uint64_t{0} << (begin_ % kChunk);
    if (const std::uint64_t lfs = lfMarks_ & after) {
      const int bit = __builtin_ctzll(lfs);
      const std::uint64_t eqs = eqMarks_ & after & ((std::uint64_t{1} << bit) - 1);
      const std::size_t lf = markChunk_ * kChunk + bit;
      const bool cr = lf > begin_ && buffer_[lf - 1] == '\r';
      make(cr ? lf - 1 : lf, cr ? kCrLf : kLf,
           eqs ? markChunk_ * kChunk + __builtin_ctzll(eqs) : npos);
      begin_ = lf + 1;
      return true;
    }
  }
  std::size_t searched = begin_;
  std::size_t eq = npos;
  for (;;) {
    std::size_t lf = 0;
    if (FindLineFeed(searched, lf, eq)) {
      const bool cr = lf > begin_ && buffer_[lf - 1] == '\r';
      make(cr ? lf - 1 : lf, cr ? kCrLf : kLf, eq);
      begin_ = lf + 1;
      return true;
    }
    if (end_ - begin_ == kBlockSize) return LongLine(line);
    const std::size_t offset = end_ - begin_;
    const std::size_t eqOffset = eq == npos ? npos : eq - begin_;
    const bool more = Fill();
    // Fill() may have moved the unread bytes, more read or not.
    searched = begin_ + offset;
    if (eqOffset != npos) eq = begin_ + eqOffset;
    if (!more) break;
  }
  if (begin_ == end_) return false;
  make(end_, {}, eq);
  begin_ = end_;
  return true;
}

// A line that fills a whole block from begin_: its first bytes are kept, the
// rest is passed over block by block, noting its length, its first "=" and
// its end.
bool LineReader::LongLine(Line& line) {
  line.start = base_ + begin_;
  line.first = buffer_[begin_];
  head_.assign(buffer_.data() + begin_, std::min(kHeadSize, end_ - begin_));
  std::uint64_t length = 0;  // bytes passed so far, a CR before the LF included
  std::uint64_t eq = npos;
  char prev1 = 0, prev2 = 0;  // the last two bytes passed
  for (;;) {
    const char* from = buffer_.data() + begin_;
    const std::size_t held = end_ - begin_;
    const void* found = std::memchr(from, '\n', held);
    const std::size_t upto = found ? static_cast<const char*>(found) - from : held;
    if (eq == npos) {
      if (const void* e = std::memchr(from, '=', upto)) {
        eq = length + (static_cast<const char*>(e) - from);
      }
    }
    if (upto >= 2) {
      prev2 = from[upto - 2];
      prev1 = from[upto - 1];
    } else if (upto == 1) {
      prev2 = prev1;
      prev1 = from[0];
    }
    length += upto;
    if (found) {
      begin_ += upto + 1;
      const bool cr = prev1 == '\r';
      line.length = cr ? length - 1 : length;
      line.last = cr ? prev2 : prev1;
      line.terminator = cr ? kCrLf : kLf;
      break;
    }
    base_ += end_;
    begin_ = end_ = 0;
    if (!Fill()) {  // the end of the file ends the line
      line.length = length;
      line.last = prev1;
      line.terminator = {};
      break;
    }
  }
  line.eq = eq != npos && eq < line.length ? eq : npos;
  line.held = head_;
  return true;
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

bool LineReader::NextSectionLine(Line& line) {
  while (NextStartingWith('[', line)) {
    if (line.IsSection()) return true;
  }
  return false;
}

std::string LineReader::Text(const Line& line, std::uint64_t from, std::uint64_t count) {
  from = std::min(from, line.length);
  count = std::min(count, line.length - from);
  if (from + count <= line.held.size()) return std::string(line.held.substr(from, count));
  return ReadBytes(source_, line.start + from, line.start + from + count);
}

bool LineReader::TextStartsWith(const Line& line, std::string_view text) {
  if (text.size() > line.length) return false;
  const std::size_t held = std::min(text.size(), line.held.size());
  if (line.held.compare(0, held, text.substr(0, held)) != 0) return false;
  if (held == text.size()) return true;
  return ReadBytes(source_, line.start + held, line.start + text.size()) == text.substr(held);
}

bool LineReader::TextEquals(const Line& line, std::string_view text) {
  return line.length == text.size() && TextStartsWith(line, text);
}

bool LineReader::IsLineOfKey(const Line& line, std::string_view key) {
  return line.eq == key.size() && !line.IsSection() && TextStartsWith(line, key);
}

}  // namespace inifile
