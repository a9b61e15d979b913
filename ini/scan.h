// Private to the toolkit: the shared scanning helpers every routine is built on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ini.h"
#include "platform.h"

namespace ini::detail {

// Calls visit(line) for each line of the file, in order, until it gives false.
template <class Visit>
void ForEachLine(const std::string& path, Visit visit) {
  platform::LineReader reader(path);
  platform::LineReader::Line line;
  while (reader.Next(line)) {
    if (!visit(line.text)) return;
  }
}

// Calls visit(line) for each section line of the file, in order, until it
// gives false. Lines that do not begin with "[" are passed over unsplit.
template <class Visit>
void ForEachSectionLine(const std::string& path, Visit visit) {
  platform::LineReader reader(path);
  platform::LineReader::Line line;
  while (reader.NextStartingWith('[', line)) {
    if (IsSectionLine(line.text) && !visit(line.text)) return;
  }
}

// "[" + section + "]".
std::string Header(std::string_view section);

// The text before a key line's first "=", and the text after it.
std::string_view KeyName(std::string_view line);
std::string_view ValueOf(std::string_view line);

// A section named by its first header, or by the index of its section line.
struct SectionRef {
  const std::string* name = nullptr;  // set for a section by name
  std::int32_t index = -1;            // used when name is null

  static SectionRef ByName(const std::string& name) { return {&name, -1}; }
  static SectionRef ByIndex(std::int32_t index) { return {nullptr, index}; }
};

// Calls visit(line) for each line of the section's body (up to the next
// section line or the end of the file) until it gives false. Gives false
// when the file holds no such section.
template <class Visit>
bool ForEachBodyLine(const std::string& path, const SectionRef& section, Visit visit) {
  platform::LineReader reader(path);
  platform::LineReader::Line line;
  const std::string header = section.name ? Header(*section.name) : std::string();
  std::int32_t sectionLines = -1;
  bool found = false;
  // Only a line beginning with "[" can start the section.
  while (!found && reader.NextStartingWith('[', line)) {
    if (!IsSectionLine(line.text)) continue;
    found = section.name ? line.text == header : ++sectionLines == section.index;
  }
  if (!found) return false;
  while (reader.Next(line) && !IsSectionLine(line.text) && visit(line.text)) {
  }
  return true;
}

// Number of key lines in the section's body, in 32 bits.
std::int32_t CountKeys(const std::string& path, const SectionRef& section);

// `n` as a 16-bit result; throws std::overflow_error naming `what` past 32,767.
std::int16_t To16(std::int64_t n, const char* what);

// Shows the "Invalid Name." box and gives true when the store would refuse
// this section, key and value (null for absent), or when one holds a NUL.
bool Refused(const std::string& section, const std::string* key, const std::string* value);

// Hands a change to the profile store (a null key or value is absent) and
// shows its refusal or failure, if any; true when the change was made.
bool Write(const std::string& path, const std::string& section, const std::string* key,
           const std::string* value);

}  // namespace ini::detail
