// The editor window's behaviour, free of any GUI toolkit: the two order
// lists, what a click on each control of the window's table does, which page
// shows, what the game folder holds, and Save and Reset to Default waiting
// for the files' turns without holding the window. The Qt and the Win32
// Form1 draw the table (layout.h), pass their events in here and redraw from
// what this says.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cmdbar.h"
#include "layout.h"
#include "texts.h"

// The editor's state and what each event does to it.
//
// Calling sequence (a window)
// ---------------------------
//   Editor editor(gameFolder, [&] { redraw(); });
//   ... editor.Click(control) for every click, editor.Close() for the close
//   box or Escape ...
//   redraw(): every control as the editor says (visible(), checked(),
//   orderList(), enabled(), text(), strip()); a timer calling Tick() every
//   kRetryInterval runs while waiting(); the window closes when closed().
//
// The game folder
// ---------------
// Looked at once, when the editor is made (cmdbar::LookAtGameFolder): Save
// and Reset act on its ui.ini, and on its uimd.ini where it holds
// gamemd.exe or a uimd.ini. The Introduction says which folder, which games
// were found there and which files Save writes, and says so when it holds
// neither ra2.exe nor gamemd.exe. The bars the files hold are read when the
// editor is made and again after each Save and Reset, never holding a turn.
//
// What a click does
// -----------------
// - A token box: its check mark turns over and its token is appended to its
//   page's order list, whatever state the click left the box in.
// - "Clear": the page's eleven boxes uncheck, then its list empties.
// - "Add this bar": each button of that held bar that Lintaro knows is
//   clicked in turn, as if the player had clicked its box (its mark turns
//   over, its token is appended); a button Lintaro does not know is left
//   out, and the bar's caption names it.
// - "<< Skirmish", "<< Multiplayer": that page shows, the other two hide.
//   Nothing brings the Introduction back.
// - "Save >>", "Reset to Default": cmdbar's Save or Reset of the folder's
//   files, tried at once. When another writer keeps a file's turn, the
//   editor waits without holding the window: waiting() is true, status()
//   says so, both buttons are disabled (a click on either is ignored), and
//   every other control works as ever. Each Tick() tries the files not done
//   yet again, until their turns come or filechange::TurnWait() has passed
//   since the click; then the outcome box shows: "Status" once every file
//   is saved, or "Save Failed" / "Reset Failed" naming each file that failed
//   and saying of each other file that it was saved or reset (Reset shows
//   nothing when it succeeds). A save writes the lists as they were when it
//   was clicked.
// - "Exit": as Close().
//
// Closing (the close box, Escape, "Exit") ends the editor at once; the
// lists are not saved on the way out. While a save or reset waits, the close
// is held: status() says the window closes when the wait is over, and it
// closes right after the outcome box, so a save clicked before closing is
// neither lost nor made without the player being told.
class Editor {
 public:
  // How often a window's timer calls Tick() while waiting().
  static constexpr std::chrono::milliseconds kRetryInterval{50};

  // The editor of a window opening with the Introduction page shown, every
  // box unchecked and both lists empty, for the game folder `gameFolder`
  // (UTF-8, as given on the command line; empty for the working directory),
  // looked at here. A missing or unwritable folder is not refused here: it
  // shows "Save Failed" when the player saves. `changed` is called whenever
  // what the window shows has changed, before any box is shown. Every text
  // it gives, its boxes' included, is in `language`; the system's words for
  // a failure stay the system's.
  Editor(const std::string& gameFolder, std::function<void()> changed,
         const texts::Language& language = texts::English());

  // The language of its texts.
  const texts::Language& language() const { return language_; }

  // A click on `control` (for a box: any change of its state by the player,
  // with the mouse or the space bar).
  void Click(const layout::Control& control);
  // The close box, Escape or "Exit".
  void Close();
  // The window's timer: tries the waiting save or reset again.
  void Tick();

  // Whether `control` shows: the page that shows and the controls on it
  // (a held bar's row only where the page has that many held bars; the
  // Introduction's warning only where the folder holds neither game, its
  // list of games found only where it holds one), and those on the window.
  bool visible(const layout::Control& control) const;
  // The order list the player has built for `mode` so far.
  const cmdbar::OrderList& orderList(cmdbar::BarMode mode) const;
  // Whether the box of `token` on `mode`'s page is checked.
  bool checked(cmdbar::BarMode mode, cmdbar::ButtonToken token) const;
  // Whether `control` answers clicks: all but Save and Reset while waiting,
  // and "Add this bar" only for a bar that could be read.
  bool enabled(const layout::Control& control) const;
  // The text `control` shows now: the status line's, a live label's (the
  // folder, what was found, a held bar's caption), else the table's
  // (layout::TextOf); "" for a control without text.
  std::string text(const layout::Control& control) const;
  // Every text `control` may show in `language`, names standing in for a
  // folder's own (a folder of both games, its two files, a button Lintaro
  // does not know): what a window makes room for (layout::Fit).
  static std::vector<std::string> TextsToFit(const layout::Control& control,
                                             const texts::Language& language);
  // The buttons a strip shows now: its page's order list, or a held bar.
  std::vector<layout::StripButton> strip(const layout::Control& control) const;
  // The text of the status line: "" unless a save or reset waits.
  std::string status() const;
  // True while a save or reset waits for a file's turn.
  bool waiting() const { return pending_.has_value(); }
  // True once the window is to close.
  bool closed() const { return closed_; }

  // What the game folder holds: the files Save and Reset act on, first ui.ini.
  const cmdbar::GameFolder& folder() const { return folder_; }
  // The ui.ini that Save and Reset to Default act on.
  const std::string& uiIni() const { return folder_.files.front().path; }
  // The tool tip of `control`: for "Save >>" and "Reset to Default" what
  // they do to which files, named by their paths; "" for every other control.
  std::string toolTip(const layout::Control& control) const;

 private:
  // A save (with the lists it writes) or a reset waiting for the turns.
  struct Pending {
    cmdbar::FolderChange change;
    std::chrono::steady_clock::time_point deadline;
  };

  // One bar a page shows as the files hold it: the files (indexes into
  // folder_.files) whose bars are alike, and what they hold.
  struct HeldRow {
    std::vector<std::size_t> files;
    const cmdbar::HeldBars* held = nullptr;
    const std::vector<cmdbar::HeldButton>* buttons = nullptr;
  };

  void Start(layout::Action action);
  void Try(bool first);
  void ShowOutcome(const cmdbar::FolderChange& change) const;
  void ReadHeldBars();
  void Append(cmdbar::BarMode mode, cmdbar::ButtonToken token);
  std::vector<HeldRow> HeldRows(cmdbar::BarMode mode) const;
  std::optional<HeldRow> HeldRowOf(const layout::Control& control) const;
  bool FoundAGame() const;

  const texts::Language& language_;
  cmdbar::GameFolder folder_;
  std::vector<cmdbar::HeldBars> held_;  // one per file of folder_
  std::function<void()> changed_;
  layout::Container page_ = layout::Container::Introduction;
  std::array<cmdbar::OrderList, 2> lists_;  // indexed by BarMode
  std::array<std::array<bool, cmdbar::kButtons.size()>, 2> checked_{};  // BarMode, ButtonToken
  std::optional<Pending> pending_;
  bool closeWhenDone_ = false;
  bool closed_ = false;
};
