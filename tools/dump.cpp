// --sections and --dump: one streaming pass over the file, printed as it goes.
#include "dump.h"

#include <array>
#include <charconv>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "command.h"
#include "inifile.h"
#include "lines.h"

namespace tool {
namespace {

using inifile::Line;
using inifile::LineReader;

// ---------------------------------------------------------------------------
// Runs of bytes printed as they are

// The bytes a format writes escaped, one flag per byte value.
using Marked = std::array<bool, 256>;

constexpr Marked kTsvMarked = [] {
  Marked marked{};
  for (const unsigned char c : {'\t', '\n', '\r', '\\'}) marked[c] = true;
  return marked;
}();

// JSON: control characters, the quote and the backslash, and every byte of
// 0x80 and up (checked as UTF-8).
constexpr Marked kJsonMarked = [] {
  Marked marked{};
  for (int c = 0; c < 256; ++c) marked[c] = c < 0x20 || c >= 0x80 || c == '"' || c == '\\';
  return marked;
}();

// How many bytes from `p` (of `n`) go before the first marked one.
template <const Marked& kMarked>
std::size_t PlainRun(const char* p, std::size_t n) {
  std::size_t i = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time: the runs are long, the marked bytes rare.
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    __m128i hit;
    if constexpr (&kMarked == &kTsvMarked) {
      hit = _mm_or_si128(
          _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\t')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))),
          _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))));
    } else {
      // Signed, the bytes from 0x80 up are below 0x20 too.
      hit = _mm_or_si128(
          _mm_cmplt_epi8(v, _mm_set1_epi8(0x20)),
          _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))));
    }
    if (const int bits = _mm_movemask_epi8(hit)) return i + __builtin_ctz(static_cast<unsigned>(bits));
  }
#endif
  while (i < n && !kMarked[static_cast<unsigned char>(p[i])]) ++i;
  return i;
}

// Whether any byte of `bytes` is marked: eight at a time, `word` telling
// for a word of eight whether one of them is (the last word overlapping the
// one before it), a byte at a time for fewer than eight.
template <const Marked& kMarked, class Word>
bool AnyMarked(std::string_view bytes, Word word) {
  const char* p = bytes.data();
  const std::size_t n = bytes.size();
  if (n < 8) {
    for (std::size_t i = 0; i < n; ++i) {
      if (kMarked[static_cast<unsigned char>(p[i])]) return true;
    }
    return false;
  }
  std::uint64_t v;
  for (std::size_t i = 0; i + 8 <= n; i += 8) {
    std::memcpy(&v, p + i, 8);
    if (word(v)) return true;
  }
  std::memcpy(&v, p + n - 8, 8);
  return word(v) != 0;
}

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

// Non-zero when a byte of `v` is below `n` (n <= 128; exact as a yes or no).
constexpr std::uint64_t Below(std::uint64_t v, unsigned char n) { return (v - kOnes * n) & ~v & kHighs; }
// Non-zero when a byte of `v` is `c`.
constexpr std::uint64_t Holds(std::uint64_t v, unsigned char c) { return Below(v ^ (kOnes * c), 1); }

bool AnyTsvMarked(std::string_view bytes) {
  return AnyMarked<kTsvMarked>(bytes, [](std::uint64_t v) {
    return Holds(v, '\t') | Holds(v, '\n') | Holds(v, '\r') | Holds(v, '\\');
  });
}

bool AnyJsonMarked(std::string_view bytes) {
  return AnyMarked<kJsonMarked>(bytes, [](std::uint64_t v) {
    return (v & kHighs) | Below(v, 0x20) | Holds(v, '"') | Holds(v, '\\');
  });
}

// Adds the pieces' bytes one after the other in one reservation.
void AddAll(std::initializer_list<std::string_view> pieces, std::size_t size) {
  char* out = gOut.Reserve(size);
  for (const std::string_view piece : pieces) {
    std::memcpy(out, piece.data(), piece.size());
    out += piece.size();
  }
  gOut.Commit(size);
}

// ---------------------------------------------------------------------------
// Escaping

// TSV: tab, line feed, carriage return and backslash as \t \n \r \\; the
// text for one of those (a byte kTsvMarked marks).
constexpr std::string_view TsvEscape(char marked) {
  switch (marked) {
    case '\t': return "\\t";
    case '\n': return "\\n";
    case '\r': return "\\r";
    default: return "\\\\";
  }
}

