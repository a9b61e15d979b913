// The INI file engine: how a file is read into lines, how a section and its
// keys are found, the profile store, and the one writer through which every
// change of a file is made.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace inifile {

inline constexpr std::uint64_t npos = ~std::uint64_t{0};

// ---------------------------------------------------------------------------
// The line model
// ---------------------------------------------------------------------------

// True when `line` is not empty, begins with "[" and ends with "]".
bool IsSectionLine(std::string_view line);

// "[" + section + "]": the header of a section.
std::string Header(std::string_view section);

// ---------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------

enum class FileKind {
  Missing,    // nothing stands at the path (or its folder is missing)
  Regular,    // a regular file, or a link to one
  Directory,  // a directory
  Other,      // a device, a pipe, a socket
};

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
};

// What stands at `path`, by a look-up that opens nothing (the staged
// version's kind while a Batch holds the path).
FileKind KindAt(const std::string& path);

// A file opened for one routine's reading: looked up, opened without waiting
// (a pipe swapped in cannot block the call) and its type checked on the
// opened descriptor. While a Batch holds the path, it is the batch's staged
// version instead. Never waits for a writer.
class FileForReading {
 public:
  // An existing regular file that cannot be opened throws std::system_error
  // ("cannot open PATH: reason"); anything else that is not a regular file
  // gives its kind.
  explicit FileForReading(const std::string& path);
  ~FileForReading();
  FileForReading(const FileForReading&) = delete;
  FileForReading& operator=(const FileForReading&) = delete;

  FileKind kind() const { return kind_; }
  // The file's bytes; only for kind() == Regular.
  Source& source() { return *source_; }

 private:
  FileKind kind_ = FileKind::Missing;
  std::unique_ptr<Source> owned_;
  Source* source_ = nullptr;
};

// Splits a file into lines while reading it in blocks. A line ends at LF; a
// CR right before that LF belongs to the terminator, and a lone CR is an
// ordinary character. Bytes after the last LF form one more line, so a file
// that ends with a terminator has no empty line after it, and a file of zero
// bytes has no lines. A UTF-8 byte-order mark at the very start is not part of
// the first line.
//
// Memory stays at one block whatever the line lengths: a line longer than a
// block is given with only its first bytes held, and its other facts (length,
// last byte, first "=") found while passing over it; Text() reads any part of
// it again from the source.
class LineReader {
 public:
  struct Line {
    std::uint64_t start = 0;      // offset of the text's first byte in the file
    std::uint64_t length = 0;     // bytes of text, terminator not counted
    std::uint64_t eq = npos;      // offset of the first "=" within the text, or npos
    std::string_view terminator;  // "\r\n", "\n", or "" for an unterminated last line
    std::string_view held;        // the text when whole(), else its first bytes
    char first = 0, last = 0;     // first and last byte of the text (length > 0)

    bool whole() const { return held.size() == length; }
    bool empty() const { return length == 0; }
    bool IsSection() const { return length > 0 && first == '[' && last == ']'; }
    bool IsKey() const { return eq != npos; }
    std::uint64_t end() const { return start + length + terminator.size(); }
  };

  explicit LineReader(Source& source);

  // The next line; false at the end of the file. `held` and `terminator`
  // stay valid until the next call.
  bool Next(Line& line);

  // The next section line, passing over the other lines without splitting
  // them (a block search for "[" at a line's start); false at the end.
  bool NextSectionLine(Line& line);

  // `count` bytes of `line`'s text from its byte `from` (clamped to the
  // text), read again from the source where the line is not held.
  std::string Text(const Line& line, std::uint64_t from = 0, std::uint64_t count = npos);
  // True when the line's text equals `text`, or begins with it.
  bool TextEquals(const Line& line, std::string_view text);
  bool TextStartsWith(const Line& line, std::string_view text);
  // True when the line is a key line of `key`: not a section line, and its
  // text before its first "=" equals `key` exactly (case-sensitive, nothing
  // trimmed). The empty key matches only a line beginning with "=".
  bool IsLineOfKey(const Line& line, std::string_view key);

  // "\xEF\xBB\xBF" when the file begins with a UTF-8 byte-order mark, else "".
  std::string_view bom() const;
  Source& source() { return source_; }

 private:
  bool Fill();
  bool LongLine(Line& line);
  bool NextStartingWith(char first, Line& line);

  Source& source_;
  std::unique_ptr<char[]> buffer_;  // one block
  std::string head_;           // the first bytes of a long line
  std::uint64_t base_ = 0;     // file offset of buffer_[0]
  std::size_t begin_ = 0;      // first unread byte in buffer_
  std::size_t end_ = 0;        // one past the last byte read into buffer_
  bool eof_ = false;
  bool hasBom_ = false;
  bool midLine_ = false;       // begin_ is inside a line being passed over
};

// The number of lines holding "=" (section lines such as "[a=b]" included),
// counted by a block scan that never splits lines.
std::int64_t CountKeyLines(Source& source);

// The bytes [from, to) of `source`; fewer when it ends first.
std::string ReadBytes(Source& source, std::uint64_t from, std::uint64_t to);

