// Test helper: a small file system of its own kind on an image file, mounted
// in a fresh folder while the helper lives. Needs root and the kind's tools;
// where it cannot be made, ready() is false and why() says why.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "temp_dir.h"

class LoopMount {
 public:
  enum class Kind {
    NtfsIgnoringCase,  // ntfs-3g with ignore_case: f.ini and F.INI reach one file
    Ext4WholeSeconds,  // ext4 with 128-byte inodes: times in whole seconds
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
    } else {
      make = "mkfs.ext4 -q -F -I 128 '" + image + "'";
      attach = "mount -o loop '" + image + "' '" + mount + "'";
      why_ = "cannot mount an ext4 image with whole-second times here (e2fsprogs, a loop device)";
    }
    const std::string quiet = " >/dev/null 2>&1";
    if (std::system(("truncate -s 64M '" + image + "'" + quiet).c_str()) != 0 ||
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
  const std::string& why() const { return why_; }
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  TempDir dir_;
  std::string path_;
  std::string why_;
  bool mounted_ = false;
};
