// The toolkit's message boxes, and the checks that guard the routines: their
// verdicts that end in a box, and each check callable on its own, each one
// pass.
#include "routines.h"

namespace ini {
namespace detail {
namespace {

Box NotFound(std::string_view what, const std::string& name, std::string_view tag,
             const char* title) {
  Box box;
  box.text.Add(what).AddName(name).Add(tag).Add("\r\n").Add(kVerifyText);
  box.title = title;
  return box;
}

}  // namespace

void Show(const Box& box) { platform::ShowMessageBox(box.text, box.title, box.style); }

// Unlike the section and key boxes, this one carries no tag, and it shows the critical icon.
Box FileNotFound(const std::string& path) {
  Box box;
  box.text.AddName(path).Add(" not found.");
  box.title = "File Not Found";
  box.style = platform::kIconCritical;
  return box;
}

Box SectionNotFound(const std::string& section, std::string_view tag) {
  return NotFound("Section, ", section, tag, "Section Not Found.");
}

Box KeyNotFound(const std::string& key, std::string_view tag) {
  return NotFound("Key, ", key, tag, "Key Not Found.");
}

Box BadIndex(std::int64_t index, std::string_view tag) {
  Box box;
  box.text.Add(std::to_string(index)).Add(tag);
  box.title = "Invalid Index Number.";
  return box;
}

Box DuplicateSection(const std::string& name) {
  Box box;
  box.text.AddName(name).Add(kDuplicateSection);
  box.title = "Duplicate Section";
  return box;
}

Box DuplicateKey(const std::string& key, const std::string& section) {
  Box box;
  box.text.AddName(key).Add(kDuplicateKey).AddName(section).Add(kDuplicateKeyEnd);
  box.title = "Duplicate Key.";
  return box;
}

Box InvalidName(std::string message) {
  return Box{platform::MessageText(std::move(message)), "Invalid Name.",
             platform::kIconInformation};
}

Box WriteFailed(const std::string& path, std::error_code error) {
  Box box;
  box.text = platform::PathReason(path, error);
  box.title = "Write Failed";
  box.style = platform::kIconCritical;
  return box;
}

// Asks the file object the caller already holds, so the check and a scan after it go through the
// same object.
bool FileCheck(File& file) { return FileFound(file.kind(), file.path()); }

bool FileFound(filechange::FileKind kind, const std::string& path) {
  if (kind == filechange::FileKind::Regular) return true;
  Show(FileNotFound(path));
  return false;
}

bool SectionFound(bool found, const std::string& section, std::string_view tag) {
  if (!found) Show(SectionNotFound(section, tag));
  return found;
}

bool KeyFound(bool found, const std::string& key, std::string_view tag) {
  if (!found) Show(KeyNotFound(key, tag));
  return found;
}

// The index serves only for the box's text. The verdict is the scan's, so no count of section
// lines is needed.
bool SectionIndexFound(bool found, std::int64_t index, std::string_view tag) {
  if (!found) Show(BadIndex(index, tag));
  return found;
}

bool IndexIn(std::int64_t index, std::int64_t count, std::string_view tag) {
  if (index >= 0 && index < count) return true;
  Show(BadIndex(index, tag));
  return false;
}

}  // namespace detail

// ---------------------------------------------------------------------------
// The checks, each on its own

using detail::ReadFile;
using detail::SectionRef;
using detail::TagsOf;

// Needs only the kind found at the path, so no ReadFile is made.
bool FileCheck(const std::string& path) {
  return detail::FileFound(filechange::KindAt(path), path);
}

// SectionExists shows a file box of its own, so a missing file brings two boxes: "File Not Found",
// then "Section Not Found." with the caller's tag.
bool SectionCheck(const std::string& path, const std::string& section, std::string_view tag) {
  if (SectionExists(path, section)) return true;
  detail::Show(detail::SectionNotFound(section, tag));
  return false;
}

// KeyExists shows its own box for a missing file or section, and the key box then follows it. Only
// a key absent from an existing section gives the key box alone.
bool KeyCheck(const std::string& path, const std::string& section, const std::string& key,
              std::string_view tag) {
  if (KeyExists(path, section, key)) return true;
  detail::Show(detail::KeyNotFound(key, tag));
  return false;
}

// An index out of range shows "Invalid Index Number." from KeyExists2 first, then "Key Not Found."
// here.
bool KeyCheck2(const std::string& path, std::int16_t sectionIndex, const std::string& key,
               std::string_view tag) {
  if (KeyExists2(path, sectionIndex, key)) return true;
  detail::Show(detail::KeyNotFound(key, tag));
  return false;
}

bool SectionIndexCheck(const std::string& path, std::int16_t index, std::string_view tag) {
  // When the file check fails, the && skips the scan and the section counts as not found, so the
  // file box is followed by the index box.
  ReadFile file(path);
  // The count only matters up to the index: the scan stops at its section line.
  return detail::SectionIndexFound(
      detail::FileCheck(file) && file.Scan(SectionRef::ByIndex(index)).found, index, tag);
}

bool KeyIndexCheck(const std::string& path, const std::string& section, std::int16_t index,
                   std::string_view tag) {
  // NumKeys in full, counting in 64 bits so a long section cannot overflow here.
  std::int64_t count = 0;
  // The count stays 0 when the file or the section is not there. IndexIn then refuses every index,
  // so the file or section box is followed by the index box.
  ReadFile file(path);
  if (detail::FileCheck(file)) {
    const detail::SectionFacts facts = file.Scan(SectionRef::ByName(section), {.wholeBody = true});
    // This box bears the tag of NumKeys, while the index box below bears the caller's.
    if (detail::SectionFound(facts.found, section, TagsOf("NumKeys").section)) {
      count = facts.keyLines;
    }
  }
  return detail::IndexIn(index, count, tag);
}

bool KeyIndexCheck2(const std::string& path, std::int16_t sectionIndex, std::int16_t index,
                    std::string_view tag) {
  // A section index that names no section line gets no box of its own: the scan leaves keyLines at
  // 0, and the single box shown reports index, not sectionIndex. For a section with 4 key lines, 0
  // to 3 pass.
  std::int64_t count = 0;
  ReadFile file(path);
  if (detail::FileCheck(file)) {
    count = file.Scan(SectionRef::ByIndex(sectionIndex), {.wholeBody = true}).keyLines;
  }
  return detail::IndexIn(index, count, tag);
}

}  // namespace ini
