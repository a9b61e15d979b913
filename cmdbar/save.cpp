// Save and Reset to Default: ui.ini replaced through the INI file engine, or deleted.
#include <cerrno>
#include <system_error>

#include "cmdbar.h"
#include "inifile.h"
#include "platform.h"

namespace cmdbar {

bool Save(const std::string& path, const OrderList& skirmish, const OrderList& multiplayer) {
  std::error_code error;
  {
    inifile::FileChange change(path);
    error = change.Replace(CommandBarFileText(skirmish, multiplayer));
  }  // the file's turn is given back before a box waits for the player
  if (error) {
    platform::ShowMessageBox(
        platform::MessageText("Could not save ").AddName(path).Add(": " + error.message()),
                             "Save Failed", platform::kIconCritical);
    return false;
  }
  platform::ShowMessageBox(
      "Save Successful, you may now play Red Alert 2 with your updated Command Bar!", "Status",
      platform::kIconInformation);
  return true;
}

bool ResetToDefault(const std::string& path) {
  if (platform::UnlinkAt(AT_FDCWD, path.c_str(), 0) == 0 || errno == ENOENT) return true;
  const std::error_code error(errno, std::generic_category());
  platform::ShowMessageBox(
      platform::MessageText("Could not delete ").AddName(path).Add(": " + error.message()),
      "Reset Failed", platform::kIconCritical);
  return false;
}

}  // namespace cmdbar
