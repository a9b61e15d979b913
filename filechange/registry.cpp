// The registry of lock and temporary files that a signal must not leave behind.
#include <atomic>
#include <cstring>
#include <mutex>

#include "internal.h"

namespace filechange {
namespace {

// A slot is claimed by moving its state from kFree to kClaiming, filled,
// then published as kTemporary or kLock; the signal handler reads only
// published slots.
constexpr int kFree = 0;
constexpr int kClaiming = 1;
constexpr int kTemporary = 2;
constexpr int kLock = 3;

struct Slot {
  std::atomic<int> state{kFree};
  std::uint64_t process = 0;
  platform::NativeHandle folder = platform::Handle::kNone;
  char name[256] = {};
};
Slot gSlots[32];

void RemoveRegistered() {
  const std::uint64_t self = platform::ProcessId();
  for (const int kind : {kTemporary, kLock}) {
    for (Slot& slot : gSlots) {
      if (slot.state.load() == kind && slot.process == self) {
        platform::RemoveInHandler(slot.folder, slot.name);
      }
    }
  }
}

}  // namespace

Registered::Registered(platform::NativeHandle folder, const std::string& name, Leftover kind) {
  static std::once_flag installed;
  std::call_once(installed, [] { platform::OnTermination(RemoveRegistered); });
  if (name.size() >= sizeof Slot::name) return;
  for (int i = 0; i < static_cast<int>(std::size(gSlots)); ++i) {
    int expected = kFree;
    if (!gSlots[i].state.compare_exchange_strong(expected, kClaiming)) continue;
    gSlots[i].process = platform::ProcessId();
    gSlots[i].folder = folder;
    std::memcpy(gSlots[i].name, name.c_str(), name.size() + 1);
    gSlots[i].state.store(kind == Leftover::Temporary ? kTemporary : kLock);
    slot_ = i;
    return;
  }
  // More changes at once than slots: the next writer of the file removes
  // what a signal leaves of this one.
}

Registered& Registered::operator=(Registered&& other) noexcept {
  if (this != &other) {
    Drop();
    slot_ = other.slot_;
    other.slot_ = -1;
  }
  return *this;
}

void Registered::Drop() {
  if (slot_ >= 0) gSlots[slot_].state.store(kFree);
  slot_ = -1;
}

}  // namespace filechange
