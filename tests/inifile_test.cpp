// Tests for the INI file engine: the line reader, the block count and the
// section walker.
#include "inifile.h"
#include "lines.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "bytes_source.h"
#include "promised_facts.h"
#include "temp_dir.h"

namespace {

using inifile::LineReader;
namespace lines = inifile::lines;

// A file that exists only as a rule: byte i is at(i).
class PatternSource : public inifile::Source {
 public:
  PatternSource(std::uint64_t size, std::function<char(std::uint64_t)> at)
      : size_(size), at_(std::move(at)) {}
  std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size) override {
    // At or past the end the answer is 0 bytes. The check has to come before the subtraction
    // below: the offsets are unsigned, so size_ - offset would wrap to a huge number for an offset
    // beyond the end.
    if (offset >= size_) return 0;
    // A read near the end comes back short: with size_ 10, offset 8 and room for 4 bytes, n is 2.
    // The minimum is taken in 64 bits and cannot exceed size, so narrowing it to size_t loses
    // nothing.
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, size_ - offset));
    for (std::size_t i = 0; i < n; ++i) buffer[i] = at_(offset + i);
    return n;
  }
  std::uint64_t Size() override { return size_; }

 private:
  std::uint64_t size_;
  std::function<char(std::uint64_t)> at_;
};

// Lines of `source` as "text|terminator" with CR and LF spelled out.
std::vector<std::string> LinesOf(filechange::Source& source, std::string* bom = nullptr) {
  LineReader reader(source);
  std::vector<std::string> lines;
  inifile::Line line;
  while (reader.Next(line)) {
    std::string term;
    for (char c : line.terminator()) term += c == '\r' ? "CR" : "LF";
    lines.push_back(reader.Text(line) + "|" + term);
  }
  if (bom) *bom = reader.bom();
  return lines;
}

std::vector<std::string> LinesOf(const std::string& bytes, std::string* bom = nullptr) {
  BytesSource source(bytes);
  return LinesOf(source, bom);
}

// What each of the reader's other ways of going through `source` gives:
// the section lines' texts, and the bytes as NextHeldLines and Next give
// them, one after the other (a dump's pass).
std::vector<std::string> SectionLinesOf(filechange::Source& source) {
  LineReader reader(source);
  std::vector<std::string> texts;
  inifile::Line line;
  while (reader.NextSectionLine(line)) texts.push_back(reader.Text(line));
  return texts;
}

std::string HeldBytesOf(filechange::Source& source) {
  LineReader reader(source);
  std::string bytes;
  std::string_view held;
  std::uint64_t start = 0;
  inifile::Line line;
  for (;;) {
    if (reader.NextHeldLines(held, start)) {
      bytes += held;
    } else if (reader.Next(line)) {
      bytes += reader.Text(line) + std::string(line.terminator());
    } else {
      return bytes;
    }
  }
}

// A game-style file of `size` bytes or so: sections of key lines, CR LF and
// LF, a section line holding "=", lines of a few MiB, and no terminator at
// its end.
std::string GameLikeBytes(std::size_t size) {
  std::string bytes = "\xEF\xBB\xBF; top\r\n";
  for (int section = 0; bytes.size() < size; ++section) {
    bytes += "[S" + std::to_string(section) + (section % 97 == 5 ? "=x]\n" : "]\r\n");
    for (int key = 0; key < 40; ++key) {
      bytes += "K" + std::to_string(key) + "=" + std::to_string(section * key) +
               (key % 3 ? "\r\n" : "\n");
    }
    if (section % 1500 == 700) bytes += "Long=" + std::string(3u << 20, 'v') + "\r\n";
  }
  bytes += "[end]\r\nlast=1";
  return bytes;
}

}  // namespace

// ---------------------------------------------------------------------------
// The line reader

