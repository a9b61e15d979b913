// Tests for the lintaro command line: runs the built program with no display
// and checks what --help, --version and usage errors print and exit with.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace {

struct Outcome {
  std::string out;
  std::string err;
  int exit = -1;
};

// Runs lintaro with `args` and an environment that names no display and no Qt
// platform, so anything that started Qt would abort; output captured in `dir`.
Outcome RunLintaro(const TempDir& dir, const std::vector<std::string>& args) {
  const std::string outPath = dir.File("stdout");
  const std::string errPath = dir.File("stderr");
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(LINTARO_PATH));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  char path[] = "PATH=/usr/bin:/bin";
  char* env[] = {path, nullptr};

  const pid_t child = ::fork();
  if (child == 0) {
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(127);
    ::execve(argv[0], argv.data(), env);
    ::_exit(127);
  }
  int status = 0;
  Outcome outcome;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return outcome;
  outcome.out = TempDir::Read(outPath);
  outcome.err = TempDir::Read(errPath);
  outcome.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

const char kUsage[] = " (usage: lintaro [GAME-FOLDER] | --ask-folder | --help | --version)\n";

}  // namespace

TEST(Lintaro, AnswersWithoutADisplay) {
  TempDir dir;
  const std::string help = RunLintaro(dir, {"--help"}).out;
  EXPECT_EQ(help.substr(0, help.find("\n\n")),
            "usage: lintaro [GAME-FOLDER]\n"
            "       lintaro --ask-folder\n"
            "       lintaro --help\n"
            "       lintaro --version");
  const struct {
    std::vector<std::string> args;
    int exit;
    std::string out, err;
  } cases[] = {
      {{"--help"}, 0, help, ""},
      {{"--help", "--bogus"}, 0, help, ""},
      {{"--version"}, 0, "lintaro " LINTARO_VERSION "\n", ""},
      {{"RA2", "--version"}, 0, "lintaro " LINTARO_VERSION "\n", ""},
      {{"--bogus", "--help"}, 2, "", std::string("lintaro: unknown option --bogus") + kUsage},
      {{"-"}, 2, "", std::string("lintaro: unknown option -") + kUsage},
      {{"RA2", "YR"}, 2, "", std::string("lintaro: more than one game folder") + kUsage},
      {{""}, 2, "", std::string("lintaro: the game folder is empty") + kUsage},
      {{"--ask-folder", "RA2"}, 2, "",
       std::string("lintaro: --ask-folder takes no game folder") + kUsage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const Outcome outcome = RunLintaro(dir, c.args);
    EXPECT_EQ(outcome.exit, c.exit);
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(outcome.err, c.err);
  }
}
