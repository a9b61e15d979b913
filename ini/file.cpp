// The file a routine reads and changes, and the one way every edit is planned
// and made.
#include "file.h"

namespace ini::detail {

// ---------------------------------------------------------------------------
// The file a routine works on

SectionFacts File::Scan(const SectionRef& section, const SectionQuery& query) {
  inifile::LineReader reader(source());
  return inifile::ScanSection(reader, section, query);
}

std::int64_t File::SectionLines() {
  inifile::LineReader reader(source());
  inifile::Line line;
  std::int64_t count = 0;
  while (reader.NextSectionLine(line)) ++count;
  return count;
}

std::int64_t File::KeyLines() { return inifile::CountKeyLines(source()); }

std::optional<std::string> File::SectionText(std::int64_t index) {
  inifile::LineReader reader(source());
  inifile::Line line;
  std::int64_t counter = -1;
  while (index >= 0 && reader.NextSectionLine(line)) {
    if (++counter == index) return reader.Text(line, 1, line.length() - 2);
  }
  return std::nullopt;
}

std::int64_t File::LastIndexOf(const std::string& section) {
  const std::string header = inifile::Header(section);
  inifile::LineReader reader(source());
  inifile::Line line;
  std::int64_t counter = -1;
  std::int64_t last = -1;
  while (reader.NextSectionLine(line)) {
    ++counter;
    if (reader.TextEquals(line, header)) last = counter;
  }
  return last;
}

// A version opened to read is never changed through.
std::error_code ReadFile::ChangeError() {
  return std::make_error_code(std::errc::operation_not_permitted);
}

std::error_code ReadFile::Commit(const std::vector<Splice>&) { return ChangeError(); }

// ---------------------------------------------------------------------------
// Edits

EditOutcome MakeEdit(File& file, WhenMissing missing, const Planner& plan) {
  const auto failed = [&](std::error_code error) {
    return EditOutcome{WriteFailed(file.path(), error), error};
  };
  const FileKind kind = file.kind();
  if (kind != FileKind::Regular) {
    if (missing == WhenMissing::Refuse) return {FileNotFound(file.path()), {}};
    if (kind != FileKind::Missing) return failed(file.ChangeError());
  }
  Plan planned = plan(file);
  if (Box* refused = std::get_if<Box>(&planned)) return {std::move(*refused), {}};
  if (const std::error_code error = file.Commit(std::get<std::vector<Splice>>(planned))) {
    return failed(error);
  }
  return {};
}

std::vector<Splice> Splices(inifile::StoreChange change) {
  std::vector<Splice> splices;
  // Moved in, not listed: a braced list would copy a long value once more.
  if (change.change) splices.push_back(std::move(change.splice));
  return splices;
}

}  // namespace ini::detail
