// Lintaro's seam to the operating system: the file operations its libraries
// make (message boxes have a header of their own, messagebox.h). The
// operations are cut so that each system implements them in its own terms
// (a POSIX side and a Windows side); every system call made behind them can
// be failed or stood in for by a test (calls.h, a header that is not
// installed).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace platform {

// ---------------------------------------------------------------------------
// Blocks the system copies into or out of
// ---------------------------------------------------------------------------

// Where a block that a read fills or a write empties starts. The system's
// copy between a file and a process's memory can take several times as long
// into a block starting a few bytes past a 64-byte boundary (3.6 times at 16
// bytes past a page boundary, seen on AMD EPYC under Linux 6.18), so a read
// or write of a large block starts on kCopyAlignment at least; a whole block
// starts on a page, which costs nothing more.
inline constexpr std::size_t kCopyAlignment = 64;
inline constexpr std::size_t kBlockAlignment = 4096;

// `size` bytes, left uninitialised, starting on kBlockAlignment: the memory
// of every block the toolkit reads a file into or writes out from. Moves,
// never copies; an empty Block holds nothing.
class Block {
 public:
  Block() = default;
  explicit Block(std::size_t size)
      : data_(static_cast<char*>(::operator new(size, std::align_val_t{kBlockAlignment}))),
        size_(size) {}
  ~Block() { Free(); }
  Block(Block&& other) noexcept : data_(std::exchange(other.data_, nullptr)),
                                  size_(std::exchange(other.size_, 0)) {}
  Block& operator=(Block&& other) noexcept {
    if (this != &other) {
      Free();
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
    }
    return *this;
  }
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;

  char* data() const { return data_; }
  std::size_t size() const { return size_; }
  char& operator[](std::size_t i) const { return data_[i]; }

 private:
  void Free() {
    if (data_) ::operator delete(data_, std::align_val_t{kBlockAlignment});
  }
  char* data_ = nullptr;
  std::size_t size_ = 0;
};

// ---------------------------------------------------------------------------
// Handles
// ---------------------------------------------------------------------------

#ifdef _WIN32
using NativeHandle = void*;  // a HANDLE
#else
using NativeHandle = int;    // a file descriptor
#endif

// An open file or folder, closed when the Handle goes. Moves, never copies.
class Handle {
 public:
  Handle() = default;
  explicit Handle(NativeHandle native) : native_(native) {}
  ~Handle() { Close(); }
  Handle(Handle&& other) noexcept : native_(other.Release()) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      Close();
      native_ = other.Release();
    }
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  bool IsOpen() const;
  NativeHandle native() const { return native_; }
  // Gives up ownership: the caller closes what it gets.
  NativeHandle Release() {
    const NativeHandle native = native_;
    native_ = kNone;
    return native;
  }
  void Close();

#ifdef _WIN32
  static inline const NativeHandle kNone = reinterpret_cast<void*>(-1);
#else
  static constexpr NativeHandle kNone = -1;
#endif

 private:
  NativeHandle native_ = kNone;
};

// ---------------------------------------------------------------------------
// What stands at a name
// ---------------------------------------------------------------------------

enum class Kind {
  Missing,    // nothing
  Regular,    // a regular file
  Directory,  // a folder
  Link,       // a symbolic link (only where links are not followed)
  Other,      // a device, a pipe, a socket
};

// Which file a name leads to: the same file has the same id for as long as
// it exists, whatever it is renamed to.
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t index = 0;
  friend bool operator==(const FileId&, const FileId&) = default;
};

// What the system says of a file. Two looks that give equal Infos saw the
// same version of the same file.
struct Info {
  Kind kind = Kind::Missing;
  std::uint64_t size = 0;
  FileId id;
  // When the bytes, and when the bytes or the file's attributes, last
  // changed, in nanoseconds.
  std::int64_t modified = 0;
  std::int64_t changed = 0;
  friend bool operator==(const Info&, const Info&) = default;
};

// ---------------------------------------------------------------------------
// Folders
// ---------------------------------------------------------------------------

