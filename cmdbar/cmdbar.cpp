// Order-list texts, the text of ui.ini and where it lies: the model, which touches no file.
#include "cmdbar.h"

#include <filesystem>
#include <system_error>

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
#ifdef _WIN32
  const bool separated = folder.back() == '/' || folder.back() == '\\';
  return folder + (separated ? "" : "\\") + kFileName;
#else
  return folder + (folder.back() == '/' ? "" : "/") + kFileName;
#endif
}

std::string ResolveUiIni(const std::string& folder) {
  std::string resolved;
  if (!platform::ResolveFolder(folder, resolved)) return UiIniPath(resolved);
  // A folder that does not exist (yet): made absolute and normalised by name.
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path absolute = fs::absolute(fs::u8path(folder.empty() ? "." : folder), error);
  if (error) return UiIniPath(folder);
  const std::u8string text = absolute.lexically_normal().make_preferred().u8string();
  return UiIniPath(std::string(text.begin(), text.end()));
}

}  // namespace cmdbar
