// Private to the toolkit: every message box a routine shows, with the tag
// table that names the routines in them, and the steps that end in a box
// (the file check, refusing a name, making an edit).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "inifile.h"
#include "ini.h"
#include "platform.h"

namespace ini::detail {

// ---------------------------------------------------------------------------
// Tags: the texts that name a routine in its boxes, one row per routine.
// `section` goes with the section check or the section-index check, `key`
// with the key check or the key-index check.

enum class Routine {
  GetSection,
  GetSectionIndex,
  NumKeys,
  DeleteSection,
  RenameSection,
  KeyExists,
  KeyExists2,
  GetKeyValue,
  GetKey,
  GetKey2,
  GetKeyIndex,
  GetKeyIndex2,
  DeleteKey,
  DeleteKeyValue,
  RenameKey,
};

struct Tags {
  Routine routine;
  std::string_view section;
  std::string_view key;
};

inline constexpr Tags kTags[] = {
    {Routine::GetSection, ", not a valid Section Index Number. ~(GetSection)", ""},
    {Routine::GetSectionIndex, ", Not Found. ~(GetSectionIndex)", ""},
    {Routine::NumKeys, ", Not Found. ~(NumKeys)", ""},
    {Routine::DeleteSection, ", Not Found. ~(DeleteSection)", ""},
    {Routine::RenameSection, ", Not Found. ~(RenameSection)", ""},
    {Routine::KeyExists, ", Not Found. ~(KeyExists)", ""},
    {Routine::KeyExists2, ", not a valid Section Index Number. ~(KeyExists2)", ""},
    {Routine::GetKeyValue, ", Not Found. ~(KeyExists)", ""},
    {Routine::GetKey, ", Not Found. ~(GetKey)", ", not a valid Key Index Number. ~(GetKey)"},
    {Routine::GetKey2, ", not a valid Section Index Number. ~(GetKey2)",
     ", not a valid Key Index Number. ~(GetKey2)"},
    {Routine::GetKeyIndex, ", Not Found. ~(GetKeyIndex)", ", Not Found. ~(GetKetIndex)"},
    {Routine::GetKeyIndex2, ", not a valid Section Index Number. ~(GetKeyIndex2)",
     ", Not Found. ~(GetKetIndex2)"},
    {Routine::DeleteKey, ", Not Found. ~(DeleteKey)", ", Not Found. ~(DeleteKey)"},
    {Routine::DeleteKeyValue, ", Not Found. ~(DeleteKeyValue)", ", Not Found. ~(DeleteKeyValue)"},
    {Routine::RenameKey, ", Not Found. ~(RenameKey)", ", Not Found. ~(RenameKey)"},
};

constexpr const Tags& TagsOf(Routine routine) {
  return kTags[static_cast<std::size_t>(routine)];
}
static_assert([] {
  for (std::size_t i = 0; i < std::size(kTags); ++i)
    if (static_cast<std::size_t>(kTags[i].routine) != i) return false;
  return true;
}(), "kTags is indexed by Routine");

// The duplicate boxes' words after the new name (RenameKey's also after the
// section).
inline constexpr std::string_view kDuplicateSection = " allready exists.  ~(RenameSection)";
inline constexpr std::string_view kDuplicateKey = " allready exists in the section, ";
inline constexpr std::string_view kDuplicateKeyEnd = ".  ~(RenameKey)";

// ---------------------------------------------------------------------------
// Boxes

struct Box {
  platform::MessageText text;
  std::string title;
  int style = platform::kIconInformation;
};

void Show(const Box& box);

Box FileNotFound(const std::string& path);
Box SectionNotFound(const std::string& section, std::string_view tag);
Box KeyNotFound(const std::string& key, std::string_view tag);
Box BadIndex(std::int64_t index, std::string_view tag);
Box DuplicateSection(const std::string& name);
Box DuplicateKey(const std::string& key, const std::string& section);
Box InvalidName(std::string message);
Box WriteFailed(const std::string& path, std::error_code error);

// The checks' verdicts on what a pass found: true when the check passes,
// else the box is shown and false given.
bool FileFound(inifile::FileKind kind, const std::string& path);
bool SectionFound(bool found, const std::string& section, std::string_view tag);
bool KeyFound(bool found, const std::string& key, std::string_view tag);
bool IndexIn(std::int64_t index, std::int64_t count, std::string_view tag);
// The section-index check on what a scan by index found: the index names a
// section line exactly when the scan found one.
bool SectionIndexFound(bool found, std::int64_t index, std::string_view tag);

// The "Invalid Name." box for names and a value (null: not written) that the
// store may not write, or that hold a NUL (a file's text never does); none
// when they may be written.
std::optional<Box> Refusal(const std::string& section, const std::string* key,
                           const std::string* value);

// `n` as a 16- or 32-bit result; throws std::overflow_error naming `what`
// when it does not fit.
std::int16_t To16(std::int64_t n, const char* what);
std::int32_t To32(std::int64_t n, const char* what);

// ---------------------------------------------------------------------------
// Reading and editing

// ScanSection over a file's bytes (a Pass's, or a FileChange's).
inifile::SectionFacts Scan(inifile::Source& source, const inifile::SectionRef& section,
                           const inifile::SectionQuery& query = {});

// One routine's reading of its file: opened once, then scanned once.
class Pass {
 public:
  explicit Pass(const std::string& path) : path_(path), file_(path) {}
  // The file check (shows its box).
  bool FileCheck() { return FileFound(file_.kind(), path_); }
  inifile::Source& source() { return file_.source(); }
  inifile::SectionFacts Scan(const inifile::SectionRef& section,
                             const inifile::SectionQuery& query = {}) {
    return detail::Scan(file_.source(), section, query);
  }

 private:
  const std::string& path_;
  inifile::FileForReading file_;
};

// What an edit's plan gives: the box of the check that failed, or the change
// (no splices: the file already is as asked).
using Plan = std::variant<Box, std::vector<inifile::Splice>>;

// Makes one edit as one FileChange: the file check, then `plan` on the file
// as the change reads it, then the write. Any box is shown after the file's
// turn is given back. Gives 1 when the file holds the change, else 0.
std::int16_t Edit(const std::string& path, const std::function<Plan(inifile::FileChange&)>& plan);

}  // namespace ini::detail
