// The INI line model, stated once for every reader in the engine: what a
// line is, what a section line and a key line are, a key line's key, when a
// line is a line of a given key, and the walk over a section's body. The
// streaming reader (LineReader, ScanSection) and the indexed Document read
// lines through these and nothing else; the fuzz reference model
// (fuzz/fuzz_support.h) states the same rules plainly, to check them.
// Private to the engine (and the dump that splits lines as it does), with
// the line reader's block sizes at its end.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
// The block scans (counting key lines, finding the next line that begins
// with a byte) have a second, wider form for processors with AVX2, POPCNT
// and BMI, chosen when the program runs; each gives what the plain form
// gives.
#define LINTARO_WIDE_FORMS 1
#if defined(__GLIBC__) && !defined(__clang__) && __has_include(<sys/platform/x86.h>)
// The processor's features as the C library found them when it started
// (its header is C that GCC reads as C++ too, clang not: C's _Bool).
#include <sys/platform/x86.h>
#define LINTARO_CPU_FEATURES_FOUND 1
#endif
#endif

#include "inifile.h"

namespace inifile::lines {

// ---------------------------------------------------------------------------
// A line
//
// LF ends a line. A CR right before the LF belongs to the terminator; a lone
// CR is an ordinary byte. The bytes after the last LF, when there are any,
// are one more line: a file that ends with a terminator has no empty line
// after it, and a file of zero bytes has no lines. A UTF-8 byte-order mark at
// the very start of the file is no part of the first line.
// ---------------------------------------------------------------------------

inline constexpr std::string_view kBom = "\xEF\xBB\xBF";

// The bytes of the byte-order mark that `fileStart` (a file's first bytes)
// begins with: 3 or 0.
inline std::size_t BomSize(std::string_view fileStart) {
  return fileStart.starts_with(kBom) ? kBom.size() : 0;
}

// The size of the terminator ending at an LF, given the line's own byte
// right before that LF (0 when the LF is the line's first byte): 2 for
// CR LF, else 1.
constexpr std::size_t TerminatorSize(char before) { return before == '\r' ? 2 : 1; }

// True when the line whose text is the `n` bytes at `p` (n > 0) ends
// there: a terminator follows, as TerminatorSize tells it (an LF right
// after a CR of those bytes would take that CR). Reads the two bytes after
// them.
constexpr bool TextEndsAt(const char* p, std::size_t n) {
  const std::size_t lf = p[n] == '\n' ? n : p[n] == '\r' && p[n + 1] == '\n' ? n + 1 : 0;
  return lf != 0 && lf + 1 - TerminatorSize(p[lf - 1]) == n;
}

// One line, in offsets of the bytes it was read from (inifile.h): the one
// type of line every reader gives.
using inifile::Line;

// `line` moved by `base` bytes: from the offsets of bytes that begin at the
// file's offset `base` to the file's.
inline Line Moved(Line line, std::uint64_t base) {
  line.start += base;
  line.textEnd += base;
  line.end += base;
  return line;
}

// ---------------------------------------------------------------------------
// Section lines and key lines
// ---------------------------------------------------------------------------

// A section line is a line that is not empty, whose first byte is "[" and
// whose last byte is "]"; what lies between is not examined. Its name is
// its text without those two bytes.
inline constexpr char kSectionFirst = '[';
inline constexpr char kSectionLast = ']';

constexpr bool IsSectionLine(std::uint64_t length, char first, char last) {
  return length > 0 && first == kSectionFirst && last == kSectionLast;
}

constexpr bool IsSectionLine(std::string_view text) {
  // The last byte is looked at only when the first is "[".
  return !text.empty() && text.front() == kSectionFirst &&
         IsSectionLine(text.size(), text.front(), text.back());
}

inline std::string_view SectionNameOf(std::string_view sectionLine) {
  return sectionLine.substr(1, sectionLine.size() - 2);
}

// The header of a section: the line "[" + name + "]", exactly.
inline std::string HeaderOf(std::string_view section) {
  std::string header;
  header.reserve(section.size() + 2);
  header += kSectionFirst;
  header += section;
  header += kSectionLast;
  return header;
}

// A key line is a line that holds "=" anywhere (Line::IsKey: a first "="
// found); section lines such as "[a=b]" are key lines too. Its key is its
// text before its first "=".
constexpr bool IsKeyLine(std::string_view text) { return text.find('=') != text.npos; }

inline std::string_view KeyOf(std::string_view keyLine, std::uint64_t eq) {
  return keyLine.substr(0, eq);
}

// A line is a line of `key` when it is a key line and not a section line,
// and its key equals `key` exactly (case-sensitive, nothing trimmed): the
// empty key matches only a line beginning with "=", and a key holding "="
// or an LF matches none. `startsWith(text)` says whether the line's text
// begins with `text`; each reader compares its own bytes.
template <class StartsWith>
bool IsLineOfKey(const Line& line, std::string_view key, StartsWith startsWith) {
  return line.eq == key.size() && !line.IsSection() && startsWith(key);
}

// ---------------------------------------------------------------------------
// The game's reading of a line
//
// The game reads each line by a rule of its own, beside the toolkit's above
// (lintaro-ini's --game answers by it; the routines never do):
//   - the text from the first ";" on is a comment, and goes;
//   - spaces and tabs at both ends of what is left are trimmed, and a line
//     then empty is none the game reads (a comment line, a blank one);
//   - a section line begins with "[" and ends with "]"; its name is the text
//     between them, trimmed;
//   - any other line holding "=" is a key line: its key is the text before
//     its first "=", its value the text after it (later "=" included), each
//     trimmed;
//   - any other line is none the game reads.
// Quotes mean nothing to it: a ";" between quotes still begins a comment,
// and the quotes stay in the value.
// ---------------------------------------------------------------------------

struct GameLine {
  enum class Kind { None, Section, Key } kind = Kind::None;
  std::string_view name;   // the section's name, or the key
  std::string_view value;  // a key line's value
};

inline std::string_view TrimBlanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == text.npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

inline GameLine AsTheGameReads(std::string_view text) {
  GameLine line;
  text = TrimBlanks(text.substr(0, text.find(';')));
  if (IsSectionLine(text)) {
    line.kind = GameLine::Kind::Section;
    line.name = TrimBlanks(SectionNameOf(text));
  } else if (const std::size_t eq = text.find('='); eq != text.npos) {
    line.kind = GameLine::Kind::Key;
    line.name = TrimBlanks(text.substr(0, eq));
    line.value = TrimBlanks(text.substr(eq + 1));
  }
  return line;
}

// What the game reads of a line, written as a line that the toolkit's rules
// read the same way: "[name]" or "key=value"; empty for a line the game
// does not read. (A key line written so is a section line only where the
// game's own line was one.)
inline std::string GameForm(const GameLine& line) {
  switch (line.kind) {
    case GameLine::Kind::Section: return HeaderOf(line.name);
    case GameLine::Kind::Key: return std::string(line.name) + '=' + std::string(line.value);
    case GameLine::Kind::None: break;
  }
  return {};
}

// ---------------------------------------------------------------------------
// Splitting bytes into lines
// ---------------------------------------------------------------------------

// Where the line that starts at `p` ends, within the run of bytes [p, end):
// its LF, and the first "=" before it (before `end` when there is no LF in
// the run); each null when there is none.
struct Break {
  const char* lf = nullptr;
  const char* eq = nullptr;
};

inline __attribute__((always_inline)) Break FindBreak(const char* p, const char* end) {
  Break found;
  // Most lines end within 64 bytes: both bytes are looked for in one pass
  // there, 16 at a time. Past that the library's searches are faster.
  const char* const shortEnd = end - p > 64 ? p + 64 : end;
#if defined(__SSE2__)
  const __m128i lfs16 = _mm_set1_epi8('\n');
  const __m128i eqs16 = _mm_set1_epi8('=');
  for (; shortEnd - p >= 16; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned lfs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lfs16)));
    unsigned eqs =
        found.eq ? 0 : static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, eqs16)));
    if (lfs) eqs &= (1u << __builtin_ctz(lfs)) - 1;  // only those before the LF
    if (eqs) found.eq = p + __builtin_ctz(eqs);
    if (lfs) {
      found.lf = p + __builtin_ctz(lfs);
      return found;
    }
  }
