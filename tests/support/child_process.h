// Test helper: runs a program in a child process, its standard input taken
// from a text and its output captured, so a test can run it, signal it and
// read what it printed. On Windows the same, through CreateProcessW (with no
// signals, and nothing run in the child before the program).
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "temp_dir.h"

struct ProgramRun {
  std::string out;
  std::string err;
  int exit = -1;    // the exit status, or -1 when it did not exit
  int signal = 0;   // the signal that ended it, if one did
};

struct ProgramOptions {
  std::string dir = {};           // working directory; "" keeps the test's
  std::string input = {};         // standard input
  char* const* env = nullptr;     // the environment; null keeps the test's
  std::function<void()> inChild = {};  // runs in the child just before exec (not on Windows)
};

#ifdef _WIN32
namespace child_process {

inline std::wstring Wide(const std::string& utf8) { return std::filesystem::u8path(utf8).wstring(); }

// `argv` as one command line that CommandLineToArgvW and the C runtime read
// back word for word: each word quoted, a quote escaped, and the backslashes
// before a quote doubled.
inline std::wstring CommandLine(const std::vector<std::string>& argv) {
  std::wstring line;
  for (const std::string& argument : argv) {
    if (!line.empty()) line += L' ';
    line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : Wide(argument)) {
      if (c == L'\\') {
        ++backslashes;
        continue;
      }
      line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
      backslashes = 0;
      line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
  }
  return line;
}

// An inheritable handle on the file at `path`.
inline HANDLE Inheritable(const std::string& path, bool write) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileW(Wide(path).c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                     write ? CREATE_ALWAYS : OPEN_EXISTING, 0, nullptr);
}

// Starts `argv` with the three standard handles given; null on failure.
inline HANDLE Start(const std::vector<std::string>& argv, const ProgramOptions& options,
                    HANDLE in, HANDLE out, HANDLE err) {
  std::wstring environment;
  if (options.env) {
    for (char* const* variable = options.env; *variable; ++variable)
      environment += Wide(*variable) + L'\0';
    environment += L'\0';
  }
  std::wstring command = CommandLine(argv);
  const std::wstring dir = Wide(options.dir);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  if (options.inChild ||
      !CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                      options.env ? environment.data() : nullptr,
                      dir.empty() ? nullptr : dir.c_str(), &startup, &process)) {
    return nullptr;
  }
  CloseHandle(process.hThread);
  return process.hProcess;
}

}  // namespace child_process

// The built program at `relative`, from the build folder: the test program
// stands in its tests\ folder. (A cross build cannot name it by an absolute
// path the Windows side reads.)
inline std::string BuiltProgram(const std::string& relative) {
  wchar_t self[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  const std::filesystem::path tests = std::filesystem::path(std::wstring(self, n)).parent_path();
  const std::u8string path = (tests.parent_path() / std::filesystem::u8path(relative)).u8string();
  return std::string(path.begin(), path.end());
}

namespace child_process {

inline int ExitOf(HANDLE process) {
  DWORD code = 0;
  WaitForSingleObject(process, INFINITE);
  return GetExitCodeProcess(process, &code) ? static_cast<int>(code) : -1;
}

}  // namespace child_process

class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& argv, const ProgramOptions& options = {}) {
    TempDir::WriteFile(streams_.File("in"), options.input);
    const HANDLE in = child_process::Inheritable(streams_.File("in"), false);
    const HANDLE out = child_process::Inheritable(streams_.File("out"), true);
    const HANDLE err = child_process::Inheritable(streams_.File("err"), true);
    process_ = child_process::Start(argv, options, in, out, err);
    for (const HANDLE h : {in, out, err}) CloseHandle(h);
  }
  ~ChildProcess() {
    if (process_ && !waited_) TerminateProcess(process_, 137);
    if (process_) {
      WaitForSingleObject(process_, INFINITE);
      CloseHandle(process_);
    }
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Waits for the program to end and gives what it did.
  ProgramRun Wait() {
    ProgramRun run;
    if (!process_) return run;
    run.exit = child_process::ExitOf(process_);
    waited_ = true;
    run.out = TempDir::Read(streams_.File("out"));
    run.err = TempDir::Read(streams_.File("err"));
    return run;
  }

 private:
  TempDir streams_;
  HANDLE process_ = nullptr;
  bool waited_ = false;
};
#else

