// The one section walker: finds a section by name or index and reads its body.
#include "internal.h"

namespace inifile {

SectionFacts ScanSection(LineReader& reader, const SectionRef& section, const SectionQuery& query) {
  SectionFacts facts;
  LineReader::Line line;
  const std::string header = section.name ? Header(*section.name) : std::string();
  if (!section.name && section.index < 0) return facts;
  std::int64_t counter = -1;
  while (!facts.found && reader.NextSectionLine(line)) {
    facts.found = section.name ? reader.TextEquals(line, header) : ++counter == section.index;
  }
  if (!facts.found) return facts;
  facts.headerStart = line.start;
  facts.headerEnd = facts.bodyEnd = facts.insertAt = line.end();
  facts.insertNeedsBreak = line.terminator.empty();

  const bool wantKey = query.key != nullptr;
  const bool wantOther = query.otherKey != nullptr;
  const bool wantIndex = query.keyIndex >= 0;
  const auto done = [&] {
    return !query.wholeBody && (!wantKey || facts.key.found) &&
           (!wantOther || facts.otherKey.found) && (!wantIndex || facts.keyIndexFound);
  };
  const auto record = [&](KeyFound& key) {
    key.found = true;
    key.position = facts.keyLines;
    key.start = line.start;
    key.textEnd = line.start + line.length;
    key.end = line.end();
    key.eq = line.eq;
  };
  if (done()) return facts;
  while (reader.Next(line)) {
    if (line.IsSection()) {
      facts.bodyEnd = line.start;
      return facts;
    }
    facts.bodyEnd = line.end();
    if (line.IsKey()) {
      if (wantKey && !facts.key.found && reader.IsLineOfKey(line, *query.key)) record(facts.key);
      if (wantOther && !facts.otherKey.found && reader.IsLineOfKey(line, *query.otherKey)) {
        record(facts.otherKey);
      }
      if (facts.keyLines == query.keyIndex) {
        facts.keyIndexFound = true;
        facts.keyNameAtIndex = reader.Text(line, 0, line.eq);
      }
      ++facts.keyLines;
    }
    if (!line.empty()) {
      facts.insertAt = line.end();
      facts.insertNeedsBreak = line.terminator.empty();
    }
    if (done()) return facts;
  }
  return facts;
}

}  // namespace inifile