#endif
  for (; p < shortEnd; ++p) {
    if (*p == '\n') {
      found.lf = p;
      return found;
    }
    if (*p == '=' && !found.eq) found.eq = p;
  }
  if (p == end) return found;
  found.lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
  if (!found.eq) {
    const char* const textEnd = found.lf ? found.lf : end;
    found.eq = static_cast<const char*>(std::memchr(p, '=', static_cast<std::size_t>(textEnd - p)));
  }
  return found;
}

// The first byte `first` in [p, end) that begins a line (the byte before
// it a line feed; `p` itself when `atStart`), or null: what the section
// routines look for to pass over the lines that are not section lines
// without splitting them.
inline const char* NextLineStartingWithNarrow(const char* p, const char* end, char first,
                                              bool atStart) {
  if (p == end) return nullptr;
  if (atStart && *p == first) return p;
  for (const char* from = p + 1; from < end;) {
    const char* at = static_cast<const char*>(std::memchr(from, first, static_cast<std::size_t>(end - from)));
    if (!at) return nullptr;
    if (at[-1] == '\n') return at;
    from = at + 1;
  }
  return nullptr;
}

#if defined(LINTARO_WIDE_FORMS)
// The same, 64 bytes at a time with AVX2: the bytes equal to `first`, and
// only where one is, the line feeds before them.
__attribute__((target("avx2,bmi"))) inline const char* NextLineStartingWithWide(
    const char* p, const char* end, char first, bool atStart) {
  const __m256i firsts = _mm256_set1_epi8(first);
  const __m256i lfs = _mm256_set1_epi8('\n');
  std::uint64_t before = atStart;  // bit 0: the byte before p ends a line
  for (; end - p >= 64; p += 64) {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    const __m256i lowFirst = _mm256_cmpeq_epi8(low, firsts);
    const __m256i highFirst = _mm256_cmpeq_epi8(high, firsts);
    const __m256i any = _mm256_or_si256(lowFirst, highFirst);
    if (!_mm256_testz_si256(any, any)) {
      const std::uint64_t found = std::uint64_t(std::uint32_t(_mm256_movemask_epi8(lowFirst))) |
                                  std::uint64_t(std::uint32_t(_mm256_movemask_epi8(highFirst))) << 32;
      const std::uint64_t ends =
          std::uint64_t(std::uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, lfs)))) |
          std::uint64_t(std::uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, lfs)))) << 32;
      if (const std::uint64_t hits = found & ((ends << 1) | before)) return p + _tzcnt_u64(hits);
    }
    before = p[63] == '\n';
  }
  for (; p < end; ++p) {
    if (before && *p == first) return p;
    before = *p == '\n';
  }
  return nullptr;
}
#endif

