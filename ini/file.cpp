// The file a routine reads and changes: a fresh version of its path, or a
// OneFile's, which answers every routine from one reading and writes its
// changes as one change when committed; the one way every edit is planned
// and made; and a routine's call on its Target.
#include "diff.h"
#include "document.h"
#include "routines.h"

namespace ini {
namespace detail {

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

}  // namespace detail

// ---------------------------------------------------------------------------
// A OneFile

namespace {

using detail::File;
using detail::SectionRef;
using filechange::FileKind;

// UnsupportedEncoding when `bytes` are UTF-16 or UTF-32 text, which no
// change planned by the line rules may keep; else none.
std::error_code EncodingError(filechange::Source& bytes) {
  if (!filechange::LooksUtf16Or32(filechange::ReadBytes(bytes, 0, filechange::kUtfHeadSize))) return {};
  return make_error_code(filechange::Errc::UnsupportedEncoding);
}

}  // namespace

// The OneFile's version of the file, which its routines read and change.
// Its first change takes the file's turn and keeps it until the changes are
// written: from then on no other writer can come between.
class OneFile::Impl final : public File {
 public:
  Impl(const std::string& path, Writing writing)
      : path_(path), dryRun_(writing == Writing::DryRun) {
    filechange::Version version(path_);
    Load(version.kind(), version.info(), version);
  }

  const std::string& path() const override { return path_; }
  FileKind kind() override { return kind_; }
  filechange::Source& source() override { return document_; }
  std::error_code ChangeError() override { return changeError_; }
  std::error_code Commit(const std::vector<detail::Splice>& splices) override;

  // The answers come from the document's index, not from a pass.
  detail::SectionFacts Scan(const SectionRef& section,
                            const detail::SectionQuery& query) override {
    return document_.Scan(section, query);
  }
  std::int64_t SectionLines() override { return document_.SectionCount(); }
  std::int64_t KeyLines() override { return document_.KeyLineCount(); }
  std::optional<std::string> SectionText(std::int64_t index) override {
    return document_.SectionName(index);
  }
  std::int64_t LastIndexOf(const std::string& section) override {
    return document_.LastSectionIndex(section);
  }

  bool changed() const { return changed_; }
  std::string Diff(std::string_view name) {
    if (!dryRun_) return {};
    return detail::UnifiedDiff(name, readKind_ != FileKind::Regular, read_bytes_, document_,
                               runs_.runs());
  }
  bool conflicted() const { return conflicted_; }
  std::error_code WriteOut();

  // A query: answers from this version.
  File& Ask() {
    ++calls_;
    return *this;
  }

  // An edit: plans on this version and shows its box, if any.
  std::int16_t Edit(detail::WhenMissing missing, const detail::Planner& plan);

 private:
  void Load(FileKind kind, const platform::Info& info, filechange::Source& source);
  std::error_code TakeTurn();

