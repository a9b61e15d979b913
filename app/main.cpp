// Lintaro's entry: answers --help and --version, or opens the editor window.
#include <QApplication>

#include <memory>

#include "form1.h"
#include "launch.h"

int main(int argc, char* argv[]) {
  // Read before Qt starts, so --help, --version and usage errors need no display.
  const LaunchRequest request = ParseLaunchArguments({argv + 1, argv + argc});
  if (!request.opensWindow()) return AnswerOnTerminal(request);

  int qtArgc = 1;  // Qt reads no options of its own from lintaro's command line
  QApplication app(qtArgc, argv);
  const std::unique_ptr<Form1> form = StartWindow(request, AskFolderWithDialog);
  return form ? app.exec() : 0;  // no window: the player cancelled the folder question
}
