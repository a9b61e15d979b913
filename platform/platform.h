// Lintaro's own stand-ins for the operating-system facilities its libraries use:
// modal message boxes, file access, the INI profile store and the list-box
// message call. Libraries reach the OS only through this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace platform {

// ---------------------------------------------------------------------------
// Message boxes
// ---------------------------------------------------------------------------

// Message-box style values: one OK button plus an icon.
inline constexpr int kIconCritical = 16;
inline constexpr int kIconInformation = 64;

struct MessageBoxRequest {
  std::string title;
  std::string text;  // may hold CR LF line breaks
  int style = kIconInformation;
};

using MessageBoxHandler = std::function<void(const MessageBoxRequest&)>;

// Installs the handler that shows every box and returns the one it replaces.
// The window installs one that shows a modal dialog, the command line one that
// writes to stderr, tests one that records. An empty handler restores the
// default, which writes "title: text" to stderr.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

// Shows a modal box; returns when the handler returns (the user pressed OK).
void ShowMessageBox(const std::string& text, const std::string& title, int style);

// ---------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------

// True when `path` names an existing regular file, or a link to one.
// A directory, a missing path and a broken link give false.
bool IsRegularFile(const std::string& path);

// Reads a file from the start in blocks. Opening or reading failures throw
// std::system_error whose what() names the path and the system's reason.
class FileReader {
 public:
  explicit FileReader(const std::string& path);
  ~FileReader();
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  // Reads up to `size` bytes into `buffer`; 0 means end of file.
  std::size_t Read(char* buffer, std::size_t size);

 private:
  int fd_ = -1;
  std::string path_;
};

// Splits a file into lines while reading it in large blocks. A line ends at
// LF; a CR directly before that LF belongs to the terminator, and a lone CR is
// an ordinary character. Characters after the last LF form one more line, so
// a file that ends with a terminator has no empty line after it, and a file of
// zero bytes has no lines. A UTF-8 byte-order mark at the very start of the
// file is not part of the first line; bom() gives it so writers can keep it.
// Memory stays at one block plus the longest line. Errors throw as FileReader.
class LineReader {
 public:
  struct Line {
    std::string_view text;        // the line without its terminator
    std::string_view terminator;  // "\r\n", "\n", or "" for a last unterminated line
  };

  explicit LineReader(const std::string& path);

  // The next line; false at the end of the file. The views stay valid until
  // the next call.
  bool Next(Line& line);

  // The next line whose first character is `first`, passing over the others
  // without splitting them (a block search for `first` at a line start); false
  // at the end of the file. Much faster than Next() when such lines are rare.
  bool NextStartingWith(char first, Line& line);

  // "\xEF\xBB\xBF" when the file begins with a UTF-8 byte-order mark, else "".
  std::string_view bom() const;

 private:
  bool Fill();

  FileReader file_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;  // first unread byte in buffer_
  std::size_t end_ = 0;    // one past the last byte read into buffer_
  bool eof_ = false;
  bool hasBom_ = false;
  bool midLine_ = false;  // begin_ is inside a line being passed over
};

// The line model that the profile store and the INI toolkit share, so that a
// key the toolkit finds is always the one the store edits.

// True when `line` is not empty, begins with "[" and ends with "]".
bool IsSectionLine(std::string_view line);

// True when `line` is a key line for `key`: not a section line, and its text
// before its first "=" equals `key` exactly (case-sensitive, nothing
// trimmed). The empty key matches only a line beginning with "=".
bool IsLineOfKey(std::string_view line, std::string_view key);

// Writes a new version of a file without ever exposing a partial one: the
// bytes go to a new temporary file in the same directory, which Commit()
// renames over the target. A target that is a symbolic link is followed, so
// the linked file is replaced and the link stays. Its permission bits are kept; a
// new file gets 0666 less the umask. Until Commit() succeeds the target is
// untouched, and a writer destroyed uncommitted removes its temporary file.
class AtomicFileWriter {
 public:
  explicit AtomicFileWriter(std::string path);
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  // The first error met (creating the temporary file, writing, renaming);
  // once set, later calls do nothing and Commit() returns it.
  std::error_code error() const { return error_; }

  void Write(std::string_view bytes);
  // Flushes, syncs and renames over the target; returns the first error.
  std::error_code Commit();

 private:
  void Flush();
  void Fail(std::error_code error);