// `argv` as execv takes it.
inline std::vector<char*> ExecArgs(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  return args;
}

// Waits for the child `pid` and notes how it ended; false when there is no
// such child to wait for.
inline bool Reap(pid_t pid, ProgramRun& run) {
  int status = 0;
  if (pid <= 0 || ::waitpid(pid, &status, 0) != pid) return false;
  if (WIFEXITED(status)) run.exit = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  return true;
}

// Ends a child that nobody waited for, so no test leaves one running.
inline void KillAndReap(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& argv, const ProgramOptions& options = {}) {
    TempDir::WriteFile(streams_.File("in"), options.input);
    std::vector<char*> args = ExecArgs(argv);
    const std::string in = streams_.File("in"), out = streams_.File("out"),
                      err = streams_.File("err");
    pid_ = ::fork();
    if (pid_ == 0) {
      const int i = ::open(in.c_str(), O_RDONLY);
      const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (i < 0 || o < 0 || e < 0 || ::dup2(i, 0) < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0 ||
          (!options.dir.empty() && ::chdir(options.dir.c_str()) != 0)) {
        ::_exit(127);
      }
      if (options.inChild) options.inChild();
      if (options.env) {
        ::execve(args[0], args.data(), options.env);
      } else {
        ::execv(args[0], args.data());
      }
      ::_exit(127);
    }
  }
  ~ChildProcess() {
    if (!waited_) KillAndReap(pid_);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  void Signal(int signal) const { ::kill(pid_, signal); }

  // Waits for the program to end and gives what it did.
  ProgramRun Wait() {
    ProgramRun run;
    if (!(waited_ = Reap(pid_, run))) return run;
    run.out = TempDir::Read(streams_.File("out"));
    run.err = TempDir::Read(streams_.File("err"));
    return run;
  }

 private:
  TempDir streams_;
  pid_t pid_ = -1;
  bool waited_ = false;
};

#endif

inline ProgramRun RunProgram(const std::vector<std::string>& argv,
                             const ProgramOptions& options = {}) {
  ChildProcess child(argv, options);
  return child.Wait();
}

#ifdef _WIN32
// A program that a test talks to as a shell's coprocess does: lines written
// to its standard input one at a time, its answers read as they come.
class Coprocess {
 public:
  Coprocess(const std::vector<std::string>& argv, const std::string& dir) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE childIn = nullptr, childOut = nullptr;
    if (!CreatePipe(&childIn, &to_, &inherit, 0) || !CreatePipe(&from_, &childOut, &inherit, 0))
      return;
    SetHandleInformation(to_, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(from_, HANDLE_FLAG_INHERIT, 0);
    const HANDLE err = child_process::Inheritable(streams_.File("err"), true);
    process_ = child_process::Start(argv, {.dir = dir}, childIn, childOut, err);
    for (const HANDLE h : {childIn, childOut, err}) CloseHandle(h);
  }
  ~Coprocess() {
    CloseInput();
    if (from_) CloseHandle(from_);
    if (process_ && !waited_) TerminateProcess(process_, 137);
    if (process_) {
      WaitForSingleObject(process_, INFINITE);
      CloseHandle(process_);
    }
  }
  Coprocess(const Coprocess&) = delete;
  Coprocess& operator=(const Coprocess&) = delete;

