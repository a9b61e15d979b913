// Test helper: a small file system of its own kind on an image file, mounted
// in a fresh folder while the helper lives. Needs root and the kind's tools;
// where it cannot be made, ready() is false and why() says why.
#pragma once

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "temp_dir.h"

class LoopMount {
 public:
  enum class Kind {
    NtfsIgnoringCase,  // ntfs-3g with ignore_case: f.ini and F.INI reach one file
    Ext4WholeSeconds,  // ext4 with 128-byte inodes: times in whole seconds
    Xfs,               // xfs, which a test can cut off as a power failure would
    Ext4Casefold,      // ext4 whose folder "folded" ignores case (and composed accents)
  };

  explicit LoopMount(Kind kind) {
    if (::geteuid() != 0) {
      why_ = "needs root, as CI runs: mounting a file system";
      return;
    }
    const std::string image = dir_.File("image");
    const std::string mount = dir_.File("mnt");
    ::mkdir(mount.c_str(), 0755);
    std::string make, attach;
    if (kind == Kind::NtfsIgnoringCase) {
      make = "mkntfs -F -Q -q '" + image + "'";
      attach = "lowntfs-3g -o ignore_case '" + image + "' '" + mount + "'";
      why_ = "cannot mount ntfs-3g with ignore_case here (Debian's ntfs-3g package, /dev/fuse)";
    } else if (kind == Kind::Ext4WholeSeconds) {
      make = "mkfs.ext4 -q -F -I 128 '" + image + "'";
      attach = "mount -o loop '" + image + "' '" + mount + "'";
      why_ = "cannot mount an ext4 image with whole-second times here (e2fsprogs, a loop device)";
    } else if (kind == Kind::Ext4Casefold) {
      make = "mkfs.ext4 -q -F -O casefold '" + image + "'";
      attach = "mount -o loop '" + image + "' '" + mount + "' && mkdir '" + mount +
               "/folded' && chattr +F '" + mount + "/folded'";
      why_ = "cannot mount an ext4 image with a folder that ignores case here (e2fsprogs, a loop device, a kernel with casefold)";
    } else {
      make = "mkfs.xfs -q '" + image + "'";
      attach = "mount -o loop '" + image + "' '" + mount + "'";
      why_ = "cannot mount an xfs image here (Debian's xfsprogs package, a loop device)";
    }
    attach_ = attach;
    const std::string size = kind == Kind::Xfs ? "320M" : "64M";  // xfs's smallest
    const std::string quiet = " >/dev/null 2>&1";
    if (std::system(("truncate -s " + size + " '" + image + "'" + quiet).c_str()) != 0 ||
        std::system((make + quiet).c_str()) != 0 || std::system((attach + quiet).c_str()) != 0) {
      return;
    }
    mounted_ = true;
    path_ = mount;
    why_.clear();
  }
  ~LoopMount() {
    if (mounted_) std::system(("umount '" + path_ + "' >/dev/null 2>&1").c_str());
  }
  LoopMount(const LoopMount&) = delete;
  LoopMount& operator=(const LoopMount&) = delete;

  bool ready() const { return mounted_; }

  // Writes what the file system holds to its image, and nothing else: a
  // sync of the whole machine would also wait for every other disk's
  // writes, however busy the machine is.
  bool Sync() {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY);
    const bool synced = fd >= 0 && ::syncfs(fd) == 0;
    if (fd >= 0) ::close(fd);
    return synced;
  }

  // Cuts the file system off as a power failure would: nothing written
  // since its last sync reaches the disk, and every call on it fails from
  // then on (xfs only).
  bool PowerCut() {
    // xfs's "going down" request (what `xfs_io -x -c shutdown` sends),
    // without flushing its log, made here so that it lands when asked.
    constexpr unsigned long kGoingDown = _IOR('X', 125, std::uint32_t);
    std::uint32_t noLogFlush = 2;
    const int fd = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY);
    const bool cut = fd >= 0 && ::ioctl(fd, kGoingDown, &noLogFlush) == 0;
    if (fd >= 0) ::close(fd);
    return cut;
  }
  // Mounts it again, as the next start would, so that what reached the disk
  // can be looked at; once nothing works in it any more.
  bool Remount() {
    const std::string quiet = " >/dev/null 2>&1";
    return std::system(("umount '" + path_ + "'" + quiet).c_str()) == 0 &&
           std::system((attach_ + quiet).c_str()) == 0;
  }

  const std::string& why() const { return why_; }
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  TempDir dir_;
  std::string path_;
  std::string why_;
  std::string attach_;
  bool mounted_ = false;
};
