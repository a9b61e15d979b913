// Tests for the INI file engine: the line reader and the block count.
#include "inifile.h"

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
#include "temp_dir.h"

namespace {

using inifile::LineReader;

// A file that exists only as a rule: byte i is at(i).
class PatternSource : public inifile::Source {
 public:
  PatternSource(std::uint64_t size, std::function<char(std::uint64_t)> at)
      : size_(size), at_(std::move(at)) {}
  std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size) override {
    if (offset >= size_) return 0;
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, size_ - offset));
    for (std::size_t i = 0; i < n; ++i) buffer[i] = at_(offset + i);
    return n;
  }
  std::uint64_t Size() override { return size_; }

 private:
  std::uint64_t size_;
  std::function<char(std::uint64_t)> at_;
};

// Lines of `bytes` as "text|terminator" with CR and LF spelled out.
std::vector<std::string> LinesOf(const std::string& bytes, std::string* bom = nullptr) {
  BytesSource source(bytes);
  LineReader reader(source);
  std::vector<std::string> lines;
  LineReader::Line line;
  while (reader.Next(line)) {
    std::string term;
    for (char c : line.terminator) term += c == '\r' ? "CR" : "LF";
    lines.push_back(reader.Text(line) + "|" + term);
  }
  if (bom) *bom = reader.bom();
  return lines;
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

TEST(LineReader, SetsAsideByteOrderMark) {
  std::string bom;
  EXPECT_EQ(LinesOf("\xEF\xBB\xBF[a]\r\n", &bom), std::vector<std::string>{"[a]|CRLF"});
  EXPECT_EQ(bom, "\xEF\xBB\xBF");
  EXPECT_EQ(LinesOf("\xEF\xBB", &bom), std::vector<std::string>{"\xEF\xBB|"});
  EXPECT_EQ(bom, "");
}

TEST(LineReader, HandlesLinesAcrossAndBeyondBlocks) {
  const std::string longLine = std::string(600000, 'k') + "=v\r";  // longer than one block
  std::string bytes;
  for (int i = 0; i < 50000; ++i) bytes += "key" + std::to_string(i) + "=v\r\n";
  bytes += longLine + "\r\nlast";
  const auto lines = LinesOf(bytes);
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
  LineReader::Line line;
  ASSERT_TRUE(reader.Next(line));
  EXPECT_EQ(line.start, 0u);
  EXPECT_EQ(line.length, length);
  EXPECT_EQ(line.eq, eq);
  EXPECT_EQ(line.terminator, "\r\n");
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
    LineReader::Line line;
    while (reader.NextSectionLine(line)) found.push_back(reader.Text(line));
    EXPECT_EQ(found, c.lines);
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
