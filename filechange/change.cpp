// The writer: one version of a file read, and one change of a file made as
// a transaction: the file's turn, the version it reads, a private temporary
// file, the replace, and the sync of the folder; with the writer's errors
// and the registry of files a signal must not leave behind.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "filechange.h"

namespace filechange {
namespace {

// ---------------------------------------------------------------------------
// Errors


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

// An error about the companion at `path` (see filechange.h's Errc).
std::error_code CompanionError(const std::string& path, std::error_code reason) {
  return {Companion().Add(path, reason), Companion()};
}

// The reason a take of a turn failed with: what stands in the way, where
// something does, else the system's `error`.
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

// What the writer reports of what the seam found at a name: a link counts as
// Other, since the writer only ever meets one it is not to follow.
FileKind KindOf(platform::Kind kind) { return kind == FileKind::Link ? FileKind::Other : kind; }

// ---------------------------------------------------------------------------
// The registry of files a signal must not leave behind

// Files this process is making in a folder: a lock file and a temporary
// file per change in progress. If a signal ends the program, every file
// still registered by this very process (not by one it was forked from) is
// removed, temporary files before locks. The clean-up is set up on the
// first registration.
enum class Leftover { Temporary, Lock };

class Registered {
 public:
  Registered() = default;
  Registered(platform::NativeHandle folder, const std::string& name, Leftover kind);
  ~Registered() { Drop(); }
  Registered(Registered&& other) noexcept : slot_(other.slot_) { other.slot_ = -1; }
  Registered& operator=(Registered&& other) noexcept;
  Registered(const Registered&) = delete;
  Registered& operator=(const Registered&) = delete;

  // Takes the file off the registry (it is gone, or no longer ours to remove).
  void Drop();

