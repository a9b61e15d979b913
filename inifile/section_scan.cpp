// The streaming section walker: finds a section by name or index, then walks
// its body with the line model's walk.
#include "internal.h"

namespace inifile {
namespace {

// The lines after a header, from the line reader, as the body walk reads them.
class ReaderLines {
 public:
  explicit ReaderLines(LineReader& reader) : reader_(reader) {}

  bool Next(Line& line) { return reader_.Next(line); }
  bool IsLineOfKey(const Line& line, std::string_view key) {
    return lines::IsLineOfKey(
        line, key, [&](std::string_view text) { return reader_.TextStartsWith(line, text); });
  }
  std::string KeyText(const Line& line) { return reader_.Text(line, 0, line.eq); }

 private:
  LineReader& reader_;
};

}  // namespace

SectionFacts ScanSection(LineReader& reader, const SectionRef& section, const SectionQuery& query) {
  SectionFacts facts;
  if (!section.name && section.index < 0) return facts;
  const std::string header = section.name ? Header(*section.name) : std::string();
  Line line;
  std::int64_t counter = -1;
  bool found = false;
  if (section.name) {
    found = reader.NextLineOf(header, line);
  } else {
    while (!found && reader.NextSectionLine(line)) found = ++counter == section.index;
  }
  if (!found) return facts;
  ReaderLines body(reader);
  lines::WalkBody(body, line, query, facts);
  return facts;
}

}  // namespace inifile