// A section named by its first header, or by the 0-based index of its
// section line among all the section lines of the file.
struct SectionRef {
  const std::string* name = nullptr;  // set for a section by name
  std::int64_t index = -1;            // used when name is null; negative finds none

  static SectionRef ByName(const std::string& name) { return {&name, -1}; }
  static SectionRef ByIndex(std::int64_t index) { return {nullptr, index}; }
};

// What a scan of one section is to find. The scan stops as soon as it has
// everything asked for.
struct SectionQuery {
  const std::string* key = nullptr;       // the first key line of this key
  const std::string* otherKey = nullptr;  // and of this one
  std::int64_t keyIndex = -1;             // the name of the key line at this position
  bool wholeBody = false;                 // read the body to its end
};

struct KeyFound {
  bool found = false;
  std::int64_t position = 0;  // its 0-based place among the body's key lines
  std::uint64_t start = 0;    // the line's offsets in the file
  std::uint64_t textEnd = 0;
  std::uint64_t end = 0;
  std::uint64_t eq = 0;       // offset of its "=" within the text
};

// What a scan of one section found. The body is the lines after the
// section's header, up to the next section line or the end of the file.
struct SectionFacts {
  bool found = false;  // the header (or the section line at the index) exists
  std::uint64_t headerStart = 0;
  std::uint64_t headerEnd = 0;  // after its terminator
  bool complete = false;        // the body was read to its end; then:
  std::uint64_t bodyEnd = 0;    //   where the next section line starts, or the file's end
  std::int64_t keyLines = 0;    //   its lines holding "="
  KeyFound key, otherKey;
  bool keyIndexFound = false;
  std::string keyNameAtIndex;
  // Right after the body's last non-empty line (or the header), and whether
  // that line lacks a terminator: where the store puts a new key.
  std::uint64_t insertAt = 0;
  bool insertNeedsBreak = false;
};

// Finds the section and reads its body for what `query` asks.
SectionFacts ScanSection(LineReader& reader, const SectionRef& section,
                         const SectionQuery& query = {});

// ---------------------------------------------------------------------------
// Changing a file
// ---------------------------------------------------------------------------

// Errors of the engine's own, beside the system's.
enum class Errc {
  NotRegularFile = 1,   // "Not a regular file"
  UnsupportedEncoding,  // the file is UTF-16 or UTF-32 text
  Busy,                 // another writer kept the file for the whole wait
  ChangedDuringEdit,    // the file shrank under the writer's lock
};
std::error_code make_error_code(Errc error);

// One change of a file's bytes: [from, to) gives way to `insert`.
struct Splice {
  std::uint64_t from = 0;
  std::uint64_t to = 0;
  std::string insert;
};

// One change of one file, made as a transaction. Making a FileChange takes
// the file's turn: writers of one file take turns through a lock the kernel
// drops when its holder ends, waiting at most LockWait(); readers never wait.
// The file is opened once, without blocking, its type checked on the opened
// descriptor; the change is planned from that descriptor's bytes and copied
// from it. Commit() writes the new version to a private temporary file beside
// the file (readable and writable only by its creator until it is complete),
// syncs it, gives it the old file's mode and, where the process may, its owner
// and group (a setuid or setgid bit goes when the owner or group cannot be
// kept), renames it over the file and syncs the folder. A symbolic link is
// followed, dangling or not: the link stays and its target is written.
// Whatever happens, the file is the old version or the new one, and nothing
// of the change is left beside it: no lock file, and no temporary file once
// the change ends (a writer killed outright leaves its temporary file, which
// the next change of that file removes).
//
// While a Batch holds the path, a FileChange works on the batch's staged
// version instead: it takes no turn, and Commit() stages the change.
class FileChange {
 public:
  explicit FileChange(const std::string& path);
  ~FileChange();  // ends the change; the file stays as it was unless committed
  FileChange(const FileChange&) = delete;
  FileChange& operator=(const FileChange&) = delete;

  FileKind kind() const;
  // Why no change can be made, though the checks may still read the file: the
  // file cannot be opened for writing (its reason), it is UTF-16 or UTF-32
  // text, or its turn did not come; a directory gives "Is a directory", a
  // device or pipe NotRegularFile, a missing folder its reason.
  std::error_code error() const;
  // The file's bytes as the change sees them; only for kind() == Regular. An
  // existing file that cannot be read throws std::system_error when asked.
  Source& source();

  // Writes the file anew as its bytes with `splices` applied (sorted by
  // `from`, not overlapping); a missing file counts as empty and is created
  // with 0666 less the umask. No splices: the file already is as asked,
  // nothing is written and no error is given. Otherwise returns the first
  // error (error() included); the file is then unchanged.
  std::error_code Commit(const std::vector<Splice>& splices);

