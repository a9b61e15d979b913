// The INI file toolkit: line tests, whole-file scans, section and key queries
// and edits of any INI file, with the checks that guard them.
//
// Every routine takes the file's path first, exactly as the caller gives it
// (relative paths resolve against the working directory), and reads the file
// afresh on each call, once: the checks and the answer come from one pass
// over it; nothing is cached. Lines are read as inifile::LineReader splits
// them (LF ends a line, CR LF too; a leading UTF-8 byte-order mark is not part
// of the first line), in memory bounded whatever their length. Names are
// compared exactly and case-sensitively; nothing is trimmed.
//
// A routine's checks run in this order: the file check; the section check or
// the section-index check; the key check or the key-index check; its own
// further tests. The first that fails shows one message box and the routine
// gives its failure value (false, 0 or empty text) without touching the file.
// An edit is one inifile::FileChange: it takes the file's turn among writers,
// plans from the same bytes it copies, and replaces the file whole or not at
// all; a change it cannot make shows "Write Failed" (critical icon, text
// "path: reason") and gives 0, the file unchanged. A file that cannot be
// opened or read throws std::system_error (in queries and edits alike, before
// any box); a 16- or 32-bit result that would overflow throws
// std::overflow_error.
//
// Terms used below:
//   section line  a non-empty line whose first character is "[" and last "]";
//   key line      a line holding "=" that is not a section line;
//   header of S   the line "[" + S + "]", exactly;
//   section S     starts after the FIRST header of S; its body runs to the next
//                 section line or the end of the file;
//   section index the 0-based position of a section line among all section
//                 lines of the file; a routine given one works on the section
//                 line at that index throughout;
//   key K matches a key line whose text before its first "=" equals K, so the
//                 empty key matches only a line beginning with "=";
//   value         the text after a key line's first "=".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ini {

// ---------------------------------------------------------------------------
// Line tests
// ---------------------------------------------------------------------------

// True when `line` is not empty, begins with "[" and ends with "]". What lies
// between is not examined: "[]" and "[a=b]" are section lines, "[" and " [a]"
// are not.
bool IsSectionLine(std::string_view line);

// True when `line` holds "=" anywhere ("=", "a=1", ";a=1", "[a=b]").
bool IsKeyLine(std::string_view line);

// ---------------------------------------------------------------------------
// Whole-file scans
// ---------------------------------------------------------------------------

// Number of section lines in the file (every header counts, repeats too);
// 0 after a failed file check. Counts in 32 bits; past 2,147,483,647 throws
// std::overflow_error.
std::int32_t NumSections(const std::string& path);

// Number of lines holding "=" in the file (section lines such as "[a=b]"
// included), counted in blocks without splitting lines; 0 after a failed
// file check. Counts in 32 bits; past 2,147,483,647 throws
// std::overflow_error.
std::int32_t NumKeyLines(const std::string& path);

// True when some line of the file is exactly "[" + section + "]";
// false after a failed file check or when none is.
bool SectionExists(const std::string& path, const std::string& section);

// ---------------------------------------------------------------------------
// The checks
// ---------------------------------------------------------------------------
//
// Each gives true when it passes and shows nothing; on failure it shows its
// box (one OK button) and gives false.

// Passes when `path` names an existing regular file or a link to one.
// Box: text path + " not found.", title "File Not Found", critical icon.
bool FileCheck(const std::string& path);

// Passes when SectionExists(path, section).
// Box: "Section, " + section + tag + CR LF + kVerifyText,
// title "Section Not Found.", information icon.
bool SectionCheck(const std::string& path, const std::string& section, std::string_view tag);

// Passes when KeyExists(path, section, key), which runs its own checks first.
// Box: "Key, " + key + tag + CR LF + kVerifyText, title "Key Not Found.",
// information icon.
bool KeyCheck(const std::string& path, const std::string& section, const std::string& key,
              std::string_view tag);

