// The command-bar editor's model: the two button order lists, the games'
// files that Save writes them into and Reset to Default resets, what those
// files hold now, and where the game is installed.
#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace cmdbar {

// The game's two command bars; each has its own page, order list and section.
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

// A button's caption, what the player reads beside its check box, is the
// window's (its language's "button." text for the token).
struct ButtonInfo {
  ButtonToken token;
  std::string_view text;  // what the list shows and the file receives
};

// Every button, in the order its check boxes stand on a page (and in the
// order Clear resets them on the Skirmish/Missions page).
inline constexpr std::array<ButtonInfo, 11> kButtons = {{
    {ButtonToken::AttackMove, "AttackMove"},
    {ButtonToken::Beacon, "Beacon"},
    {ButtonToken::Cheer, "Cheer"},
    {ButtonToken::Deploy, "Deploy"},
    {ButtonToken::Guard, "Guard"},
    {ButtonToken::PlanningMode, "PlanningMode"},
    {ButtonToken::Stop, "Stop"},
    {ButtonToken::Team01, "Team01"},
    {ButtonToken::Team02, "Team02"},
    {ButtonToken::Team03, "Team03"},
    {ButtonToken::TypeSelect, "TypeSelect"},
}};

// The bars the game draws where its file holds no bar of its own, as the
// game's own copies of the files hold them: Skirmish/Missions Team01,
// Team02, TypeSelect, Deploy, Guard, PlanningMode; Multiplayer the same
// followed by Beacon. Reset to Default puts them back into a file that holds
// other settings.
inline constexpr ButtonToken kBuiltInSkirmish[] = {
    ButtonToken::Team01, ButtonToken::Team02, ButtonToken::TypeSelect,
    ButtonToken::Deploy, ButtonToken::Guard,  ButtonToken::PlanningMode,
};
inline constexpr ButtonToken kBuiltInMultiplayer[] = {
    ButtonToken::Team01, ButtonToken::Team02,       ButtonToken::TypeSelect, ButtonToken::Deploy,
    ButtonToken::Guard,  ButtonToken::PlanningMode, ButtonToken::Beacon,
};
std::span<const ButtonToken> BuiltInBar(BarMode mode);

// The token's text exactly as the file spells it, e.g. "Team01".
std::string_view TokenText(ButtonToken token);

// The token a file's text names: its text in any case of its ASCII letters
// ("team01" too, as the game reads names); none for a text that names no
// button Lintaro knows (engine extensions add their own).
std::optional<ButtonToken> TokenNamed(std::string_view text);

// The section: "AdvancedCommandBar" or "MultiplayerAdvancedCommandBar".
std::string_view SectionName(BarMode mode);

// The key of both sections that holds the bar.
inline constexpr std::string_view kKey = "ButtonList";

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

// ---------------------------------------------------------------------------
// The games and their files
// ---------------------------------------------------------------------------

// Red Alert 2 (ra2.exe) reads its bars from ui.ini; its expansion Yuri's
// Revenge (gamemd.exe, installed into the same folder) reads the same two
// sections and key from uimd.ini.
enum class Game { RedAlert2, YurisRevenge };

// A game's name, as its edition in the player's language writes it, is the
// window's (its language's "game." text).
struct GameInfo {
  Game game;
  std::string_view program;  // "ra2.exe"
  std::string_view file;     // "ui.ini": the name a new file is given
};

inline constexpr std::array<GameInfo, 2> kGames = {{
    {Game::RedAlert2, "ra2.exe", "ui.ini"},
    {Game::YurisRevenge, "gamemd.exe", "uimd.ini"},
}};

const GameInfo& InfoOf(Game game);

// One game's file in the game folder: the path Save and Reset act on.
struct GameFile {
  Game game;
  std::string path;
};

// What the game folder holds, looked at once, when the window opens.
struct GameFolder {
  std::string path;  // the folder's absolute path
  // Whether ra2.exe and gamemd.exe are there (indexed by Game).
  std::array<bool, 2> programs{};
  // The files Save and Reset act on: ui.ini, then uimd.ini where the folder
  // holds gamemd.exe or a uimd.ini.
  std::vector<GameFile> files;

  // Whether either game's program is there.
  bool holdsAGame() const { return programs[0] || programs[1]; }
};

// Looks at the game folder `folder`, as the player named it ("" for the
// working directory): its absolute path as the system resolves it when the
// path is opened (platform::AbsoluteFolder), and the names in it. Program
// and file names are found in any case of their letters, as Windows finds
// them; a file that is there keeps the name it has ("UI.INI"; where several
// spellings are there, the one spelt as kGames spells it, else the first in
// byte order), and a file that is not there is named as kGames names it. A
// folder that cannot be listed is taken to hold neither program nor file.
GameFolder LookAtGameFolder(const std::string& folder);

// The eight CR LF lines Save writes into a file that is not there yet:
// ";Created by Lintaro", "", "[AdvancedCommandBar]", "ButtonList=" +
// skirmish value, "", "", "[MultiplayerAdvancedCommandBar]", "ButtonList=" +
// multiplayer value.
std::string CommandBarFileText(const OrderList& skirmish, const OrderList& multiplayer);