// An open folder. Names in it are reached through it, so it stays the folder
// that was opened whatever later happens to its path.
class Folder {
 public:
  Folder() = default;
  const std::string& path() const { return path_; }
  const Handle& handle() const { return handle_; }
  // False for a folder that may be entered but not listed: names in it can
  // still be opened, created and removed.
  bool listable() const { return listable_; }

 private:
  friend std::error_code OpenFolder(const std::string& path, Folder& folder);
  std::string path_;
  Handle handle_;
  bool listable_ = false;
};

// Opens the folder at `path` (a link to a folder is followed).
std::error_code OpenFolder(const std::string& path, Folder& folder);

// Where a change of the file at `path` lands: the folder and the name in it.
// Symbolic links are followed, dangling ones too, but only where the system
// would follow them for this process: on Linux, while fs.protected_symlinks
// is on (read from /proc; on where it cannot be read), a link in a sticky
// world-writable folder is followed only when it belongs to this process's
// user or to the folder's owner, else EACCES ("Permission denied"). A chain
// of more than 40 links gives ELOOP. "folder/" names the folder itself.
struct Location {
  std::string folder;
  std::string name;
};
std::error_code LocateForChange(const std::string& path, Location& location);

// The absolute path of the folder at `path` ("" for the working directory)
// with every link, "." and ".." resolved as the system resolves them when
// the path is opened (so on Linux "link/.." is the parent of the link's
// target, as the kernel reads it). A folder that cannot be resolved (it does
// not exist) is made absolute and normalised by name alone; when even the
// working directory cannot be found, `path` is given as it is.
std::string AbsoluteFolder(const std::string& path);

// The path of `name` in the folder `folder`: "FOLDER/NAME" with one
// separator between ("/", or "\" on Windows, where a folder ending in "/" or
// "\" needs none), or `name` alone for an empty folder.
std::string JoinPath(const std::string& folder, const std::string& name);

// The working directory as the system names it (no link resolved), or ""
// where it cannot be found.
std::string WorkingFolder();

// ---------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------

// What stands at `path`, links followed; Missing when the look-up fails.
Kind KindAt(const std::string& path);

// What stands at `name` in `folder`, a link not followed; Missing and no
// error when nothing does.
std::error_code InfoAt(const Folder& folder, const std::string& name, Info& info);

// Opens `path` (links followed) to read a regular file. Never waits, and
// opens nothing else: a pipe or device is given with its kind, unopened.
// What cannot be looked up (a missing file, a folder that may not be
// entered) gives Kind::Missing and no error; a regular file that cannot be
// opened gives the reason.
std::error_code OpenToRead(const std::string& path, Handle& file, Info& info);

// Opens `name` in `folder` to read without following a link there (a link
// gives Kind::Link, unopened), in the same way.
std::error_code OpenToReadAt(const Folder& folder, const std::string& name, Handle& file,
                             Info& info);

// Reads up to `size` bytes at `offset`; `got` is 0 at the end of the file.
std::error_code ReadAt(const Handle& file, std::uint64_t offset, void* buffer, std::size_t size,
                       std::size_t& got);

// What the open `file` is now.
std::error_code Stat(const Handle& file, Info& info);

// ---------------------------------------------------------------------------
// A file's bytes seen in memory
// ---------------------------------------------------------------------------
//
// A FileView maps an open regular file's bytes into memory for one reader
// that scans them front to back, in place of reading them into a block
// (ReadAt): the system copies nothing. For a large file a second thread
// brings the pages in a little ahead of the reader while it scans (no byte
// passes between the threads, only the system's tables of pages), and the
// pages behind the reader are let go: the view holds a few MiB of the file
// at a time whatever its size.
//
// Whatever happens to the file meanwhile, reading the view stays safe: a
// change made in place shows, as a read would show it; where the file is
// shortened under the view, what is past its new end reads as zeros (the
// fault that would end the program, SIGBUS, is caught for the view: its
// handler goes before the program's own, which still has the faults that
// are not a view's), and Whole() says so, so the reader reads the rest as a
// read of the shortened file would.
//
// On Linux only. On Windows a file mapped into memory cannot be replaced
// while the view lasts, so a reader would hold up every writer's replace:
// Open gives not_supported there, and the file is read with ReadAt.
class FileView {
 public:
  FileView();
  ~FileView();  // the view unmapped, its helper thread ended
  FileView(const FileView&) = delete;
  FileView& operator=(const FileView&) = delete;

