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

const char kUsage[] =
    " (usage: lintaro [--language CODE] [GAME-FOLDER | --ask-folder] | --help | --version)\n";

}  // namespace

TEST(Lintaro, AnswersWithoutADisplay) {
  TempDir dir;
  const std::string help = RunLintaro(dir, {"--help"}).out;
  EXPECT_EQ(help.substr(0, help.find("\n\n")),
            "usage: lintaro [--language CODE] [GAME-FOLDER]\n"
            "       lintaro [--language CODE] --ask-folder\n"
            "       lintaro --help\n"
            "       lintaro --version");
  // The help ends with every language Lintaro speaks, by its code and its own name.
  EXPECT_NE(help.find("\nLanguages:\n  en       English\n"), std::string::npos);
  for (const char* row : {"  de       Deutsch\n", "  fr       Français\n", "  ko       한국어\n",
                          "  ru       Русский\n", "  zh_CN    简体中文\n", "  zh_TW    繁體中文\n"})
    EXPECT_NE(help.find(row), std::string::npos) << row;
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
      {{"--language", "de", "--version"}, 0, "lintaro " LINTARO_VERSION "\n", ""},
      {{"--language"}, 2, "", std::string("lintaro: --language needs a language code") + kUsage},
      {{"--language=de", "--language", "fr"}, 2, "",
       std::string("lintaro: --language given twice") + kUsage},
      {{"--language", "--help"}, 2, "",
       std::string("lintaro: --language takes a language code such as de or zh_TW, not \"--help\"") +
           kUsage},
      {{"--language=", "RA2"}, 2, "",
       std::string("lintaro: --language takes a language code such as de or zh_TW, not \"\"") + kUsage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const Outcome outcome = RunLintaro(dir, c.args);
    EXPECT_EQ(outcome.exit, c.exit);
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(outcome.err, c.err);
  }
}