void AddTsv(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t n = PlainRun<kTsvMarked>(bytes.data(), bytes.size());
    gOut.Add(bytes.substr(0, n));
    if (n == bytes.size()) return;
    gOut.Add(TsvEscape(bytes[n]));
    bytes.remove_prefix(n + 1);
  }
}

// A JSON string's text, given in pieces: UTF-8 as it stands, a byte that
// does not belong to a UTF-8 sequence as \u00XX (the character Latin-1 gives
// that byte), the quote, the backslash and control characters escaped. A
// sequence cut by the end of a piece is held until the next one.
class JsonText {
 public:
  void Add(std::string_view bytes) {
    if (held_ > 0 && !Complete(bytes)) return;
    while (!bytes.empty()) {
      const std::size_t n = PlainRun<kJsonMarked>(bytes.data(), bytes.size());
      gOut.Add(bytes.substr(0, n));
      bytes.remove_prefix(n);
      if (bytes.empty()) return;
      const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
      if (p[0] < 0x80) {
        Escape(p[0]);
        bytes.remove_prefix(1);
        continue;
      }
      const int length = platform::Utf8SequenceLength(p, bytes.size());
      if (length < 0) {  // the rest of the sequence is in the next piece
        held_ = bytes.size();
        std::memcpy(heldBytes_, p, held_);
        return;
      }
      if (length == 0) {
        Escape(p[0]);
        bytes.remove_prefix(1);
      } else {
        gOut.Add(bytes.substr(0, static_cast<std::size_t>(length)));
        bytes.remove_prefix(static_cast<std::size_t>(length));
      }
    }
  }
  // The text ends: a sequence still held was cut short.
  void End() {
    for (std::size_t i = 0; i < held_; ++i) Escape(heldBytes_[i]);
    held_ = 0;
  }

 private:
  // Completes the held sequence with the first bytes of `bytes` (taken off
  // it); false when `bytes` ends before it is complete.
  bool Complete(std::string_view& bytes) {
    unsigned char joined[4];
    std::memcpy(joined, heldBytes_, held_);
    const std::size_t added = std::min(bytes.size(), sizeof joined - held_);
    std::memcpy(joined + held_, bytes.data(), added);
    const int length = platform::Utf8SequenceLength(joined, held_ + added);
    if (length < 0) {
      std::memcpy(heldBytes_ + held_, bytes.data(), added);
      held_ += added;
      bytes = {};
      return false;
    }
    if (length == 0) {
      // Not a sequence after all: each held byte stands alone.
      End();
      return true;
    }
    gOut.Add(std::string_view(reinterpret_cast<const char*>(joined), static_cast<std::size_t>(length)));
    bytes.remove_prefix(static_cast<std::size_t>(length) - held_);
    held_ = 0;
    return true;
  }

  static void Escape(unsigned char c) {
    switch (c) {
      case '"': gOut.Add("\\\""); return;
      case '\\': gOut.Add("\\\\"); return;
      case '\b': gOut.Add("\\b"); return;
      case '\f': gOut.Add("\\f"); return;
      case '\n': gOut.Add("\\n"); return;
      case '\r': gOut.Add("\\r"); return;
      case '\t': gOut.Add("\\t"); return;
      default: {
        static constexpr char kHex[] = "0123456789ABCDEF";
        const char escaped[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
        gOut.Add(std::string_view(escaped, sizeof escaped));
      }
    }
  }

  unsigned char heldBytes_[4] = {};
  std::size_t held_ = 0;
};

// ---------------------------------------------------------------------------
// Lines read again

// A line's text in pieces: what the reader holds as it is, the rest of a
// long line read again from the file in aligned blocks.
class Pieces {
 public:
  explicit Pieces(filechange::Source& file) : file_(file) {}

  // Gives `sink` the line's bytes [from, to) of its text, in order.
  template <class Sink>
  void Of(const Line& line, std::uint64_t from, std::uint64_t to, Sink&& sink) {
    if (from < line.held.size()) {
      const std::uint64_t end = std::min<std::uint64_t>(to, line.held.size());
      sink(line.held.substr(from, end - from));
      from = end;
    }
    while (from < to) {
      if (!block_.data()) block_ = platform::Block(kSize);
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kSize, to - from));
      const std::size_t n = file_.ReadAt(line.start + from, block_.data(), want);
      if (n == 0) return;  // a file that shrank: nothing more to give
      sink(std::string_view(block_.data(), n));
      from += n;
    }
  }

 private:
  static constexpr std::size_t kSize = 1 << 16;
  filechange::Source& file_;
  platform::Block block_;
};

