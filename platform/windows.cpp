// The Windows side of the seam: each operation in the system's own (W) calls,
// paths in UTF-8 outside and UTF-16 inside, and each call first asking the
// armed faults.
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

#include "fault.h"
#include "platform.h"

namespace platform {
namespace {

using fault::Outcome;

// ---------------------------------------------------------------------------
// Errors: the system's code, worded by FormatMessageW, compared as errno
// values where one means the same.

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
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), size,
                        nullptr, nullptr);
    return utf8;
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

std::error_code SystemError(DWORD code) { return {static_cast<int>(code), Windows()}; }
std::error_code LastError() { return SystemError(GetLastError()); }
// An armed fault's error, an errno value.
std::error_code FaultError() { return {errno, std::generic_category()}; }

bool Fails(Call call) { return fault::Check(call) != Outcome::Proceed; }

// ---------------------------------------------------------------------------
// Text and paths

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

std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return IsSeparator(folder.back()) ? folder + name : folder + "\\" + name;
}

std::string FolderPath(const Folder& folder) { return folder.path(); }

// ---------------------------------------------------------------------------
// The system calls, each one a place where a test can arm a fault.

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE SysCreateFile(const std::string& path, DWORD access, DWORD share, DWORD disposition,
                     DWORD flags) {
  if (Fails(Call::Open)) {
    SetLastError(ERROR_SUCCESS);
    return INVALID_HANDLE_VALUE;
  }
  return CreateFileW(Wide(path).c_str(), access, share, nullptr, disposition, flags, nullptr);
}

// The error of a failed SysCreateFile: the fault's, or the system's.
std::error_code OpenError() {
  const DWORD code = GetLastError();
  return code == ERROR_SUCCESS ? FaultError() : SystemError(code);
}

// Opens what stands at `path` to ask about it only (no reading or writing):
// links followed, or the link itself with `noFollow`.
HANDLE OpenToLook(const std::string& path, bool noFollow) {
  return SysCreateFile(path, FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | (noFollow ? FILE_FLAG_OPEN_REPARSE_POINT : 0));
}

// True for a name of a device or pipe ("NUL", "\\.\pipe\x"): looked at by
// its name alone, never opened, since opening may connect or wait.
bool IsDeviceName(const std::string& path) {
  const std::wstring wide = Wide(path);
  wchar_t full[MAX_PATH];
  const DWORD n = GetFullPathNameW(wide.c_str(), MAX_PATH, full, nullptr);
  if (n == 0 || n >= MAX_PATH) return false;
  return std::wstring_view(full, n).starts_with(L"\\\\.\\");
}

std::int64_t Nanoseconds(LARGE_INTEGER time) { return time.QuadPart * 100; }

