// Tests for whole-file changes: what a change keeps and refuses, the file's
// turn among writers (and readers), and what is left behind.
#include "filechange.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fault.h"
#include "temp_dir.h"
#ifndef _WIN32
#include "loop_mount.h"
#include "other_user.h"
#include "unwritable_folder.h"
#endif

namespace {

using filechange::Change;
using filechange::FileKind;

std::string Replace(const std::string& path, const std::string& text) {
  Change change(path);
  const std::error_code error = change.Replace(text);
  return error ? error.message() : "written";
}

// Appends `line` to the file under one change: a read, then a write that
// stands on it.
std::error_code Append(const std::string& path, const std::string& line) {
  Change change(path);
  std::string text;
  if (change.kind() == FileKind::Regular) {
    text = filechange::ReadBytes(change.source(), 0, change.source().Size());
  }
  return change.Replace(text + line + "\n");
}

// Writers appending at once, each through its own spelling of one file's
// path: every line must arrive.
void AppendThroughEverySpelling(const std::vector<std::string>& spellings, int appends) {
  std::vector<std::thread> writers;
  std::atomic<int> failures{0};
  for (std::size_t w = 0; w < spellings.size(); ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; i < appends; ++i) {
        if (const std::error_code error = Append(spellings[w], std::to_string(w) + "." + std::to_string(i))) {
          ADD_FAILURE() << spellings[w] << ": " << error.message();
          ++failures;
        }
      }
    });
  }
  for (std::thread& writer : writers) writer.join();
  EXPECT_EQ(failures, 0);
  const std::string text = TempDir::Read(spellings[0]);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'),
            static_cast<std::ptrdiff_t>(spellings.size()) * appends);
}

// The path of `name`'s lock in `folder`, as an error names it.
std::string LockPath(const std::string& folder, const std::string& name) {
  platform::Folder opened;
  EXPECT_FALSE(platform::OpenFolder(folder, opened));
  return platform::JoinPath(folder, platform::LockNameOf(opened, name));
}

// What a writer killed in the middle of an edit of `name` in `folder`
// leaves: its lock, which nobody holds, and the path of its temporary file
// (made by `makeTemporary`, when given).
struct DeadWriter {
  std::string lock;
  std::string temporary;
};
DeadWriter LeaveDeadWriter(const std::string& folder, const std::string& name,
                           const std::function<void(const std::string&)>& makeTemporary = {}) {
  platform::Folder opened;
  EXPECT_FALSE(platform::OpenFolder(folder, opened));
  const std::string lockName = platform::LockNameOf(opened, name);
  DeadWriter dead{platform::JoinPath(folder, lockName), {}};
  TempDir::WriteFile(dead.lock, "");
  platform::Handle lock;
  platform::Info info;
  EXPECT_FALSE(platform::OpenToRead(dead.lock, lock, info));
  dead.temporary = platform::JoinPath(folder, platform::TemporaryNameOf(lockName, info.id.index));
  if (makeTemporary) makeTemporary(dead.temporary);
  return dead;
}

#ifndef _WIN32

struct stat StatOf(const std::string& path) {
  struct stat st = {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

#endif

// Stand-ins for this side's rows that move bytes: each moves at most a few
// bytes per call, as a system may (a pipe, a signal, a network file system).
#ifdef _WIN32
using WriteCall = BOOL(HANDLE, const void*, DWORD, DWORD*);
using ReadCall = BOOL(HANDLE, void*, DWORD, DWORD*, OVERLAPPED*);
constexpr char kWriteCall[] = "WriteFile";
constexpr char kReadCall[] = "ReadFile";
WriteCall* gOwnWrite = nullptr;
ReadCall* gOwnRead = nullptr;
BOOL FewBytesWritten(HANDLE file, const void* data, DWORD size, DWORD* done) {
  return gOwnWrite(file, data, std::min<DWORD>(size, 3), done);
}
BOOL FewBytesRead(HANDLE file, void* buffer, DWORD size, DWORD* got, OVERLAPPED* at) {
  return gOwnRead(file, buffer, std::min<DWORD>(size, 5), got, at);
}
#else
using WriteCall = ssize_t(int, const void*, std::size_t);
using ReadCall = ssize_t(int, void*, std::size_t, off_t);
using CopyCall = ssize_t(int, off_t*, int, std::size_t);
constexpr char kWriteCall[] = "write";
constexpr char kReadCall[] = "pread";
WriteCall* gOwnWrite = nullptr;
ReadCall* gOwnRead = nullptr;
CopyCall* gOwnCopy = nullptr;
ssize_t FewBytesWritten(int fd, const void* data, std::size_t size) {
  return gOwnWrite(fd, data, std::min<std::size_t>(size, 3));
}
ssize_t FewBytesRead(int fd, void* buffer, std::size_t size, off_t offset) {
  return gOwnRead(fd, buffer, std::min<std::size_t>(size, 5), offset);
}
ssize_t FewBytesCopied(int from, off_t* at, int to, std::size_t size) {
  return gOwnCopy(from, at, to, std::min<std::size_t>(size, 7));
}
#endif

class ShortTurnWait {
 public:
  ShortTurnWait() { filechange::SetTurnWait(std::chrono::milliseconds(150)); }
  ~ShortTurnWait() { filechange::SetTurnWait(std::chrono::seconds(10)); }
};

#ifndef _WIN32
// A child process running `step`; Wait gives its exit status.
class Child {
 public:
  explicit Child(const std::function<int()>& step) : pid_(::fork()) {
    if (pid_ == 0) ::_exit(step());
  }
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  bool Running() { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }
  int Wait() {
    int status = 0;
    if (pid_ <= 0 || ::waitpid(pid_, &status, 0) != pid_) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_;
};

// A pipe a child writes one byte to when it is ready.
class Signal {
 public:
  Signal() { EXPECT_EQ(::pipe(fds_), 0); }
  ~Signal() {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  void Give() { EXPECT_EQ(::write(fds_[1], "x", 1), 1); }
  bool Await() {
    char c;
    return ::read(fds_[0], &c, 1) == 1;
  }

 private:
  int fds_[2];
};

bool BecomeNobody() {
  return ::setgroups(0, nullptr) == 0 && ::setresgid(65534, 65534, 65534) == 0 &&
         ::setresuid(65534, 65534, 65534) == 0;
}

// Takes the file's turn, starts its temporary file, and ends without a word,
// as a writer killed mid-edit does.
void DieHoldingTheTurn(const std::string& folderPath, const std::string& name) {
  Child writer([&] {
    platform::Folder folder;
    platform::Turn turn;
    bool taken = false;
    platform::Obstacle obstacle;
    platform::Handle file;
    std::size_t done = 0;
    if (platform::OpenFolder(folderPath, folder) ||
        platform::TryTakeTurn(folder, name, turn, taken, obstacle) || !taken ||
        platform::CreatePrivate(folder, turn.temporaryName(), file) ||
        platform::Write(file, "half", 4, done)) {
      return 1;
    }
    ::raise(SIGKILL);
    return 2;
  });
  EXPECT_EQ(writer.Wait(), 128 + SIGKILL);
}

#endif

}  // namespace

// ---------------------------------------------------------------------------
// What a change keeps

TEST(Change, KeepsModeOwnerAndLinks) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX only: modes, owners and symbolic links (the Windows writer keeps attributes: KeepsHiddenAndRefusesReadOnlyOnWindows)";
#else
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, as CI runs: giving a file to another user";
  TempDir dir;
  // Root may give the file back to its owner, so the setuid bit stays.
  const std::string owned = dir.Write("owned.ini", "[a]\r\nk=1\r\n");
  ASSERT_EQ(::chown(owned.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(owned.c_str(), 04750), 0);
  EXPECT_EQ(Replace(owned, "[a]\r\nk=2\r\n"), "written");
  EXPECT_EQ(StatOf(owned).st_uid, 65534u);
  EXPECT_EQ(StatOf(owned).st_gid, 65534u);
  EXPECT_EQ(StatOf(owned).st_mode & 07777, 04750u);

  // A link, and a dangling link, stay links; their targets are written.
  std::filesystem::create_directory(dir.File("mods"));
  const std::string target = dir.Write("mods/rules.ini", "[a]\r\n");
  std::filesystem::create_symlink("mods/rules.ini", dir.File("link.ini"));
  std::filesystem::create_symlink("mods/new.ini", dir.File("dangling.ini"));
  EXPECT_EQ(Replace(dir.File("link.ini"), "1"), "written");
  EXPECT_EQ(Replace(dir.File("dangling.ini"), "2"), "written");
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("link.ini")));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("dangling.ini")));
  EXPECT_EQ(TempDir::Read(target), "1");
  EXPECT_EQ(TempDir::Read(dir.File("mods/new.ini")), "2");

  // A name of the longest length a name may have.
  const std::string longest = dir.File(std::string(251, 'n') + ".ini");
  EXPECT_EQ(Replace(longest, "1"), "written");
  EXPECT_EQ(Replace(longest, "2"), "written");
  EXPECT_EQ(TempDir::Read(longest), "2");
  EXPECT_EQ(dir.Entries().size(), 5u);  // nothing left beside the files
