// How lintaro-ini names a routine's call: "NAME PATH ARG...", from its row.
#pragma once

#include <string>

#include "ini.h"

namespace tool {

// "NAME PATH ARG...", as the routine is called ("PATH" where it takes its
// file, then its arguments' names).
inline std::string Synopsis(const ini::Routine& routine) {
  std::string synopsis(routine.name);
  if (routine.takesFile) synopsis += " PATH";
  for (const ini::Param& param : routine.params) {
    synopsis += ' ';
    synopsis += param.name;
  }
  return synopsis;
}

}  // namespace tool
