// The key-line count, the one line reader behind every scan, and the
// streaming section walker it drives: it finds a section by name or index,
// then walks its body with the line model's walk; and where the profile
// store's changes go in what it found, one splice per change.
#include <algorithm>
#include <cstring>

#include "lines.h"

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
  std::int64_t count = 0;
  bool open = true;  // the line now open has no "=" so far
  // Through a map where there is one, counted again from a read where the
  // file turned out shortened under it.
  if (source.Size() >= kMapFrom) {
    platform::FileView view;
    if (source.MapInto(view)) {
      for (std::uint64_t offset = 0; offset < view.size();) {
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(BlockAt(offset), view.size() - offset));
        view.Reach(offset, offset + n);
        count += lines::CountKeyLinesIn(view.data() + offset, n, open);
        offset += n;
      }
      if (view.Whole()) return count;
      count = 0;
      open = true;
    }
  }
  const platform::Block block(kLargeBlock);
  std::uint64_t offset = 0;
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

// A block to read into when the source cannot be mapped. It is left
// uninitialised: only bytes read into it are ever looked at. It holds one
// block behind up to kCopyAlignment - 1 bytes of room, where Fill() places
// the unread rest so that the read behind it lands aligned.
platform::Block ReadingBlock() {
  return TakeBlock(kLargeBlock + platform::kCopyAlignment + LineReader::kReadPast);
}

LineReader::LineReader(Source& source) : source_(source) {
  static_assert(platform::FileView::kPast >= kReadPast);
  if (source.Size() >= kMapFrom) {
    view_ = std::make_unique<platform::FileView>();
    if (!source.MapInto(*view_)) view_.reset();
  }
  if (view_) {
    data_ = view_->data();
  } else {
    buffer_ = ReadingBlock();
    data_ = buffer_.data();
  }
  block_ = BlockAt(0);
  // Read the first bytes now so the byte-order mark can be set aside.
  while (end_ < lines::kBom.size() && (Fill() || ReadOnFrom(0))) {
  }
  begin_ = lines::BomSize(std::string_view(data_, end_));
  hasBom_ = begin_ > 0;
}

LineReader::~LineReader() {
  if (buffer_.data()) tSpare = std::move(buffer_);
}

std::string_view LineReader::bom() const { return hasBom_ ? lines::kBom : ""; }

// Reads more bytes behind end_ (in a map: takes them in, telling the map
// where the reader is), first moving the unread rest to the front.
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
  if (view_) {
    if (end_ == view_->size()) {
      eof_ = true;
      return false;
    }
    block_ = BlockAt(end_);
    end_ = static_cast<std::size_t>(std::min<std::uint64_t>(view_->size(), begin_ + block_));
    view_->Reach(begin_, end_);
    return true;
  }
  char* const buffer = buffer_.data();
  const std::size_t front = (base_ + begin_) % platform::kCopyAlignment;
  if (begin_ != front) {
    std::memmove(buffer + front, buffer + begin_, rest);
    base_ = base_ + begin_ - front;
    begin_ = front;
    end_ = front + rest;
  }
  block_ = BlockAt(base_ + end_);
  const std::size_t n = source_.ReadAt(base_ + end_, buffer + end_, begin_ + block_ - end_);
  if (n == 0) {
    eof_ = true;
    return false;
  }
  end_ += n;
  return true;
}

// At the end of a map: where the file turned out shorter than the map (its
// last bytes there may have been zeros), the reader goes on from the file's
// offset `at`, a line's start, reading the file, and true; false at the
// file's true end, and without a map.
bool LineReader::ReadOnFrom(std::uint64_t at) {
  if (!view_ || !eof_ || view_->Whole()) return false;
  view_.reset();
  buffer_ = ReadingBlock();
  data_ = buffer_.data();
  base_ = at - at % platform::kCopyAlignment;
  begin_ = end_ = static_cast<std::size_t>(at - base_);
  block_ = BlockAt(at);
  eof_ = false;
  return true;
}