 private:
  int slot_ = -1;  // -1: not registered (more changes at once than slots)
};

// A slot is claimed by moving its state from kFree to kClaiming, filled,
// then published as kTemporary or kLock; the signal handler reads only
// published slots.
constexpr int kFree = 0;
constexpr int kClaiming = 1;
constexpr int kTemporary = 2;
constexpr int kLock = 3;

struct Slot {
  std::atomic<int> state{kFree};
  std::uint64_t process = 0;
  platform::NativeHandle folder = platform::Handle::kNone;
  char name[256] = {};
};
Slot gSlots[32];

void RemoveRegistered() {
  const std::uint64_t self = platform::ProcessId();
  for (const int kind : {kTemporary, kLock}) {
    for (Slot& slot : gSlots) {
      if (slot.state.load() == kind && slot.process == self) {
        platform::RemoveInHandler(slot.folder, slot.name);
      }
    }
  }
}

Registered::Registered(platform::NativeHandle folder, const std::string& name, Leftover kind) {
  static std::once_flag installed;
  std::call_once(installed, [] { platform::OnTermination(RemoveRegistered); });
  if (name.size() >= sizeof Slot::name) return;
  for (int i = 0; i < static_cast<int>(std::size(gSlots)); ++i) {
    int expected = kFree;
    if (!gSlots[i].state.compare_exchange_strong(expected, kClaiming)) continue;
    gSlots[i].process = platform::ProcessId();
    gSlots[i].folder = folder;
    std::memcpy(gSlots[i].name, name.c_str(), name.size() + 1);
    gSlots[i].state.store(kind == Leftover::Temporary ? kTemporary : kLock);
    slot_ = i;
    return;
  }
  // More changes at once than slots: the next writer of the file removes
  // what a signal leaves of this one.
}

Registered& Registered::operator=(Registered&& other) noexcept {
  if (this != &other) {
    Drop();
    slot_ = other.slot_;
    other.slot_ = -1;
  }
  return *this;
}

void Registered::Drop() {
  if (slot_ >= 0) gSlots[slot_].state.store(kFree);
  slot_ = -1;
}

// ---------------------------------------------------------------------------
// The transaction's parts

std::error_code SystemError(std::errc error) { return std::make_error_code(error); }

// The fuzzing build copies in tiny steps, so that short inputs cross them.
#ifdef LINTARO_SMALL_BLOCKS
constexpr std::size_t kCopySize = 13;
#else
constexpr std::size_t kCopySize = 8 << 20;  // per copy inside the system
#endif
constexpr std::size_t kBufferSize = 1 << 18;  // per copy through memory

// The error a change of a file of this kind meets, or none.
std::error_code KindError(FileKind kind) {
  if (kind == FileKind::Directory) return SystemError(std::errc::is_a_directory);
  if (kind == FileKind::Other) return make_error_code(Errc::NotRegularFile);
  return {};
}

std::atomic<std::int64_t> gTurnWaitMs{10'000};

// From this size on, ReadBytes reads the bytes before the string's first
// copy boundary on their own: a read more is nothing beside the copy.
constexpr std::size_t kAlignedReadFrom = 1 << 16;

// Source::ReadAt through the open `file` of `path`.
std::size_t ReadThrough(const platform::Handle& file, const std::string& path,
                        std::uint64_t offset, char* buffer, std::size_t size) {
  std::size_t got = 0;
  if (const std::error_code error = platform::ReadAt(file, offset, buffer, size, got)) {
    throw std::system_error(error, "cannot read " + path);
  }
  return got;
}

// The bytes of the version a change reads, through its open handle.
class HandleSource : public Source {
 public:
  HandleSource(const platform::Handle& file, std::string path, std::uint64_t size)
      : file_(file), path_(std::move(path)), size_(size) {}
  std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size) override {
    return ReadThrough(file_, path_, offset, buffer, size);
  }
  std::uint64_t Size() override { return size_; }

 private:
  const platform::Handle& file_;
  std::string path_;
  std::uint64_t size_;
};

// A 64-bit fingerprint of a stream of bytes, the same however the stream is
// cut: 32 bytes at a time in four lanes, each mixed by multiplying (not a
// defence against someone who forges bytes on purpose; it tells versions
// apart), then the lanes and the tail folded together.
class Fingerprinter {
 public:
  void Add(const char* data, std::size_t size) {
    while (size > 0 && filled_ > 0) Take(*data++), --size;
    for (; size >= kBlock; data += kBlock, size -= kBlock) Mix(data);
    while (size > 0) Take(*data++), --size;
  }
  std::uint64_t Value() const {
    std::uint64_t h = (length_ + filled_) * kPrime;
    for (const std::uint64_t lane : lanes_) h = Avalanche(h ^ lane) * kPrime;
    for (std::size_t i = 0; i < filled_; ++i) h = (h ^ static_cast<unsigned char>(tail_[i])) * kPrime;
    return Avalanche(h);
  }

 private:
  static constexpr std::size_t kBlock = 32;
  static constexpr std::uint64_t kPrime = 0x9E3779B97F4A7C15ULL;
  static std::uint64_t Avalanche(std::uint64_t h) {
    h ^= h >> 31;
    h *= 0x94D049BB133111EBULL;
    return h ^ (h >> 29);
  }
  void Take(char c) {
    tail_[filled_++] = c;
    if (filled_ < kBlock) return;
    filled_ = 0;
    Mix(tail_);
  }
  void Mix(const char* block) {
    for (std::size_t lane = 0; lane < 4; ++lane) {
      std::uint64_t word;
      std::memcpy(&word, block + lane * 8, 8);
      const std::uint64_t h = (lanes_[lane] ^ word) * kPrime;
      lanes_[lane] = h ^ (h >> 32);
    }
    length_ += kBlock;
  }
  std::uint64_t lanes_[4] = {0x243F6A8885A308D3ULL, 0x13198A2E03707344ULL,
                             0xA4093822299F31D0ULL, 0x082EFA98EC4E6C89ULL};
  std::uint64_t length_ = 0;
  char tail_[kBlock] = {};
  std::size_t filled_ = 0;
};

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
  return ReadThrough(file_, path_, offset, buffer, size);
}

// ---------------------------------------------------------------------------
// The transaction

class Change::Impl {
 public:
  Impl(const std::string& path, std::chrono::milliseconds wait)
      : path_(path), deadline_(std::chrono::steady_clock::now() + wait) {
    Open();
  }
  ~Impl() {  // an uncommitted change leaves nothing behind
    DropTemporary();
    ReleaseTurn();
  }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  FileKind kind() const { return kind_; }
  std::error_code error() const { return error_ ? error_ : encodingError_; }
  Source& source();
  bool Still(FileKind kind, const platform::Info& read) const;
  bool Holds(FileKind kind, const platform::Info& read, Source* bytes, std::uint64_t& fingerprint);
  const platform::Info& written() const { return writtenInfo_; }
  std::error_code Commit(const std::vector<Splice>& splices);
  std::error_code Replace(std::string_view content);
  std::error_code ReplaceWith(Source& content);
  std::error_code Remove();

