// Tests for the seam to the system: its file operations, and faults armed on
// the system calls.
#include "platform.h"

#ifdef _WIN32
#include <windows.h>
#endif
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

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

TEST(LockNameOf, GivesSpellingsThatDifferOnlyInCaseOneLockByTheSystemsOwnCaseMapping) {
  TempDir dir;
  platform::Folder folder;
  ASSERT_FALSE(platform::OpenFolder(TempDir::Utf8(dir.path()), folder));
  const struct {
    const char* what;
    std::string a, b;
  } alike[] = {
      {"ASCII", "ui.ini", "UI.INI"},
      {"Ukrainian", "\xD2\x91.ini", "\xD2\x90.ini"},                 // ґ Ґ
      {"Romanian", "\xC8\x99.ini", "\xC8\x98.ini"},                  // ș Ș
      {"Vietnamese", "\xE1\xBA\xA1.ini", "\xE1\xBA\xA0.ini"},        // ạ Ạ
      {"Kazakh", "\xD3\x99.ini", "\xD3\x98.ini"},                    // ә Ә
      {"Armenian", "\xD5\xA1.ini", "\xD4\xB1.ini"},                  // ա Ա
      {"full-width", "\xEF\xBD\x81.ini", "\xEF\xBC\xA1.ini"},        // ａ Ａ
#ifdef _WIN32
      {"a trailing dot", "f.ini", "f.ini."},
      {"trailing spaces", "f.ini", "f.ini  "},
#else
      // (Wine's own mapping keeps a final sigma as it is.)
      {"Greek final sigma", "\xCE\xBF\xCF\x82", "\xCE\xBF\xCF\x83"},  // ος οσ
#endif
  };
  for (const auto& c : alike) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(platform::LockNameOf(folder, c.a), platform::LockNameOf(folder, c.b));
  }
  // Names of ASCII letters keep their small letters, as locks always had.
  EXPECT_EQ(platform::LockNameOf(folder, "UI.INI"), platform::CompanionName("ui.ini", ".lock"));
  const struct {
    const char* what;
    std::string a, b;
  } apart[] = {
      {"accents", "e.ini", "\xC3\xA9.ini"},                          // e é
      {"other scripts", "\xE6\x97\xA5.ini", "\xE6\x9C\xAC.ini"},    // 日 本
  };
  for (const auto& c : apart) {
    SCOPED_TRACE(c.what);
    EXPECT_NE(platform::LockNameOf(folder, c.a), platform::LockNameOf(folder, c.b));
  }
#ifndef _WIN32
  // Bytes that are no UTF-8 stay as they are.
  EXPECT_EQ(platform::LockNameOf(folder, "BAD\xFF\xC3.ini"),
            platform::CompanionName("bad\xFF\xC3.ini", ".lock"));
#endif
}

