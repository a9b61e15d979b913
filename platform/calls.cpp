// The gate before the rows of this side's table, and the look-ups in it.
#include "calls.h"

#include <atomic>
#include <stdexcept>
#include <string>

#include "sides.h"

namespace platform {
namespace {

std::atomic<std::int64_t> gBusyRetryMs{5000};

}  // namespace

namespace sys {

std::atomic<Gate> gGate{nullptr};

}  // namespace sys

void SetCallGate(Gate gate) { sys::gGate.store(gate); }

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
}  // namespace platform
