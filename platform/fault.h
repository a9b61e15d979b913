// Failing the system calls behind the seam on purpose, standing in for
// them, and watching them, for tests. Not installed: a program without armed
// faults or an observer pays two relaxed atomic loads per call.
//
// The tables of system calls
// --------------------------
// Each side of the seam makes every call that reaches a file, a folder or a
// standard stream through a row of its own table, as SQLite's two OS layers
// do: the row's name (the system's function it calls, such as "pread" or
// "ReadFile"; where a side asks one function two different things, what it
// asks too, as in "fsetxattr(acl)"), the Call it is, and the function the
// row calls, the side's own or a test's stand-in. A test fails the calls of
// both sides the same way, by what they do (InjectFault), or stands in for
// one row by its name (SetSystemCall). Calls that reach no file (signal
// masks, the process's and a user's ids, an error's text, the command line)
// are made directly; so is a signal handler's clean-up (RemoveInHandler),
// which must not wait for the lock that armed faults take.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <typeinfo>
#include <vector>

namespace platform {

// The system calls behind the seam, by what they do.
enum class Call {
  Open,            // opening or creating a file or folder, or a descriptor for one
  Close,
  Read,
  Write,
  Copy,            // a copy inside the system
  Sync,            // a file's or a folder's
  StartWriteback,
  Stat,            // asking what a file, a name or a stream is
  SetMode,         // permission bits, Windows attributes, a stream's binary mode
  SetOwner,
  SetAcl,          // an access control list
  SetXattr,        // another extended attribute
  Rename,
  Remove,          // removing a name, or marking a file to go when closed
  Lock,
  ReadLink,
  Access,          // asking whether a write would be let
};

// A failure a test arms for a call: the call lets `after` calls through, then
// fails with the errno value `error` (as a std::generic_category error) from
// then on. A failing row does not call its function: it gives the call's
// failure value (-1, a null pointer, FALSE, INVALID_HANDLE_VALUE...) and
// leaves the error where the system leaves its own (errno; on Windows the
// thread's last error, which the side reads back as that errno value). With
// `partial`, the first failing Write or Copy moves half its bytes and
// reports that short count; the calls after it fail, as a filling disk does.
// A close is made however it fails, since a descriptor is released anyway.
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

// One row of this side's table: its name and what it does.
struct SystemCallRow {
  std::string_view name;
  Call call;
};

// The rows of this side's table, in its order.
std::vector<SystemCallRow> SystemCalls();

// Makes the row `name` call `standIn` instead of its own function until it
// is given back (a null `standIn` gives it back); gives the function the row
// called until now, which a stand-in may call in turn. An armed fault still
// fails the row before the stand-in is called. `Function` is the row's type,
// as its side declares it (e.g. ssize_t(int, const void*, std::size_t) for
// "write"); a name no row has, or another type, throws
// std::invalid_argument.
template <class Function>
Function* SetSystemCall(std::string_view name, Function* standIn);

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

// A function of any type, as a table keeps a row's.
using AnyFunction = void (*)();

// SetSystemCall for a function of the type `type`.
AnyFunction SetSystemCall(std::string_view name, const std::type_info& type, AnyFunction standIn);

}  // namespace fault

template <class Function>
Function* SetSystemCall(std::string_view name, Function* standIn) {
  return reinterpret_cast<Function*>(fault::SetSystemCall(
      name, typeid(Function), reinterpret_cast<fault::AnyFunction>(standIn)));
}

}  // namespace platform
