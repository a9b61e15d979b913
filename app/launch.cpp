// Reads lintaro's arguments and answers --help, --version and usage errors.
#include "launch.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "cmdbar.h"
#include "platform.h"

#ifndef LINTARO_VERSION
// Used when the build defines no version. It must be a string literal, because AnswerFor joins it
// to its neighbours at compile time.
#define LINTARO_VERSION "unknown"
#endif

namespace {

const char kUsageLine[] =
    "usage: lintaro [--language CODE] [GAME-FOLDER | --ask-folder] | --help | --version";

// Ends with the heading of the language list, so AnswerFor must append LanguageList() directly
// after it.
const char kHelp[] =
    "usage: lintaro [--language CODE] [GAME-FOLDER]\n"
    "       lintaro [--language CODE] --ask-folder\n"
    "       lintaro --help\n"
    "       lintaro --version\n"
    "\n"
    "Opens the Lintaro window, which chooses the buttons of the Advanced Command\n"
    "Bar of Red Alert 2 and Yuri's Revenge. \"Save >>\" writes them into ui.ini\n"
    "(and uimd.ini, for Yuri's Revenge) in GAME-FOLDER, or in the working\n"
    "directory when none is given, changing nothing else there; \"Reset to\n"
    "Default\" gives the game its built-in bars back.\n"
    "\n"
    "  --ask-folder       ask for the game folder with a folder dialog first,\n"
    "                     opened at the game's installed folder; cancelling it\n"
    "                     ends Lintaro\n"
    "  --language CODE    the window's language, one of those below; without it\n"
    "                     the desktop's (LANGUAGE, LC_ALL, LC_MESSAGES, LANG; on\n"
    "                     Windows the preferred display languages), and English\n"
    "                     for a language not below\n"
    "  --help             print this help and exit\n"
    "  --version          print the version and exit\n"
    "\n"
    "Languages:\n";

// Whether `code` may name a language or locale: "de", "zh_TW", "de_DE.UTF-8".
bool IsLanguageName(const std::string& code) {
  // Compares plain ASCII ranges, so the answer does not depend on the C locale as that of isalpha
  // would.
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  // The first character must be a letter, so "--language --help" is refused rather than taking the
  // option for a code.
  if (code.empty() || !letter(code[0])) return false;
  for (const char c : code)
    if (!letter(c) && !(c >= '0' && c <= '9') && std::string_view("_-.@").find(c) == std::string_view::npos)
      return false;
  return true;
}

// The help's list of languages: each code and its own name, then the pseudo-language.
std::string LanguageList() {
  std::string list;
  const auto row = [&list](const texts::Language& language) {
    std::string code = language.code();
    // Pads short codes to eight characters so that the names line up: "de" gets six spaces. Taking
    // the larger size keeps a longer code from being cut.
    code.resize(std::max<std::size_t>(code.size(), 8), ' ');
    list += "  " + code + " " + std::string(language.name()) + "\n";
  };
  for (const texts::Language* language : texts::Languages()) row(*language);
  row(texts::Pseudo());
  return list;
}

LaunchRequest Refused(std::string error) {
  LaunchRequest request;
  request.action = LaunchRequest::Action::UsageError;
  request.error = std::move(error);
  return request;
}

// Writes what the stream takes of `text`; a terminal that takes no more
// leaves nothing else to do.
void Write(platform::Stream stream, std::string_view text) {
  while (!text.empty()) {
    std::size_t done = 0;
    // Stops on an error and also when nothing was taken, since the loop would otherwise never end.
    // After a partial write only the rest is tried again.
    if (platform::WriteStandard(stream, text.data(), text.size(), done) || done == 0) return;
    text.remove_prefix(done);
  }
}

}  // namespace

// Reads from left to right, and the first --help, --version or error decides: "--help --bogus"
// prints the help, "--bogus --help" is an error. The program's own name must not be among the
// arguments, as it would be taken for the folder.
LaunchRequest ParseLaunchArguments(const std::vector<std::string>& arguments) {
  LaunchRequest request;
  bool askFolder = false;
  bool haveFolder = false;
  bool haveLanguage = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--help") {
      request.action = LaunchRequest::Action::PrintHelp;
      return request;
    }
    if (argument == "--version") {
      request.action = LaunchRequest::Action::PrintVersion;
      return request;
    }
    if (argument == "--ask-folder") {
      askFolder = true;
    } else if (argument == "--language" || argument.rfind("--language=", 0) == 0) {
      if (haveLanguage) return Refused("--language given twice");
      const bool joined = argument != "--language";
      if (!joined && i + 1 == arguments.size()) return Refused("--language needs a language code");
      // The joined form drops the 11 characters of "--language=", while the separate form uses up
      // the next argument by advancing i. An empty code after the equals sign is refused by the
      // check that follows.
      request.language = joined ? argument.substr(11) : arguments[++i];
      if (!IsLanguageName(request.language))
        return Refused("--language takes a language code such as de or zh_TW, not \"" +
                       request.language + "\"");
      haveLanguage = true;
    } else if (!argument.empty() && argument[0] == '-') {
      // A folder whose name starts with a dash must therefore be written with a path in front,
      // such as "./-maps".
      return Refused("unknown option " + argument);
    } else if (argument.empty()) {
      // An empty argument is not treated as a missing one, which would silently mean the working
      // directory.
      return Refused("the game folder is empty");
    } else if (haveFolder) {
      return Refused("more than one game folder");
    } else {
      request.folder = argument;
      haveFolder = true;
    }
  }
  // Checked after the loop because the two may come in either order.
  if (askFolder && haveFolder) return Refused("--ask-folder takes no game folder");
  if (askFolder) request.action = LaunchRequest::Action::AskFolder;
  return request;
}

// Only for requests that end on the terminal. The default branch words a usage error from
// request.error and gives status 2, while help and version go to the standard output with status
// 0.
TerminalAnswer AnswerFor(const LaunchRequest& request) {
  switch (request.action) {
    case LaunchRequest::Action::PrintHelp:
      return {kHelp + LanguageList(), "", 0};
    case LaunchRequest::Action::PrintVersion:
      return {"lintaro " LINTARO_VERSION "\n", "", 0};
    default:
      return {"", "lintaro: " + request.error + " (" + kUsageLine + ")\n", 2};
  }
}

// At most one of the two texts has content, and Write does nothing for an empty one. The status
// stands even if the stream did not take the whole text.
int AnswerOnTerminal(const LaunchRequest& request) {
  const TerminalAnswer answer = AnswerFor(request);
  Write(platform::Stream::Output, answer.out);
  Write(platform::Stream::Error, answer.err);
  return answer.status;
}

// A language named on the command line is the only candidate; the desktop's preferences are asked
// for only without one.
const texts::Language& LanguageOf(const LaunchRequest& request) {
  if (!request.language.empty()) return texts::Choose({request.language});
  return texts::Choose(texts::UserLanguages());
}

std::string FolderQuestionStart() {
  // The home folder is looked up even when the game is found, because value_or evaluates its
  // argument first.
  return cmdbar::FindInstalledGame().value_or(platform::HomeFolder());
}

// Without --ask-folder the folder is returned as given, and it is empty when none was named.
// Otherwise the result of askFolder is passed on unchanged; the dialog itself comes from the
// caller, which keeps this code free of any window system.
std::optional<std::string> FolderToOpen(const LaunchRequest& request,
                                        const FolderQuestion& askFolder) {
  if (request.action != LaunchRequest::Action::AskFolder) return request.folder;
  return askFolder(FolderQuestionStart(), std::string(LanguageOf(request).Text("dialog.folder")));
}
