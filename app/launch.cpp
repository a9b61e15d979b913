// Reads lintaro's arguments and answers --help, --version and usage errors.
#include "launch.h"

#include <string_view>
#include <utility>

#include "cmdbar.h"
#include "platform.h"

#ifndef LINTARO_VERSION
#define LINTARO_VERSION "unknown"
#endif

namespace {

const char kUsageLine[] = "usage: lintaro [GAME-FOLDER] | --ask-folder | --help | --version";

const char kHelp[] =
    "usage: lintaro [GAME-FOLDER]\n"
    "       lintaro --ask-folder\n"
    "       lintaro --help\n"
    "       lintaro --version\n"
    "\n"
    "Opens the Lintaro window, which chooses the buttons of the Advanced Command\n"
    "Bar of Red Alert 2 and Yuri's Revenge. \"Save >>\" writes them into ui.ini\n"
    "(and uimd.ini, for Yuri's Revenge) in GAME-FOLDER, or in the working\n"
    "directory when none is given, changing nothing else there; \"Reset to\n"
    "Default\" gives the game its built-in bars back.\n"
    "\n"
    "  --ask-folder  ask for the game folder with a folder dialog first, opened\n"
    "                at the game's installed folder; cancelling it ends Lintaro\n"
    "  --help        print this help and exit\n"
    "  --version     print the version and exit\n";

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
    if (platform::WriteStandard(stream, text.data(), text.size(), done) || done == 0) return;
    text.remove_prefix(done);
  }
}

}  // namespace

LaunchRequest ParseLaunchArguments(const std::vector<std::string>& arguments) {
  LaunchRequest request;
  bool askFolder = false;
  bool haveFolder = false;
  for (const std::string& argument : arguments) {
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
    } else if (!argument.empty() && argument[0] == '-') {
      return Refused("unknown option " + argument);
    } else if (argument.empty()) {
      return Refused("the game folder is empty");
    } else if (haveFolder) {
      return Refused("more than one game folder");
    } else {
      request.folder = argument;
      haveFolder = true;
    }
  }
  if (askFolder && haveFolder) return Refused("--ask-folder takes no game folder");
  if (askFolder) request.action = LaunchRequest::Action::AskFolder;
  return request;
}

TerminalAnswer AnswerFor(const LaunchRequest& request) {
  switch (request.action) {
    case LaunchRequest::Action::PrintHelp:
      return {kHelp, "", 0};
    case LaunchRequest::Action::PrintVersion:
      return {"lintaro " LINTARO_VERSION "\n", "", 0};
    default:
      return {"", "lintaro: " + request.error + " (" + kUsageLine + ")\n", 2};
  }
}

int AnswerOnTerminal(const LaunchRequest& request) {
  const TerminalAnswer answer = AnswerFor(request);
  Write(platform::Stream::Output, answer.out);
  Write(platform::Stream::Error, answer.err);
  return answer.status;
}

std::string FolderQuestionStart() {
  return cmdbar::FindInstalledGame().value_or(platform::HomeFolder());
}

std::optional<std::string> FolderToOpen(const LaunchRequest& request,
                                        const FolderQuestion& askFolder) {
  if (request.action != LaunchRequest::Action::AskFolder) return request.folder;
  return askFolder(FolderQuestionStart());
}
