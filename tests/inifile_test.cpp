// Tests for the INI file engine: the line reader, the block count, the writer
// every change goes through, and batches.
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

#include "engine_internal.h"
#include "other_user.h"
#include "platform.h"
#include "temp_dir.h"
#include "unwritable_folder.h"

namespace {

using inifile::FileKind;
using inifile::LineReader;
using inifile::ProfileWriteStatus;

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

// A file's bytes in memory.
class BytesSource : public inifile::Source {
 public:
  explicit BytesSource(std::string bytes) : bytes_(std::move(bytes)) {}
  std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size) override {
    if (offset >= bytes_.size()) return 0;
    const std::size_t n = std::min<std::size_t>(size, bytes_.size() - offset);
    std::memcpy(buffer, bytes_.data() + offset, n);
    return n;
  }
  std::uint64_t Size() override { return bytes_.size(); }

 private:
  std::string bytes_;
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

std::string Put(const std::string& path, const char* section, const char* key, const char* value) {
  const auto result = inifile::WritePrivateProfileString(section, key, value, path.c_str());
  return result.status == ProfileWriteStatus::Written ? "written" : result.message;
}

struct stat StatOf(const std::string& path) {
  struct stat st = {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

// Holds an exclusive lock on `path` through a descriptor of its own, as
// another writer would.
class HeldLock {
 public:
  explicit HeldLock(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    EXPECT_GE(fd_, 0);
    EXPECT_EQ(::flock(fd_, LOCK_EX | LOCK_NB), 0);
  }
  ~HeldLock() { ::close(fd_); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

 private:
  int fd_;
};

class ShortLockWait {
 public:
  ShortLockWait() { inifile::SetLockWait(std::chrono::milliseconds(150)); }
  ~ShortLockWait() { inifile::SetLockWait(std::chrono::seconds(10)); }
};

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

// ---------------------------------------------------------------------------
// The writer

TEST(FileChange, KeepsModeOwnerAndLinks) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, as CI runs: giving a file to another user";
  TempDir dir;
  // Root may give the file back to its owner, so the setuid bit stays.
  const std::string owned = dir.Write("owned.ini", "[a]\r\nk=1\r\n");
  ASSERT_EQ(::chown(owned.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(owned.c_str(), 04750), 0);
  EXPECT_EQ(Put(owned, "a", "k", "2"), "written");
  EXPECT_EQ(TempDir::Read(owned), "[a]\r\nk=2\r\n");
  EXPECT_EQ(StatOf(owned).st_uid, 65534u);
  EXPECT_EQ(StatOf(owned).st_gid, 65534u);
  EXPECT_EQ(StatOf(owned).st_mode & 07777, 04750u);

  // A link, and a dangling link, stay links; their targets are written.
  std::filesystem::create_directory(dir.File("mods"));
  const std::string target = dir.Write("mods/rules.ini", "[a]\r\n");
  std::filesystem::create_symlink("mods/rules.ini", dir.File("link.ini"));
  std::filesystem::create_symlink("mods/new.ini", dir.File("dangling.ini"));
  EXPECT_EQ(Put(dir.File("link.ini"), "a", "k", "1"), "written");
  EXPECT_EQ(Put(dir.File("dangling.ini"), "b", "k", "1"), "written");
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("link.ini")));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("dangling.ini")));
  EXPECT_EQ(TempDir::Read(target), "[a]\r\nk=1\r\n");
  EXPECT_EQ(TempDir::Read(dir.File("mods/new.ini")), "[b]\r\nk=1\r\n");

  // A name of the longest length a name may have.
  const std::string longest = dir.File(std::string(251, 'n') + ".ini");
  EXPECT_EQ(Put(longest, "a", "k", "1"), "written");
  EXPECT_EQ(Put(longest, "a", "k", "2"), "written");
  EXPECT_EQ(TempDir::Read(longest), "[a]\r\nk=2\r\n");
  EXPECT_EQ(dir.Entries().size(), 5u);  // nothing left beside the files
}

TEST(FileChange, NewFilesGetTheUmasksMode) {
  TempDir dir;
  const mode_t old = ::umask(027);
  EXPECT_EQ(Put(dir.File("new.ini"), "a", "k", "1"), "written");
  ::umask(old);
  EXPECT_EQ(StatOf(dir.File("new.ini")).st_mode & 0777, 0640u);
}

TEST(FileChange, NeverReplacesWhatIsNotARegularFile) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("d.ini"));
  ASSERT_EQ(::mkfifo(dir.File("p.ini").c_str(), 0600), 0);
  EXPECT_EQ(Put(dir.File("d.ini"), "a", "k", "1"), dir.File("d.ini") + ": Is a directory");
  // No reader holds the pipe: opening it must not wait for one.
  EXPECT_EQ(Put(dir.File("p.ini"), "a", "k", "1"), dir.File("p.ini") + ": Not a regular file");
  EXPECT_TRUE(S_ISFIFO(StatOf(dir.File("p.ini")).st_mode));
  inifile::FileForReading pipe(dir.File("p.ini"));
  EXPECT_EQ(pipe.kind(), FileKind::Other);
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"d.ini", "p.ini"}));
}

