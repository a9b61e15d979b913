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
