// The Windows side of the seam: each operation in the system's own (W) calls,
// paths in UTF-8 outside and UTF-16 inside, each call made through its row of
// this side's table.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "platform.h"
#include "calls.h"

// The C runtime's own split of the UTF-16 command line, as a wmain receives
// it (msvcrt.dll's; its last argument is a _startupinfo, one int).
extern "C" int __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** environment,
                              int expandWildcards, int* startInfo);

namespace platform {
namespace {

// ---------------------------------------------------------------------------
// Errors: the system's code, worded by FormatMessageW, compared as errno
// values where one means the same. A failing gate's error is an errno value
// marked with the bit Windows leaves to applications' own codes.

constexpr DWORD kFaultBit = DWORD{1} << 29;

class WindowsCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "windows"; }

  std::string message(int code) const override {
    // Said in words that name the cause: Windows' own ("being used by
    // another process") Wine words as "Sharing violation.".
    if (code == ERROR_SHARING_VIOLATION) return "The file is in use by another program";
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
            FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring wide = length ? std::wstring(text, length) : std::wstring();
    if (text) LocalFree(text);
    while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' '))
      wide.pop_back();
    if (wide.empty()) return "Windows error " + std::to_string(code);
    return Utf8(wide);
  }

  std::error_condition default_error_condition(int code) const noexcept override {
    switch (static_cast<DWORD>(code)) {
      case ERROR_FILE_NOT_FOUND:
      case ERROR_PATH_NOT_FOUND:
      case ERROR_BAD_NETPATH:
      case ERROR_INVALID_DRIVE:
        return std::errc::no_such_file_or_directory;
      case ERROR_ACCESS_DENIED:
      case ERROR_WRITE_PROTECT:
        return std::errc::permission_denied;
      case ERROR_FILE_EXISTS:
      case ERROR_ALREADY_EXISTS:
        return std::errc::file_exists;
      case ERROR_SHARING_VIOLATION:
      case ERROR_LOCK_VIOLATION:
        return std::errc::device_or_resource_busy;
      case ERROR_DISK_FULL:
      case ERROR_HANDLE_DISK_FULL:
        return std::errc::no_space_on_device;
      case ERROR_DIRECTORY:
        return std::errc::not_a_directory;
      case ERROR_DIR_NOT_EMPTY:
        return std::errc::directory_not_empty;
      case ERROR_NOT_SAME_DEVICE:
        return std::errc::cross_device_link;
      case ERROR_NOT_SUPPORTED:
      case ERROR_INVALID_FUNCTION:
        return std::errc::not_supported;
      case ERROR_FILENAME_EXCED_RANGE:
        return std::errc::filename_too_long;
      case ERROR_INVALID_NAME:
      case ERROR_INVALID_PARAMETER:
        return std::errc::invalid_argument;
      case ERROR_CANT_RESOLVE_FILENAME:
        return std::errc::too_many_symbolic_link_levels;
      default:
        return {code, *this};
    }
  }
};

const std::error_category& Windows() {
  static const WindowsCategory category;
  return category;
}

std::error_code SystemError(DWORD code) {
  if (code & kFaultBit) return {static_cast<int>(code & ~kFaultBit), std::generic_category()};
  return {static_cast<int>(code), Windows()};
}
std::error_code LastError() { return SystemError(GetLastError()); }
// The error of a C runtime call.
std::error_code RuntimeError() { return {errno, std::generic_category()}; }

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

// ---------------------------------------------------------------------------
// The table of system calls (see calls.h)

