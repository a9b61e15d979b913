// The system calls the libraries make, each one a place where a test can arm a fault.
#include <dirent.h>
#include <sys/file.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <mutex>

#include "platform.h"

namespace platform {
namespace {

// Puts a checkpoint in front of system calls, so that a test can count them and make them fail. A
// wrapper asks Check first; an armed fault makes it return -1 with the chosen errno, or lets Write
// and CopyFileRange move about half the bytes once. Otherwise the real call runs, and its result
// and errno reach the caller. InjectFault and ClearFaults change the shared table under gMutex.
// ListDirectory has to stay the last Call, because the tables are sized from it.
constexpr std::size_t kCalls = static_cast<std::size_t>(Call::ListDirectory) + 1;

struct Armed {
  bool on = false;
  int error = 0;
  int left = 0;  // calls still let through
  bool partial = false;
};

std::atomic<bool> gAnyArmed{false};
std::array<std::atomic<std::uint64_t>, kCalls> gCounts{};
std::mutex gMutex;
std::array<Armed, kCalls> gArmed;

// How one call goes under the armed faults.
enum class Outcome { Proceed, Fail, Half };

Outcome Check(Call call) {
  // Counted before the faults are looked at, so CallsMade includes calls that were made to fail. A
  // call that Retry repeats counts once.
  gCounts[static_cast<std::size_t>(call)].fetch_add(1, std::memory_order_relaxed);
  // Spares calls the mutex while nothing is armed.
  if (!gAnyArmed.load(std::memory_order_relaxed)) return Outcome::Proceed;
  std::lock_guard lock(gMutex);
  Armed& armed = gArmed[static_cast<std::size_t>(call)];
  if (!armed.on) return Outcome::Proceed;
  // With `after` 2, the first two calls pass and the third and later ones fail until ClearFaults
  // or a new InjectFault for the same call.
  if (armed.left > 0) {
    --armed.left;
    return Outcome::Proceed;
  }
  // Set for Half too, because a wrapper that cannot halve its transfer returns -1 and its caller
  // then reads errno.
  errno = armed.error;
  if (armed.partial) {
    armed.partial = false;  // the short transfer once, then plain failures
    return Outcome::Half;
  }
  return Outcome::Fail;
}

template <class F>
auto Retry(F f) {
  for (;;) {
    auto result = f();
    if (result != -1 || errno != EINTR) return result;
  }
}

}  // namespace

void InjectFault(const Fault& fault) {
  std::lock_guard lock(gMutex);
  gArmed[static_cast<std::size_t>(fault.call)] = {true, fault.error, fault.after, fault.partial};
  gAnyArmed.store(true);
}

std::uint64_t CallsMade(Call call) {
  return gCounts[static_cast<std::size_t>(call)].load(std::memory_order_relaxed);
}

// Disarms the faults but leaves gCounts alone, so a test that counts calls has to compare two
// readings of CallsMade.
void ClearFaults() {
  std::lock_guard lock(gMutex);
  gArmed.fill({});
  gAnyArmed.store(false);
}

int Open(const char* path, int flags, mode_t mode) {
  // Leaves the check to OpenAt, so one opening counts as one Call::Open.
  return OpenAt(AT_FDCWD, path, flags, mode);
}

int OpenAt(int dirfd, const char* name, int flags, mode_t mode) {
  if (Check(Call::Open) != Outcome::Proceed) return -1;
  return Retry([&] { return ::openat(dirfd, name, flags | O_CLOEXEC, mode); });
}

int Close(int fd) {
  if (Check(Call::Close) != Outcome::Proceed) {
    // The real close may overwrite errno, so the armed error is kept across it.
    const int error = errno;
    ::close(fd);  // the descriptor is gone either way, as after a real failure
    errno = error;
    return -1;
  }
  return ::close(fd);  // never retried: the descriptor is released even on EINTR
}

ssize_t Read(int fd, void* buffer, std::size_t size) {
  if (Check(Call::Read) != Outcome::Proceed) return -1;
  return Retry([&] { return ::read(fd, buffer, size); });
}

ssize_t Pread(int fd, void* buffer, std::size_t size, off_t offset) {
  // Shares Call::Read with Read: a fault armed for one hits the other, and their calls are counted
  // together.
  if (Check(Call::Read) != Outcome::Proceed) return -1;
  return Retry([&] { return ::pread(fd, buffer, size, offset); });
}

ssize_t Write(int fd, const void* data, std::size_t size) {
  switch (Check(Call::Write)) {
    case Outcome::Fail:
      return -1;
    case Outcome::Half:
      // Rounded up, so 5 bytes become 3. One byte would round to the whole write, so that case
      // fails instead.
      if (size > 1) return Retry([&] { return ::write(fd, data, (size + 1) / 2); });
      return -1;
    case Outcome::Proceed:
      break;
  }
  return Retry([&] { return ::write(fd, data, size); });
}

ssize_t CopyFileRange(int in, off_t* inOffset, int out, std::size_t size) {
  switch (Check(Call::CopyFileRange)) {
    case Outcome::Fail:
      return -1;
    case Outcome::Half:
      if (size > 1) size = (size + 1) / 2;
      else return -1;
      break;
    case Outcome::Proceed:
      break;
  }
  // The null offset makes the bytes land at the position of `out` and move it on, while the kernel
  // advances *inOffset by what was copied.
  return Retry([&] { return ::copy_file_range(in, inOffset, out, nullptr, size, 0); });
}

int Fsync(int fd) {
  if (Check(Call::Fsync) != Outcome::Proceed) return -1;
  return Retry([&] { return ::fsync(fd); });
}

int StartWriteback(int fd, off_t offset, off_t size) {
  if (Check(Call::StartWriteback) != Outcome::Proceed) return -1;
  // Only starts the write-out and does not wait for it, so success does not mean that the bytes
  // are on disk.
  return Retry([&] { return ::sync_file_range(fd, offset, size, SYNC_FILE_RANGE_WRITE); });
}

int Fstat(int fd, struct stat* st) {
  if (Check(Call::Stat) != Outcome::Proceed) return -1;
  return ::fstat(fd, st);
}

int StatAt(int dirfd, const char* name, struct stat* st, int flags) {
  if (Check(Call::Stat) != Outcome::Proceed) return -1;
  return ::fstatat(dirfd, name, st, flags);
}

int Fchmod(int fd, mode_t mode) {
  if (Check(Call::Fchmod) != Outcome::Proceed) return -1;
  return Retry([&] { return ::fchmod(fd, mode); });
}

int Fchown(int fd, uid_t owner, gid_t group) {
  if (Check(Call::Fchown) != Outcome::Proceed) return -1;
  return Retry([&] { return ::fchown(fd, owner, group); });
}

int RenameAt(int fromDir, const char* from, int toDir, const char* to) {
  if (Check(Call::Rename) != Outcome::Proceed) return -1;
  return ::renameat(fromDir, from, toDir, to);
}

int UnlinkAt(int dirfd, const char* name, int flags) {
  if (Check(Call::Unlink) != Outcome::Proceed) return -1;
  return ::unlinkat(dirfd, name, flags);
}

int Flock(int fd, int operation) {
  if (Check(Call::Flock) != Outcome::Proceed) return -1;
  // A blocking lock request that a signal interrupts goes back to waiting.
  return Retry([&] { return ::flock(fd, operation); });
}

ssize_t ReadLinkAt(int dirfd, const char* name, char* buffer, std::size_t size) {
  if (Check(Call::ReadLink) != Outcome::Proceed) return -1;
  // The kernel adds no terminating NUL: the returned count is the length, and a count equal to
  // `size` may mean a target cut short.
  return ::readlinkat(dirfd, name, buffer, size);
}

int ListDirectory(int dirfd, std::vector<std::string>& names) {
  if (Check(Call::ListDirectory) != Outcome::Proceed) return -1;
  // A descriptor of its own, so reading the entries leaves dirfd's position alone.
  const int own = ::openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (own < 0) return -1;
  // On success the stream owns `own` and closedir closes it; on failure it has to be closed here.
  DIR* dir = ::fdopendir(own);
  if (!dir) {
    const int error = errno;
    ::close(own);
    errno = error;
    return -1;
  }
  names.clear();
  // readdir returns null both at the end and on an error, and only errno tells them apart, so it
  // has to start at 0.
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  // Read before closedir can change it. After an error, `names` holds the entries read so far.
  const int error = errno;
  ::closedir(dir);
  errno = error;
  return error == 0 ? 0 : -1;
}

std::string DescribeError(const std::string& path, std::error_code error) {
  return path + ": " + error.message();
}

}  // namespace platform