  std::string path_;
  std::string tempPath_;
  int fd_ = -1;
  std::string pending_;
  std::error_code error_;
  bool committed_ = false;
};

// Replaces `path` with `content` through AtomicFileWriter.
std::error_code ReplaceFile(const std::string& path, std::string_view content);

// Deletes `path`. A missing file gives std::errc::no_such_file_or_directory.
std::error_code RemoveFile(const std::string& path);

// "path: reason" for a message box, e.g. "ui.ini: Is a directory".
std::string DescribeError(const std::string& path, std::error_code error);

// Faults that AtomicFileWriter can be made to meet, so tests can show that a
// failed write leaves the old file whole and no temporary file behind.
enum class WriteFault {
  None,
  ShortWrite,     // a write stores half its bytes, then fails with EIO
  NoSpace,        // a write stores half its bytes, then fails with ENOSPC
  RenameRefused,  // everything is written, then the rename fails (EACCES)
};
// Applies to every AtomicFileWriter until reset with WriteFault::None.
void SetWriteFaultForTesting(WriteFault fault);

// ---------------------------------------------------------------------------
// The INI profile store
// ---------------------------------------------------------------------------
//
// Single values of an INI file, read and written by section and key name.
// The store reads lines as LineReader does and finds names exactly as the INI
// toolkit's scans do: names match case-sensitively, nothing trimmed, no
// quote handling. The section is the FIRST line that is exactly
// "[" + section + "]"; its body runs to the next section line (non-empty,
// first character "[", last "]") or the end of the file. The key is the FIRST
// body line that holds "=" and whose text before its first "=" equals the key
// name. The value is the text after that first "=".

// Copies the value of `key` in `section` of the file at `path`, or
// `defaultValue` when the file, the section or the key is absent, into
// `buffer`, cut to `size` - 1 characters and followed by a NUL. Returns the
// number of characters placed, the NUL not counted (0 exactly when the text
// placed is empty). `size` must be at least 1 (0 places nothing and gives 0).
// A directory or other non-regular file at `path` counts as absent, and so
// does a null section or key; a null default is the empty text. A file that
// exists but cannot be read throws std::system_error.
std::uint32_t GetPrivateProfileString(const char* section, const char* key,
                                      const char* defaultValue, char* buffer,
                                      std::uint32_t size, const char* path);

enum class ProfileWriteStatus {
  Written,      // the file now holds the change (or needed none)
  InvalidName,  // refused before touching the file; message says why
  WriteFailed,  // the file could not be replaced; it is unchanged
};

struct ProfileWriteResult {
  ProfileWriteStatus status = ProfileWriteStatus::Written;
  // For InvalidName the refusal in words, for WriteFailed "path: reason".
  std::string message;
};

// The store's writer. `key` and `value` may be null ("absent"):
//   key, value non-empty  set-value: the key holds the value afterwards; the
//                          key, its section and a missing file are created;
//   key, value ""          empty-value: the key stays, or is created, as "key=";
//   key, value null        delete-key: the key's line goes, terminator included;
//   key null, value null   delete-section: the first header of that name and
//                          its whole body go.
// An existing key line keeps its own terminator. A new key goes right after the
// last non-empty line of its section's body (directly after the header when
// the body has none). A new section is appended: CR LF first when the file is
// not empty and does not end with a terminator, then "[section]" CR LF and
// "key=value" CR LF. Every line the store writes ends in CR LF; when the line
// a new one follows is the file's last and has no terminator, CR LF goes
// before the new line too. A missing file is created holding only the new
// section; deleting from a missing file does nothing. Deleting what is absent,
// or setting a key line to the text it already has, leaves the file untouched
// (it is not rewritten). Every other byte stays as it was, a leading
// byte-order mark included (a file of just the mark counts as empty), and the
// file is replaced atomically (AtomicFileWriter).
//
// Refused with InvalidName, writing nothing: a section, key or value holding
// CR or LF, and a key holding "=" or beginning with "[" (any of these could add
// lines or sections to the file); also a null section, and a value with a
// null key. The message names the name, CR and LF shown as \r and \n, e.g.
// `Key name "a=b" cannot be written: it holds "=".` WriteFailed: the
// directory is missing, a directory ("Is a directory") or another non-regular
// file such as a device ("Invalid argument", never replaced) stands in the
// file's place, or replacing the file failed. A regular file that exists but
// cannot be read throws std::system_error.
ProfileWriteResult WritePrivateProfileString(const char* section, const char* key,
                                             const char* value, const char* path);