std::string Decimal(std::uint64_t n) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  return std::string(digits, end);
}

// ---------------------------------------------------------------------------
// Rows written in place

// The output's block written through a cursor of its own, for the rows of a
// run of lines: nothing the compiler must read again from memory between
// them. Close() adds what was written; Room() closes, writes the block out
// and opens again where the next row does not fit.
class RowCursor {
 public:
  RowCursor() { Open(); }
  // Where `n` bytes may be written; null when no block has room for them.
  __attribute__((always_inline)) char* Room(std::size_t n) {
    if (n > static_cast<std::size_t>(end_ - at_)) {
      Close();
      if (n > Output::kSize) return nullptr;
      gOut.Reserve(n);
      Open();
    }
    return at_;
  }
  void Advance(std::size_t n) { at_ += n; }
  void Close() {
    gOut.Commit(static_cast<std::size_t>(at_ - begin_));
    begin_ = at_;
  }
  void Open() {
    begin_ = at_ = gOut.Reserve(0);
    end_ = at_ + gOut.room();
  }

 private:
  char* begin_ = nullptr;
  char* at_ = nullptr;
  char* end_ = nullptr;
};

// The rows are written in moves of one fixed size, kShortLine bytes, each
// the form's own (`moves.Move(to, from)`: one of 32 bytes with AVX2), what
// lies past a part being written over by the next part or row.
using inifile::lines::kShortLine;
static_assert(kShortLine <= inifile::LineReader::kReadPast);

// What a format that makes no rows in place gives as its Rows().
struct NoRows {};

// ---------------------------------------------------------------------------
// The formats

// Prints a dump as the pass finds the sections and their key lines; each
// format is a Writer with Begin(), Section(line, index), Key(line), End()
// and Rows().
class Writer {
 public:
  explicit Writer(Pieces& pieces) : pieces_(pieces) {}
  void Begin() {}
  void End() {}
  // What prints a short line in place, where the format can (Put gives
  // false where it cannot; none at all where Usable() is false), as things
  // stand now: made again after any other line is printed. The line's text
  // holds no tab, CR or backslash and does not begin with "["; its first "="
  // is at `eq`, and where it holds none (eq is then text.size()) it is no
  // key line and prints nothing.
  NoRows Rows() const { return {}; }

 protected:
  // The parts of a line's text: a section line's name, a key line's key and value.
  static std::uint64_t NameEnd(const Line& line) { return line.length() - 1; }
  Pieces& pieces_;
};

class LinesWriter final : public Writer {
 public:
  using Writer::Writer;
  void Section(const Line& line, std::uint64_t) { Whole(line); }
  void Key(const Line& line) { Whole(line); }
  struct LineRows {
    static bool Usable() { return true; }
    template <class Moves>
    __attribute__((always_inline)) bool Put(std::string_view text, std::size_t eq,
                                            RowCursor& cursor, Moves moves) const {
      char* out = cursor.Room(text.size() + 1 + kShortLine);
      if (!out) return false;
      moves.Move(out, text.data());
      out[text.size()] = '\n';
      // A line that is no key line is written over by the next row.
      cursor.Advance(eq < text.size() ? text.size() + 1 : 0);
      return true;
    }
  };
  LineRows Rows() const { return {}; }

 private:
  void Whole(const Line& line) {
    if (line.whole() && line.length() < tool::Output::kSize) {
      AddAll({line.held, "\n"}, line.length() + 1);
      return;
    }
    pieces_.Of(line, 0, line.length(), [](std::string_view bytes) { gOut.Add(bytes); });
    gOut.Add('\n');
  }
};

