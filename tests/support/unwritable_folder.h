// Test helper: a folder that refuses new files, or a file that refuses to be
// written, while the helper lives.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

// Sets or clears the immutable attribute of the file or folder at `path`
// (what chattr +i sets, which stops root too); false where this file system
// or process cannot.
inline bool SetImmutable(const std::string& path, bool on) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return done;
}

// Makes the folder `path` refuse new files while it lives: mode 0555 and, for
// root (whom modes do not stop), the immutable attribute. refuses() is false
// where this file system or process cannot do that.
class UnwritableFolder {
 public:
  explicit UnwritableFolder(const std::string& path) : path_(path) {
    ::chmod(path_.c_str(), 0555);
    if (::geteuid() == 0) immutable_ = SetImmutable(path_, true);
    const std::string probe = path_ + "/probe";
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    refuses_ = fd < 0;
    if (fd >= 0) {
      ::close(fd);
      ::unlink(probe.c_str());
    }
  }
  ~UnwritableFolder() {
    if (immutable_) SetImmutable(path_, false);
    ::chmod(path_.c_str(), 0700);
  }
  UnwritableFolder(const UnwritableFolder&) = delete;
  UnwritableFolder& operator=(const UnwritableFolder&) = delete;

  bool refuses() const { return refuses_; }

 private:
  std::string path_;
  bool immutable_ = false;
  bool refuses_ = false;
};

// Makes the file `path` one that may not be written while it lives: mode
// 0444 and, for root, the immutable attribute. refuses() is false where this
// file system or process cannot do that.
class UnwritableFile {
 public:
  explicit UnwritableFile(const std::string& path) : path_(path) {
    ::chmod(path_.c_str(), 0444);
    if (::geteuid() == 0) immutable_ = SetImmutable(path_, true);
    refuses_ = ::geteuid() != 0 || immutable_;
  }
  ~UnwritableFile() {
    if (immutable_) SetImmutable(path_, false);
    ::chmod(path_.c_str(), 0644);
  }
  UnwritableFile(const UnwritableFile&) = delete;
  UnwritableFile& operator=(const UnwritableFile&) = delete;

  bool refuses() const { return refuses_; }

 private:
  std::string path_;
  bool immutable_ = false;
  bool refuses_ = false;
};