  // Maps the first `size` bytes of `file` (open to read). An error where
  // they cannot be mapped (no bytes, a file system that maps none,
  // not_supported on Windows): the view is then empty, and the bytes are
  // read with ReadAt. `file` stays open while the view lasts.
  std::error_code Open(const Handle& file, std::uint64_t size);
  bool IsOpen() const;

  // The bytes, followed by at least kPast bytes that may be read too (what
  // they hold means nothing).
  const char* data() const;
  std::uint64_t size() const;
  static constexpr std::size_t kPast = 64;

  // The reader reads [from, to) next and nothing before `from` again: the
  // pages before it may go, and those from `to` on come in ahead.
  void Reach(std::uint64_t from, std::uint64_t to);

  // True while every byte read is the file's: false once the file turned
  // out shorter than the view (its pages past the new end read as zeros,
  // or it is shorter now).
  bool Whole() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Whether this process may write the file `name` in `folder` as a plain
// write would be let (its permissions; a read-only file refuses), checked
// without writing to it (on POSIX without opening it; on Windows by opening
// it to write and no more, since its access list answers only then); the
// refusal's error, else none.
std::error_code MayWrite(const Folder& folder, const std::string& name);

// ---------------------------------------------------------------------------
// A file's turn
// ---------------------------------------------------------------------------
//
// Writers of one file take turns: one process at a time holds the file's
// turn, from before it reads the version it changes until its change is in
// place.
//
// The lock file
// A turn is a lock file beside the file, created new: so only a process
// that may create files in the folder (the right the final replace needs)
// can hold one, and a reader can neither hold nor keep one. Its name is made
// from the file's name as the file system keeps it, in the system's own
// case mapping (LockNameOf), so every spelling that reaches one file on a
// folder that ignores case takes that file's one turn. Two files whose names
// differ only in case share a turn: their writers only wait a little longer.
// The lock may be read and written by every class of user that may write
// the file (its group made the file's where this process may give it), so
// whoever may write the file can take over a dead writer's turn.
//
// Taking over
// The system frees a turn when its holder ends however it ends; the next
// writer then takes it over. Two writers taking over one turn never both
// win: a turn is held only while the lock file its holder locked is still
// the one at the lock's name. A lock this process may not open is looked at
// through the system's list of locks held: a live holder's is waited for.
//
// The temporary file
// Each holder writes its new version to a temporary file of its own, whose
// name follows from the lock's name and its lock file's index on the disk
// (TemporaryNameOf), which no other live holder's lock can have. Whoever
// takes over a dead writer's lock removes what stands at that lock's
// temporary name, and whoever takes a turn removes what stands at its own,
// so whatever an earlier writer left (killed, or cut off by a power failure)
// goes with the next writer, with no note to read and no folder to list.
//
// What stands in the way
// Only a regular file is ever opened at a lock's name, and only a regular
// file is ever removed at a temporary file's name. A folder, link, device,
// pipe or socket there keeps the turn from being taken: the take fails at
// once, saying what stands there. So does, in a sticky folder (such as /tmp),
// a file there that is no live writer's lock, of a user whom the kernel would
// not let replace the file (neither the file's owner, nor the folder's, nor
// root, nor this process's user): such a user cannot be a writer of the
// file, and a file of his cannot be removed by its writers.

// The name of the lock of `name` in `folder`: ".<name, cut to fit>.<hash of
// the whole name>.lock", the name being the entry as the folder keeps it
// where the folder ignores case (on Linux: where a look at the name with its
// case changed finds the same file; on Windows: the file's long name, and
// for a new file the name as Windows reads a path, trailing dots and spaces
// dropped), then each character upper-cased and lower-cased by the system
// (on Linux the C library's mapping in a UTF-8 locale; on Windows its own
// invariant mapping). Always valid UTF-8 where the name is (a cut never
// splits a character); it leaves room for a temporary file's name within the
// folder's name limit (the system's, and 255 bytes at most; on Windows 255
// UTF-16 units).
std::string LockNameOf(const Folder& folder, const std::string& name);

// ".<name, cut to fit>.<hash of the whole name><suffix>", never longer than
// `limit` bytes (255 at most), with room for the longest suffix a companion
// has: what LockNameOf makes of a name already mapped.
std::string CompanionName(const std::string& name, std::string_view suffix,
                          std::size_t limit = 255);

// The temporary file's name of the holder of the lock `lockName` whose file
// has the index `lockIndex` (FileId::index): the lock's name with ".lock"
// given way to ".<sixteen hex digits of the index>.tmp".
std::string TemporaryNameOf(const std::string& lockName, std::uint64_t lockIndex);

// The length of the well-formed UTF-8 sequence that starts the `n` bytes at
// `p`: 1 to 4 (no overlong form, no surrogate, nothing past U+10FFFF); 0
// when they start none; -1 when they are a well-formed start that ends
// before the sequence does.
int Utf8SequenceLength(const unsigned char* p, std::size_t n);

// What a failed take of a turn was about: the name of the lock or of a
// temporary file, and what stands there when that is what kept the turn
// (Missing when a system call failed). A regular file stands in the way
// only in a sticky folder, planted by `owner`, a user whom the kernel would
// not let replace the file.
struct Obstacle {
  std::string name;
  Kind kind = Kind::Missing;
  std::uint32_t owner = 0;
};

class Turn {
 public:
  Turn() = default;
  ~Turn() { GiveBack(); }
  Turn(Turn&& other) noexcept = default;
  Turn& operator=(Turn&& other) noexcept;
  Turn(const Turn&) = delete;
  Turn& operator=(const Turn&) = delete;