#endif
}

TEST(Change, GivesNewFilesTheUmasksMode) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX only: the umask";
#else
  TempDir dir;
  for (const mode_t mask : {027, 077, 002}) {
    SCOPED_TRACE(mask);
    const mode_t old = ::umask(mask);
    const std::string path = dir.File("new" + std::to_string(mask) + ".ini");
    EXPECT_EQ(Replace(path, "[a]\r\n"), "written");
    ::umask(old);
    EXPECT_EQ(StatOf(path).st_mode & 0777, 0666u & ~mask);
  }
#endif
}

TEST(Change, CopiesAclsAndExtendedAttributesOrFails) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX only: POSIX access control lists and extended attributes";
#else
  TempDir dir;
  const std::string path = dir.Write("a.ini", "[a]\r\n");
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  // user::rw- user:65534:r-- group::r-- mask::r-- other::---, as the kernel stores it.
  const auto entry = [](std::uint16_t tag, std::uint16_t perm, std::uint32_t id) {
    std::string bytes(8, '\0');
    std::memcpy(bytes.data(), &tag, 2);
    std::memcpy(bytes.data() + 2, &perm, 2);
    std::memcpy(bytes.data() + 4, &id, 4);
    return bytes;
  };
  const std::uint32_t version = 2, none = 0xFFFFFFFF;
  std::string acl(reinterpret_cast<const char*>(&version), 4);
  acl += entry(0x01, 6, none) + entry(0x02, 4, 65534) + entry(0x04, 4, none) +
         entry(0x10, 4, none) + entry(0x20, 0, none);
  if (::setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0 ||
      ::setxattr(path.c_str(), "user.origin", "mod", 3, 0) != 0) {
    GTEST_SKIP() << "this file system keeps no ACLs or user attributes";
  }
  const auto xattr = [&](const char* name) {
    char value[256];
    const ssize_t n = ::getxattr(path.c_str(), name, value, sizeof value);
    return n < 0 ? std::string("<none>") : std::string(value, static_cast<std::size_t>(n));
  };
  EXPECT_EQ(Replace(path, "[b]\r\n"), "written");
  EXPECT_EQ(xattr("system.posix_acl_access"), acl);
  EXPECT_EQ(xattr("user.origin"), "mod");
  EXPECT_EQ(StatOf(path).st_mode & 0777, 0640u);

  // An ACL that cannot be given fails the change: no edit widens access.
  {
    const platform::ScopedFault fault({platform::Call::SetAcl, EPERM});
    EXPECT_EQ(Replace(path, "[c]\r\n"), std::make_error_code(std::errc::operation_not_permitted).message());
  }
  EXPECT_EQ(TempDir::Read(path), "[b]\r\n");
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"a.ini"});
#endif
}

TEST(Change, NeverOpensOrReplacesWhatIsNotARegularFile) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX only: FIFOs and device nodes in a folder";
#else
  TempDir dir;
  std::filesystem::create_directory(dir.File("d.ini"));
  const std::string fifo = dir.File("p.ini");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A writer waits for a reader of the pipe: no change may release it.
  Child writer([&] { return ::open(fifo.c_str(), O_WRONLY) >= 0 ? 0 : 1; });
  EXPECT_EQ(Replace(dir.File("d.ini"), "x"), "Is a directory");
  EXPECT_EQ(Replace(fifo, "x"), "Not a regular file");
  EXPECT_EQ(Change(fifo).Remove().message(), "Not a regular file");
  EXPECT_EQ(filechange::Version(fifo).kind(), FileKind::Other);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(writer.Running()) << "the pipe was opened";
  EXPECT_TRUE(S_ISFIFO(StatOf(fifo).st_mode));
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"d.ini", "p.ini"}));
#endif
}

TEST(Change, RefusesUtf16TextButMayReplaceItWhole) {
  TempDir dir;
  // With a byte-order mark, and without one (little- and big-endian), the
  // first character in Latin-1 or past it (中=1).
  for (const std::string& utf16 : {std::string("\xFF\xFE[\0a\0]\0\r\0\n\0", 12),
                                  std::string("[\0a\0]\0\r\0\n\0", 10),
                                  std::string("\0[\0a\0]\0\r\0\n", 10),
                                  std::string("\x2D\x4E=\0" "1\0", 6)}) {
    SCOPED_TRACE(utf16.size());
    const std::string path = dir.Write("u.ini", utf16);
    // Splices planned by single-byte rules are refused, even one that
    // covers the whole file.
    for (const filechange::Splice& splice :
         {filechange::Splice{0, 0, "x"}, filechange::Splice{0, filechange::npos, ""}}) {
      EXPECT_EQ(Change(path).Commit({splice}).message(),
                "Encoding not supported: the file is UTF-16 or UTF-32 text");
      EXPECT_EQ(TempDir::Read(path), utf16);
    }
    EXPECT_EQ(Replace(path, "[a]\r\n"), "written");
    EXPECT_EQ(TempDir::Read(path), "[a]\r\n");
  }
}

TEST(LooksUtf16Or32, TellsUtf16AndUtf32TextWithOrWithoutAMark) {
  const struct {
    std::string head;
    bool utf;
  } cases[] = {
      {std::string("\xFF\xFE[\0", 4), true},        // UTF-16LE, marked
      {std::string("\xFE\xFF\0[", 4), true},        // UTF-16BE, marked
      {std::string("\xFF\xFE\0\0", 4), true},      // UTF-32LE, marked
      {std::string("\0\0\xFE\xFF", 4), true},      // UTF-32BE, marked
      {std::string("[\0a\0", 4), true},             // UTF-16LE
      {std::string("\0[\0a", 4), true},             // UTF-16BE
      {std::string("\xE9\0", 2), true},             // UTF-16LE, é first
      {std::string("[\0\0\0", 4), true},           // UTF-32LE
      {std::string("\0\0\0[", 4), true},           // UTF-32BE
      {std::string("\x2D\x4E=\0" "1\0", 6), true},     // UTF-16LE, 中=1
      {std::string("\x4E\x2D\0=\0" "1", 6), true},     // UTF-16BE, 中=1
      {std::string("\x16\x04=\0", 4), true},        // UTF-16LE, Ж=
      {std::string("\x2D\x4E\x87\x65\n\0", 6), true},  // UTF-16LE, 中文 and a line feed
      {std::string("\x2D\x4E\0\0=\0\0\0", 8), true},  // UTF-32LE, 中=
      {"[a]\r", false},
      {"\xEF\xBB\xBF[", false},                     // UTF-8's mark
      {"\xE4\xB8\xAD=1\r\n", false},                 // UTF-8, 中=1
      {std::string("a=1\r\nb=\0", 8), false},         // a NUL past the first line
      {"[", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.head));
    EXPECT_EQ(filechange::LooksUtf16Or32(c.head), c.utf);
  }
}