class TsvWriter final : public Writer {
 public:
  using Writer::Writer;
  void Section(const Line& line, std::uint64_t index) {
    // The name and index begin every row: kept escaped when the reader holds
    // the name whole, else the name is read again for each row.
    char digits[24];
    const std::string_view indexText(
        digits, static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, index).ptr - digits));
    prefix_.clear();
    longName_.reset();
    if (line.whole()) {
      const std::string_view name = line.held.substr(1, line.length() - 2);
      if (AnyTsvMarked(name)) {
        Escaped(name, prefix_);
      } else {
        prefix_.assign(name);
      }
      prefix_ += '\t';
    } else {
      longName_ = std::make_unique<Line>(line);
      longName_->held = {};  // the reader's bytes do not outlive this call
    }
    prefix_.append(indexText);
    prefix_ += '\t';
    std::memcpy(padded_.data(), prefix_.data(), std::min(prefix_.size(), kShortLine));
  }
  // The rows of the section printed last, its prefix held apart.
  struct TsvRows {
    // Padded to kShortLine bytes where shorter; null for a name read again
    // for each row.
    const char* prefix;
    std::size_t prefixSize;

    bool Usable() const { return prefix != nullptr; }
    template <class Moves>
    __attribute__((always_inline)) bool Put(std::string_view text, std::size_t eq,
                                            RowCursor& cursor, Moves moves) const {
      const std::size_t size = prefixSize + text.size() + 1;
      char* out = cursor.Room(size + kShortLine);
      if (!out) return false;
      if (prefixSize <= kShortLine) {
        moves.Move(out, prefix);
      } else {
        std::memcpy(out, prefix, prefixSize);
      }
      moves.Move(out + prefixSize, text.data());
      // A line that is no key line is written over by the next row.
      out[prefixSize + eq] = '\t';
      out[size - 1] = '\n';
      cursor.Advance(eq < text.size() ? size : 0);
      return true;
    }
  };
  TsvRows Rows() const {
    if (longName_) return {nullptr, 0};
    return {prefix_.size() <= kShortLine ? padded_.data() : prefix_.data(), prefix_.size()};
  }
  void Key(const Line& line) {
    // Most rows: nothing to escape, so the line goes whole with its first
    // "=" made a tab.
    const std::size_t size = prefix_.size() + line.length() + 1;
    if (!longName_ && line.whole() && size <= tool::Output::kSize && !AnyTsvMarked(line.held)) {
      char* out = gOut.Reserve(size);
      std::memcpy(out, prefix_.data(), prefix_.size());
      std::memcpy(out + prefix_.size(), line.held.data(), line.length());
      out[prefix_.size() + line.eq] = '\t';
      out[size - 1] = '\n';
      gOut.Commit(size);
      return;
    }
    if (longName_) {
      pieces_.Of(*longName_, 1, NameEnd(*longName_), AddTsv);
      gOut.Add('\t');
    }
    gOut.Add(prefix_);
    pieces_.Of(line, 0, line.eq, AddTsv);
    gOut.Add('\t');
    pieces_.Of(line, line.eq + 1, line.length(), AddTsv);
    gOut.Add('\n');
  }

 private:
  static void Escaped(std::string_view bytes, std::string& into) {
    for (const char c : bytes) {
      if (kTsvMarked[static_cast<unsigned char>(c)]) {
        into += TsvEscape(c);
      } else {
        into += c;
      }
    }
  }

  std::string prefix_;  // the escaped name (unless long), a tab, the index, a tab
  std::array<char, kShortLine> padded_{};  // its first kShortLine bytes
  std::unique_ptr<Line> longName_;
};

class JsonWriter final : public Writer {
 public:
  using Writer::Writer;
  void Begin() { gOut.Add('['); }
  void Section(const Line& line, std::uint64_t index) {
    CloseSection();
    gOut.Add(sections_++ == 0 ? "\n{\"section\": " : ",\n{\"section\": ");
    String(line, 1, NameEnd(line));
    gOut.Add(", \"index\": ");
    gOut.Add(Decimal(index));
    gOut.Add(", \"keys\": [");
    keys_ = 0;
  }
  void Key(const Line& line) {
    const std::string_view open = keys_++ == 0 ? "[\"" : ", [\"";
    // Most key lines: nothing to escape.
    const std::size_t size = open.size() + line.length() + 5;
    if (line.whole() && size <= tool::Output::kSize && !AnyJsonMarked(line.held)) {
      AddAll({open, line.held.substr(0, line.eq), "\", \"", line.held.substr(line.eq + 1), "\"]"},
             size);
      return;
    }
    gOut.Add(open.substr(0, open.size() - 1));
    String(line, 0, line.eq);
    gOut.Add(", ");
    String(line, line.eq + 1, line.length());
    gOut.Add(']');
  }
  void End() {
    CloseSection();
    gOut.Add("\n]\n");
  }

 private:
  void CloseSection() {
    if (sections_ > 0) gOut.Add("]}");
  }
  void String(const Line& line, std::uint64_t from, std::uint64_t to) {
    gOut.Add('"');
    pieces_.Of(line, from, to, [this](std::string_view bytes) { text_.Add(bytes); });
    text_.End();
    gOut.Add('"');
  }

  JsonText text_;
  std::uint64_t sections_ = 0;
  std::uint64_t keys_ = 0;
};