TEST(CompanionName, FitsAnyNameAndTellsWhoseItIs) {
  const std::string longest(255, 'n');
  const std::string lock = platform::CompanionName(longest, ".lock");
  EXPECT_LE(platform::TemporaryNameOf(lock, ~std::uint64_t{0}).size(), 255u);
  EXPECT_LE(lock.size(), 255u);
  // Names that differ only past the cut still get different companions.
  EXPECT_NE(lock, platform::CompanionName(longest.substr(1) + "m", ".lock"));
  EXPECT_EQ(platform::CompanionName("ui.ini", ".lock").rfind(".ui.ini.", 0), 0u);
  // A holder's temporary file is named by its lock and its lock's index.
  EXPECT_EQ(platform::TemporaryNameOf(platform::CompanionName("ui.ini", ".lock"), 0x1234),
            platform::CompanionName("ui.ini", ".0000000000001234.tmp"));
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


// ---------------------------------------------------------------------------
// A file's bytes seen in memory

#ifndef _WIN32
namespace {

// `size` bytes of lines, different at every offset in a page.
std::string Pattern(std::size_t size) {
  std::string bytes;
  bytes.reserve(size);
  for (std::size_t line = 0; bytes.size() < size; ++line) {
    bytes += "key" + std::to_string(line) + "=" + std::to_string(line * 7919) + "\r\n";
  }
  bytes.resize(size);
  return bytes;
}

// A view of the file at `path`, its `size` bytes, held open with it.
struct OpenView {
  OpenView(const std::string& path, std::uint64_t size) {
    platform::Info info;
    if (platform::OpenToRead(path, file, info)) throw std::runtime_error("cannot open " + path);
    error = view.Open(file, size);
  }
  platform::Handle file;
  platform::FileView view;
  std::error_code error;
};

// A view of a new file of `size` bytes of Pattern.
struct PatternView {
  explicit PatternView(std::size_t size) : path(dir.Write("big.ini", Pattern(size))), open(path, size) {}
  TempDir dir;
  std::string path;
  OpenView open;
};

// What the view holds, read front to back as a reader does, telling it
// where it stands a MiB at a time.
std::string ReadThrough(platform::FileView& view) {
  std::string bytes;
  for (std::uint64_t at = 0; at < view.size(); at += 1 << 20) {
    const std::uint64_t to = std::min<std::uint64_t>(view.size(), at + (1 << 20));
    view.Reach(at, to);
    bytes.append(view.data() + at, to - at);
  }
  return bytes;
}

// Whether the page that holds `p` is in this process's tables of pages (its
// bit in /proc/self/pagemap): brought in, not only in the system's cache.
bool InTables(const char* p) {
  const int fd = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open /proc/self/pagemap");
  std::uint64_t entry = 0;
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const bool read = ::pread(fd, &entry, sizeof entry,
                            static_cast<off_t>(reinterpret_cast<std::uintptr_t>(p) / page * sizeof entry)) ==
                    static_cast<ssize_t>(sizeof entry);
  ::close(fd);
  if (!read) throw std::runtime_error("cannot read /proc/self/pagemap");
  return entry >> 63 != 0;
}

// The resident memory of this process, in bytes.
std::uint64_t Resident() {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

}  // namespace
#endif

TEST(FileView, GivesTheFilesBytesAndRoomToReadPastThem) {
#ifdef _WIN32
  // Not on Windows, where a mapped file could not be replaced by a writer.
  TempDir dir;
  const std::string path = dir.Write("a.ini", "[a]\r\n");
  platform::Handle file;
  platform::Info info;
  ASSERT_FALSE(platform::OpenToRead(path, file, info));
  platform::FileView view;
  EXPECT_EQ(view.Open(file, info.size), std::errc::not_supported);
  EXPECT_FALSE(view.IsOpen());
#else
  TempDir dir;
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  // Room past the bytes in their last page, not enough there, none there;
  // and a file large enough for the helper thread.
  for (const std::size_t size : {std::size_t{1}, page - platform::FileView::kPast,
                                 page - platform::FileView::kPast + 1, page, 2 * page + 1,
                                 std::size_t{(17u << 20) + 12345}}) {
    SCOPED_TRACE(size);
    const std::string bytes = Pattern(size);
    OpenView open(dir.Write("a.ini", bytes), size);
    ASSERT_FALSE(open.error) << open.error.message();
    ASSERT_TRUE(open.view.IsOpen());
    EXPECT_EQ(open.view.size(), size);
    EXPECT_EQ(ReadThrough(open.view), bytes);
    unsigned past = 0;
    for (std::size_t i = 0; i < platform::FileView::kPast; ++i) past += open.view.data()[size + i];
    EXPECT_GE(past, 0u);  // read without a fault
    EXPECT_TRUE(open.view.Whole());
  }
  // Nothing to map.
  OpenView empty(dir.Write("empty.ini", ""), 0);
  EXPECT_TRUE(empty.error);
  EXPECT_FALSE(empty.view.IsOpen());
#endif
}

TEST(FileView, ReadsAsZerosPastTheEndOfAFileShortenedUnderIt) {
#ifdef _WIN32
  GTEST_SKIP() << "no views on Windows";
#else
  TempDir dir;
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const struct {
    std::size_t size, readFirst, cut;
  } cases[] = {
      {3 * page + 100, 0, page + 10},               // to the middle of a page
      {3 * page + 100, 0, 3 * page + 50},           // within the last page: no fault
      {3 * page + 100, 2 * page, 0},                // to nothing, after reading some
      {(20u << 20) + 7, 5u << 20, (7u << 20) + 3},  // pages the helper brought in
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " cut to " << c.cut);
    const std::string bytes = Pattern(c.size);
    const std::string path = dir.Write("a.ini", bytes);
    OpenView open(path, c.size);
    ASSERT_FALSE(open.error);
    platform::FileView& view = open.view;
    view.Reach(0, c.readFirst);
    EXPECT_EQ(std::string(view.data(), c.readFirst), bytes.substr(0, c.readFirst));
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(c.cut)), 0);
    std::string seen(view.data() + c.readFirst, c.size - c.readFirst);  // no fault ends the test
    std::string expected = bytes.substr(c.readFirst, c.size - c.readFirst);
    for (std::size_t i = c.readFirst; i < c.size; ++i) {
      if (i >= c.cut) expected[i - c.readFirst] = '\0';
    }
    EXPECT_TRUE(seen == expected);
    EXPECT_FALSE(view.Whole());
  }