TEST(Change, SyncsTheFileAndThenItsFolder) {
  TempDir dir;
  const std::string path = dir.Write("a.ini", "[a]\r\n");
  const auto syncs = platform::CallsMade(platform::Call::Sync);
  const auto renames = platform::CallsMade(platform::Call::Rename);
  EXPECT_EQ(Replace(path, "[b]\r\n"), "written");
#ifdef _WIN32
  // The rename is written through (MOVEFILE_WRITE_THROUGH): no call syncs
  // the folder.
  EXPECT_EQ(platform::CallsMade(platform::Call::Sync) - syncs, 1u);
#else
  EXPECT_EQ(platform::CallsMade(platform::Call::Sync) - syncs, 2u);
#endif
  EXPECT_EQ(platform::CallsMade(platform::Call::Rename) - renames, 1u);
}

TEST(Change, SaysWhenTheFoldersSyncFailsButNotWhenTheSystemCannotSyncFolders) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows writes the replace through to disk; a folder has no sync of its own";
#else
  // The second sync is the folder's, after the new version is in place: a
  // disk error there is said (the edit may not outlive a power failure); a
  // file system that cannot sync folders is no failure.
  const struct {
    int error;
    std::error_code said;
  } cases[] = {{EIO, std::make_error_code(std::errc::io_error)}, {EINVAL, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    TempDir dir;
    const std::string path = dir.Write("a.ini", "[a]\r\n");
    {
      const platform::ScopedFault fault({platform::Call::Sync, c.error, 1});
      EXPECT_EQ(Change(path).Replace("[b]\r\n"), c.said);
    }
    EXPECT_EQ(TempDir::Read(path), "[b]\r\n");
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"a.ini"});
  }
#endif
}

TEST(Change, MovesEveryByteWhereTheSystemMovesFewerThanAsked) {
  TempDir dir;
  std::string tail;
  for (int i = 0; i < 500; ++i) tail += "z" + std::to_string(i) + "=1\r\n";
  const std::string path = dir.Write("a.ini", "[a]\r\nk=1\r\n" + tail);
  const platform::ScopedStandIn writes(kWriteCall, &FewBytesWritten);
  const platform::ScopedStandIn reads(kReadCall, &FewBytesRead);
  gOwnWrite = writes.previous();
  gOwnRead = reads.previous();
#ifndef _WIN32
  const platform::ScopedStandIn copies("copy_file_range", &FewBytesCopied);
  gOwnCopy = copies.previous();
#endif
  Change change(path);
  EXPECT_EQ(filechange::ReadBytes(change.source(), 0, 12), "[a]\r\nk=1\r\nz0");
  EXPECT_FALSE(change.Commit({{5, 8, "k=22"}}));
  EXPECT_EQ(TempDir::Read(path), "[a]\r\nk=22\r\n" + tail);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"a.ini"});
}

TEST(Change, FailedStepsLeaveTheFileAndNothingBeside) {
  // Each step failed the same way on both sides of the seam.
  TempDir dir;
  const std::string path = dir.Write("a.ini", "[a]\r\nk=1\r\n");
  const struct {
    platform::Fault fault;
    std::errc error;
  } cases[] = {
      {{platform::Call::Write, ENOSPC, 0, true}, std::errc::no_space_on_device},
      {{platform::Call::Sync, EIO}, std::errc::io_error},
      {{platform::Call::SetMode, EPERM}, std::errc::operation_not_permitted},
      {{platform::Call::Rename, EACCES}, std::errc::permission_denied},
      {{platform::Call::Read, EIO}, std::errc::io_error},
      {{platform::Call::Access, EROFS}, std::errc::read_only_file_system},
#ifndef _WIN32
      // Windows copies through memory and locks by sharing: no such calls.
      {{platform::Call::Copy, EIO, 0, true}, std::errc::io_error},
      {{platform::Call::Lock, ENOLCK}, std::errc::no_lock_available},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::make_error_code(c.error).message());
    std::error_code error;
    {
      const platform::ScopedFault fault(c.fault);
      try {
        error = Change(path).Commit({{5, 8, "k=22"}});
      } catch (const std::system_error& thrown) {
        error = thrown.code();  // a read that fails throws
      }
    }
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(TempDir::Read(path), "[a]\r\nk=1\r\n");
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"a.ini"});
  }
}

// ---------------------------------------------------------------------------
// The turn

TEST(Change, WaitsBoundedlyForALiveWriterOfTheSameFileOnly) {
  TempDir dir;
  const ShortTurnWait wait;
  const std::string path = dir.Write("a.ini", "[a]\r\n");
  {
    Change holder(path);
    ASSERT_FALSE(holder.error());
    EXPECT_EQ(Replace(path, "other"), "Busy: another writer kept the file for 0.15 s");
    // Turns are per file: a writer of another file, even a new one in the
    // same folder, does not wait.
    Change newFile(dir.File("one.ini"));
    EXPECT_EQ(Replace(dir.File("other.ini"), "x"), "written");
    EXPECT_FALSE(newFile.Replace("y"));
    EXPECT_FALSE(holder.Replace("mine"));
  }
  EXPECT_EQ(TempDir::Read(path), "mine");
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"a.ini", "one.ini", "other.ini"}));
}

TEST(Change, AZeroWaitTriesTheTurnOnce) {
  TempDir dir;
  const std::string path = dir.Write("a.ini", "old");
  filechange::SetTurnWait(std::chrono::minutes(1));  // waiting that long would fail below
  const auto start = std::chrono::steady_clock::now();
  {
    Change holder(path);
    Change tried(path, std::chrono::milliseconds(0));
    EXPECT_EQ(tried.error(), filechange::Errc::Busy);
    EXPECT_EQ(tried.Replace("tried").message(), "Busy: another writer kept the file for 60 s");
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  filechange::SetTurnWait(std::chrono::seconds(10));
  EXPECT_FALSE(Change(path, std::chrono::milliseconds(0)).Replace("new"));
  EXPECT_EQ(TempDir::Read(path), "new");
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"a.ini"});
}

TEST(Change, AReaderNeverKeepsAWriterWaiting) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX only: a reader of another user (setuid)";
#else
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, as CI runs: a reader of another user";
  TempDir dir;
  const ShortTurnWait wait;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const std::string path = dir.Write("a.ini", "[a]\r\n");
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  // Another user who may only read the file and its folder locks what he can.
  Signal ready;
  Child reader([&] {
    if (!BecomeNobody()) return 1;
    const int file = ::open(path.c_str(), O_RDONLY);
    const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    if (file < 0 || folder < 0 || ::flock(file, LOCK_EX) != 0 || ::flock(folder, LOCK_EX) != 0) {
      return 1;
    }
    // Nor can he hold the file's turn: he may not create its lock.
    Change change(path);
    if (change.error() != std::errc::permission_denied) return 2;
    ready.Give();
    ::pause();
    return 0;
  });
  ASSERT_TRUE(ready.Await());
  EXPECT_EQ(Replace(path, "[b]\r\n"), "written");
  EXPECT_EQ(Replace(dir.File("new.ini"), "[c]\r\n"), "written");
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"a.ini", "new.ini"}));
#endif
}