TEST(LineReader, SplitsAtLfWithCrBelongingToTheTerminator) {
  using V = std::vector<std::string>;
  const struct {
    const char* name;
    std::string bytes;
    V lines;
  } cases[] = {
      {"zero bytes", "", V{}},
      {"lone CR LF", "\r\n", V{"|CRLF"}},
      {"final CR LF", "[a]\r\nk=1\r\n", V{"[a]|CRLF", "k=1|CRLF"}},
      {"no final terminator", "[a]\r\nk=1", V{"[a]|CRLF", "k=1|"}},
      {"LF only", "[a]\nk=1\n", V{"[a]|LF", "k=1|LF"}},
      {"lone CR is a character", "a\rb\r\n\r", V{"a\rb|CRLF", "\r|"}},
      {"empty lines kept", "\r\n\r\nx", V{"|CRLF", "|CRLF", "x|"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LinesOf(c.bytes), c.lines);
  }
}

// A complete three-byte mark is taken off the first line and kept in bom(); the first two bytes
// alone are ordinary text.
TEST(LineReader, SetsAsideByteOrderMark) {
  std::string bom;
  EXPECT_EQ(LinesOf("\xEF\xBB\xBF[a]\r\n", &bom), std::vector<std::string>{"[a]|CRLF"});
  EXPECT_EQ(bom, "\xEF\xBB\xBF");
  EXPECT_EQ(LinesOf("\xEF\xBB", &bom), std::vector<std::string>{"\xEF\xBB|"});
  EXPECT_EQ(bom, "");
}

TEST(LineReader, HandlesLinesAcrossAndBeyondBlocks) {
  // The text itself ends in a CR, and CR LF follows it in the file. Only the CR next to the LF
  // belongs to the terminator, so the line must come back with its own CR still in place.
  const std::string longLine = std::string(600000, 'k') + "=v\r";  // longer than one block
  std::string bytes;
  for (int i = 0; i < 50000; ++i) bytes += "key" + std::to_string(i) + "=v\r\n";
  bytes += longLine + "\r\nlast";
  const auto lines = LinesOf(bytes);
  // 50000 short lines, the long one and "last". This is an ASSERT because the indexes below would
  // run off a shorter list.
  ASSERT_EQ(lines.size(), 50002u);
  EXPECT_EQ(lines[49999], "key49999=v|CRLF");
  EXPECT_EQ(lines[50000], longLine + "|CRLF");
  EXPECT_EQ(lines[50001], "last|");
}

TEST(LineReader, GivesALongLinesFactsWithoutHoldingIt) {
  // One line of 64 MiB: "[" then "a" up to an "=" far in, then "b" up to "]" CR LF, then "x".
  const std::uint64_t length = 64ull << 20;
  const std::uint64_t eq = 40ull << 20;
  PatternSource source(length + 3, [&](std::uint64_t i) {
    if (i == 0) return '[';
    if (i < eq) return 'a';
    if (i == eq) return '=';
    if (i < length - 1) return 'b';
    if (i == length - 1) return ']';
    return i == length ? '\r' : i == length + 1 ? '\n' : 'x';
  });
  LineReader reader(source);
  inifile::Line line;
  ASSERT_TRUE(reader.Next(line));
  EXPECT_EQ(line.start, 0u);
  EXPECT_EQ(line.length(), length);
  EXPECT_EQ(line.eq, eq);
  EXPECT_EQ(line.terminator(), "\r\n");
  EXPECT_TRUE(line.IsSection());
  EXPECT_FALSE(line.whole());
  EXPECT_LE(line.held.size(), 4096u);
  EXPECT_EQ(reader.Text(line, eq - 2, 4), "aa=b");
  EXPECT_TRUE(reader.TextStartsWith(line, "[aaa"));
  ASSERT_TRUE(reader.Next(line));
  EXPECT_EQ(reader.Text(line), "x");
  EXPECT_FALSE(reader.Next(line));
}

TEST(LineReader, NextSectionLineFindsOnlySectionLines) {
  const std::string longLine = std::string(600000, 'k') + "[x]";  // spans blocks, "[" not first
  const struct {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"mixed lines", "a=1\r\n[A]\r\nb=[2]\r\n x[B]\r\n[C\r\n[D]", {"[A]", "[D]"}},
      {"first line after a byte-order mark", "\xEF\xBB\xBF[A]\nk=1\n", {"[A]"}},
      {"long lines passed over", "[A]\r\n" + longLine + "\r\n[B]\r\n" + longLine, {"[A]", "[B]"}},
      {"a long section line", "[" + longLine + "]\n[C]", {"[" + longLine + "]", "[C]"}},
      {"none", "a=1\r\nb=2", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BytesSource source(c.bytes);
    LineReader reader(source);
    std::vector<std::string> found;
    inifile::Line line;
    while (reader.NextSectionLine(line)) found.push_back(reader.Text(line));
    EXPECT_EQ(found, c.lines);
  }
}

TEST(LineReader, NextLineOfFindsEachLineOfTheTextAsTheLinesDo) {
  // Random files of lines that begin alike, end in CR LF, LF, a lone CR or
  // the file's end, and cross blocks; each text's lines found by NextLineOf
  // are those Next gives whose text equals it.
  std::mt19937 rng(7);
  const std::string pieces[] = {"[a]", "[ab]", "[a", "a]", "[a]x", "=", "\r", "\n", "\r\n", "\n\n"};
  const std::string texts[] = {"[a]", "[ab]", "[a", "a]", "[a]\r", "a\nb", "[" + std::string(70000, 'a') + "]"};
  for (int round = 0; round < 300; ++round) {
    std::string bytes;
    const int count = static_cast<int>(rng() % 400);
    for (int i = 0; i < count; ++i) {
      bytes += rng() % 50 ? pieces[rng() % std::size(pieces)] : texts[6] + "\n";
    }
    SCOPED_TRACE(testing::Message() << "round " << round);
    for (const std::string& text : texts) {
      BytesSource source(bytes);
      LineReader all(source), found(source);
      std::vector<std::uint64_t> expected, starts;
      inifile::Line line;
      while (all.Next(line)) {
        if (all.TextEquals(line, text)) expected.push_back(line.start);
      }
      while (found.NextLineOf(text, line)) {
        EXPECT_EQ(found.Text(line), text);
        starts.push_back(line.start);
      }
      EXPECT_EQ(starts, expected);
    }
  }
}

TEST(CountKeyLines, CountsLinesHoldingAnEqualsSign) {
  // Random lines of "=", line feeds and letters, against a plain count; the
  // lengths make lines cross the 64-byte steps and the blocks.
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    std::string bytes;
    const int size = static_cast<int>(rng() % 3000);
    for (int i = 0; i < size; ++i) {
      const unsigned r = rng() % 20;
      bytes += r == 0 ? '=' : r < 3 ? '\n' : r == 3 ? '\r' : 'a';
    }
    std::int64_t expected = 0;
    bool hasEq = false;
    for (const char c : bytes) {
      if (c == '=') hasEq = true;
      if (c == '\n') {
        expected += hasEq;
        hasEq = false;
      }
    }
    expected += hasEq;
    BytesSource source(bytes);
    ASSERT_EQ(inifile::CountKeyLines(source), expected) << "round " << round;
    // Each form of the count over the bytes in one piece, whichever this
    // processor is given.
    bool open = true;
    ASSERT_EQ(lines::CountKeyLinesNarrow(bytes.data(), bytes.size(), open), expected);
#if defined(LINTARO_WIDE_FORMS)
    if (lines::HasWideForms()) {
      open = true;
      ASSERT_EQ(lines::CountKeyLinesWide(bytes.data(), bytes.size(), open), expected);
    }
#endif
  }
}

