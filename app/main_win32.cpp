// Lintaro's entry on Windows: answers --help and --version, or opens the editor window.
#include <windows.h>

#include <commctrl.h>
#include <fcntl.h>
#include <io.h>
#include <objbase.h>
#include <shellapi.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "form1_win32.h"
#include "launch.h"
#include "platform.h"

namespace {

// The arguments after the program's name, from the UTF-16 command line, in UTF-8.
std::vector<std::string> Arguments() {
  int count = 0;
  wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(platform::Utf8(words[i]));
  LocalFree(words);
  return arguments;
}

bool Usable(DWORD which) {
  const HANDLE handle = GetStdHandle(which);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

// A window program has no console of its own. Its answer goes where its
// output was sent (a pipe or a file), else to the console of the command line
// that started it; started from neither (a shortcut), it shows in a box.
int AnswerWithoutWindow(const LaunchRequest& request) {
  if (!Usable(STD_OUTPUT_HANDLE) && !Usable(STD_ERROR_HANDLE)) {
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) {
      const TerminalAnswer answer = AnswerFor(request);
      MessageBoxW(nullptr, platform::Wide(answer.out + answer.err).c_str(), L"Lintaro",
                  MB_OK | (answer.status == 0 ? MB_ICONINFORMATION : MB_ICONERROR));
      return answer.status;
    }
    std::freopen("CONOUT$", "w", stdout);
    std::freopen("CONOUT$", "w", stderr);
  }
  // The same bytes as on Linux: no CR added before each LF.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  return AnswerOnTerminal(request);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  const LaunchRequest request = ParseLaunchArguments(Arguments());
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