// The rows of short plain lines written in place (lines::ForEachPlainLine's
// visitor): the writer's rows, and the cursor they are written through.
template <class Rows>
struct PlainRows {
  template <class Moves>
  __attribute__((always_inline)) bool Plain(std::string_view text, std::size_t eq, Moves moves) {
    return rows.Put(text, eq, cursor, moves);
  }
  Rows rows;
  RowCursor cursor;
};

// The pass of PrintDump, with `writer` printing.
template <class Writer>
Viewed Dump(LineReader& reader, const Selection& selection, Writer&& writer) {
  Viewed viewed;
  const std::string header =
      selection.kind == Selection::Kind::Name ? inifile::Header(selection.name) : std::string();
  const auto selected = [&](const Line& line) {
    switch (selection.kind) {
      case Selection::Kind::Name: return reader.TextEquals(line, header);
      case Selection::Kind::Index: return viewed.sections - 1 == selection.index;
      case Selection::Kind::All: break;
    }
    return true;
  };
  writer.Begin();
  viewed.found = false;
  Line line;
  // A line of the body, or with All of any section after it: false at a
  // section line that ends the selection.
  const auto bodyLine = [&](const Line& at) {
    if (at.IsSection()) {
      ++viewed.sections;
      if (selection.kind != Selection::Kind::All) return false;
      writer.Section(at, viewed.sections - 1);
    } else if (at.IsKey()) {
      writer.Key(at);
    }
    return true;
  };
  // Up to the first selected section, only section lines are looked at.
  while (!gOut.failed() && reader.NextSectionLine(line)) {
    ++viewed.sections;
    if (!selected(line)) continue;
    viewed.found = true;
    writer.Section(line, viewed.sections - 1);
    if (selection.kind == Selection::Kind::All) {
      // Every line from here: those the reader holds split at once.
      std::string_view held;
      std::uint64_t start = 0;
      while (!gOut.failed()) {
        if (reader.NextHeldLines(held, start)) {
          using Rows = decltype(writer.Rows());
          if constexpr (std::is_same_v<Rows, NoRows>) {
            inifile::lines::ForEachLine(held, 0, [&](const Line& at) {
              bodyLine(inifile::lines::Moved(at, start));
            });
          } else {
            // A short plain line, the most of them, as the writer's own row
            // in place; the others as the reader gives them.
            PlainRows<Rows> plain{writer.Rows(), {}};
            for (std::size_t at = 0;;) {
              if (plain.rows.Usable()) {
                at = inifile::lines::ForEachPlainLine<'\t', '\\', '\r'>(held, at, plain);
              }
              if (at == held.size()) break;
              plain.cursor.Close();
              const Line other = inifile::lines::LineAt(held, at);
              bodyLine(inifile::lines::Moved(other, start));
              at = other.end;
              plain.cursor.Open();
              plain.rows = writer.Rows();
            }
            plain.cursor.Close();
          }
        } else if (!reader.Next(line) || !bodyLine(line)) {
          break;
        }
      }
      break;
    }
    // Its body.
    while (!gOut.failed() && reader.Next(line) && bodyLine(line)) {
    }
    break;
  }
  writer.End();
  if (selection.kind != Selection::Kind::All && !viewed.found) {
    while (reader.NextSectionLine(line)) ++viewed.sections;  // for the message's count
  }
  if (selection.kind == Selection::Kind::All) viewed.found = true;
  return viewed;
}

}  // namespace

bool FormatNamed(std::string_view name, Format& format) {
  if (name == "lines") format = Format::Lines;
  else if (name == "tsv") format = Format::Tsv;
  else if (name == "json") format = Format::Json;
  else return false;
  return true;
}

Viewed PrintSections(filechange::Source& file) {
  Viewed viewed;
  LineReader reader(file);
  Pieces pieces(file);
  Line line;
  while (!gOut.failed() && reader.NextSectionLine(line)) {
    ++viewed.sections;
    pieces.Of(line, 1, line.length() - 1, [](std::string_view bytes) { gOut.Add(bytes); });
    gOut.Add('\n');
  }
  return viewed;
}

Viewed PrintDump(filechange::Source& file, const Selection& selection, Format format) {
  LineReader reader(file);
  Pieces pieces(file);
  switch (format) {
    case Format::Tsv: return Dump(reader, selection, TsvWriter(pieces));
    case Format::Json: return Dump(reader, selection, JsonWriter(pieces));
    case Format::Lines: break;
  }
  return Dump(reader, selection, LinesWriter(pieces));
}

}  // namespace tool
