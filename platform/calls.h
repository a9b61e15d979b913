// The tables of system calls behind the seam, which a test may replace a
// row of or have fail. Not installed: the engine that arms faults, counts
// calls and watches them is the tests' own (tests/support/fault.h), and
// plugs in through the gate below; a program without one pays one relaxed
// atomic load per call.
//
// Each side of the seam makes every call that reaches a file, a folder or a
// standard stream through a row of its own table, as SQLite's two OS layers
// do: the row's name (the system's function it calls, such as "pread" or
// "ReadFile"; where a side asks one function two different things, what it
// asks too, as in "fsetxattr(acl)"), the Call it is, and the function the
// row calls, the side's own or a test's stand-in. Calls that reach no file
// (signal masks, the process's and a user's ids, an error's text, the
// command line, a case mapping) are made directly; so is a signal handler's
// clean-up (RemoveInHandler), which must not wait for a gate.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>
#include <typeinfo>
#include <vector>

namespace platform {

// The system calls behind the seam, by what they do.
enum class Call {
  Open,            // opening or creating a file or folder, or a descriptor for one
  Close,
  Read,            // a file's bytes, a folder's entries, a stream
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
inline constexpr std::size_t kCallKinds = static_cast<std::size_t>(Call::Access) + 1;

// How a call is to go, as the gate says before each call: made; failed
// (errno holds the error, which the row leaves where the system leaves its
// own: errno, or on Windows the thread's last error); or, for a call that
// moves bytes (Write, Copy), made with half its bytes (a transfer of one
// byte or none has no half, and fails). A failing row does not call its
// function, except a close, which releases its descriptor anyway.
enum class Outcome { Proceed, Fail, Half };
using Gate = Outcome (*)(Call call);

// Puts `gate` before every row's call, from any thread; null for none.
void SetCallGate(Gate gate);

// One row of this side's table: its name and what it does.
struct SystemCallRow {
  std::string_view name;
  Call call;
};

// The rows of this side's table, in its order.
std::vector<SystemCallRow> SystemCalls();

// Makes the row `name` call `standIn` instead of its own function until it
// is given back (a null `standIn` gives it back); gives the function the row
// called until now, which a stand-in may call in turn. The gate still fails
// the row before the stand-in is called. `Function` is the row's type, as
// its side declares it (e.g. ssize_t(int, const void*, std::size_t) for
// "write"); a name no row has, or another type, throws
// std::invalid_argument.
template <class Function>
Function* SetSystemCall(std::string_view name, Function* standIn);

// How long a replace on Windows is tried again while another program keeps
// the file open: 5 s unless a test sets it shorter (0 restores the 5 s).
void SetBusyRetry(std::chrono::milliseconds retry);
std::chrono::milliseconds BusyRetry();

namespace calls {

// A function of any type, as a table keeps a row's.
using AnyFunction = void (*)();

// SetSystemCall for a function of the type `type`.
AnyFunction SetSystemCall(std::string_view name, const std::type_info& type, AnyFunction standIn);

}  // namespace calls

template <class Function>
Function* SetSystemCall(std::string_view name, Function* standIn) {
  return reinterpret_cast<Function*>(calls::SetSystemCall(
      name, typeid(Function), reinterpret_cast<calls::AnyFunction>(standIn)));
}

}  // namespace platform
