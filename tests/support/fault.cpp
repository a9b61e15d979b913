// The engine of fault.h: armed faults, call counts and an observer, as the
// gate before every row of the seam's table, put there when the test
// program starts.
#include "fault.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <mutex>

namespace platform {
namespace {

struct Armed {
  bool on = false;
  int error = 0;
  int left = 0;  // calls still let through
  bool partial = false;
};

std::atomic<bool> gAnyArmed{false};
std::array<std::atomic<std::uint64_t>, kCallKinds> gCounts{};
std::mutex gMutex;
std::array<Armed, kCallKinds> gArmed;
std::atomic<bool> gObserved{false};
std::function<void(Call)> gObserver;  // under gMutex
thread_local bool tObserving = false;

// Shows `call` to the observer, if one is set and this is not its own call.
void Observe(Call call) {
  if (!gObserved.load(std::memory_order_relaxed) || tObserving) return;
  std::function<void(Call)> observer;
  {
    std::lock_guard lock(gMutex);
    observer = gObserver;
  }
  if (!observer) return;
  tObserving = true;
  observer(call);
  tObserving = false;
}

Outcome Check(Call call) {
  gCounts[static_cast<std::size_t>(call)].fetch_add(1, std::memory_order_relaxed);
  Observe(call);
  if (!gAnyArmed.load(std::memory_order_relaxed)) return Outcome::Proceed;
  std::lock_guard lock(gMutex);
  Armed& armed = gArmed[static_cast<std::size_t>(call)];
  if (!armed.on) return Outcome::Proceed;
  if (armed.left > 0) {
    --armed.left;
    return Outcome::Proceed;
  }
  errno = armed.error;
  if (armed.partial) {
    armed.partial = false;  // the short transfer once, then plain failures
    return Outcome::Half;
  }
  return Outcome::Fail;
}

// Put before every call while the test program runs.
const bool gGateSet = (SetCallGate(Check), true);

}  // namespace

void SetCallObserver(std::function<void(Call)> observer) {
  std::lock_guard lock(gMutex);
  gObserved.store(static_cast<bool>(observer));
  gObserver = std::move(observer);
}

void InjectFault(const Fault& fault) {
  std::lock_guard lock(gMutex);
  gArmed[static_cast<std::size_t>(fault.call)] = {true, fault.error, fault.after, fault.partial};
  gAnyArmed.store(true);
}

void ClearFaults() {
  std::lock_guard lock(gMutex);
  gArmed.fill({});
  gAnyArmed.store(false);
}

std::uint64_t CallsMade(Call call) {
  return gCounts[static_cast<std::size_t>(call)].load(std::memory_order_relaxed);
}

}  // namespace platform
