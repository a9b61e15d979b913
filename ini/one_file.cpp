// OneFile: every routine on one reading of one file, and its changes written
// as one change when committed.
#include <cstring>

#include "routines.h"

namespace ini {
namespace {

using detail::File;
using detail::Routine;
using detail::SectionRef;
using filechange::FileKind;

// A version's bytes held in memory.
class Bytes final : public filechange::Source {
 public:
  // Gives fewer bytes than asked near the end and 0 at or past it: with 10 bytes held, a read of 4
  // at offset 8 copies 2. The first test also keeps the unsigned subtraction below from wrapping.
  std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size) override {
    if (offset >= text.size()) return 0;
    const std::size_t n = std::min<std::size_t>(size, text.size() - offset);
    std::memcpy(buffer, text.data() + offset, n);
    return n;
  }
  std::uint64_t Size() override { return text.size(); }

  // Open to Impl, which loads and splices it directly; the next ReadAt or Size therefore already
  // reflects an edit.
  std::string text;
};

// Looks for a byte order mark. FF FE stands for UTF-16 little-endian and also opens the UTF-32
// little-endian mark, so only big-endian UTF-32 needs the four-byte test. The size is tested
// before any byte is indexed, so an empty or one-byte text gives false.
bool StartsAsUtf16Or32(std::string_view bytes) {
  // Plain char may be signed, and 0xFF would then compare as -1 and not match.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  if (bytes.size() >= 2 && ((byte(0) == 0xFF && byte(1) == 0xFE) ||
                            (byte(0) == 0xFE && byte(1) == 0xFF))) {
    return true;
  }
  return bytes.size() >= 4 && byte(0) == 0 && byte(1) == 0 && byte(2) == 0xFE && byte(3) == 0xFF;
}

}  // namespace

// The OneFile's version of the file, which its routines read and change.
class OneFile::Impl final : public File {
 public:
  // The whole file is loaded here; later queries and edits work on memory, and the disk is next
  // touched by WriteOut.
  explicit Impl(const std::string& path) : path_(path) { Read(); }

  const std::string& path() const override { return path_; }
  FileKind kind() override { return kind_; }
  filechange::Source& source() override { return bytes_; }
  std::error_code ChangeError() override { return changeError_; }
  std::error_code Commit(const std::vector<detail::Splice>& splices) override;

  bool changed() const { return changed_; }
  std::error_code WriteOut();

  // Runs an edit's plan on this version; shows its box, if any, at once.
  std::int16_t Edit(detail::WhenMissing missing, const detail::Planner& plan) {
    // MakeEdit reaches this class's own Commit, so a successful edit changes memory only. An edit
    // that finds nothing to change also gives 1, and leaves changed_ as it was.
    const detail::EditOutcome outcome = detail::MakeEdit(*this, missing, plan);
    if (outcome.box) detail::Show(*outcome.box);
    return outcome.box ? 0 : 1;
  }

 private:
  void Read();

  std::string path_;
  FileKind kind_ = FileKind::Missing;   // as the OneFile's changes left it
  // Differs from kind_ once an edit creates a missing file in memory: kind_ becomes Regular while
  // this stays Missing, which is what the disk must still show in WriteOut.
  FileKind readKind_ = FileKind::Missing;  // as read
  platform::Info read_;
  // Set while reading and kept for the object's life; it blocks edits, not the loading of the
  // bytes.
  std::error_code changeError_;
  Bytes bytes_;
  bool changed_ = false;
};

void OneFile::Impl::Read() {
  filechange::Version version(path_);
  kind_ = readKind_ = version.kind();
  read_ = version.info();
  switch (kind_) {
    case FileKind::Regular:
      // The bytes are kept even when the encoding test below fails, because that failure rules out
      // changes only.
      bytes_.text = filechange::ReadBytes(version, 0, version.Size());
      if (StartsAsUtf16Or32(bytes_.text)) {
        changeError_ = make_error_code(filechange::Errc::UnsupportedEncoding);
      }
      break;
    case FileKind::Directory:
      changeError_ = std::make_error_code(std::errc::is_a_directory);
      break;
    case FileKind::Other:
      changeError_ = make_error_code(filechange::Errc::NotRegularFile);
      break;
    case FileKind::Missing:
      // No error is recorded and the text stays empty, so an edit planned as on an empty file can
      // create it.
      break;
  }
}

// The splices must be in ascending order and must not overlap. Given 2 to 4 removed and 10 to 12
// replaced, the second is applied first; the other way round, offset 10 would already point at
// what was byte 12.
std::error_code OneFile::Impl::Commit(const std::vector<detail::Splice>& splices) {
  // Tested before changeError_, so an edit that needs no change succeeds even on a file that
  // cannot be changed.
  if (splices.empty()) return {};
  // Leaves before anything is touched: text, kind_ and changed_ stay as they were.
  if (changeError_) return changeError_;
  // From the last to the first, so the offsets of those before stay true.
  for (auto splice = splices.rbegin(); splice != splices.rend(); ++splice) {
    // npos as the end means up to the end of the text as it now stands.
    const std::size_t to = splice->to == filechange::npos
                               ? bytes_.text.size()
                               : static_cast<std::size_t>(splice->to);
    bytes_.text.replace(static_cast<std::size_t>(splice->from), to - splice->from, splice->insert);
  }
  // A file that was missing now counts as present for later queries and edits, though nothing is
  // on disk yet.
  kind_ = FileKind::Regular;
  changed_ = true;
  return {};
}

