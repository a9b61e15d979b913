// Where the profile store's changes go in a file: one splice per change.
#include "internal.h"

namespace inifile {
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
