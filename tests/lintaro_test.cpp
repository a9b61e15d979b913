// Tests for the lintaro command line: runs the built program with no display
// and checks what --help, --version and usage errors print and exit with.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.h"
#include "temp_dir.h"

namespace {

using Outcome = ProgramRun;

// Runs lintaro with `args` and an environment that names no display and no Qt
// platform, so anything that started Qt would abort.
Outcome RunLintaro(const TempDir& dir, const std::vector<std::string>& args) {
  std::vector<std::string> argv{LINTARO_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
#ifdef _WIN32
  // A window program: its answers go to the pipes or files it was given.
  return RunProgram(argv, {.dir = dir.path().string()});
#else
  static char path[] = "PATH=/usr/bin:/bin";
  static char* env[] = {path, nullptr};
  return RunProgram(argv, {.dir = dir.path().string(), .env = env});
#endif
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
