// Private to the toolkit: the file a routine reads and changes (a fresh
// version of a path, or a OneFile's), and the one way every edit is planned
// and made. A routine's call on its Target is in one_file.h.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "boxes.h"
#include "filechange.h"
#include "ini.h"
#include "inifile.h"

namespace ini::detail {

using inifile::SectionFacts;
using inifile::SectionQuery;
using inifile::SectionRef;
using filechange::FileKind;
using filechange::Splice;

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
// the change. The box is left to the caller, so an edit on a path shows it
// after the file's turn is given back.
EditOutcome MakeEdit(File& file, WhenMissing missing, const Planner& plan);

// The splices of one planned store change: none when it changes nothing.
std::vector<Splice> Splices(inifile::StoreChange change);

}  // namespace ini::detail
