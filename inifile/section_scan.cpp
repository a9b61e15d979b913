// The streaming section walker: finds a section by name or index, then walks
// its body with the line model's walk; and where the profile store's changes
// go in what it found, one splice per change.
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

// ---------------------------------------------------------------------------
// Where the profile store's changes go

namespace {

constexpr std::string_view kCrLf = "\r\n";

// True when the file is empty (a byte-order mark alone counts as empty) or
// ends with a line feed: a new section can then follow without a break.
bool EndsWithBreak(Source& source) {
  const std::uint64_t size = source.Size();
  if (size == 0 || (size == lines::kBom.size() &&
                    ReadBytes(source, 0, size) == lines::kBom)) {
    return true;
  }
  return ReadBytes(source, size - 1, size) == "\n";
}

}  // namespace

StoreChange PlanStoreChange(Source* source, const SectionFacts& at, std::string_view section,
                            const std::string* key, const std::string* value) {
  if (!key) {  // delete-section
    if (!at.found) return {};
    return {true, {at.headerStart, at.bodyEnd, {}}};
  }
  if (!value) {  // delete-key
    if (!at.key.found) return {};
    return {true, {at.key.start, at.key.end, {}}};
  }
  std::string keyLine;
  keyLine.reserve(key->size() + 1 + value->size() + kCrLf.size() * 2);
  keyLine.append(*key).append("=").append(*value);
  if (at.key.found) {
    // The line keeps its terminator; an unchanged line needs no write.
    if (at.key.textEnd - at.key.start == keyLine.size() &&
        ReadBytes(*source, at.key.start, at.key.textEnd) == keyLine) {
      return {};
    }
    return {true, {at.key.start, at.key.textEnd, std::move(keyLine)}};
  }
  Splice splice;
  if (at.found) {
    splice.from = splice.to = at.insertAt;
    if (at.insertNeedsBreak) keyLine.insert(0, kCrLf);
  } else {
    splice.from = splice.to = source ? source->Size() : 0;
    std::string head;
    if (source && !EndsWithBreak(*source)) head.append(kCrLf);
    head.append(Header(section)).append(kCrLf);
    keyLine.insert(0, head);
  }
  keyLine.append(kCrLf);
  splice.insert = std::move(keyLine);
  return {true, std::move(splice)};
}

}  // namespace inifile
