// What both sides of the seam share: the names of a file's companions, a
// well-formed UTF-8 sequence, when two looks saw one version, and handing a
// turn on.
#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <utility>

#include "platform.h"
#include "sides.h"

namespace platform {
namespace {

// The longest suffix of a companion: a temporary file's, "." and sixteen hex
// digits of its lock's index, then ".tmp".
constexpr std::size_t kLongestSuffix = 1 + 16 + 4;

// How many bytes of `text`, at most `limit`, end on a character boundary.
std::size_t CutAtCharacter(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text.size();
  std::size_t at = limit;
  while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return at;
}

}  // namespace

int Utf8SequenceLength(const unsigned char* p, std::size_t n) {
  const unsigned char lead = p[0];
  if (lead < 0x80) return 1;
  int length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  for (int i = 1; i < length; ++i) {
    if (static_cast<std::size_t>(i) >= n) return -1;
    if (p[i] < (i == 1 ? low : 0x80) || p[i] > (i == 1 ? high : 0xBF)) return 0;
  }
  return length;
}

bool SameVersion(const Info& a, const Info& b) {
  return a.kind == b.kind && a.id == b.id && a.size == b.size && a.modified == b.modified &&
         a.changed == b.changed;
}

std::string CompanionName(const std::string& name, std::string_view suffix, std::size_t limit) {
  std::uint32_t hash = 2166136261u;  // FNV-1a
  for (const unsigned char c : name) hash = (hash ^ c) * 16777619u;
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", hash);
  limit = std::min<std::size_t>(limit, 255);
  const std::size_t room =
      limit > 1 + 1 + 8 + kLongestSuffix ? limit - (1 + 1 + 8 + kLongestSuffix) : 0;
  std::string companion(1, '.');
  companion.append(name, 0, CutAtCharacter(name, room)).append(1, '.').append(hex).append(suffix);
  return companion;
}

std::string TemporaryNameOf(const std::string& lockName, std::uint64_t lockIndex) {
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(lockIndex));
  std::string name = lockName.substr(0, lockName.size() - std::string_view(".lock").size());
  return name.append(1, '.').append(hex).append(".tmp");
}

// Gives back the turn held before taking over `other`'s.
Turn& Turn::operator=(Turn&& other) noexcept {
  if (this != &other) {
    GiveBack();
    folder_ = other.folder_;
    lockName_ = std::move(other.lockName_);
    temporaryName_ = std::move(other.temporaryName_);
    lock_ = std::move(other.lock_);
  }
  return *this;
}

}  // namespace platform