 private:
  void Open();
  bool OpenVersion(std::error_code turnError);
  std::error_code AwaitTurn();
  void Reset();
  void ReleaseTurn();
  std::error_code Put(bool keepsOldBytes, const std::function<std::error_code()>& write);
  std::error_code WriteTemporary(const std::vector<Splice>& splices);
  std::error_code CopyFrom(Source& content);
  std::error_code CreateTemporary();
  std::error_code CopyUpTo(std::uint64_t& offset, std::uint64_t to);
  std::error_code WriteAll(std::string_view bytes);
  void Written(std::uint64_t bytes);
  bool IsOwnTemporary() const;
  void DropTemporary();

  std::string path_;              // as the caller gave it
  platform::Location where_;      // the file it leads to
  bool located_ = false;
  platform::Folder folder_;       // declared before the turn: the turn's lock lives in it
  platform::Turn turn_;
  Registered lockRegistered_;
  platform::Handle file_;         // the version read, when it is a regular file
  platform::Info info_;
  FileKind kind_ = FileKind::Missing;
  std::error_code error_;          // why no change can be made
  std::error_code encodingError_;  // UTF-16 or UTF-32 text: no change may keep its bytes
  std::error_code openError_;      // why the file cannot be read
  std::unique_ptr<HandleSource> source_;
  std::string tempName_;
  platform::Handle temp_;
  Registered tempRegistered_;
  std::uint64_t written_ = 0;   // bytes in the temporary file
  std::uint64_t flushing_ = 0;  // how many of them are on their way to disk
  platform::Info writtenInfo_;  // the new file, once in place
  std::chrono::steady_clock::time_point deadline_;
};

// Gives the turn back and takes its lock off the registry, as one step for
// a signal.
void Change::Impl::ReleaseTurn() {
  const platform::TerminationHeld held;
  lockRegistered_.Drop();
  turn_.GiveBack();
}

void Change::Impl::Reset() {
  source_.reset();
  file_.Close();
  info_ = {};
  ReleaseTurn();
  folder_ = platform::Folder();
  kind_ = FileKind::Missing;
  located_ = false;
  error_ = encodingError_ = openError_ = {};
}

// Finds the file, takes its turn, and opens the version the change reads;
// starts over when the name turned into a link meanwhile.
void Change::Impl::Open() {
  for (int attempt = 0; attempt < 100; ++attempt) {
    Reset();
    if ((error_ = platform::LocateForChange(path_, where_))) return;
    located_ = true;
    if ((error_ = platform::OpenFolder(where_.folder, folder_))) return;
    if (OpenVersion(AwaitTurn())) return;
  }
  Reset();
  error_ = make_error_code(Errc::Busy);  // the path kept changing under us
}

// Opens the file at the location under the turn (or without it, for the
// checks to read, when `turnError` says why there is none). False when the
// name is a link now: it is to be followed again.
bool Change::Impl::OpenVersion(std::error_code turnError) {
  if (const std::error_code error =
          platform::OpenToReadAt(folder_, where_.name, file_, info_)) {
    // A regular file this process may not read: the checks will throw.
    kind_ = FileKind::Regular;
    openError_ = error;
    error_ = turnError ? turnError : error;
    return true;
  }
  if (info_.kind == FileKind::Link) return false;
  kind_ = KindOf(info_.kind);
  if ((error_ = KindError(kind_))) {
    ReleaseTurn();  // nothing here can be changed
    return true;
  }
  error_ = turnError;
  if (kind_ != FileKind::Regular) return true;
  if (!error_) error_ = platform::MayWrite(folder_, where_.name);
  source_ = std::make_unique<HandleSource>(file_, path_, info_.size);
  if (LooksUtf16Or32(ReadBytes(*source_, 0, kUtfHeadSize))) {
    encodingError_ = make_error_code(Errc::UnsupportedEncoding);
  }
  return true;
}

// Takes the file's turn, waiting with growing naps at most until the
// deadline; Busy when a live writer kept it all that time.
std::error_code Change::Impl::AwaitTurn() {
  auto delay = std::chrono::microseconds(200);
  thread_local std::minstd_rand jitter{std::random_device{}()};
  for (;;) {
    bool taken = false;
    {
      // The lock and its note in the registry come into being together.
      const platform::TerminationHeld held;
      platform::Obstacle obstacle;
      if (const std::error_code error =
              platform::TryTakeTurn(folder_, where_.name, turn_, taken, obstacle)) {
        return CompanionError(platform::JoinPath(where_.folder, obstacle.name),
                              ObstacleError(obstacle, error));
      }
      if (taken) {
        lockRegistered_ = Registered(folder_.handle().native(), turn_.lockName(), Leftover::Lock);
      }
    }
    if (taken) return {};
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline_) return make_error_code(Errc::Busy);
    const auto nap = delay + std::chrono::microseconds(jitter() % (delay.count() / 2 + 1));
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(nap, deadline_ - now));
    delay = std::min(delay * 2, std::chrono::microseconds(8000));
  }
}