// The writer's InvalidName refusal for these names and value in words, or ""
// when they may be written; for callers that write names themselves.
std::string ProfileWriteRefusal(std::string_view section, const char* key, const char* value);

// ---------------------------------------------------------------------------
// List-box message call
// ---------------------------------------------------------------------------
// Our stand-in for sending a list-box message to a window: every list control
// gets a handle from a registry when it is made and gives it back when it is
// destroyed, and SendMessageA finds the control by its handle and answers the
// two search messages itself. One user-interface thread only: the registry
// takes no locks.

// A list control's handle. Handles are issued from 1 upward and never reused
// within a run, so a handle kept past its control's life never reaches
// another control; 0 is never a live handle.
using ListHandle = std::uintptr_t;

// The message call's parameter and result types, as wide as a pointer.
using WParam = std::uintptr_t;
using LParam = std::intptr_t;
using LResult = std::intptr_t;

// The list-box messages that SendMessageA answers, and its "none" answer.
inline constexpr unsigned LB_FINDSTRING = 0x018F;
inline constexpr unsigned LB_FINDSTRINGEXACT = 0x01A2;
inline constexpr LResult LB_ERR = -1;

// A list of text items with 0-based indexes that the message call can search.
// Making one registers it under a new handle; destroying it unregisters that
// handle, after which the message call answers LB_ERR for it. Neither copied
// nor moved: the registry holds its address.
class ListControl {
 public:
  ListControl();
  virtual ~ListControl();
  ListControl(const ListControl&) = delete;
  ListControl& operator=(const ListControl&) = delete;

  // The handle this control is registered under; fixed for its whole life.
  ListHandle Handle() const { return handle_; }

  // The number of items, 0 or more.
  virtual int ItemCount() const = 0;
  // The text of item `index`; "" when `index` is outside 0..ItemCount()-1.
  virtual std::string ItemText(int index) const = 0;
  // Makes `text` the text of item `index`; nothing happens when `index` is
  // outside 0..ItemCount()-1. The number and order of items stay as they are.
  virtual void SetItemText(int index, const std::string& text) = 0;

 private:
  ListHandle handle_;
};

// A list control that keeps its items in memory, for code without a window
// and for tests.
class MemoryListControl final : public ListControl {
 public:
  explicit MemoryListControl(std::vector<std::string> items = {});

  const std::vector<std::string>& Items() const { return items_; }

  int ItemCount() const override;
  std::string ItemText(int index) const override;
  void SetItemText(int index, const std::string& text) override;

 private:
  std::vector<std::string> items_;
};

// Sends `message` to the list control registered under `handle` and gives
// its answer. For LB_FINDSTRING and LB_FINDSTRINGEXACT, `lParam` points to a
// NUL-terminated text and `wParam` is the index of the first item searched:
// - LB_FINDSTRING: an item matches when it begins with the text (so the empty
//   text matches every item); LB_FINDSTRINGEXACT: when it equals the text.
//   Both ignore the letter case of the ASCII letters A-Z only; every other
//   byte must be equal.
// - The search starts at item `wParam`, or at item 0 when `wParam` is not an
//   index of the list (read as unsigned, so -1 and every other negative value
//   mean "from the top" too). It runs to the last item, wraps to item 0 and
//   stops before item `wParam`, so every item is looked at once.
// - The answer is the index of the first matching item met, or LB_ERR when
//   none matches or the list is empty.
// LB_ERR also answers an unknown or dead handle (0 included), any other
// message and a null `lParam`.
LResult SendMessageA(ListHandle handle, unsigned message, WParam wParam, LParam lParam);

// What one SendMessageA call was given; `text` is the NUL-terminated text at
// `lParam` ("" for a null `lParam`).
struct SentMessage {
  ListHandle handle = 0;
  unsigned message = 0;
  WParam wParam = 0;
  std::string text;
};

using MessageObserver = std::function<void(const SentMessage&)>;

// Installs a function that sees every SendMessageA call before it is
// answered, so tests can check what a routine sent and how often, and returns
// the one it replaces. An empty observer (the default) sees nothing.
MessageObserver SetMessageObserverForTesting(MessageObserver observer);

}  // namespace platform