TEST(NextLineStartingWith, FindsTheByteOnlyWhereALineBegins) {
  // Random bytes of "[", line feeds and letters, each form against a plain
  // search, from every start and either side of a line start.
  std::mt19937 rng(11);
  for (int round = 0; round < 300; ++round) {
    std::string bytes;
    const int size = static_cast<int>(rng() % 400);
    for (int i = 0; i < size; ++i) {
      const unsigned r = rng() % 16;
      bytes += r == 0 ? '[' : r == 1 ? '\n' : r == 2 ? '\r' : 'a';
    }
    const char* begin = bytes.data();
    const char* end = begin + bytes.size();
    for (std::size_t from = 0; from <= bytes.size(); from += 1 + rng() % 7) {
      for (const bool atStart : {false, true}) {
        const char* expected = nullptr;
        for (std::size_t i = from; i < bytes.size() && !expected; ++i) {
          const bool lineStart = i == from ? atStart : bytes[i - 1] == '\n';
          if (lineStart && bytes[i] == '[') expected = begin + i;
        }
        SCOPED_TRACE(testing::Message() << "round " << round << " from " << from << " " << atStart);
        ASSERT_EQ(lines::NextLineStartingWithNarrow(begin + from, end, '[', atStart), expected);
#if defined(LINTARO_WIDE_FORMS)
        if (lines::HasWideForms()) {
          ASSERT_EQ(lines::NextLineStartingWithWide(begin + from, end, '[', atStart), expected);
        }
#endif
      }
    }
  }
}

