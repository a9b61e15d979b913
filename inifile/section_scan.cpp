// The streaming section walker: finds a section by name or index, then walks
// its body with the line model's walk.
#include "internal.h"

namespace inifile {
namespace {

// The lines after a header, from the line reader, as the body walk reads them.
class ReaderLines {
 public:
  explicit ReaderLines(LineReader& reader) : reader_(reader) {}

  bool Next(lines::Line& line) {
    if (!reader_.Next(at_)) return false;
    line = FactsOf(at_);
    return true;
  }
  bool IsLineOfKey(const lines::Line& line, std::string_view key) {
    return lines::IsLineOfKey(
        line, key, [&](std::string_view text) { return reader_.TextStartsWith(at_, text); });
  }
  std::string KeyText(const lines::Line& line) { return reader_.Text(at_, 0, line.eq); }

 private:
  LineReader& reader_;
  LineReader::Line at_;  // the line last given
};

}  // namespace

SectionFacts ScanSection(LineReader& reader, const SectionRef& section, const SectionQuery& query) {
  SectionFacts facts;
  if (!section.name && section.index < 0) return facts;
  const std::string header = section.name ? Header(*section.name) : std::string();
  LineReader::Line line;
  std::int64_t counter = -1;
  bool found = false;
  while (!found && reader.NextSectionLine(line)) {
    found = section.name ? reader.TextEquals(line, header) : ++counter == section.index;
  }
  if (!found) return facts;
  ReaderLines body(reader);
  lines::WalkBody(body, FactsOf(line), query, facts);
  return facts;
}

}  // namespace inifile