// The key check in the section line at `sectionIndex`, through KeyExists2.
// Same box as KeyCheck.
bool KeyCheck2(const std::string& path, std::int16_t sectionIndex, const std::string& key,
               std::string_view tag);

// Passes when 0 <= index < NumSections(path).
// Box: the index in decimal directly followed by tag,
// title "Invalid Index Number.", information icon.
bool SectionIndexCheck(const std::string& path, std::int16_t index, std::string_view tag);

// Passes when 0 <= index < the number of key lines of section `section`
// (NumKeys, with its own file and section checks). Box as SectionIndexCheck.
bool KeyIndexCheck(const std::string& path, const std::string& section, std::int16_t index,
                   std::string_view tag);

// The key-index check against the section line at `sectionIndex`; it runs
// the file check first, as KeyIndexCheck does through NumKeys.
bool KeyIndexCheck2(const std::string& path, std::int16_t sectionIndex, std::int16_t index,
                    std::string_view tag);

// The second line of the section and key boxes.
inline constexpr std::string_view kVerifyText =
    "Verify spelling and capitilization is correct.  Case-sensative.";

// ---------------------------------------------------------------------------
// Single values through the profile store
// ---------------------------------------------------------------------------

// The value of `key` in `section`, cut to its first 254 characters and at
// its first NUL; empty text for a missing section, a missing key, an empty
// value, or a name holding a NUL, without a box. Checks: file.
std::string ProfileGet(const std::string& path, const std::string& section,
                       const std::string& key);

// Sets `key` in `section` to `value` (an empty value keeps the key as
// "key="), creating the key, the section and a missing file as needed.
// Runs no check. Gives 1 when written; 0 after one box:
//   "Invalid Name." (information) for a section, key or value holding CR,
//   LF or a NUL, or a key holding "=" or beginning with "["; nothing is
//   written;
//   "Write Failed" (critical) naming the path and the reason when the file
//   cannot be changed (a missing folder, a directory, device or pipe in its
//   place, a file that may not be written, UTF-16 or UTF-32 text, another
//   writer holding it for the whole wait, a failed write); the file is
//   unchanged.
std::int16_t ProfilePut(const std::string& path, const std::string& section,
                        const std::string& key, const std::string& value);

// ---------------------------------------------------------------------------
// Section operations
// ---------------------------------------------------------------------------

// The name (the line less its first and last character) of the section line
// at `index`. Checks: file; section-index, tag
// ", not a valid Section Index Number. ~(GetSection)". Failure: empty text.
std::string GetSection(const std::string& path, std::int16_t index);

// The index of the LAST header of `section`. Checks: file; section, tag
// ", Not Found. ~(GetSectionIndex)". Failure gives 0, like index 0.
std::int16_t GetSectionIndex(const std::string& path, const std::string& section);

// The number of key lines in section `section`. Checks: file; section, tag
// ", Not Found. ~(NumKeys)". Failure: 0.
std::int16_t NumKeys(const std::string& path, const std::string& section);

// Removes the first header of `section` and its body, as the profile store's
// delete-section form does. Checks: file; section, tag
// ", Not Found. ~(DeleteSection)". Gives 1 once removed; 0 after a check's
// box or "Write Failed" (file unchanged).
std::int16_t DeleteSection(const std::string& path, const std::string& section);

// Gives the first header of `oldName` the name `newName` by writing the file
// anew: the lines before it, "[" + newName + "]", the lines after it. Each
// kept line keeps its own terminator (CR LF or LF); the file's last line, when
// it has none, gets the one of the line before it (CR LF when it is the
// first), so a CR LF file ends in CR LF. Empty lines at the top of the file
// and directly after the old header are dropped, except that when nothing but
// empty lines follows the old header, the first of them stays. A leading
// byte-order mark is kept. Checks: file; section, tag
// ", Not Found. ~(RenameSection)"; new name: a header of `newName` already
// there shows newName + " allready exists.  ~(RenameSection)" titled
// "Duplicate Section"; a new name holding CR, LF or a NUL shows
// "Invalid Name.". Gives 1 once written, else 0 (after "Write Failed" too).
std::int16_t RenameSection(const std::string& path, const std::string& oldName,
                           const std::string& newName);