// True when this processor runs the wide forms (AVX2, POPCNT and BMI).
// Where the C library gives the features it found at start, they are
// taken from it: the compiler's own check asks the processor again when
// the program starts, a dozen CPUID instructions, each a trip to the
// hypervisor under a virtual machine (about a microsecond).
inline bool HasWideForms() {
#if defined(LINTARO_CPU_FEATURES_FOUND)
  static const bool wide =
      CPU_FEATURE_ACTIVE(AVX2) && CPU_FEATURE_ACTIVE(POPCNT) && CPU_FEATURE_ACTIVE(BMI1);
  return wide;
#elif defined(LINTARO_WIDE_FORMS)
  static const bool wide = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") &&
                           __builtin_cpu_supports("bmi");
  return wide;
#else
  return false;
#endif
}

inline const char* NextLineStartingWith(const char* p, const char* end, char first, bool atStart) {
#if defined(LINTARO_WIDE_FORMS)
  if (HasWideForms()) return NextLineStartingWithWide(p, end, first, atStart);
#endif
  return NextLineStartingWithNarrow(p, end, first, atStart);
}

// The first LF in [p, end), or null.
inline const char* NextLf(const char* p, const char* end) {
  return static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
}

// The last LF in [begin, end), or null: searched backwards.
inline const char* LastLf(const char* begin, const char* end) {
#if defined(__SSE2__)
  const __m128i lfs16 = _mm_set1_epi8('\n');
  for (; end - begin >= 16; end -= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(end - 16));
    if (const unsigned lfs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lfs16)))) {
      return end - 16 + (31 - __builtin_clz(lfs));
    }
  }
