// Tests for the seam to the system: its file operations, and faults armed on
// the system calls.
#include "platform.h"

#ifdef _WIN32
#include <windows.h>
#endif
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <stdexcept>

#include <gtest/gtest.h>

#include "fault.h"
#include "temp_dir.h"

TEST(InjectFault, FailsTheNamedCallAfterTheCallsLetThrough) {
  TempDir dir;
  const std::string path = dir.Write("a.ini", "0123456789");
  platform::Handle file;
  platform::Info info;
  ASSERT_FALSE(platform::OpenToRead(path, file, info));
  char buffer[4];
  std::size_t got = 0;
  {
    const platform::ScopedFault fault({platform::Call::Read, EIO, 1});
    EXPECT_FALSE(platform::ReadAt(file, 0, buffer, 4, got));  // let through
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(platform::ReadAt(file, 0, buffer, 4, got), std::errc::io_error);
    EXPECT_EQ(platform::ReadAt(file, 4, buffer, 4, got), std::errc::io_error);  // and on
  }
  EXPECT_FALSE(platform::ReadAt(file, 0, buffer, 4, got));  // cleared with the scope
}

TEST(InjectFault, APartialWriteMovesHalfThenFails) {
  TempDir dir;
  platform::Folder folder;
  ASSERT_FALSE(platform::OpenFolder(dir.path().string(), folder));
  platform::Handle file;
  ASSERT_FALSE(platform::CreatePrivate(folder, "out", file));
  std::size_t done = 0;
  {
    const platform::ScopedFault fault({platform::Call::Write, ENOSPC, 0, true});
    EXPECT_FALSE(platform::Write(file, "abcdefgh", 8, done));
    EXPECT_EQ(done, 4u);
    EXPECT_EQ(platform::Write(file, "efgh", 4, done), std::errc::no_space_on_device);
  }
  EXPECT_FALSE(platform::GiveNewFileAttributes(file));  // kept, as before a replace
  file.Close();
  EXPECT_EQ(TempDir::Read(dir.File("out")), "abcd");
}

namespace {

// This side's row for reading a file at an offset, and a stand-in for it
// that counts its calls and reads at most two bytes at a time.
#ifdef _WIN32
using ReadCall = BOOL(HANDLE, void*, DWORD, DWORD*, OVERLAPPED*);
constexpr char kReadCall[] = "ReadFile";
#else
using ReadCall = ssize_t(int, void*, std::size_t, off_t);
constexpr char kReadCall[] = "pread";
#endif
ReadCall* gOwnRead = nullptr;
int gStandInReads = 0;
#ifdef _WIN32
BOOL TwoBytesAtATime(HANDLE file, void* buffer, DWORD size, DWORD* got, OVERLAPPED* at) {
  ++gStandInReads;
  return gOwnRead(file, buffer, std::min<DWORD>(size, 2), got, at);
}
#else
ssize_t TwoBytesAtATime(int fd, void* buffer, std::size_t size, off_t offset) {
  ++gStandInReads;
  return gOwnRead(fd, buffer, std::min<std::size_t>(size, 2), offset);
}
#endif

}  // namespace

TEST(SystemCalls, NameEachRowOnceAndCoverWhatBothSidesFail) {
  std::set<std::string_view> names;
  std::set<platform::Call> calls;
  for (const platform::SystemCallRow& row : platform::SystemCalls()) {
    EXPECT_TRUE(names.insert(row.name).second) << row.name;
    calls.insert(row.call);
  }
  using platform::Call;
  for (const Call call : {Call::Open, Call::Close, Call::Read, Call::Write, Call::Sync,
                          Call::Stat, Call::SetMode, Call::Rename, Call::Remove, Call::Access}) {
    EXPECT_TRUE(calls.count(call)) << static_cast<int>(call);
  }
  // A stand-in of another type, or for a name no row has, is refused.
  EXPECT_THROW(platform::SetSystemCall<int(double)>(kReadCall, nullptr), std::invalid_argument);
  EXPECT_THROW(platform::SetSystemCall<ReadCall>("no such call", nullptr), std::invalid_argument);
}