// ---------------------------------------------------------------------------
// Key queries
// ---------------------------------------------------------------------------

// True when section `section` holds a key line matching `key`. Checks: file;
// section, tag ", Not Found. ~(KeyExists)".
bool KeyExists(const std::string& path, const std::string& section, const std::string& key);

// KeyExists for the section line at `sectionIndex`. Checks: file;
// section-index, tag ", not a valid Section Index Number. ~(KeyExists2)".
bool KeyExists2(const std::string& path, std::int16_t sectionIndex, const std::string& key);

// The value of the first key line of `section` matching `key` (whole, no
// length cut); empty text when none matches. Checks: file; section, tag
// ", Not Found. ~(KeyExists)".
std::string GetKeyValue(const std::string& path, const std::string& section,
                        const std::string& key);

// The key name (text before the first "=") of the key line at `keyIndex`
// among the key lines of `section`. Checks: file; section, tag
// ", Not Found. ~(GetKey)"; key-index, tag
// ", not a valid Key Index Number. ~(GetKey)". Failure: empty text.
std::string GetKey(const std::string& path, const std::string& section, std::int16_t keyIndex);

// GetKey for the section line at `sectionIndex`. Checks: file; section-index,
// tag ", not a valid Section Index Number. ~(GetKey2)"; key-index in that
// section, tag ", not a valid Key Index Number. ~(GetKey2)".
std::string GetKey2(const std::string& path, std::int16_t sectionIndex, std::int16_t keyIndex);

// The 0-based position of the first key line of `section` matching `key`
// among the section's key lines. Checks: file; section, tag
// ", Not Found. ~(GetKeyIndex)"; key, tag ", Not Found. ~(GetKetIndex)".
// Failure gives 0, like position 0.
std::int16_t GetKeyIndex(const std::string& path, const std::string& section,
                         const std::string& key);

// GetKeyIndex for the section line at `sectionIndex`. Checks: file;
// section-index, tag ", not a valid Section Index Number. ~(GetKeyIndex2)";
// key in that section, tag ", Not Found. ~(GetKetIndex2)".
std::int16_t GetKeyIndex2(const std::string& path, std::int16_t sectionIndex,
                          const std::string& key);

// ---------------------------------------------------------------------------
// Key edits
// ---------------------------------------------------------------------------
//
// Each gives 1 once the file holds the change; 0 after one box: a check's,
// "Invalid Name." or "Write Failed", with the file unchanged.

// Removes the key's line. Checks: file; section and key, both with tag
// ", Not Found. ~(DeleteKey)".
std::int16_t DeleteKey(const std::string& path, const std::string& section,
                       const std::string& key);

// Keeps the key with an empty value ("key="). Checks: file; section and key,
// both with tag ", Not Found. ~(DeleteKeyValue)".
std::int16_t DeleteKeyValue(const std::string& path, const std::string& section,
                            const std::string& key);

// Renames the first key line of `oldKey` in the section to `newKey` where it
// stands: its value whole and its terminator kept, its place among the
// section's lines unchanged (so numbered lists keep their order). One
// rewrite: the file holds the old key or the new one, never both. Checks:
// file; section and old key, both with tag ", Not Found. ~(RenameKey)"; new
// key: when `newKey` already names a key line of the section, the box
// newKey + " allready exists in the section, " + section + ".  ~(RenameKey)"
// titled "Duplicate Key."; a new key the store may not write (CR, LF, NUL,
// "=", or a leading "[") shows "Invalid Name.".
std::int16_t RenameKey(const std::string& path, const std::string& section,
                       const std::string& oldKey, const std::string& newKey);

}  // namespace ini
