// Single values through the profile store, with the toolkit's boxes.
#include <cstring>

#include "routines.h"

namespace ini {
namespace detail {

std::string ProfileGet(File& file, const std::string& section, const std::string& key) {
  if (!FileCheck(file)) return {};
  // The store takes C strings: a name holding a NUL would be read as a shorter one.
  if (section.find('\0') != std::string::npos || key.find('\0') != std::string::npos) return {};
  const SectionFacts at =
      file.Scan(SectionRef::ByName(section), {.key = &key, .countKeys = false});
  if (!at.key.found) return {};
  // The store's buffer holds 254 characters, and its text ends at a NUL.
  const std::uint64_t from = at.key.start + at.key.eq + 1;
  const std::uint64_t to = std::min<std::uint64_t>(at.key.textEnd, from + 254);
  std::string value = filechange::ReadBytes(file.source(), from, to);
  value.resize(std::strlen(value.c_str()));
  return value;
}

std::optional<Box> ProfilePutRefusal(const std::string& section, const std::string& key,
                                     const std::string& value) {
  return Refusal(section, &key, &value);
}

Plan ProfilePutPlan(File& file, const std::string& section, const std::string& key,
                    const std::string& value, Absent absent) {
  if (absent == Absent::Refuse) {
    return ExistingKeyPlan(file, section, key, &value, Routine::ProfilePut);
  }
  return StorePlan(file, section, &key, &value);
}

WhenMissing ProfilePutWhenMissing(Absent absent) {
  return absent == Absent::Refuse ? WhenMissing::Refuse : WhenMissing::PlanAsEmpty;
}

}  // namespace detail

std::string ProfileGet(const std::string& path, const std::string& section,
                       const std::string& key) {
  detail::ReadFile file(path);
  return detail::ProfileGet(file, section, key);
}

std::int16_t ProfilePut(const std::string& path, const std::string& section,
                        const std::string& key, const std::string& value, Absent absent) {
  if (const auto refused = detail::ProfilePutRefusal(section, key, value)) {
    detail::Show(*refused);
    return 0;
  }
  return detail::Edit(path, detail::ProfilePutWhenMissing(absent), [&](detail::File& file) {
    return detail::ProfilePutPlan(file, section, key, value, absent);
  });
}

}  // namespace ini
