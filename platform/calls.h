// The tables of system calls behind the seam: how each side builds its own,
// a row per call with the gate before it, and what a test may replace or
// fail through them. Private to the seam and its tests, never installed:
// the engine that arms faults, counts calls and watches them is the tests'
// own (tests/support/fault.h), and plugs in through the gate; a program
// without one pays one relaxed atomic load per call.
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

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <tuple>
#include <type_traits>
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

// ---------------------------------------------------------------------------
// How each side builds its table: a row per call, and the gate before it
// ---------------------------------------------------------------------------

namespace sys {

// Leaves a failing gate's `error` (an errno value) where this side's calls
// leave their own; each side defines it.
void SetFaultError(int error);

// The gate SetCallGate set, or null.
extern std::atomic<Gate> gGate;

// What every row of a table has, whatever its function's type.
class Row {
 public:
  constexpr Row(const char* name, Call call) : name_(name), call_(call) {}
  const char* name() const { return name_; }
  Call call() const { return call_; }

  // The type of the row's function.
  virtual const std::type_info& type() const = 0;
  // Makes the row call `standIn` (of type()), or its own function again
  // for a null one; gives the function it called until now.
  virtual calls::AnyFunction Set(calls::AnyFunction standIn) = 0;

 protected:
  ~Row() = default;

 private:
  const char* name_;
  Call call_;
};

// How a row meets a gate that fails it.
enum class OnFault {
  NotMade,     // it fails without calling its function
  Halved,      // a transfer: Half moves half its bytes
  MadeAnyway,  // its function runs, then it fails: a close releases anyway
};

// A row calling a function of type R(A...). For a Halved row, argument
// kSizeAt is the number of bytes to move.
template <class Signature, OnFault kOnFault = OnFault::NotMade, std::size_t kSizeAt = 0>
class SystemCall;

template <class R, class... A, OnFault kOnFault, std::size_t kSizeAt>
class SystemCall<R(A...), kOnFault, kSizeAt> final : public Row {
 public:
  using Function = R (*)(A...);

  // `failure` is what the call gives when it fails (a pointer's value as an
  // integer: INVALID_HANDLE_VALUE is -1).
  constexpr SystemCall(const char* name, Call call, Function own, std::intptr_t failure)
      : Row(name, call), own_(own), current_(own), failure_(failure) {}

  R operator()(A... args) const {
    const Function function = current_.load(std::memory_order_relaxed);
    const Gate gate = gGate.load(std::memory_order_relaxed);
    if (!gate) return function(args...);
    if constexpr (kOnFault == OnFault::Halved) {
      auto& size = std::get<kSizeAt>(std::tie(args...));
      switch (gate(call())) {
        case Outcome::Fail:
          return Failed();
        case Outcome::Half:
          if (size <= 1) return Failed();
          size = (size + 1) / 2;
          break;
        case Outcome::Proceed:
          break;
      }
      return function(args...);
    } else if constexpr (kOnFault == OnFault::MadeAnyway) {
      const bool fails = gate(call()) != Outcome::Proceed;
      const int error = errno;
      const R result = function(args...);
      if (!fails) return result;
      errno = error;
      return Failed();
    } else {
      if (gate(call()) != Outcome::Proceed) return Failed();
      return function(args...);
    }
  }

  const std::type_info& type() const override { return typeid(R(A...)); }
  calls::AnyFunction Set(calls::AnyFunction standIn) override {
    const Function now = standIn ? reinterpret_cast<Function>(standIn) : own_;
    return reinterpret_cast<calls::AnyFunction>(current_.exchange(now));
  }

 private:
  // The call's failure, with the gate's error (in errno) where the
  // side's calls leave theirs.
  R Failed() const {
    SetFaultError(errno);
    if constexpr (std::is_pointer_v<R>) {
      return reinterpret_cast<R>(failure_);
    } else {
      return static_cast<R>(failure_);
    }
  }

  Function own_;
  std::atomic<Function> current_;
  std::intptr_t failure_;
};

// This side's rows, in its table's order; each side defines it.
std::span<Row* const> Table();

}  // namespace sys

}  // namespace platform
