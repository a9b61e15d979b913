// What both sides of the seam are built from, and nothing above them sees:
// the shape of each side's table of system calls.
#pragma once

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeinfo>

#include "calls.h"

namespace platform {

// ---------------------------------------------------------------------------
// The tables of system calls (see calls.h)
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
