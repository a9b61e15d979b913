// The armed faults, the call counts and the look-ups in a side's table of
// system calls, shared by both sides of the seam.
#include "fault.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <stdexcept>
#include <string>

#include "sides.h"

namespace platform {
namespace {

// Access must stay the last enumerator: its value 16 plus one sizes both arrays at 17, and a call
// added after it would index past their end.
constexpr std::size_t kCalls = static_cast<std::size_t>(Call::Access) + 1;

struct Armed {
  bool on = false;
  int error = 0;
  int left = 0;  // calls still let through
  bool partial = false;
};

// Lets Check skip the mutex while nothing is armed; gArmed itself is read and written only under
// gMutex.
std::atomic<bool> gAnyArmed{false};
std::array<std::atomic<std::uint64_t>, kCalls> gCounts{};
std::mutex gMutex;
std::array<Armed, kCalls> gArmed;
std::atomic<std::int64_t> gBusyRetryMs{5000};
std::atomic<bool> gObserved{false};
std::function<void(Call)> gObserver;  // under gMutex
thread_local bool tObserving = false;

// Shows `call` to the observer, if one is set and this is not its own call.
void Observe(Call call) {
  if (!gObserved.load(std::memory_order_relaxed) || tObserving) return;
  // The observer is copied under the lock and called outside it: gMutex is not recursive, and a
  // seam call made by the observer may take it again in Check.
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

}  // namespace

void SetCallObserver(std::function<void(Call)> observer) {
  std::lock_guard lock(gMutex);
  gObserved.store(static_cast<bool>(observer));
  gObserver = std::move(observer);
}

void SetBusyRetry(std::chrono::milliseconds retry) {
  gBusyRetryMs.store(retry.count() > 0 ? retry.count() : 5000);
}

void InjectFault(const Fault& fault) {
  std::lock_guard lock(gMutex);
  // Arming a call again replaces its earlier fault and restarts the count of calls let through.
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

std::vector<SystemCallRow> SystemCalls() {
  std::vector<SystemCallRow> rows;
  for (const sys::Row* row : sys::Table()) rows.push_back({row->name(), row->call()});
  return rows;
}

namespace fault {

AnyFunction SetSystemCall(std::string_view name, const std::type_info& type, AnyFunction standIn) {
  for (sys::Row* row : sys::Table()) {
    if (row->name() != name) continue;
    // AnyFunction has lost the real signature, so the type is compared here; calling a function
    // through the wrong type would be undefined behaviour.
    if (row->type() != type) {
      throw std::invalid_argument("the system call " + std::string(name) + " has another type");
    }
    return row->Set(standIn);
  }
  throw std::invalid_argument("no system call is named " + std::string(name));
}

std::chrono::milliseconds BusyRetry() { return std::chrono::milliseconds(gBusyRetryMs.load()); }

Outcome Check(Call call) {
  // Counting comes first, so CallsMade includes calls that an armed fault then fails and those the
  // observer makes.
  gCounts[static_cast<std::size_t>(call)].fetch_add(1, std::memory_order_relaxed);
  Observe(call);
  if (!gAnyArmed.load(std::memory_order_relaxed)) return Outcome::Proceed;
  std::lock_guard lock(gMutex);
  Armed& armed = gArmed[static_cast<std::size_t>(call)];
  if (!armed.on) return Outcome::Proceed;
  // With `after` 2 and `partial` set, calls one and two proceed, call three gives Half, and call
  // four and later give Fail.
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

bool CheckTransfer(Call call, std::size_t& size) {
  switch (Check(call)) {
    case Outcome::Fail:
      return false;
    case Outcome::Half:
      if (size <= 1) return false;
      // Rounding up keeps the half above zero and below the full size: 5 becomes 3, 2 becomes 1.
      size = (size + 1) / 2;
      return true;
    case Outcome::Proceed:
      return true;
  }
  return true;
}

}  // namespace fault
}  // namespace platform