Source& Change::Impl::source() {
  if (!source_) {
    throw std::system_error(openError_ ? openError_ : SystemError(std::errc::bad_file_descriptor),
                            "cannot open " + path_);
  }
  return *source_;
}

bool Change::Impl::Still(FileKind kind, const platform::Info& read) const {
  if (kind == FileKind::Missing) return kind_ == FileKind::Missing;
  return kind_ == kind && info_ == read;
}

// The cheap look first; then the bytes, read whole, against `bytes` (or,
// without them, against `fingerprint`), fingerprinted on the way.
bool Change::Impl::Holds(FileKind kind, const platform::Info& read, Source* bytes,
                         std::uint64_t& fingerprint) {
  if (!Still(kind, read)) return false;
  if (kind_ != FileKind::Regular) return true;
  if (bytes && bytes->Size() != info_.size) return false;
  Fingerprinter print;
  // Blocks of up to 1 MiB, no larger than the file needs (a small file's
  // edit touches no more memory for the look), aligned as every read is.
  constexpr std::uint64_t kMost = 1 << 20, kLeast = 1 << 12;
  const auto size = static_cast<std::size_t>(std::clamp(info_.size, kLeast, kMost));
  const platform::Block mine(size), theirs(bytes ? size : 0);
  for (std::uint64_t offset = 0;;) {
    const std::size_t n = source().ReadAt(offset, mine.data(), size);
    if (n == 0) break;
    if (bytes) {
      for (std::size_t got = 0; got < n;) {
        const std::size_t m = bytes->ReadAt(offset + got, theirs.data() + got, n - got);
        if (m == 0) return false;
        got += m;
      }
      if (std::memcmp(mine.data(), theirs.data(), n) != 0) return false;
    }
    print.Add(mine.data(), n);
    offset += n;
  }
  const std::uint64_t found = print.Value();
  if (!bytes && found != fingerprint) return false;
  fingerprint = found;
  return true;
}

std::error_code Change::Impl::Commit(const std::vector<Splice>& splices) {
  if (splices.empty()) return {};  // already as asked: nothing to write, nothing to refuse
  return Put(kind_ == FileKind::Regular, [&] { return WriteTemporary(splices); });
}

std::error_code Change::Impl::Replace(std::string_view content) {
  return Put(false, [&] { return WriteAll(content); });
}

std::error_code Change::Impl::ReplaceWith(Source& content) {
  return Put(false, [&] { return CopyFrom(content); });
}