namespace sys {

void SetFaultError(int error) { SetLastError(kFaultBit | static_cast<DWORD>(error)); }

namespace {

// INVALID_HANDLE_VALUE and INVALID_FILE_ATTRIBUTES, as a row keeps a failure.
constexpr std::intptr_t kInvalidHandle = -1;
constexpr std::intptr_t kInvalidAttributes = 0xFFFFFFFF;

constinit SystemCall<HANDLE(const wchar_t*, DWORD, DWORD, DWORD, DWORD)> CreateFileW{
    "CreateFileW", Call::Open,
    [](const wchar_t* path, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
      return ::CreateFileW(path, access, share, nullptr, disposition, flags, nullptr);
    }, kInvalidHandle};
// Opening a file to write and no more asks whether a plain write would be
// let by its access control list.
constinit SystemCall<HANDLE(const wchar_t*)> CreateFileToWrite{
    "CreateFileW(FILE_WRITE_DATA)", Call::Access, [](const wchar_t* path) {
      return ::CreateFileW(path, FILE_WRITE_DATA, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    }, kInvalidHandle};
constinit SystemCall<BOOL(HANDLE), OnFault::MadeAnyway> CloseHandle{
    "CloseHandle", Call::Close, [](HANDLE handle) { return ::CloseHandle(handle); }, FALSE};
constinit SystemCall<BOOL(HANDLE, void*, DWORD, DWORD*, OVERLAPPED*)> ReadFile{
    "ReadFile", Call::Read,
    [](HANDLE file, void* buffer, DWORD size, DWORD* got, OVERLAPPED* at) {
      return ::ReadFile(file, buffer, size, got, at);
    }, FALSE};
constinit SystemCall<BOOL(HANDLE, const void*, DWORD, DWORD*), OnFault::Halved, 2> WriteFile{
    "WriteFile", Call::Write, [](HANDLE file, const void* data, DWORD size, DWORD* done) {
      return ::WriteFile(file, data, size, done, nullptr);
    }, FALSE};
constinit SystemCall<BOOL(HANDLE)> FlushFileBuffers{
    "FlushFileBuffers", Call::Sync, [](HANDLE file) { return ::FlushFileBuffers(file); }, FALSE};
constinit SystemCall<BOOL(HANDLE, BY_HANDLE_FILE_INFORMATION*)> GetFileInformationByHandle{
    "GetFileInformationByHandle", Call::Stat,
    [](HANDLE file, BY_HANDLE_FILE_INFORMATION* facts) {
      return ::GetFileInformationByHandle(file, facts);
    }, FALSE};
constinit SystemCall<BOOL(HANDLE, FILE_BASIC_INFO*)> GetBasicInfo{
    "GetFileInformationByHandleEx(FileBasicInfo)", Call::Stat,
    [](HANDLE file, FILE_BASIC_INFO* basic) {
      return ::GetFileInformationByHandleEx(file, FileBasicInfo, basic, sizeof *basic);
    }, FALSE};
constinit SystemCall<DWORD(HANDLE)> GetFileType{
    "GetFileType", Call::Stat, [](HANDLE file) { return ::GetFileType(file); },
    FILE_TYPE_UNKNOWN};
constinit SystemCall<DWORD(HANDLE, wchar_t*, DWORD, DWORD)> GetFinalPathNameByHandleW{
    "GetFinalPathNameByHandleW", Call::Stat,
    [](HANDLE file, wchar_t* path, DWORD size, DWORD flags) {
      return ::GetFinalPathNameByHandleW(file, path, size, flags);
    }, 0};
constinit SystemCall<DWORD(const wchar_t*, DWORD, wchar_t*)> GetFullPathNameW{
    "GetFullPathNameW", Call::Stat, [](const wchar_t* path, DWORD size, wchar_t* full) {
      return ::GetFullPathNameW(path, size, full, nullptr);
    }, 0};
constinit SystemCall<DWORD(const wchar_t*, wchar_t*, DWORD)> GetLongPathNameW{
    "GetLongPathNameW", Call::Stat, [](const wchar_t* path, wchar_t* full, DWORD size) {
      return ::GetLongPathNameW(path, full, size);
    }, 0};
constinit SystemCall<DWORD(DWORD, wchar_t*)> GetCurrentDirectoryW{
    "GetCurrentDirectoryW", Call::Stat,
    [](DWORD size, wchar_t* path) { return ::GetCurrentDirectoryW(size, path); }, 0};
constinit SystemCall<DWORD(const wchar_t*)> GetFileAttributesW{
    "GetFileAttributesW", Call::Stat,
    [](const wchar_t* path) { return ::GetFileAttributesW(path); }, kInvalidAttributes};
constinit SystemCall<BOOL(HANDLE, FILE_BASIC_INFO*)> SetBasicInfo{
    "SetFileInformationByHandle(FileBasicInfo)", Call::SetMode,
    [](HANDLE file, FILE_BASIC_INFO* basic) {
      return ::SetFileInformationByHandle(file, FileBasicInfo, basic, sizeof *basic);
    }, FALSE};
// Marks the open file to go when its last handle closes, or to stay.
constinit SystemCall<BOOL(HANDLE, BOOL)> SetDisposition{
    "SetFileInformationByHandle(FileDispositionInfo)", Call::Remove, [](HANDLE file, BOOL go) {
      FILE_DISPOSITION_INFO disposition{};
      disposition.DeleteFile = go;
      return ::SetFileInformationByHandle(file, FileDispositionInfo, &disposition,
                                          sizeof disposition);
    }, FALSE};
constinit SystemCall<BOOL(const wchar_t*)> DeleteFileW{
    "DeleteFileW", Call::Remove, [](const wchar_t* path) { return ::DeleteFileW(path); }, FALSE};
constinit SystemCall<BOOL(const wchar_t*, const wchar_t*)> MoveFileExW{
    "MoveFileExW", Call::Rename, [](const wchar_t* from, const wchar_t* to) {
      return ::MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    }, FALSE};
// The standard streams, as the C runtime keeps them.
constinit SystemCall<HANDLE(const wchar_t*, WIN32_FIND_DATAW*)> FindFirstFileW{
    "FindFirstFileW", Call::Open,
    [](const wchar_t* pattern, WIN32_FIND_DATAW* found) { return ::FindFirstFileW(pattern, found); },
    -1};
constinit SystemCall<BOOL(HANDLE, WIN32_FIND_DATAW*)> FindNextFileW{
    "FindNextFileW", Call::Read,
    [](HANDLE search, WIN32_FIND_DATAW* found) { return ::FindNextFileW(search, found); }, FALSE};
constinit SystemCall<BOOL(HANDLE), OnFault::MadeAnyway> FindClose{
    "FindClose", Call::Close, [](HANDLE search) { return ::FindClose(search); }, FALSE};
constinit SystemCall<HANDLE(DWORD)> GetStdHandle{
    "GetStdHandle", Call::Stat, [](DWORD which) { return ::GetStdHandle(which); },
    kInvalidHandle};
constinit SystemCall<BOOL(DWORD)> AttachConsole{
    "AttachConsole", Call::Open, [](DWORD process) { return ::AttachConsole(process); }, FALSE};
constinit SystemCall<FILE*(const char*, const char*, FILE*)> freopen{
    "freopen", Call::Open,
    [](const char* path, const char* mode, FILE* stream) { return std::freopen(path, mode, stream); },
    0};
constinit SystemCall<intptr_t(int)> get_osfhandle{
    "_get_osfhandle", Call::Stat, [](int fd) { return ::_get_osfhandle(fd); }, -1};
constinit SystemCall<int(int, int)> setmode{
    "_setmode", Call::SetMode, [](int fd, int mode) { return ::_setmode(fd, mode); }, -1};
constinit SystemCall<int(const char*, int)> open{
    "_open", Call::Open, [](const char* path, int flags) { return ::_open(path, flags); }, -1};
constinit SystemCall<int(int, int)> dup2{
    "_dup2", Call::Open, [](int from, int to) { return ::_dup2(from, to); }, -1};
constinit SystemCall<int(int), OnFault::MadeAnyway> close{
    "_close", Call::Close, [](int fd) { return ::_close(fd); }, -1};
constinit SystemCall<int(int, void*, unsigned)> read{
    "_read", Call::Read,
    [](int fd, void* buffer, unsigned size) { return ::_read(fd, buffer, size); }, -1};
constinit SystemCall<int(int, const void*, unsigned), OnFault::Halved, 2> write{
    "_write", Call::Write,
    [](int fd, const void* data, unsigned size) { return ::_write(fd, data, size); }, -1};

Row* const kTable[] = {
    &CreateFileW, &CreateFileToWrite, &CloseHandle, &ReadFile, &WriteFile, &FlushFileBuffers,
    &GetFileInformationByHandle, &GetBasicInfo, &GetFileType, &GetFinalPathNameByHandleW,
    &GetFullPathNameW, &GetLongPathNameW, &GetCurrentDirectoryW, &GetFileAttributesW,
    &SetBasicInfo, &SetDisposition, &DeleteFileW, &MoveFileExW, &FindFirstFileW, &FindNextFileW,
    &FindClose, &GetStdHandle, &AttachConsole,
    &freopen, &get_osfhandle, &setmode, &open, &dup2, &close, &read, &write,
};

}  // namespace

std::span<Row* const> Table() { return kTable; }

}  // namespace sys

namespace {

// ---------------------------------------------------------------------------
// Paths

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Where the last name of `path` begins; the part before it is its folder.
std::size_t LastNameAt(const std::string& path) {
  std::size_t at = path.size();
  while (at > 0 && !IsSeparator(path[at - 1]) && path[at - 1] != ':') --at;
  return at;
}

// The folder part of `path`: "." for a bare name, a root (such as "C:\" or
// "\\server\share\") with its separator, any other folder without.
std::string DirOf(const std::string& path) {
  const std::size_t at = LastNameAt(path);
  if (at == 0) return ".";
  std::string folder = path.substr(0, at);
  if (folder.back() == ':') return folder.append(".");  // "C:name": the drive's current folder
  std::string trimmed = folder;
  while (trimmed.size() > 1 && IsSeparator(trimmed.back())) trimmed.pop_back();
  // A root keeps its separator: "\", "C:\", "\\server\share\", "\\?\C:\".
  const bool driveRoot = trimmed.size() >= 2 && trimmed.back() == ':';
  std::size_t separators = 0;
  for (const char c : trimmed) separators += IsSeparator(c) ? 1 : 0;
  const bool uncRoot = trimmed.size() > 2 && IsSeparator(trimmed[0]) && IsSeparator(trimmed[1]) &&
                       separators <= 3 && trimmed.find('?') == std::string::npos;
  if (trimmed.size() == 1 && IsSeparator(trimmed[0])) return trimmed;
  if (driveRoot || uncRoot) trimmed.push_back('\\');
  return trimmed;
}

std::string BaseOf(const std::string& path) { return path.substr(LastNameAt(path)); }

std::string FolderPath(const Folder& folder) { return folder.path(); }

// Opens `path` as CreateFileW does, with no security attributes or template.
HANDLE OpenPath(const std::string& path, DWORD access, DWORD share, DWORD disposition,
                DWORD flags) {
  return sys::CreateFileW(Wide(path).c_str(), access, share, disposition, flags);
}

// Opens what stands at `path` to ask about it only (no reading or writing):
// links followed, or the link itself with `noFollow`.
HANDLE OpenToLook(const std::string& path, bool noFollow) {
  return OpenPath(path, FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | (noFollow ? FILE_FLAG_OPEN_REPARSE_POINT : 0));
}

// True for a name of a device or pipe ("NUL", "\\.\pipe\x"): looked at by
// its name alone, never opened, since opening may connect or wait.
bool IsDeviceName(const std::string& path) {
  const std::wstring wide = Wide(path);
  wchar_t full[MAX_PATH];
  const DWORD n = sys::GetFullPathNameW(wide.c_str(), MAX_PATH, full);
  if (n == 0 || n >= MAX_PATH) return false;
  return std::wstring_view(full, n).starts_with(L"\\\\.\\");
}

std::int64_t Nanoseconds(LARGE_INTEGER time) { return time.QuadPart * 100; }

std::error_code InfoOf(HANDLE file, Info& info) {
  info = {};
  BY_HANDLE_FILE_INFORMATION facts;
  FILE_BASIC_INFO times;
  if (!sys::GetFileInformationByHandle(file, &facts) || !sys::GetBasicInfo(file, &times)) {
    return LastError();
  }
  if (facts.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    info.kind = Kind::Directory;
  } else if (facts.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    info.kind = Kind::Link;  // only when opened without following it
  } else if (sys::GetFileType(file) != FILE_TYPE_DISK) {
    info.kind = Kind::Other;
  } else {
    info.kind = Kind::Regular;
  }
  // mingw's st_ino is always 0: the file's identity is the volume and index.
  info.size = (std::uint64_t{facts.nFileSizeHigh} << 32) | facts.nFileSizeLow;
  info.id = {facts.dwVolumeSerialNumber,
             (std::uint64_t{facts.nFileIndexHigh} << 32) | facts.nFileIndexLow};
  info.modified = Nanoseconds(times.LastWriteTime);
  info.changed = Nanoseconds(times.ChangeTime);
  return {};
}

// What stands at `path`; Missing and no error when nothing does.
std::error_code InfoAt(const std::string& path, bool noFollow, Info& info) {
  info = {};
  if (IsDeviceName(path)) {
    info.kind = Kind::Other;
    return {};
  }
  const Handle file(OpenToLook(path, noFollow));
  if (!file.IsOpen()) {
    const std::error_code error = LastError();
    if (error == std::errc::no_such_file_or_directory) return {};
    return error;
  }
  return InfoOf(file.native(), info);
}

// The path a handle's file has now, as the system resolved it ("\\?\"
// dropped where the path needs no such prefix).
std::error_code FinalPath(HANDLE file, std::string& path) {
  wchar_t buffer[32768];
  const DWORD n = sys::GetFinalPathNameByHandleW(file, buffer, 32768,
                                                 FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (n == 0 || n >= 32768) return LastError();
  std::wstring_view text(buffer, n);
  if (text.starts_with(L"\\\\?\\UNC\\")) {
    path = "\\\\" + Utf8(text.substr(8));
  } else if (text.starts_with(L"\\\\?\\") && n < MAX_PATH) {
    path = Utf8(text.substr(4));
  } else {
    path = Utf8(text);
  }
  return {};
}

// The absolute path of the folder at `path`, resolved as the system opens it.
std::error_code ResolveFolder(const std::string& path, std::string& resolved) {
  // The system reads the path as it opens it: "." and ".." by name first,
  // then links, as every program on Windows sees it.
  const Handle folder(OpenToLook(path.empty() ? "." : path, /*noFollow=*/false));
  if (!folder.IsOpen()) return LastError();
  Info info;
  std::error_code error = InfoOf(folder.native(), info);
  if (!error && info.kind != Kind::Directory) error = SystemError(ERROR_DIRECTORY);
  if (!error) error = FinalPath(folder.native(), resolved);
  return error;
}

// ---------------------------------------------------------------------------
// Turns: a lock file created new and kept open, shared with nobody, by its
// holder. Windows closes the handle however the holder ends; the lock file
// then stays, and the next writer, able to open it at last, takes it over.

// What looking at an existing lock found.
enum class Holder { Gone, Alive, Unknown, InTheWay };

// Whether a folder, link, device or pipe stands at `path` (its kind then
// in `obstacle`): nothing but a regular file is ever opened at a lock's or
// temporary file's name.
bool InTheWay(const std::string& path, Obstacle& obstacle) {
  Info there;
  if (InfoAt(path, /*noFollow=*/true, there) || there.kind == Kind::Regular ||
      there.kind == Kind::Missing) {
    return false;
  }
  obstacle.kind = there.kind;
  return true;
}

// Removes a regular file at the temporary name `temporary` (a power failure
// leaves one that was to go when closed). Anything else there keeps the
// turn.
std::error_code ClearTemporary(const Folder& folder, const std::string& temporary,
                               Obstacle& obstacle) {
  const std::string path = JoinPath(FolderPath(folder), temporary);
  obstacle = {temporary};
  if (InTheWay(path, obstacle)) return SystemError(ERROR_FILE_EXISTS);
  if (sys::DeleteFileW(Wide(path).c_str())) return {};
  const DWORD code = GetLastError();
  if (code == ERROR_FILE_NOT_FOUND) return {};
  return SystemError(code);
}

// The index of the open file `file` on its volume, as FileId::index has it.
std::error_code IndexOf(HANDLE file, std::uint64_t& index) {
  Info info;
  if (const std::error_code error = InfoOf(file, info)) return error;
  index = info.id.index;
  return {};
}

// Takes over a lock whose holder has ended: removes the temporary file of
// that lock, then the lock. Alive while a holder keeps it open (or while it
// is being removed, or this process may not open it).
Holder TakeOver(const Folder& folder, const std::string& lockName, std::error_code& error,
                Obstacle& obstacle) {
  const std::string lockPath = JoinPath(FolderPath(folder), lockName);
  // Only a regular file is opened there; a held lock may not even be looked
  // at (Wine refuses), which is no obstacle.
  if (InTheWay(lockPath, obstacle)) {
    error = SystemError(ERROR_FILE_EXISTS);
    return Holder::InTheWay;
  }
  Handle lock(OpenPath(lockPath, GENERIC_READ | DELETE, 0, OPEN_EXISTING,
                       FILE_FLAG_OPEN_REPARSE_POINT));
  if (!lock.IsOpen()) {
    error = LastError();
    if (error == std::errc::no_such_file_or_directory) return Holder::Gone;
    if (error == std::errc::device_or_resource_busy || error == std::errc::permission_denied)
      return Holder::Alive;
    return Holder::Unknown;
  }
  std::uint64_t index = 0;
  if ((error = IndexOf(lock.native(), index))) return Holder::Unknown;
  if ((error = ClearTemporary(folder, TemporaryNameOf(lockName, index), obstacle))) {
    return Holder::InTheWay;
  }
  obstacle = {lockName};
  if (!sys::SetDisposition(lock.native(), TRUE)) {
    error = LastError();
    return Holder::Unknown;
  }
  lock.Close();
  return Holder::Gone;
}

// ---------------------------------------------------------------------------
// Ending

void (*gCleanup)() = nullptr;

BOOL WINAPI OnConsoleEvent(DWORD) {
  if (gCleanup) gCleanup();
  return FALSE;  // then the default: the program ends as it would have
}

}  // namespace

// ---------------------------------------------------------------------------
// Handles and facts

bool Handle::IsOpen() const { return native_ != kNone && native_ != nullptr; }

void Handle::Close() {
  if (!IsOpen()) return;
  sys::CloseHandle(native_);
  native_ = kNone;
}

// ---------------------------------------------------------------------------
// Folders and locations

std::error_code OpenFolder(const std::string& path, Folder& folder) {
  // Without FILE_SHARE_DELETE: while it is open the folder can be neither
  // renamed nor removed, so its path keeps naming the folder that was opened.
  Handle opened(OpenPath(path, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, kShareAll,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS));
  if (!opened.IsOpen()) return LastError();
  Info info;
  if (const std::error_code error = InfoOf(opened.native(), info)) return error;
  if (info.kind != Kind::Directory) return SystemError(ERROR_DIRECTORY);
  folder.path_ = path;
  folder.handle_ = std::move(opened);
  folder.listable_ = true;
  return {};
}

std::error_code LocateForChange(const std::string& path, Location& location) {
  if (path.empty()) return SystemError(ERROR_FILE_NOT_FOUND);
  std::string at = path;
  // A link is followed to the file it leads to (a dangling one is replaced
  // itself: Windows names no target for it here).
  Info info;
  if (!InfoAt(at, /*noFollow=*/true, info) && info.kind == Kind::Link) {
    const Handle target(OpenToLook(at, /*noFollow=*/false));
    std::string resolved;
    if (target.IsOpen() && !FinalPath(target.native(), resolved)) at = resolved;
  }
  location.folder = DirOf(at);
  location.name = BaseOf(at);
  // "folder\" names the folder itself (assign: GCC 12 warns wrongly on = ".").
  if (location.name.empty()) location.name.assign(1, '.');
  return {};
}

std::string AbsoluteFolder(const std::string& path) {
  std::string resolved;
  if (!ResolveFolder(path, resolved)) return resolved;
  // A folder that does not exist (yet): made absolute and normalised by name,
  // as std::filesystem::absolute does it.
  std::filesystem::path absolute(Wide(path.empty() ? "." : path));
  if (!absolute.is_absolute()) {
    std::wstring_view given = absolute.native();
    if (absolute.has_root_directory()) {
      // Separators at the start but the last, which GetFullPathNameW would
      // read as a server's name.
      given.remove_prefix(std::min(given.size(), given.find_first_not_of(L"/\\")) - 1);
    }
    const std::wstring text(given);
    wchar_t full[32768];
    const DWORD n = sys::GetFullPathNameW(text.c_str(), 32768, full);
    if (n == 0 || n >= 32768) return path;
    absolute = std::wstring(full, n);
  }
  return Utf8(absolute.lexically_normal().make_preferred().native());
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return IsSeparator(folder.back()) ? folder + name : folder + "\\" + name;
}

std::string WorkingFolder() {
  const DWORD size = sys::GetCurrentDirectoryW(0, nullptr);
  if (size == 0) return {};
  std::wstring path(size, L'\0');
  const DWORD n = sys::GetCurrentDirectoryW(size, path.data());
  if (n == 0 || n >= size) return {};
  path.resize(n);
  return Utf8(path);
}

// ---------------------------------------------------------------------------
// Reading

Kind KindAt(const std::string& path) {
  Info info;
  InfoAt(path, /*noFollow=*/false, info);
  return info.kind;
}

std::error_code OpenToRead(const std::string& path, Handle& file, Info& info) {
  info = {};
  // Looked at before opening: a device is never opened, its kind is enough.
  if (InfoAt(path, /*noFollow=*/false, info)) {
    info = {};
    return {};  // what cannot be looked up is missing to a reader
  }
  if (info.kind != Kind::Regular) return {};
  // Readers share everything, deletion too: a writer's replace may put a new
  // file in this name while the old one is read.
  Handle opened(OpenPath(path, GENERIC_READ, kShareAll, OPEN_EXISTING, 0));
  if (!opened.IsOpen()) {
    info = {};
    const std::error_code error = LastError();
    if (error == std::errc::no_such_file_or_directory) return {};
    return error;
  }
  file = std::move(opened);
  return Stat(file, info);
}

std::error_code InfoAt(const Folder& folder, const std::string& name, Info& info) {
  return InfoAt(JoinPath(FolderPath(folder), name), /*noFollow=*/true, info);
}

std::error_code OpenToReadAt(const Folder& folder, const std::string& name, Handle& file,
                             Info& info) {
  const std::string path = JoinPath(FolderPath(folder), name);
  if (const std::error_code error = InfoAt(path, /*noFollow=*/true, info)) return error;
  if (info.kind != Kind::Regular) return {};
  Handle opened(OpenPath(path, GENERIC_READ, kShareAll, OPEN_EXISTING,
                         FILE_FLAG_OPEN_REPARSE_POINT));
  if (!opened.IsOpen()) {
    info = {};
    const std::error_code error = LastError();
    if (error == std::errc::no_such_file_or_directory) return {};
    return error;
  }
  file = std::move(opened);
  return Stat(file, info);
}

std::error_code ReadAt(const Handle& file, std::uint64_t offset, void* buffer, std::size_t size,
                       std::size_t& got) {
  got = 0;
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD n = 0;
  const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
  if (!sys::ReadFile(file.native(), buffer, want, &n, &at)) {
    if (GetLastError() == ERROR_HANDLE_EOF) return {};
    return LastError();
  }
  got = n;
  return {};
}

std::error_code Stat(const Handle& file, Info& info) { return InfoOf(file.native(), info); }

std::error_code MayWrite(const Folder& folder, const std::string& name) {
  const std::wstring path = Wide(JoinPath(FolderPath(folder), name));
  const DWORD attributes = sys::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return LastError();
  // A read-only file refuses a plain write; so does one whose access list
  // denies this user writing, which opening it for writing (and no more) tells.
  if (attributes & FILE_ATTRIBUTE_READONLY) return SystemError(ERROR_ACCESS_DENIED);
  const Handle probe(sys::CreateFileToWrite(path.c_str()));
  if (!probe.IsOpen()) {
    const DWORD code = GetLastError();
    // Kept open by a program that shares no writing: the replace waits for it.
    if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION) return {};
    return SystemError(code);
  }
  return {};
}

// ---------------------------------------------------------------------------
// A file's bytes seen in memory

// Not on Windows: a file mapped into memory cannot be replaced while it is
// mapped, so every writer's replace would wait for the readers. The bytes
// are read with ReadAt.
struct FileView::Impl {};

FileView::FileView() : impl_(std::make_unique<Impl>()) {}
FileView::~FileView() = default;
std::error_code FileView::Open(const Handle&, std::uint64_t) {
  return std::make_error_code(std::errc::not_supported);
}
bool FileView::IsOpen() const { return false; }
const char* FileView::data() const { return nullptr; }
std::uint64_t FileView::size() const { return 0; }
void FileView::Reach(std::uint64_t, std::uint64_t) {}
bool FileView::Whole() const { return false; }

// ---------------------------------------------------------------------------
// Turns

void Turn::GiveBack() {
  if (!lock_.IsOpen()) return;
  // Marked to go while still held, so no taker can mistake it for a dead
  // writer's; closing it then removes it.
  sys::SetDisposition(lock_.native(), TRUE);
  lock_.Close();
}

std::string LockNameOf(const Folder& folder, const std::string& name) {
  // The name as the folder keeps it: a short (8.3) name or another case
  // reaches the file its long name does, where the file exists; else the
  // name as Windows reads a path (trailing dots and spaces dropped).
  std::wstring kept = Wide(JoinPath(FolderPath(folder), name));
  static thread_local wchar_t buffer[32768];
  DWORD n = sys::GetFullPathNameW(kept.c_str(), 32768, buffer);
  if (n > 0 && n < 32768) kept.assign(buffer, n);
  n = sys::GetLongPathNameW(kept.c_str(), buffer, 32768);
  if (n > 0 && n < 32768) kept.assign(buffer, n);
  kept = Wide(BaseOf(Utf8(kept)));
  // Upper-cased as the system compares names where case is ignored, then
  // lower-cased, so that a name of ASCII letters keeps its small letters.
  for (const DWORD flag : {LCMAP_UPPERCASE, LCMAP_LOWERCASE}) {
    if (kept.empty()) break;
    std::wstring mapped(kept.size() * 2 + 8, L'\0');
    const int m = LCMapStringEx(LOCALE_NAME_INVARIANT, flag, kept.c_str(), static_cast<int>(kept.size()),
                                mapped.data(), static_cast<int>(mapped.size()), nullptr, nullptr, 0);
    if (m > 0) kept.assign(mapped.data(), static_cast<std::size_t>(m));
  }
  return CompanionName(Utf8(kept), ".lock");
}

// A lock held open, shared with nobody, can be neither removed nor replaced:
// the turn is held for as long as its handle is open.
bool StillHeld(const Turn& turn) { return turn.lock_.IsOpen(); }

std::error_code TryTakeTurn(const Folder& folder, const std::string& name, Turn& turn,
                            bool& taken, Obstacle& obstacle) {
  taken = false;
  turn.GiveBack();
  std::string lockName = LockNameOf(folder, name);
  for (int attempt = 0; attempt < 8; ++attempt) {
    obstacle = {lockName};
    const std::string lockPath = JoinPath(FolderPath(folder), lockName);
    // Created new and shared with nobody: only its holder can open it.
    Handle lock(OpenPath(lockPath, GENERIC_READ | GENERIC_WRITE | DELETE, 0, CREATE_NEW,
                         FILE_ATTRIBUTE_HIDDEN));
    if (lock.IsOpen()) {
      std::uint64_t index = 0;
      if (const std::error_code error = IndexOf(lock.native(), index)) {
        sys::SetDisposition(lock.native(), TRUE);
        return error;
      }
      turn.folder_ = folder.handle().native();
      turn.lockName_ = lockName;
      turn.temporaryName_ = TemporaryNameOf(lockName, index);
      turn.lock_ = std::move(lock);
      // The name may have come to lead elsewhere since the lock's name was
      // made from it (the file made, removed or renamed): taken under the
      // turn that name now has, or not at all.
      if (std::string now = LockNameOf(folder, name); now != lockName) {
        turn.GiveBack();
        lockName = std::move(now);
        continue;
      }
      if (const std::error_code error = ClearTemporary(folder, turn.temporaryName_, obstacle)) {
        turn.GiveBack();
        return error;
      }
      taken = true;
      return {};
    }
    std::error_code error = LastError();
    if (error == std::errc::permission_denied) {
      // A folder that takes no new files, a folder at the lock's name, or a
      // lock being removed this moment (which refuses every open): wait for
      // the last.
      Info there;
      if (InfoAt(lockPath, /*noFollow=*/true, there)) return {};
      if (there.kind == Kind::Missing) return error;
      if (there.kind == Kind::Regular) return {};
      obstacle.kind = there.kind;
      return SystemError(ERROR_FILE_EXISTS);
    }
    if (error != std::errc::file_exists) return error;
    switch (TakeOver(folder, lockName, error, obstacle)) {
      case Holder::Gone:
        continue;
      case Holder::Alive:
        return {};
      case Holder::Unknown:
      case Holder::InTheWay:
        return error;
    }
  }
  return {};  // the lock kept changing hands: wait like for a live writer
}

std::string UserName(std::uint32_t uid) { return std::to_string(uid); }

// ---------------------------------------------------------------------------
// Writing

std::error_code CreatePrivate(const Folder& folder, const std::string& name, Handle& file) {
  // Shared with nobody but the replace (which renames it while it is open),
  // and marked to go when its handle closes: a writer that ends before its
  // replace, however it ends, leaves no temporary file. KeepAttributes or
  // GiveNewFileAttributes, the last steps before the replace, make it stay.
  Handle created(OpenPath(JoinPath(FolderPath(folder), name),
                          GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, CREATE_NEW,
                          FILE_ATTRIBUTE_HIDDEN));
  if (!created.IsOpen()) return LastError();
  file = std::move(created);
  if (!sys::SetDisposition(file.native(), TRUE)) return LastError();
  return {};
}

std::error_code Write(const Handle& file, const void* data, std::size_t size, std::size_t& done) {
  done = 0;
  DWORD n = 0;
  const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
  if (!sys::WriteFile(file.native(), data, want, &n)) return LastError();
  done = n;
  return {};
}

std::error_code CopyRange(const Handle&, std::uint64_t&, const Handle&, std::size_t,
                          std::size_t& done) {
  done = 0;
  return std::make_error_code(std::errc::not_supported);  // copied through memory
}

std::error_code StartWriteback(const Handle&, std::uint64_t, std::uint64_t) {
  return {};  // Windows writes back by itself; the Sync waits for it
}

std::error_code Sync(const Handle& file) {
  if (!sys::FlushFileBuffers(file.native())) return LastError();
  return {};
}

std::error_code SyncFolder(const Folder&, const Handle&) {
  // The replace was made with MOVEFILE_WRITE_THROUGH: it returned once the
  // rename was on disk. A folder cannot be flushed on its own, so no call
  // is made here.
  return {};
}

namespace {

// Gives the temporary file `attributes` and makes it stay when closed.
std::error_code SetStaying(const Handle& temporary, FILE_BASIC_INFO& attributes) {
  if (!sys::SetBasicInfo(temporary.native(), &attributes) ||
      !sys::SetDisposition(temporary.native(), FALSE)) {
    return LastError();
  }
  return {};
}

}  // namespace

std::error_code KeepAttributes(const Handle& old, const Handle& temporary) {
  FILE_BASIC_INFO was;
  if (!sys::GetBasicInfo(old.native(), &was)) return LastError();
  // Hidden, system, archive, not indexed and the like stay; read-only never
  // gets here (MayWrite refuses it), and the times are the new version's.
  FILE_BASIC_INFO now{};
  now.FileAttributes = was.FileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                             FILE_ATTRIBUTE_ARCHIVE |
                                             FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
  if (now.FileAttributes == 0) now.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  return SetStaying(temporary, now);
}

std::error_code GiveNewFileAttributes(const Handle& temporary) {
  // A file made directly would be neither hidden nor anything else.
  FILE_BASIC_INFO now{};
  now.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  return SetStaying(temporary, now);
}

std::error_code Replace(const Folder& folder, const std::string& from, const std::string& to) {
  const std::wstring source = Wide(JoinPath(FolderPath(folder), from));
  const std::wstring target = Wide(JoinPath(FolderPath(folder), to));
  // A program that has the file open without sharing its deletion (a virus
  // scanner, an editor) holds the replace off for a moment: tried again for
  // up to 5 s (BusyRetry), then its error stands, or, where the file
  // is still open elsewhere, that it is in use.
  const auto deadline = std::chrono::steady_clock::now() + BusyRetry();
  for (;;) {
    if (sys::MoveFileExW(source.c_str(), target.c_str())) return {};
    const DWORD code = GetLastError();
    const bool busy = code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION ||
                      code == ERROR_ACCESS_DENIED;
    if (!busy) return SystemError(code);
    if (std::chrono::steady_clock::now() >= deadline) {
      // Windows says "access denied" for a file open elsewhere: asking to
      // delete it tells that case apart.
      const Handle probe(sys::CreateFileW(target.c_str(), DELETE, kShareAll, OPEN_EXISTING,
                                          FILE_FLAG_OPEN_REPARSE_POINT));
      if (probe.IsOpen()) return SystemError(code);
      const DWORD probed = GetLastError();
      return SystemError(probed == ERROR_SHARING_VIOLATION ? probed : code);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

std::error_code Remove(const Folder& folder, const std::string& name) {
  const std::wstring path = Wide(JoinPath(FolderPath(folder), name));
  if (!sys::DeleteFileW(path.c_str())) {
    const DWORD code = GetLastError();
    // DeleteFileW says "access denied" for a folder; say what it is.
    if (code == ERROR_ACCESS_DENIED) {
      const DWORD attributes = sys::GetFileAttributesW(path.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return std::make_error_code(std::errc::is_a_directory);
    }
    return SystemError(code);
  }
  return {};
}

// ---------------------------------------------------------------------------
// Ending

void OnTermination(void (*cleanup)()) {
  gCleanup = cleanup;
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

TerminationHeld::TerminationHeld() {}

TerminationHeld::~TerminationHeld() {}

FileSizeSignalHeld::FileSizeSignalHeld() {}

FileSizeSignalHeld::~FileSizeSignalHeld() {}

void IgnoreBrokenPipe() {}

void RemoveInHandler(NativeHandle folder, const char* name) {
  // A console event runs in a thread of its own: the folder's path is asked
  // for. Past the table and its gate, as a signal handler's is.
  wchar_t path[32768];
  const DWORD n = GetFinalPathNameByHandleW(folder, path, 32768, VOLUME_NAME_DOS);
  if (n == 0 || n >= 32768) return;
  std::wstring file(path, n);
  file += L'\\';
  file += Wide(name);
  ::DeleteFileW(file.c_str());
}

std::uint64_t ProcessId() { return GetCurrentProcessId(); }

// ---------------------------------------------------------------------------
// The command line and the standard streams

std::vector<std::string> Arguments(int, char**) {
  int count = 0;
  wchar_t** words = nullptr;
  wchar_t** environment = nullptr;
  int startInfo = 0;
  std::vector<std::string> arguments;
  // No wildcard expansion, as mingw-w64's start-up is built by default.
  if (__wgetmainargs(&count, &words, &environment, 0, &startInfo) < 0 || !words) return arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(Utf8(words[i]));
  return arguments;
}

bool GuardStandardStreams() {
  bool outputMissing = false;
  for (const int fd : {0, 1, 2}) {
    if (sys::get_osfhandle(fd) != -1) {
      sys::setmode(fd, _O_BINARY);
      continue;
    }
    const int opened = sys::open("NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
    if (opened >= 0) sys::setmode(opened, _O_BINARY);
    if (opened >= 0 && opened != fd) {
      sys::dup2(opened, fd);
      sys::close(opened);
    }
    if (fd == 1) outputMissing = true;
  }
  return outputMissing;
}

namespace {

bool Usable(DWORD which) {
  const HANDLE handle = sys::GetStdHandle(which);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

}  // namespace

bool UseStartingConsole() {
  if (!Usable(STD_OUTPUT_HANDLE) && !Usable(STD_ERROR_HANDLE)) {
    if (!sys::AttachConsole(ATTACH_PARENT_PROCESS)) return false;
    sys::freopen("CONOUT$", "w", stdout);
    sys::freopen("CONOUT$", "w", stderr);
  }
  // The same bytes as on Linux: no CR added before each LF.
  sys::setmode(_fileno(stdout), _O_BINARY);
  sys::setmode(_fileno(stderr), _O_BINARY);
  return true;
}

std::error_code WriteStandard(Stream stream, const void* data, std::size_t size,
                              std::size_t& done) {
  done = 0;
  const unsigned want = static_cast<unsigned>(std::min<std::size_t>(size, 1u << 30));
  const int n = sys::write(stream == Stream::Error ? 2 : 1, data, want);
  if (n < 0) return RuntimeError();
  done = static_cast<std::size_t>(n);
  return {};
}

std::error_code ReadStandardInput(void* buffer, std::size_t size, std::size_t& got) {
  got = 0;
  const unsigned want = static_cast<unsigned>(std::min<std::size_t>(size, 1u << 30));
  const int n = sys::read(0, buffer, want);
  if (n < 0) return RuntimeError();
  got = static_cast<std::size_t>(n);
  return {};
}

// ---------------------------------------------------------------------------
// Where things are

std::vector<std::string> FolderNames(const std::string& path) {
  std::vector<std::string> names;
  std::wstring pattern = Wide(path.empty() ? "." : path);
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW found;
  const HANDLE search = sys::FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring_view name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(Utf8(name));
  } while (sys::FindNextFileW(search, &found));
  sys::FindClose(search);
  return names;
}

std::optional<std::string> EnvironmentValue(const std::string& name) {
  const std::wstring wide = Wide(name);
  const DWORD size = GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
  if (size == 0) return std::nullopt;
  std::wstring value(size, L'\0');
  const DWORD n = GetEnvironmentVariableW(wide.c_str(), value.data(), size);
  if (n >= size) return std::nullopt;
  value.resize(n);
  return Utf8(value);
}

std::string HomeFolder() { return EnvironmentValue("USERPROFILE").value_or(""); }

std::vector<std::string> PreferredLanguages() {
  ULONG count = 0, size = 0;
  if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &size) || size == 0)
    return {};
  std::wstring list(size, L'\0');
  if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, list.data(), &size)) return {};
  // Names each ended by a NUL, the list by a second one.
  std::vector<std::string> names;
  for (std::size_t at = 0; at < list.size() && list[at] != L'\0';) {
    const std::size_t end = list.find(L'\0', at);
    names.push_back(Utf8(std::wstring_view(list).substr(at, end - at)));
    at = end + 1;
  }
  return names;
}

std::optional<std::string> RegistryText(RegistryRoot root, const std::string& key,
                                        const std::string& value, bool wow32) {
  const HKEY hive = root == RegistryRoot::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
  HKEY opened = nullptr;
  if (RegOpenKeyExW(hive, Wide(key).c_str(), 0,
                    KEY_QUERY_VALUE | (wow32 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY),
                    &opened) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  const std::wstring name = Wide(value);
  DWORD type = 0, bytes = 0;
  std::wstring text;
  LSTATUS status = RegQueryValueExW(opened, name.c_str(), nullptr, &type, nullptr, &bytes);
  if (status == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ)) {
    text.assign(bytes / sizeof(wchar_t) + 1, L'\0');
    status = RegQueryValueExW(opened, name.c_str(), nullptr, &type,
                              reinterpret_cast<BYTE*>(text.data()), &bytes);
  }
  RegCloseKey(opened);
  if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return std::nullopt;
  text.resize(wcsnlen(text.c_str(), text.size()));
  if (type == REG_EXPAND_SZ) {
    const DWORD size = ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
    std::wstring expanded(size, L'\0');
    if (size && ExpandEnvironmentStringsW(text.c_str(), expanded.data(), size) == size) {
      expanded.resize(size - 1);
      text = std::move(expanded);
    }
  }
  return Utf8(text);
}

// ---------------------------------------------------------------------------
// Text

std::wstring Wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                       nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
  return wide;
}

std::string Utf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), size,
                      nullptr, nullptr);
  return utf8;
}

}  // namespace platform
