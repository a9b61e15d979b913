// Private to the writer: its errors about companions, and the registry of
// files a signal must not leave behind.
#pragma once

#include <string>

#include "filechange.h"

namespace filechange {

// What the writer reports of what the seam found at a name: a link counts as
// Other, since the writer only ever meets one it is not to follow.
FileKind KindOf(platform::Kind kind);

// An error about the companion at `path` (see filechange.h's Errc).
std::error_code CompanionError(const std::string& path, std::error_code reason);

// The reason a take of a turn failed with: what stands in the way, where
// something does, else the system's `error`.
std::error_code ObstacleError(const platform::Obstacle& obstacle, std::error_code error);

// Files this process is making in a folder: a lock file and a temporary
// file per change in progress. If a signal ends the program, every file
// still registered by this very process (not by one it was forked from) is
// removed, temporary files before locks. The clean-up is set up on the
// first registration.
enum class Leftover { Temporary, Lock };

class Registered {
 public:
  Registered() = default;
  Registered(platform::NativeHandle folder, const std::string& name, Leftover kind);
  ~Registered() { Drop(); }
  Registered(Registered&& other) noexcept : slot_(other.slot_) { other.slot_ = -1; }
  Registered& operator=(Registered&& other) noexcept;
  Registered(const Registered&) = delete;
  Registered& operator=(const Registered&) = delete;

  // Takes the file off the registry (it is gone, or no longer ours to remove).
  void Drop();

 private:
  int slot_ = -1;  // -1: not registered (more changes at once than slots)
};

}  // namespace filechange
