// Order-list texts, the text of ui.ini and where it lies: the model, which touches no file.
#include "cmdbar.h"

#include "platform.h"

namespace cmdbar {
namespace {

// The token's enum value is the row number, which holds only while the table keeps the enum's
// order; the assertion below checks that.
const ButtonInfo& InfoOf(ButtonToken token) { return kButtons[static_cast<std::size_t>(token)]; }

}  // namespace

// Runs at compile time: row 1 must hold Beacon, whose value is 1, so swapping two rows stops the
// build.
static_assert([] {
  for (std::size_t i = 0; i < kButtons.size(); ++i)
    if (static_cast<std::size_t>(kButtons[i].token) != i) return false;
  return true;
}(), "kButtons is indexed by ButtonToken");

std::string_view TokenText(ButtonToken token) { return InfoOf(token).text; }

std::string_view PageCaption(BarMode mode) {
  return mode == BarMode::SkirmishMissions ? "Skirmish/Missions" : "Multiplayer Gaming";
}

std::string_view SectionName(BarMode mode) {
  return mode == BarMode::SkirmishMissions ? "AdvancedCommandBar"
                                           : "MultiplayerAdvancedCommandBar";
}

// Every token text is non-empty, so an empty `value` means the first entry and gets no comma:
// Team01, Stop, Stop gives "Team01,Stop,Stop".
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
  // Ends each line with CR LF, the last one included.
  const auto line = [&text](std::string_view content) {
    text += content;
    text += "\r\n";
  };
  line(";Created by Lintaro");
  line("");
  line("[" + std::string(SectionName(BarMode::SkirmishMissions)) + "]");
  // With an empty list the key is still written, with nothing after the equals sign.
  line("ButtonList=" + JoinTokens(skirmish));
  line("");
  line("");
  line("[" + std::string(SectionName(BarMode::Multiplayer)) + "]");
  line("ButtonList=" + JoinTokens(multiplayer));
  return text;
}

std::string ResolveUiIni(const std::string& folder) {
  return platform::JoinPath(platform::AbsoluteFolder(folder), kFileName);
}

}  // namespace cmdbar