  // Commit() of the whole file replaced by `content`.
  std::error_code Replace(std::string_view content);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

// How long a writer waits for its turn: 10 seconds unless set otherwise.
std::chrono::milliseconds LockWait();
void SetLockWait(std::chrono::milliseconds wait);

// Changes many things in one file as one transaction. While a Batch lives, on
// this thread, every FileForReading and FileChange of exactly the same path
// string reads and changes a staged version of the file; Commit() writes all
// staged changes at once, through the same writer as FileChange. The batch
// holds the file's turn from its making to its end.
class Batch {
 public:
  explicit Batch(const std::string& path);
  ~Batch();  // ends the batch; uncommitted changes are dropped
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;

  // Writes every staged change; nothing staged writes nothing. Returns the
  // first error; the file is then unchanged.
  std::error_code Commit();

  class Staged;

 private:
  std::unique_ptr<Staged> staged_;
};

// Removes, as a signal handler can, the temporary files of the changes in
// progress. InstallSignalCleanup() makes SIGINT, SIGTERM and SIGHUP do that
// before they end the program as they would have; programs call it once.
void RemoveTemporaryFiles();
void InstallSignalCleanup();

// ---------------------------------------------------------------------------
// The profile store
// ---------------------------------------------------------------------------
//
// Single values of an INI file, read and written by section and key name,
// with the line model above: names match exactly, nothing trimmed, no quote
// handling. The section is the FIRST line that is exactly "[" + section + "]";
// its body runs to the next section line or the end of the file. The key is
// the FIRST body line that holds "=" and whose text before its first "="
// equals the key name. The value is the text after that first "=".

// Copies the value of `key` in `section` of the file at `path`, or
// `defaultValue` when the file, the section or the key is absent, into
// `buffer`, cut to `size` - 1 characters and followed by a NUL. Returns the
// number of characters placed, the NUL not counted (0 exactly when the text
// placed is empty). `size` 0 places nothing and gives 0. A directory or
// other non-regular file counts as absent, and so does a null section or
// key; a null default is the empty text. A file that exists but cannot be
// read throws std::system_error.
std::uint32_t GetPrivateProfileString(const char* section, const char* key,
                                      const char* defaultValue, char* buffer,
                                      std::uint32_t size, const char* path);

enum class ProfileWriteStatus {
  Written,      // the file now holds the change (or needed none)
  InvalidName,  // refused before touching the file; message says why
  WriteFailed,  // the file could not be changed; it is unchanged
};

struct ProfileWriteResult {
  ProfileWriteStatus status = ProfileWriteStatus::Written;
  // For InvalidName the refusal in words, for WriteFailed "path: reason".
  std::string message;
  std::error_code error;  // for WriteFailed, the reason
};

// The store's writer. `key` and `value` may be null ("absent"):
//   key, value non-empty  set-value: the key holds the value afterwards; the
//                          key, its section and a missing file are created;
//   key, value ""          empty-value: the key stays, or is created, as "key=";
//   key, value null        delete-key: the key's line goes, terminator included;
//   key null, value null   delete-section: the first header of that name and
//                          its whole body go.
// An existing key line keeps its own terminator. A new key goes right after
// the last non-empty line of its section's body (directly after the header
// when the body has none). A new section is appended: CR LF first when the
// file is not empty and does not end with a terminator, then "[section]" CR
// LF and "key=value" CR LF. Every line the store writes ends in CR LF; when the
// line a new one follows is the file's last and has no terminator, CR LF goes
// before the new line too. A missing file is created holding only the new
// section; deleting from a missing file does nothing. Deleting what is
// absent, or setting a key line to the text it already has, leaves the file
// untouched. Every other byte stays as it was, a leading byte-order mark
// included (a file of just the mark counts as empty). The change is one
// FileChange.
//
// Refused with InvalidName, writing nothing (ProfileWriteRefusal): a name or
// value that could add lines or sections to the file. WriteFailed, with the
// file unchanged: whatever FileChange reports (a missing folder, a directory
// or a device in the file's place, a file that cannot be written, UTF-16 or
// UTF-32 text, a turn that did not come, a failed write). A file that cannot
// be read throws std::system_error.
ProfileWriteResult WritePrivateProfileString(const char* section, const char* key,
                                             const char* value, const char* path);

// The store's InvalidName refusal for these names and value in words, or ""
// when they may be written: a section, key or value holding CR or LF, a key
// holding "=" or beginning with "[", a null section, and a value with a null
// key. The message shows CR and LF as \r and \n, e.g.
// `Key name "a=b" cannot be written: it holds "=".`
std::string ProfileWriteRefusal(const char* section, const char* key, const char* value);

// The splice that makes the store's change (the forms above; a null `key`
// or `value` is absent) to the file whose bytes are `source` (null for a
// missing file, planned as empty) and whose scan for `section` gave `facts`:
// ScanSection asked for `key`, or for the whole body when `key` is null. No
// splice when the file already is as asked. The names are not checked here
// (ProfileWriteRefusal).
struct StoreChange {
  bool change = false;
  Splice splice;
};
StoreChange PlanStoreChange(Source* source, const SectionFacts& facts, std::string_view section,
                            const std::string* key, const std::string* value);

}  // namespace inifile

namespace std {
template <>
struct is_error_code_enum<inifile::Errc> : true_type {};
}  // namespace std