TEST(Change, TakesOverTheTurnOfAWriterThatEndedAndClearsWhatItLeft) {
#ifdef _WIN32
  GTEST_SKIP() << "fork; on Windows a killed child process (TakesTheTurnOfAKilledWriterOnWindows)";
#else
  TempDir dir;
  const ShortTurnWait wait;  // a live holder would make this Busy
  const std::string path = dir.Write("a.ini", "[a]\r\n");
  DieHoldingTheTurn(dir.path().string(), "a.ini");
  EXPECT_EQ(dir.Entries().size(), 3u);  // the file, the dead writer's lock and temporary file
  {
    Change change(path);
    EXPECT_FALSE(change.error());
    EXPECT_FALSE(change.Commit({}));  // even a change that finds nothing to do clears up
  }
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"a.ini"});
  EXPECT_EQ(TempDir::Read(path), "[a]\r\n");
#endif
}

TEST(Change, TakersOfEndedTurnsNeverBothWin) {
#ifdef _WIN32
  GTEST_SKIP() << "fork and flock: POSIX only (a Windows turn ends with its holder, nothing to take over)";
#else
  // Writers append to one file while turns keep being left by writers that
  // die holding them: every append must survive.
  TempDir dir;
  const std::string path = dir.File("log.ini");
  constexpr int kWriters = 5, kAppends = 30;
  std::vector<std::unique_ptr<Child>> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.push_back(std::make_unique<Child>([&, w] {
      for (int i = 0; i < kAppends; ++i) {
        if (w == 0 && i % 5 == 0) DieHoldingTheTurn(dir.path().string(), "log.ini");
        if (Append(path, std::to_string(w) + "." + std::to_string(i))) return 1;
      }
      return 0;
    }));
  }
  for (auto& writer : writers) EXPECT_EQ(writer->Wait(), 0);
  const std::string text = TempDir::Read(path);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), kWriters * kAppends);
  for (int w = 0; w < kWriters; ++w) {
    for (int i = 0; i < kAppends; ++i) {
      EXPECT_NE(text.find(std::to_string(w) + "." + std::to_string(i) + "\n"), std::string::npos);
    }
  }
  // The last dead writer's leftovers go with the next change.
  EXPECT_FALSE(Change(path).Commit({}));
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"log.ini"});
#endif
}

TEST(Change, WritersInAFolderTheyMayEnterButNotListTakeTurnsAlike) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX only: permission bits of another user";
#else
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, as CI runs: a folder only others may list";
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const std::string folder = dir.File("hidden");
  ASSERT_EQ(::mkdir(folder.c_str(), 0311), 0);
  ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 0311), 0);
  const std::string path = folder + "/new.ini";
  std::vector<std::unique_ptr<Child>> writers;
  for (int w = 0; w < 6; ++w) {
    writers.push_back(std::make_unique<Child>([&, w] {
      if (!BecomeNobody()) return 1;
      if (w == 0) DieHoldingTheTurn(folder, "new.ini");
      for (int i = 0; i < 5; ++i) {
        if (Append(path, std::to_string(w) + "." + std::to_string(i))) return 2;
      }
      return 0;
    }));
  }
  for (auto& writer : writers) EXPECT_EQ(writer->Wait(), 0);
  const std::string text = TempDir::Read(path);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 30);
  EXPECT_EQ(RunAsNobody([&] { return Change(path).Commit({}) ? 1 : 0; }), 0);
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    left.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(left, std::vector<std::string>{"new.ini"});
#endif
}

// ---------------------------------------------------------------------------
// Other users and odd files

TEST(Change, DoesWhatAPlainWriteMayDoAsAnotherUser) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX only: other users (setuid)";
#else
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, as CI runs: becoming another user";
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  // Root's read-only file in a folder anyone may write: refused, untouched.
  const std::string readOnly = dir.Write("ro.ini", "[a]\r\nk=1\r\n");
  ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);
  EXPECT_EQ(RunAsNobody([&] { return Replace(readOnly, "x") == "Permission denied" ? 0 : 1; }), 0);
  EXPECT_EQ(TempDir::Read(readOnly), "[a]\r\nk=1\r\n");
  EXPECT_EQ(StatOf(readOnly).st_uid, 0u);

  // Root's setuid file anyone may write: the writer cannot give it back to
  // root, so it becomes the writer's without the setuid and setgid bits,
  // and the group it could not keep loses the old group's rights.
  const std::string shared = dir.Write("shared.ini", "[a]\r\nk=1\r\n");
  ASSERT_EQ(::chmod(shared.c_str(), 06666), 0);
  EXPECT_EQ(RunAsNobody([&] { return Replace(shared, "[a]\r\nk=2\r\n") == "written" ? 0 : 1; }), 0);
  EXPECT_EQ(TempDir::Read(shared), "[a]\r\nk=2\r\n");
  EXPECT_EQ(StatOf(shared).st_uid, 65534u);
  EXPECT_EQ(StatOf(shared).st_mode & 07777, 0606u);

  // The editor owns the file but is not in its group: the new group must
  // not read what only the old one could.
  const std::string secret = dir.Write("secret.ini", "Password=x\r\n");
  ASSERT_EQ(::chown(secret.c_str(), 65534, 0), 0);
  ASSERT_EQ(::chmod(secret.c_str(), 0640), 0);
  EXPECT_EQ(RunAsNobody([&] { return Replace(secret, "Password=y\r\n") == "written" ? 0 : 1; }), 0);
  EXPECT_EQ(StatOf(secret).st_gid, 65534u);
  EXPECT_EQ(StatOf(secret).st_mode & 07777, 0600u);
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"ro.ini", "secret.ini", "shared.ini"}));
#endif
}

TEST(Change, FollowsALinkOnlyWhereTheKernelWould) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX only: Linux's protected symbolic links";
#else
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, as CI runs: another user's link";
  const char* setting = "/proc/sys/fs/protected_symlinks";
  const std::string was = TempDir::Read(setting);
  TempDir::WriteFile(setting, "1");
  if (TempDir::Read(setting) != "1\n") GTEST_SKIP() << "fs.protected_symlinks cannot be set here";
  struct Restore {
    std::string value;
    ~Restore() { TempDir::WriteFile("/proc/sys/fs/protected_symlinks", value); }
  } restore{was};

  TempDir dir;
  const std::string target = dir.Write("ui.ini", "[a]\r\n");
  const std::string shared = dir.File("shared");
  ASSERT_EQ(::mkdir(shared.c_str(), 01777), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  const std::string planted = shared + "/planted.ini";
  const std::string own = shared + "/own.ini";
  ASSERT_EQ(::symlink(target.c_str(), planted.c_str()), 0);
  ASSERT_EQ(::lchown(planted.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::symlink(target.c_str(), own.c_str()), 0);
  EXPECT_EQ(Replace(planted, "[evil]\r\n"), "Permission denied");
  EXPECT_EQ(Change(planted).Remove().message(), "Permission denied");
  EXPECT_EQ(TempDir::Read(target), "[a]\r\n");
  EXPECT_EQ(Replace(own, "[b]\r\n"), "written");  // the follower's own link
  EXPECT_EQ(TempDir::Read(target), "[b]\r\n");
#endif
}

TEST(Change, AFolderThatRefusesNewFilesFailsTheWrite) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX only: a folder made to refuse files by its mode";
#else
  TempDir dir;
  const std::string path = dir.Write("a.ini", "[a]\r\nk=1\r\n");
  const UnwritableFolder folder(dir.path().string());
  if (!folder.refuses()) GTEST_SKIP() << "this file system cannot make a folder refuse root";
  EXPECT_NE(Replace(path, "x"), "written");
  EXPECT_EQ(TempDir::Read(path), "[a]\r\nk=1\r\n");
#endif
}

