// The command-bar editor's model: the two button order lists and the ui.ini
// file that Save writes from them and Reset to Default deletes.
#pragma once

#include <array>
#include <chrono>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace cmdbar {

// The game's two command bars; each has its own page, order list and ui.ini section.
enum class BarMode { SkirmishMissions, Multiplayer };

// The eleven command-bar buttons a player can place.
enum class ButtonToken {
  AttackMove,
  Beacon,
  Cheer,
  Deploy,
  Guard,
  PlanningMode,
  Stop,
  Team01,
  Team02,
  Team03,
  TypeSelect,
};

struct ButtonInfo {
  ButtonToken token;
  std::string_view caption;  // what the player reads beside the check box
  std::string_view text;     // what the list shows and ui.ini receives
};

// Every button, in the order its check boxes stand on a page (and in the
// order Clear resets them on the Skirmish/Missions page).
inline constexpr std::array<ButtonInfo, 11> kButtons = {{
    {ButtonToken::AttackMove, "Attack Move", "AttackMove"},
    {ButtonToken::Beacon, "Beacon", "Beacon"},
    {ButtonToken::Cheer, "Cheer", "Cheer"},
    {ButtonToken::Deploy, "Deploy", "Deploy"},
    {ButtonToken::Guard, "Guard", "Guard"},
    {ButtonToken::PlanningMode, "Planning Mode", "PlanningMode"},
    {ButtonToken::Stop, "Stop", "Stop"},
    {ButtonToken::Team01, "Team 1", "Team01"},
    {ButtonToken::Team02, "Team 2", "Team02"},
    {ButtonToken::Team03, "Team 3", "Team03"},
    {ButtonToken::TypeSelect, "Type Select", "TypeSelect"},
}};

// The token's text exactly as ui.ini spells it, e.g. "Team01".
std::string_view TokenText(ButtonToken token);

// The page caption: "Skirmish/Missions" or "Multiplayer Gaming".
std::string_view PageCaption(BarMode mode);

// The ui.ini section: "AdvancedCommandBar" or "MultiplayerAdvancedCommandBar".
std::string_view SectionName(BarMode mode);

// The buttons of one command bar in the order the player clicked them; the
// first is shown leftmost in the game. Duplicates stay; there is no bound.
class OrderList {
 public:
  // Adds `token` at the end. Every click on a box appends, whether it
  // checked or unchecked the box.
  void Append(ButtonToken token) { items_.push_back(token); }

  // Removes every entry.
  void Clear() { items_.clear(); }

  const std::vector<ButtonToken>& Items() const { return items_; }

 private:
  std::vector<ButtonToken> items_;
};

// The list's tokens joined by "," with no spaces and no trailing separator;
// an empty list gives "" and one entry gives that token alone.
std::string JoinTokens(const OrderList& list);

// The command-bar file's name. The window acts on it alone (the working
// directory's ui.ini, resolved at the moment of the call) or inside the game
// folder it was given.
inline constexpr char kFileName[] = "ui.ini";

// The eight CR LF lines Save writes: ";Created by Lintaro", "",
// "[AdvancedCommandBar]", "ButtonList=" + skirmish value, "", "",
// "[MultiplayerAdvancedCommandBar]", "ButtonList=" + multiplayer value.
std::string CommandBarFileText(const OrderList& skirmish, const OrderList& multiplayer);

// The ui.ini that Save and Reset to Default act on, for the game folder
// `folder` as the player named it ("" for the working directory). The window
// resolves it once, at start, and its tool tips name exactly this path:
// "ui.ini" in platform::AbsoluteFolder(folder), the folder's absolute path
// as the system resolves it when the path is opened (see platform.h), with
// one separator between (platform::JoinPath).
std::string ResolveUiIni(const std::string& folder);

// Replaces the file at `path` (e.g. "ui.ini", or "FOLDER/ui.ini") with
// CommandBarFileText as one filechange::Change: it takes the file's turn
// among writers, an interrupted or failed save leaves the old file whole, an
// existing file keeps its mode and owner, and a directory, device or pipe
// at `path` is never replaced. On success shows the information box
// "Status": "Save Successful, you may now play Red Alert 2 with your updated
// Command Bar!" and gives true. On failure (a missing or unwritable folder,
// a directory, device or pipe at `path`, a link the system would not
// follow, another writer keeping the file) shows only the critical box
// "Save Failed": "Could not save <path>: <system's reason>" and gives false.
bool Save(const std::string& path, const OrderList& skirmish, const OrderList& multiplayer);

// Deletes the file at `path` so the game falls back to its built-in command
// bars, as one filechange::Change (a link stays; the file it leads to goes,
// as Save writes that file). When there is no such file (or no such folder)
// nothing happens and nothing is shown. When it exists but cannot be
// deleted (a directory, pipe or device, a folder that refuses, another
// writer keeping the file), shows the critical box "Reset Failed": "Could
// not delete <path>: <system's reason>", leaves the file as it was and
// gives false. Otherwise gives true. Never touches the order lists.
bool ResetToDefault(const std::string& path);

// Save and Reset to Default for a caller that must not wait for ui.ini's
// turn (the window, which keeps answering meanwhile).
//
// Calling sequence: TrySave (or TryResetToDefault) with no wait takes the
// turn only when it is free at once; while its Outcome is busy(), try again
// later (on a timer); when done trying, Show() the last Outcome. A busy
// Outcome shown is the failure Save or ResetToDefault shows after waiting
// filechange::TurnWait() in vain, so a caller that tries for that long tells
// the player exactly what they tell.
class Outcome {
 public:
  // True when another writer kept ui.ini's turn: nothing was changed.
  bool busy() const;
  // True when ui.ini was written (a save) or is not there (a reset).
  bool succeeded() const { return !error_; }
  // Shows the box Save or ResetToDefault shows for this outcome: "Status"
  // or "Save Failed" after a save; after a reset "Reset Failed", or nothing
  // when it succeeded.
  void Show() const;

 private:
  friend Outcome TrySave(const std::string&, const OrderList&, const OrderList&,
                         std::chrono::milliseconds);
  friend Outcome TryResetToDefault(const std::string&, std::chrono::milliseconds);
  enum class Of { Save, Reset };
  Outcome(Of of, std::string path, std::error_code error)
      : of_(of), path_(std::move(path)), error_(error) {}

  Of of_;
  std::string path_;
  std::error_code error_;
};

// Save, or ResetToDefault, waiting at most `wait` for ui.ini's turn (zero:
// one try), with what it came to and nothing shown.
Outcome TrySave(const std::string& path, const OrderList& skirmish, const OrderList& multiplayer,
                std::chrono::milliseconds wait = {});
Outcome TryResetToDefault(const std::string& path, std::chrono::milliseconds wait = {});

}  // namespace cmdbar
