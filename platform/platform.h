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

// Writes a new version of a file without ever exposing a partial one: the
// bytes go to a new temporary file in the same directory, which Commit()
// renames over the target. An existing target's permission bits are kept; a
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

}  // namespace platform