  const std::string& lockName() const { return lockName_; }
  // The name of this holder's temporary file, which only it may make.
  const std::string& temporaryName() const { return temporaryName_; }

  // Removes the lock file (only while it is still the one at the lock's
  // name) and frees the turn; nothing when not held.
  void GiveBack();

 private:
  friend std::error_code TryTakeTurn(const Folder& folder, const std::string& name, Turn& turn,
                                     bool& taken, Obstacle& obstacle);
  friend bool StillHeld(const Turn& turn);
  NativeHandle folder_ = Handle::kNone;  // the folder the lock's name is in
  std::string lockName_;
  std::string temporaryName_;
  Handle lock_;
};

// Tries once, without waiting, to take the turn of `name` in `folder`:
// `taken` says whether this process now holds it. A turn held by a live
// writer leaves `taken` false with no error. A turn whose holder has ended
// is taken over, with the regular file at its temporary name. Once taken,
// a regular file at this holder's own temporary name is removed. An error
// says why no turn can be held here, and `obstacle` which name it is about
// (e.g. EACCES: the folder refuses new files to this process; EEXIST with
// obstacle.kind: something stands in the way; EPERM: a dead writer's lock
// that this process may not remove).
std::error_code TryTakeTurn(const Folder& folder, const std::string& name, Turn& turn,
                            bool& taken, Obstacle& obstacle);

// True while `turn` is held and its lock file is still the one at the
// lock's name: nobody removed or replaced it since it was taken.
bool StillHeld(const Turn& turn);

// The name of the user `uid` where it can be learnt, else its number.
std::string UserName(std::uint32_t uid);

// ---------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------

// Creates `name` in `folder` new (never an existing file, never through a
// link) for reading and writing, readable and writable only by this
// process's user. On Windows no other process may open it, and it is marked
// to go when its handle closes, so a writer that ends before its replace,
// however it ends, leaves none; KeepAttributes or GiveNewFileAttributes (the
// last steps before the replace) make it stay.
std::error_code CreatePrivate(const Folder& folder, const std::string& name, Handle& file);

// Writes up to `size` bytes at the file's position; `done` says how many.
std::error_code Write(const Handle& file, const void* data, std::size_t size, std::size_t& done);

// Copies up to `size` bytes of `from` at `offset` (advanced) to `to` at its
// position, inside the system; `done` is 0 at the end of `from`.
// std::errc::not_supported when the system cannot copy between these two;
// the caller then copies through memory.
std::error_code CopyRange(const Handle& from, std::uint64_t& offset, const Handle& to,
                          std::size_t size, std::size_t& done);

// Starts sending the file's bytes from `offset` on to disk without waiting,
// so a later Sync has less to wait for; may do nothing.
std::error_code StartWriteback(const Handle& file, std::uint64_t offset, std::uint64_t size);

// While it lives, a write past the process's file-size limit (RLIMIT_FSIZE)
// fails with EFBIG ("File too large") on this thread instead of ending the
// program with SIGXFSZ; a signal raised meanwhile is taken back before it
// goes. Nothing on Windows, which has no such signal: a write past a limit
// simply fails.
class FileSizeSignalHeld {
 public:
  FileSizeSignalHeld();
  ~FileSizeSignalHeld();
  FileSizeSignalHeld(const FileSizeSignalHeld&) = delete;
  FileSizeSignalHeld& operator=(const FileSizeSignalHeld&) = delete;

