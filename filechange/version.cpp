// Reading one version of a file, and the writer's errors.
#include <atomic>
#include <cstdio>
#include <mutex>
#include <vector>

#include "internal.h"

namespace filechange {
namespace {

class WriterCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "filechange"; }
  std::string message(int value) const override {
    switch (static_cast<Errc>(value)) {
      case Errc::NotRegularFile:
        return "Not a regular file";
      case Errc::UnsupportedEncoding:
        return "Encoding not supported: the file is UTF-16 or UTF-32 text";
      case Errc::Busy: {
        const auto seconds = std::chrono::duration<double>(TurnWait()).count();
        char text[96];
        std::snprintf(text, sizeof text, "Busy: another writer kept the file for %g s", seconds);
        return text;
      }
      case Errc::ChangedDuringEdit:
        return "The file changed while it was being edited";
      case Errc::ChangedSinceRead:
        return "changed since it was read; nothing written";
      case Errc::TurnLost:
        return "The turn was lost: another program removed or replaced the lock file while the "
               "edit was made; nothing written";
      case Errc::TurnLostAfterReplace:
        return "The turn was lost: another program removed or replaced the lock file just as "
               "the edit was written; another writer may have written the file meanwhile, so "
               "this edit or its may be lost";
      case Errc::FolderInTheWay:
        return "A folder stands in its place";
      case Errc::LinkInTheWay:
        return "A symbolic link stands in its place";
      case Errc::OtherInTheWay:
        return "A device, pipe or socket stands in its place";
    }
    return "Unknown error";
  }
};

// A file that another user planted at a companion's name: the value is the
// owner's user id.
class PlantedCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "filechange planted"; }
  std::string message(int value) const override {
    const std::string user = platform::UserName(static_cast<std::uint32_t>(value));
    return "Another user's file stands in its place (" + user +
           "), a user who may not write this file; only " + user +
           ", the folder's owner or root can remove it";
  }
};

const PlantedCategory& Planted() {
  static const PlantedCategory category;
  return category;
}

// A companion that a change failed on, and why.
struct CompanionFault {
  std::string path;
  std::error_code reason;
};

// Errors about a companion: the value is one more than the index of the
// fault among those met so far in this process (0 would be no error), each
// kept once, so the table stays as small as the set of companions that
// failed.
class CompanionCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "filechange companion"; }
  std::string message(int value) const override {
    const CompanionFault fault = At(value);
    const bool lock = fault.path.ends_with(".lock");
    return (lock ? "lock file " : "temporary file ") + fault.path + ": " + fault.reason.message();
  }
  std::error_condition default_error_condition(int value) const noexcept override {
    return At(value).reason.default_error_condition();
  }
  bool equivalent(int value, const std::error_condition& condition) const noexcept override {
    const std::error_code reason = At(value).reason;
    return reason.category().equivalent(reason.value(), condition) ||
           condition.category().equivalent(reason, condition.value());
  }

  int Add(const std::string& path, std::error_code reason) {
    const std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < faults_.size(); ++i) {
      if (faults_[i].path == path && faults_[i].reason == reason) return static_cast<int>(i + 1);
    }
    faults_.push_back({path, reason});
    return static_cast<int>(faults_.size());
  }
  CompanionFault At(int value) const {
    const std::lock_guard lock(mutex_);
    if (value < 1 || static_cast<std::size_t>(value) > faults_.size()) return {};
    return faults_[static_cast<std::size_t>(value - 1)];
  }

 private:
  mutable std::mutex mutex_;
  std::vector<CompanionFault> faults_;
};

CompanionCategory& Companion() {
  static CompanionCategory category;
  return category;
}

std::atomic<std::int64_t> gTurnWaitMs{10'000};

// From this size on, ReadBytes reads the bytes before the string's first
// copy boundary on their own: a read more is nothing beside the copy.
constexpr std::size_t kAlignedReadFrom = 1 << 16;

}  // namespace

bool LooksUtf16Or32(std::string_view head) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(head[i]); };
  if (head.size() < 2) return false;
  if ((byte(0) == 0xFF && byte(1) == 0xFE) || (byte(0) == 0xFE && byte(1) == 0xFF)) {
    return true;  // UTF-16's marks, and little-endian UTF-32's
  }
  const std::size_t lineFeed = head.find('\n');
  const std::string_view firstLine =
      lineFeed == std::string_view::npos ? head : head.substr(0, lineFeed + 2);
  return firstLine.find('\0') != std::string_view::npos;  // big-endian UTF-32's mark too
}

std::error_code CompanionError(const std::string& path, std::error_code reason) {
  return {Companion().Add(path, reason), Companion()};
}

std::error_code ObstacleError(const platform::Obstacle& obstacle, std::error_code error) {
  switch (obstacle.kind) {
    case platform::Kind::Missing:
      return error;
    case platform::Kind::Regular:
      return {static_cast<int>(obstacle.owner), Planted()};
    case platform::Kind::Directory:
      return make_error_code(Errc::FolderInTheWay);
    case platform::Kind::Link:
      return make_error_code(Errc::LinkInTheWay);
    case platform::Kind::Other:
      break;
  }
  return make_error_code(Errc::OtherInTheWay);
}

FileKind KindOf(platform::Kind kind) { return kind == FileKind::Link ? FileKind::Other : kind; }

std::error_code make_error_code(Errc error) {
  static const WriterCategory category;
  return {static_cast<int>(error), category};
}

std::chrono::milliseconds TurnWait() { return std::chrono::milliseconds(gTurnWaitMs.load()); }

void SetTurnWait(std::chrono::milliseconds wait) { gTurnWaitMs.store(wait.count()); }

std::string ReadBytes(Source& source, std::uint64_t from, std::uint64_t to) {
  std::string bytes;
  if (to <= from) return bytes;
  if (to == npos || to > source.Size()) to = std::max(from, source.Size());
  bytes.resize(to - from);
  // The bytes before the first copy boundary of a large string are read on
  // their own, so that the bulk lands aligned (see platform::kCopyAlignment).
  const std::size_t alignment = platform::kCopyAlignment;
  const std::size_t lead =
      bytes.size() < kAlignedReadFrom
          ? 0
          : (alignment - reinterpret_cast<std::uintptr_t>(bytes.data()) % alignment) % alignment;
  std::size_t got = 0;
  while (got < bytes.size()) {
    const std::size_t want = got < lead ? lead - got : bytes.size() - got;
    const std::size_t n = source.ReadAt(from + got, bytes.data() + got, want);
    if (n == 0) break;
    got += n;
  }
  bytes.resize(got);
  return bytes;
}

FileKind KindAt(const std::string& path) { return KindOf(platform::KindAt(path)); }

Version::Version(const std::string& path) : path_(path) {
  if (const std::error_code error = platform::OpenToRead(path, file_, info_)) {
    throw std::system_error(error, "cannot open " + path);
  }
  kind_ = KindOf(info_.kind);
  if (kind_ != FileKind::Regular) file_.Close();
}

std::size_t Version::ReadAt(std::uint64_t offset, char* buffer, std::size_t size) {
  std::size_t got = 0;
  if (const std::error_code error = platform::ReadAt(file_, offset, buffer, size, got)) {
    throw std::system_error(error, "cannot read " + path_);
  }
  return got;
}

}  // namespace filechange
