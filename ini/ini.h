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
// An edit is one filechange::Change: it takes the file's turn among writers,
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
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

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

// The second line of the section and key boxes. "capitilization" and
// "Case-sensative" are the toolkit's own spellings, kept as they stand.
inline constexpr std::string_view kVerifyText =
    "Verify spelling and capitilization is correct.  Case-sensative.";

// ---------------------------------------------------------------------------
// The profile store
// ---------------------------------------------------------------------------
//
// Single values of an INI file, read and written by section and key name,
// with the line model above: names match exactly, nothing trimmed, no quote
// handling. The section is the FIRST header of the name; the key is the
// FIRST key line of it in the section's body; the value is the text after
// that line's first "=".

// Copies the value of `key` in `section` of the file at `path`, or
// `defaultValue` when the file, the section or the key is absent, into
// `buffer`, cut to `size` - 1 characters and followed by a NUL. Returns the
// number of characters placed, the NUL not counted (0 exactly when the text
// placed is empty). `size` 0 places nothing and gives 0. A directory or
// other non-regular file counts as absent, and so does a null section or
// key; a null default is the empty text. A file that exists but cannot be
// read throws std::system_error.
std::uint32_t GetPrivateProfileString(const char* section, const char* key,
                                      const char* defaultValue, char* buffer,
                                      std::uint32_t size, const char* path);

enum class ProfileWriteStatus {
  Written,      // the file now holds the change (or needed none)
  InvalidName,  // refused before touching the file; message says why
  WriteFailed,  // the file could not be changed; it is unchanged
};

struct ProfileWriteResult {
  ProfileWriteStatus status = ProfileWriteStatus::Written;
  // For InvalidName the refusal in words, for WriteFailed "path: reason".
  std::string message;
  std::error_code error;  // for WriteFailed, the reason
};

// The store's writer. `key` and `value` may be null ("absent"):
//   key, value non-empty  set-value: the key holds the value afterwards; the
//                          key, its section and a missing file are created;
//   key, value ""          empty-value: the key stays, or is created, as "key=";
//   key, value null        delete-key: the key's line goes, terminator included;
//   key null, value null   delete-section: the first header of that name and
//                          its whole body go.
// An existing key line keeps its own terminator. A new key goes right after
// the last non-empty line of its section's body (directly after the header
// when the body has none). A new section is appended: CR LF first when the
// file is not empty and does not end with a terminator, then "[section]" CR
// LF and "key=value" CR LF. Every line the store writes ends in CR LF; when the
// line a new one follows is the file's last and has no terminator, CR LF goes
// before the new line too. A missing file is created holding only the new
// section; deleting from a missing file does nothing. Deleting what is
// absent, or setting a key line to the text it already has, leaves the file
// untouched. Every other byte stays as it was, a leading byte-order mark
// included (a file of just the mark counts as empty). The change is one
// filechange::Change.
//
// Refused with InvalidName, writing nothing: a section, key or value
// holding CR or LF, a key holding "=" or beginning with "[", a null
// section, a value with a null key (the message says which, CR and LF shown
// as \r and \n, e.g. `Key name "a=b" cannot be written: it holds "=".`).
// WriteFailed, with the file unchanged: whatever the change meets (a
// missing folder, a directory or a device in the file's place, a file that
// cannot be written, UTF-16 or UTF-32 text, a turn that did not come, a
// failed write). A file that cannot be read throws std::system_error.
ProfileWriteResult WritePrivateProfileString(const char* section, const char* key,
                                             const char* value, const char* path);

// ---------------------------------------------------------------------------
// Single values through the profile store
// ---------------------------------------------------------------------------

// The value of `key` in `section`, cut to its first 254 characters and at
// its first NUL; empty text for a missing section, a missing key, an empty
// value, or a name holding a NUL, without a box. Checks: file.
std::string ProfileGet(const std::string& path, const std::string& section,
                       const std::string& key);

// What ProfilePut does where the file, the section or the key is not there
// yet: adds it, or refuses the call with the check that finds it missing.
enum class Absent { Add, Refuse };