#endif
  while (end != begin) {
    if (*--end == '\n') return end;
  }
  return nullptr;
}

// The line of `bytes` that starts at `start`, a line start, when `bytes`
// hold whole lines (a line without an LF ends where they end). At
// bytes.size() it is the empty line there.
inline __attribute__((always_inline)) Line LineAt(std::string_view bytes, std::size_t start) {
  Line line;
  line.start = start;
  line.end = line.textEnd = bytes.size();
  if (start >= bytes.size()) return line;
  const char* p = bytes.data();
  const Break found = FindBreak(p + start, p + bytes.size());
  if (found.lf) {
    const std::size_t at = static_cast<std::size_t>(found.lf - p);
    line.end = at + 1;
    line.textEnd = line.end - TerminatorSize(at > start ? p[at - 1] : 0);
  }
  if (found.eq) line.eq = static_cast<std::uint64_t>(found.eq - (p + start));
  line.held = std::string_view(p + start, line.length());
  line.section = IsSectionLine(line.held);
  return line;
}

// The start of the line of `bytes` that holds byte `at` (or that `at`
// ends, at their end): just after the last LF before `at`, looking back no
// further than `lower`, a line start.
inline std::size_t LineStartOf(std::string_view bytes, std::size_t lower, std::size_t at) {
  const char* lf = LastLf(bytes.data() + lower, bytes.data() + at);
  return lf ? static_cast<std::size_t>(lf - bytes.data()) + 1 : lower;
}

// The end of the text of the line [start, end) of `bytes`: where its
// terminator begins, or `end` when it has none.
inline std::size_t TextEndOf(std::string_view bytes, std::size_t start, std::size_t end) {
  if (end == start || bytes[end - 1] != '\n') return end;
  return end - TerminatorSize(end - 1 > start ? bytes[end - 2] : 0);
}

// ---------------------------------------------------------------------------
// Lines of bytes held in memory
//
// `bytes` hold whole lines (the last may lack its terminator), and a Line of
// them is in their offsets.
// ---------------------------------------------------------------------------

inline std::string_view TextOf(std::string_view bytes, const Line& line) {
  return bytes.substr(line.start, line.length());
}

// The key of a key line.
inline std::string_view KeyOf(std::string_view bytes, const Line& line) {
  return KeyOf(TextOf(bytes, line), line.eq);
}

inline bool IsLineOfKey(std::string_view bytes, const Line& line, std::string_view key) {
  return IsLineOfKey(line, key, [&](std::string_view text) {
    // The last byte first: keys of one length mostly differ near their end.
    return text.empty() || (bytes[line.start + text.size() - 1] == text.back() &&
                            bytes.compare(line.start, text.size(), text) == 0);
  });
}

// Calls `visit` with each line of `bytes` from `from`, a line start.
template <typename Visit>
void ForEachLine(std::string_view bytes, std::size_t from, Visit visit) {
  for (std::size_t pos = from; pos < bytes.size();) {
    const Line line = LineAt(bytes, pos);
    visit(line);
    pos = line.end;
  }
}