// Writes all edits since the last write as one replacement of the file. With none pending it
// succeeds without looking at the disk, so a change made by others goes unreported then.
std::error_code OneFile::Impl::WriteOut() {
  if (!changed_) return {};
  filechange::Change change(path_);
  // The comparison comes after the Change is made and uses the same object as the write. On a
  // mismatch nothing is written, and the edits stay in memory with changed_ still true.
  if (!change.Still(readKind_, read_)) {
    return make_error_code(filechange::Errc::ChangedSinceRead);
  }
  // A failed write returns before the fields below are updated, so the edits remain pending and
  // the call can be repeated.
  if (const std::error_code error = change.ReplaceWith(bytes_)) return error;
  // What was written is now the version read: later changes stand on it.
  readKind_ = FileKind::Regular;
  // Without this the next WriteOut would compare against the older version and take this object's
  // own write for someone else's.
  read_ = change.written();
  changed_ = false;
  return {};
}

// ---------------------------------------------------------------------------

OneFile::OneFile(const std::string& path) : impl_(std::make_unique<Impl>(path)) {}

// Defined here because unique_ptr needs the complete Impl to delete it. It does not write: edits
// not committed are lost.
OneFile::~OneFile() = default;

const std::string& OneFile::path() const { return impl_->path(); }

bool OneFile::changed() const { return impl_->changed(); }

std::error_code OneFile::Commit() { return impl_->WriteOut(); }

// Like the other queries below, this answers from the text in memory, uncommitted edits included.
std::int32_t OneFile::NumSections() { return detail::NumSections(*impl_); }

std::int32_t OneFile::NumKeyLines() { return detail::NumKeyLines(*impl_); }

bool OneFile::SectionExists(const std::string& section) {
  return detail::SectionExists(*impl_, section);
}

std::string OneFile::ProfileGet(const std::string& section, const std::string& key) {
  return detail::ProfileGet(*impl_, section, key);
}

std::int16_t OneFile::ProfilePut(const std::string& section, const std::string& key,
                                 const std::string& value) {
  // Names and value are judged before the edit starts, so a refused put leaves the text as it was.
  if (const auto refused = detail::ProfilePutRefusal(section, key, value)) {
    detail::Show(*refused);
    return 0;
  }
  // PlanAsEmpty lets a put on a missing file build its first section in memory; the file itself
  // appears at Commit.
  return impl_->Edit(detail::WhenMissing::PlanAsEmpty, [&](File& file) {
    return detail::ProfilePutPlan(file, section, key, value);
  });
}

std::string OneFile::GetSection(std::int16_t index) { return detail::GetSection(*impl_, index); }

std::int16_t OneFile::GetSectionIndex(const std::string& section) {
  return detail::GetSectionIndex(*impl_, section);
}

std::int16_t OneFile::NumKeys(const std::string& section) {
  return detail::NumKeys(*impl_, section);
}

std::int16_t OneFile::DeleteSection(const std::string& section) {
  // Refuse looks at the kind in memory, so a missing file that an earlier ProfilePut has filled is
  // accepted.
  return impl_->Edit(detail::WhenMissing::Refuse,
                     [&](File& file) { return detail::DeleteSectionPlan(file, section); });
}

std::int16_t OneFile::RenameSection(const std::string& oldName, const std::string& newName) {
  return impl_->Edit(detail::WhenMissing::Refuse, [&](File& file) {
    return detail::RenameSectionPlan(file, oldName, newName);
  });
}

bool OneFile::KeyExists(const std::string& section, const std::string& key) {
  return detail::KeyExists(*impl_, SectionRef::ByName(section), key, Routine::KeyExists);
}

// The index applies to the text as edited so far, so one obtained before a DeleteSection may name
// another section afterwards.
bool OneFile::KeyExists2(std::int16_t sectionIndex, const std::string& key) {
  return detail::KeyExists(*impl_, SectionRef::ByIndex(sectionIndex), key, Routine::KeyExists2);
}

std::string OneFile::GetKeyValue(const std::string& section, const std::string& key) {
  return detail::GetKeyValue(*impl_, section, key);
}

std::string OneFile::GetKey(const std::string& section, std::int16_t keyIndex) {
  return detail::GetKey(*impl_, SectionRef::ByName(section), keyIndex, Routine::GetKey);
}

std::string OneFile::GetKey2(std::int16_t sectionIndex, std::int16_t keyIndex) {
  return detail::GetKey(*impl_, SectionRef::ByIndex(sectionIndex), keyIndex, Routine::GetKey2);
}

std::int16_t OneFile::GetKeyIndex(const std::string& section, const std::string& key) {
  return detail::GetKeyIndex(*impl_, SectionRef::ByName(section), key, Routine::GetKeyIndex);
}

std::int16_t OneFile::GetKeyIndex2(std::int16_t sectionIndex, const std::string& key) {
  return detail::GetKeyIndex(*impl_, SectionRef::ByIndex(sectionIndex), key,
                             Routine::GetKeyIndex2);
}

std::int16_t OneFile::DeleteKey(const std::string& section, const std::string& key) {
  return impl_->Edit(detail::WhenMissing::Refuse, [&](File& file) {
    // The null value asks for the key to go; DeleteKeyValue passes a pointer to a text instead and
    // keeps the key.
    return detail::DeleteKeyPlan(file, section, key, nullptr, Routine::DeleteKey);
  });
}

std::int16_t OneFile::DeleteKeyValue(const std::string& section, const std::string& key) {
  const std::string empty;
  return impl_->Edit(detail::WhenMissing::Refuse, [&](File& file) {
    return detail::DeleteKeyPlan(file, section, key, &empty, Routine::DeleteKeyValue);
  });
}

std::int16_t OneFile::RenameKey(const std::string& section, const std::string& oldKey,
                                const std::string& newKey) {
  return impl_->Edit(detail::WhenMissing::Refuse, [&](File& file) {
    return detail::RenameKeyPlan(file, section, oldKey, newKey);
  });
}

}  // namespace ini
