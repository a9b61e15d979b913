// What both sides of the seam share: the gate before the rows of a side's
// table and the look-ups in it, a standard stream written whole, a
// well-formed UTF-8 sequence, the names of a file's companions, and a turn
// handed on.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>

#include "calls.h"
#include "platform.h"

namespace platform {

// ---------------------------------------------------------------------------
// The tables of system calls

namespace sys {

std::atomic<Gate> gGate{nullptr};

}  // namespace sys

void SetCallGate(Gate gate) { sys::gGate.store(gate); }

namespace {

std::atomic<std::int64_t> gBusyRetryMs{5000};

}  // namespace

void SetBusyRetry(std::chrono::milliseconds retry) {
  gBusyRetryMs.store(retry.count() > 0 ? retry.count() : 5000);
}

std::chrono::milliseconds BusyRetry() { return std::chrono::milliseconds(gBusyRetryMs.load()); }

std::vector<SystemCallRow> SystemCalls() {
  std::vector<SystemCallRow> rows;
  for (const sys::Row* row : sys::Table()) rows.push_back({row->name(), row->call()});
  return rows;
}

namespace calls {

AnyFunction SetSystemCall(std::string_view name, const std::type_info& type, AnyFunction standIn) {
  for (sys::Row* row : sys::Table()) {
    if (row->name() != name) continue;
    if (row->type() != type) {
      throw std::invalid_argument("the system call " + std::string(name) + " has another type");
    }
    return row->Set(standIn);
  }
  throw std::invalid_argument("no system call is named " + std::string(name));
}

}  // namespace calls

// ---------------------------------------------------------------------------
// A standard stream written whole

std::error_code WriteStandard(Stream stream, std::string_view text) {
  while (!text.empty()) {
    std::size_t n = 0;
    if (const std::error_code error = WriteStandard(stream, text.data(), text.size(), n)) {
      return error;
    }
    if (n == 0) return std::make_error_code(std::errc::io_error);
    text.remove_prefix(n);
  }
  return {};
}

// ---------------------------------------------------------------------------
// Names, and a turn handed on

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