// Writes the new version with `write` into a temporary file and puts it in
// the file's place.
std::error_code Change::Impl::Put(bool keepsOldBytes,
                                  const std::function<std::error_code()>& write) {
  if (error_) return error_;  // encodingError_ is looked at below
  if (keepsOldBytes && encodingError_) return encodingError_;
  std::error_code error = CreateTemporary();
  if (!error) {
    const platform::FileSizeSignalHeld held;
    error = write();
  }
  if (!error) error = platform::Sync(temp_);
  if (!error) {
    error = kind_ == FileKind::Regular ? platform::KeepAttributes(file_, temp_)
                                       : platform::GiveNewFileAttributes(temp_);
  }
  // The turn must still be this writer's: if its lock went (a clean-up of
  // dot files), another writer may have taken the turn and read the old
  // version, and this one must not put its own over that writer's. And what
  // it puts in place is its own temporary file, whole and synced, by
  // identity.
  if (!error && !platform::StillHeld(turn_)) error = make_error_code(Errc::TurnLost);
  if (!error && !IsOwnTemporary()) error = make_error_code(Errc::TurnLost);
  // The version read is closed first: Windows replaces no file that is open,
  // ours included.
  if (!error) file_.Close();
  if (!error) error = platform::Replace(folder_, tempName_, where_.name);
  if (error) {
    DropTemporary();
    return error;
  }
  // A turn lost between the look above and the replace: another writer may
  // have put its version in place meanwhile, which this one replaced, or may
  // yet put its own over this one.
  const bool lostMeanwhile = !platform::StillHeld(turn_);
  // Looked at once in place (a rename may change what the system says of
  // it); a failed look only makes a later StillHolds() false.
  writtenInfo_ = {};
  platform::Stat(temp_, writtenInfo_);
  tempRegistered_.Drop();
  tempName_.clear();
  // The new file is closed before the turn goes: on Windows, where it is
  // open shared with nobody, the next writer could not open it meanwhile.
  // Only a folder that may not be listed is synced through it, and keeps it
  // open for that.
  if (folder_.listable()) temp_.Close();
  // The lock goes before the folder is synced, so the sync that makes the
  // rename durable takes the lock's removal along: after a power cut
  // following success nothing is left beside the file. A sync that fails
  // (the disk's error) is said: the new file is in place, but it may not
  // outlive a power failure, and nor may the lock's removal.
  ReleaseTurn();
  const std::error_code synced = platform::SyncFolder(folder_, temp_);
  temp_.Close();
  if (lostMeanwhile) return make_error_code(Errc::TurnLostAfterReplace);
  return synced;
}

// True when the file at this writer's temporary name is the one it wrote.
bool Change::Impl::IsOwnTemporary() const {
  platform::Info named, written;
  return !platform::InfoAt(folder_, tempName_, named) && !platform::Stat(temp_, written) &&
         named.kind == platform::Kind::Regular && named.id == written.id;
}

std::error_code Change::Impl::Remove() {
  if (!located_ || kind_ == FileKind::Missing) {
    // Nothing there, or no folder to look in, is nothing to remove.
    if (!error_ || error_ == std::errc::no_such_file_or_directory) return {};
    return error_;
  }
  if (error_) return error_;
  if (!platform::StillHeld(turn_)) return make_error_code(Errc::TurnLost);
  if (const std::error_code error = platform::Remove(folder_, where_.name)) return error;
  ReleaseTurn();  // before the sync, as after a replace
  return platform::SyncFolder(folder_, file_);
}

// The old file's bytes with `splices` applied, into the temporary file.
std::error_code Change::Impl::WriteTemporary(const std::vector<Splice>& splices) {
  std::uint64_t offset = 0;  // in the old file
  for (const Splice& splice : splices) {
    if (std::error_code error = CopyUpTo(offset, splice.from)) return error;
    if (std::error_code error = WriteAll(splice.insert)) return error;
    offset = splice.to;
  }
  return CopyUpTo(offset, npos);
}

// The whole of `content`, into the temporary file.
std::error_code Change::Impl::CopyFrom(Source& content) {
  const platform::Block block(kBufferSize);
  for (std::uint64_t offset = 0;;) {
    const std::size_t n = content.ReadAt(offset, block.data(), block.size());
    if (n == 0) return {};
    if (std::error_code error = WriteAll(std::string_view(block.data(), n))) return error;
    offset += n;
  }
}

