// The one writer: a file's turn, a private temporary file, the rename, and
// the clean-up of what killed writers left.
#include <climits>
#include <csignal>
#include <cstring>
#include <pthread.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <thread>

#include "engine_internal.h"

namespace inifile {
namespace {

// ---------------------------------------------------------------------------
// Errors

class EngineCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "inifile"; }
  std::string message(int value) const override {
    switch (static_cast<Errc>(value)) {
      case Errc::NotRegularFile:
        return "Not a regular file";
      case Errc::UnsupportedEncoding:
        return "Encoding not supported: the file is UTF-16 or UTF-32 text";
      case Errc::Busy: {
        const auto seconds = std::chrono::duration<double>(LockWait()).count();
        char text[96];
        std::snprintf(text, sizeof text, "Busy: another writer kept the file for %g s", seconds);
        return text;
      }
      case Errc::ChangedDuringEdit:
        return "The file changed while it was being edited";
    }
    return "Unknown error";
  }
};

std::error_code SystemError(int error) { return {error, std::generic_category()}; }
std::error_code LastError() { return SystemError(errno); }

std::atomic<std::int64_t> gLockWaitMs{10'000};

// ---------------------------------------------------------------------------
// Temporary files the signal handler removes. A slot is claimed by moving
// its descriptor from kFree to kClaiming, filled, then published.

constexpr int kFree = -1;
constexpr int kClaiming = -2;

struct TempSlot {
  std::atomic<int> dirfd{kFree};
  char name[NAME_MAX + 1] = {};
};
TempSlot gTempSlots[16];

int RegisterTemporary(int dirfd, const std::string& name) {
  for (int i = 0; i < static_cast<int>(std::size(gTempSlots)); ++i) {
    int expected = kFree;
    if (!gTempSlots[i].dirfd.compare_exchange_strong(expected, kClaiming)) continue;
    const std::size_t n = std::min(name.size(), std::size_t{NAME_MAX});
    std::memcpy(gTempSlots[i].name, name.data(), n);
    gTempSlots[i].name[n] = '\0';
    gTempSlots[i].dirfd.store(dirfd);
    return i;
  }
  return -1;  // more changes at once than slots: the next change cleans up instead
}

void UnregisterTemporary(int slot) {
  if (slot >= 0) gTempSlots[slot].dirfd.store(kFree);
}

void OnTerminatingSignal(int signal) {
  RemoveTemporaryFiles();
  // End the program as the signal would have.
  std::signal(signal, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  std::raise(signal);
}

// ---------------------------------------------------------------------------
// Paths and names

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

// The temporary files of `name` are ".<name>.<hash>.<random>.tmp": the name
// cut so that any name's temporary name fits the 255 bytes a name may have,
// and the hash of the whole name, so a cut name still tells whose they are.
constexpr std::size_t kRandomDigits = 8;
constexpr std::string_view kTempSuffix = ".tmp";

}  // namespace

std::string TemporaryPrefix(const std::string& name) {
  std::uint32_t hash = 2166136261u;  // FNV-1a
  for (const unsigned char c : name) hash = (hash ^ c) * 16777619u;
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", hash);
  const std::size_t keep = NAME_MAX - (1 + 1 + 8 + 1 + kRandomDigits + kTempSuffix.size());
  return "." + name.substr(0, keep) + "." + hex + ".";
}

namespace {

std::string RandomDigits() {
  thread_local std::mt19937_64 rng{std::random_device{}()};
  char digits[kRandomDigits + 1];
  std::snprintf(digits, sizeof digits, "%08llx",
                static_cast<unsigned long long>(rng() & 0xffffffffULL));
  return digits;
}

// The process's umask, read without changing it; 022 where it cannot be read.
mode_t CurrentUmask() {
  const int fd = platform::Open("/proc/self/status", O_RDONLY);
  if (fd < 0) return 022;
  char text[4096];
  const ssize_t n = platform::Read(fd, text, sizeof text - 1);
  platform::Close(fd);
  if (n <= 0) return 022;
  text[n] = '\0';
  const char* at = std::strstr(text, "\nUmask:");
  if (!at) return 022;
  return static_cast<mode_t>(std::strtoul(at + 7, nullptr, 8) & 0777);
}

// True when `name` in `dirfd` is, without following a link, the file `opened`.
bool SameFile(int dirfd, const std::string& name, const struct stat& opened) {
  struct stat now;
  return platform::StatAt(dirfd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
         now.st_dev == opened.st_dev && now.st_ino == opened.st_ino;
}

bool EncodingUnsupported(int fd) {
  unsigned char head[4] = {};
  const ssize_t n = platform::Pread(fd, head, sizeof head, 0);
  if (n >= 2 && ((head[0] == 0xFF && head[1] == 0xFE) || (head[0] == 0xFE && head[1] == 0xFF))) {
    return true;  // UTF-16, or UTF-32 little-endian
  }
  return n == 4 && head[0] == 0 && head[1] == 0 && head[2] == 0xFE && head[3] == 0xFF;
}

// Blocks SIGXFSZ on this thread while the temporary file is written, so a
// file-size limit makes the write fail with EFBIG instead of ending the
// program; a signal raised meanwhile is taken back before unblocking.
class FileSizeSignalHeld {
 public:
  FileSizeSignalHeld() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGXFSZ);
    pthread_sigmask(SIG_BLOCK, &set_, &old_);
  }
  ~FileSizeSignalHeld() {
    sigset_t pending;
    if (sigpending(&pending) == 0 && sigismember(&pending, SIGXFSZ) == 1) {
      const timespec now{};
      sigtimedwait(&set_, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  FileSizeSignalHeld(const FileSizeSignalHeld&) = delete;
  FileSizeSignalHeld& operator=(const FileSizeSignalHeld&) = delete;

 private:
  sigset_t set_, old_;
};

}  // namespace

std::error_code make_error_code(Errc error) {
  static const EngineCategory category;
  return {static_cast<int>(error), category};
}

std::chrono::milliseconds LockWait() { return std::chrono::milliseconds(gLockWaitMs.load()); }

void SetLockWait(std::chrono::milliseconds wait) { gLockWaitMs.store(wait.count()); }

void RemoveTemporaryFiles() {
  for (TempSlot& slot : gTempSlots) {
    const int dirfd = slot.dirfd.load();
    if (dirfd >= 0) ::unlinkat(dirfd, slot.name, 0);  // async-signal-safe, past the seam
  }
}

void InstallSignalCleanup() {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old = {};
    if (sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;  // e.g. nohup
    struct sigaction action = {};
    action.sa_handler = OnTerminatingSignal;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
  }
}

// ---------------------------------------------------------------------------
// Transaction

Transaction::Transaction(const std::string& path)
    : path_(path), deadline_(std::chrono::steady_clock::now() + LockWait()) {
  Open();
}

Transaction::~Transaction() {
  DropTemporary();
  Release();
}

void Transaction::Release() {
  source_.reset();
  if (fd_ >= 0) platform::Close(fd_);  // drops the file's lock
  fd_ = -1;
  if (dirfd_ >= 0) platform::Close(dirfd_);  // and the folder's
  dirfd_ = -1;
}

// Follows symbolic links, dangling ones too, to the path to write.
std::error_code Transaction::Resolve() {
  std::string path = path_;
  for (int hops = 0;; ++hops) {
    struct stat st;
    if (platform::StatAt(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISLNK(st.st_mode)) {
      break;
    }
    if (hops == 40) return SystemError(ELOOP);
    char target[PATH_MAX];
    const ssize_t n = platform::ReadLinkAt(AT_FDCWD, path.c_str(), target, sizeof target);
    if (n <= 0) break;  // gone meanwhile: opening it tells
    const std::string link(target, static_cast<std::size_t>(n));
    path = link.front() == '/' ? link : DirOf(path) + "/" + link;
  }
  dirPath_ = DirOf(path);
  name_ = BaseOf(path);
  if (name_.empty()) name_ = ".";  // "folder/": the folder itself
  return {};
}

std::error_code Transaction::TakeTurn(int fd) {
  auto delay = std::chrono::microseconds(200);
  thread_local std::minstd_rand jitter{std::random_device{}()};
  for (;;) {
    if (platform::Flock(fd, LOCK_EX | LOCK_NB) == 0) return {};
    if (errno != EWOULDBLOCK) return LastError();
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline_) return make_error_code(Errc::Busy);
    const auto nap = delay + std::chrono::microseconds(jitter() % (delay.count() / 2 + 1));
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(nap, deadline_ - now));
    delay = std::min(delay * 2, std::chrono::microseconds(8000));
  }
}

void Transaction::Open() {
  if (path_.empty()) {
    error_ = SystemError(ENOENT);
    return;
  }
  for (int attempt = 0;; ++attempt) {
    Release();
    kind_ = FileKind::Missing;
    error_ = openError_ = encodingError_ = {};
    if (attempt == 100) {  // the path kept changing under us
      error_ = make_error_code(Errc::Busy);
      return;
    }
    if (const std::error_code error = Resolve()) {
      error_ = error;
      return;
    }
    dirfd_ = platform::Open(dirPath_.c_str(), O_RDONLY | O_DIRECTORY);
    dirReadable_ = dirfd_ >= 0;
    if (dirfd_ < 0 && errno == EACCES) {
      // A folder we may enter but not list: it can be written in, not locked or synced.
      dirfd_ = platform::Open(dirPath_.c_str(), O_PATH | O_DIRECTORY);
    }
    if (dirfd_ < 0) {
      kind_ = FileKind::Missing;
      error_ = LastError();
      return;
    }

    std::error_code writeError;
    // O_NONBLOCK: a pipe or device swapped in cannot make the open wait; its
    // type is checked on the descriptor.
    constexpr int kFlags = O_NONBLOCK | O_NOFOLLOW | O_NOCTTY;
    fd_ = platform::OpenAt(dirfd_, name_.c_str(), O_RDWR | kFlags);
    if (fd_ < 0) {
      const int error = errno;
      if (error == ELOOP) continue;  // became a link: follow it again
      if (error == ENOENT) {
        // Nothing there yet: creators of a file take turns on its folder.
        if (dirReadable_) {
          if (const std::error_code turn = TakeTurn(dirfd_)) {
            kind_ = FileKind::Missing;
            error_ = turn;
            return;
          }
        }
        struct stat st;
        if (platform::StatAt(dirfd_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 &&
            errno == ENOENT) {
          kind_ = FileKind::Missing;
          return;
        }
        continue;  // made meanwhile
      }
      struct stat st;
      if (platform::StatAt(dirfd_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) continue;
        kind_ = FileKind::Missing;
        error_ = SystemError(error);
        return;
      }
      if (S_ISLNK(st.st_mode)) continue;
      if (NeverReplaced(st.st_mode)) return;
      // A regular file that may not be written: a plain write would fail the
      // same way. It may still be read, for the checks.
      writeError = SystemError(error);
      fd_ = platform::OpenAt(dirfd_, name_.c_str(), O_RDONLY | kFlags);
      if (fd_ < 0) {
        if (errno == ENOENT || errno == ELOOP) continue;
        openError_ = LastError();
        error_ = writeError;
        return;
      }
    }

    if (platform::Fstat(fd_, &st_) != 0) {
      kind_ = FileKind::Regular;
      openError_ = error_ = LastError();
      return;
    }
    if (NeverReplaced(st_.st_mode)) return;
    if (const std::error_code turn = TakeTurn(fd_)) {
      // Without the turn the file may still be read, never changed.
      error_ = turn;
    } else if (!SameFile(dirfd_, name_, st_)) {
      continue;  // replaced while we waited: take the new file's turn
    }
    if (!error_) error_ = writeError;
    if (EncodingUnsupported(fd_)) encodingError_ = make_error_code(Errc::UnsupportedEncoding);
    source_ = std::make_unique<FdSource>(fd_, path_, static_cast<std::uint64_t>(st_.st_size), false);
    return;
  }
}

bool Transaction::NeverReplaced(mode_t mode) {
  kind_ = KindOf(mode);
  if (kind_ == FileKind::Directory) error_ = SystemError(EISDIR);
  if (kind_ == FileKind::Other) error_ = make_error_code(Errc::NotRegularFile);
  return kind_ != FileKind::Regular;
}

Source& Transaction::source() {
  if (!source_) {
    throw std::system_error(openError_ ? openError_ : SystemError(EBADF), "cannot open " + path_);
  }
  return *source_;
}

std::error_code Transaction::Commit(const std::vector<Splice>& splices) {
  if (splices.empty()) return {};  // already as asked: nothing to write, nothing to refuse
  if (error_) return error_;       // encodingError_ is looked at below
  const bool keepsOldBytes =
      kind_ == FileKind::Regular &&
      !(splices.size() == 1 && splices[0].from == 0 &&
        splices[0].to >= static_cast<std::uint64_t>(st_.st_size));
  if (keepsOldBytes && encodingError_) return encodingError_;

  std::error_code error = WriteTemporary(splices);
  if (!error) error = GiveOwnerAndMode();
  if (!error && platform::RenameAt(dirfd_, tempName_.c_str(), dirfd_, name_.c_str()) != 0) {
    error = LastError();
  }
  if (error) {
    DropTemporary();
    return error;
  }
  UnregisterTemporary(slot_);
  slot_ = -1;
  tempName_.clear();
  // The rename is made durable; a folder that cannot be synced (some file
  // systems refuse) still holds the new file.
  if (dirReadable_) platform::Fsync(dirfd_);
  RemoveStaleTemporaries();
  platform::Close(tempFd_);
  tempFd_ = -1;
  return {};
}

std::error_code Transaction::WriteTemporary(const std::vector<Splice>& splices) {
  const std::string prefix = TemporaryPrefix(name_);
  for (int attempt = 0; attempt < 100 && tempFd_ < 0; ++attempt) {
    tempName_ = prefix + RandomDigits() + std::string(kTempSuffix);
    UnregisterTemporary(slot_);
    slot_ = RegisterTemporary(dirfd_, tempName_);
    // Only its creator may read or write it until it carries the old mode.
    tempFd_ = platform::OpenAt(dirfd_, tempName_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW,
                               0600);
    if (tempFd_ < 0 && errno != EEXIST) break;
  }
  if (tempFd_ < 0) {
    const std::error_code error = LastError();
    UnregisterTemporary(slot_);
    slot_ = -1;
    tempName_.clear();
    return error;
  }
  // Held while it is written, so a writer cleaning up never takes it for a
  // dead writer's.
  platform::Flock(tempFd_, LOCK_EX | LOCK_NB);

  const FileSizeSignalHeld held;
  off_t offset = 0;  // in the old file
  for (const Splice& splice : splices) {
    if (std::error_code error = CopyUpTo(offset, splice.from)) return error;
    if (std::error_code error = WriteAll(splice.insert)) return error;
    offset = splice.to == npos ? static_cast<off_t>(INT64_MAX) : static_cast<off_t>(splice.to);
  }
  if (std::error_code error = CopyUpTo(offset, npos)) return error;
  if (platform::Fsync(tempFd_) != 0) return LastError();
  return {};
}

// Copies the old file's bytes from `offset` up to `to` (npos: to its end).
std::error_code Transaction::CopyUpTo(off_t& offset, std::uint64_t to) {
  if (kind_ != FileKind::Regular || offset == static_cast<off_t>(INT64_MAX)) {
    return to == npos || to == 0 ? std::error_code() : make_error_code(Errc::ChangedDuringEdit);
  }
  bool inKernel = true;
  std::vector<char> block;
  while (to == npos || static_cast<std::uint64_t>(offset) < to) {
    const std::size_t want = to == npos ? kCopySize
                                        : static_cast<std::size_t>(std::min<std::uint64_t>(
                                              kCopySize, to - static_cast<std::uint64_t>(offset)));
    ssize_t n = -1;
    if (inKernel) {
      n = platform::CopyFileRange(fd_, &offset, tempFd_, want);
      if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS ||
                    errno == EOPNOTSUPP || errno == EBADF)) {
        inKernel = false;  // copy through a buffer instead
        continue;
      }
      if (n < 0) return LastError();
      Written(static_cast<std::uint64_t>(n));
    } else {
      block.resize(std::min(want, kBlockSize));
      n = platform::Pread(fd_, block.data(), block.size(), offset);
      if (n < 0) return LastError();
      if (std::error_code error = WriteAll(std::string_view(block.data(), static_cast<std::size_t>(n)))) {
        return error;
      }
      offset += n;
    }
    if (n == 0) {
      return to == npos ? std::error_code() : make_error_code(Errc::ChangedDuringEdit);
    }
  }
  return {};
}

std::error_code Transaction::WriteAll(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = platform::Write(tempFd_, bytes.data(), bytes.size());
    if (n < 0) return LastError();
    bytes.remove_prefix(static_cast<std::size_t>(n));
    Written(static_cast<std::uint64_t>(n));
  }
  return {};
}