  std::string path_;
  bool dryRun_ = false;
  std::string read_bytes_;  // a dry run's copy of the bytes read
  detail::Runs runs_;       // and where its version's bytes came from
  FileKind kind_ = FileKind::Missing;      // as the OneFile's changes left it
  FileKind readKind_ = FileKind::Missing;  // as read
  platform::Info read_;
  std::error_code changeError_;
  inifile::Document document_{std::string()};
  bool changed_ = false;
  std::uint64_t calls_ = 0;  // routines run so far, this one included
  std::unique_ptr<filechange::Change> turn_;
  std::uint64_t fingerprint_ = 0;  // of the version read, once its bytes were checked
  bool checked_ = false;           // the bytes read were found in the file under a turn
  bool reread_ = false;      // the version changed under the first change: plan again
  bool conflicted_ = false;  // a change found the version read gone, after answers from it
};

void OneFile::Impl::Load(FileKind kind, const platform::Info& info, filechange::Source& source) {
  kind_ = readKind_ = kind;
  read_ = info;
  std::string bytes;
  if (kind_ == FileKind::Regular) bytes = filechange::ReadBytes(source, 0, source.Size());
  if (dryRun_) {
    read_bytes_ = bytes;
    runs_.Reset(bytes.size());
  }
  document_ = inifile::Document(std::move(bytes));
  changeError_ = EncodingError(document_);
  switch (kind_) {
    case FileKind::Regular:
      break;
    case FileKind::Directory:
      changeError_ = std::make_error_code(std::errc::is_a_directory);
      break;
    case FileKind::Link:  // never met: the writer follows links
    case FileKind::Other:
      changeError_ = make_error_code(filechange::Errc::NotRegularFile);
      break;
    case FileKind::Missing:
      break;
  }
}

// Takes the file's turn for the first change. When the file is no longer
// the version read (its bytes compared with the document's, still as read):
// if nothing has been answered from that version yet (this change is the
// first call), it is read again under the turn and the change planned
// again; otherwise ChangedSinceRead, and nothing will be written.
std::error_code OneFile::Impl::TakeTurn() {
  auto turn = std::make_unique<filechange::Change>(path_);
  if (const std::error_code error = turn->error()) return error;
  checked_ = turn->StillHolds(readKind_, read_, document_, fingerprint_);
  if (!checked_) {
    if (calls_ > 1) return make_error_code(filechange::Errc::ChangedSinceRead);
    filechange::Version now(path_);
    if (turn->kind() == FileKind::Regular) {
      Load(FileKind::Regular, now.info(), turn->source());
    } else {
      Load(turn->kind(), {}, document_);
    }
    checked_ = turn->StillHolds(readKind_, read_, document_, fingerprint_);
    reread_ = true;
  }
  turn_ = std::move(turn);
  return reread_ ? make_error_code(filechange::Errc::ChangedSinceRead) : std::error_code();
}

std::error_code OneFile::Impl::Commit(const std::vector<detail::Splice>& splices) {
  if (splices.empty()) return {};
  if (changeError_) return changeError_;
  if (dryRun_) {
    runs_.Apply(splices, document_.Size());
  } else if (!turn_) {
    if (conflicted_) return make_error_code(filechange::Errc::ChangedSinceRead);
    if (const std::error_code error = TakeTurn()) return error;
  } else if (const std::error_code error = turn_->error()) {
    return error;
  }
  document_.Apply(splices);
  kind_ = FileKind::Regular;
  changed_ = true;
  // The next change meets the text as a routine on the path would find it.
  changeError_ = EncodingError(document_);
  return {};
}

std::int16_t OneFile::Impl::Edit(detail::WhenMissing missing, const detail::Planner& plan) {
  ++calls_;
  detail::EditOutcome outcome = detail::MakeEdit(*this, missing, plan);
  if (reread_) {
    // The first call found the file changed before it read anything of it:
    // it is planned again on the version now under the turn.
    reread_ = false;
    outcome = detail::MakeEdit(*this, missing, plan);
  }
  if (outcome.writeError == filechange::Errc::ChangedSinceRead) conflicted_ = true;
  if (outcome.box) detail::Show(*outcome.box);
  return outcome.box ? 0 : 1;
}

std::error_code OneFile::Impl::WriteOut() {
  if (dryRun_) return {};
  std::unique_ptr<filechange::Change> turn = std::move(turn_);
  if (conflicted_) return make_error_code(filechange::Errc::ChangedSinceRead);
  if (!changed_) return {};
  if (!turn) {
    // A write that failed before gave the turn back: take it again, on the
    // version read, whose bytes the fingerprint taken then tells.
    turn = std::make_unique<filechange::Change>(path_);
    if (const std::error_code error = turn->error()) return error;
    if (!checked_ || !turn->StillHolds(readKind_, read_, fingerprint_)) {
      return make_error_code(filechange::Errc::ChangedSinceRead);
    }
  }
  if (const std::error_code error = turn->ReplaceWith(document_)) return error;
  // What was written is now the version read: later changes stand on it.
  readKind_ = FileKind::Regular;
  read_ = turn->written();
  changed_ = false;
  calls_ = 0;
  return {};
}

// ---------------------------------------------------------------------------

OneFile::OneFile(const std::string& path, Writing writing)
    : impl_(std::make_unique<Impl>(path, writing)) {}

OneFile::~OneFile() = default;

const std::string& OneFile::path() const { return impl_->path(); }

bool OneFile::changed() const { return impl_->changed(); }

bool OneFile::conflicted() const { return impl_->conflicted(); }

std::error_code OneFile::Commit() { return impl_->WriteOut(); }

std::string OneFile::Diff(std::string_view name) const { return impl_->Diff(name); }

namespace detail {

File& OneFileAccess::Asked(OneFile& file) { return file.impl_->Ask(); }

std::int16_t OneFileAccess::Edited(OneFile& file, WhenMissing missing, const Planner& plan) {
  return file.impl_->Edit(missing, plan);
}

// ---------------------------------------------------------------------------
// A routine's call on its Target: on a fresh change of the path, or on the
// OneFile's version

std::int16_t Edit(const Target& target, WhenMissing missing, const Planner& plan) {
  if (OneFile* one = target.oneFile()) return OneFileAccess::Edited(*one, missing, plan);
  const std::string path(target.path());
  EditOutcome outcome;
  {
    ChangeFile file(path);
    outcome = MakeEdit(file, missing, plan);
  }  // the file's turn is given back before any box waits for the user
  if (outcome.box) Show(*outcome.box);
  return outcome.box ? 0 : 1;
}

}  // namespace detail

}  // namespace ini