TEST(Change, NeverWaitsOnAPipeSwappedIn) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX only: FIFOs";
#else
  // A pipe and a file swap places under the path while changes and reads
  // run: each call ends, whichever it met.
  TempDir dir;
  const std::string path = dir.File("a.ini");
  const std::string file = dir.Write("file", "[a]\r\nk=1\r\n");
  const std::string pipe = dir.File("pipe");
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    bool pipeThere = false;
    while (!stop.load()) {
      ::unlink(pipe.c_str());
      if (pipeThere) {
        ::link(file.c_str(), pipe.c_str());  // a name for the file to move in by
      } else {
        ::mkfifo(pipe.c_str(), 0600);
      }
      ::rename(pipe.c_str(), path.c_str());
      pipeThere = !pipeThere;
    }
  });
  for (int i = 0; i < 300; ++i) {
    Replace(path, i % 2 ? "1" : "2");
    try {
      filechange::Version reading(path);
    } catch (const std::system_error&) {
      // a name that vanished between the look-up and the open
    }
  }
  stop = true;
  swapper.join();
#endif
}

TEST(Change, RemovesAFileUnderItsTurn) {
  TempDir dir;
  const ShortTurnWait wait;
  const std::string path = dir.Write("ui.ini", "x");
  EXPECT_FALSE(Change(dir.File("missing.ini")).Remove());
  EXPECT_FALSE(Change(dir.File("no/such/folder.ini")).Remove());
  {
    Change holder(path);
    EXPECT_EQ(Change(path).Remove().message(), "Busy: another writer kept the file for 0.15 s");
  }
  EXPECT_EQ(TempDir::Read(path), "x");
  EXPECT_FALSE(Change(path).Remove());
  EXPECT_TRUE(dir.Entries().empty());
}

// ---------------------------------------------------------------------------
// One file, one turn, whatever its spelling

TEST(Change, SpellingsThatFoldAlikeShareOneTurn) {
  // Even where case counts (and the two are two files), they only wait.
  TempDir dir;
  const ShortTurnWait wait;
  Change holder(dir.File("Rules.INI"));
  ASSERT_FALSE(holder.error());
  EXPECT_EQ(Replace(dir.File("rules.ini"), "x"), "Busy: another writer kept the file for 0.15 s");
  EXPECT_EQ(Replace(dir.File("rules2.ini"), "x"), "written");
}

// Names whose letters differ only in case, in scripts past Latin-1:
// Ukrainian ґ Ґ, Romanian ș Ș, Vietnamese ạ Ạ, Kazakh ә Ә, Armenian ա Ա and
// full-width ａ Ａ.
const std::pair<std::string, std::string> kCasePairs[] = {
    {"\xD2\x91.ini", "\xD2\x90.ini"},         {"\xC8\x99.ini", "\xC8\x98.ini"},
    {"\xE1\xBA\xA1.ini", "\xE1\xBA\xA0.ini"}, {"\xD3\x99.ini", "\xD3\x98.ini"},
    {"\xD5\xA1.ini", "\xD4\xB1.ini"},         {"\xEF\xBD\x81.ini", "\xEF\xBC\xA1.ini"},
};

TEST(Change, EverySpellingOfAFileTakesItsOneTurnWhereCaseIsIgnored) {
#ifdef _WIN32
  // Windows reaches one file by its case, its trailing dots and spaces, and
  // its short name.
  TempDir dir;
  const std::string path = dir.Write("long-file-name.ini", "");
  wchar_t shortPath[MAX_PATH];
  const DWORD n = GetShortPathNameW(std::filesystem::u8path(path).wstring().c_str(), shortPath, MAX_PATH);
  std::vector<std::string> spellings{path, dir.File("LONG-FILE-NAME.INI"), path + ".", path + " "};
  ASSERT_TRUE(n > 0 && n < MAX_PATH);
  spellings.push_back(TempDir::Utf8(std::filesystem::path(std::wstring(shortPath, n))));
  EXPECT_NE(spellings.back(), path) << "no short name to spell it by";
  for (const std::string& spelling : spellings) EXPECT_EQ(TempDir::Read(spelling), "") << spelling;
  AppendThroughEverySpelling(spellings, 12);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"long-file-name.ini"});
  // New files in letters past Latin-1, made at once by both spellings.
  for (const auto& [small, capital] : kCasePairs) {
    SCOPED_TRACE(small);
    AppendThroughEverySpelling({dir.File(small), dir.File(capital)}, 8);
    std::filesystem::remove(TempDir::Path(dir.File(small)));
  }
#else
  const LoopMount mount(LoopMount::Kind::NtfsIgnoringCase);
  if (!mount.ready()) GTEST_SKIP() << mount.why();
  AppendThroughEverySpelling({mount.File("f.ini"), mount.File("F.INI"), mount.File("F.ini")}, 25);
  // Letters in any script the file system folds, each pair creating its
  // file at once.
  for (const auto& [small, capital] : kCasePairs) {
    SCOPED_TRACE(small);
    AppendThroughEverySpelling({mount.File(small), mount.File(capital)}, 8);
    std::filesystem::remove(TempDir::Path(mount.File(small)));
  }
  // A name of two-byte letters as long as a name may be: its lock's name is
  // cut at a letter, so the lock can be made where names are UTF-16.
  std::string letters;
  for (int i = 0; i < 127; ++i) letters += "\xD0\xB6";
  EXPECT_EQ(Replace(mount.File(letters), "x"), "written");
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(mount.path())) {
    left.push_back(TempDir::Utf8(entry.path().filename()));
  }
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"f.ini", letters}));
#endif
}

TEST(Change, AComposedAndADecomposedAccentTakeOneTurnWhereTheFolderFoldsBoth) {
#ifdef _WIN32
  GTEST_SKIP() << "Linux only: an ext4 folder that ignores case";
#else
  const LoopMount mount(LoopMount::Kind::Ext4Casefold);
  if (!mount.ready()) GTEST_SKIP() << mount.why();
  // é composed (U+00E9) and as e with a combining acute, each in both cases.
  const std::string folder = mount.File("folded");
  TempDir::WriteFile(folder + "/\xC3\xA9t\xC3\xA9.ini", "");
  AppendThroughEverySpelling({folder + "/\xC3\xA9t\xC3\xA9.ini", folder + "/e\xCC\x81te\xCC\x81.ini",
                              folder + "/E\xCC\x81TE\xCC\x81.INI", folder + "/\xC3\x89T\xC3\x89.ini"},
                             12);
  for (const auto& [small, capital] : kCasePairs) {
    SCOPED_TRACE(small);
    TempDir::WriteFile(folder + "/" + small, "");
    AppendThroughEverySpelling({folder + "/" + small, folder + "/" + capital}, 8);
  }
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) left.push_back(entry.path().filename());
  EXPECT_EQ(left.size(), std::size(kCasePairs) + 1);
  for (const std::string& name : left) EXPECT_EQ(name.find(".lock"), std::string::npos) << name;
#endif
}

// ---------------------------------------------------------------------------
// The lock's name: only a writer's lock file stands there

