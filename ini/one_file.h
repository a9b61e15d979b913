// Private to the toolkit: a routine's call on its Target, a path (a fresh
// version, or a fresh change, of the file) or a OneFile (its version).
#pragma once

#include <cstdint>
#include <string>

#include "file.h"
#include "ini.h"

namespace ini::detail {

// What a routine reaches in a OneFile.
struct OneFileAccess {
  // The OneFile's version, for one more query.
  static File& Asked(OneFile& file);
  // One edit planned and made on the OneFile's version, its box shown; 1
  // when it holds the change, else 0.
  static std::int16_t Edited(OneFile& file, WhenMissing missing, const Planner& plan);
};

// A query: `body` on a fresh version of the path (or on the bytes given in
// its place), or on the OneFile's.
template <class Body>
auto Ask(const Target& target, const Body& body) {
  if (OneFile* one = target.oneFile()) return body(OneFileAccess::Asked(*one));
  const std::string path(target.path());
  if (filechange::Source* bytes = target.bytes()) {
    BytesFile file(path, *bytes);
    return body(file);
  }
  ReadFile file(path);
  return body(file);
}

// An edit: planned by `plan` and made on a fresh change of the path, its box
// shown once the file's turn is given back; or on the OneFile's version.
// Gives 1 when the file holds the change, else 0.
std::int16_t Edit(const Target& target, WhenMissing missing, const Planner& plan);

}  // namespace ini::detail