TEST(SetSystemCall, AStandInAnswersForItsRowAfterTheArmedFaults) {
  TempDir dir;
  const std::string path = dir.Write("a.ini", "0123456789");
  platform::Handle file;
  platform::Info info;
  ASSERT_FALSE(platform::OpenToRead(path, file, info));
  char buffer[8];
  std::size_t got = 0;
  gStandInReads = 0;
  {
    const platform::ScopedStandIn standIn(kReadCall, &TwoBytesAtATime);
    gOwnRead = standIn.previous();
    EXPECT_FALSE(platform::ReadAt(file, 3, buffer, sizeof buffer, got));
    EXPECT_EQ(std::string(buffer, got), "34");
    {
      const platform::ScopedFault fault({platform::Call::Read, EIO});
      EXPECT_EQ(platform::ReadAt(file, 0, buffer, sizeof buffer, got), std::errc::io_error);
    }
    EXPECT_EQ(gStandInReads, 1);  // the failed call never reached it
  }
  EXPECT_FALSE(platform::ReadAt(file, 3, buffer, sizeof buffer, got));  // its own again
  EXPECT_EQ(std::string(buffer, got), "3456789");
  EXPECT_EQ(gStandInReads, 1);
}

TEST(JoinPath, PutsOneSeparatorBetween) {
#ifdef _WIN32
  const char* kSeparator = "\\";
#else
  const char* kSeparator = "/";
#endif
  const struct {
    std::string folder;
    std::string joined;
  } cases[] = {
      {"", "ui.ini"},
      {"game", std::string("game") + kSeparator + "ui.ini"},
      {"game/", "game/ui.ini"},
#ifdef _WIN32
      {"C:\\games\\", "C:\\games\\ui.ini"},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(platform::JoinPath(c.folder, "ui.ini"), c.joined);
  }
}

TEST(GiveNewFileAttributes, GivesTheUmasksModeOrOwnerOnlyWhenItCannotBeLearnt) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX only: the umask and mode bits";
#else
  TempDir dir;
  platform::Folder folder;
  ASSERT_FALSE(platform::OpenFolder(dir.path().string(), folder));
  const mode_t old = ::umask(022);
  for (const bool procReadable : {true, false}) {
    SCOPED_TRACE(procReadable);
    const std::string name = procReadable ? "readable" : "unreadable";
    platform::Handle file;
    ASSERT_FALSE(platform::CreatePrivate(folder, name, file));
    if (procReadable) {
      EXPECT_FALSE(platform::GiveNewFileAttributes(file));
    } else {
      // As where /proc is not mounted: the umask cannot be read.
      const platform::ScopedFault fault({platform::Call::Open, ENOENT});
      EXPECT_FALSE(platform::GiveNewFileAttributes(file));
    }
    struct stat st = {};
    ASSERT_EQ(::stat(dir.File(name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, procReadable ? 0644u : 0600u);
  }
  ::umask(old);
#endif
}

TEST(FoldedName, FoldsEverySpellingOfOneNameAlike) {
  const struct {
    std::string name;
    std::string folded;
  } cases[] = {
      {"ui.ini", "ui.ini"},
      {"UI.INI", "ui.ini"},
      {"Ui.Ini", "ui.ini"},
      {"f.ini.", "f.ini"},       // Windows drops trailing dots
      {"f.ini .. ", "f.ini"},    // and spaces
      {"...", "..."},            // unless nothing else is left
      {"\xC3\x89t\xC3\xA9.ini", "ete.ini"},         // É, é precomposed
      {"E\xCC\x81te\xCC\x81.ini", "ete.ini"},       // E and e with a combining acute
      {"Stra\xC3\x9F" "e.ini", "strasse.ini"},      // ß
      {"\xC3\x86SIR.ini", "aesir.ini"},              // Æ
      {"\xC5\x81\xC3\xB3" "d\xC5\xBA.ini", "lodz.ini"},  // Łódź (Latin Extended-A)
      {"\xC5\x92uvre", "oeuvre"},                    // Œ
      {"\xCE\xA3\xCE\x8F\xCE\xA3", "\xCF\x83\xCF\x89\xCF\x83"},  // ΣΏΣ: σωσ
      {"\xCE\xBF\xCF\x82", "\xCE\xBF\xCF\x83"},      // final sigma
      {"\xD0\x81\xD0\x9B\xD0\x9A\xD0\x90", "\xD0\xB5\xD0\xBB\xD0\xBA\xD0\xB0"},  // ЁЛКА: елка
      {"\xD0\x99", "\xD0\xB8"},                      // Й as И with its breve dropped
      {"\xE6\x97\xA5\xE6\x9C\xAC.ini", "\xE6\x97\xA5\xE6\x9C\xAC.ini"},  // other scripts stay
      {"\xC3\x97\xC3\xB7", "\xC3\x97\xC3\xB7"},      // signs stay
      {"bad\xFF\xC3.ini", "bad\xFF\xC3.ini"},         // bytes that are no UTF-8 stay
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::FoldedName(c.name), c.folded);
  }
}

