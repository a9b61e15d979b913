// Line tests and the whole-file scans.
#include "routines.h"

namespace ini {
namespace detail {

std::int32_t NumSections(File& file) {
  if (!FileCheck(file)) return 0;
  return To32(file.SectionLines(), "the number of section lines");
}

std::int32_t NumKeyLines(File& file) {
  if (!FileCheck(file)) return 0;
  return To32(file.KeyLines(), "the number of key lines");
}

bool SectionExists(File& file, const std::string& section) {
  if (!FileCheck(file)) return false;
  return file.Scan(SectionRef::ByName(section)).found;
}

}  // namespace detail

bool IsSectionLine(std::string_view line) { return inifile::IsSectionLine(line); }

bool IsKeyLine(std::string_view line) { return line.find('=') != std::string_view::npos; }

std::int32_t NumSections(const std::string& path) {
  detail::ReadFile file(path);
  return detail::NumSections(file);
}

std::int32_t NumKeyLines(const std::string& path) {
  detail::ReadFile file(path);
  return detail::NumKeyLines(file);
}

bool SectionExists(const std::string& path, const std::string& section) {
  detail::ReadFile file(path);
  return detail::SectionExists(file, section);
}

}  // namespace ini
