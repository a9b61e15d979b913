// Whole-file changes: reading one version of a file, and replacing a file
// as one transaction that writers of that file take turns to make.
//
// Reading
// -------
// A Version is one version of a file opened to read. It never waits for a
// writer, and what it reads stays that version while it is open: writers
// never change a file in place, they put a new file in its place.
//
// The calling sequence of a change
// --------------------------------
//   Change change(path);          // takes the file's turn, opens its version
//   if (change.kind() == ...)     // what stands at the path
//   ... plan from change.source() ...
//   error = change.Commit(splices);   // or Replace(text), or Remove()
//   // the turn is given back when `change` goes
//
// A Change takes the file's turn when it is made (waiting at most the wait
// it is given: TurnWait(), 10 s unless set otherwise; a zero wait tries the
// turn once), so the version it reads is the one it replaces: no other
// writer of the file can come between. A Change
// that is never committed changes nothing. Boxes that wait for a person
// belong after the Change has gone, so no writer waits on a person.
//
// What is promised
// ----------------
// - The file is always the old version or the new one, whatever happens:
//   a failed system call, a full disk, a file-size limit, the process
//   killed at any moment, the machine losing power after Commit returned.
// - The new version is written to a temporary file beside the file that
//   only its writer's user may read or write, synced, given the old file's
//   owner, group, mode, access control list and extended attributes where
//   the process may (never granting anyone more than the old file did),
//   put in the file's place in one step, and the folder synced.
// - Only a process that may create files in the folder can hold a file's
//   turn; a reader never holds one and no writer waits for a reader. Every
//   spelling of the file's name that reaches it where case is ignored takes
//   its one turn (see platform.h, "A file's turn").
// - Just before it puts its version in place, a writer checks that the lock
//   at the lock's name is still its own, and that the file at its
//   temporary name is the one it wrote (each writer has a temporary file of
//   its own). If someone removed or
//   replaced the lock, another writer may hold the turn: nothing is
//   written, and the change fails with TurnLost. A lock lost in the moment
//   between that look and the replace is found just after it: the new
//   version is in place, but another writer's may have been replaced by it
//   or may yet replace it, and the change fails with TurnLostAfterReplace.
// - Nothing is left beside the file: the turn's lock file and the
//   temporary file go when the change ends, the lock before the folder is
//   synced, so a power failure after Commit returned leaves neither; on
//   SIGINT, SIGTERM and SIGHUP (taken only where they still have their
//   default action) they go before the program ends; what a writer killed
//   outright or cut off by a power failure left is removed by the next
//   writer that takes the file's turn, without listing the folder.
// - A symbolic link is followed, dangling or not, where the system would
//   follow it (see platform::LocateForChange): the link stays and its
//   target is written. Only a regular file is ever replaced or removed,
//   and nothing but a regular file is ever opened, and only to read.
//
// Errors
// ------
// error() and the results are std::error_code: the system's own (a missing
// folder, "Permission denied", "No space left on device"...), one of Errc,
// or an error about the lock or temporary file that names it (CompanionOf).
// Reading a file that exists but cannot be read throws
// std::system_error naming the path.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform.h"

namespace filechange {

inline constexpr std::uint64_t npos = ~std::uint64_t{0};

// What stands at a path: the seam's one list of kinds. The writer follows
// links, so what it reports is never Link: Missing (nothing stands at the
// path, or its folder is missing), Regular (a regular file, or a link to
// one), Directory, or Other (a device, a pipe, a socket, or a link that
// cannot be followed).
using FileKind = platform::Kind;

// The bytes of one version of a file.
class Source {
 public:
  virtual ~Source() = default;
  // Copies up to `size` bytes from `offset` into `buffer` and gives how many;
  // 0 at the end. A read the system fails throws std::system_error naming
  // the path.
  virtual std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size) = 0;
  // The number of bytes.
  virtual std::uint64_t Size() = 0;
  // Maps the bytes into `view`, for a reader that scans them front to back
  // (platform::FileView), where they are a file's that can be mapped; false
  // where not: they are then read with ReadAt.
  virtual bool MapInto(platform::FileView& view) {
    static_cast<void>(view);
    return false;
  }
};

// The bytes [from, to) of `source`; fewer when it ends first.
std::string ReadBytes(Source& source, std::uint64_t from, std::uint64_t to);

// What stands at `path`, links followed, by a look-up that opens nothing.
FileKind KindAt(const std::string& path);

// True when a file whose first bytes are `head` (its first kUtfHeadSize
// bytes, or all of a shorter file) is UTF-16 or UTF-32 text: with a
// byte-order mark (FF FE, FE FF, 00 00 FE FF), or without one where its
// first line shows it: a NUL among the bytes up to its first line feed and
// the byte after it (the high byte of a UTF-16 line feed), or among all of
// `head` when it has no line feed. Text of single bytes holds no NUL there;
// UTF-16 or UTF-32 text does as soon as a line holds an ASCII character
// ("=", "[", a line end), whatever its first character.
inline constexpr std::size_t kUtfHeadSize = 4096;
bool LooksUtf16Or32(std::string_view head);

