// The POSIX side of the seam: each operation in the system's own calls, and
// each call first asking the armed faults.
#include <dirent.h>
#include <pwd.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "fault.h"
#include "platform.h"

namespace platform {
namespace {

using fault::Outcome;

std::error_code Error(int error) { return {error, std::generic_category()}; }
std::error_code LastError() { return Error(errno); }

template <class F>
auto Retry(F f) {
  for (;;) {
    auto result = f();
    if (result != -1 || errno != EINTR) return result;
  }
}

bool Fails(Call call) { return fault::Check(call) != Outcome::Proceed; }

// ---------------------------------------------------------------------------
// The system calls, each one a place where a test can arm a fault.

int SysOpenAt(int dirfd, const char* name, int flags, mode_t mode = 0) {
  if (Fails(Call::Open)) return -1;
  return Retry([&] { return ::openat(dirfd, name, flags | O_CLOEXEC, mode); });
}

int SysFstat(int fd, struct stat* st) {
  if (Fails(Call::Stat)) return -1;
  return ::fstat(fd, st);
}

int SysStatAt(int dirfd, const char* name, struct stat* st, int flags) {
  if (Fails(Call::Stat)) return -1;
  return ::fstatat(dirfd, name, st, flags);
}

ssize_t SysPread(int fd, void* buffer, std::size_t size, off_t offset) {
  if (Fails(Call::Read)) return -1;
  return Retry([&] { return ::pread(fd, buffer, size, offset); });
}

int SysFchmod(int fd, mode_t mode) {
  if (Fails(Call::SetMode)) return -1;
  return Retry([&] { return ::fchmod(fd, mode); });
}

int SysFchown(int fd, uid_t owner, gid_t group) {
  if (Fails(Call::SetOwner)) return -1;
  return Retry([&] { return ::fchown(fd, owner, group); });
}

int SysUnlinkAt(int dirfd, const char* name) {
  if (Fails(Call::Remove)) return -1;
  return ::unlinkat(dirfd, name, 0);
}

int SysFlock(int fd, int operation) {
  if (Fails(Call::Lock)) return -1;
  return Retry([&] { return ::flock(fd, operation); });
}

ssize_t SysReadLinkAt(int dirfd, const char* name, char* buffer, std::size_t size) {
  if (Fails(Call::ReadLink)) return -1;
  return ::readlinkat(dirfd, name, buffer, size);
}

int SysFsync(int fd) {
  if (Fails(Call::Sync)) return -1;
  return Retry([&] { return ::fsync(fd); });
}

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

// A small file of the system's (such as /proc's), read whole; "" when it
// cannot be read.
std::string ReadSmallFile(const char* path) {
  const int fd = SysOpenAt(AT_FDCWD, path, O_RDONLY | O_NOCTTY);
  if (fd < 0) return {};
  char text[4096];
  const ssize_t n = SysPread(fd, text, sizeof text, 0);
  ::close(fd);
  return n > 0 ? std::string(text, static_cast<std::size_t>(n)) : std::string();
}

// True while the kernel refuses to follow links that another user planted in
// a sticky world-writable folder; assumed on where it cannot be read.
bool LinksProtected() {
  const std::string setting = ReadSmallFile("/proc/sys/fs/protected_symlinks");
  return setting.empty() || setting[0] != '0';
}

// True when the kernel would refuse this process to follow the link `link`
// (described by `st`): the folder it stands in is sticky and world-writable,
// and the link belongs neither to this process's user nor to the folder's
// owner.
bool FollowRefused(const std::string& link, const struct stat& st) {
  struct stat folder;
  if (SysStatAt(AT_FDCWD, DirOf(link).c_str(), &folder, 0) != 0) return false;
  const bool sticky = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
  if (!sticky || st.st_uid == ::geteuid() || st.st_uid == folder.st_uid) return false;
  return LinksProtected();
}

// The process's umask, read without changing it (changing it would race
// with other threads creating files); 077 where it cannot be learnt.
mode_t CurrentUmask() {
  const std::string status = ReadSmallFile("/proc/self/status");
  const std::size_t at = status.find("\nUmask:");
  if (at == std::string::npos) return 077;
  return static_cast<mode_t>(std::strtoul(status.c_str() + at + 7, nullptr, 8) & 0777);
}

// ---------------------------------------------------------------------------
// Access control lists, as the kernel stores them in system.posix_acl_access:
// a 4-byte version, then entries of a 2-byte tag, 2-byte permissions and a
// 4-byte id, all little-endian.

constexpr char kAclName[] = "system.posix_acl_access";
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
  if (Fails(Call::Stat)) return false;
  for (;;) {
    const ssize_t size = ::fgetxattr(fd, name, nullptr, 0);
    if (size < 0) return false;
    value.resize(static_cast<std::size_t>(size));
    const ssize_t got = ::fgetxattr(fd, name, value.data(), value.size());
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
  if (Fails(Call::Stat)) return names;
  std::string list;
  for (;;) {
    const ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size <= 0) return names;
    list.resize(static_cast<std::size_t>(size));
    const ssize_t got = ::flistxattr(fd, list.data(), list.size());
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
    if (Fails(Call::SetAcl)) return LastError();
    if (::fremovexattr(temp, kAclName) != 0 && errno != ENODATA && errno != EOPNOTSUPP) {
      return LastError();
    }
    return {};
  }
  if (!groupKept) DropOwningGroup(acl);
  if (Fails(Call::SetAcl) || ::fsetxattr(temp, kAclName, acl.data(), acl.size(), 0) != 0) {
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
    if (Fails(Call::SetXattr)) continue;
    ::fsetxattr(temp, name.c_str(), value.data(), value.size(), 0);
  }
}

// ---------------------------------------------------------------------------
// Turns

// What a lock holds: nothing, or, from writers whose temporary files had
// random names, this record and the one they made ("temporary NAME"), for a
// taker to remove.
constexpr std::string_view kTurnRecord = "lintaro turn\n";
constexpr std::string_view kTurnTemporary = "temporary ";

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
  return SysStatAt(dirfd, lockName.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         SysFstat(fd, &opened) == 0 && named.st_dev == opened.st_dev &&
         named.st_ino == opened.st_ino;
}

// True when `st`, a regular file at a companion's name of `name`, stands in
// a sticky folder and belongs to a user whom the kernel would not let
// replace the file there: not root, not this process's user, not the
// folder's owner, not the file's owner.
bool Planted(int dirfd, const std::string& name, const struct stat& st) {
  struct stat folder, file;
  if (SysFstat(dirfd, &folder) != 0 || !(folder.st_mode & S_ISVTX)) return false;
  if (st.st_uid == 0 || st.st_uid == ::geteuid() || st.st_uid == folder.st_uid) return false;
  return SysStatAt(dirfd, name.c_str(), &file, AT_SYMLINK_NOFOLLOW) != 0 || file.st_uid != st.st_uid;
}

// Fills `obstacle` when what `st` describes at a companion's name keeps the
// turn: anything but a regular file, or a planted one. EEXIST then.
bool InTheWay(int dirfd, const std::string& name, const struct stat& st, Obstacle& obstacle) {
  const Kind kind = InfoOf(st).kind;
  if (kind == Kind::Regular && !Planted(dirfd, name, st)) return false;
  obstacle.kind = kind;
  obstacle.owner = static_cast<std::uint32_t>(st.st_uid);
  errno = EEXIST;
  return true;
}

// Creates the lock file, gives it the rights of those who may write the
// file, and locks it. -1 with errno when it cannot be created; EEXIST when
// something stands at its name; EAGAIN when another writer is taking it
// over.
int CreateLock(int dirfd, const std::string& name, const std::string& lockName) {
  const int fd = SysOpenAt(dirfd, lockName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  if (fd < 0) return -1;
  struct stat file;
  const bool exists = SysStatAt(dirfd, name.c_str(), &file, AT_SYMLINK_NOFOLLOW) == 0;
  const mode_t mode = LockMode(exists ? file.st_mode : 0666 & ~CurrentUmask());
  // Where the process may, the lock belongs to whom the file belongs, so
  // that they can take over the turn of a writer that ended.
  if (exists) SysFchown(fd, file.st_uid, file.st_gid);
  SysFchmod(fd, mode);
  if (SysFlock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    // Locked first by a writer taking it over, who removes it; otherwise
    // this lock can never be held, and it goes again.
    if (error != EWOULDBLOCK) SysUnlinkAt(dirfd, lockName.c_str());
    ::close(fd);
    errno = error == EWOULDBLOCK ? EAGAIN : error;
    return -1;
  }
  if (!StillTheLock(dirfd, lockName, fd)) {
    ::close(fd);
    errno = EAGAIN;
    return -1;
  }
  return fd;
}

// The temporary file a turn's record notes, or "" for none.
std::string NotedTemporary(int fd, const std::string& name) {
  char text[NAME_MAX + 64];
  const ssize_t n = SysPread(fd, text, sizeof text, 0);
  if (n <= 0) return {};
  const std::string_view record(text, static_cast<std::size_t>(n));
  const std::size_t at = record.find(kTurnTemporary);
  if (!record.starts_with(kTurnRecord) || at == std::string_view::npos) return {};
  std::string_view noted = record.substr(at + kTurnTemporary.size());
  noted = noted.substr(0, noted.find('\n'));
  // Only a name of this file's temporary files, and never a path.
  const std::string prefix = CompanionName(name, "");
  if (!noted.starts_with(prefix) || !noted.ends_with(".tmp") ||
      noted.find('/') != std::string_view::npos) {
    return {};
  }
  return std::string(noted);
}

// What looking at an existing lock found.
enum class Holder { Gone, Alive, Unknown, InTheWay };

// Takes over a lock whose holder has ended: removes what it noted, then the
// lock. Only a regular file is opened, and never waited on. Alive when the
// lock still has a holder (or is a lock this process may not open);
// InTheWay when something else stands at its name (`obstacle` says what);
// Unknown with errno when the system failed.
Holder TakeOver(int dirfd, const std::string& name, const std::string& lockName,
                Obstacle& obstacle) {
  struct stat st;
  if (SysStatAt(dirfd, lockName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? Holder::Gone : Holder::Unknown;  // gone: try again at once
  }
  if (InTheWay(dirfd, name, st, obstacle)) return Holder::InTheWay;
  const int fd =
      SysOpenAt(dirfd, lockName.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT || errno == ELOOP) return Holder::Gone;  // changed meanwhile: look again
    if (errno == EACCES) return Holder::Alive;
    return Holder::Unknown;
  }
  Holder holder = Holder::Alive;
  if (SysFstat(fd, &st) != 0) {
    holder = Holder::Unknown;
  } else if (InTheWay(dirfd, name, st, obstacle)) {
    holder = Holder::InTheWay;  // swapped in between the look and the open
  } else if (SysFlock(fd, LOCK_EX | LOCK_NB) != 0) {
    holder = errno == EWOULDBLOCK ? Holder::Alive : Holder::Unknown;
  } else if (StillTheLock(dirfd, lockName, fd)) {
    const std::string temporary = NotedTemporary(fd, name);
    if (!temporary.empty()) SysUnlinkAt(dirfd, temporary.c_str());
    holder = SysUnlinkAt(dirfd, lockName.c_str()) == 0 || errno == ENOENT ? Holder::Gone
                                                                           : Holder::Unknown;
  } else {
    holder = Holder::Gone;  // another writer took it over first: look again
  }
  const int error = errno;
  ::close(fd);
  errno = error;
  return holder;
}

// Removes whatever an earlier writer left at the temporary file's name.
// Something that cannot go (a folder, a planted file) keeps the turn.
std::error_code ClearTemporary(int dirfd, const std::string& name, const std::string& temporary,
                               Obstacle& obstacle) {
  if (SysUnlinkAt(dirfd, temporary.c_str()) == 0 || errno == ENOENT) return {};
  const std::error_code error = LastError();
  obstacle.name = temporary;
  struct stat st;
  if (SysStatAt(dirfd, temporary.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      InTheWay(dirfd, name, st, obstacle)) {
    return LastError();
  }
  return error;
}
}  // namespace

// ---------------------------------------------------------------------------
// Handles and facts

bool Handle::IsOpen() const { return native_ >= 0; }

void Handle::Close() {
  if (native_ < 0) return;
  fault::Check(Call::Close);
  ::close(native_);  // never retried: the descriptor is released even on EINTR
  native_ = kNone;
}

// ---------------------------------------------------------------------------
// Folders and locations

std::error_code OpenFolder(const std::string& path, Folder& folder) {
  int fd = SysOpenAt(AT_FDCWD, path.c_str(), O_RDONLY | O_DIRECTORY);
  folder.listable_ = fd >= 0;
  if (fd < 0 && errno == EACCES) {
    // A folder that may be entered but not listed: reached as a path only.
    fd = SysOpenAt(AT_FDCWD, path.c_str(), O_PATH | O_DIRECTORY);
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
    if (SysStatAt(AT_FDCWD, at.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode)) {
      break;  // not a link (or nothing): opening it tells the rest
    }
    if (hops == 40) return Error(ELOOP);
    if (FollowRefused(at, st)) return Error(EACCES);
    char target[PATH_MAX];
    const ssize_t n = SysReadLinkAt(AT_FDCWD, at.c_str(), target, sizeof target);
    if (n <= 0) break;  // gone meanwhile
    const std::string link(target, static_cast<std::size_t>(n));
    at = link.front() == '/' ? link : DirOf(at) + "/" + link;
  }
  location.folder = DirOf(at);
  location.name = BaseOf(at);
  if (location.name.empty()) location.name = ".";  // "folder/": the folder itself
  return {};
}

std::error_code ResolveFolder(const std::string& path, std::string& resolved) {
  if (Fails(Call::Stat)) return LastError();
  char* real = ::realpath(path.empty() ? "." : path.c_str(), nullptr);
  if (!real) return LastError();
  resolved = real;
  std::free(real);
  return {};
}

// ---------------------------------------------------------------------------
// Reading

Kind KindAt(const std::string& path) {
  struct stat st;
  if (SysStatAt(AT_FDCWD, path.c_str(), &st, 0) != 0) return Kind::Missing;
  return InfoOf(st).kind;
}

std::error_code OpenToRead(const std::string& path, Handle& file, Info& info) {
  info = {};
  // Looked at before opening: a device is never opened, its kind is enough.
  // Nothing that can be looked up (a missing file, a folder that may not be
  // entered, a link that may not be followed) is missing to a reader.
  struct stat st;
  if (SysStatAt(AT_FDCWD, path.c_str(), &st, 0) != 0) return {};
  info = InfoOf(st);
  if (info.kind != Kind::Regular) return {};
  // O_NONBLOCK: a pipe swapped in since the look-up cannot make the open wait.
  const int fd = SysOpenAt(AT_FDCWD, path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY);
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
  if (SysStatAt(FolderFd(folder), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return {};
    return LastError();
  }
  info = InfoOf(st);
  if (info.kind != Kind::Regular) return {};
  const int fd =
      SysOpenAt(FolderFd(folder), name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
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
  const ssize_t n = SysPread(file.native(), buffer, size, static_cast<off_t>(offset));
  if (n < 0) return LastError();
  got = static_cast<std::size_t>(n);
  return {};
}

std::error_code Stat(const Handle& file, Info& info) {
  struct stat st;
  if (SysFstat(file.native(), &st) != 0) return LastError();
  info = InfoOf(st);
  return {};
}

std::error_code LookUp(const Folder& folder, const std::string& name, Info& info) {
  struct stat st;
  info = {};
  if (SysStatAt(FolderFd(folder), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? std::error_code() : LastError();
  }
  info = InfoOf(st);
  return {};
}

std::error_code MayWrite(const Folder& folder, const std::string& name) {
  if (Fails(Call::Access)) return LastError();
  if (::faccessat(FolderFd(folder), name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0) {
    return LastError();
  }
  return {};
}

// ---------------------------------------------------------------------------
// Turns

Companions CompanionsOf(const Folder& folder, const std::string& name) {
  const long limit = ::fpathconf(FolderFd(folder), _PC_NAME_MAX);
  const std::size_t bytes = limit > 0 ? static_cast<std::size_t>(limit) : 255;
  return {CompanionName(name, ".lock", bytes), CompanionName(name, ".tmp", bytes)};
}

void Turn::GiveBack() {
  if (!lock_.IsOpen()) return;
  // Removed while still locked, so no taker can mistake it for a dead
  // writer's, and only while it is still this lock: one that someone
  // removed, and another writer made since, stays that writer's.
  if (StillTheLock(folder_, lockName_, lock_.native())) SysUnlinkAt(folder_, lockName_.c_str());
  lock_.Close();
}

bool StillHeld(const Turn& turn) {
  return turn.held() && StillTheLock(turn.folder(), turn.lockName(), turn.lock().native());
}

std::error_code TryTakeTurn(const Folder& folder, const std::string& name, Turn& turn,
                            bool& taken, Obstacle& obstacle) {
  taken = false;
  turn.GiveBack();
  const int dirfd = FolderFd(folder);
  Companions names = CompanionsOf(folder, name);
  obstacle = {names.lock};
  for (int attempt = 0; attempt < 8; ++attempt) {
    const int fd = CreateLock(dirfd, name, names.lock);
    if (fd >= 0) {
      turn.folder_ = dirfd;
      turn.lockName_ = std::move(names.lock);
      turn.temporaryName_ = std::move(names.temporary);
      turn.lock_ = Handle(fd);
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
    switch (TakeOver(dirfd, name, names.lock, obstacle)) {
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
  const int fd = SysOpenAt(FolderFd(folder), name.c_str(),
                           O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  if (fd < 0) return LastError();
  file = Handle(fd);
  return {};
}

std::error_code Write(const Handle& file, const void* data, std::size_t size, std::size_t& done) {
  done = 0;
  if (!fault::CheckTransfer(Call::Write, size)) return LastError();
  const ssize_t n = Retry([&] { return ::write(file.native(), data, size); });
  if (n < 0) return LastError();
  done = static_cast<std::size_t>(n);
  return {};
}

std::error_code CopyRange(const Handle& from, std::uint64_t& offset, const Handle& to,
                          std::size_t size, std::size_t& done) {
  done = 0;
  if (!fault::CheckTransfer(Call::Copy, size)) return LastError();
  off_t at = static_cast<off_t>(offset);
  const ssize_t n =
      Retry([&] { return ::copy_file_range(from.native(), &at, to.native(), nullptr, size, 0); });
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
  if (Fails(Call::StartWriteback)) return LastError();
  if (Retry([&] {
        return ::sync_file_range(file.native(), static_cast<off_t>(offset),
                                 static_cast<off_t>(size), SYNC_FILE_RANGE_WRITE);
      }) != 0) {
    return LastError();
  }
  return {};
}

std::error_code Sync(const Handle& file) {
  if (SysFsync(file.native()) != 0) return LastError();
  return {};
}

std::error_code SyncFolder(const Folder& folder, const Handle& lockInFolder) {
  int result = 0;
  if (folder.listable()) {
    result = SysFsync(FolderFd(folder));
  } else if (lockInFolder.IsOpen()) {
    // A folder opened only as a path cannot be synced itself: syncing the
    // whole file system it is on, through a file in it, covers its names too.
    result = Fails(Call::Sync) ? -1 : ::syncfs(lockInFolder.native());
  }
  if (result == 0) return {};
  // Some file systems cannot sync a folder at all; what they hold is then as
  // durable as they make it, and that is no failure of the change.
  if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) return {};
  return LastError();
}

std::error_code KeepAttributes(const Handle& old, const Handle& temporary) {
  struct stat was, now;
  if (SysFstat(old.native(), &was) != 0 || SysFstat(temporary.native(), &now) != 0) {
    return LastError();
  }
  bool ownerKept = now.st_uid == was.st_uid;
  bool groupKept = now.st_gid == was.st_gid;
  if (!ownerKept || !groupKept) {
    if (SysFchown(temporary.native(), was.st_uid, was.st_gid) == 0) {
      ownerKept = groupKept = true;
    } else if (!groupKept) {
      groupKept = SysFchown(temporary.native(), static_cast<uid_t>(-1), was.st_gid) == 0;
    }
  }
  mode_t mode = was.st_mode & 07777;
  // What is not kept grants nothing: not the owner's setuid, and not the
  // old group's rights to a group that never had them.
  if (!ownerKept) mode &= ~S_ISUID;
  if (!groupKept) mode &= ~(S_ISGID | S_IRWXG);
  if (SysFchmod(temporary.native(), mode) != 0) return LastError();
  if (const std::error_code error = KeepAcl(old.native(), temporary.native(), groupKept)) {
    return error;
  }
  KeepOtherXattrs(old.native(), temporary.native());
  return {};
}

std::error_code GiveNewFileAttributes(const Handle& temporary) {
  if (SysFchmod(temporary.native(), 0666 & ~CurrentUmask()) != 0) return LastError();
  return {};
}

std::error_code Replace(const Folder& folder, const std::string& from, const std::string& to) {
  if (Fails(Call::Rename)) return LastError();
  if (::renameat(FolderFd(folder), from.c_str(), FolderFd(folder), to.c_str()) != 0) {
    return LastError();
  }
  return {};
}

std::error_code Remove(const Folder& folder, const std::string& name) {
  if (SysUnlinkAt(FolderFd(folder), name.c_str()) != 0) return LastError();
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

TerminationHeld::TerminationHeld() {
  sigset_t held;
  sigemptyset(&held);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&held, signal);
  pthread_sigmask(SIG_BLOCK, &held, reinterpret_cast<sigset_t*>(old_));
}

TerminationHeld::~TerminationHeld() {
  pthread_sigmask(SIG_SETMASK, reinterpret_cast<const sigset_t*>(old_), nullptr);
}

void IgnoreBrokenPipe() { std::signal(SIGPIPE, SIG_IGN); }

void RemoveInHandler(NativeHandle folder, const char* name) {
  ::unlinkat(folder, name, 0);  // async-signal-safe, and past the fault checks
}

std::uint64_t ProcessId() { return static_cast<std::uint64_t>(::getpid()); }

}  // namespace platform