TEST(FileChange, RefusesUtf16TextButMayReplaceItWhole) {
  TempDir dir;
  const std::string utf16("\xFF\xFE[\0a\0]\0\r\0\n\0", 12);
  const std::string path = dir.Write("u.ini", utf16);
  EXPECT_EQ(Put(path, "a", "k", "1"),
            path + ": Encoding not supported: the file is UTF-16 or UTF-32 text");
  EXPECT_EQ(TempDir::Read(path), utf16);
  EXPECT_FALSE(inifile::FileChange(path).Replace("[a]\r\n"));
  EXPECT_EQ(TempDir::Read(path), "[a]\r\n");
}

TEST(FileChange, WaitsBoundedlyForItsTurn) {
  TempDir dir;
  const ShortLockWait wait;
  const std::string path = dir.Write("a.ini", "[a]\r\nk=1\r\n");
  {
    const HeldLock other(path);
    EXPECT_EQ(Put(path, "a", "k", "2"), path + ": Busy: another writer kept the file for 0.15 s");
  }
  EXPECT_EQ(TempDir::Read(path), "[a]\r\nk=1\r\n");
  // Creators of a missing file take turns on its folder.
  {
    const HeldLock other(dir.path().string());
    EXPECT_EQ(Put(dir.File("new.ini"), "a", "k", "2"),
              dir.File("new.ini") + ": Busy: another writer kept the file for 0.15 s");
  }
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"a.ini"});
  EXPECT_EQ(Put(path, "a", "k", "2"), "written");
}

TEST(FileChange, RemovesWhatKilledWritersLeftAndNothingElse) {
  TempDir dir;
  const std::string path = dir.Write("a.ini", "[a]\r\nk=1\r\n");
  const std::string prefix = inifile::TemporaryPrefix("a.ini");
  const std::string stale = dir.Write(prefix + "0badf00d.tmp", "half");
  const std::string live = dir.Write(prefix + "11111111.tmp", "being written");
  const std::string others = dir.Write(inifile::TemporaryPrefix("b.ini") + "0badf00d.tmp", "b's");
  const HeldLock writer(live);  // a writer still at work holds its file
  EXPECT_EQ(Put(path, "a", "k", "2"), "written");
  EXPECT_FALSE(std::filesystem::exists(stale));
  EXPECT_TRUE(std::filesystem::exists(live));
  EXPECT_TRUE(std::filesystem::exists(others));
}

TEST(FileChange, SyncsTheFileAndThenItsFolder) {
  TempDir dir;
  const std::string path = dir.Write("a.ini", "[a]\r\nk=1\r\n");
  const auto fsyncs = platform::CallsMade(platform::Call::Fsync);
  const auto renames = platform::CallsMade(platform::Call::Rename);
  EXPECT_EQ(Put(path, "a", "k", "2"), "written");
  EXPECT_EQ(platform::CallsMade(platform::Call::Fsync) - fsyncs, 2u);
  EXPECT_EQ(platform::CallsMade(platform::Call::Rename) - renames, 1u);
}

TEST(FileChange, DoesWhatAPlainWriteMayDoAsAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, as CI runs: becoming another user";
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  // Root's read-only file in a folder anyone may write: refused, untouched.
  const std::string readOnly = dir.Write("ro.ini", "[a]\r\nk=1\r\n");
  ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);
  EXPECT_EQ(RunAsNobody([&] {
              return Put(readOnly, "a", "k", "2") == readOnly + ": Permission denied" ? 0 : 1;
            }),
            0);
  EXPECT_EQ(TempDir::Read(readOnly), "[a]\r\nk=1\r\n");
  EXPECT_EQ(StatOf(readOnly).st_uid, 0u);

  // Root's setuid file anyone may write: the writer cannot give it back to
  // root, so it becomes the writer's without the setuid and setgid bits.
  const std::string shared = dir.Write("shared.ini", "[a]\r\nk=1\r\n");
  ASSERT_EQ(::chmod(shared.c_str(), 06666), 0);
  EXPECT_EQ(RunAsNobody([&] { return Put(shared, "a", "k", "2") == "written" ? 0 : 1; }), 0);
  EXPECT_EQ(TempDir::Read(shared), "[a]\r\nk=2\r\n");
  EXPECT_EQ(StatOf(shared).st_uid, 65534u);
  EXPECT_EQ(StatOf(shared).st_mode & 07777, 0666u);
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"ro.ini", "shared.ini"}));
}

TEST(FileChange, AFolderThatRefusesNewFilesFailsTheWrite) {
  TempDir dir;
  const std::string path = dir.Write("a.ini", "[a]\r\nk=1\r\n");
  const UnwritableFolder folder(dir.path().string());
  if (!folder.refuses()) GTEST_SKIP() << "this file system cannot make a folder refuse root";
  const std::string result = Put(path, "a", "k", "2");
  EXPECT_EQ(result.rfind(path + ": ", 0), 0u) << result;
  EXPECT_NE(result, "written");
  EXPECT_EQ(TempDir::Read(path), "[a]\r\nk=1\r\n");
}