 private:
  alignas(8) unsigned char old_[128];  // the signal mask it replaced
};

// Returns once the file's bytes and attributes are on disk.
std::error_code Sync(const Handle& file);

// Returns once the names in `folder` (a rename or removal in it) are on
// disk. A file system that cannot sync a folder at all gives no error; a
// sync that fails (the disk's error) gives it. `fileInFolder`, an open file
// in the folder, serves where the folder may not be listed (see Folder) and
// so cannot be opened to sync it.
std::error_code SyncFolder(const Folder& folder, const Handle& fileInFolder);

// Gives `temporary`, the new version of the file `old`, what the old one had that a new file would not, so that the
// replace changes only the bytes and nobody gains access: on POSIX its
// owner and group where the process may give them, its mode (the setuid
// bit dropped when the owner is not kept; the setgid bit and the group's
// permissions dropped when the group is not kept), its access control list
// (an error when it cannot be given) and its extended attributes (where
// the process may set them); on Windows its attributes.
std::error_code KeepAttributes(const Handle& old, const Handle& temporary);

// Gives `temporary`, the first version of a new file, what creating the
// file directly would have: on POSIX mode 0666 less the process's umask
// (0600 where the umask cannot be learnt).
std::error_code GiveNewFileAttributes(const Handle& temporary);

// Puts the file `from` in `folder` in the place of `to`, in one step: a
// reader sees the old file or the new one, never neither.
std::error_code Replace(const Folder& folder, const std::string& from, const std::string& to);

// Removes `name` in `folder`.
std::error_code Remove(const Folder& folder, const std::string& name);

// ---------------------------------------------------------------------------
// Ending
// ---------------------------------------------------------------------------

// Makes an interrupt, a termination request or a hang-up (SIGINT, SIGTERM,
// SIGHUP; on Windows the console's close events) call `cleanup` first and
// then end the program as they would have. Only signals that still have
// their default action are taken: one inherited as ignored (nohup) stays
// ignored, and a handler the program installed stays its own. `cleanup`
// runs in a signal handler: it may only use RemoveInHandler and the like.
void OnTermination(void (*cleanup)());

// Makes a write to a pipe or socket whose reader has gone fail with EPIPE
// ("Broken pipe"), which the writer reports, instead of ending the program
// at once with SIGPIPE (and leaving a change half told). Nothing on Windows,
// where such a write fails anyway.
void IgnoreBrokenPipe();

// Removes `name` in the folder open as `folder`, as a signal handler may.
void RemoveInHandler(NativeHandle folder, const char* name);

// While it lives, an interrupt, termination request or hang-up sent to
// this thread waits, and takes effect (clean-up included) when it goes: a
// step and the note that tells the clean-up about it happen together, so a
// signal never finds one without the other. Nothing to hold on Windows,
// where such events come on a thread of their own.
class TerminationHeld {
 public:
  TerminationHeld();
  ~TerminationHeld();
  TerminationHeld(const TerminationHeld&) = delete;
  TerminationHeld& operator=(const TerminationHeld&) = delete;