// The first line of `key` (as IsLineOfKey) among the whole lines of `bytes`
// from `from`, a line start, into `line`; false when there is none. It is
// found by searching for the key's text followed by "=" at a line start,
// rather than by splitting every line.
inline __attribute__((always_inline)) bool FindLineOfKey(std::string_view bytes,
                                                        std::size_t from,
                                                        std::string_view key, Line& line) {
  if (key.find_first_of("=\n") != std::string_view::npos) return false;
  const std::string_view needle = key.empty() ? std::string_view("=") : key;
  for (std::size_t at = bytes.find(needle, from); at != std::string_view::npos;
       at = bytes.find(needle, at + 1)) {
    if ((at > from && bytes[at - 1] != '\n') || at + key.size() >= bytes.size() ||
        bytes[at + key.size()] != '=') {
      continue;
    }
    line = LineAt(bytes, at);
    if (!line.IsSection()) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Counting key lines in blocks
// ---------------------------------------------------------------------------

// The line feeds and "=" signs of 64 bytes, one bit per byte.
struct Marks {
  std::uint64_t lfs = 0, eqs = 0;
};

// The marks of the 64 bytes at `p`, with SSE2 (or a byte at a time).
inline Marks MarksOf(const char* p) {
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
template <bool kPopcnt = false>
inline int BitCount(std::uint64_t x) {
#if defined(__POPCNT__)
  return __builtin_popcountll(x);
#else
  // In the wide form the builtin becomes the processor's own count.
  if constexpr (kPopcnt) return __builtin_popcountll(x);
  x -= (x >> 1) & 0x5555555555555555ULL;
  x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
  return static_cast<int>((x * 0x0101010101010101ULL) >> 56);
#endif
}

// Key lines whose first "=" is in these 64 bytes. `open` says whether the
// line running into them has no "=" so far (true at a line start), and is
// updated for the 64 that follow.
//
// Each line is counted at its first "=", which is the first mark (a line
// feed or an "=") after the line's start. Adding one at each line's start
// (after each line feed, and at bit 0 when `open`) to the bits that are no
// mark carries through the bytes up to the next mark and sets it: those of
// the set bits that are "=" are the first of their lines. A carry out of
// the top bit leaves the line open, as does a line feed there.
template <bool kPopcnt = false>
inline int CountIn64(const Marks& marks, bool& open) {
  const std::uint64_t starts = (marks.lfs << 1) | std::uint64_t(open);
  const std::uint64_t reached = ~(marks.lfs | marks.eqs) + starts;
  // Without a branch: whether the line stays open is as good as random.
  open = (std::uint64_t(reached < starts) | (marks.lfs >> 63)) != 0;
  return BitCount<kPopcnt>(reached & marks.eqs);
}

// Key lines whose first "=" is among the `n` bytes at `p`, without
// splitting lines. `open` says whether the line running into them has no
// "=" so far (true at a line start), and is updated for the bytes that
// follow. Counted in blocks of 64 bytes from `p` (the last filled out with
// zeros), each block's marks made by `marksOf` and counted by CountIn64.
template <bool kPopcnt, class MarksOfBlock>
inline __attribute__((always_inline)) std::int64_t CountKeyLinesBy(const char* p, std::size_t n,
                                                                   bool& open, MarksOfBlock marksOf) {
  std::int64_t count = 0;
  std::size_t i = 0;
  for (; i + 64 <= n; i += 64) count += CountIn64<kPopcnt>(marksOf(p + i), open);
  if (i < n) {
    char tail[64] = {};
    std::memcpy(tail, p + i, n - i);
    count += CountIn64<kPopcnt>(marksOf(tail), open);
  }
  return count;
}

#if defined(LINTARO_WIDE_FORMS)
// MarksOf, 32 bytes at a time.
struct WideMarksOf {
  __attribute__((target("avx2,popcnt"))) static std::uint64_t Bits(__m256i low, __m256i high, char c) {
    const __m256i all = _mm256_set1_epi8(c);
    return std::uint64_t(std::uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, all)))) |
           std::uint64_t(std::uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, all)))) << 32;
  }
  __attribute__((target("avx2,popcnt"))) Marks operator()(const char* p) const {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    Marks marks;
    marks.lfs = Bits(low, high, '\n');
    marks.eqs = Bits(low, high, '=');
    return marks;
  }
};

