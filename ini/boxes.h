// Private to the toolkit: every message box a routine shows, and the
// checks' verdicts that end in one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

#include "filechange.h"
#include "messagebox.h"

namespace ini::detail {

// The duplicate boxes' words after the new name (RenameKey's also after the
// section). "allready" is the toolkit's own spelling, kept as it stands.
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
bool FileFound(filechange::FileKind kind, const std::string& path);
bool SectionFound(bool found, const std::string& section, std::string_view tag);
bool KeyFound(bool found, const std::string& key, std::string_view tag);
bool IndexIn(std::int64_t index, std::int64_t count, std::string_view tag);
// The section-index check on what a scan by index found: the index names a
// section line exactly when the scan found one.
bool SectionIndexFound(bool found, std::int64_t index, std::string_view tag);

}  // namespace ini::detail