#endif
}

TEST(FileView, ViewsOpenedAtOnceEachCatchTheirOwnFilesShortening) {
#ifdef _WIN32
  GTEST_SKIP() << "no views on Windows";
#else
  TempDir dir;
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::string bytes = Pattern(3 * page);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 25; ++round) {
        const std::string path = dir.Write("v" + std::to_string(t) + ".ini", bytes);
        OpenView open(path, bytes.size());
        if (open.error || ::truncate(path.c_str(), static_cast<off_t>(page)) != 0) {
          ++wrong;
          continue;
        }
        const std::string seen(open.view.data(), bytes.size());
        if (seen.substr(0, page) != bytes.substr(0, page) ||
            seen.substr(page) != std::string(2 * page, '\0') || open.view.Whole()) {
          ++wrong;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
#endif
}

TEST(FileView, ShowsAChangeMadeInPlace) {
#ifdef _WIN32
  GTEST_SKIP() << "no views on Windows";
#else
  TempDir dir;
  const std::string path = dir.Write("a.ini", "[a]\r\nk=1\r\n");
  OpenView open(path, 10);
  ASSERT_FALSE(open.error);
  {
    std::fstream out(path, std::ios::in | std::ios::out | std::ios::binary);
    out.seekp(7);
    out << '2';
  }
  EXPECT_EQ(std::string(open.view.data(), 10), "[a]\r\nk=2\r\n");
  EXPECT_TRUE(open.view.Whole());
#endif
}

TEST(FileView, HoldsAFewMiBOfALargeFileAtATime) {
#ifdef _WIN32
  GTEST_SKIP() << "no views on Windows";
#else
  const std::size_t size = 96u << 20;
  PatternView big(size);
  OpenView& open = big.open;
  ASSERT_FALSE(open.error);
  const std::uint64_t before = Resident();
  std::uint64_t most = 0, sum = 0;
  for (std::uint64_t at = 0; at < size; at += 1 << 20) {
    open.view.Reach(at, at + (1 << 20));
    for (std::uint64_t i = at; i < at + (1 << 20); i += 64) sum += open.view.data()[i];
    most = std::max(most, Resident());
  }
  EXPECT_GT(sum, 0u);
  EXPECT_LT(most - before, 8u << 20);
#endif
}

TEST(FileView, BringsInThePagesAheadOfAReaderThatStandsWithinAPage) {
#ifdef _WIN32
  GTEST_SKIP() << "no views on Windows";
#else
  // A line reader's place is a line's start, anywhere in a page: at each
  // place it is given, the view's helper still brings in the pages ahead
  // (half a MiB past the place, untouched by the reader, waited for).
  PatternView big(32u << 20);
  OpenView& open = big.open;
  ASSERT_FALSE(open.error);
  std::uint64_t at = 0;
  for (int step = 0; step < 3; ++step) {
    const std::uint64_t to = at + (1 << 20) + 7;
    open.view.Reach(at, to);
    const char* ahead = open.view.data() + to + (1 << 19);
    bool in = InTables(ahead);
    for (int wait = 0; wait < 500 && !in; ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      in = InTables(ahead);
    }
    EXPECT_TRUE(in) << "step " << step;
    at = to;
  }
#endif
}

TEST(FileView, AFaultElsewhereEndsTheProgramAsItWould) {
#ifdef _WIN32
  GTEST_SKIP() << "no views on Windows";
#else
  // With the views' handler in place, a file this test maps itself and then
  // shortens faults as it would without it: the program ends by the signal
  // (or, in a sanitizer's build, by its report's abort), never reading on.
  TempDir dir;
  const std::string path = dir.Write("a.ini", Pattern(3 * 4096));
  OpenView open(path, 3 * 4096);
  ASSERT_FALSE(open.error);
  EXPECT_EXIT(
      {
        const int fd = ::open(path.c_str(), O_RDWR);
        const auto* bytes =
            static_cast<const volatile char*>(::mmap(nullptr, 3 * 4096, PROT_READ, MAP_SHARED, fd, 0));
        if (::ftruncate(fd, 0) != 0) std::_Exit(3);
        std::_Exit(bytes[2 * 4096] == 'x' ? 4 : 5);
      },
      [](int status) {
        return WIFSIGNALED(status) && (WTERMSIG(status) == SIGBUS || WTERMSIG(status) == SIGABRT);
      },
      "");
#endif
}