namespace {

// A line as ForEachPlainLine gave it (plain), or where it stopped.
struct SeenLine {
  std::size_t start, length, eq;
  bool plain;
  bool operator==(const SeenLine&) const = default;
};

// Takes every plain line but one whose first "=" is its fourth byte.
struct PlainLines {
  std::vector<SeenLine>* seen;
  const char* base;
  template <class Split>
  bool Plain(std::string_view text, std::size_t eq, Split) {
    if (eq == 3) return false;
    seen->push_back({static_cast<std::size_t>(text.data() - base), text.size(), eq, true});
    return true;
  }
};

}  // namespace

TEST(ForEachPlainLine, GivesTheShortPlainLinesAndStopsAtEveryOther) {
  // Random lines of "=", "[", "]", tabs, CR, LF, letters and runs of
  // letters, walked as a reader of every line walks them: each form gives
  // the lines of ForEachLine that have an LF and at most kShortLine bytes
  // before it, do not begin with "[" and hold no tab or CR in their text,
  // and stops at each other line and where the visitor says no.
  using Seen = SeenLine;
  using Visitor = PlainLines;
  std::mt19937 rng(13);
  for (int round = 0; round < 400; ++round) {
    std::string bytes;
    const int pieces = static_cast<int>(rng() % 300);
    for (int i = 0; i < pieces; ++i) {
      static constexpr std::string_view kPieces[] = {"=", "=", "[", "]", "\t", "\r", "\n", "\n", "\n",
                                                     "\r\n", "a", "a", "a", "aaaaaaaaaaaaaaa"};
      bytes += kPieces[rng() % std::size(kPieces)];
    }
    const std::string padded = bytes + std::string(lines::kShortLine, '\n');
    const std::string_view held(padded.data(), bytes.size());
    std::vector<Seen> expected;
    lines::ForEachLine(held, 0, [&](const lines::Line& line) {
      const std::string_view text = held.substr(line.start, line.length());
      const bool plain = line.terminated() && line.end - 1 - line.start <= lines::kShortLine &&
                         !text.starts_with('[') && text.find_first_of("\t\r") == text.npos;
      const std::size_t eq = line.IsKey() ? line.eq : text.size();
      if (plain && eq != 3) {
        expected.push_back({line.start, text.size(), eq, true});
      } else {
        expected.push_back({line.start, 0, 0, false});  // where the walk stops
      }
    });
    SCOPED_TRACE(testing::Message() << "round " << round);
    const auto walk = [&](auto forEach) {
      std::vector<Seen> seen;
      Visitor visitor{&seen, held.data()};
      for (std::size_t at = 0;;) {
        at = forEach(held, at, visitor);
        if (at == held.size()) break;
        seen.push_back({at, 0, 0, false});
        at = lines::LineAt(held, at).end;
      }
      return seen;
    };
    EXPECT_EQ(walk([](std::string_view b, std::size_t at, Visitor& v) {
                return lines::ForEachPlainLineNarrow<'\t', '\r'>(b, at, v);
              }),
              expected);
#if defined(LINTARO_WIDE_FORMS)
    if (lines::HasWideForms()) {
      EXPECT_EQ(walk([](std::string_view b, std::size_t at, Visitor& v) {
                  return lines::ForEachPlainLineWide<'\t', '\r'>(b, at, v);
                }),
                expected);
    }
#endif
  }
}

TEST(LineReader, ScansAFileOfOneHugeLineInBlocks) {
  // A 1 GiB file without a line break, all zero bytes, holding no space:
  // scanned in blocks, never held.
  TempDir dir;
  const std::string huge = dir.Write("huge.ini", "");
  ASSERT_EQ(::truncate(huge.c_str(), 1ll << 30), 0);
  filechange::Version file(huge);
  EXPECT_EQ(inifile::CountKeyLines(file), 0);
  LineReader reader(file);
  const std::string section = "a";
  EXPECT_FALSE(inifile::ScanSection(reader, inifile::SectionRef::ByName(section)).found);
}