// The count with AVX2's marks and the processor's own bit count.
__attribute__((target("avx2,popcnt"))) inline std::int64_t CountKeyLinesWide(const char* p,
                                                                            std::size_t n,
                                                                            bool& open) {
  return CountKeyLinesBy<true>(p, n, open, WideMarksOf());
}
#endif

// The count with SSE2's marks (or a byte at a time), for any processor.
inline std::int64_t CountKeyLinesNarrow(const char* p, std::size_t n, bool& open) {
  return CountKeyLinesBy<false>(p, n, open, MarksOf);
}

inline std::int64_t CountKeyLinesIn(const char* p, std::size_t n, bool& open) {
#if defined(LINTARO_WIDE_FORMS)
  if (HasWideForms()) return CountKeyLinesWide(p, n, open);
#endif
  return CountKeyLinesNarrow(p, n, open);
}

// ---------------------------------------------------------------------------
// The walk over a section's body
//
// The body is the lines after the section's header, up to the next section
// line or the end of the file. The walk reads them in order and records, as
// SectionFacts states: the first line of each key asked for and its place
// among the body's key lines, the key of the key line at the index asked
// for, the count of key lines, where the body ends, and where a new key goes
// (right after the body's last non-empty line, or after the header when
// there is none, with a line break first when that line has none). It stops
// as soon as it has everything the query asks for.
// ---------------------------------------------------------------------------

// True when `facts` hold everything `query` asks for short of the whole body.
inline bool HasAllAsked(const SectionQuery& query, const SectionFacts& facts) {
  return !query.wholeBody && (!query.key || facts.key.found) &&
         (!query.otherKey || facts.otherKey.found) &&
         (query.keyIndex < 0 || facts.keyIndexFound);
}

// `key` found at `line`, the body's key line number `position`.
inline void RecordKey(const Line& line, std::int64_t position, KeyFound& key) {
  key.found = true;
  key.position = position;
  key.start = line.start;
  key.textEnd = line.textEnd;
  key.end = line.end;
  key.eq = line.eq;
}

// The facts of a section whose header is `header`, before its body is read.
inline void RecordHeader(const Line& header, SectionFacts& facts) {
  facts.found = true;
  facts.headerStart = header.start;
  facts.headerEnd = facts.bodyEnd = facts.insertAt = header.end;
  facts.insertNeedsBreak = !header.terminated();
}

// Walks the body after `header` for `query`. `Lines` gives the lines after
// the header in order, in file offsets:
//   bool Next(Line& line)                        the next line; false at the end
//   bool IsLineOfKey(const Line&, std::string_view key)   (by lines::IsLineOfKey)
//   std::string KeyText(const Line&)             the key of a key line
template <class Lines>
void WalkBody(Lines& lines, const Line& header, const SectionQuery& query, SectionFacts& facts) {
  RecordHeader(header, facts);
  if (HasAllAsked(query, facts)) return;
  Line line;
  while (lines.Next(line)) {
    if (line.IsSection()) {
      facts.bodyEnd = line.start;
      return;
    }
    facts.bodyEnd = line.end;
    if (line.IsKey()) {
      if (query.key && !facts.key.found && lines.IsLineOfKey(line, *query.key)) {
        RecordKey(line, facts.keyLines, facts.key);
      }
      if (query.otherKey && !facts.otherKey.found && lines.IsLineOfKey(line, *query.otherKey)) {
        RecordKey(line, facts.keyLines, facts.otherKey);
      }
      if (facts.keyLines == query.keyIndex) {
        facts.keyIndexFound = true;
        facts.keyNameAtIndex = lines.KeyText(line);
      }
      ++facts.keyLines;
    }
    if (!line.empty()) {
      facts.insertAt = line.end;
      facts.insertNeedsBreak = !line.terminated();
    }
    if (HasAllAsked(query, facts)) return;
  }
}

// ---------------------------------------------------------------------------
// Splitting a run of lines in blocks
//
// For a reader of every line that does most of its work on short lines:
// the line feeds are found 64 bytes at a time, and each line's first "="
// and other marks from the 32 bytes at its start, each line apart from the
// others (so no line waits for the one before it). The walk stops at every
// other line, which the reader takes as ForEachLine gives it (LineAt).
// ---------------------------------------------------------------------------