TEST(Change, ARemovedLockLosesTheTurnAndWritesNothing) {
  TempDir dir;
  const std::string path = dir.Write("a.ini", "old\n");
  const std::string lock = LockPath(TempDir::Utf8(dir.path()), "a.ini");
  auto holder = std::make_unique<Change>(path);
  ASSERT_FALSE(holder->error());
#ifdef _WIN32
  // Nobody can remove a lock its holder keeps open.
  EXPECT_FALSE(DeleteFileW(std::filesystem::u8path(lock).wstring().c_str()));
  EXPECT_FALSE(holder->Replace("first\n"));
  EXPECT_EQ(TempDir::Read(path), "first\n");
#else
  // A clean-up of dot files removes it; another writer then takes the turn.
  ASSERT_EQ(::unlink(lock.c_str()), 0);
  Change second(path);
  ASSERT_FALSE(second.error());
  EXPECT_EQ(holder->Replace("first\n").message(),
            "The turn was lost: another program removed or replaced the lock file while the "
            "edit was made; nothing written");
  // The holder's turn goes back without touching the second writer's lock.
  holder.reset();
  EXPECT_TRUE(std::filesystem::exists(lock));
  EXPECT_FALSE(second.Replace("second\n"));
  EXPECT_EQ(TempDir::Read(path), "second\n");
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"a.ini"});
#endif
}

TEST(Change, EachHolderWritesATemporaryFileOfItsOwn) {
  // Two writers holding one file's turn at once (the first one's lock
  // removed under it) never share a temporary file: neither can put the
  // other's, whole or not, in the file's place.
  TempDir dir;
  platform::Folder folder;
  ASSERT_FALSE(platform::OpenFolder(TempDir::Utf8(dir.path()), folder));
  dir.Write("a.ini", "");
  const std::string lock = LockPath(TempDir::Utf8(dir.path()), "a.ini");
  platform::Turn first, second;
  bool taken = false;
  platform::Obstacle obstacle;
  ASSERT_FALSE(platform::TryTakeTurn(folder, "a.ini", first, taken, obstacle));
  ASSERT_TRUE(taken);
#ifndef _WIN32
  ASSERT_EQ(::unlink(lock.c_str()), 0);
  ASSERT_FALSE(platform::TryTakeTurn(folder, "a.ini", second, taken, obstacle));
  ASSERT_TRUE(taken);
  EXPECT_EQ(first.lockName(), second.lockName());
  EXPECT_NE(first.temporaryName(), second.temporaryName());
  EXPECT_FALSE(platform::StillHeld(first));
  EXPECT_TRUE(platform::StillHeld(second));
#endif
}

TEST(Change, ATurnLostJustAsTheNewVersionIsPutInPlaceIsSaid) {
#ifdef _WIN32
  GTEST_SKIP() << "A held lock cannot be removed on Windows";
#else
  // A clean-up removes the lock in the moment between the holder's last
  // look and its replace: its version is in place, but it cannot know what
  // another writer did meanwhile, and says so.
  TempDir dir;
  const std::string path = dir.Write("a.ini", "old\n");
  const std::string lock = LockPath(TempDir::Utf8(dir.path()), "a.ini");
  platform::SetCallObserver([&](platform::Call call) {
    if (call == platform::Call::Rename) ::unlink(lock.c_str());
  });
  const std::string said = Replace(path, "new\n");
  platform::SetCallObserver({});
  EXPECT_EQ(said,
            "The turn was lost: another program removed or replaced the lock file just as the "
            "edit was written; another writer may have written the file meanwhile, so this edit "
            "or its may be lost");
  EXPECT_EQ(TempDir::Read(path), "new\n");
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"a.ini"});
#endif
}

#ifndef _WIN32
TEST(Change, RefusesALinkToAFileRemovedSinceItWasOpened) {
  // /proc/PID/fd/N of a removed file names "PATH (deleted)": no such file.
  TempDir dir;
  const std::string path = dir.Write("gone.ini", "[a]\r\n");
  const int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::unlink(path.c_str()), 0);
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  EXPECT_EQ(Replace(link, "[b]\r\n"), "No such file or directory");
  EXPECT_EQ(Change(link).Remove().message(), "Success");
  ::close(fd);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{});
}
#endif

TEST(Change, RefusesAtOnceWhatStandsInTheLocksOrATemporaryFilesPlace) {
  TempDir dir;
  const std::string folder = TempDir::Utf8(dir.path());
  const std::string path = dir.Write("a.ini", "[a]\r\n");
  const std::string lock = LockPath(folder, "a.ini");
  // What stands at a name: made at the lock's, or at the temporary file's
  // name of a dead writer's lock, whose taker removes only a regular file.
  struct Case {
    std::string what;
    bool atTemporary;
    std::function<void(const std::string&)> make;
    std::string refusal;  // after the companion's path
  };
  const auto folderAt = [](const std::string& at) { std::filesystem::create_directory(TempDir::Path(at)); };
  std::vector<Case> cases = {
      {"a folder", false, folderAt, "A folder stands in its place"},
      {"a folder", true, folderAt, "A folder stands in its place"},
  };
#ifndef _WIN32
  const auto linkAt = [](const char* target) {
    return [target](const std::string& at) { ASSERT_EQ(::symlink(target, at.c_str()), 0); };
  };
  const auto fifoAt = [](const std::string& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); };
  const auto socketAt = [](const std::string& at) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(at.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, at.c_str(), at.size() + 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  };
  const std::string other = "A device, pipe or socket stands in its place";
  for (const bool atTemporary : {false, true}) {
    cases.push_back({"a link", atTemporary, linkAt("a.ini"), "A symbolic link stands in its place"});
    cases.push_back({"a dangling link", atTemporary, linkAt("nowhere"), "A symbolic link stands in its place"});
    cases.push_back({"a FIFO", atTemporary, fifoAt, other});
    cases.push_back({"a socket", atTemporary, socketAt, other});
    if (::geteuid() == 0) {
      cases.push_back({"a device node", atTemporary, [](const std::string& at) {
        ASSERT_EQ(::mknod(at.c_str(), S_IFCHR | 0600, makedev(1, 3)), 0);
      }, other});
    }
  }
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what + (c.atTemporary ? " at the temporary file's name" : " at the lock's name"));
    std::string at = lock, dead;
    if (c.atTemporary) {
      at = LeaveDeadWriter(folder, "a.ini", c.make).temporary;
    } else {
      c.make(at);
    }
#ifndef _WIN32
    // A writer of the FIFO waits for a reader: none may come.
    std::unique_ptr<Child> fifoWriter;
    if (c.what == "a FIFO") fifoWriter = std::make_unique<Child>([&] { return ::open(at.c_str(), O_WRONLY) >= 0 ? 0 : 1; });
#endif
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Replace(path, "[b]\r\n"), (c.atTemporary ? "temporary file " : "lock file ") + at + ": " + c.refusal);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << "it waited";
#ifndef _WIN32
    if (fifoWriter) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      EXPECT_TRUE(fifoWriter->Running()) << "the FIFO was opened";
      ::close(::open(at.c_str(), O_RDONLY | O_NONBLOCK));
    }
#endif
    EXPECT_EQ(TempDir::Read(path), "[a]\r\n");
    std::filesystem::remove(TempDir::Path(at));
    std::filesystem::remove(TempDir::Path(lock));
  }
  EXPECT_EQ(Replace(path, "[c]\r\n"), "written");
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"a.ini"});
}

