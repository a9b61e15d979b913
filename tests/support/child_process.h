// Test helper: runs a program in a child process, its standard input taken
// from a text and its output captured, so a test can run it, signal it and
// read what it printed.
#pragma once

#include <fcntl.h>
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
