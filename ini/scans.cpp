// Line tests and the whole-file scans.
#include "boxes.h"

namespace ini {

using detail::Pass;

bool IsSectionLine(std::string_view line) { return inifile::IsSectionLine(line); }

bool IsKeyLine(std::string_view line) { return line.find('=') != std::string_view::npos; }

std::int32_t NumSections(const std::string& path) {
  Pass pass(path);
  if (!pass.FileCheck()) return 0;
  inifile::LineReader reader(pass.source());
  inifile::LineReader::Line line;
  std::int64_t count = 0;
  while (reader.NextSectionLine(line)) ++count;
  return detail::To32(count, "the number of section lines");
}

std::int32_t NumKeyLines(const std::string& path) {
  Pass pass(path);
  if (!pass.FileCheck()) return 0;
  return detail::To32(inifile::CountKeyLines(pass.source()), "the number of key lines");
}

bool SectionExists(const std::string& path, const std::string& section) {
  Pass pass(path);
  if (!pass.FileCheck()) return false;
  return pass.Scan(inifile::SectionRef::ByName(section)).found;
}

}  // namespace ini