std::error_code InfoOf(HANDLE file, Info& info) {
  info = {};
  if (Fails(Call::Stat)) return FaultError();
  BY_HANDLE_FILE_INFORMATION facts;
  FILE_BASIC_INFO times;
  if (!GetFileInformationByHandle(file, &facts) ||
      !GetFileInformationByHandleEx(file, FileBasicInfo, &times, sizeof times)) {
    return LastError();
  }
  if (facts.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    info.kind = Kind::Directory;
  } else if (facts.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    info.kind = Kind::Link;  // only when opened without following it
  } else if (GetFileType(file) != FILE_TYPE_DISK) {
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
  const HANDLE file = OpenToLook(path, noFollow);
  if (file == INVALID_HANDLE_VALUE) {
    const std::error_code error = OpenError();
    if (error == std::errc::no_such_file_or_directory) return {};
    return error;
  }
  const std::error_code error = InfoOf(file, info);
  CloseHandle(file);
  return error;
}

// The path a handle's file has now, as the system resolved it ("\\?\"
// dropped where the path needs no such prefix).
std::error_code FinalPath(HANDLE file, std::string& path) {
  wchar_t buffer[32768];
  const DWORD n = GetFinalPathNameByHandleW(file, buffer, 32768, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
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

// ---------------------------------------------------------------------------
// Turns: a lock file created new and kept open, shared with nobody, by its
// holder. Windows closes the handle however the holder ends; the lock file
// then stays, and the next writer, able to open it at last, takes it over.

// What a lock holds: nothing, or, from writers whose temporary files had
// random names, this record and the one they made ("temporary NAME"), for a
// taker to remove.
constexpr std::string_view kTurnRecord = "lintaro turn\r\n";
constexpr std::string_view kTurnTemporary = "temporary ";

// True when `found` is the name of one of `name`'s temporary files:
// ".<name>.<hash>.<eight hex digits>.tmp", and never a path.
bool IsTemporaryOf(std::string_view found, const std::string& name) {
  const std::string prefix = CompanionName(name, "");
  if (found.size() != prefix.size() + 13 || !found.starts_with(prefix) || !found.ends_with(".tmp"))
    return false;
  const std::string_view digits = found.substr(prefix.size() + 1, 8);
  return found[prefix.size()] == '.' &&
         std::all_of(digits.begin(), digits.end(),
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

// Marks the open file to go when its last handle closes (`go` true), or to stay.
bool SetDeleteOnClose(HANDLE file, bool go) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = go ? TRUE : FALSE;
  return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
}

// What looking at an existing lock found.
enum class Holder { Gone, Alive, Unknown, InTheWay };

// Takes over a lock whose holder has ended: removes the temporary file it
// noted, then the lock. Alive while a holder keeps it open (or while it is
// being removed, or this process may not open it).
Holder TakeOver(const Folder& folder, const std::string& name, const std::string& lockPath,
                std::error_code& error, Obstacle& obstacle) {
  // Only a regular file is opened there; a held lock may not even be looked
  // at (Wine refuses), which is no obstacle.
  Info there;
  if (!InfoAt(lockPath, /*noFollow=*/true, there) && there.kind != Kind::Regular &&
      there.kind != Kind::Missing) {
    obstacle.kind = there.kind;
    error = SystemError(ERROR_FILE_EXISTS);
    return Holder::InTheWay;
  }
  const HANDLE lock = SysCreateFile(lockPath, GENERIC_READ | DELETE, 0, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT);
  if (lock == INVALID_HANDLE_VALUE) {
    error = OpenError();
    if (error == std::errc::no_such_file_or_directory) return Holder::Gone;
    if (error == std::errc::device_or_resource_busy || error == std::errc::permission_denied)
      return Holder::Alive;
    return Holder::Unknown;
  }
  char text[1024];
  DWORD got = 0;
  OVERLAPPED at{};
  if (!Fails(Call::Read) && ReadFile(lock, text, sizeof text, &got, &at)) {
    const std::string_view record(text, got);
    const std::size_t noted = record.find(kTurnTemporary);
    if (record.starts_with(kTurnRecord) && noted != std::string_view::npos) {
      std::string_view temporary = record.substr(noted + kTurnTemporary.size());
      temporary = temporary.substr(0, temporary.find('\r'));
      if (IsTemporaryOf(temporary, name) && !Fails(Call::Remove))
        DeleteFileW(Wide(Join(FolderPath(folder), std::string(temporary))).c_str());
    }
  }
  std::error_code removeError;
  if (Fails(Call::Remove)) {
    removeError = FaultError();
  } else if (!SetDeleteOnClose(lock, true)) {
    removeError = LastError();
  }
  CloseHandle(lock);
  if (!removeError) return Holder::Gone;
  error = removeError;
  return Holder::Unknown;
}

// Removes whatever an earlier writer left at the temporary file's name (a
// power failure leaves one that was to go when closed). A folder there
// keeps the turn.
std::error_code ClearTemporary(const Folder& folder, const std::string& temporary,
                               Obstacle& obstacle) {
  if (Fails(Call::Remove)) return FaultError();
  const std::string path = Join(FolderPath(folder), temporary);
  if (DeleteFileW(Wide(path).c_str())) return {};
  const DWORD code = GetLastError();
  if (code == ERROR_FILE_NOT_FOUND) return {};
  obstacle.name = temporary;
  Info there;
  if (!InfoAt(path, /*noFollow=*/true, there) && there.kind != Kind::Regular &&
      there.kind != Kind::Missing) {
    obstacle.kind = there.kind;
    return SystemError(ERROR_FILE_EXISTS);
  }
  return SystemError(code);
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
  fault::Check(Call::Close);
  CloseHandle(native_);  // released even when a fault is armed
  native_ = kNone;
}

// ---------------------------------------------------------------------------
// Folders and locations

std::error_code OpenFolder(const std::string& path, Folder& folder) {
  // Without FILE_SHARE_DELETE: while it is open the folder can be neither
  // renamed nor removed, so its path keeps naming the folder that was opened.
  const HANDLE handle =
      SysCreateFile(path, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                    kShareAll, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  if (handle == INVALID_HANDLE_VALUE) return OpenError();
  Handle opened(handle);
  Info info;
  if (const std::error_code error = InfoOf(handle, info)) return error;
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
    const HANDLE target = OpenToLook(at, /*noFollow=*/false);
    if (target != INVALID_HANDLE_VALUE) {
      std::string resolved;
      if (!FinalPath(target, resolved)) at = resolved;
      CloseHandle(target);
    }
  }
  location.folder = DirOf(at);
  location.name = BaseOf(at);
  // "folder\" names the folder itself (assign: GCC 12 warns wrongly on = ".").
  if (location.name.empty()) location.name.assign(1, '.');
  return {};
}

std::error_code ResolveFolder(const std::string& path, std::string& resolved) {
  // The system reads the path as it opens it: "." and ".." by name first,
  // then links, as every program on Windows sees it.
  const HANDLE folder = OpenToLook(path.empty() ? "." : path, /*noFollow=*/false);
  if (folder == INVALID_HANDLE_VALUE) return OpenError();
  Info info;
  std::error_code error = InfoOf(folder, info);
  if (!error && info.kind != Kind::Directory) error = SystemError(ERROR_DIRECTORY);
  if (!error) error = FinalPath(folder, resolved);
  CloseHandle(folder);
  return error;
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
  const HANDLE handle = SysCreateFile(path, GENERIC_READ, kShareAll, OPEN_EXISTING, 0);
  if (handle == INVALID_HANDLE_VALUE) {
    info = {};
    const std::error_code error = OpenError();
    if (error == std::errc::no_such_file_or_directory) return {};
    return error;
  }
  file = Handle(handle);
  return Stat(file, info);
}

std::error_code OpenToReadAt(const Folder& folder, const std::string& name, Handle& file,
                             Info& info) {
  const std::string path = Join(FolderPath(folder), name);
  if (const std::error_code error = InfoAt(path, /*noFollow=*/true, info)) return error;
  if (info.kind != Kind::Regular) return {};
  const HANDLE handle =
      SysCreateFile(path, GENERIC_READ, kShareAll, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT);
  if (handle == INVALID_HANDLE_VALUE) {
    info = {};
    const std::error_code error = OpenError();
    if (error == std::errc::no_such_file_or_directory) return {};
    return error;
  }
  file = Handle(handle);
  return Stat(file, info);
}

std::error_code ReadAt(const Handle& file, std::uint64_t offset, void* buffer, std::size_t size,
                       std::size_t& got) {
  got = 0;
  if (Fails(Call::Read)) return FaultError();
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD n = 0;
  const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
  if (!ReadFile(file.native(), buffer, want, &n, &at)) {
    if (GetLastError() == ERROR_HANDLE_EOF) return {};
    return LastError();
  }
  got = n;
  return {};
}

std::error_code Stat(const Handle& file, Info& info) { return InfoOf(file.native(), info); }

std::error_code LookUp(const Folder& folder, const std::string& name, Info& info) {
  return InfoAt(Join(FolderPath(folder), name), /*noFollow=*/true, info);
}

std::error_code MayWrite(const Folder& folder, const std::string& name) {
  if (Fails(Call::Access)) return FaultError();
  const std::wstring path = Wide(Join(FolderPath(folder), name));
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return LastError();
  // A read-only file refuses a plain write; so does one whose access list
  // denies this user writing, which opening it for writing (and no more) tells.
  if (attributes & FILE_ATTRIBUTE_READONLY) return SystemError(ERROR_ACCESS_DENIED);
  const HANDLE probe = CreateFileW(path.c_str(), FILE_WRITE_DATA, kShareAll, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (probe == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    // Kept open by a program that shares no writing: the replace waits for it.
    if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION) return {};
    return SystemError(code);
  }
  CloseHandle(probe);
  return {};
}

// ---------------------------------------------------------------------------
// Turns

void Turn::GiveBack() {
  if (!lock_.IsOpen()) return;
  // Marked to go while still held, so no taker can mistake it for a dead
  // writer's; closing it then removes it.
  if (!Fails(Call::Remove)) SetDeleteOnClose(lock_.native(), true);
  lock_.Close();
}

Companions CompanionsOf(const Folder& folder, const std::string& name) {
  // A short (8.3) name reaches the file its long name does: the lock's name
  // is made from the long one, where the file exists.
  std::string longName = name;
  const std::wstring path = Wide(Join(FolderPath(folder), name));
  wchar_t buffer[32768];
  const DWORD n = GetLongPathNameW(path.c_str(), buffer, 32768);
  if (n > 0 && n < 32768) longName = BaseOf(Utf8(std::wstring_view(buffer, n)));
  return {CompanionName(longName, ".lock"), CompanionName(longName, ".tmp")};
}

bool StillHeld(const Turn& turn) {
  if (!turn.held()) return false;
  Info held, named;
  if (InfoOf(turn.lock().native(), held)) return false;
  // The lock's path, looked at without opening its file for more than its
  // attributes; a look the system refuses while the lock is held is ours.
  wchar_t folder[32768];
  const DWORD n = GetFinalPathNameByHandleW(turn.folder(), folder, 32768, VOLUME_NAME_DOS);
  if (n == 0 || n >= 32768) return false;
  const std::string lockPath = Join(Utf8(std::wstring_view(folder, n)), turn.lockName());
  const HANDLE look = OpenToLook(lockPath, /*noFollow=*/true);
  if (look == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_SHARING_VIOLATION;
  const std::error_code error = InfoOf(look, named);
  CloseHandle(look);
  return !error && named.id == held.id;
}

std::error_code TryTakeTurn(const Folder& folder, const std::string& name, Turn& turn,
                            bool& taken, Obstacle& obstacle) {
  taken = false;
  turn.GiveBack();
  Companions names = CompanionsOf(folder, name);
  obstacle = {names.lock};
  const std::string lockPath = Join(FolderPath(folder), names.lock);
  for (int attempt = 0; attempt < 8; ++attempt) {
    // Created new and shared with nobody: only its holder can open it.
    const HANDLE lock = SysCreateFile(lockPath, GENERIC_READ | GENERIC_WRITE | DELETE, 0,
                                      CREATE_NEW, FILE_ATTRIBUTE_HIDDEN);
    if (lock != INVALID_HANDLE_VALUE) {
      turn.folder_ = folder.handle().native();
      turn.lockName_ = std::move(names.lock);
      turn.temporaryName_ = std::move(names.temporary);
      turn.lock_ = Handle(lock);
      if (const std::error_code error = ClearTemporary(folder, turn.temporaryName_, obstacle)) {
        turn.GiveBack();
        return error;
      }
      taken = true;
      return {};
    }
    std::error_code error = OpenError();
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
    switch (TakeOver(folder, name, lockPath, error, obstacle)) {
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
  const HANDLE handle =
      SysCreateFile(Join(FolderPath(folder), name), GENERIC_READ | GENERIC_WRITE | DELETE,
                    FILE_SHARE_DELETE, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN);
  if (handle == INVALID_HANDLE_VALUE) return OpenError();
  file = Handle(handle);
  if (!SetDeleteOnClose(handle, true)) return LastError();
  return {};
}

std::error_code Write(const Handle& file, const void* data, std::size_t size, std::size_t& done) {
  done = 0;
  if (!fault::CheckTransfer(Call::Write, size)) return FaultError();
  DWORD n = 0;
  const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
  if (!WriteFile(file.native(), data, want, &n, nullptr)) return LastError();
  done = n;
  return {};
}

std::error_code CopyRange(const Handle&, std::uint64_t&, const Handle&, std::size_t,
                          std::size_t& done) {
  done = 0;
  return std::make_error_code(std::errc::not_supported);  // copied through memory
}

std::error_code StartWriteback(const Handle&, std::uint64_t, std::uint64_t) {
  if (Fails(Call::StartWriteback)) return FaultError();
  return {};  // Windows writes back by itself; the Sync waits for it
}

std::error_code Sync(const Handle& file) {
  if (Fails(Call::Sync)) return FaultError();
  if (!FlushFileBuffers(file.native())) return LastError();
  return {};
}

std::error_code SyncFolder(const Folder&, const Handle&) {
  if (Fails(Call::Sync)) return FaultError();
  // The replace was made with MOVEFILE_WRITE_THROUGH: it returned once the
  // rename was on disk. A folder cannot be flushed on its own.
  return {};
}

namespace {

// Gives the temporary file `attributes` and makes it stay when closed.
std::error_code SetStaying(const Handle& temporary, FILE_BASIC_INFO& attributes) {
  if (Fails(Call::SetMode)) return FaultError();
  if (!SetFileInformationByHandle(temporary.native(), FileBasicInfo, &attributes,
                                  sizeof attributes) ||
      !SetDeleteOnClose(temporary.native(), false)) {
    return LastError();
  }
  return {};
}

}  // namespace

std::error_code KeepAttributes(const Handle& old, const Handle& temporary) {
  if (Fails(Call::Stat)) return FaultError();
  FILE_BASIC_INFO was;
  if (!GetFileInformationByHandleEx(old.native(), FileBasicInfo, &was, sizeof was))
    return LastError();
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
  if (Fails(Call::Rename)) return FaultError();
  const std::wstring source = Wide(Join(FolderPath(folder), from));
  const std::wstring target = Wide(Join(FolderPath(folder), to));
  // A program that has the file open without sharing its deletion (a virus
  // scanner, an editor) holds the replace off for a moment: tried again for
  // up to 5 s (fault::BusyRetry), then its error stands, or, where the file
  // is still open elsewhere, that it is in use.
  const auto deadline = std::chrono::steady_clock::now() + fault::BusyRetry();
  for (;;) {
    if (MoveFileExW(source.c_str(), target.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return {};
    }
    const DWORD code = GetLastError();
    const bool busy = code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION ||
                      code == ERROR_ACCESS_DENIED;
    if (!busy) return SystemError(code);
    if (std::chrono::steady_clock::now() >= deadline) {
      // Windows says "access denied" for a file open elsewhere: asking to
      // delete it tells that case apart.
      const HANDLE probe = CreateFileW(target.c_str(), DELETE, kShareAll, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
      if (probe != INVALID_HANDLE_VALUE) {
        CloseHandle(probe);
        return SystemError(code);
      }
      const DWORD probed = GetLastError();
      return SystemError(probed == ERROR_SHARING_VIOLATION ? probed : code);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

std::error_code Remove(const Folder& folder, const std::string& name) {
  if (Fails(Call::Remove)) return FaultError();
  if (!DeleteFileW(Wide(Join(FolderPath(folder), name)).c_str())) {
    const DWORD code = GetLastError();
    // DeleteFileW says "access denied" for a folder; say what it is.
    if (code == ERROR_ACCESS_DENIED) {
      const DWORD attributes = GetFileAttributesW(Wide(Join(FolderPath(folder), name)).c_str());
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

void IgnoreBrokenPipe() {}

void RemoveInHandler(NativeHandle folder, const char* name) {
  // A console event runs in a thread of its own: the folder's path is asked for.
  wchar_t path[32768];
  const DWORD n = GetFinalPathNameByHandleW(folder, path, 32768, VOLUME_NAME_DOS);
  if (n == 0 || n >= 32768) return;
  std::wstring file(path, n);
  file += L'\\';
  file += Wide(name);
  DeleteFileW(file.c_str());
}

std::uint64_t ProcessId() { return GetCurrentProcessId(); }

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
