// The lintaro command line: what it asks for, and starting the window on the
// game folder. Plain C++: the Qt start (launch_qt.cpp) and the Win32 start
// (launch_win32.cpp) implement the last two functions for their own Form1.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "texts.h"

class Form1;

// What one lintaro command line asks for.
struct LaunchRequest {
  enum class Action {
    OpenWindow,    // lintaro [GAME-FOLDER]
    AskFolder,     // lintaro --ask-folder
    PrintHelp,     // lintaro --help
    PrintVersion,  // lintaro --version
    UsageError,    // anything else
  };

  // True for the two actions that need a display and a window.
  bool opensWindow() const { return action == Action::OpenWindow || action == Action::AskFolder; }

  Action action = Action::OpenWindow;
  std::string folder;    // OpenWindow: GAME-FOLDER as given, empty for the working directory
  std::string language;  // --language's CODE as given, empty for the user's languages
  std::string error;     // UsageError: what was wrong, e.g. "unknown option --x"
};

// Reads the arguments that follow the program's name (UTF-8), left to right,
// without any window. "--help" or "--version" answers at once, whatever
// follows. "--language CODE" (or "--language=CODE") names the window's
// language. An argument beginning with "-" that is none of these nor
// "--ask-folder" is an unknown option. Any other argument is the game
// folder. Usage errors: an unknown option, "--language" without a CODE or
// with one that is no language or locale name (letters, digits and "_-.@",
// beginning with a letter), "--language" twice, an empty folder argument, a
// second folder, or a folder together with "--ask-folder". No arguments
// open the window on the working directory.
LaunchRequest ParseLaunchArguments(const std::vector<std::string>& arguments);

// The language the window of `request` speaks: --language's, as
// texts::Choose reads it (a language Lintaro has no texts of is English),
// else the user's (texts::UserLanguages).
const texts::Language& LanguageOf(const LaunchRequest& request);

// The answer to a request that opens no window: for PrintHelp the usage,
// what each form does and the languages (texts::Languages()), on stdout; for PrintVersion "lintaro " and the
// version, on stdout; both with status 0. For UsageError one line on stderr,
// "lintaro: ", the error and the usage forms, with status 2.
struct TerminalAnswer {
  std::string out;
  std::string err;
  int status = 0;
};
TerminalAnswer AnswerFor(const LaunchRequest& request);

// Writes AnswerFor(request) to stdout and stderr and gives its status.
int AnswerOnTerminal(const LaunchRequest& request);

// Asks the player for the game folder, the question titled `title` and
// opening at the folder `startIn`: the folder chosen, or nothing when the
// player cancels.
using FolderQuestion =
    std::function<std::optional<std::string>(const std::string& startIn, const std::string& title)>;

// The desktop's folder dialog, titled `title` and opening at `startIn`; the
// folder comes back in UTF-8.
std::optional<std::string> AskFolderWithDialog(const std::string& startIn, const std::string& title);

// Where the folder question opens: the game's folder where an installer or a
// store put it (cmdbar::FindInstalledGame), else the user's home folder.
std::string FolderQuestionStart();

// The game folder a request that opens the window opens it on: the folder
// given (empty for the working directory), or for AskFolder the answer of
// `askFolder`, asked at FolderQuestionStart() with the title
// "Choose the Red Alert 2 folder" in LanguageOf(request); nothing when the
// player cancels.
std::optional<std::string> FolderToOpen(const LaunchRequest& request,
                                        const FolderQuestion& askFolder);

// Starts the window a request opens, in the running application, on the
// folder FolderToOpen gives, in LanguageOf(request) (Qt's own dialogs in
// the same language, where Qt has its texts); when that gives nothing, no
// window is made and the result is null (lintaro then ends with status 0).
// Otherwise the window, shown. Every message box from then on
// is a modal dialog over that window. Only the window's finishing (Exit,
// Escape, its close box) quits the application: closing a box never does,
// whichever window is active.
std::unique_ptr<Form1> StartWindow(const LaunchRequest& request,
                                   const FolderQuestion& askFolder);