 private:
  alignas(8) unsigned char old_[128];  // the signal mask it replaced
};

// This process's id, to tell a process from the one it was forked from.
std::uint64_t ProcessId();

// ---------------------------------------------------------------------------
// The command line and the standard streams
// ---------------------------------------------------------------------------

// The words the program was started with after its own name, in UTF-8: on
// Windows from its UTF-16 command line, split as the C runtime splits it
// for a wmain, so any name arrives whole (`argc` and `argv` unread: a
// window program passes 0 and nullptr); elsewhere `argv` as it is.
std::vector<std::string> Arguments(int argc, char** argv);

enum class Stream { Input, Output, Error };

// Opens the null device on each standard stream the program was started
// without, so that no file it opens later takes that stream's number; on
// Windows also puts the three in binary mode, so bytes pass as they are, as
// on Linux. True when standard output was missing: what is written to it
// goes nowhere.
bool GuardStandardStreams();

// For a program that has no console of its own (a window program on
// Windows): makes standard output and error lead where its answer can be
// read, and carry bytes as they are. They stay where they were sent (a pipe,
// a file); sent nowhere, they go to the console of the program that started
// it. False when there is none (started from a shortcut): nowhere to write.
// Elsewhere the streams are already where the program was started: true.
bool UseStartingConsole();

// Writes up to `size` bytes of `data` to Stream::Output or Stream::Error;
// `done` says how many.
std::error_code WriteStandard(Stream stream, const void* data, std::size_t size,
                              std::size_t& done);
// Writes all of `text` to Stream::Output or Stream::Error, or gives the
// first error; a write that moves nothing counts as one (EIO), so no loop
// can spin on it.
std::error_code WriteStandard(Stream stream, std::string_view text);

// Reads up to `size` bytes of standard input; `got` is 0 at its end.
std::error_code ReadStandardInput(void* buffer, std::size_t size, std::size_t& got);

// ---------------------------------------------------------------------------
// Where things are: a folder's names, the home folder, the environment and,
// on Windows, the registry
// ---------------------------------------------------------------------------

// The names in the folder at `path` (a link to a folder followed), "." and
// ".." left out, in no set order; none when it cannot be listed.
std::vector<std::string> FolderNames(const std::string& path);

// The value of the environment variable `name` (on Windows read in UTF-16),
// or nothing when it is not set.
std::optional<std::string> EnvironmentValue(const std::string& name);

// The user's home folder: HOME, else the user's entry in the password
// database; on Windows USERPROFILE. "" when none is known.
std::string HomeFolder();

#ifdef _WIN32
enum class RegistryRoot { LocalMachine, CurrentUser };

// The text of value `value` of the registry key `key` under `root`, with
// references to environment variables expanded: read in the registry's
// 64-bit view, or with `wow32` in its 32-bit view (where the installers of
// 32-bit programs write). Nothing when the key or the value is missing or
// holds no text.
std::optional<std::string> RegistryText(RegistryRoot root, const std::string& key,
                                        const std::string& value, bool wow32);

// The user's preferred interface languages, most preferred first, as
// Windows names them ("de-DE", "zh-Hant-TW"); none when it names none.
std::vector<std::string> PreferredLanguages();
#endif

#ifdef _WIN32
// ---------------------------------------------------------------------------
// Text for Windows' W calls
// ---------------------------------------------------------------------------
//
// Lintaro's texts are UTF-8 inside; Windows' own calls take UTF-16. A byte
// sequence that is not UTF-8, or a lone surrogate, becomes U+FFFD.
std::wstring Wide(std::string_view utf8);
std::string Utf8(std::wstring_view wide);
#endif

}  // namespace platform
