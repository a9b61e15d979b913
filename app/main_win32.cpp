// Lintaro's entry on Windows: answers --help and --version, or opens the editor window.
#include <windows.h>

#include <commctrl.h>
#include <objbase.h>

#include <memory>

#include "form1_win32.h"
#include "launch.h"
#include "platform.h"

namespace {

// A window program has no console of its own. Its answer goes where its
// output was sent (a pipe or a file), else to the console of the command line
// that started it; started from neither (a shortcut), it shows in a box.
int AnswerWithoutWindow(const LaunchRequest& request) {
  if (!platform::UseStartingConsole()) {
    const TerminalAnswer answer = AnswerFor(request);
    MessageBoxW(nullptr, platform::Wide(answer.out + answer.err).c_str(), L"Lintaro",
                MB_OK | (answer.status == 0 ? MB_ICONINFORMATION : MB_ICONERROR));
    return answer.status;
  }
  return AnswerOnTerminal(request);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  const LaunchRequest request = ParseLaunchArguments(platform::Arguments(0, nullptr));
  if (!request.opensWindow()) return AnswerWithoutWindow(request);

  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES | ICC_BAR_CLASSES};
  InitCommonControlsEx(&controls);
  const std::unique_ptr<Form1> form = StartWindow(request, AskFolderWithDialog);
  if (!form) return 0;  // the player cancelled the folder question
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (form->preTranslate(message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}