#ifndef _WIN32
namespace {

// Runs `step` in a child as the user `uid`, of the group `uid` and, besides,
// of the groups `also`; its result, or 99 when the child could not become
// that user.
int AsUser(uid_t uid, const std::vector<gid_t>& also, const std::function<int()>& step) {
  Child child([&] {
    if (::setgroups(also.size(), also.data()) != 0 || ::setresgid(uid, uid, uid) != 0 ||
        ::setresuid(uid, uid, uid) != 0) {
      return 99;
    }
    return step();
  });
  return child.Wait();
}

// A child as `uid` (in the groups `also`) that takes the turn of `path`,
// says so, and holds it until it is killed or `holdFor` has passed.
std::unique_ptr<Child> HoldTurnAs(uid_t uid, const std::vector<gid_t>& also,
                                  const std::string& path, Signal& taken,
                                  std::chrono::milliseconds holdFor = std::chrono::hours(1)) {
  return std::make_unique<Child>([&, uid, also, path, holdFor] {
    if (::setgroups(also.size(), also.data()) != 0 || ::setresgid(uid, uid, uid) != 0 ||
        ::setresuid(uid, uid, uid) != 0) {
      return 99;
    }
    Change change(path);
    if (change.error()) return 1;
    taken.Give();
    std::this_thread::sleep_for(holdFor);
    return change.Replace(filechange::ReadBytes(change.source(), 0, change.source().Size()) +
                          "held\n") ? 1 : 0;
  });
}

}  // namespace
#endif

TEST(Change, ADeadWritersTurnIsTakenOverByEveryMemberOfTheFilesGroup) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX only: users and groups";
#else
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, as CI runs: three other users";
  // A group's shared folder: three members, each of a group of his own
  // besides, and a file they may all write.
  constexpr gid_t kGroup = 4300;
  const uid_t members[] = {4301, 4302, 4303};
  TempDir dir;
  ASSERT_EQ(::chown(dir.path().c_str(), 0, kGroup), 0);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0775), 0);
  const std::string path = dir.Write("shared.ini", "");
  ASSERT_EQ(::chown(path.c_str(), 0, kGroup), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0664), 0);
  for (const uid_t killed : members) {
    SCOPED_TRACE(killed);
    Signal taken;
    std::unique_ptr<Child> holder = HoldTurnAs(killed, {kGroup}, path, taken);
    ASSERT_TRUE(taken.Await());
    holder.reset();  // killed outright, holding the turn
    for (const uid_t other : members) {
      if (other == killed) continue;
      EXPECT_EQ(AsUser(other, {kGroup}, [&] {
                  const auto start = std::chrono::steady_clock::now();
                  const bool appended = !Append(path, std::to_string(other));
                  return appended && std::chrono::steady_clock::now() - start < std::chrono::seconds(2) ? 0 : 1;
                }),
                0) << other;
    }
  }
  EXPECT_EQ(TempDir::Read(path), "4302\n4303\n4301\n4303\n4301\n4302\n");
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"shared.ini"});
#endif
}

TEST(Change, AnotherUsersLiveWriterOfANameThatSharesTheTurnIsWaitedFor) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX only: sticky folders and other users";
#else
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, as CI runs: two other users";
  // In a sticky folder anyone may write, as /tmp, user 4242 writes his a.ini
  // and nobody his A.INI: two files whose names share a turn.
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 01777), 0);
  const std::string his = dir.Write("a.ini", "");
  ASSERT_EQ(::chown(his.c_str(), 4242, 4242), 0);
  const std::string own = dir.Write("A.INI", "");
  ASSERT_EQ(::chown(own.c_str(), 65534, 65534), 0);
  ASSERT_EQ(LockPath(TempDir::Utf8(dir.path()), "a.ini"), LockPath(TempDir::Utf8(dir.path()), "A.INI"));
  Signal taken;
  const auto holder = HoldTurnAs(4242, {}, his, taken, std::chrono::milliseconds(600));
  ASSERT_TRUE(taken.Await());
  EXPECT_EQ(AsUser(65534, {}, [&] {
              const auto start = std::chrono::steady_clock::now();
              const bool appended = !Append(own, "mine");
              const auto waited = std::chrono::steady_clock::now() - start;
              return appended && waited > std::chrono::milliseconds(300) ? 0 : 1;
            }),
            0);
  EXPECT_EQ(holder->Wait(), 0);
  EXPECT_EQ(TempDir::Read(his), "held\n");
  EXPECT_EQ(TempDir::Read(own), "mine\n");
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"A.INI", "a.ini"}));
#endif
}

TEST(Change, AFilePlantedInAStickyFolderIsRefusedAtOnceNamingItsOwner) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX only: sticky folders and other users";
#else
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, as CI runs: two other users";
  // A sticky folder anyone may write, as /tmp; user 4242 owns a file there,
  // and nobody, who may not write it, plants a file at its lock's name and
  // another at its temporary file's.
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 01777), 0);
  const std::string folder = dir.path().string();
  const std::string path = dir.Write("own.ini", "[a]\r\n");
  ASSERT_EQ(::chown(path.c_str(), 4242, 4242), 0);
  const std::string lock = LockPath(folder, "own.ini");
  const auto asUser = [](uid_t user, const std::function<int()>& step) {
    return AsUser(user, {}, step);
  };
  const auto plant = [&](const std::string& at) {
    return asUser(65534, [&] { return ::close(::open(at.c_str(), O_CREAT | O_WRONLY, 0644)); });
  };
  const std::string refusal = "Another user's file stands in its place (" +
                              platform::UserName(65534) +
                              "), a user who may not write this file; only " +
                              platform::UserName(65534) + ", the folder's owner or root can remove it";
  // At the lock's name; at the temporary file's name of a lock that the
  // file's owner's writer left when it was killed.
  for (const bool atLock : {true, false}) {
    std::string planted = lock;
    if (!atLock) {
      planted = LeaveDeadWriter(folder, "own.ini").temporary;
      ASSERT_EQ(::chown(lock.c_str(), 4242, 4242), 0);
    }
    SCOPED_TRACE(planted);
    ASSERT_EQ(plant(planted), 0);
    const std::string expected =
        (atLock ? "lock file " : "temporary file ") + planted + ": " + refusal;
    EXPECT_EQ(asUser(4242, [&] {
                const auto start = std::chrono::steady_clock::now();
                const std::string said = Replace(path, "[b]\r\n");
                if (said != expected) std::fprintf(stderr, "said: %s\n", said.c_str());
                return said == expected && std::chrono::steady_clock::now() - start < std::chrono::seconds(2) ? 0 : 1;
              }),
              0);
    EXPECT_EQ(TempDir::Read(path), "[a]\r\n");
    ASSERT_EQ(::unlink(planted.c_str()), 0);
    ::unlink(lock.c_str());
  }
  // The file's own writers still take turns with each other.
  EXPECT_EQ(asUser(4242, [&] { return Append(path, "k=1") ? 1 : 0; }), 0);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"own.ini"});
#endif
}

// ---------------------------------------------------------------------------
// What is left after a power failure

TEST(Change, TheNextWriterRemovesWhatADeadWriterLeft) {
  // A writer killed outright, or cut off by a power failure, in the middle
  // of an edit leaves its lock and its temporary file: its lock's name and
  // index tell the next writer both, with no folder to list.
  TempDir dir;
  const std::string path = dir.Write("a.ini", "[a]\r\n");
  LeaveDeadWriter(TempDir::Utf8(dir.path()), "a.ini",
                  [](const std::string& at) { TempDir::WriteFile(at, "half of a new vers"); });
  EXPECT_EQ(dir.Entries().size(), 3u);
  EXPECT_FALSE(Change(path).Commit({}));
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"a.ini"});
}

TEST(Change, GivesBackItsLockBeforeTheSyncThatMakesTheEditDurable) {
  // So a power failure after the edit succeeded leaves nothing beside the
  // file: what the folder holds when it is synced is what survives.
#ifdef _WIN32
  GTEST_SKIP() << "No call syncs a folder on Windows: the rename is written through";
#endif
  TempDir dir;
  const std::string path = dir.Write("a.ini", "[a]\r\n");
  std::vector<std::vector<std::string>> atSyncs;
  platform::SetCallObserver([&](platform::Call call) {
    if (call == platform::Call::Sync) atSyncs.push_back(dir.Entries());
  });
  const std::error_code replaced = Change(path).Replace("[b]\r\n");
  const std::error_code removed = Change(path).Remove();
  platform::SetCallObserver({});
  EXPECT_FALSE(replaced);
  EXPECT_FALSE(removed);
  ASSERT_EQ(atSyncs.size(), 3u);  // the temporary file, the folder, the folder
  EXPECT_EQ(atSyncs[1], std::vector<std::string>{"a.ini"});
  EXPECT_EQ(atSyncs[2], std::vector<std::string>{});
}

