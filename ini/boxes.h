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

#include "filechange.h"
#include "inifile.h"
#include "ini.h"
#include "messagebox.h"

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
  ProfilePut,  // its checks with ini::Absent::Refuse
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
    // "GetKetIndex" in the key tags is the toolkit's own spelling, kept as it stands.
    {Routine::GetKeyIndex, ", Not Found. ~(GetKeyIndex)", ", Not Found. ~(GetKetIndex)"},
    {Routine::GetKeyIndex2, ", not a valid Section Index Number. ~(GetKeyIndex2)",
     ", Not Found. ~(GetKetIndex2)"},
    {Routine::DeleteKey, ", Not Found. ~(DeleteKey)", ", Not Found. ~(DeleteKey)"},
    {Routine::DeleteKeyValue, ", Not Found. ~(DeleteKeyValue)", ", Not Found. ~(DeleteKeyValue)"},
    {Routine::RenameKey, ", Not Found. ~(RenameKey)", ", Not Found. ~(RenameKey)"},
    {Routine::ProfilePut, ", Not Found. ~(ProfilePut)", ", Not Found. ~(ProfilePut)"},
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
// The file a routine works on

using inifile::SectionFacts;
using inifile::SectionQuery;
using inifile::SectionRef;
using filechange::FileKind;
using filechange::Splice;

// What one routine reads and changes: one fresh version of the file for a
// plain routine, or a OneFile's document. The routines are written once,
// against this.
class File {
 public:
  virtual ~File() = default;
  virtual const std::string& path() const = 0;
  virtual FileKind kind() = 0;
  // The bytes; only for kind() == Regular. Throws std::system_error when
  // the file exists but cannot be read.
  virtual filechange::Source& source() = 0;

  // The answers of one pass over source(); a file that knows more of itself
  // answers them without the pass.
  virtual SectionFacts Scan(const SectionRef& section, const SectionQuery& query = {});
  virtual std::int64_t SectionLines();
  virtual std::int64_t KeyLines();
  // The text of the section line at `index` without its first and last
  // byte; none when there is no such line.
  virtual std::optional<std::string> SectionText(std::int64_t index);
  // The index of the last section line that is exactly "[" + section + "]",
  // or -1.
  virtual std::int64_t LastIndexOf(const std::string& section);

  // Why no change of the file can be made (see filechange::Change::error).
  virtual std::error_code ChangeError() = 0;
  // Makes the change: the file's bytes with `splices` applied.
  virtual std::error_code Commit(const std::vector<Splice>& splices) = 0;
};

// One version of a file, fresh for one routine's reading.
class ReadFile final : public File {
 public:
  explicit ReadFile(const std::string& path) : path_(path), version_(path) {}
  const std::string& path() const override { return path_; }
  FileKind kind() override { return version_.kind(); }
  filechange::Source& source() override { return version_; }
  std::error_code ChangeError() override;
  std::error_code Commit(const std::vector<Splice>& splices) override;

 private:
  const std::string& path_;
  filechange::Version version_;
};

// One change of a file, for one edit routine: holds the file's turn.
class ChangeFile final : public File {
 public:
  explicit ChangeFile(const std::string& path) : path_(path), change_(path) {}
  const std::string& path() const override { return path_; }
  FileKind kind() override { return change_.kind(); }
  filechange::Source& source() override { return change_.source(); }
  std::error_code ChangeError() override { return change_.error(); }
  std::error_code Commit(const std::vector<Splice>& splices) override {
    return change_.Commit(splices);
  }

 private:
  const std::string& path_;
  filechange::Change change_;
};

// The file check on what a routine's file is (shows its box).
inline bool FileCheck(File& file) { return FileFound(file.kind(), file.path()); }

// ---------------------------------------------------------------------------
// Edits

// What an edit's plan gives: the box of the check that failed, or the change
// (no splices: the file already is as asked).
using Plan = std::variant<Box, std::vector<Splice>>;
using Planner = std::function<Plan(File&)>;

// What an edit does with a missing file: refuse it with the file check's box,
// or plan on it as on an empty file (the profile store's set-value).
enum class WhenMissing { Refuse, PlanAsEmpty };

// What one edit came to: no box when the file holds the change; else the
// box to show, with the reason when it is "Write Failed".
struct EditOutcome {
  std::optional<Box> box;
  std::error_code writeError;
};

// Plans and makes one edit of `file`: the file check (or, with PlanAsEmpty,
// "Write Failed" for a directory, device or pipe), `plan` on the file, then
// the change. The box is left to the caller, so a plain routine shows it
// after the file's turn is given back.
EditOutcome MakeEdit(File& file, WhenMissing missing, const Planner& plan);

// A plain edit routine: MakeEdit on a fresh change of `path`, then the box.
// Gives 1 when the file holds the change, else 0.
std::int16_t Edit(const std::string& path, WhenMissing missing, const Planner& plan);

// The splices of one planned store change: none when it changes nothing.
std::vector<Splice> Splices(inifile::StoreChange change);

// The profile store's refusal of these names and value in words, or "" when
// they may be written: a section, key or value holding CR or LF, a key
// holding "=" or beginning with "[", a null section, and a value with a null
// key. CR and LF show as \r and \n, e.g.
// `Key name "a=b" cannot be written: it holds "=".`
std::string StoreRefusal(const char* section, const char* key, const char* value);

// The store's set-value, empty-value or delete-key change (`value` null: the
// key goes), or delete-section (`key` null), planned on `file`.
Plan StorePlan(File& file, const std::string& section, const std::string* key,
               const std::string* value);

}  // namespace ini::detail