// The file's temporary file, created new under the turn (whoever took the
// turn cleared its name first), and registered so a signal removes it.
std::error_code Change::Impl::CreateTemporary() {
  tempName_ = turn_.temporaryName();
  tempRegistered_ = Registered(folder_.handle().native(), tempName_, Leftover::Temporary);
  const std::error_code error = platform::CreatePrivate(folder_, tempName_, temp_);
  if (error) {
    tempRegistered_.Drop();
    tempName_.clear();
  }
  return error;
}

// Copies the old file's bytes from `offset` up to `to` (npos: to its end).
std::error_code Change::Impl::CopyUpTo(std::uint64_t& offset, std::uint64_t to) {
  if (kind_ != FileKind::Regular || offset == npos) {
    return to == npos || to == 0 ? std::error_code() : make_error_code(Errc::ChangedDuringEdit);
  }
  bool inSystem = true;
  platform::Block block;  // made at the first copy through memory
  while (to == npos || offset < to) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(kCopySize, to == npos ? kCopySize : to - offset));
    std::size_t n = 0;
    if (inSystem) {
      const std::error_code error = platform::CopyRange(file_, offset, temp_, want, n);
      if (error == std::errc::not_supported) {
        inSystem = false;  // copy through memory instead
        continue;
      }
      if (error) return error;
      Written(n);
    } else {
      if (!block.data()) block = platform::Block(kBufferSize);
      if (const std::error_code error =
              platform::ReadAt(file_, offset, block.data(), std::min(want, kBufferSize), n)) {
        return error;
      }
      if (std::error_code error = WriteAll(std::string_view(block.data(), n))) return error;
      offset += n;
    }
    if (n == 0) return to == npos ? std::error_code() : make_error_code(Errc::ChangedDuringEdit);
  }
  return {};
}

std::error_code Change::Impl::WriteAll(std::string_view bytes) {
  while (!bytes.empty()) {
    std::size_t n = 0;
    if (const std::error_code error = platform::Write(temp_, bytes.data(), bytes.size(), n)) {
      return error;
    }
    bytes.remove_prefix(n);
    Written(n);
  }
  return {};
}

// Sends what has been written to disk in steps while the copy goes on, so the
// final sync waits for the last step only.
void Change::Impl::Written(std::uint64_t bytes) {
  written_ += bytes;
  if (written_ - flushing_ < kCopySize) return;
  platform::StartWriteback(temp_, flushing_, written_ - flushing_);
  flushing_ = written_;  // a refusal only means the sync does it all
}

void Change::Impl::DropTemporary() {
  const platform::TerminationHeld held;
  if (!tempName_.empty()) platform::Remove(folder_, tempName_);
  tempName_.clear();
  tempRegistered_.Drop();
  temp_.Close();
}

// ---------------------------------------------------------------------------

Change::Change(const std::string& path, std::chrono::milliseconds wait)
    : impl_(std::make_unique<Impl>(path, wait)) {}

Change::~Change() = default;

FileKind Change::kind() const { return impl_->kind(); }

std::error_code Change::error() const { return impl_->error(); }

Source& Change::source() { return impl_->source(); }

bool Change::StillHolds(FileKind kind, const platform::Info& read, Source& bytes,
                        std::uint64_t& fingerprint) {
  return impl_->Holds(kind, read, &bytes, fingerprint);
}

bool Change::StillHolds(FileKind kind, const platform::Info& read, std::uint64_t fingerprint) {
  return impl_->Holds(kind, read, nullptr, fingerprint);
}

const platform::Info& Change::written() const { return impl_->written(); }

std::error_code Change::Commit(const std::vector<Splice>& splices) {
  return impl_->Commit(splices);
}

std::error_code Change::Replace(std::string_view content) {
  return impl_->Replace(content);
}

std::error_code Change::ReplaceWith(Source& content) { return impl_->ReplaceWith(content); }

std::error_code Change::Remove() { return impl_->Remove(); }

}  // namespace filechange
