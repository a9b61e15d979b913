// Private to the toolkit: what the routines' bodies share. Their boxes; the
// file a routine reads and changes (a fresh version of its path, or a
// OneFile's) and the one way every edit is planned and made; a routine's
// call on its Target; their tags from the table and their results' widths;
// and the profile store's plans and refusals.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "filechange.h"
#include "ini.h"
#include "inifile.h"
#include "messagebox.h"

namespace ini::detail {

using inifile::SectionFacts;
using inifile::SectionQuery;
using inifile::SectionRef;
using filechange::FileKind;
using filechange::Splice;

// ---------------------------------------------------------------------------
// The routines' message boxes

// The duplicate boxes' words after the new name (RenameKey's also after the
// section). "allready" is the toolkit's own spelling, kept as it stands.
inline constexpr std::string_view kDuplicateSection = " allready exists.  ~(RenameSection)";
inline constexpr std::string_view kDuplicateKey = " allready exists in the section, ";
inline constexpr std::string_view kDuplicateKeyEnd = ".  ~(RenameKey)";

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

// ---------------------------------------------------------------------------
// The file a routine works on

// What one routine reads and changes: one fresh version of the file for a
// routine on a path, or a OneFile's document. The routines are written once,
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

// Bytes that are no file, given to a query (see Target): always there, and
// never changed.
class BytesFile final : public File {
 public:
  BytesFile(const std::string& name, filechange::Source& bytes) : name_(name), bytes_(bytes) {}
  const std::string& path() const override { return name_; }
  FileKind kind() override { return FileKind::Regular; }
  filechange::Source& source() override { return bytes_; }
  std::error_code ChangeError() override {
    return std::make_error_code(std::errc::operation_not_supported);
  }
  std::error_code Commit(const std::vector<Splice>&) override { return ChangeError(); }

 private:
  const std::string& name_;
  filechange::Source& bytes_;
};

// The file check on what a routine's file is (shows its box).
bool FileCheck(File& file);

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
// the change. The box is left to the caller, so an edit on a path shows it
// after the file's turn is given back.
EditOutcome MakeEdit(File& file, WhenMissing missing, const Planner& plan);

// The splices of one planned store change: none when it changes nothing.
std::vector<Splice> Splices(inifile::StoreChange change);

// ---------------------------------------------------------------------------
// A routine's call on its Target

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

// ---------------------------------------------------------------------------
// Tags and results' widths

// The tags of the routine named `name` in the table; a name the table lacks
// does not compile.
consteval const Tags& TagsOf(std::string_view name) {
  const std::size_t i = RowIndex(name);
  if (i == std::size(kRoutines)) throw "no routine of that name in the table";
  return kRoutines[i].tags;
}

// `n` as a 16- or 32-bit result; throws std::overflow_error naming `what`
// when it does not fit.
template <class Int>
Int Narrow(std::int64_t n, const char* what) {
  if (n > std::numeric_limits<Int>::max()) {
    throw std::overflow_error(std::string(what) + " is " + std::to_string(n) + ", more than a " +
                              std::to_string(sizeof(Int) * 8) + "-bit result can hold (" +
                              std::to_string(std::numeric_limits<Int>::max()) + ")");
  }
  return static_cast<Int>(n);
}
inline std::int16_t To16(std::int64_t n, const char* what) { return Narrow<std::int16_t>(n, what); }
inline std::int32_t To32(std::int64_t n, const char* what) { return Narrow<std::int32_t>(n, what); }

// ---------------------------------------------------------------------------
// The profile store's rules

// The profile store's refusal of these names and value in words, or "" when
// they may be written: a section, key or value holding CR or LF, a key
// holding "=" or beginning with "[", a null section, and a value with a null
// key. CR and LF show as \r and \n, e.g.
// `Key name "a=b" cannot be written: it holds "=".`
std::string StoreRefusal(const char* section, const char* key, const char* value);

// The "Invalid Name." box for names and a value (null: not written) that the
// store may not write, or that hold a NUL (a file's text never does); none
// when they may be written.
std::optional<Box> Refusal(const std::string& section, const std::string* key,
                           const std::string* value);

// The store's set-value, empty-value or delete-key change (`value` null: the
// key goes), or delete-section (`key` null), planned on `file`.
Plan StorePlan(File& file, const std::string& section, const std::string* key,
               const std::string* value);

// The store's change of a key that must be there, refused with `tags`'
// section and key boxes when it is not: DeleteKey (`value` null),
// DeleteKeyValue (`value` the empty text), or ProfilePut with
// Absent::Refuse (`value` the new value).
Plan ExistingKeyPlan(File& file, const std::string& section, const std::string& key,
                     const std::string* value, const Tags& tags);

}  // namespace ini::detail