bool LineReader::Next(Line& line) {
  std::uint64_t eq = npos;  // the line's first "=" so far, from begin_
  // The line from begin_, its text ending at `textEnd` and its terminator at `end`.
  const auto make = [&](std::size_t textEnd, std::size_t end) {
    line.start = base_ + begin_;
    line.textEnd = base_ + textEnd;
    line.end = base_ + end;
    line.held = std::string_view(data_ + begin_, textEnd - begin_);
    line.eq = eq;
    line.section = lines::IsSectionLine(line.held);
    begin_ = end;
  };
  std::size_t searched = begin_;
  for (;;) {
    const lines::Break found = lines::FindBreak(data_ + searched, data_ + end_);
    if (found.eq && eq == npos) eq = found.eq - (data_ + begin_);
    if (found.lf) {
      const std::size_t lf = found.lf - data_;
      make(lf + 1 - lines::TerminatorSize(lf > begin_ ? data_[lf - 1] : 0), lf + 1);
      return true;
    }
    if (end_ - begin_ >= block_) return LongLine(line);
    const std::size_t offset = end_ - begin_;
    if (!Fill()) {
      if (ReadOnFrom(base_ + begin_)) return Next(line);
      break;
    }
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
  const char first = data_[begin_];
  head_.assign(data_ + begin_, std::min(kHeadSize, end_ - begin_));
  std::uint64_t length = 0;  // bytes passed so far, a CR before the LF included
  std::uint64_t eq = npos;
  char prev1 = 0, prev2 = 0;  // the last two bytes passed
  char last = 0;              // the text's
  for (;;) {
    const char* from = data_ + begin_;
    const lines::Break found = lines::FindBreak(from, data_ + end_);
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
    // On, past the bytes passed (without a map base_ kept on a copy
    // boundary, see Fill).
    if (view_) {
      begin_ = end_;
    } else {
      const std::uint64_t next = base_ + end_;
      begin_ = end_ = static_cast<std::size_t>(next % platform::kCopyAlignment);
      base_ = next - begin_;
    }
    if (!Fill()) {  // the end of the file ends the line
      if (ReadOnFrom(line.start)) return Next(line);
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

// Moves begin_ to the start of a line with at least one byte held from it,
// passing over the rest of a line being passed over; false at the end.
bool LineReader::AtLineStart() {
  for (;;) {
    if (midLine_) {
      const char* lf = lines::NextLf(data_ + begin_, data_ + end_);
      if (!lf) {
        begin_ = end_;
        if (!Fill() && !ReadOnFrom(base_ + begin_)) return false;
        continue;
      }
      begin_ = lf - data_ + 1;
      midLine_ = false;
    }
    if (begin_ < end_) return true;
    if (!Fill() && !ReadOnFrom(base_ + begin_)) return false;
  }
}

// Passes over the rest of the bytes held, for more; false at the end.
bool LineReader::PassHeld() {
  midLine_ = data_[end_ - 1] != '\n';
  begin_ = end_;
  return Fill() || ReadOnFrom(base_ + begin_);
}

// The first byte `first` at a line's start from begin_ (a line start) in the
// bytes held, or null.
const char* LineReader::HeldLineStartingWith(char first) const {
  if (data_[begin_] == first) return data_ + begin_;
  return lines::NextLineStartingWith(data_ + begin_ + 1, data_ + end_, first, data_[begin_] == '\n');
}

bool LineReader::NextStartingWith(char first, Line& line) {
  for (;;) {
    if (!AtLineStart()) return false;
    if (const char* at = HeldLineStartingWith(first)) {
      begin_ = static_cast<std::size_t>(at - data_);
      return Next(line);
    }
    if (!PassHeld()) return false;
  }
}

bool LineReader::NextHeldLines(std::string_view& held, std::uint64_t& start) {
  for (;;) {
    const char* begin = data_ + begin_;
    if (const char* lf = lines::LastLf(begin, data_ + end_)) {
      const std::size_t n = static_cast<std::size_t>(lf + 1 - begin);
      held = std::string_view(begin, n);
      start = base_ + begin_;
      begin_ += n;
      return true;
    }
    if (end_ - begin_ >= block_) return false;  // one line fills the block
    if (!Fill()) {
      if (ReadOnFrom(base_ + begin_)) continue;
      if (begin_ == end_) return false;
      // The file's last line, without a terminator.
      held = std::string_view(data_ + begin_, end_ - begin_);
      start = base_ + begin_;
      begin_ = end_;
      return true;
    }
  }
}

namespace {

// True when the `n` bytes at `a` and at `b` are the same: their first and
// last eight compared first, so most lines that differ cost two loads.
inline bool SameBytes(const char* a, const char* b, std::size_t n) {
  if (n < 8) return std::memcmp(a, b, n) == 0;
  std::uint64_t x, y;
  std::memcpy(&x, a + n - 8, 8);
  std::memcpy(&y, b + n - 8, 8);
  if (x != y) return false;
  std::memcpy(&x, a, 8);
  std::memcpy(&y, b, 8);
  return x == y && (n <= 16 || std::memcmp(a + 8, b + 8, n - 16) == 0);
}

}  // namespace

bool LineReader::NextLineOf(std::string_view text, Line& line) {
  const std::size_t n = text.size();
  if (n == 0 || text.find('\n') != std::string_view::npos) {
    while (Next(line)) {
      if (TextEquals(line, text)) return true;
    }
    return false;
  }
  const char first = text.front();
  for (;;) {
    if (!AtLineStart()) return false;
    bool gave = false;  // a line was given by Next and was not the one
    for (const char* at = HeldLineStartingWith(first); at;
         at = lines::NextLineStartingWith(at + 1, data_ + end_, first, false)) {
      const std::size_t c = static_cast<std::size_t>(at - data_);
      if (end_ - c < n + 2) {
        // Not all the bytes it takes to tell are held: the line as Next
        // gives it.
        begin_ = c;
        if (!Next(line)) return false;
        if (TextEquals(line, text)) return true;
        gave = true;
        break;
      }
      // The line's text ends where the text does.
      if (lines::TextEndsAt(at, n) && SameBytes(at, text.data(), n)) {
        begin_ = c;
        return Next(line);
      }
    }
    if (!gave && !PassHeld()) return false;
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

// ---------------------------------------------------------------------------
// The section walker
// ---------------------------------------------------------------------------

namespace inifile {
namespace {

// The lines after a header, from the line reader, as the body walk reads them.
class ReaderLines {
 public:
  explicit ReaderLines(LineReader& reader) : reader_(reader) {}

  bool Next(Line& line) { return reader_.Next(line); }
  bool IsLineOfKey(const Line& line, std::string_view key) {
    return lines::IsLineOfKey(
        line, key, [&](std::string_view text) { return reader_.TextStartsWith(line, text); });
  }
  std::string KeyText(const Line& line) { return reader_.Text(line, 0, line.eq); }

 private:
  LineReader& reader_;
};

}  // namespace

SectionFacts ScanSection(LineReader& reader, const SectionRef& section, const SectionQuery& query) {
  SectionFacts facts;
  if (!section.name && section.index < 0) return facts;
  const std::string header = section.name ? Header(*section.name) : std::string();
  Line line;
  std::int64_t counter = -1;
  bool found = false;
  if (section.name) {
    found = reader.NextLineOf(header, line);
  } else {
    while (!found && reader.NextSectionLine(line)) found = ++counter == section.index;
  }
  if (!found) return facts;
  ReaderLines body(reader);
  lines::WalkBody(body, line, query, facts);
  return facts;
}

// ---------------------------------------------------------------------------
// Where the profile store's changes go

namespace {

constexpr std::string_view kCrLf = "\r\n";

// True when the file is empty (a byte-order mark alone counts as empty) or
// ends with a line feed: a new section can then follow without a break.
bool EndsWithBreak(Source& source) {
  const std::uint64_t size = source.Size();
  if (size == 0 || (size == lines::kBom.size() &&
                    ReadBytes(source, 0, size) == lines::kBom)) {
    return true;
  }
  return ReadBytes(source, size - 1, size) == "\n";
}

}  // namespace

StoreChange PlanStoreChange(Source* source, const SectionFacts& at, std::string_view section,
                            const std::string* key, const std::string* value) {
  if (!key) {  // delete-section
    if (!at.found) return {};
    return {true, {at.headerStart, at.bodyEnd, {}}};
  }
  if (!value) {  // delete-key
    if (!at.key.found) return {};
    return {true, {at.key.start, at.key.end, {}}};
  }
  std::string keyLine;
  keyLine.reserve(key->size() + 1 + value->size() + kCrLf.size() * 2);
  keyLine.append(*key).append("=").append(*value);
  if (at.key.found) {
    // The line keeps its terminator; an unchanged line needs no write.
    if (at.key.textEnd - at.key.start == keyLine.size() &&
        ReadBytes(*source, at.key.start, at.key.textEnd) == keyLine) {
      return {};
    }
    return {true, {at.key.start, at.key.textEnd, std::move(keyLine)}};
  }
  Splice splice;
  if (at.found) {
    splice.from = splice.to = at.insertAt;
    if (at.insertNeedsBreak) keyLine.insert(0, kCrLf);
  } else {
    splice.from = splice.to = source ? source->Size() : 0;
    std::string head;
    if (source && !EndsWithBreak(*source)) head.append(kCrLf);
    head.append(Header(section)).append(kCrLf);
    keyLine.insert(0, head);
  }
  keyLine.append(kCrLf);
  splice.insert = std::move(keyLine);
  return {true, std::move(splice)};
}

}  // namespace inifile
