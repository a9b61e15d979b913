// Failing the system calls behind the seam on purpose, and watching them,
// for tests. Not installed: a program without armed faults or an observer
// pays two relaxed atomic loads per call.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace platform {

// The system calls behind the seam, by what they do; each side of the seam
// checks the fault of the call it is about to make.
enum class Call {
  Open,            // opening or creating a file or folder
  Close,
  Read,
  Write,
  Copy,            // a copy inside the system
  Sync,            // a file's or a folder's
  StartWriteback,
  Stat,            // asking what a file or name is
  SetMode,         // permission bits, or Windows attributes
  SetOwner,
  SetAcl,          // an access control list
  SetXattr,        // another extended attribute
  Rename,
  Remove,
  Lock,
  ReadLink,
  Access,          // asking whether a write would be let
};

// A failure a test arms for a call: the call lets `after` calls through, then
// fails with the errno value `error` (as a std::generic_category error) from
// then on. With `partial`, the first failing Write or Copy moves half its
// bytes and reports that short count; the calls after it fail, as a filling
// disk does.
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

// How long a replace on Windows is tried again while another program keeps
// the file open: 5 s unless a test sets it shorter (0 restores the 5 s).
void SetBusyRetry(std::chrono::milliseconds retry);

namespace fault {

// The retry SetBusyRetry set.
std::chrono::milliseconds BusyRetry();

// How one call goes under the armed faults; each side of the seam asks
// before making the call. Counts the call; on Fail and Half, errno holds the
// armed error.
enum class Outcome { Proceed, Fail, Half };
Outcome Check(Call call);

// Check for a call that moves `size` bytes (Write, Copy): false when it must
// fail (errno holds the error); on Half, `size` shrinks to the half to move.
// A transfer of one byte or none has no half, so it fails.
bool CheckTransfer(Call call, std::size_t& size);

}  // namespace fault

}  // namespace platform