  void Send(const std::string& line) {
    const std::string text = line + "\n";
    DWORD done = 0;
    if (!to_ || !WriteFile(to_, text.data(), static_cast<DWORD>(text.size()), &done, nullptr)) {
      CloseInput();
    }
  }
  // The next line it writes, without its LF; "<none>" when nothing comes
  // within `ms` milliseconds or it ends first.
  std::string ReadLine(int ms = 5000) {
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(ms);
    for (;;) {
      const std::size_t lf = buffered_.find('\n');
      if (lf != std::string::npos) {
        std::string line = buffered_.substr(0, lf);
        buffered_.erase(0, lf + 1);
        return line;
      }
      DWORD available = 0;
      if (!PeekNamedPipe(from_, nullptr, 0, nullptr, &available, nullptr)) return "<none>";
      if (available == 0) {
        if (GetTickCount64() >= deadline) return "<none>";
        Sleep(5);
        continue;
      }
      char block[4096];
      DWORD n = 0;
      if (!ReadFile(from_, block, sizeof block, &n, nullptr) || n == 0) return "<none>";
      buffered_.append(block, n);
    }
  }
  void CloseInput() {
    if (to_) CloseHandle(to_);
    to_ = nullptr;
  }
  // Ends its input, waits for it to end, and gives what it did (what it
  // wrote that no ReadLine took, its stderr, its exit status).
  ProgramRun Wait() {
    CloseInput();
    ProgramRun run;
    char block[4096];
    DWORD n = 0;
    while (from_ && ReadFile(from_, block, sizeof block, &n, nullptr) && n > 0) buffered_.append(block, n);
    run.out = buffered_;
    if (!process_) return run;
    run.exit = child_process::ExitOf(process_);
    waited_ = true;
    run.err = TempDir::Read(streams_.File("err"));
    return run;
  }

 private:
  TempDir streams_;
  HANDLE process_ = nullptr;
  HANDLE to_ = nullptr, from_ = nullptr;
  std::string buffered_;
  bool waited_ = false;
};
#else
// A program that a test talks to as a shell's coprocess does: lines written
// to its standard input one at a time, its answers read as they come.
class Coprocess {
 public:
  Coprocess(const std::vector<std::string>& argv, const std::string& dir) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return;
    std::vector<char*> args = ExecArgs(argv);
    const std::string err = streams_.File("err");
    pid_ = ::fork();
    if (pid_ == 0) {
      const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (e < 0 || ::dup2(in[0], 0) < 0 || ::dup2(out[1], 1) < 0 || ::dup2(e, 2) < 0 ||
          ::chdir(dir.c_str()) != 0) {
        ::_exit(127);
      }
      ::close(in[1]);
      ::close(out[0]);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = out[0];
  }
  ~Coprocess() {
    CloseInput();
    if (from_ >= 0) ::close(from_);
    if (!waited_) KillAndReap(pid_);
  }
  Coprocess(const Coprocess&) = delete;
  Coprocess& operator=(const Coprocess&) = delete;

  void Send(const std::string& line) {
    const std::string text = line + "\n";
    if (::write(to_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) to_ = -1;
  }
  // The next line it writes, without its LF; "<none>" when nothing comes
  // within `ms` milliseconds or it ends first.
  std::string ReadLine(int ms = 5000) {
    for (;;) {
      const std::size_t lf = buffered_.find('\n');
      if (lf != std::string::npos) {
        std::string line = buffered_.substr(0, lf);
        buffered_.erase(0, lf + 1);
        return line;
      }
      pollfd p{from_, POLLIN, 0};
      if (::poll(&p, 1, ms) <= 0) return "<none>";
      char block[4096];
      const ssize_t n = ::read(from_, block, sizeof block);
      if (n <= 0) return "<none>";
      buffered_.append(block, static_cast<std::size_t>(n));
    }
  }
  void CloseInput() {
    if (to_ >= 0) ::close(to_);
    to_ = -1;
  }
  // Ends its input, waits for it to end, and gives what it did (what it
  // wrote that no ReadLine took, its stderr, its exit status).
  ProgramRun Wait() {
    CloseInput();
    ProgramRun run;
    char block[4096];
    ssize_t n;
    while ((n = ::read(from_, block, sizeof block)) > 0) buffered_.append(block, static_cast<std::size_t>(n));
    run.out = buffered_;
    if (!(waited_ = Reap(pid_, run))) return run;
    run.err = TempDir::Read(streams_.File("err"));
    return run;
  }

 private:
  TempDir streams_;
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  std::string buffered_;
  bool waited_ = false;
};
#endif
