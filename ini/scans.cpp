// Line tests and the whole-file scans.
#include "routines.h"

namespace ini {

using detail::File;
using detail::FileCheck;

bool IsSectionLine(std::string_view line) { return inifile::IsSectionLine(line); }

bool IsKeyLine(std::string_view line) { return inifile::IsKeyLine(line); }

// A failed file check also gives 0, so the result alone cannot tell it from a file without section
// lines.
std::int32_t NumSections(Target target) {
  return detail::Ask(target, [](File& file) -> std::int32_t {
    if (!FileCheck(file)) return 0;
    return detail::To32(file.SectionLines(), "the number of section lines");
  });
}

// Covers the whole file in 32 bits, where NumKeys counts one section's key lines in 16.
std::int32_t NumKeyLines(Target target) {
  return detail::Ask(target, [](File& file) -> std::int32_t {
    if (!FileCheck(file)) return 0;
    return detail::To32(file.KeyLines(), "the number of key lines");
  });
}

bool SectionExists(Target target, const std::string& section, Absent absent) {
  return detail::Ask(target, [&](File& file) {
    if (!FileCheck(file)) return false;
    // No query is passed: finding the header is enough, so the body's facts are not asked for.
    const bool found = file.Scan(detail::SectionRef::ByName(section)).found;
    // With Allow, absence is an ordinary answer and bypasses SectionFound.
    if (absent == Absent::Allow) return found;
    return detail::SectionFound(found, section, detail::TagsOf("SectionExists").section);
  });
}

}  // namespace ini
