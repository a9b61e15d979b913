// Single values through the profile store, with the toolkit's boxes.
#include <cstring>

#include "routines.h"

namespace ini {

using detail::File;

std::string ProfileGet(Target target, const std::string& section, const std::string& key,
                       Absent absent) {
  return detail::Ask(target, [&](File& file) -> std::string {
    if (!detail::FileCheck(file)) return {};
    // The store takes C strings: a name holding a NUL would be read as a
    // shorter one, so it names nothing the store holds.
    const bool nulInSection = section.find('\0') != std::string::npos;
    const bool nul = nulInSection || key.find('\0') != std::string::npos;
    if (nul && absent == Absent::Allow) return {};
    const detail::SectionFacts at =
        file.Scan(detail::SectionRef::ByName(section), {.key = &key, .countKeys = false});
    if (absent == Absent::Refuse) {
      const Tags& tags = detail::TagsOf("ProfileGet");
      if (!detail::SectionFound(at.found && !nulInSection, section, tags.section) ||
          !detail::KeyFound(at.key.found && !nul, key, tags.key)) {
        return {};
      }
    }
    if (!at.key.found) return {};
    // The store's buffer holds 254 characters, and its text ends at a NUL.
    const std::uint64_t from = at.key.start + at.key.eq + 1;
    const std::uint64_t to = std::min<std::uint64_t>(at.key.textEnd, from + 254);
    std::string value = filechange::ReadBytes(file.source(), from, to);
    value.resize(std::strlen(value.c_str()));
    return value;
  });
}

std::int16_t ProfilePut(Target target, const std::string& section, const std::string& key,
                        const std::string& value, Absent absent) {
  // Refused before any file is looked at.
  if (const auto refused = detail::Refusal(section, &key, &value)) {
    detail::Show(*refused);
    return 0;
  }
  if (absent == Absent::Refuse) {
    return detail::Edit(target, detail::WhenMissing::Refuse, [&](File& file) {
      return detail::ExistingKeyPlan(file, section, key, &value, detail::TagsOf("ProfilePut"));
    });
  }
  return detail::Edit(target, detail::WhenMissing::PlanAsEmpty, [&](File& file) {
    return detail::StorePlan(file, section, &key, &value);
  });
}

}  // namespace ini
