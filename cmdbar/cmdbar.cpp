// The model's texts: tokens, sections, the built-in bars and the
// text of a new file. It touches no file.
#include "cmdbar.h"
#include "names.h"

namespace cmdbar {
namespace {

// The enumerator's number is the row index and no range check is made, so `token` must be one of
// the enumerators; the static_assert below keeps rows and enumerators aligned.
const ButtonInfo& InfoOf(ButtonToken token) { return kButtons[static_cast<std::size_t>(token)]; }

}  // namespace

// Checked while compiling: swapping two rows, or inserting an enumerator mid-list without its row,
// stops the build instead of giving a token another button's text.
static_assert([] {
  for (std::size_t i = 0; i < kButtons.size(); ++i)
    if (static_cast<std::size_t>(kButtons[i].token) != i) return false;
  for (std::size_t i = 0; i < kGames.size(); ++i)
    if (static_cast<std::size_t>(kGames[i].game) != i) return false;
  return true;
}(), "kButtons is indexed by ButtonToken, kGames by Game");

std::span<const ButtonToken> BuiltInBar(BarMode mode) {
  if (mode == BarMode::SkirmishMissions) return kBuiltInSkirmish;
  return kBuiltInMultiplayer;
}

std::string_view TokenText(ButtonToken token) { return InfoOf(token).text; }

std::optional<ButtonToken> TokenNamed(std::string_view text) {
  for (const ButtonInfo& button : kButtons)
    if (detail::SameIgnoringCase(button.text, text)) return button.token;
  return std::nullopt;
}

std::string_view SectionName(BarMode mode) {
  return mode == BarMode::SkirmishMissions ? "AdvancedCommandBar"
                                           : "MultiplayerAdvancedCommandBar";
}

std::string JoinTokens(const OrderList& list) {
  std::string value;
  for (const ButtonToken token : list.Items()) {
    // An empty `value` marks the first token, which works because no text in kButtons is empty:
    // Team01 then Guard gives "Team01,Guard".
    if (!value.empty()) value += ',';
    value += TokenText(token);
  }
  return value;
}

const GameInfo& InfoOf(Game game) { return kGames[static_cast<std::size_t>(game)]; }

std::string CommandBarFileText(const OrderList& skirmish, const OrderList& multiplayer) {
  std::string text;
  const auto line = [&text](std::string_view content) {
    text += content;
    text += "\r\n";
  };
  // Copied into a std::string because `+` below needs one to join with a literal.
  const std::string key(kKey);
  line(";Created by Lintaro");
  line("");
  line("[" + std::string(SectionName(BarMode::SkirmishMissions)) + "]");
  line(key + "=" + JoinTokens(skirmish));
  line("");
  line("");
  line("[" + std::string(SectionName(BarMode::Multiplayer)) + "]");
  line(key + "=" + JoinTokens(multiplayer));
  return text;
}

// "Team01, ,Foo" gives two entries: Team01 with its token, and Foo with none.
std::vector<HeldButton> ButtonsOf(std::string_view value) {
  std::vector<HeldButton> buttons;
  while (!value.empty()) {
    const std::size_t comma = value.find(',');
    std::string_view name = value.substr(0, comma);
    // After the last name the rest must become empty explicitly: npos + 1 wraps to 0, which would
    // keep the whole value and loop forever.
    value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
    const std::size_t first = name.find_first_not_of(" \t");
    if (first == std::string_view::npos) continue;
    // For " Guard " first is 1 and the last non-blank 5, so 5 characters are kept.
    name = name.substr(first, name.find_last_not_of(" \t") - first + 1);
    buttons.push_back({std::string(name), TokenNamed(name)});
  }
  return buttons;
}

}  // namespace cmdbar
