// Order-list texts and the ui.ini writer behind Save and Reset to Default.
#include "cmdbar.h"

#include <system_error>

#include "filechange.h"
#include "platform.h"

namespace cmdbar {
namespace {

const ButtonInfo& InfoOf(ButtonToken token) { return kButtons[static_cast<std::size_t>(token)]; }

}  // namespace

static_assert([] {
  for (std::size_t i = 0; i < kButtons.size(); ++i)
    if (static_cast<std::size_t>(kButtons[i].token) != i) return false;
  return true;
}(), "kButtons is indexed by ButtonToken");

std::string_view TokenText(ButtonToken token) { return InfoOf(token).text; }

std::string_view Caption(ButtonToken token) { return InfoOf(token).caption; }

std::string_view PageCaption(BarMode mode) {
  return mode == BarMode::SkirmishMissions ? "Skirmish/Missions" : "Multiplayer Gaming";
}

std::string_view SectionName(BarMode mode) {
  return mode == BarMode::SkirmishMissions ? "AdvancedCommandBar"
                                           : "MultiplayerAdvancedCommandBar";
}

std::string JoinTokens(const OrderList& list) {
  std::string value;
  for (const ButtonToken token : list.Items()) {
    if (!value.empty()) value += ',';
    value += TokenText(token);
  }
  return value;
}

std::string CommandBarFileText(const OrderList& skirmish, const OrderList& multiplayer) {
  std::string text;
  const auto line = [&text](std::string_view content) {
    text += content;
    text += "\r\n";
  };
  line(";Created by Lintaro");
  line("");
  line("[" + std::string(SectionName(BarMode::SkirmishMissions)) + "]");
  line("ButtonList=" + JoinTokens(skirmish));
  line("");
  line("");
  line("[" + std::string(SectionName(BarMode::Multiplayer)) + "]");
  line("ButtonList=" + JoinTokens(multiplayer));
  return text;
}

std::string UiIniPath(const std::string& folder) {
  if (folder.empty()) return kFileName;
  return folder + (folder.back() == '/' ? "" : "/") + kFileName;
}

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