// Sets `key` in `section` to `value` (an empty value keeps the key as
// "key="). With Absent::Add it creates the key, the section and a missing
// file as needed and runs no check. With Absent::Refuse it only changes a
// key that is there; checks: file; section and key, both with tag
// ", Not Found. ~(ProfilePut)". Gives 1 when written; 0 after one box:
//   the failed check's box (Absent::Refuse only);
//   "Invalid Name." (information) for a section, key or value holding CR,
//   LF or a NUL, or a key holding "=" or beginning with "["; nothing is
//   written;
//   "Write Failed" (critical) naming the path and the reason when the file
//   cannot be changed (a missing folder, a directory, device or pipe in its
//   place, a file that may not be written, UTF-16 or UTF-32 text, another
//   writer holding it for the whole wait, a failed write); the file is
//   unchanged.
std::int16_t ProfilePut(const std::string& path, const std::string& section,
                        const std::string& key, const std::string& value,
                        Absent absent = Absent::Add);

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

// ---------------------------------------------------------------------------
// Many questions and changes of one file
// ---------------------------------------------------------------------------
//
// A OneFile reads its file once and answers every routine above that takes
// a path, less the path, from what that reading learnt: the same results
// and the same boxes as the plain routine would give on the file as the
// OneFile's own changes left it, each answer costing what it touches rather
// than a pass over the file. Edits change the OneFile's version; Commit()
// writes them all as one change of the file. For a program that reads
// hundreds or thousands of values of one rules file:
//
//   ini::OneFile rules("rules.ini");
//   for (const std::string& unit : units) {
//     costs[unit] = rules.GetKeyValue(unit, "Cost");
//   }
//   rules.ProfilePut("General", "Speed", "5");
//   if (const std::error_code error = rules.Commit()) { ... }
//
// What is promised
// - Reading: the file is read whole when the OneFile is made (memory: the
//   file's size and a small index), and never again; a file that exists but
//   cannot be read throws std::system_error then. Reading takes no turn: a
//   OneFile that only reads never keeps a writer waiting.
// - Changing: the first edit that changes something takes the file's turn
//   and keeps it until Commit() (or until the OneFile goes), so every answer
//   and change stands on one version of the file. "The version read" is
//   checked under the turn by the file's bytes, not only by what the system
//   says of it (filechange::Change::StillHolds): a file rewritten to the
//   same size within one tick of the clock is found. If the file is no
//   longer the version read when that edit comes, and the edit is the first
//   call made, the file is read again under the turn and the edit planned on
//   it; after other answers, the edit shows "Write Failed" ("path: changed
//   since it was read; nothing written"), gives 0, and conflicted() is true
//   from then on. Nothing is written before Commit(); a OneFile dropped
//   without it changes nothing.
// - Commit() writes the changes as one filechange::Change. What stands at
//   the path (a directory, a device, UTF-16 text) shows "Write Failed" at
//   the edit, as a plain routine does; reasons only the write finds (a full
//   disk) come from Commit().
// One thread at a time; a OneFile is neither copied nor shared.
class OneFile {
 public:
  explicit OneFile(const std::string& path);
  ~OneFile();
  OneFile(const OneFile&) = delete;
  OneFile& operator=(const OneFile&) = delete;

  const std::string& path() const;
  // True when an edit has changed the OneFile's version since it was read
  // (or since the last Commit).
  bool changed() const;
  // True once an edit found the file changed since the OneFile read it,
  // after answers had been given from what it read (see above).
  bool conflicted() const;
  // Writes the changes as one change of the file (see above). Nothing
  // changed: nothing written, no turn taken, no error. Once conflicted():
  // nothing written, and filechange::Errc::ChangedSinceRead.
  std::error_code Commit();

