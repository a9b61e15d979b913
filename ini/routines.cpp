// The table of routines looked up by name, and the widths of their results.
#include "routines.h"

#include <limits>
#include <stdexcept>
#include <unordered_map>

namespace ini {
namespace detail {
namespace {

// Fits 64-bit counts into the routines' narrower results and finds a routine by name. Narrow
// compares before it casts, so 40000 as a 16-bit result throws, naming the count and the limit,
// instead of turning negative.
template <class Int>
Int Narrow(std::int64_t n, const char* what) {
  if (n > std::numeric_limits<Int>::max()) {
    throw std::overflow_error(std::string(what) + " is " + std::to_string(n) + ", more than a " +
                              std::to_string(sizeof(Int) * 8) + "-bit result can hold (" +
                              std::to_string(std::numeric_limits<Int>::max()) + ")");
  }
  return static_cast<Int>(n);
}

}  // namespace

std::int16_t To16(std::int64_t n, const char* what) { return Narrow<std::int16_t>(n, what); }
std::int32_t To32(std::int64_t n, const char* what) { return Narrow<std::int32_t>(n, what); }

}  // namespace detail

const Routine* FindRoutine(std::string_view name) {
  // Built once, on the first call. The map holds pointers into kRoutines, not copies, and emplace
  // keeps the first of two equal names, as TagsOf does.
  static const std::unordered_map<std::string_view, const Routine*> byName = [] {
    std::unordered_map<std::string_view, const Routine*> map;
    for (const Routine& routine : kRoutines) map.emplace(routine.name, &routine);
    return map;
  }();
  const auto found = byName.find(name);
  return found == byName.end() ? nullptr : found->second;
}

}  // namespace ini
