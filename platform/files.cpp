// File access for the libraries: existence checks, block reads, atomic replacement.
#include "platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

namespace platform {
namespace {

// The fuzzing build uses tiny blocks so that short inputs cross block edges.
#ifdef LINTARO_SMALL_BLOCKS
constexpr std::size_t kFlushSize = 11;
#else
constexpr std::size_t kFlushSize = 1 << 16;
#endif

std::atomic<WriteFault> gWriteFault{WriteFault::None};

// Call this straight after the failing call, since a later one may overwrite errno.
std::error_code LastError() { return {errno, std::generic_category()}; }

// "a/b.txt" gives "a", "/b.txt" gives "/" and "b.txt" gives ".", so the result is never empty.
std::string DirectoryOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Opens a new, uniquely named file beside `path`.
int CreateTemporaryBeside(const std::string& path, std::string& tempPath) {
  static std::mt19937_64 rng{std::random_device{}()};
  // The same directory keeps the temporary file on the target's file system; the rename in Commit
  // cannot cross to another.
  const std::string prefix = DirectoryOf(path) + "/." + BaseNameOf(path) + ".";
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, "%012llx.tmp",
                  static_cast<unsigned long long>(rng() & 0xffffffffffffULL));
    tempPath = prefix + suffix;
    // O_EXCL refuses a name that already exists. Only that refusal earns another random name;
    // other errors return at once with errno set.
    const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

FileReader::FileReader(const std::string& path) : path_(path) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) throw std::system_error(LastError(), "cannot open " + path);
}

FileReader::~FileReader() {
  if (fd_ >= 0) ::close(fd_);
}

std::size_t FileReader::Read(char* buffer, std::size_t size) {
  // A read interrupted by a signal is tried again. The count may be short of `size`, and
  // LineReader::Fill takes 0 as end of file.
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) throw std::system_error(LastError(), "cannot read " + path_);
  }
}

AtomicFileWriter::AtomicFileWriter(std::string path) : path_(std::move(path)) {
  // Replace what a link points to, not the link itself, so a linked file
  // stays linked.
  struct stat link;
  if (::lstat(path_.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    if (char* target = ::realpath(path_.c_str(), nullptr)) {
      path_ = target;
      std::free(target);
    }
  }
  fd_ = CreateTemporaryBeside(path_, tempPath_);
  if (fd_ < 0) {
    // After a failure tempPath_ still holds the last name tried, perhaps someone else's file;
    // clearing it keeps Commit and the destructor from unlinking that.
    tempPath_.clear();
    Fail(LastError());
    return;
  }
  // Keep the permission bits of the file being replaced.
  struct stat st;
  if (::stat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    if (::fchmod(fd_, st.st_mode & 07777) != 0) Fail(LastError());
  } else {
    // umask can be read only by setting it, hence the second call that puts it back. With mask 022
    // a new file gets 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(fd_, 0666 & ~mask) != 0) Fail(LastError());
  }
}

AtomicFileWriter::~AtomicFileWriter() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_ && !tempPath_.empty()) ::unlink(tempPath_.c_str());
}

void AtomicFileWriter::Fail(std::error_code error) {
  // The first error is kept, since later ones may only follow from it; once it is set, Write drops
  // its bytes and Commit reports it.
  if (!error_) error_ = error;
}

void AtomicFileWriter::Write(std::string_view bytes) {
  if (error_) return;
  pending_.append(bytes);
  if (pending_.size() >= kFlushSize) Flush();
}

void AtomicFileWriter::Flush() {
  const WriteFault fault = gWriteFault.load();
  std::string_view rest = pending_;
  // With 10 bytes pending and ShortWrite set, 5 are written, 5 remain and io_error is recorded. A
  // single pending byte has no second half and goes through whole.
  bool faultArmed = fault == WriteFault::ShortWrite || fault == WriteFault::NoSpace;
  while (!rest.empty() && !error_) {
    std::size_t want = rest.size();
    if (faultArmed) want = (want + 1) / 2;  // the first half lands, then the fault strikes
    const ssize_t n = ::write(fd_, rest.data(), want);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(LastError());
      break;
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
    if (faultArmed && !rest.empty()) {
      Fail(std::make_error_code(fault == WriteFault::NoSpace ? std::errc::no_space_on_device
                                                             : std::errc::io_error));
    }
    faultArmed = false;
  }
  pending_.clear();
}

// The order matters: data is flushed and synced before the rename, so the target's name does not
// move to content still unsynced. A failure at any step leaves the old file in place, and a
// repeated call gives the same result.
std::error_code AtomicFileWriter::Commit() {
  if (committed_) return error_;
  if (!error_) Flush();
  if (!error_ && ::fsync(fd_) != 0) Fail(LastError());
  if (fd_ >= 0) {
    if (::close(fd_) != 0) Fail(LastError());
    // Reset even when close fails, so the destructor does not close a number that may already
    // belong to another file.
    fd_ = -1;
  }
  if (!error_ && gWriteFault.load() == WriteFault::RenameRefused) {
    Fail(std::make_error_code(std::errc::permission_denied));
  }
  if (!error_ && ::rename(tempPath_.c_str(), path_.c_str()) != 0) Fail(LastError());
  if (error_) {
    if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
    tempPath_.clear();
    return error_;
  }
  committed_ = true;
  return {};
}

std::error_code ReplaceFile(const std::string& path, std::string_view content) {
  // Errors met in the constructor or in Write are not thrown but stored, and come back from
  // Commit.
  AtomicFileWriter writer(path);
  writer.Write(content);
  return writer.Commit();
}

std::error_code RemoveFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return LastError();
  return {};
}

std::string DescribeError(const std::string& path, std::error_code error) {
  return path + ": " + error.message();
}

void SetWriteFaultForTesting(WriteFault fault) { gWriteFault.store(fault); }

}  // namespace platform