  std::int32_t NumSections();
  std::int32_t NumKeyLines();
  bool SectionExists(const std::string& section);
  std::string ProfileGet(const std::string& section, const std::string& key);
  std::int16_t ProfilePut(const std::string& section, const std::string& key,
                          const std::string& value, Absent absent = Absent::Add);
  std::string GetSection(std::int16_t index);
  std::int16_t GetSectionIndex(const std::string& section);
  std::int16_t NumKeys(const std::string& section);
  std::int16_t DeleteSection(const std::string& section);
  std::int16_t RenameSection(const std::string& oldName, const std::string& newName);
  bool KeyExists(const std::string& section, const std::string& key);
  bool KeyExists2(std::int16_t sectionIndex, const std::string& key);
  std::string GetKeyValue(const std::string& section, const std::string& key);
  std::string GetKey(const std::string& section, std::int16_t keyIndex);
  std::string GetKey2(std::int16_t sectionIndex, std::int16_t keyIndex);
  std::int16_t GetKeyIndex(const std::string& section, const std::string& key);
  std::int16_t GetKeyIndex2(std::int16_t sectionIndex, const std::string& key);
  std::int16_t DeleteKey(const std::string& section, const std::string& key);
  std::int16_t DeleteKeyValue(const std::string& section, const std::string& key);
  std::int16_t RenameKey(const std::string& section, const std::string& oldKey,
                         const std::string& newKey);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

// The plain routines on one path, under OneFile's names: each call reads the
// file afresh, as the routines above do. For code that runs the same calls
// either way (a command line's single calls and its batches):
//
//   template <class File> std::string CostOf(File& file) {
//     return file.GetKeyValue("Rhino", "Cost");
//   }
//   ini::OnPath plain{"rules.ini"};  CostOf(plain);
//   ini::OneFile once("rules.ini");  CostOf(once);
struct OnPath {
  const std::string& path;

  std::int32_t NumSections() { return ini::NumSections(path); }
  std::int32_t NumKeyLines() { return ini::NumKeyLines(path); }
  bool SectionExists(const std::string& s) { return ini::SectionExists(path, s); }
  std::string ProfileGet(const std::string& s, const std::string& k) {
    return ini::ProfileGet(path, s, k);
  }
  std::int16_t ProfilePut(const std::string& s, const std::string& k, const std::string& v,
                          Absent absent = Absent::Add) {
    return ini::ProfilePut(path, s, k, v, absent);
  }
  std::string GetSection(std::int16_t i) { return ini::GetSection(path, i); }
  std::int16_t GetSectionIndex(const std::string& s) { return ini::GetSectionIndex(path, s); }
  std::int16_t NumKeys(const std::string& s) { return ini::NumKeys(path, s); }
  std::int16_t DeleteSection(const std::string& s) { return ini::DeleteSection(path, s); }
  std::int16_t RenameSection(const std::string& o, const std::string& n) {
    return ini::RenameSection(path, o, n);
  }
  bool KeyExists(const std::string& s, const std::string& k) { return ini::KeyExists(path, s, k); }
  bool KeyExists2(std::int16_t i, const std::string& k) { return ini::KeyExists2(path, i, k); }
  std::string GetKeyValue(const std::string& s, const std::string& k) {
    return ini::GetKeyValue(path, s, k);
  }
  std::string GetKey(const std::string& s, std::int16_t i) { return ini::GetKey(path, s, i); }
  std::string GetKey2(std::int16_t s, std::int16_t i) { return ini::GetKey2(path, s, i); }
  std::int16_t GetKeyIndex(const std::string& s, const std::string& k) {
    return ini::GetKeyIndex(path, s, k);
  }
  std::int16_t GetKeyIndex2(std::int16_t i, const std::string& k) {
    return ini::GetKeyIndex2(path, i, k);
  }
  std::int16_t DeleteKey(const std::string& s, const std::string& k) {
    return ini::DeleteKey(path, s, k);
  }
  std::int16_t DeleteKeyValue(const std::string& s, const std::string& k) {
    return ini::DeleteKeyValue(path, s, k);
  }
  std::int16_t RenameKey(const std::string& s, const std::string& o, const std::string& n) {
    return ini::RenameKey(path, s, o, n);
  }
};

}  // namespace ini