TEST(CompanionName, FitsAnyNameAndTellsWhoseItIs) {
  const std::string longest(255, 'n');
  const std::string lock = platform::CompanionName(longest, ".lock");
  EXPECT_LE(platform::CompanionName(longest, ".0badf00d.tmp").size(), 255u);
  EXPECT_LE(lock.size(), 255u);
  // Names that differ only past the cut still get different companions.
  EXPECT_NE(lock, platform::CompanionName(longest.substr(1) + "m", ".lock"));
  EXPECT_EQ(platform::CompanionName("ui.ini", ".lock").rfind(".ui.ini.", 0), 0u);
  // Spellings of one name share its companions.
  EXPECT_EQ(platform::CompanionName("UI.INI", ".lock"), platform::CompanionName("ui.ini", ".lock"));
}

TEST(CompanionName, CutsAtACharacterToFitTheFoldersLimit) {
  // 127 two-byte letters: a name of 254 bytes, which a cut in bytes would
  // split in the middle of a letter.
  std::string letters;
  for (int i = 0; i < 127; ++i) letters += "\xD0\xB6";  // ж
  for (const std::size_t limit : {255u, 143u, 100u}) {
    SCOPED_TRACE(limit);
    const std::string lock = platform::CompanionName(letters, ".lock", limit);
    EXPECT_LE(lock.size(), limit);
    EXPECT_EQ(lock.substr(lock.size() - 14, 1), ".");  // ".<8 hex digits>.lock"
    // Every letter kept is whole: the part before the hash is pairs of bytes.
    const std::string kept = lock.substr(1, lock.size() - 15);
    EXPECT_EQ(kept.size() % 2, 0u);
    EXPECT_EQ(kept, letters.substr(0, kept.size()));
  }
}

TEST(CompanionsOf, NameTheLockAndTheTemporaryFileFromTheFoldedName) {
  TempDir dir;
  platform::Folder folder;
  ASSERT_FALSE(platform::OpenFolder(dir.path().string(), folder));
  const platform::Companions upper = platform::CompanionsOf(folder, "GAME.INI");
  const platform::Companions lower = platform::CompanionsOf(folder, "game.ini");
  EXPECT_EQ(upper.lock, lower.lock);
  EXPECT_EQ(upper.temporary, lower.temporary);
  EXPECT_EQ(lower.lock, platform::CompanionName("game.ini", ".lock"));
  EXPECT_EQ(lower.temporary, platform::CompanionName("game.ini", ".tmp"));
}
