// The checks that guard the routines, each callable on its own, each one pass.
#include "routines.h"

namespace ini {

using detail::ReadFile;
using detail::SectionRef;
using detail::TagsOf;

bool FileCheck(const std::string& path) {
  return detail::FileFound(filechange::KindAt(path), path);
}

bool SectionCheck(const std::string& path, const std::string& section, std::string_view tag) {
  if (SectionExists(path, section)) return true;
  detail::Show(detail::SectionNotFound(section, tag));
  return false;
}

bool KeyCheck(const std::string& path, const std::string& section, const std::string& key,
              std::string_view tag) {
  if (KeyExists(path, section, key)) return true;
  detail::Show(detail::KeyNotFound(key, tag));
  return false;
}

bool KeyCheck2(const std::string& path, std::int16_t sectionIndex, const std::string& key,
               std::string_view tag) {
  if (KeyExists2(path, sectionIndex, key)) return true;
  detail::Show(detail::KeyNotFound(key, tag));
  return false;
}

bool SectionIndexCheck(const std::string& path, std::int16_t index, std::string_view tag) {
  ReadFile file(path);
  // The count only matters up to the index: the scan stops at its section line.
  return detail::SectionIndexFound(
      detail::FileCheck(file) && file.Scan(SectionRef::ByIndex(index)).found, index, tag);
}

bool KeyIndexCheck(const std::string& path, const std::string& section, std::int16_t index,
                   std::string_view tag) {
  // NumKeys in full, counting in 64 bits so a long section cannot overflow here.
  std::int64_t count = 0;
  ReadFile file(path);
  if (detail::FileCheck(file)) {
    const detail::SectionFacts facts = file.Scan(SectionRef::ByName(section), {.wholeBody = true});
    if (detail::SectionFound(facts.found, section, TagsOf("NumKeys").section)) {
      count = facts.keyLines;
    }
  }
  return detail::IndexIn(index, count, tag);
}

bool KeyIndexCheck2(const std::string& path, std::int16_t sectionIndex, std::int16_t index,
                    std::string_view tag) {
  std::int64_t count = 0;
  ReadFile file(path);
  if (detail::FileCheck(file)) {
    count = file.Scan(SectionRef::ByIndex(sectionIndex), {.wholeBody = true}).keyLines;
  }
  return detail::IndexIn(index, count, tag);
}

}  // namespace ini
