// Tests for the platform layer: message-box routing and atomic file replacement.
#include "platform.h"

#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "box_recorder.h"
#include "temp_dir.h"

TEST(ShowMessageBox, GoesToTheInstalledHandlerAndRestores) {
  {
    BoxRecorder boxes;
    platform::ShowMessageBox("a.ini not found.", "File Not Found", platform::kIconCritical);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title, "File Not Found");
    EXPECT_EQ(boxes.boxes[0].text, "a.ini not found.");
    EXPECT_EQ(boxes.boxes[0].style, 16);
  }
  // The default handler writes "title: text" to stderr, CR LF read as one break.
  testing::internal::CaptureStderr();
  platform::ShowMessageBox("one\r\ntwo", "T", platform::kIconInformation);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "T: one\ntwo\n");
}

TEST(IsRegularFile, AcceptsFilesAndLinksToThemOnly) {
  TempDir dir;
  const std::string file = dir.Write("a.ini", "x");
  std::filesystem::create_symlink(file, dir.File("link.ini"));
  std::filesystem::create_symlink(dir.File("gone"), dir.File("broken.ini"));
  std::filesystem::create_directory(dir.File("sub"));
  EXPECT_TRUE(platform::IsRegularFile(file));
  EXPECT_TRUE(platform::IsRegularFile(dir.File("link.ini")));
  EXPECT_FALSE(platform::IsRegularFile(dir.File("broken.ini")));
  EXPECT_FALSE(platform::IsRegularFile(dir.File("sub")));
  EXPECT_FALSE(platform::IsRegularFile(dir.File("missing")));
  EXPECT_FALSE(platform::IsRegularFile(""));
}

TEST(ReplaceFile, WritesWholeFileAndKeepsPermissionBits) {
  TempDir dir;
  const std::string file = dir.Write("a.ini", "old");
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  const std::string big(300000, 'x');  // several flushes
  EXPECT_FALSE(platform::ReplaceFile(file, big));
  EXPECT_EQ(TempDir::Read(file), big);
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"a.ini"});
}

TEST(ReplaceFile, ReplacesTheFileBehindALink) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("mods"));
  const std::string target = dir.Write("mods/ui.ini", "old");
  std::filesystem::create_symlink(target, dir.File("ui.ini"));
  EXPECT_FALSE(platform::ReplaceFile(dir.File("ui.ini"), "new"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("ui.ini")));
  EXPECT_EQ(TempDir::Read(target), "new");
}

TEST(ReplaceFile, FailureLeavesOldFileAndNoTemporary) {
  const struct {
    const char* name;
    platform::WriteFault fault;
    std::errc expected;
  } cases[] = {
      {"short write", platform::WriteFault::ShortWrite, std::errc::io_error},
      {"no space", platform::WriteFault::NoSpace, std::errc::no_space_on_device},
      {"rename refused", platform::WriteFault::RenameRefused, std::errc::permission_denied},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string file = dir.Write("a.ini", "old bytes\r\n");
    platform::SetWriteFaultForTesting(c.fault);
    const std::error_code error = platform::ReplaceFile(file, "new bytes\r\n");
    platform::SetWriteFaultForTesting(platform::WriteFault::None);
    EXPECT_EQ(error, std::make_error_code(c.expected));
    EXPECT_EQ(TempDir::Read(file), "old bytes\r\n");
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"a.ini"});
  }
}

TEST(ReplaceFile, ReportsMissingDirectoryAndDirectoryInThePlace) {
  TempDir dir;
  EXPECT_EQ(platform::ReplaceFile(dir.File("nope/a.ini"), "x"),
            std::make_error_code(std::errc::no_such_file_or_directory));
  std::filesystem::create_directory(dir.File("a.ini"));
  EXPECT_EQ(platform::ReplaceFile(dir.File("a.ini"), "x"),
            std::make_error_code(std::errc::is_a_directory));
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"a.ini"});
}

TEST(FileReader, ThrowsNamingThePath) {
  TempDir dir;
  try {
    platform::FileReader reader(dir.File("missing.ini"));
    FAIL() << "no exception";
  } catch (const std::system_error& e) {
    EXPECT_NE(std::string(e.what()).find("missing.ini"), std::string::npos);
  }
}

namespace {
// Lines of `bytes` as "text|terminator" with CR and LF spelled out.
std::vector<std::string> LinesOf(const std::string& bytes, std::string* bom = nullptr) {
  TempDir dir;
  platform::LineReader reader(dir.Write("f.ini", bytes));
  std::vector<std::string> lines;
  platform::LineReader::Line line;
  while (reader.Next(line)) {
    std::string term;
    for (char c : line.terminator) term += c == '\r' ? "CR" : "LF";
    lines.push_back(std::string(line.text) + "|" + term);
  }
  if (bom) *bom = reader.bom();
  return lines;
}
}  // namespace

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
  const std::string longLine(600000, 'k');  // longer than one block
  std::string bytes;
  for (int i = 0; i < 50000; ++i) bytes += "key" + std::to_string(i) + "=v\r\n";
  bytes += longLine + "\r\nlast";
  const auto lines = LinesOf(bytes);
  ASSERT_EQ(lines.size(), 50002u);
  EXPECT_EQ(lines[49999], "key49999=v|CRLF");
  EXPECT_EQ(lines[50000], longLine + "|CRLF");
  EXPECT_EQ(lines[50001], "last|");
}

TEST(LineReader, NextStartingWithFindsOnlyLinesBeginningThere) {
  const std::string longLine = std::string(600000, 'k') + "[x]";  // spans blocks, "[" not first
  const struct {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"mixed lines", "a=1\r\n[A]\r\nb=[2]\r\n x[B]\r\n[C", {"[A]", "[C"}},
      {"first line after a byte-order mark", "\xEF\xBB\xBF[A]\nk=1\n", {"[A]"}},
      {"long line passed over", "[A]\r\n" + longLine + "\r\n[B]\r\n" + longLine, {"[A]", "[B]"}},
      {"none", "a=1\r\nb=2", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    platform::LineReader reader(dir.Write("f.ini", c.bytes));
    std::vector<std::string> found;
    platform::LineReader::Line line;
    while (reader.NextStartingWith('[', line)) found.emplace_back(line.text);
    EXPECT_EQ(found, c.lines);
  }
}
