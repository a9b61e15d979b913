// Lintaro's seam to the operating system: modal message boxes, and the file
// and descriptor calls its libraries make. Every call goes through here, so a
// test can fail any of them.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace platform {

// ---------------------------------------------------------------------------
// Message boxes
// ---------------------------------------------------------------------------

// Message-box style values: one OK button plus an icon.
inline constexpr int kIconCritical = 16;
inline constexpr int kIconInformation = 64;

// A box's text built from fixed words and names the caller gave (paths,
// section and key names, values). The names' places are kept, so a handler
// that prints the box can show control characters inside them escaped.
class MessageText {
 public:
  MessageText() = default;
  MessageText(std::string fixed) : text_(std::move(fixed)) {}  // NOLINT: plain text converts
  MessageText(const char* fixed) : text_(fixed) {}             // NOLINT

  MessageText& Add(std::string_view fixed) {
    text_ += fixed;
    return *this;
  }
  MessageText& AddName(std::string_view name) {
    names_.emplace_back(text_.size(), name.size());
    text_ += name;
    return *this;
  }

  const std::string& text() const { return text_; }
  // (offset, length) in text() of each name, in order.
  const std::vector<std::pair<std::size_t, std::size_t>>& names() const { return names_; }

 private:
  std::string text_;
  std::vector<std::pair<std::size_t, std::size_t>> names_;
};

struct MessageBoxRequest {
  std::string title;
  std::string text;  // may hold CR LF line breaks
  int style = kIconInformation;
  // (offset, length) in text of each name the caller gave.
  std::vector<std::pair<std::size_t, std::size_t>> names;
};

using MessageBoxHandler = std::function<void(const MessageBoxRequest&)>;

// Installs the handler that shows every box and returns the one it replaces.
// The window installs one that shows a modal dialog, tests one that records.
// An empty handler restores the default, which writes "title: text" and a
// line feed to stderr: a CR LF in the text becomes a line feed, and every
// control character inside a name is written as an escape (\r, \n, \t, or
// \xNN), so a name can neither break the line nor forge another.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

// Shows a modal box; returns when the handler returns (the user pressed OK).
void ShowMessageBox(const MessageText& text, const std::string& title, int style);

// `text` as the default handler prints a name: control characters escaped.
std::string Escaped(std::string_view text);

// ---------------------------------------------------------------------------
// System calls
// ---------------------------------------------------------------------------
//
// Each function makes the system call of the same name and gives what it
// gives: -1 (or nullptr) with errno set on failure. Calls that can be
// interrupted are retried on EINTR. Descriptors are opened close-on-exec.

int Open(const char* path, int flags, mode_t mode = 0);
int OpenAt(int dirfd, const char* name, int flags, mode_t mode = 0);
int Close(int fd);
ssize_t Read(int fd, void* buffer, std::size_t size);
ssize_t Pread(int fd, void* buffer, std::size_t size, off_t offset);
ssize_t Write(int fd, const void* data, std::size_t size);
// Copies up to `size` bytes from `in` at *inOffset (advanced) to `out` at its
// position, in the kernel; 0 at the end of `in`.
ssize_t CopyFileRange(int in, off_t* inOffset, int out, std::size_t size);
int Fsync(int fd);
// Starts writing the file's dirty pages from `offset` on to disk without
// waiting for them (sync_file_range with SYNC_FILE_RANGE_WRITE); a later
// Fsync then has less to wait for.
int StartWriteback(int fd, off_t offset, off_t size);
int Fstat(int fd, struct stat* st);
int StatAt(int dirfd, const char* name, struct stat* st, int flags);
int Fchmod(int fd, mode_t mode);
int Fchown(int fd, uid_t owner, gid_t group);
int RenameAt(int fromDir, const char* from, int toDir, const char* to);
int UnlinkAt(int dirfd, const char* name, int flags);
int Flock(int fd, int operation);
ssize_t ReadLinkAt(int dirfd, const char* name, char* buffer, std::size_t size);
// The names in the directory open as `dirfd` ("." and ".." left out); 0, or
// -1 with errno. The descriptor stays open and usable.
int ListDirectory(int dirfd, std::vector<std::string>& names);

// "path: reason" for a message box, e.g. "ui.ini: Is a directory".
std::string DescribeError(const std::string& path, std::error_code error);

// The calls above, for naming one in a fault.
enum class Call {
  Open,  // Open and OpenAt
  Close,
  Read,  // Read and Pread
  Write,
  CopyFileRange,
  Fsync,
  StartWriteback,
  Stat,  // Fstat and StatAt
  Fchmod,
  Fchown,
  Rename,
  Unlink,
  Flock,
  ReadLink,
  ListDirectory,
};

// A failure a test arms for a call: the call lets `after` calls through, then
// fails with `error` from then on. With `partial`, the first failing Write or
// CopyFileRange moves half its bytes and reports that short count; the calls
// after it fail, as a filling disk does.
struct Fault {
  Call call;
  int error;
  int after = 0;
  bool partial = false;
};

// Arms `fault` (several may be armed at once, one per call); ClearFaults
// disarms them all. Meant for tests; a process without armed faults pays one
// relaxed atomic load per call.
void InjectFault(const Fault& fault);
void ClearFaults();

// How many times `call` has been made in this process, for tests that check
// a step happens (such as syncing a folder).
std::uint64_t CallsMade(Call call);

// Arms a fault for its lifetime.
class ScopedFault {
 public:
  explicit ScopedFault(const Fault& fault) { InjectFault(fault); }
  ~ScopedFault() { ClearFaults(); }
  ScopedFault(const ScopedFault&) = delete;
  ScopedFault& operator=(const ScopedFault&) = delete;
};

}  // namespace platform