// Sends what has been written to disk in steps while the copy goes on, so the
// final sync waits for the last step only.
void Transaction::Written(std::uint64_t bytes) {
  written_ += bytes;
  if (written_ - flushing_ < kCopySize) return;
  platform::StartWriteback(tempFd_, static_cast<off_t>(flushing_),
                           static_cast<off_t>(written_ - flushing_));
  flushing_ = written_;  // a refusal only means the sync does it all
}

std::error_code Transaction::GiveOwnerAndMode() {
  if (kind_ != FileKind::Regular) {
    // A new file: what creating it directly would have given.
    if (platform::Fchmod(tempFd_, 0666 & ~CurrentUmask()) != 0) return LastError();
    return {};
  }
  mode_t mode = st_.st_mode & 07777;
  struct stat temp;
  if (platform::Fstat(tempFd_, &temp) != 0) return LastError();
  if (temp.st_uid != st_.st_uid || temp.st_gid != st_.st_gid) {
    if (platform::Fchown(tempFd_, st_.st_uid, st_.st_gid) != 0) {
      // Not ours to give away: keep the group if we may, and drop the bits
      // that would run the file as someone it no longer belongs to.
      if (temp.st_uid != st_.st_uid) mode &= ~S_ISUID;
      if (temp.st_gid != st_.st_gid && platform::Fchown(tempFd_, -1, st_.st_gid) != 0) {
        mode &= ~S_ISGID;
      }
    }
  }
  if (platform::Fchmod(tempFd_, mode) != 0) return LastError();
  return {};
}