#ifndef _WIN32
// A file's version that is shortened to `cut` bytes once it is mapped, or
// once `after` bytes of it are read.
class ShortenedUnderTheMap : public filechange::Source {
 public:
  ShortenedUnderTheMap(const std::string& path, std::uint64_t cut)
      : path_(path), version_(path), cut_(cut) {}
  std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size) override {
    return version_.ReadAt(offset, buffer, size);
  }
  std::uint64_t Size() override { return version_.Size(); }
  bool MapInto(platform::FileView& view) override {
    mapped = version_.MapInto(view);
    EXPECT_EQ(::truncate(path_.c_str(), static_cast<off_t>(cut_)), 0);
    return mapped;
  }
  bool mapped = false;

 private:
  std::string path_;
  filechange::Version version_;
  std::uint64_t cut_;
};
#endif

TEST(LineReader, ReadsAMappedFileAsItReadsTheBytes) {
  // Small and large files (a large one's pages brought in by the helper),
  // one ending at a page's end, lines longer than a block.
  TempDir dir;
  const std::string pageFull = std::string(4095, 'a') + "\n" + std::string(4095, '=') + "\n";
  for (const std::string& bytes : {std::string("\xEF\xBB\xBF[a]\r\nk=1\r\n"), pageFull,
                                   GameLikeBytes(200000), GameLikeBytes(17u << 20)}) {
    SCOPED_TRACE(bytes.size());
    const std::string path = dir.Write("a.ini", bytes);
    BytesSource read(bytes);
    filechange::Version mapped(path);
    EXPECT_EQ(LinesOf(mapped), LinesOf(read));
    EXPECT_EQ(SectionLinesOf(mapped), SectionLinesOf(read));
    EXPECT_TRUE(HeldBytesOf(mapped) == HeldBytesOf(read));
    EXPECT_EQ(inifile::CountKeyLines(mapped), inifile::CountKeyLines(read));
  }
}

TEST(LineReader, ReadsOnFromTheFileWhereItIsShortenedUnderTheMap) {
#ifdef _WIN32
  GTEST_SKIP() << "no maps on Windows";
#else
  // Each reader gives what it gives of the shortened file's bytes: the map's
  // zeros past the new end are never given.
  TempDir dir;
  const std::string bytes = GameLikeBytes(17u << 20);
  for (const std::uint64_t cut : {std::uint64_t{(5u << 20) + 3}, std::uint64_t{bytes.size() - 5},
                                  std::uint64_t{0}}) {
    SCOPED_TRACE(cut);
    const std::string left = bytes.substr(0, cut);
    BytesSource read(left);
    const std::string path = dir.File("a.ini");
    const auto shortened = [&] {
      TempDir::WriteFile(path, bytes);
      return std::make_unique<ShortenedUnderTheMap>(path, cut);
    };
    auto source = shortened();
    EXPECT_EQ(LinesOf(*source), LinesOf(read));
    EXPECT_TRUE(source->mapped);
    source = shortened();
    EXPECT_EQ(SectionLinesOf(*source), SectionLinesOf(read));
    source = shortened();
    EXPECT_TRUE(HeldBytesOf(*source) == HeldBytesOf(read));
    source = shortened();
    EXPECT_EQ(inifile::CountKeyLines(*source), inifile::CountKeyLines(read));
  }
  // Shortened while read, past pages already read and brought in.
  const std::string path = dir.Write("b.ini", bytes);
  const std::uint64_t cut = (7u << 20) + 11;
  const std::string left = bytes.substr(0, cut);
  filechange::Version version(path);
  LineReader reader(version);
  std::vector<std::string> lines;
  inifile::Line line;
  while (reader.Next(line)) {
    if (line.start < (3u << 20) && line.end >= (3u << 20)) {
      ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(cut)), 0);
    }
    lines.push_back(reader.Text(line) + "|" + std::string(line.terminator().size(), 'T'));
  }
  BytesSource read(left);
  LineReader expected(read);
  std::vector<std::string> want;
  while (expected.Next(line)) {
    want.push_back(expected.Text(line) + "|" + std::string(line.terminator().size(), 'T'));
  }
  EXPECT_EQ(lines, want);
#endif
}

// ---------------------------------------------------------------------------
// The section walker

