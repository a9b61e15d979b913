// Save and Reset to Default: ui.ini replaced or removed as one whole-file change.
#include <system_error>

#include "cmdbar.h"
#include "filechange.h"
#include "messagebox.h"

namespace cmdbar {

// The file's turn is given back (the Change goes) before any box waits for
// the player: the box is shown by Show(), after the try has returned.
Outcome TrySave(const std::string& path, const OrderList& skirmish, const OrderList& multiplayer,
                std::chrono::milliseconds wait) {
  filechange::Change change(path, wait);
  return {Outcome::Of::Save, path, change.Replace(CommandBarFileText(skirmish, multiplayer))};
}

Outcome TryResetToDefault(const std::string& path, std::chrono::milliseconds wait) {
  filechange::Change change(path, wait);
  return {Outcome::Of::Reset, path, change.Remove()};
}

bool Outcome::busy() const { return error_ == filechange::Errc::Busy; }

void Outcome::Show() const {
  const bool save = of_ == Of::Save;
  if (!error_) {
    if (save) {
      platform::ShowMessageBox(
          "Save Successful, you may now play Red Alert 2 with your updated Command Bar!",
          "Status", platform::kIconInformation);
    }
    return;
  }
  platform::ShowMessageBox(platform::MessageText(save ? "Could not save " : "Could not delete ")
                               .Append(platform::PathReason(path_, error_)),
                           save ? "Save Failed" : "Reset Failed", platform::kIconCritical);
}

bool Save(const std::string& path, const OrderList& skirmish, const OrderList& multiplayer) {
  const Outcome outcome = TrySave(path, skirmish, multiplayer, filechange::TurnWait());
  outcome.Show();
  return outcome.succeeded();
}

bool ResetToDefault(const std::string& path) {
  const Outcome outcome = TryResetToDefault(path, filechange::TurnWait());
  outcome.Show();
  return outcome.succeeded();
}

}  // namespace cmdbar
