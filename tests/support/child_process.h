// Test helper: runs a program in a child process, its standard input taken
// from a text and its output captured, so a test can run it, signal it and
// read what it printed.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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
  std::function<void()> inChild = {};  // runs in the child just before exec
};

class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& argv, const ProgramOptions& options = {}) {
    TempDir::WriteFile(streams_.File("in"), options.input);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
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
    if (pid_ > 0 && !waited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  void Signal(int signal) const { ::kill(pid_, signal); }

  // Waits for the program to end and gives what it did.
  ProgramRun Wait() {
    ProgramRun run;
    int status = 0;
    if (pid_ <= 0 || ::waitpid(pid_, &status, 0) != pid_) return run;
    waited_ = true;
    run.out = TempDir::Read(streams_.File("out"));
    run.err = TempDir::Read(streams_.File("err"));
    if (WIFEXITED(status)) run.exit = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    return run;
  }

 private:
  TempDir streams_;
  pid_t pid_ = -1;
  bool waited_ = false;
};

inline ProgramRun RunProgram(const std::vector<std::string>& argv,
                             const ProgramOptions& options = {}) {
  ChildProcess child(argv, options);
  return child.Wait();
}

// A program that a test talks to as a shell's coprocess does: lines written
// to its standard input one at a time, its answers read as they come.
class Coprocess {
 public:
  Coprocess(const std::vector<std::string>& argv, const std::string& dir) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return;
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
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
    if (pid_ > 0 && !waited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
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
    int status = 0;
    if (pid_ <= 0 || ::waitpid(pid_, &status, 0) != pid_) return run;
    waited_ = true;
    run.err = TempDir::Read(streams_.File("err"));
    if (WIFEXITED(status)) run.exit = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    return run;
  }

 private:
  TempDir streams_;
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  std::string buffered_;
  bool waited_ = false;
};
