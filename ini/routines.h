// Private to the toolkit: each routine that reads a file, written once
// against detail::File, so that a plain routine (a fresh version of its
// file) and a OneFile (its document) give the same answers and boxes. Edits
// are given as plans, which the edit driver runs.
#pragma once

#include "boxes.h"

namespace ini::detail {

std::int32_t NumSections(File& file);
std::int32_t NumKeyLines(File& file);
bool SectionExists(File& file, const std::string& section);
std::string ProfileGet(File& file, const std::string& section, const std::string& key);
std::string GetSection(File& file, std::int16_t index);
std::int16_t GetSectionIndex(File& file, const std::string& section);
std::int16_t NumKeys(File& file, const std::string& section);
bool KeyExists(File& file, const SectionRef& section, const std::string& key, Routine routine);
std::string GetKeyValue(File& file, const std::string& section, const std::string& key);
std::string GetKey(File& file, const SectionRef& section, std::int16_t keyIndex, Routine routine);
std::int16_t GetKeyIndex(File& file, const SectionRef& section, const std::string& key,
                         Routine routine);

// The edits' plans, each with its checks' boxes.
Plan ProfilePutPlan(File& file, const std::string& section, const std::string& key,
                    const std::string& value, Absent absent);
// ProfilePut's way with a missing file: Absent::Refuse runs the file check.
WhenMissing ProfilePutWhenMissing(Absent absent);
Plan DeleteSectionPlan(File& file, const std::string& section);
Plan RenameSectionPlan(File& file, const std::string& oldName, const std::string& newName);
// The store's change of a key that must be there, refused with the
// routine's section and key boxes when it is not: DeleteKey (`value` null),
// DeleteKeyValue (`value` the empty text), or ProfilePut with
// Absent::Refuse (`value` the new value).
Plan ExistingKeyPlan(File& file, const std::string& section, const std::string& key,
                   const std::string* value, Routine routine);
Plan RenameKeyPlan(File& file, const std::string& section, const std::string& oldKey,
                   const std::string& newKey);

// ProfilePut's refusal, before any file is looked at.
std::optional<Box> ProfilePutRefusal(const std::string& section, const std::string& key,
                                     const std::string& value);

}  // namespace ini::detail
