// Starts the Win32 window: the folder picker, message boxes over the window, and quitting.
#include <windows.h>

#include <shobjidl.h>

#include <memory>

#include "form1_win32.h"
#include "launch.h"
#include "messagebox.h"
#include "platform.h"

static_assert(platform::kIconCritical == MB_ICONERROR &&
              platform::kIconInformation == MB_ICONINFORMATION);

namespace {

// Shows each box as a modal MessageBoxW over `window` while it lives, so
// the window waits for the player's OK.
void ShowBoxesOver(HWND window) {
  platform::SetMessageBoxHandler([window](const platform::MessageBoxRequest& request) {
    MessageBoxW(IsWindow(window) ? window : nullptr, platform::Wide(request.text).c_str(),
                platform::Wide(request.title).c_str(), MB_OK | static_cast<UINT>(request.style));
  });
}

// Releases a COM interface when it goes.
template <class T>
struct Released {
  T* p = nullptr;
  ~Released() {
    if (p) p->Release();
  }
};

}  // namespace

std::optional<std::string> AskFolderWithDialog(const std::string& startIn, const std::string& title) {
  Released<IFileOpenDialog> dialog;
  if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                              IID_PPV_ARGS(&dialog.p))))
    return std::nullopt;
  FILEOPENDIALOGOPTIONS options = 0;
  dialog.p->GetOptions(&options);
  dialog.p->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
  dialog.p->SetTitle(platform::Wide(title).c_str());
  if (!startIn.empty()) {
    Released<IShellItem> start;
    if (SUCCEEDED(SHCreateItemFromParsingName(platform::Wide(startIn).c_str(), nullptr,
                                              IID_PPV_ARGS(&start.p))))
      dialog.p->SetFolder(start.p);
  }
  if (FAILED(dialog.p->Show(nullptr))) return std::nullopt;  // cancelled, too
  Released<IShellItem> chosen;
  if (FAILED(dialog.p->GetResult(&chosen.p))) return std::nullopt;
  PWSTR path = nullptr;
  if (FAILED(chosen.p->GetDisplayName(SIGDN_FILESYSPATH, &path))) return std::nullopt;
  const std::string folder = platform::Utf8(path);
  CoTaskMemFree(path);
  return folder;
}

std::unique_ptr<Form1> StartWindow(const LaunchRequest& request, const FolderQuestion& askFolder) {
  const std::optional<std::string> folder = FolderToOpen(request, askFolder);
  if (!folder) return nullptr;
  auto form = std::make_unique<Form1>(*folder, LanguageOf(request));
  ShowBoxesOver(form->window());
  form->quitWhenDestroyed();  // only the window's end ends the program
  form->show();
  return form;
}