// Errors of the writer's own, beside the system's.
enum class Errc {
  NotRegularFile = 1,   // "Not a regular file"
  UnsupportedEncoding,  // the file is UTF-16 or UTF-32 text
  Busy,                 // another writer kept the file's turn for the whole wait
  ChangedDuringEdit,    // the file shrank under the writer's turn
  ChangedSinceRead,     // "changed since it was read; nothing written"
  TurnLost,             // the lock was removed or replaced under its holder
  TurnLostAfterReplace, //   ... just as its holder put its version in place
  FolderInTheWay,       // at a lock's or temporary file's name: a folder,
  LinkInTheWay,         //   a symbolic link,
  OtherInTheWay,        //   a device, pipe or socket
};
std::error_code make_error_code(Errc error);

// An error about one of a file's companions, its lock or its temporary file
// (see platform.h), is worded "lock file PATH: REASON" or "temporary file
// PATH: REASON", and equal to the errors REASON is equal to. A file of
// another user planted in a sticky folder gives "Another user's file stands
// in its place (USER)...", naming its owner. The path and reason are in the
// error itself, so whoever words it names the companion.

// One version of a file, opened to read (links followed, never waiting: a
// pipe swapped in cannot block). A regular file that exists but cannot be
// opened throws std::system_error ("cannot open PATH: reason"); anything
// else that is not a regular file gives its kind and no bytes.
class Version : public Source {
 public:
  explicit Version(const std::string& path);

  FileKind kind() const { return kind_; }
  const std::string& path() const { return path_; }
  // What the system said of this version when it was opened.
  const platform::Info& info() const { return info_; }

  // Only for kind() == Regular.
  std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size) override;
  std::uint64_t Size() override { return info_.size; }
  bool MapInto(platform::FileView& view) override {
    return kind_ == FileKind::Regular && !view.Open(file_, info_.size);
  }

 private:
  std::string path_;
  FileKind kind_ = FileKind::Missing;
  platform::Handle file_;
  platform::Info info_;
};

// One change of a file's bytes: [from, to) gives way to `insert`.
struct Splice {
  std::uint64_t from = 0;
  std::uint64_t to = 0;  // npos: to the end
  std::string insert;
};

// How long a writer waits for its turn: 10 seconds unless set otherwise.
std::chrono::milliseconds TurnWait();
void SetTurnWait(std::chrono::milliseconds wait);

// One change of one file, made as one transaction (see the top of this
// header). Making it takes the file's turn and opens the version it reads.
class Change {
 public:
  // Busy (see error()) when another writer keeps the turn for all of `wait`.
  explicit Change(const std::string& path, std::chrono::milliseconds wait = TurnWait());
  ~Change();  // ends the change: the file stays as it was unless committed
  Change(const Change&) = delete;
  Change& operator=(const Change&) = delete;

  FileKind kind() const;
  // Why no change can be made, though the checks may still read the file:
  // a link the system would not follow, a missing folder, a file that may
  // not be written (its reason), UTF-16 or UTF-32 text, a turn that did not
  // come (Busy); a directory gives "Is a directory", a device or pipe
  // NotRegularFile. What keeps the turn's lock from being made or taken (a
  // folder that refuses new files, a name too long, a folder, link, device,
  // pipe or planted file at the lock's name) is an error about the lock
  // (naming it, as above), given at once, without waiting.
  std::error_code error() const;
  // The version's bytes; only for kind() == Regular. A file that exists but
  // cannot be read throws std::system_error when asked.
  Source& source();
  // True when the file is still the version `read` was: first a cheap look
  // (its kind and what the system said of it, the same file with the same
  // bytes as far as the system tells, or still missing; a file rewritten
  // within one tick of the file system's clock, to the same size and a
  // reused file id, would fool it), then, for a regular file, its bytes
  // read whole and compared with `bytes` (what was read of that version):
  // true only when they are equal. `fingerprint` is then set to a
  // fingerprint of those bytes, for the second form, which compares the
  // bytes with a fingerprint instead. Costs one read of the file. A read
  // that fails throws std::system_error.
  bool StillHolds(FileKind kind, const platform::Info& read, Source& bytes,
                  std::uint64_t& fingerprint);
  bool StillHolds(FileKind kind, const platform::Info& read, std::uint64_t fingerprint);
  // What the system says of the file this change wrote, after a Commit,
  // Replace or ReplaceWith that succeeded.
  const platform::Info& written() const;

  // Writes the file anew as its bytes with `splices` applied (sorted by
  // `from`, not overlapping); a missing file counts as empty and is
  // created as a new file would be. No splices: the file already is as
  // asked, nothing is written and no error is given. UTF-16 or UTF-32 text
  // is refused whatever the splices: they were planned by rules for text of
  // single bytes. Otherwise returns the first error (error() included); the
  // file is then unchanged, except when the new version is in place but the
  // folder's sync that makes it durable failed (e.g. EIO): then that error,
  // since the edit may not survive a power failure.
  std::error_code Commit(const std::vector<Splice>& splices);

  // The whole file replaced by `content`, as Commit() does otherwise, but
  // allowed on UTF-16 and UTF-32 text too: no old byte is kept.
  std::error_code Replace(std::string_view content);
  // Replace() with the bytes of `content`, copied in blocks.
  std::error_code ReplaceWith(Source& content);

  // Removes the file. A missing file (or folder) is no error; a directory,
  // pipe or device is never removed. Returns the first error; the file is
  // then as it was.
  std::error_code Remove();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace filechange

namespace std {
template <>
struct is_error_code_enum<filechange::Errc> : true_type {};
}  // namespace std