// The facts a scan promises, in words.
std::string Shown(const inifile::SectionFacts& f) {
  // Written as position@start-textEnd-end=eq. The first "k" line of the test below gives
  // "0@15-18-20=1": its text is bytes 15 to 18, its terminator ends at 20, and its "=" is one byte
  // into the line.
  const auto key = [](const inifile::KeyFound& k) {
    if (!k.found) return std::string("-");
    return std::to_string(k.position) + "@" + std::to_string(k.start) + "-" +
           std::to_string(k.textEnd) + "-" + std::to_string(k.end) + "=" + std::to_string(k.eq);
  };
  if (!f.found) return "none";
  // A key name found by index is put in quotes, so an empty name, shown as '', differs from no key
  // found, shown as a dash.
  return "header " + std::to_string(f.headerStart) + "-" + std::to_string(f.headerEnd) +
         " key " + key(f.key) + " other " + key(f.otherKey) + " index " +
         (f.keyIndexFound ? "'" + f.keyNameAtIndex + "'" : "-") + " body to " +
         std::to_string(f.bodyEnd) + " keys " + std::to_string(f.keyLines) + " insert " +
         std::to_string(f.insertAt) + (f.insertNeedsBreak ? " after a break" : "");
}

TEST(ScanSection, GivesWhatItsQueryIsPromised) {
  const std::string bytes =
      "\xEF\xBB\xBF"
      "top=1\r\n"
      "[a]\r\n"
      "k=1\r\n"
      "; note\r\n"
      "=e\r\n"
      "k=2\r\n"
      "[a\r=v\r\n"  // a lone CR in the key "[a\r"
      "\r\n"
      "[b]\n"
      "x\n"
      "[a]\n"
      "j=1";
  // Gives the first match, so the second "[a]" has to be looked up with the text after it, as
  // "[a]\nj".
  const auto at = [&](std::string_view text) { return bytes.find(text); };
  using inifile::KeyFound;
  using inifile::SectionFacts;
  using inifile::SectionQuery;
  using inifile::SectionRef;
  // A section's header and its whole body.
  const auto section = [](std::uint64_t headerStart, std::uint64_t headerEnd,
                          std::uint64_t bodyEnd, std::int64_t keyLines, std::uint64_t insertAt,
                          bool insertNeedsBreak) {
    SectionFacts f;
    f.found = true;
    f.headerStart = headerStart;
    f.headerEnd = headerEnd;
    f.bodyEnd = bodyEnd;
    f.keyLines = keyLines;
    f.insertAt = insertAt;
    f.insertNeedsBreak = insertNeedsBreak;
    return f;
  };
  // Takes the facts by value, so the shared expectation for section "a" stays as it is for the
  // other cases.
  const auto withKey = [](SectionFacts f, const KeyFound& key) {
    f.key = key;
    return f;
  };
  const auto withIndex = [](SectionFacts f, const std::string& key) {
    f.keyIndexFound = true;
    f.keyNameAtIndex = key;
    return f;
  };
  // Section "a" (the empty line after its last key line is passed over for
  // a new key), "b", and the second "a" at the end.
  const SectionFacts a = section(at("[a]"), at("k=1"), at("[b]"), 4, at("\r\n[b]"), false);
  // "x" has no "=", so the section has no key line; a new key goes after "x", at the end of the
  // body.
  const SectionFacts b = section(at("[b]"), at("x\n"), at("[a]\nj"), 0, at("[a]\nj"), false);
  // "j=1" ends the file without a line break, so a key added there needs a break written first.
  const SectionFacts last = section(at("[a]\nj"), at("j=1"), bytes.size(), 1, bytes.size(), true);
  // The members are found, position, start, textEnd, end and eq. Position counts key lines only:
  // "; note" has no "=", which makes "=e" number 1 and the line with the lone CR number 3.
  const KeyFound k1{true, 0, at("k=1"), at("k=1") + 3, at("; note"), 1};
  const KeyFound e{true, 1, at("=e"), at("=e") + 2, at("k=2"), 0};
  const KeyFound br{true, 3, at("[a\r="), at("[a\r=") + 5, at("\r\n[b]"), 3};
  // The queries take the address of these strings, so they must be variables that live through the
  // loop, not temporaries.
  const std::string nameA = "a", nameUpperA = "A", k = "k", K = "K", empty, bracket = "[a\r";
  const struct {
    const char* what;
    SectionRef section;
    SectionQuery query;
    SectionFacts want;
  } cases[] = {
      {"the header alone", SectionRef::ByName(nameA), {}, a},
      {"the whole body", SectionRef::ByName(nameA), {.wholeBody = true}, a},
      {"the first line of a key", SectionRef::ByName(nameA), {.key = &k}, withKey(a, k1)},
      {"the empty key", SectionRef::ByName(nameA), {.key = &empty}, withKey(a, e)},
      {"a key with a CR, not a section line", SectionRef::ByName(nameA), {.key = &bracket},
       withKey(a, br)},
      {"two keys, one missing", SectionRef::ByName(nameA), {.key = &k, .otherKey = &K},
       withKey(a, k1)},
      {"no position when keys are not counted", SectionRef::ByName(nameA),
       {.key = &empty, .countKeys = false}, withKey(a, e)},
      {"the key at an index", SectionRef::ByName(nameA), {.keyIndex = 2}, withIndex(a, "k")},
      {"an index past the key lines", SectionRef::ByName(nameA), {.keyIndex = 4}, a},
      {"by index, no key line", SectionRef::ByIndex(1), {.wholeBody = true}, b},
      {"by index, an unterminated last line", SectionRef::ByIndex(2), {.wholeBody = true}, last},
      {"a name differing in case", SectionRef::ByName(nameUpperA), {.wholeBody = true}, {}},
      {"a negative index", SectionRef::ByIndex(-1), {.wholeBody = true}, {}},
      {"an index past the section lines", SectionRef::ByIndex(3), {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BytesSource source(bytes);
    LineReader reader(source);
    // Both sides go through PromisedFacts with the same query, so the table can name a section's
    // full facts even where the query asks for less. Comparing the worded form makes a failure
    // readable.
    EXPECT_EQ(Shown(PromisedFacts(inifile::ScanSection(reader, c.section, c.query), c.query)),
              Shown(PromisedFacts(c.want, c.query)));
  }
}

// Every byte a stream gives, read front to back as a reader reads it.
std::string ReadAll(filechange::Source& stream) {
  std::string bytes;
  char block[100];
  while (const std::size_t n = stream.ReadAt(bytes.size(), block, sizeof block)) bytes.append(block, n);
  return bytes;
}

// The game's reading of each line: comments from the first ";", blanks
// around names and values trimmed, the lines it does not read left out.
TEST(GameView, GivesEachLineAsTheGameReadsIt) {
  const struct {
    std::string line;
    std::string view;  // "" : no line the game reads
  } cases[] = {
      {"[Rhino]", "[Rhino]\n"},
      {"  [ Rhino ]  ; a tank", "[Rhino]\n"},
      {"\t[]", "[]\n"},
      {"[a=b]", "[a=b]\n"},
      {"[Rhino] junk", ""},
      {"Cost=1000", "Cost=1000\n"},
      {" Cost \t=\t1000 ; was 900", "Cost=1000\n"},
      {"Image=a=b", "Image=a=b\n"},
      {"Name=\"a;b\"", "Name=\"a\n"},
      {"=5", "=5\n"},
      {"Key=", "Key=\n"},
      {";Speed=4", ""},
      {"   ; Speed=4", ""},
      {"", ""},
      {" \t ", ""},
      {"no equals here", ""},
      {"[x = y] ; still a section", "[x = y]\n"},
      {"[x=1", "[x=1\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    for (const char* terminator : {"\r\n", "\n", ""}) {
      const std::string bytes = c.line + terminator;
      BytesSource source(bytes);
      inifile::GameView view(source);
      EXPECT_EQ(ReadAll(view), c.view);
    }
  }
  // A whole file: the byte-order mark and the lines the game skips left out,
  // the others in order, and read again within what the view keeps.
  const std::string file = "\xEF\xBB\xBF; top\r\n[A]\r\nk = v\r\n\r\n;c=1\r\n[B]\nx=" +
                           std::string(300000, 'y') + "\nz=2";
  BytesSource source(file);
  inifile::GameView view(source);
  inifile::LineReader reader(view);
  inifile::Line line;
  std::vector<std::string> lines;
  while (reader.Next(line)) lines.push_back(reader.Text(line));
  EXPECT_EQ(lines, (std::vector<std::string>{"[A]", "k=v", "[B]", "x=" + std::string(300000, 'y'), "z=2"}));
}