// The most bytes of a short line before its LF (its text, and a CR ending it).
inline constexpr std::size_t kShortLine = 32;

// The marks of the kShortLine bytes at a line's start, one bit per byte:
// its "=" signs, and the bytes of a few more values a reader asks for
// (`others`).
struct ShortMarks {
  std::uint64_t eqs = 0, others = 0;
};

// The line feeds of 64 bytes and the marks of kShortLine, with SSE2 (or a
// byte at a time): the plain forms, for any processor.
template <char... Others>
struct NarrowSplit {
  static std::uint64_t Lfs(const char* p) {
    std::uint64_t lfs = 0;
#if defined(__SSE2__)
    for (int k = 0; k < 4; ++k) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
      lfs |= std::uint64_t(std::uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')))))
             << (16 * k);
    }
#else
    for (int i = 0; i < 64; ++i) lfs |= std::uint64_t(p[i] == '\n') << i;
#endif
    return lfs;
  }
  static ShortMarks Short(const char* p) {
    ShortMarks marks;
#if defined(__SSE2__)
    for (int k = 0; k < 2; ++k) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
      const auto bits = [&](__m128i hits) {
        return std::uint64_t(std::uint32_t(_mm_movemask_epi8(hits))) << (16 * k);
      };
      marks.eqs |= bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('=')));
      if constexpr (sizeof...(Others) > 0) {
        marks.others |= bits((_mm_cmpeq_epi8(v, _mm_set1_epi8(Others)) | ...));
      }
    }
#else
    for (std::size_t i = 0; i < kShortLine; ++i) {
      marks.eqs |= std::uint64_t(p[i] == '=') << i;
      marks.others |= std::uint64_t(((p[i] == Others) || ... || false)) << i;
    }
#endif
    return marks;
  }
  static void Move(char* to, const char* from) { std::memcpy(to, from, kShortLine); }
};

// Gives visit.Plain(text, eq, split) each line of `bytes` from `from` (a line
// start) in turn while the line is a short plain one: it has an LF and at
// most kShortLine bytes before it, and its text does not begin with "[" and
// holds no byte of the other marks; `eq` is its first "=", or text.size()
// where it holds none. Stops at the first line that is not, or where Plain
// gives false, and gives that line's start (bytes.size() at their end).
// `bytes` hold whole lines (the last may lack its terminator), and
// kShortLine bytes past their end may be read.
//
// `visit` is copied in and back out, so that what it holds stays in the
// processor's registers from line to line (a byte written through a pointer
// could be any byte of memory the caller can reach). `Split` gives the
// marks: Lfs(p), the line feeds of the 64 bytes at p, and Short(p), the
// ShortMarks of the kShortLine bytes at p; and Move(to, from), its move of
// kShortLine bytes, to write lines out with (`split` is a Split).
template <class Split, class Visit>
inline __attribute__((always_inline)) std::size_t ForEachPlainLineBy(std::string_view bytes,
                                                                     std::size_t from,
                                                                     Visit& visit) {
  const char* const p = bytes.data();
  const char* const end = p + bytes.size();
  Visit own = visit;
  const char* start = p + from;  // of the line being read
  for (const char* block = start; block < end; block += 64) {
    std::uint64_t lfs;
    if (end - block >= 64) {
      lfs = Split::Lfs(block);
    } else {
      char tail[64] = {};
      std::memcpy(tail, block, static_cast<std::size_t>(end - block));
      lfs = Split::Lfs(tail);
    }
    for (; lfs; lfs &= lfs - 1) {
      const char* const lf = block + __builtin_ctzll(lfs);
      const std::size_t before = static_cast<std::size_t>(lf - start);
      if (before > kShortLine) goto stop;
      const ShortMarks marks = Split::Short(start);
      // (The LF itself stands for no byte before it: it is no CR.)
      const std::size_t length = before + 1 - TerminatorSize(before > 0 ? lf[-1] : *lf);
      const std::uint64_t text = (std::uint64_t(1) << length) - 1;
      if (*start == kSectionFirst || (marks.others & text) != 0) goto stop;
      const std::uint64_t eqs = (marks.eqs & text) | (std::uint64_t(1) << length);
      if (!own.Plain(std::string_view(start, length),
                     static_cast<std::size_t>(__builtin_ctzll(eqs)), Split())) {
        goto stop;
      }
      start = lf + 1;
    }
  }
stop:
  visit = own;
  return static_cast<std::size_t>(start - p);
}

