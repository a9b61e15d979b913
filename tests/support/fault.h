// Test helper: failing the system calls behind the seam on purpose, standing
// in for them, and watching them, through the seam's table of calls
// (calls.h). Its engine, the armed faults, the counts and the observer, is
// the gate it puts before every row while the test program runs.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "calls.h"

namespace platform {

// A failure a test arms for a call: the call lets `after` calls through, then
// fails with the errno value `error` (as a std::generic_category error) from
// then on. A failing row does not call its function: it gives the call's
// failure value (-1, a null pointer, FALSE, INVALID_HANDLE_VALUE...) and
// leaves the error where the system leaves its own. With `partial`, the
// first failing Write or Copy moves half its bytes and reports that short
// count; the calls after it fail, as a filling disk does. A close is made
// however it fails, since a descriptor is released anyway.
struct Fault {
  Call call;
  int error;
  int after = 0;
  bool partial = false;
};

// Arms `fault` (several may be armed at once, one per call); ClearFaults
// disarms them all.
void InjectFault(const Fault& fault);
void ClearFaults();

// How many times `call` has been made in this process, for tests that check
// a step happens (such as syncing a folder).
std::uint64_t CallsMade(Call call);

// Arms a fault for its lifetime.
class ScopedFault {
 public:
  explicit ScopedFault(const Fault& fault) { InjectFault(fault); }
  ~ScopedFault() { ClearFaults(); }
  ScopedFault(const ScopedFault&) = delete;
  ScopedFault& operator=(const ScopedFault&) = delete;
};

// Calls `observer` with each call the seam is about to make, from any
// thread, until SetCallObserver({}): for tests that look at the world at the
// moment of a call (what stands in a folder when it is synced). Calls the
// observer makes itself are not observed.
void SetCallObserver(std::function<void(Call)> observer);

// Stands `standIn` in for the row `name` for its lifetime, then gives the
// row back the function it called before.
template <class Function>
class ScopedStandIn {
 public:
  ScopedStandIn(std::string_view name, Function* standIn)
      : name_(name), previous_(SetSystemCall(name, standIn)) {}
  ~ScopedStandIn() { SetSystemCall(name_, previous_); }
  ScopedStandIn(const ScopedStandIn&) = delete;
  ScopedStandIn& operator=(const ScopedStandIn&) = delete;

  // The function the row called before: the side's own, or an earlier stand-in.
  Function* previous() const { return previous_; }

 private:
  std::string_view name_;
  Function* previous_;
};

}  // namespace platform