TEST(FileChange, NeverWaitsOnAPipeSwappedIn) {
  // A pipe and a file swap places under the path while edits and reads run:
  // each call ends, whichever it met.
  TempDir dir;
  const std::string path = dir.File("a.ini");
  const std::string file = dir.Write("file", "[a]\r\nk=1\r\n");
  const std::string pipe = dir.File("pipe");
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    bool pipeThere = false;
    while (!stop.load()) {
      if (pipeThere) {
        ::unlink(pipe.c_str());
        ::link(file.c_str(), pipe.c_str());  // a name for the file to move in by
      } else {
        ::unlink(pipe.c_str());
        ::mkfifo(pipe.c_str(), 0600);
      }
      ::rename(pipe.c_str(), path.c_str());
      pipeThere = !pipeThere;
    }
  });
  for (int i = 0; i < 300; ++i) {
    const auto result = inifile::WritePrivateProfileString("a", "k", i % 2 ? "1" : "2", path.c_str());
    EXPECT_NE(result.status, ProfileWriteStatus::InvalidName);
    try {
      inifile::FileForReading reading(path);
    } catch (const std::system_error&) {
      // a name that vanished between the look-up and the open
    }
  }
  stop = true;
  swapper.join();
}

TEST(FileChange, HandlesFilesOfOneHugeLine) {
  // A 1 GiB file without a line break, all zero bytes, holding no space:
  // scanned in blocks, never held.
  TempDir dir;
  const std::string huge = dir.File("huge.ini");
  ASSERT_EQ(::truncate(dir.Write("huge.ini", "").c_str(), 1ll << 30), 0);
  inifile::FileForReading file(huge);
  EXPECT_EQ(inifile::CountKeyLines(file.source()), 0);
  LineReader reader(file.source());
  const std::string section = "a";
  EXPECT_FALSE(inifile::ScanSection(reader, inifile::SectionRef::ByName(section)).found);
  // An edit of a long line copies it in blocks.
  const std::string big = dir.Write("big.ini", "");
  ASSERT_EQ(::truncate(big.c_str(), 32 << 20), 0);
  EXPECT_EQ(Put(big, "a", "k", "1"), "written");
  EXPECT_EQ(std::filesystem::file_size(big), (32u << 20) + 12);
}

// ---------------------------------------------------------------------------
// Batches

TEST(Batch, StagesChangesAndWritesThemAsOne) {
  TempDir dir;
  const std::string before = "[a]\r\nk=1\r\n[b]\r\nx=1\r\n";
  const std::string path = dir.Write("a.ini", before);
  const auto renames = platform::CallsMade(platform::Call::Rename);
  {
    inifile::Batch batch(path);
    EXPECT_EQ(Put(path, "a", "k", "2"), "written");
    EXPECT_EQ(Put(path, "a", "new", "3"), "written");
    EXPECT_EQ(Put(path, "b", nullptr, nullptr), "written");
    EXPECT_EQ(Put(path, "c", "z", "4"), "written");
    // Reads see the staged file; the file itself is as it was.
    char value[16];
    EXPECT_EQ(inifile::GetPrivateProfileString("a", "new", "", value, sizeof value, path.c_str()), 1u);
    EXPECT_STREQ(value, "3");
    EXPECT_EQ(TempDir::Read(path), before);
    EXPECT_FALSE(batch.Commit());
  }
  EXPECT_EQ(TempDir::Read(path), "[a]\r\nk=2\r\nnew=3\r\n[c]\r\nz=4\r\n");
  EXPECT_EQ(platform::CallsMade(platform::Call::Rename) - renames, 1u);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"a.ini"});
}

TEST(Batch, ChangesNothingUnlessCommitted) {
  TempDir dir;
  const std::string path = dir.Write("a.ini", "[a]\r\nk=1\r\n");
  const std::string missing = dir.File("new.ini");
  {
    inifile::Batch batch(path);
    EXPECT_EQ(Put(path, "a", "k", "2"), "written");
  }
  {
    inifile::Batch batch(missing);
    EXPECT_EQ(inifile::KindAt(missing), FileKind::Missing);
    EXPECT_EQ(Put(missing, "a", "k", "2"), "written");
    EXPECT_EQ(inifile::KindAt(missing), FileKind::Regular);
  }
  {
    inifile::Batch batch(missing);  // nothing staged: nothing made
    EXPECT_FALSE(batch.Commit());
  }
  EXPECT_EQ(TempDir::Read(path), "[a]\r\nk=1\r\n");
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"a.ini"});
}

TEST(Batch, HoldsTheFilesTurnForItsWholeLife) {
  TempDir dir;
  const ShortLockWait wait;
  const std::string path = dir.Write("a.ini", "[a]\r\nk=1\r\n");
  inifile::Batch batch(path);
  std::string other;
  std::thread([&] { other = Put(path, "a", "k", "9"); }).join();  // another writer
  EXPECT_EQ(other, path + ": Busy: another writer kept the file for 0.15 s");
  EXPECT_EQ(Put(path, "a", "k", "2"), "written");
  EXPECT_FALSE(batch.Commit());
  EXPECT_EQ(TempDir::Read(path), "[a]\r\nk=2\r\n");
}
