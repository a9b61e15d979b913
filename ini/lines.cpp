// Line tests, whole-file scans and the scanning helpers behind every routine.
#include <stdexcept>

#include "scan.h"

namespace ini {

// Counts and looks up the section and key lines of an INI file by passing its lines, one at a
// time, to small callbacks. The whole-file routines ask FileCheck first and give 0 or false when
// it fails; no state is kept, so each call reads the file again. CountKeys makes no such check
// itself.
bool IsSectionLine(std::string_view line) { return platform::IsSectionLine(line); }

bool IsKeyLine(std::string_view line) { return line.find('=') != std::string_view::npos; }

std::int32_t NumSections(const std::string& path) {
  if (!FileCheck(path)) return 0;
  std::int32_t count = 0;
  detail::ForEachSectionLine(path, [&](std::string_view) {
    ++count;
    return true;
  });
  return count;
}

std::int32_t NumKeyLines(const std::string& path) {
  if (!FileCheck(path)) return 0;
  std::int32_t count = 0;
  detail::ForEachLine(path, [&](std::string_view line) {
    // A section line such as "[a=b]" counts here too, since only the "=" is looked for.
    count += IsKeyLine(line) ? 1 : 0;
    return true;
  });
  return count;
}

bool SectionExists(const std::string& path, const std::string& section) {
  if (!FileCheck(path)) return false;
  const std::string header = detail::Header(section);
  bool found = false;
  detail::ForEachSectionLine(path, [&](std::string_view line) {
    // The whole line must equal the header, so "[a] " does not match section "a".
    found = line == header;
    return !found;
  });
  return found;
}

namespace detail {

std::string Header(std::string_view section) {
  std::string header;
  header.reserve(section.size() + 2);
  header += '[';
  header += section;
  header += ']';
  return header;
}

std::string_view KeyName(std::string_view line) { return line.substr(0, line.find('=')); }

// "a=b=c" gives "b=c". Without an "=", npos + 1 wraps to 0 and the whole line comes back.
std::string_view ValueOf(std::string_view line) { return line.substr(line.find('=') + 1); }

// A section that is not there gives 0, the same as one without keys.
std::int32_t CountKeys(const std::string& path, const SectionRef& section) {
  std::int32_t count = 0;
  ForEachBodyLine(path, section, [&](std::string_view line) {
    count += IsKeyLine(line) ? 1 : 0;
    return true;
  });
  return count;
}

std::int16_t To16(std::int64_t n, const char* what) {
  if (n > INT16_MAX) {
    throw std::overflow_error(std::string(what) + " is " + std::to_string(n) +
                              ", more than a 16-bit result can hold (32767)");
  }
  return static_cast<std::int16_t>(n);
}

}  // namespace detail
}  // namespace ini