// ---------------------------------------------------------------------------
// What a file holds now
// ---------------------------------------------------------------------------

// One button of a bar a file holds: its text there, and the token it names.
struct HeldButton {
  std::string text;
  std::optional<ButtonToken> token;  // none for a button Lintaro does not know
};

// The buttons of a ButtonList value (as the game reads its line, comment cut
// and blanks trimmed: inifile::GameView): the names between commas, spaces
// and tabs around each trimmed; an empty name is no button.
std::vector<HeldButton> ButtonsOf(std::string_view value);

// The two bars a game's file gives the game now.
struct HeldBars {
  enum class State {
    Missing,     // no file: the game draws its built-in bars (given in `bars`)
    Read,        // the file's: a section or key it lacks is an empty bar
    Unreadable,  // not a regular file, UTF-16 or UTF-32 text, or a read that failed
  };
  State state = State::Missing;
  std::error_code error;  // why, when Unreadable
  std::array<std::vector<HeldButton>, 2> bars;  // indexed by BarMode
};

// Reads the bars of the file at `path` as the game reads its lines (the
// text from a line's first ";" on a comment, blanks around names and values
// trimmed: inifile::GameView): the value of the first ButtonList key line
// after the first header of each section. Reading takes no turn and never
// waits for a writer or changes the file.
HeldBars ReadHeldBars(const std::string& path);

// ---------------------------------------------------------------------------
// Save and Reset to Default
// ---------------------------------------------------------------------------
//
// Each is one change of each file (filechange::Change), made under the
// file's turn among writers, with every promise of the writer: an
// interrupted or failed change leaves the file as it was, a directory,
// device or pipe in its place is never replaced, UTF-16 and UTF-32 text is
// refused.
//
// Save: a file that is not there (or holds no byte) is written as
// CommandBarFileText. In a file that is there only the two ButtonList values
// change, each put in as the profile store puts a value (a missing section
// or key is added); every other byte stays. So a file Lintaro wrote keeps
// its eight lines.
//
// Reset to Default: a file that holds nothing but what Save writes (a
// ";Created by Lintaro" line, empty lines, the two section lines and
// ButtonList lines within them, a UTF-8 byte-order mark) is deleted, so the
// game falls back to its built-in bars. Deleting a file that holds more
// would lose the rest, and removing only the keys would leave the game empty
// bars, so there the two values become the built-in bars and everything
// else stays. No file: nothing happens.

// What one file's Save or Reset came to.
struct FileOutcome {
  std::string path;
  bool done = false;     // tried, and not left waiting for its turn
  std::error_code error = {};  // why it failed; Errc::Busy while the turn is kept
  // Reset: the built-in bars were (or were to be) put into the file, which
  // holds other settings, rather than the file deleted.
  bool inPlace = false;
};

// The Save or Reset of every file of a game folder, made one try at a time
// so a window can keep answering while another writer keeps a file's turn:
// Try() until !waiting() (or until the caller gives up), then read
// outcomes(). A file once done is not tried again.
class FolderChange {
 public:
  static FolderChange Save(const std::vector<GameFile>& files, const OrderList& skirmish,
                           const OrderList& multiplayer);
  static FolderChange Reset(const std::vector<GameFile>& files);

  bool isSave() const { return save_; }
  // Tries each file not done yet, waiting at most `wait` for each one's turn
  // (zero: one try).
  void Try(std::chrono::milliseconds wait = {});
  // True while another writer kept the turn of a file at its last try.
  bool waiting() const;
  // The first file still waiting, or null.
  const FileOutcome* waitingFor() const;
  // True once every file is done without an error.
  bool succeeded() const;
  // One per file, in the order of the files.
  const std::vector<FileOutcome>& outcomes() const { return outcomes_; }

 private:
  FolderChange(bool save, const std::vector<GameFile>& files);

  bool save_;
  std::string skirmish_, multiplayer_;  // the values Save writes
  std::string newFile_;                 // and the text of a new file
  std::vector<FileOutcome> outcomes_;
};

// ---------------------------------------------------------------------------
// Where the game is installed
// ---------------------------------------------------------------------------

// A folder that holds ra2.exe or gamemd.exe (in any case of their letters)
// where an installer or a store puts the game: on Windows the folders the
// registry entries of Red Alert 2 and Yuri's Revenge name (Westwood's, and
// those of the digital stores' editions, in both views of the registry and
// under both the machine and the user), then the stores' usual folders and
// Steam's library folders; elsewhere the same folders inside the default
// Wine prefix and the stores' compatibility prefixes under the home folder.
// Nothing when none holds the game. `looked`, when given, receives every
// place looked at, in order (a registry value as "ROOT\KEY\VALUE", a folder
// as its path).
std::optional<std::string> FindInstalledGame(std::vector<std::string>* looked = nullptr);

}  // namespace cmdbar