// ForEachPlainLineBy with SSE2's marks, and `Others` marked.
template <char... Others, class Visit>
std::size_t ForEachPlainLineNarrow(std::string_view bytes, std::size_t from, Visit& visit) {
  return ForEachPlainLineBy<NarrowSplit<Others...>>(bytes, from, visit);
}

#if defined(LINTARO_WIDE_FORMS)
// The marks with AVX2.
template <char... Others>
struct WideSplit {
  __attribute__((target("avx2"))) static std::uint64_t Bits(__m256i hits) {
    return std::uint32_t(_mm256_movemask_epi8(hits));
  }
  __attribute__((target("avx2"))) static __m256i Hits(__m256i v, char c) {
    return _mm256_cmpeq_epi8(v, _mm256_set1_epi8(c));
  }
  __attribute__((target("avx2"))) static std::uint64_t Lfs(const char* p) {
    return Bits(Hits(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), '\n')) |
           Bits(Hits(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)), '\n')) << 32;
  }
  __attribute__((target("avx2"))) static ShortMarks Short(const char* p) {
    static_assert(kShortLine == 32);
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    return {Bits(Hits(v, '=')), Bits((_mm256_setzero_si256() | ... | Hits(v, Others)))};
  }
  // One move of 32 bytes (the compiler makes memcpy two of 16).
  __attribute__((target("avx2"))) static void Move(char* to, const char* from) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from)));
  }
};

// ForEachPlainLineBy with the marks of AVX2.
template <char... Others, class Visit>
__attribute__((target("avx2,popcnt,bmi"))) std::size_t ForEachPlainLineWide(std::string_view bytes,
                                                                            std::size_t from,
                                                                            Visit& visit) {
  return ForEachPlainLineBy<WideSplit<Others...>>(bytes, from, visit);
}
#endif

template <char... Others, class Visit>
std::size_t ForEachPlainLine(std::string_view bytes, std::size_t from, Visit& visit) {
#if defined(LINTARO_WIDE_FORMS)
  if (HasWideForms()) return ForEachPlainLineWide<Others...>(bytes, from, visit);
#endif
  return ForEachPlainLineNarrow<Others...>(bytes, from, visit);
}

}  // namespace inifile::lines

// ---------------------------------------------------------------------------
// The line reader's blocks
// ---------------------------------------------------------------------------

namespace inifile {

// The fuzzing build uses tiny blocks so that short inputs cross block edges
// and make long lines.
#ifdef LINTARO_SMALL_BLOCKS
inline constexpr std::size_t kBlockSize = 16;
inline constexpr std::size_t kHeadSize = 5;
#else
inline constexpr std::size_t kBlockSize = 1 << 17;
inline constexpr std::size_t kHeadSize = 4096;
#endif
// Past kGrowAfter bytes of a file the blocks are kLargeBlock: a file of a
// few MB touches no more memory than a small block (each page first touched
// costs a fault, which a 1.5 MB file's one-value call felt), a large one
// takes fewer reads (each a system call). The memory is reserved from the
// start, and touched only as it is read into.
inline constexpr std::size_t kLargeBlock = kBlockSize * 8;
inline constexpr std::uint64_t kGrowAfter = kLargeBlock * 8;

// From this size on a file that can be mapped is read through the map
// (Source::MapInto).
inline constexpr std::uint64_t kMapFrom = 1;

// The size of the next block to read at `offset`.
constexpr std::size_t BlockAt(std::uint64_t offset) {
  return offset < kGrowAfter ? kBlockSize : kLargeBlock;
}

}  // namespace inifile