// Removes the temporary files of this file that no live writer holds: those
// of writers killed before they could remove their own.
void Transaction::RemoveStaleTemporaries() {
  std::vector<std::string> names;
  if (platform::ListDirectory(dirfd_, names) != 0) return;
  const std::string prefix = TemporaryPrefix(name_);
  const std::size_t length = prefix.size() + kRandomDigits + kTempSuffix.size();
  for (const std::string& entry : names) {
    if (entry.size() != length || entry.compare(0, prefix.size(), prefix) != 0 ||
        !entry.ends_with(kTempSuffix)) {
      continue;
    }
    const int fd = platform::OpenAt(dirfd_, entry.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat st;
    if (platform::Fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        platform::Flock(fd, LOCK_EX | LOCK_NB) == 0 && SameFile(dirfd_, entry, st)) {
      platform::UnlinkAt(dirfd_, entry.c_str(), 0);
    }
    platform::Close(fd);
  }
}

void Transaction::DropTemporary() {
  if (!tempName_.empty()) platform::UnlinkAt(dirfd_, tempName_.c_str(), 0);
  tempName_.clear();
  UnregisterTemporary(slot_);
  slot_ = -1;
  if (tempFd_ >= 0) platform::Close(tempFd_);
  tempFd_ = -1;
}

// ---------------------------------------------------------------------------
// FileChange

class FileChange::Impl {
 public:
  explicit Impl(const std::string& path) : staged(StagedFor(path)) {
    if (!staged) transaction = std::make_unique<Transaction>(path);
  }
  Batch::Staged* staged;
  std::unique_ptr<Transaction> transaction;
};

FileChange::FileChange(const std::string& path) : impl_(std::make_unique<Impl>(path)) {}

FileChange::~FileChange() = default;

FileKind FileChange::kind() const {
  return impl_->staged ? impl_->staged->kind() : impl_->transaction->kind();
}

std::error_code FileChange::error() const {
  return impl_->staged ? impl_->staged->error() : impl_->transaction->error();
}

Source& FileChange::source() {
  return impl_->staged ? impl_->staged->source() : impl_->transaction->source();
}

std::error_code FileChange::Commit(const std::vector<Splice>& splices) {
  if (!impl_->staged) return impl_->transaction->Commit(splices);
  if (splices.empty()) return {};
  if (const std::error_code refused = error()) return refused;
  impl_->staged->Apply(splices);
  return {};
}

std::error_code FileChange::Replace(std::string_view content) {
  return Commit({Splice{0, npos, std::string(content)}});
}

}  // namespace inifile