// ---------------------------------------------------------------------------
// The Windows writer

#ifdef _WIN32
namespace {

std::wstring WideOf(const std::string& utf8) {
  return std::filesystem::u8path(utf8).wstring();
}

DWORD AttributesOf(const std::string& path) { return GetFileAttributesW(WideOf(path).c_str()); }

// This test program again, running only `test`, with `variable` set to
// `value` in its environment.
PROCESS_INFORMATION StartThisProgram(const std::string& test, const char* variable,
                                     const std::string& value) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring command = L"\"" + std::wstring(self) + L"\" --gtest_filter=" + WideOf(test);
  SetEnvironmentVariableW(WideOf(variable).c_str(), WideOf(value).c_str());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  EXPECT_TRUE(CreateProcessW(self, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &startup, &process));
  SetEnvironmentVariableW(WideOf(variable).c_str(), nullptr);
  return process;
}

constexpr char kHoldTurnOf[] = "LINTARO_TEST_HOLD_TURN_OF";

}  // namespace

TEST(Change, EditsAFileDeeperThanMaxPathOnWindows) {
  // A file 300 characters deep, named with and without "\\?\": its lock's
  // and temporary file's paths are as long.
  TempDir dir;
  std::string folder = TempDir::Utf8(dir.path());
  while (folder.size() < 290) {
    folder += "\\" + std::string(40, 'd');
    ASSERT_TRUE(CreateDirectoryW(WideOf("\\\\?\\" + folder).c_str(), nullptr) ||
                GetLastError() == ERROR_ALREADY_EXISTS) << folder;
  }
  const std::string path = folder + "\\deep.ini";
  for (const std::string& spelling : {path, "\\\\?\\" + path}) {
    SCOPED_TRACE(spelling.substr(0, 4));
    EXPECT_EQ(Replace(spelling, "[a]\r\n"), "written");
    EXPECT_FALSE(Append(spelling, "k=1"));
  }
  EXPECT_EQ(TempDir::Read("\\\\?\\" + path), "[a]\r\nk=1\n");
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW(WideOf("\\\\?\\" + folder + "\\*").c_str(), &found);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  std::vector<std::string> left;
  do {
    const std::string name = TempDir::Utf8(std::filesystem::path(found.cFileName));
    if (name != "." && name != "..") left.push_back(name);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  EXPECT_EQ(left, std::vector<std::string>{"deep.ini"});
}

TEST(Change, KeepsHiddenAndRefusesReadOnlyOnWindows) {
  TempDir dir;
  const std::string hidden = dir.Write("hidden.ini", "[a]\r\n");
  ASSERT_TRUE(SetFileAttributesW(WideOf(hidden).c_str(), FILE_ATTRIBUTE_HIDDEN));
  EXPECT_EQ(Replace(hidden, "[b]\r\n"), "written");
  EXPECT_EQ(TempDir::Read(hidden), "[b]\r\n");
  EXPECT_TRUE(AttributesOf(hidden) & FILE_ATTRIBUTE_HIDDEN);

  // A read-only file refuses the change as it refuses a plain write.
  const std::string readOnly = dir.Write("read-only.ini", "[a]\r\n");
  ASSERT_TRUE(SetFileAttributesW(WideOf(readOnly).c_str(), FILE_ATTRIBUTE_READONLY));
  const std::error_code error = Change(readOnly).Replace("[b]\r\n");
  EXPECT_EQ(error, std::errc::permission_denied);
  EXPECT_FALSE(error.message().empty());
  EXPECT_EQ(TempDir::Read(readOnly), "[a]\r\n");
  SetFileAttributesW(WideOf(readOnly).c_str(), FILE_ATTRIBUTE_NORMAL);

  // A new file is a plain one: its temporary file's hidden attribute goes.
  const std::string fresh = dir.File("new.ini");
  EXPECT_EQ(Replace(fresh, "[n]\r\n"), "written");
  EXPECT_FALSE(AttributesOf(fresh) & FILE_ATTRIBUTE_HIDDEN);
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"hidden.ini", "new.ini", "read-only.ini"}));
}

TEST(Change, SaysAFileKeptOpenByAnotherProgramIsInUseOnWindows) {
  TempDir dir;
  const std::string path = dir.Write("ui.ini", "[old]\r\n");
  // Another program keeps it open, sharing its reading only, not its deletion.
  const HANDLE other = CreateFileW(WideOf(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  platform::SetBusyRetry(std::chrono::milliseconds(200));
  const std::string said = Replace(path, "[new]\r\n");
  platform::SetBusyRetry(std::chrono::milliseconds(0));
  CloseHandle(other);
  EXPECT_EQ(said, "The file is in use by another program");
  EXPECT_EQ(TempDir::Read(path), "[old]\r\n");
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"ui.ini"});
}

// Run as a child of TakesTheTurnOfAKilledWriterOnWindows: takes the file's
// turn, starts its temporary file, and waits to be killed.
TEST(Change, HoldsATurnUntilKilledOnWindows) {
  const char* path = std::getenv(kHoldTurnOf);
  if (!path) GTEST_SKIP() << "runs only as the child process of TakesTheTurnOfAKilledWriterOnWindows";
  const std::string file = path;
  const std::string folderPath = file.substr(0, file.find_last_of("\\/"));
  const std::string name = file.substr(file.find_last_of("\\/") + 1);
  platform::Folder folder;
  platform::Turn turn;
  bool taken = false;
  platform::Obstacle obstacle;
  platform::Handle temporary;
  std::size_t done = 0;
  ASSERT_FALSE(platform::OpenFolder(folderPath, folder));
  ASSERT_FALSE(platform::TryTakeTurn(folder, name, turn, taken, obstacle));
  ASSERT_TRUE(taken);
  ASSERT_FALSE(platform::CreatePrivate(folder, turn.temporaryName(), temporary));
  ASSERT_FALSE(platform::Write(temporary, "half", 4, done));
  Sleep(60000);
}

TEST(Change, TakesTheTurnOfAKilledWriterOnWindows) {
  TempDir dir;
  const std::string path = dir.Write("ui.ini", "[old]\r\n");
  const PROCESS_INFORMATION writer =
      StartThisProgram("Change.HoldsATurnUntilKilledOnWindows", kHoldTurnOf, path);
  // Killed once its lock and temporary file are there.
  for (int i = 0; i < 400 && dir.Entries().size() < 3; ++i) Sleep(25);
  EXPECT_EQ(dir.Entries().size(), 3u);
  {
    const ShortTurnWait wait;
    EXPECT_EQ(Replace(path, "other"), "Busy: another writer kept the file for 0.15 s");
  }
  TerminateProcess(writer.hProcess, 9);
  WaitForSingleObject(writer.hProcess, 10000);
  CloseHandle(writer.hProcess);
  CloseHandle(writer.hThread);
  // The system freed the turn with its holder; the next writer removes the
  // temporary file it left.
  const ShortTurnWait wait;
  EXPECT_EQ(Replace(path, "[new]\r\n"), "written");
  EXPECT_EQ(TempDir::Read(path), "[new]\r\n");
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"ui.ini"});
}
#endif
