// The editor window's behaviour, free of any GUI toolkit: the two order
// lists, what a click on each control of the window's table does, which page
// shows, and Save and Reset to Default waiting for ui.ini's turn without
// holding the window. The Qt and the Win32 Form1 draw the table (layout.h),
// pass their events in here and redraw from what this says.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "cmdbar.h"
#include "layout.h"

// The editor's state and what each event does to it.
//
// Calling sequence (a window)
// ---------------------------
//   Editor editor(gameFolder, [&] { redraw(); });
//   ... editor.Click(control) for every click, editor.Close() for the close
//   box or Escape ...
//   redraw(): every control as the editor says (visible(), checked(),
//   orderList(), enabled(), status()); a timer calling Tick() every
//   kRetryInterval runs while waiting(); the window closes when closed().
//
// What a click does
// -----------------
// - A token box: its check mark turns over and its token is appended to its
//   page's order list, whatever state the click left the box in.
// - "Clear": the page's eleven boxes uncheck, then its list empties.
// - "<< Skirmish", "<< Multiplayer": that page shows, the other two hide.
//   Nothing brings the Introduction back.
// - "Save >>", "Reset to Default": cmdbar's Save or Reset to Default of the
//   game folder's ui.ini, tried at once. When another writer keeps ui.ini's
//   turn, the editor waits without holding the window: waiting() is true,
//   status() says so, both buttons are disabled (a click on either is
//   ignored), and every other control works as ever. Each Tick() tries
//   again, until the turn comes or filechange::TurnWait() has passed since
//   the click; then the outcome box shows (Busy after TurnWait(), as Save
//   shows it). A save writes the lists as they were when it was clicked.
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
  // box unchecked and both lists empty. Save and Reset to Default act on the
  // ui.ini of `gameFolder` (UTF-8, as given on the command line; empty for
  // the working directory), resolved once, here, by cmdbar::ResolveUiIni
  // (so uiIni() and the two buttons' tool tips name exactly that file). The
  // folder is not checked here: a missing or unwritable one shows "Save
  // Failed" when the player saves. `changed` is called whenever what the
  // window shows has changed, before any box is shown.
  Editor(const std::string& gameFolder, std::function<void()> changed);

  // A click on `control` (for a box: any change of its state by the player,
  // with the mouse or the space bar).
  void Click(const layout::Control& control);
  // The close box, Escape or "Exit".
  void Close();
  // The window's timer: tries the waiting save or reset again.
  void Tick();

  // Whether `control` shows: the page that shows, the controls on it, and
  // those on the window itself.
  bool visible(const layout::Control& control) const;
  // The order list the player has built for `mode` so far.
  const cmdbar::OrderList& orderList(cmdbar::BarMode mode) const;
  // Whether the box of `token` on `mode`'s page is checked.
  bool checked(cmdbar::BarMode mode, cmdbar::ButtonToken token) const;
  // Whether `control` answers clicks: all but Save and Reset while waiting.
  bool enabled(const layout::Control& control) const;
  // The text of the status line: "" unless a save or reset waits.
  std::string status() const;
  // True while a save or reset waits for ui.ini's turn.
  bool waiting() const { return pending_.has_value(); }
  // True once the window is to close.
  bool closed() const { return closed_; }

  // The ui.ini that Save and Reset to Default act on.
  const std::string& uiIni() const { return uiIni_; }
  // The tool tip of `control`: "Writes " or "Deletes " and uiIni() for
  // "Save >>" and "Reset to Default", "" for every other control.
  std::string toolTip(const layout::Control& control) const;

 private:
  // A save (with the lists it writes) or a reset waiting for the turn.
  struct Pending {
    layout::Action action;
    cmdbar::OrderList skirmish, multiplayer;
    std::chrono::steady_clock::time_point deadline;
  };

  void Start(layout::Action action);
  void Try(bool first);

  std::string uiIni_;
  std::function<void()> changed_;
  layout::Container page_ = layout::Container::Introduction;
  std::array<cmdbar::OrderList, 2> lists_;  // indexed by BarMode
  std::array<std::array<bool, cmdbar::kButtons.size()>, 2> checked_{};  // BarMode, ButtonToken
  std::optional<Pending> pending_;
  bool closeWhenDone_ = false;
  bool closed_ = false;
};
