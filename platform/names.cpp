// What both sides of the seam share: the names of a file's companions, when
// two looks saw one version, and handing a turn on.
#include <cstdio>
#include <utility>

#include "platform.h"

namespace platform {

bool SameVersion(const Info& a, const Info& b) {
  return a.kind == b.kind && a.id == b.id && a.size == b.size && a.modified == b.modified &&
         a.changed == b.changed;
}

std::string CompanionName(const std::string& name, std::string_view suffix) {
  std::uint32_t hash = 2166136261u;  // FNV-1a
  for (const unsigned char c : name) hash = (hash ^ c) * 16777619u;
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", hash);
  // Room for the longest suffix the libraries use: a random part and ".tmp";
  // a name may have 255 bytes (NAME_MAX on Linux, 255 UTF-16 units on Windows).
  constexpr std::size_t kNameMax = 255;
  constexpr std::size_t kLongestSuffix = 16;
  const std::size_t keep = kNameMax - (1 + 1 + 8 + kLongestSuffix);
  std::string companion(1, '.');
  companion.append(name, 0, keep).append(1, '.').append(hex).append(suffix);
  return companion;
}

// Gives back the turn held before taking over `other`'s.
Turn& Turn::operator=(Turn&& other) noexcept {
  if (this != &other) {
    GiveBack();
    folder_ = other.folder_;
    lockName_ = std::move(other.lockName_);
    lock_ = std::move(other.lock_);
  }
  return *this;
}

}  // namespace platform
