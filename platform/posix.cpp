// The POSIX side of the seam: each operation in the system's own calls, each
// call made through its row of this side's table.
#include <dirent.h>
#include <pwd.h>
#include <fcntl.h>
#include <locale.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <pthread.h>
#include <unistd.h>
#include <wctype.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <functional>
#include <mutex>
#include <thread>

#include "platform.h"
#include "calls.h"

namespace platform {
namespace {

std::error_code Error(int error) { return {error, std::generic_category()}; }
std::error_code LastError() { return Error(errno); }

// Calls `f` again while a signal interrupts it.
template <class F>
auto Retry(F f) {
  for (;;) {
    auto result = f();
    if (result != -1 || errno != EINTR) return result;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// The table of system calls (see calls.h)

namespace sys {

void SetFaultError(int error) { errno = error; }

namespace {

constexpr char kAclName[] = "system.posix_acl_access";

constinit SystemCall<int(int, const char*, int, mode_t)> openat{
    "openat", Call::Open, [](int folder, const char* name, int flags, mode_t mode) {
      return Retry([&] { return ::openat(folder, name, flags | O_CLOEXEC, mode); });
    }, -1};
// Without O_CLOEXEC: what it opens becomes a standard stream.
constinit SystemCall<int(const char*, int)> open{
    "open", Call::Open, [](const char* path, int flags) { return ::open(path, flags); }, -1};
constinit SystemCall<DIR*(int)> fdopendir{
    "fdopendir", Call::Open, [](int fd) { return ::fdopendir(fd); }, 0};
constinit SystemCall<struct dirent*(DIR*)> readdir{
    "readdir", Call::Read, [](DIR* folder) { return ::readdir(folder); }, 0};
constinit SystemCall<int(DIR*), OnFault::MadeAnyway> closedir{
    "closedir", Call::Close, [](DIR* folder) { return ::closedir(folder); }, -1};
constinit SystemCall<int(int, int)> dup2{
    "dup2", Call::Open, [](int from, int to) { return ::dup2(from, to); }, -1};
// Never retried: the descriptor is released even on EINTR.
constinit SystemCall<int(int), OnFault::MadeAnyway> close{
    "close", Call::Close, [](int fd) { return ::close(fd); }, -1};
constinit SystemCall<ssize_t(int, void*, std::size_t, off_t)> pread{
    "pread", Call::Read, [](int fd, void* buffer, std::size_t size, off_t offset) {
      return Retry([&] { return ::pread(fd, buffer, size, offset); });
    }, -1};
// A file's bytes mapped to read (FileView), at `at` when it is given.
constinit SystemCall<void*(void*, std::size_t, int, int)> mmap{
    "mmap", Call::Read, [](void* at, std::size_t size, int flags, int fd) {
      return ::mmap(at, size, PROT_READ, flags, fd, 0);
    }, -1};
constinit SystemCall<ssize_t(int, void*, std::size_t)> read{
    "read", Call::Read, [](int fd, void* buffer, std::size_t size) {
      return Retry([&] { return ::read(fd, buffer, size); });
    }, -1};
constinit SystemCall<ssize_t(int, const void*, std::size_t), OnFault::Halved, 2> write{
    "write", Call::Write, [](int fd, const void* data, std::size_t size) {
      return Retry([&] { return ::write(fd, data, size); });
    }, -1};
constinit SystemCall<ssize_t(int, off_t*, int, std::size_t), OnFault::Halved, 3> copy_file_range{
    "copy_file_range", Call::Copy, [](int from, off_t* at, int to, std::size_t size) {
      return Retry([&] { return ::copy_file_range(from, at, to, nullptr, size, 0); });
    }, -1};
constinit SystemCall<int(int)> fsync{
    "fsync", Call::Sync, [](int fd) { return Retry([&] { return ::fsync(fd); }); }, -1};
constinit SystemCall<int(int)> syncfs{
    "syncfs", Call::Sync, [](int fd) { return ::syncfs(fd); }, -1};
constinit SystemCall<int(int, off_t, off_t)> sync_file_range{
    "sync_file_range", Call::StartWriteback, [](int fd, off_t offset, off_t size) {
      return Retry([&] { return ::sync_file_range(fd, offset, size, SYNC_FILE_RANGE_WRITE); });
    }, -1};
constinit SystemCall<int(int, struct stat*)> fstat{
    "fstat", Call::Stat, [](int fd, struct stat* st) { return ::fstat(fd, st); }, -1};
constinit SystemCall<int(int, const char*, struct stat*, int)> fstatat{
    "fstatat", Call::Stat, [](int folder, const char* name, struct stat* st, int flags) {
      return ::fstatat(folder, name, st, flags);
    }, -1};
constinit SystemCall<int(int, int)> fcntl{
    "fcntl", Call::Stat, [](int fd, int command) { return ::fcntl(fd, command); }, -1};
constinit SystemCall<long(int, int)> fpathconf{
    "fpathconf", Call::Stat, [](int fd, int name) { return ::fpathconf(fd, name); }, -1};
constinit SystemCall<char*(const char*)> realpath{
    "realpath", Call::Stat, [](const char* path) { return ::realpath(path, nullptr); }, 0};
constinit SystemCall<char*(char*, std::size_t)> getcwd{
    "getcwd", Call::Stat, [](char* buffer, std::size_t size) { return ::getcwd(buffer, size); },
    0};
constinit SystemCall<ssize_t(int, const char*, void*, std::size_t)> fgetxattr{
    "fgetxattr", Call::Stat, [](int fd, const char* name, void* value, std::size_t size) {
      return ::fgetxattr(fd, name, value, size);
    }, -1};
constinit SystemCall<ssize_t(int, char*, std::size_t)> flistxattr{
    "flistxattr", Call::Stat, [](int fd, char* list, std::size_t size) {
      return ::flistxattr(fd, list, size);
    }, -1};
constinit SystemCall<int(int, mode_t)> fchmod{
    "fchmod", Call::SetMode, [](int fd, mode_t mode) {
      return Retry([&] { return ::fchmod(fd, mode); });
    }, -1};
constinit SystemCall<int(int, uid_t, gid_t)> fchown{
    "fchown", Call::SetOwner, [](int fd, uid_t owner, gid_t group) {
      return Retry([&] { return ::fchown(fd, owner, group); });
    }, -1};
constinit SystemCall<int(int, const void*, std::size_t)> fsetxattrAcl{
    "fsetxattr(acl)", Call::SetAcl, [](int fd, const void* acl, std::size_t size) {
      return ::fsetxattr(fd, kAclName, acl, size, 0);
    }, -1};
constinit SystemCall<int(int)> fremovexattrAcl{
    "fremovexattr(acl)", Call::SetAcl, [](int fd) { return ::fremovexattr(fd, kAclName); }, -1};
constinit SystemCall<int(int, const char*, const void*, std::size_t)> fsetxattr{
    "fsetxattr", Call::SetXattr, [](int fd, const char* name, const void* value, std::size_t size) {
      return ::fsetxattr(fd, name, value, size, 0);
    }, -1};
constinit SystemCall<int(int, const char*, const char*)> renameat{
    "renameat", Call::Rename, [](int folder, const char* from, const char* to) {
      return ::renameat(folder, from, folder, to);
    }, -1};
constinit SystemCall<int(int, const char*)> unlinkat{
    "unlinkat", Call::Remove, [](int folder, const char* name) {
      return ::unlinkat(folder, name, 0);
    }, -1};
constinit SystemCall<int(int, int)> flock{
    "flock", Call::Lock, [](int fd, int operation) {
      return Retry([&] { return ::flock(fd, operation); });
    }, -1};
constinit SystemCall<ssize_t(int, const char*, char*, std::size_t)> readlinkat{
    "readlinkat", Call::ReadLink, [](int folder, const char* name, char* buffer, std::size_t size) {
      return ::readlinkat(folder, name, buffer, size);
    }, -1};
constinit SystemCall<int(int, const char*)> faccessat{
    "faccessat", Call::Access, [](int folder, const char* name) {
      return ::faccessat(folder, name, W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW);
    }, -1};

Row* const kTable[] = {
    &openat, &open, &fdopendir, &readdir, &closedir, &dup2, &close, &pread, &mmap, &read, &write, &copy_file_range, &fsync, &syncfs,
    &sync_file_range, &fstat, &fstatat, &fcntl, &fpathconf, &realpath, &getcwd, &fgetxattr,
    &flistxattr, &fchmod, &fchown, &fsetxattrAcl, &fremovexattrAcl, &fsetxattr, &renameat,
    &unlinkat, &flock, &readlinkat, &faccessat,
};

}  // namespace

std::span<Row* const> Table() { return kTable; }

}  // namespace sys

namespace {

Info InfoOf(const struct stat& st) {
  Info info;
  if (S_ISREG(st.st_mode)) {
    info.kind = Kind::Regular;
  } else if (S_ISDIR(st.st_mode)) {
    info.kind = Kind::Directory;
  } else if (S_ISLNK(st.st_mode)) {
    info.kind = Kind::Link;
  } else {
    info.kind = Kind::Other;
  }
  info.size = static_cast<std::uint64_t>(st.st_size);
  info.id = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  info.modified = std::int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
  info.changed = std::int64_t{st.st_ctim.tv_sec} * 1'000'000'000 + st.st_ctim.tv_nsec;
  return info;
}

int FolderFd(const Folder& folder) { return folder.handle().native(); }

// ---------------------------------------------------------------------------
// Paths

std::string DirOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A file of the system's (such as /proc's), read whole; "" when it cannot
// be opened.
std::string ReadSystemFile(const char* path) {
  const Handle file(sys::openat(AT_FDCWD, path, O_RDONLY | O_NOCTTY, 0));
  std::string text;
  if (!file.IsOpen()) return text;
  char block[16384];
  for (;;) {
    const ssize_t n = sys::read(file.native(), block, sizeof block);
    if (n <= 0) break;
    text.append(block, static_cast<std::size_t>(n));
  }
  return text;
}

// True while the kernel refuses to follow links that another user planted in
// a sticky world-writable folder; assumed on where it cannot be read.
bool LinksProtected() {
  const std::string setting = ReadSystemFile("/proc/sys/fs/protected_symlinks");
  return setting.empty() || setting[0] != '0';
}

// True when the kernel would refuse this process to follow the link `link`
// (described by `st`): the folder it stands in is sticky and world-writable,
// and the link belongs neither to this process's user nor to the folder's
// owner.
bool FollowRefused(const std::string& link, const struct stat& st) {
  struct stat folder;
  if (sys::fstatat(AT_FDCWD, DirOf(link).c_str(), &folder, 0) != 0) return false;
  const bool sticky = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
  if (!sticky || st.st_uid == ::geteuid() || st.st_uid == folder.st_uid) return false;
  return LinksProtected();
}

// The process's umask, read without changing it (changing it would race
// with other threads creating files); 077 where it cannot be learnt.
mode_t CurrentUmask() {
  const std::string status = ReadSystemFile("/proc/self/status");
  const std::size_t at = status.find("\nUmask:");
  if (at == std::string::npos) return 077;
  return static_cast<mode_t>(std::strtoul(status.c_str() + at + 7, nullptr, 8) & 0777);
}

// ---------------------------------------------------------------------------
// Access control lists, as the kernel stores them in system.posix_acl_access:
// a 4-byte version, then entries of a 2-byte tag, 2-byte permissions and a
// 4-byte id, all little-endian.

using sys::kAclName;
constexpr std::size_t kAclHeader = 4;
constexpr std::size_t kAclEntry = 8;
constexpr std::uint16_t kAclGroupObject = 0x04;

// Takes every permission from the owning group's entry: the group the file
// had is not the group the new file has.
void DropOwningGroup(std::string& acl) {
  for (std::size_t at = kAclHeader; at + kAclEntry <= acl.size(); at += kAclEntry) {
    const auto tag = static_cast<std::uint16_t>(static_cast<unsigned char>(acl[at]) |
                                                static_cast<unsigned char>(acl[at + 1]) << 8);
    if (tag == kAclGroupObject) acl[at + 2] = acl[at + 3] = 0;
  }
}

// The extended attribute `name` of `fd`; false with errno when it has none
// or it cannot be read.
bool GetXattr(int fd, const char* name, std::string& value) {
  for (;;) {
    const ssize_t size = sys::fgetxattr(fd, name, nullptr, 0);
    if (size < 0) return false;
    value.resize(static_cast<std::size_t>(size));
    const ssize_t got = sys::fgetxattr(fd, name, value.data(), value.size());
    if (got >= 0) {
      value.resize(static_cast<std::size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;  // grew meanwhile: ask again
  }
}

// The names of `fd`'s extended attributes.
std::vector<std::string> XattrNames(int fd) {
  std::vector<std::string> names;
  std::string list;
  for (;;) {
    const ssize_t size = sys::flistxattr(fd, nullptr, 0);
    if (size <= 0) return names;
    list.resize(static_cast<std::size_t>(size));
    const ssize_t got = sys::flistxattr(fd, list.data(), list.size());
    if (got >= 0) {
      list.resize(static_cast<std::size_t>(got));
      break;
    }
    if (errno != ERANGE) return names;
  }
  for (std::size_t at = 0; at < list.size();) {
    const std::size_t end = list.find('\0', at);
    names.push_back(list.substr(at, end - at));
    at = end == std::string::npos ? list.size() : end + 1;
  }
  return names;
}

// Gives `temp` the access control list of `old` (the owning group's entry
// emptied when the group is not kept), or takes away one it inherited from
// its folder when `old` has none: the new file grants what the old one did.
std::error_code KeepAcl(int old, int temp, bool groupKept) {
  std::string acl;
  if (!GetXattr(old, kAclName, acl)) {
    if (errno != ENODATA && errno != EOPNOTSUPP) return LastError();
    if (sys::fremovexattrAcl(temp) != 0 && errno != ENODATA && errno != EOPNOTSUPP) {
      return LastError();
    }
    return {};
  }
  if (!groupKept) DropOwningGroup(acl);
  if (sys::fsetxattrAcl(temp, acl.data(), acl.size()) != 0) {
    return LastError();
  }
  return {};
}

// Copies the other extended attributes where this process may set them
// (a security label or a trusted attribute may be refused; that is no
// widening of access, so the change goes on).
void KeepOtherXattrs(int old, int temp) {
  for (const std::string& name : XattrNames(old)) {
    if (name == kAclName) continue;
    std::string value;
    if (!GetXattr(old, name.c_str(), value)) continue;
    sys::fsetxattr(temp, name.c_str(), value.data(), value.size());
  }
}

// ---------------------------------------------------------------------------
// Names as the folder keeps them, in the C library's case mapping

// The C library's UTF-8 locale, made once; none where the system has none.
locale_t Utf8Locale() {
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
  return locale;
}

// `name` with each character given by `map` (in the UTF-8 locale); bytes
// that are no UTF-8 stay as they are. Without a UTF-8 locale, ASCII letters
// only.
template <class Map>
std::string Mapped(const std::string& name, Map map) {
  const locale_t locale = Utf8Locale();
  std::string out;
  out.reserve(name.size());
  if (locale == locale_t(0)) {
    for (const char c : name) out += static_cast<char>(c & 0x80 ? c : map(static_cast<wint_t>(c), locale));
    return out;
  }
  const locale_t previous = uselocale(locale);
  std::mbstate_t state{};
  for (std::size_t at = 0; at < name.size();) {
    wchar_t wide = 0;
    const std::size_t n = std::mbrtowc(&wide, name.data() + at, name.size() - at, &state);
    if (n == 0 || n > name.size() - at) {  // a NUL, or bytes that are no UTF-8
      out += name[at++];
      state = {};
      continue;
    }
    char bytes[MB_LEN_MAX];
    std::mbstate_t outState{};
    const std::size_t m = std::wcrtomb(bytes, static_cast<wchar_t>(map(static_cast<wint_t>(wide), locale)), &outState);
    if (m == static_cast<std::size_t>(-1)) {
      out.append(name, at, n);
    } else {
      out.append(bytes, m);
    }
    at += n;
  }
  uselocale(previous);
  return out;
}

// Every letter in its other case, where it has one.
std::string CaseChanged(const std::string& name) {
  return Mapped(name, [](wint_t c, locale_t locale) {
    const wint_t upper = towupper_l(c, locale);
    return upper != c ? upper : towlower_l(c, locale);
  });
}

// Every character upper-cased and then lower-cased: names that a folder
// ignoring case takes for one by their upper case come out alike.
std::string CaseMapped(const std::string& name) {
  return Mapped(name, [](wint_t c, locale_t locale) {
    return towlower_l(towupper_l(c, locale), locale);
  });
}

// True when `a` and `b` describe one file.
bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Calls `each` with every entry of the folder open as `folder` (a
// descriptor the listing takes and closes), "." and ".." left out, until it
// gives false. Nothing when `folder` is not an open folder.
void ListFolder(int folder, const std::function<bool(const struct dirent&)>& each) {
  if (folder < 0) return;
  DIR* const entries = sys::fdopendir(folder);
  if (!entries) {
    sys::close(folder);
    return;
  }
  while (const struct dirent* entry = sys::readdir(entries)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != ".." && !each(*entry)) break;
  }
  sys::closedir(entries);
}

// `name` as the folder keeps its entry: where the file exists and a look at
// the name with its case changed finds that same file, the folder ignores
// case (and may read accents composed or not alike), and the entries that
// lead to the file are found by listing it. Where one of them is `name` in
// another case (as the C library maps case), `name` itself, whose lock that
// entry shares; else the first of them in byte order. A hidden name (one
// that starts with ".") is taken only for a hidden name: a writer's
// temporary file, or the name ntfs-3g gives a replaced file still open,
// may lead to the file for a moment. Anywhere else, `name` itself.
std::string KeptName(int dirfd, const std::string& name) {
  struct stat file, other;
  if (sys::fstatat(dirfd, name.c_str(), &file, AT_SYMLINK_NOFOLLOW) != 0) return name;
  const std::string changed = CaseChanged(name);
  if (changed == name || sys::fstatat(dirfd, changed.c_str(), &other, AT_SYMLINK_NOFOLLOW) != 0 ||
      !SameFile(other, file)) {
    return name;
  }
  const std::string mapped = CaseMapped(name);
  const bool hidden = name.starts_with('.');
  std::string kept;
  // A folder that may not be listed keeps `name`.
  ListFolder(sys::openat(dirfd, ".", O_RDONLY | O_DIRECTORY, 0), [&](const struct dirent& entry) {
    const std::string_view found = entry.d_name;
    if (entry.d_ino != file.st_ino || found.starts_with('.') != hidden ||
        (!kept.empty() && found >= kept)) {
      return true;
    }
    struct stat st;
    if (sys::fstatat(dirfd, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(st, file)) {
      return true;
    }
    if (CaseMapped(std::string(found)) == mapped) {
      kept.clear();
      return false;
    }
    kept = found;
    return true;
  });
  return kept.empty() ? name : kept;
}

// ---------------------------------------------------------------------------
// Turns

// The lock's mode: read and write for each class of user that may write the
// file (`mode`), so that nobody who only reads the file can open the lock,
// and its owner always.
mode_t LockMode(mode_t mode) {
  mode_t lock = S_IRUSR | S_IWUSR;
  if (mode & S_IWGRP) lock |= S_IRGRP | S_IWGRP;
  if (mode & S_IWOTH) lock |= S_IROTH | S_IWOTH;
  return lock;
}

// True when the lock file open as `fd` is still the one at `lockName`.
bool StillTheLock(int dirfd, const std::string& lockName, int fd) {
  struct stat named, opened;
  return sys::fstatat(dirfd, lockName.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         sys::fstat(fd, &opened) == 0 && SameFile(named, opened);
}

// True when some process holds a lock (flock) on the file `st` describes,
// as the system's list of locks (/proc/locks) says; false where the list
// cannot be read. Asked of a lock this process may not open.
bool LockedBySomeone(const struct stat& st) {
  const std::string text = ReadSystemFile("/proc/locks");
  // A held lock's line: "1: FLOCK  ADVISORY  WRITE PID MAJOR:MINOR:INODE 0 EOF",
  // the device's numbers in hex; a waiter's has "->" after its number.
  char file[64];
  std::snprintf(file, sizeof file, " %02x:%02x:%llu ", major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  for (std::size_t at = text.find(file); at != std::string::npos; at = text.find(file, at + 1)) {
    const std::size_t start = text.rfind('\n', at) + 1;  // npos + 1 is 0
    const std::string_view line(text.data() + start, at - start);
    if (line.find("->") == std::string_view::npos) return true;
  }
  return false;
}

// True when `st`, a regular file at a companion's name of `name`, stands in
// a sticky folder and belongs to a user whom the kernel would not let
// replace the file there: not root, not this process's user, not the
// folder's owner, not the file's owner.
bool Planted(int dirfd, const std::string& name, const struct stat& st) {
  struct stat folder, file;
  if (sys::fstat(dirfd, &folder) != 0 || !(folder.st_mode & S_ISVTX)) return false;
  if (st.st_uid == 0 || st.st_uid == ::geteuid() || st.st_uid == folder.st_uid) return false;
  return sys::fstatat(dirfd, name.c_str(), &file, AT_SYMLINK_NOFOLLOW) != 0 || file.st_uid != st.st_uid;
}

// Fills `obstacle` when `st` at a companion's name is no regular file: it
// keeps the turn. EEXIST then.
bool NotAFile(const struct stat& st, Obstacle& obstacle) {
  const Kind kind = InfoOf(st).kind;
  if (kind == Kind::Regular) return false;
  obstacle.kind = kind;
  errno = EEXIST;
  return true;
}

// The error of a companion of `name` described by `st` that could not be
// removed (errno): a file planted in a sticky folder is named with its
// owner (EEXIST, `obstacle`), anything else keeps the system's error.
void CannotRemove(int dirfd, const std::string& name, const struct stat& st, Obstacle& obstacle) {
  const int error = errno;
  if ((error == EPERM || error == EACCES) && Planted(dirfd, name, st)) {
    obstacle.kind = Kind::Regular;
    obstacle.owner = static_cast<std::uint32_t>(st.st_uid);
    errno = EEXIST;
    return;
  }
  errno = error;
}

// Removes a regular file at the temporary name `temporary`: whatever a dead
// writer left there. Anything else there, or a file that cannot go, keeps
// the turn: an error then, with `obstacle` naming it.
std::error_code ClearTemporary(int dirfd, const std::string& name, const std::string& temporary,
                               Obstacle& obstacle) {
  struct stat st;
  if (sys::fstatat(dirfd, temporary.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? std::error_code() : LastError();
  }
  obstacle = {temporary};
  if (NotAFile(st, obstacle)) return LastError();
  if (sys::unlinkat(dirfd, temporary.c_str()) == 0 || errno == ENOENT) return {};
  CannotRemove(dirfd, name, st, obstacle);
  return LastError();
}

// Creates the lock file, locks it, and gives it the rights of those who may
// write the file. Not open, with errno, when it cannot be created; EEXIST
// when something stands at its name; EAGAIN when another writer is taking
// it over.
Handle CreateLock(int dirfd, const std::string& name, const std::string& lockName) {
  Handle lock(sys::openat(dirfd, lockName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600));
  if (!lock.IsOpen()) return lock;
  struct stat file;
  const bool exists = sys::fstatat(dirfd, name.c_str(), &file, AT_SYMLINK_NOFOLLOW) == 0;
  const mode_t mode = LockMode(exists ? file.st_mode : 0666 & ~CurrentUmask());
  // Where the process may, the lock belongs to whom the file belongs, or at
  // least to its group (a member of the group may give it that), so that
  // whoever may write the file can take over the turn of a writer that ended.
  if (exists && sys::fchown(lock.native(), file.st_uid, file.st_gid) != 0) {
    sys::fchown(lock.native(), static_cast<uid_t>(-1), file.st_gid);
  }
  sys::fchmod(lock.native(), mode);
  if (sys::flock(lock.native(), LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    // Locked first by a writer taking it over, who removes it; otherwise
    // this lock can never be held, and it goes again.
    if (error != EWOULDBLOCK) sys::unlinkat(dirfd, lockName.c_str());
    lock.Close();
    errno = error == EWOULDBLOCK ? EAGAIN : error;
    return lock;
  }
  if (!StillTheLock(dirfd, lockName, lock.native())) {
    lock.Close();
    errno = EAGAIN;
  }
  return lock;
}

// What looking at an existing lock found.
enum class Holder { Gone, Alive, Unknown, InTheWay };

// Removes the dead writer's lock `st` at `lockName` and its temporary file.
// Gone when both went; InTheWay when something there keeps the turn, or
// the lock cannot be removed (errno and `obstacle` say why).
Holder RemoveDead(int dirfd, const std::string& name, const std::string& lockName,
                  const struct stat& st, Obstacle& obstacle) {
  if (ClearTemporary(dirfd, name, TemporaryNameOf(lockName, st.st_ino), obstacle)) {
    return Holder::InTheWay;
  }
  if (sys::unlinkat(dirfd, lockName.c_str()) == 0 || errno == ENOENT) return Holder::Gone;
  obstacle = {lockName};
  CannotRemove(dirfd, name, st, obstacle);
  return Holder::InTheWay;
}

// Looks at a lock `st` this process may not open: Alive while the system
// lists a lock on it, or while it is new enough to be a writer's that has
// not locked it yet (looked at again after a moment); else its writer has
// ended, and it is removed as a dead writer's.
Holder LookWithoutOpening(int dirfd, const std::string& name, const std::string& lockName,
                          const struct stat& st, Obstacle& obstacle) {
  if (LockedBySomeone(st)) return Holder::Alive;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  struct stat again;
  if (sys::fstatat(dirfd, lockName.c_str(), &again, AT_SYMLINK_NOFOLLOW) != 0 ||
      !SameFile(st, again)) {
    return Holder::Gone;  // changed meanwhile: look again
  }
  if (LockedBySomeone(st)) return Holder::Alive;
  return RemoveDead(dirfd, name, lockName, st, obstacle);
}

// Takes over a lock whose holder has ended: removes its temporary file, then
// the lock. Only a regular file is opened, and never waited on. Alive when
// the lock still has a holder; InTheWay when something else stands at its
// name, or what a dead writer left cannot be removed (`obstacle` says
// what); Unknown with errno when the system failed.
Holder TakeOver(int dirfd, const std::string& name, const std::string& lockName,
                Obstacle& obstacle) {
  struct stat st;
  if (sys::fstatat(dirfd, lockName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? Holder::Gone : Holder::Unknown;  // gone: try again at once
  }
  if (NotAFile(st, obstacle)) return Holder::InTheWay;
  Handle lock(sys::openat(dirfd, lockName.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0));
  if (!lock.IsOpen()) {
    if (errno == ENOENT || errno == ELOOP) return Holder::Gone;  // changed meanwhile: look again
    if (errno == EACCES) return LookWithoutOpening(dirfd, name, lockName, st, obstacle);
    return Holder::Unknown;
  }
  const int fd = lock.native();
  Holder holder = Holder::Alive;
  if (sys::fstat(fd, &st) != 0) {
    holder = Holder::Unknown;
  } else if (NotAFile(st, obstacle)) {
    holder = Holder::InTheWay;  // swapped in between the look and the open
  } else if (sys::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    holder = errno == EWOULDBLOCK ? Holder::Alive : Holder::Unknown;
  } else if (StillTheLock(dirfd, lockName, fd)) {
    holder = RemoveDead(dirfd, name, lockName, st, obstacle);
  } else {
    holder = Holder::Gone;  // another writer took it over first: look again
  }
  const int error = errno;
  lock.Close();
  errno = error;
  return holder;
}
}  // namespace

// ---------------------------------------------------------------------------
// Handles and facts

bool Handle::IsOpen() const { return native_ >= 0; }

void Handle::Close() {
  if (native_ < 0) return;
  sys::close(native_);
  native_ = kNone;
}

// ---------------------------------------------------------------------------
// Folders and locations

std::error_code OpenFolder(const std::string& path, Folder& folder) {
  int fd = sys::openat(AT_FDCWD, path.c_str(), O_RDONLY | O_DIRECTORY, 0);
  folder.listable_ = fd >= 0;
  if (fd < 0 && errno == EACCES) {
    // A folder that may be entered but not listed: reached as a path only.
    fd = sys::openat(AT_FDCWD, path.c_str(), O_PATH | O_DIRECTORY, 0);
  }
  if (fd < 0) return LastError();
  folder.path_ = path;
  folder.handle_ = Handle(fd);
  return {};
}

std::error_code LocateForChange(const std::string& path, Location& location) {
  if (path.empty()) return Error(ENOENT);
  std::string at = path;
  for (int hops = 0;; ++hops) {
    struct stat st;
    if (sys::fstatat(AT_FDCWD, at.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode)) {
      break;  // not a link (or nothing): opening it tells the rest
    }
    if (hops == 40) return Error(ELOOP);
    if (FollowRefused(at, st)) return Error(EACCES);
    // A link the kernel resolves itself (/proc/PID/fd/N) may lead to a file
    // that was removed since it was opened: its text then names no file, and
    // there is none to change.
    struct stat led;
    if (sys::fstatat(AT_FDCWD, at.c_str(), &led, 0) == 0 && S_ISREG(led.st_mode) &&
        led.st_nlink == 0) {
      return Error(ENOENT);
    }
    char target[PATH_MAX];
    const ssize_t n = sys::readlinkat(AT_FDCWD, at.c_str(), target, sizeof target);
    if (n <= 0) break;  // gone meanwhile
    const std::string link(target, static_cast<std::size_t>(n));
    at = link.front() == '/' ? link : DirOf(at) + "/" + link;
  }
  location.folder = DirOf(at);
  location.name = BaseOf(at);
  // "folder/" names the folder itself (assign: GCC 12 warns wrongly on = ".").
  if (location.name.empty()) location.name.assign(1, '.');
  return {};
}

namespace {

// An absolute path normalised by its names alone, as a path is read without
// looking at what it names: no empty names or ".", each ".." taking away the
// name before it (at the root, nothing), and a "/" at the end where the last
// name was empty, "." or "..".
std::string NormalByName(std::string_view absolute) {
  std::vector<std::string_view> names;
  std::string_view last;
  for (std::size_t at = 1; at <= absolute.size();) {
    const std::size_t end = std::min(absolute.find('/', at), absolute.size());
    last = absolute.substr(at, end - at);
    if (last == "..") {
      if (!names.empty()) names.pop_back();
    } else if (!last.empty() && last != ".") {
      names.push_back(last);
    }
    at = end + 1;
  }
  std::string normal;
  for (const std::string_view name : names) normal.append("/").append(name);
  if (normal.empty() || last.empty() || last == "." || last == "..") normal += '/';
  return normal;
}

}  // namespace

std::string AbsoluteFolder(const std::string& path) {
  if (char* real = sys::realpath(path.empty() ? "." : path.c_str())) {
    const std::string resolved = real;
    std::free(real);
    return resolved;
  }
  // A folder that does not exist (yet): made absolute and normalised by name.
  std::string absolute = path.empty() ? "." : path;
  if (absolute.front() != '/') {
    const std::string working = WorkingFolder();
    if (working.empty()) return path;
    absolute = JoinPath(working, absolute);
  }
  return NormalByName(absolute);
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string WorkingFolder() {
  std::string buffer(PATH_MAX, '\0');
  for (;;) {
    if (sys::getcwd(buffer.data(), buffer.size())) return buffer.c_str();
    if (errno != ERANGE) return {};
    buffer.resize(buffer.size() * 2);
  }
}

// ---------------------------------------------------------------------------
// Reading

Kind KindAt(const std::string& path) {
  struct stat st;
  if (sys::fstatat(AT_FDCWD, path.c_str(), &st, 0) != 0) return Kind::Missing;
  return InfoOf(st).kind;
}

std::error_code InfoAt(const Folder& folder, const std::string& name, Info& info) {
  info = {};
  struct stat st;
  if (sys::fstatat(FolderFd(folder), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? std::error_code() : LastError();
  }
  info = InfoOf(st);
  return {};
}

std::error_code OpenToRead(const std::string& path, Handle& file, Info& info) {
  info = {};
  // Looked at before opening: a device is never opened, its kind is enough.
  // Nothing that can be looked up (a missing file, a folder that may not be
  // entered, a link that may not be followed) is missing to a reader.
  struct stat st;
  if (sys::fstatat(AT_FDCWD, path.c_str(), &st, 0) != 0) return {};
  info = InfoOf(st);
  if (info.kind != Kind::Regular) return {};
  // O_NONBLOCK: a pipe swapped in since the look-up cannot make the open wait.
  const int fd = sys::openat(AT_FDCWD, path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY, 0);
  if (fd < 0) {
    info = {};
    if (errno == ENOENT || errno == ENOTDIR) return {};
    return LastError();
  }
  file = Handle(fd);
  return Stat(file, info);
}

std::error_code OpenToReadAt(const Folder& folder, const std::string& name, Handle& file,
                             Info& info) {
  info = {};
  struct stat st;
  if (sys::fstatat(FolderFd(folder), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return {};
    return LastError();
  }
  info = InfoOf(st);
  if (info.kind != Kind::Regular) return {};
  const int fd = sys::openat(FolderFd(folder), name.c_str(),
                             O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW, 0);
  if (fd < 0) {
    info = {};
    if (errno == ENOENT) return {};
    if (errno == ELOOP) {
      info.kind = Kind::Link;  // became a link meanwhile
      return {};
    }
    return LastError();
  }
  file = Handle(fd);
  return Stat(file, info);
}

std::error_code ReadAt(const Handle& file, std::uint64_t offset, void* buffer, std::size_t size,
                       std::size_t& got) {
  got = 0;
  const ssize_t n = sys::pread(file.native(), buffer, size, static_cast<off_t>(offset));
  if (n < 0) return LastError();
  got = static_cast<std::size_t>(n);
  return {};
}

std::error_code Stat(const Handle& file, Info& info) {
  struct stat st;
  if (sys::fstat(file.native(), &st) != 0) return LastError();
  info = InfoOf(st);
  return {};
}

std::error_code MayWrite(const Folder& folder, const std::string& name) {
  if (sys::faccessat(FolderFd(folder), name.c_str()) != 0) return LastError();
  return {};
}

// ---------------------------------------------------------------------------
// A file's bytes seen in memory

namespace {

// How the views work their pages, in bytes: from kAheadFrom bytes of a file
// on, a helper thread brings pages in kStep at a time up to kAhead past
// where the reader will read, and lets go of those behind it kRelease at a
// time (the reader lets go of them itself in a smaller view, and where the
// helper falls kMostBehind behind). So a view holds the reader's block and at
// most about kAhead + kMostBehind more. (Starting and ending the thread
// costs about 0.3 ms on a virtual machine: for a file of 8 MB more than it
// saves, for one of 32 MB a tenth of the scan.)
constexpr std::uint64_t kAheadFrom = 16 << 20;
constexpr std::size_t kStep = 256 << 10;
constexpr std::size_t kAhead = 1 << 20;
constexpr std::size_t kRelease = 1 << 20;
constexpr std::size_t kMostBehind = 2 << 20;

std::size_t PageSize() {
  static const std::size_t size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return size;
}

// The views mapped now, as the SIGBUS handler finds them: the file's pages of
// each, [begin, end), and whether any of them turned into zeros. A row with
// no end is free.
struct MappedPages {
  std::atomic<std::uintptr_t> begin{0}, end{0};
  std::atomic<bool> cut{false};
};
constexpr std::size_t kMostViews = 64;
MappedPages gViews[kMostViews];
std::mutex gViewsTaken;  // held to take a row of gViews or give one back
struct sigaction gBusBefore;  // the program's own action for SIGBUS

// A fault in a view's pages means the file was shortened under it (or its
// disk failed): its pages from the faulting one on become zeros, and the
// reader, finding the view no longer whole, reads the rest of the file
// (which then ends, or fails as the disk does). Any other SIGBUS is the
// program's own: it goes to the action the program had, the default one
// ending the program.
void OnBusFault(int signal, siginfo_t* info, void* context) {
  const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
  for (MappedPages& view : gViews) {
    const std::uintptr_t begin = view.begin.load(std::memory_order_acquire);
    const std::uintptr_t end = view.end.load(std::memory_order_acquire);
    if (begin == 0 || at < begin || at >= end) continue;
    const std::uintptr_t page = at & ~(PageSize() - 1);
    // Anonymous pages of zeros in their place (mmap goes straight to the
    // kernel: safe in a handler).
    if (::mmap(reinterpret_cast<void*>(page), end - page, PROT_READ,
               MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
      view.cut.store(true, std::memory_order_release);
      return;
    }
    break;
  }
  if ((gBusBefore.sa_flags & SA_SIGINFO) && gBusBefore.sa_sigaction) {
    gBusBefore.sa_sigaction(signal, info, context);
  } else if (!(gBusBefore.sa_flags & SA_SIGINFO) && gBusBefore.sa_handler != SIG_DFL &&
             gBusBefore.sa_handler != SIG_IGN) {
    gBusBefore.sa_handler(signal);
  } else {
    ::signal(SIGBUS, SIG_DFL);
    ::raise(SIGBUS);  // taken once the handler returns
  }
}

// Puts OnBusFault before the program's action, once; false where it cannot.
bool CatchViewFaults() {
  static const bool caught = [] {
    struct sigaction action {};
    action.sa_sigaction = OnBusFault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    return ::sigaction(SIGBUS, &action, &gBusBefore) == 0;
  }();
  return caught;
}

}  // namespace

struct FileView::Impl {
  char* data = nullptr;
  std::size_t mapped = 0;     // bytes mapped from data: the file's pages, and room past them
  std::size_t filePages = 0;  // the file's pages' bytes
  std::uint64_t size = 0;
  NativeHandle file = Handle::kNone;
  MappedPages* pages = nullptr;
  // Where the reader stands: it reads up to `reached` next, and nothing
  // before `behind` (a page boundary) again; `moves` counts its steps, for
  // the helper to wait on.
  std::atomic<std::uint64_t> behind{0}, reached{0};
  std::atomic<std::uint32_t> moves{0};
  std::atomic<std::uint64_t> released{0};  // the pages before this are let go
  std::thread helper;
  std::atomic<bool> ending{false};

  void LetGo(std::uint64_t upTo);
  void Help();
  void End();
};

// Lets go of the pages from `released` up to `upTo`, a page boundary: they
// stay the file's, in the system's cache, and no longer count as this
// process's memory.
void FileView::Impl::LetGo(std::uint64_t upTo) {
  std::uint64_t from = released.load(std::memory_order_acquire);
  while (from < upTo && !released.compare_exchange_weak(from, upTo, std::memory_order_acq_rel)) {
  }
  if (from < upTo) ::madvise(data + from, upTo - from, MADV_DONTNEED);
}

// The helper's loop, until the view ends: the pages behind the reader let
// go, and those ahead of it brought in, never those it has passed (it
// brought them in itself). Where the kernel refuses to bring pages in
// (MADV_POPULATE_READ is Linux 5.14's; pages past a shortened file's end)
// the reader's own faults bring them in.
void FileView::Impl::Help() {
  std::uint64_t done = 0;  // brought in up to here
  bool bringing = true;
  for (;;) {
    const std::uint32_t seen = moves.load(std::memory_order_acquire);
    if (ending.load(std::memory_order_acquire)) return;
    const std::uint64_t from = behind.load(std::memory_order_acquire);
    if (from >= released.load(std::memory_order_acquire) + kRelease) {
      LetGo(from);
      continue;
    }
    // Whole pages: the kernel brings in none from a place within a page.
    const std::uint64_t page = PageSize();
    const std::uint64_t want = std::min<std::uint64_t>(
        filePages, (reached.load(std::memory_order_acquire) + kAhead + page - 1) / page * page);
    done = std::max(done, from);
    if (bringing && done < want) {
      const std::uint64_t to = std::min<std::uint64_t>(want, done + kStep);
      if (::madvise(data + done, to - done, MADV_POPULATE_READ) != 0) bringing = false;
      done = to;
      continue;
    }
    moves.wait(seen, std::memory_order_acquire);
  }
}

void FileView::Impl::End() {
  if (helper.joinable()) {
    ending.store(true, std::memory_order_release);
    moves.fetch_add(1, std::memory_order_release);
    moves.notify_one();
    helper.join();
  }
  if (data) ::munmap(data, mapped);
  if (pages) {
    const std::lock_guard lock(gViewsTaken);
    pages->begin.store(0, std::memory_order_release);
    pages->end.store(0, std::memory_order_release);
    pages->cut.store(false, std::memory_order_release);
  }
  data = nullptr;
  mapped = filePages = 0;
  size = 0;
  file = Handle::kNone;
  pages = nullptr;
  behind.store(0, std::memory_order_relaxed);
  reached.store(0, std::memory_order_relaxed);
  released.store(0, std::memory_order_relaxed);
  ending.store(false, std::memory_order_relaxed);
}

FileView::FileView() : impl_(std::make_unique<Impl>()) {}

FileView::~FileView() { impl_->End(); }

std::error_code FileView::Open(const Handle& file, std::uint64_t size) {
  Impl& view = *impl_;
  view.End();
  const std::size_t page = PageSize();
  if (size == 0 || size > SIZE_MAX / 2) return Error(EINVAL);
  if (!CatchViewFaults()) return Error(ENOTSUP);
  {
    // A row is taken once its end is set (the handler looks only at rows
    // with a beginning).
    const std::lock_guard lock(gViewsTaken);
    for (MappedPages& pages : gViews) {
      if (pages.end.load(std::memory_order_relaxed) == 0) {
        pages.end.store(1, std::memory_order_relaxed);
        view.pages = &pages;
        break;
      }
    }
  }
  if (!view.pages) return Error(EMFILE);
  view.filePages = static_cast<std::size_t>((size + page - 1) / page * page);
  // Past the file's end a reader may read kPast bytes: the zeros the kernel
  // puts after it in its last page where they are enough, else a page of
  // zeros of its own after the file's pages.
  const bool roomInLastPage = view.filePages - size >= kPast;
  view.mapped = view.filePages + (roomInLastPage ? 0 : page);
  void* at = nullptr;
  if (!roomInLastPage) {
    at = ::mmap(nullptr, view.mapped, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED) {
      const std::error_code error = LastError();
      view.End();
      return error;
    }
  }
  void* const mapped = sys::mmap(at, view.filePages, at ? MAP_PRIVATE | MAP_FIXED : MAP_PRIVATE,
                                 file.native());
  if (mapped == MAP_FAILED) {
    const std::error_code error = LastError();
    if (at) ::munmap(at, view.mapped);
    view.mapped = 0;
    view.End();
    return error;
  }
  view.data = static_cast<char*>(mapped);
  view.size = size;
  view.file = file.native();
  view.pages->end.store(reinterpret_cast<std::uintptr_t>(view.data) + view.filePages,
                        std::memory_order_release);
  view.pages->begin.store(reinterpret_cast<std::uintptr_t>(view.data), std::memory_order_release);
  if (size >= kAheadFrom) {
    // The helper takes no signal (they stay the reader's thread's to take,
    // as a held termination expects), and runs elsewhere than the reader:
    // a new thread is started on its maker's processor, and a short scan
    // ends before the system would move it.
    const int reader = ::sched_getcpu();
    sigset_t all, before;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);
    try {
      view.helper = std::thread([&view, reader] {
        cpu_set_t allowed;
        if (reader >= 0 && ::sched_getaffinity(0, sizeof allowed, &allowed) == 0 &&
            CPU_COUNT(&allowed) > 1) {
          CPU_CLR(reader, &allowed);
          ::sched_setaffinity(0, sizeof allowed, &allowed);
        }
        view.Help();
      });
    } catch (const std::system_error&) {
      // No thread to be had: the reader's own faults bring the pages in.
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }
  return {};
}

bool FileView::IsOpen() const { return impl_->data != nullptr; }

const char* FileView::data() const { return impl_->data; }

std::uint64_t FileView::size() const { return impl_->size; }

void FileView::Reach(std::uint64_t from, std::uint64_t to) {
  Impl& view = *impl_;
  const std::uint64_t behind = from / PageSize() * PageSize();
  if (view.helper.joinable()) {
    view.behind.store(behind, std::memory_order_release);
    view.reached.store(to, std::memory_order_release);
    view.moves.fetch_add(1, std::memory_order_release);
    view.moves.notify_one();
    if (behind < view.released.load(std::memory_order_acquire) + kMostBehind) return;
  } else if (behind < view.released.load(std::memory_order_relaxed) + kRelease) {
    return;
  }
  view.LetGo(behind);
}

bool FileView::Whole() const {
  const Impl& view = *impl_;
  if (view.pages && view.pages->cut.load(std::memory_order_acquire)) return false;
  struct stat st;
  return sys::fstat(view.file, &st) == 0 && static_cast<std::uint64_t>(st.st_size) >= view.size;
}

// ---------------------------------------------------------------------------
// Turns

std::string LockNameOf(const Folder& folder, const std::string& name) {
  const long limit = sys::fpathconf(FolderFd(folder), _PC_NAME_MAX);
  const std::size_t bytes = limit > 0 ? static_cast<std::size_t>(limit) : 255;
  return CompanionName(CaseMapped(KeptName(FolderFd(folder), name)), ".lock", bytes);
}

void Turn::GiveBack() {
  if (!lock_.IsOpen()) return;
  // Removed while still locked, so no taker can mistake it for a dead
  // writer's, and only while it is still this lock: one that someone
  // removed, and another writer made since, stays that writer's.
  if (StillTheLock(folder_, lockName_, lock_.native())) sys::unlinkat(folder_, lockName_.c_str());
  lock_.Close();
}

bool StillHeld(const Turn& turn) {
  return turn.lock_.IsOpen() && StillTheLock(turn.folder_, turn.lockName_, turn.lock_.native());
}

std::error_code TryTakeTurn(const Folder& folder, const std::string& name, Turn& turn,
                            bool& taken, Obstacle& obstacle) {
  taken = false;
  turn.GiveBack();
  const int dirfd = FolderFd(folder);
  std::string lockName = LockNameOf(folder, name);
  for (int attempt = 0; attempt < 8; ++attempt) {
    obstacle = {lockName};
    Handle lock = CreateLock(dirfd, name, lockName);
    if (lock.IsOpen()) {
      struct stat st;
      if (sys::fstat(lock.native(), &st) != 0) return LastError();
      turn.folder_ = dirfd;
      turn.lockName_ = lockName;
      turn.temporaryName_ = TemporaryNameOf(lockName, st.st_ino);
      turn.lock_ = std::move(lock);
      // The name may have come to lead elsewhere (the file made, removed or
      // renamed) since the lock's name was made from it: taken under the
      // turn that name now has, or not at all.
      if (std::string now = LockNameOf(folder, name); now != lockName) {
        turn.GiveBack();
        lockName = std::move(now);
        continue;
      }
      if (const std::error_code error =
              ClearTemporary(dirfd, name, turn.temporaryName_, obstacle)) {
        turn.GiveBack();
        return error;
      }
      taken = true;
      return {};
    }
    if (errno == EAGAIN) continue;  // a writer taking over: look again
    if (errno != EEXIST) return LastError();
    switch (TakeOver(dirfd, name, lockName, obstacle)) {
      case Holder::Gone:
        continue;
      case Holder::Alive:
        return {};
      case Holder::Unknown:
      case Holder::InTheWay:
        return LastError();
    }
  }
  return {};  // the lock kept changing hands: wait like for a live writer
}

std::string UserName(std::uint32_t uid) {
  char buffer[4096];
  struct passwd entry, *found = nullptr;
  if (::getpwuid_r(static_cast<uid_t>(uid), &entry, buffer, sizeof buffer, &found) == 0 && found &&
      found->pw_name) {
    return found->pw_name;
  }
  return std::to_string(uid);
}

// ---------------------------------------------------------------------------
// Writing

std::error_code CreatePrivate(const Folder& folder, const std::string& name, Handle& file) {
  const int fd = sys::openat(FolderFd(folder), name.c_str(),
                             O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  if (fd < 0) return LastError();
  file = Handle(fd);
  return {};
}

std::error_code Write(const Handle& file, const void* data, std::size_t size, std::size_t& done) {
  done = 0;
  const ssize_t n = sys::write(file.native(), data, size);
  if (n < 0) return LastError();
  done = static_cast<std::size_t>(n);
  return {};
}

std::error_code CopyRange(const Handle& from, std::uint64_t& offset, const Handle& to,
                          std::size_t size, std::size_t& done) {
  done = 0;
  off_t at = static_cast<off_t>(offset);
  const ssize_t n = sys::copy_file_range(from.native(), &at, to.native(), size);
  if (n < 0) {
    if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
        errno == EBADF) {
      return std::make_error_code(std::errc::not_supported);
    }
    return LastError();
  }
  offset = static_cast<std::uint64_t>(at);
  done = static_cast<std::size_t>(n);
  return {};
}

std::error_code StartWriteback(const Handle& file, std::uint64_t offset, std::uint64_t size) {
  if (sys::sync_file_range(file.native(), static_cast<off_t>(offset),
                           static_cast<off_t>(size)) != 0) {
    return LastError();
  }
  return {};
}

std::error_code Sync(const Handle& file) {
  if (sys::fsync(file.native()) != 0) return LastError();
  return {};
}

std::error_code SyncFolder(const Folder& folder, const Handle& fileInFolder) {
  int result = 0;
  if (folder.listable()) {
    result = sys::fsync(FolderFd(folder));
  } else if (fileInFolder.IsOpen()) {
    // A folder opened only as a path cannot be synced itself: syncing the
    // whole file system it is on, through a file in it, covers its names too.
    result = sys::syncfs(fileInFolder.native());
  }
  if (result == 0) return {};
  // Some file systems cannot sync a folder at all; what they hold is then as
  // durable as they make it, and that is no failure of the change.
  if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) return {};
  return LastError();
}

std::error_code KeepAttributes(const Handle& old, const Handle& temporary) {
  struct stat was, now;
  if (sys::fstat(old.native(), &was) != 0 || sys::fstat(temporary.native(), &now) != 0) {
    return LastError();
  }
  bool ownerKept = now.st_uid == was.st_uid;
  bool groupKept = now.st_gid == was.st_gid;
  if (!ownerKept || !groupKept) {
    if (sys::fchown(temporary.native(), was.st_uid, was.st_gid) == 0) {
      ownerKept = groupKept = true;
    } else if (!groupKept) {
      groupKept = sys::fchown(temporary.native(), static_cast<uid_t>(-1), was.st_gid) == 0;
    }
  }
  mode_t mode = was.st_mode & 07777;
  // What is not kept grants nothing: not the owner's setuid, and not the
  // old group's rights to a group that never had them.
  if (!ownerKept) mode &= ~S_ISUID;
  if (!groupKept) mode &= ~(S_ISGID | S_IRWXG);
  if (sys::fchmod(temporary.native(), mode) != 0) return LastError();
  if (const std::error_code error = KeepAcl(old.native(), temporary.native(), groupKept)) {
    return error;
  }
  KeepOtherXattrs(old.native(), temporary.native());
  return {};
}

std::error_code GiveNewFileAttributes(const Handle& temporary) {
  if (sys::fchmod(temporary.native(), 0666 & ~CurrentUmask()) != 0) return LastError();
  return {};
}

std::error_code Replace(const Folder& folder, const std::string& from, const std::string& to) {
  if (sys::renameat(FolderFd(folder), from.c_str(), to.c_str()) != 0) return LastError();
  return {};
}

std::error_code Remove(const Folder& folder, const std::string& name) {
  if (sys::unlinkat(FolderFd(folder), name.c_str()) != 0) return LastError();
  return {};
}

// ---------------------------------------------------------------------------
// Ending

namespace {

void (*gCleanup)() = nullptr;

void OnTerminatingSignal(int signal) {
  if (gCleanup) gCleanup();
  // End the program as the signal would have.
  std::signal(signal, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  std::raise(signal);
}

}  // namespace

void OnTermination(void (*cleanup)()) {
  gCleanup = cleanup;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    // Only where the signal still ends the program as it does by default: a
    // signal inherited as ignored (nohup) stays ignored, and a handler the
    // program installed stays its own.
    struct sigaction old = {};
    if (sigaction(signal, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) ||
        old.sa_handler != SIG_DFL) {
      continue;
    }
    struct sigaction action = {};
    action.sa_handler = OnTerminatingSignal;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
  }
}

static_assert(sizeof(sigset_t) <= sizeof(TerminationHeld) && alignof(sigset_t) <= 8);
static_assert(sizeof(sigset_t) <= sizeof(FileSizeSignalHeld));

TerminationHeld::TerminationHeld() {
  sigset_t held;
  sigemptyset(&held);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&held, signal);
  pthread_sigmask(SIG_BLOCK, &held, reinterpret_cast<sigset_t*>(old_));
}

TerminationHeld::~TerminationHeld() {
  pthread_sigmask(SIG_SETMASK, reinterpret_cast<const sigset_t*>(old_), nullptr);
}

namespace {

sigset_t FileSizeSignal() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGXFSZ);
  return set;
}

}  // namespace

FileSizeSignalHeld::FileSizeSignalHeld() {
  const sigset_t held = FileSizeSignal();
  pthread_sigmask(SIG_BLOCK, &held, reinterpret_cast<sigset_t*>(old_));
}

FileSizeSignalHeld::~FileSizeSignalHeld() {
  const sigset_t held = FileSizeSignal();
  sigset_t pending;
  if (sigpending(&pending) == 0 && sigismember(&pending, SIGXFSZ) == 1) {
    const timespec now{};
    sigtimedwait(&held, nullptr, &now);
  }
  pthread_sigmask(SIG_SETMASK, reinterpret_cast<const sigset_t*>(old_), nullptr);
}

void IgnoreBrokenPipe() { std::signal(SIGPIPE, SIG_IGN); }

void RemoveInHandler(NativeHandle folder, const char* name) {
  ::unlinkat(folder, name, 0);  // async-signal-safe, so past the table and its gate
}

std::uint64_t ProcessId() { return static_cast<std::uint64_t>(::getpid()); }

// ---------------------------------------------------------------------------
// The command line and the standard streams

std::vector<std::string> Arguments(int argc, char** argv) {
  if (argc < 1) return {};
  return std::vector<std::string>(argv + 1, argv + argc);
}

bool GuardStandardStreams() {
  bool outputMissing = false;
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (sys::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = sys::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      sys::dup2(opened, fd);
      sys::close(opened);
    }
    if (fd == STDOUT_FILENO) outputMissing = true;
  }
  return outputMissing;
}

bool UseStartingConsole() { return true; }

std::error_code WriteStandard(Stream stream, const void* data, std::size_t size,
                              std::size_t& done) {
  done = 0;
  const ssize_t n = sys::write(stream == Stream::Error ? STDERR_FILENO : STDOUT_FILENO, data, size);
  if (n < 0) return LastError();
  done = static_cast<std::size_t>(n);
  return {};
}

std::error_code ReadStandardInput(void* buffer, std::size_t size, std::size_t& got) {
  got = 0;
  const ssize_t n = sys::read(STDIN_FILENO, buffer, size);
  if (n < 0) return LastError();
  got = static_cast<std::size_t>(n);
  return {};
}

// ---------------------------------------------------------------------------
// Where things are

std::vector<std::string> FolderNames(const std::string& path) {
  std::vector<std::string> names;
  ListFolder(sys::openat(AT_FDCWD, path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY, 0),
             [&names](const struct dirent& entry) {
               names.emplace_back(entry.d_name);
               return true;
             });
  return names;
}

std::optional<std::string> EnvironmentValue(const std::string& name) {
  if (const char* value = std::getenv(name.c_str())) return std::string(value);
  return std::nullopt;
}

std::string HomeFolder() {
  if (const std::optional<std::string> home = EnvironmentValue("HOME"); home && !home->empty()) {
    return *home;
  }
  char buffer[4096];
  struct passwd entry, *found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found &&
      found->pw_dir) {
    return found->pw_dir;
  }
  return {};
}

}  // namespace platform
