// Reading one version of a file, and the room's errors.
#include <atomic>
#include <cstdio>

#include "internal.h"

namespace filechange {
namespace {

class RoomCategory : public std::error_category {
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
    }
    return "Unknown error";
  }
};

std::atomic<std::int64_t> gTurnWaitMs{10'000};

// From this size on, ReadBytes reads the bytes before the string's first
// copy boundary on their own: a read more is nothing beside the copy.
constexpr std::size_t kAlignedReadFrom = 1 << 16;

}  // namespace

FileKind KindOf(platform::Kind kind) {
  switch (kind) {
    case platform::Kind::Missing:
      return FileKind::Missing;
    case platform::Kind::Regular:
      return FileKind::Regular;
    case platform::Kind::Directory:
      return FileKind::Directory;
    case platform::Kind::Link:
    case platform::Kind::Other:
      break;
  }
  return FileKind::Other;
}

std::error_code make_error_code(Errc error) {
  static const RoomCategory category;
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
