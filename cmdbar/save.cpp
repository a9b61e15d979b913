// Save and Reset to Default: ui.ini replaced or removed as one whole-file change.
#include <system_error>

#include "cmdbar.h"
#include "filechange.h"
#include "platform.h"

namespace cmdbar {

bool Save(const std::string& path, const OrderList& skirmish, const OrderList& multiplayer) {
  std::error_code error;
  {
    filechange::Change change(path);
    error = change.Replace(CommandBarFileText(skirmish, multiplayer));
  }  // the file's turn is given back before a box waits for the player
  if (error) {
    platform::ShowMessageBox(
        platform::MessageText("Could not save ").Append(platform::PathReason(path, error)),
        "Save Failed", platform::kIconCritical);
    return false;
  }
  platform::ShowMessageBox(
      "Save Successful, you may now play Red Alert 2 with your updated Command Bar!", "Status",
      platform::kIconInformation);
  return true;
}

bool ResetToDefault(const std::string& path) {
  std::error_code error;
  {
    filechange::Change change(path);
    error = change.Remove();
  }  // the file's turn is given back before a box waits for the player
  if (!error) return true;
  platform::ShowMessageBox(
      platform::MessageText("Could not delete ").Append(platform::PathReason(path, error)),
      "Reset Failed", platform::kIconCritical);
  return false;
}

}  // namespace cmdbar
