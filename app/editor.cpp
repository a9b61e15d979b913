// The editor's state and what each of the window's events does to it.
#include "editor.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "filechange.h"
#include "messagebox.h"

using cmdbar::BarMode;
using cmdbar::HeldBars;
using layout::Action;
using layout::Container;
using layout::Live;

namespace {

// "A", "A and B", "A, B and C", as `language` joins names.
std::string Listed(const texts::Language& language, const std::vector<std::string>& items) {
  // Guards the front() call below, which needs at least one item; an empty list reads as an empty
  // text.
  if (items.empty()) return {};
  std::string text = items.front();
  // Folds from the left, feeding the text so far back in as the first argument. For A, B and C, i
  // = 1 joins A and B with "list.more", then i = 2 joins that result and C with "list.last". Two
  // items use "list.last" alone, and one item is returned as it is.
  for (std::size_t i = 1; i < items.size(); ++i)
    text = language.Format(i + 1 == items.size() ? "list.last" : "list.more", {text, items[i]});
  return text;
}

// A game's name, as `language` writes it.
std::string GameName(const texts::Language& language, cmdbar::Game game) {
  return std::string(language.Text(game == cmdbar::Game::RedAlert2 ? "game.RedAlert2"
                                                                   : "game.YurisRevenge"));
}

// A button's caption, as `language` names it.
std::string Caption(const texts::Language& language, cmdbar::ButtonToken token) {
  return std::string(language.Text("button." + std::string(cmdbar::TokenText(token))));
}

// What the Introduction says was found: `games`, each with its program, and
// the files Save writes.
std::string FoundText(const texts::Language& language, const std::vector<cmdbar::Game>& games,
                      const std::vector<std::string>& files) {
  std::vector<std::string> found;
  for (const cmdbar::Game game : games)
    found.push_back(language.Format("intro.game", {GameName(language, game),
                                                   cmdbar::InfoOf(game).program}));
  return language.Format("intro.found", {Listed(language, found), Listed(language, files)});
}

// The caption of a bar the files of `games`, named `names`, hold.
std::string HeldText(const texts::Language& language, const HeldBars& held, bool empty,
                     const std::vector<std::string>& games, const std::vector<std::string>& names,
                     const std::vector<std::string>& unknown) {
  const std::string who = Listed(language, games), where = Listed(language, names);
  // Unreadable and Missing return here, so `empty` and `unknown` count only for a file that was
  // read.
  switch (held.state) {
    case HeldBars::State::Unreadable:
      return language.Format("held.unreadable", {who, where, held.error.message()});
    case HeldBars::State::Missing:
      return language.Format("held.builtin", {who, where});
    case HeldBars::State::Read:
      break;
  }
  // Tested before `empty`, so a bar with unknown buttons gets the caption that names them.
  if (!unknown.empty()) return language.Format("held.unknown", {who, where, Listed(language, unknown)});
  return language.Format(empty ? "held.empty" : "held.read", {who, where});
}

// The status line while a save (or a reset) waits for `file`.
std::string StatusText(const texts::Language& language, const std::string& file, bool save,
                       bool closing) {
  const char* then = save ? (closing ? "status.saving.closing" : "status.saving")
                          : (closing ? "status.resetting.closing" : "status.resetting");
  return language.Format("status.waiting", {file, language.Text(then)});
}

// Adds `text` to `box` with its {1} as `name`, whose names stay names.
void AddFormatted(platform::MessageText& box, std::string_view text,
                  const platform::MessageText& name) {
  // Only the first {1} is replaced. In "Could not save {1}!" it is found at 15, so the first 15
  // characters go in, then the name, then what follows from 18, the "!". A text without {1} is
  // added whole and the name is left out.
  const std::size_t at = text.find("{1}");
  if (at == std::string_view::npos) {
    box.Add(text);
    return;
  }
  box.Add(text.substr(0, at)).Append(name).Add(text.substr(at + 3));
}

// The last name of a path.
std::string NameOf(const std::string& path) {
  const std::size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The result indexes lists_ and checked_, which have two entries each, so a mode's value must be 0
// or 1.
std::size_t IndexOf(BarMode mode) { return static_cast<std::size_t>(mode); }

// Compares the written texts in order, not the tokens, so unknown buttons count too. Passing both
// end iterators makes bars of different lengths unequal instead of reading past the shorter one.
bool SameButtons(const std::vector<cmdbar::HeldButton>& a,
                 const std::vector<cmdbar::HeldButton>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const auto& x, const auto& y) { return x.text == y.text; });
}

}  // namespace

// `language` is kept by reference and must outlive the editor. Members are initialised in the
// order the class declares them, and ReadHeldBars runs in the body because it needs folder_.
// `changed` is not called from here, so a window may still be building its controls.
Editor::Editor(const std::string& gameFolder, std::function<void()> changed,
               const texts::Language& language)
    : language_(language), folder_(cmdbar::LookAtGameFolder(gameFolder)),
      changed_(std::move(changed)) {
  ReadHeldBars();
}

// Keeps held_[i] matched to folder_.files[i], which HeldRows and text() rely on. Refilling held_
// invalidates the pointers inside any HeldRow, so no row may be kept across this call.
void Editor::ReadHeldBars() {
  held_.clear();
  for (const cmdbar::GameFile& file : folder_.files) held_.push_back(cmdbar::ReadHeldBars(file.path));
}

// The mark is a toggle, while the list gets the token on each call. Two clicks on one box leave it
// unchecked but have called the list's Append twice.
void Editor::Append(BarMode mode, cmdbar::ButtonToken token) {
  bool& box = checked_[IndexOf(mode)][static_cast<std::size_t>(token)];
  box = !box;
  lists_[IndexOf(mode)].Append(token);
}

void Editor::Click(const layout::Control& control) {
  switch (control.action) {
    case Action::AppendToken:
      Append(control.mode, control.token);
      break;
    case Action::AddHeldBar: {
      const std::optional<HeldRow> row = HeldRowOf(control);
      // The row is looked up afresh, since the click names only a row number. A row that is gone,
      // or one without a known button, ends the click with no redraw.
      if (!row || !enabled(control)) return;
      // The row points into held_, which Append leaves alone, so the pointers hold for the whole
      // loop. A token that stands twice in the bar turns its box over twice and ends where it
      // began.
      for (const cmdbar::HeldButton& button : *row->buttons)
        if (button.token) Append(control.mode, *button.token);
      break;
    }
    case Action::Clear:
      // The boxes uncheck before the list empties: nothing a box's reset
      // could report outlives the Clear.
      checked_[IndexOf(control.mode)].fill(false);
      lists_[IndexOf(control.mode)].Clear();
      break;
    case Action::ShowSkirmish:
      page_ = Container::SkirmishPage;
      break;
    case Action::ShowMultiplayer:
      page_ = Container::MultiplayerPage;
      break;
    case Action::Save:
    case Action::Reset:
      // Start overwrites pending_, so a click during a wait must not reach it or the waiting
      // change would be lost.
      if (!waiting()) Start(control.action);
      return;  // Start redraws when there is anything to redraw
    case Action::Exit:
      Close();
      return;
    case Action::None:
      return;
  }
  // Reached only by the cases that break; those that return either redraw through Start or Close
  // or have changed nothing.
  changed_();
}

// During a wait this only sets closeWhenDone_, and Try does the closing later. The redraw is
// needed in both cases: it shows the changed status line, or lets the window see closed().
void Editor::Close() {
  if (closed_) return;
  if (waiting()) {
    closeWhenDone_ = true;
  } else {
    closed_ = true;
  }
  changed_();
}

void Editor::Tick() {
  if (waiting()) Try(false);
}

// The deadline is set once, at the click, and later tries keep it. It uses the steady clock, so
// setting the system's time neither shortens nor stretches the wait. The first try runs at once,
// so a change that meets no wait is finished before Click returns.
void Editor::Start(Action action) {
  pending_ = Pending{action == Action::Save
                         ? cmdbar::FolderChange::Save(folder_.files, lists_[IndexOf(BarMode::SkirmishMissions)],
                                                      lists_[IndexOf(BarMode::Multiplayer)])
                         : cmdbar::FolderChange::Reset(folder_.files),
                     std::chrono::steady_clock::now() + filechange::TurnWait()};
  Try(true);
}

// One try of the waiting save or reset. It is taken out of pending_ while it
// runs and while its box shows, so a timer firing meanwhile finds nothing to
// try again.
void Editor::Try(bool first) {
  // pending_ must hold a change here: Start has just set it, and Tick checks waiting() first.
  Pending pending = std::move(*pending_);
  // A moved-from optional still counts as holding a value, so without this reset waiting() would
  // stay true.
  pending_.reset();
  pending.change.Try();
  // The deadline is looked at only after a try, so even a late tick gets one more attempt. Past
  // the deadline the change is not put back, and its outcome is shown as it stands.
  if (pending.change.waiting() && std::chrono::steady_clock::now() < pending.deadline) {
    // Putting it back makes waiting() true again, so the next Tick goes on with the same change
    // and deadline.
    pending_ = std::move(pending);
    if (first) changed_();  // the wait begins
    return;
  }
  // The files as the change left them, shown before its box.
  ReadHeldBars();
  // waiting() is already false here, so this redraw also enables Save and Reset, blanks the status
  // line and lets Form1 stop its timer.
  changed_();
  ShowOutcome(pending.change);
  // Read only after the box has returned, so a held close cannot take the window away before the
  // player has seen the outcome.
  if (closeWhenDone_) {
    closeWhenDone_ = false;
    closed_ = true;
    changed_();
  }
}

void Editor::ShowOutcome(const cmdbar::FolderChange& change) const {
  const bool save = change.isSave();
  if (change.succeeded()) {
    if (save) {
      platform::ShowMessageBox(std::string(language_.Text("box.saved")),
                               std::string(language_.Text("box.saved.title")),
                               platform::kIconInformation);
    }
    return;
  }
  platform::MessageText text;
  // Two passes over the outcomes put the failures first and the files that went through after
  // them. The line break goes in only once there is text, so the message does not open with an
  // empty line.
  for (const cmdbar::FileOutcome& outcome : change.outcomes()) {
    if (!outcome.error) continue;
    if (!text.text().empty()) text.Add("\r\n");
    AddFormatted(text, language_.Text(save             ? "box.could.not.save"
                                      : outcome.inPlace ? "box.could.not.reset"
                                                        : "box.could.not.delete"),
                 platform::PathReason(outcome.path, outcome.error));
  }
  // These lines follow the failures, so each starts with its own line break.
  for (const cmdbar::FileOutcome& outcome : change.outcomes()) {
    if (outcome.error) continue;
    text.Add("\r\n");
    platform::MessageText path;
    path.AddName(outcome.path);
    AddFormatted(text, language_.Text(save ? "box.was.saved" : "box.was.reset"), path);
  }
  platform::ShowMessageBox(text, std::string(language_.Text(save ? "box.save.failed"
                                                                 : "box.reset.failed")),
                           platform::kIconCritical);
}

std::vector<Editor::HeldRow> Editor::HeldRows(BarMode mode) const {
  std::vector<HeldRow> rows;
  for (std::size_t i = 0; i < held_.size(); ++i) {
    const HeldBars& held = held_[i];
    const auto& buttons = held.bars[IndexOf(mode)];
    // The states must match as well as the buttons, because the caption depends on the state.
    // Unreadable files stay apart, as each caption gives its own file's error.
    const auto alike = std::find_if(rows.begin(), rows.end(), [&](const HeldRow& row) {
      return held.state != HeldBars::State::Unreadable && row.held->state == held.state &&
             SameButtons(*row.buttons, buttons);
    });
    if (alike != rows.end()) {
      alike->files.push_back(i);
    } else {
      rows.push_back({{i}, &held, &buttons});
    }
  }
  return rows;
}

// control.held counts rows, not files: with two files alike there is one row, so a control with
// held 1 gets nothing and visible() hides it. The rows are worked out anew on each call and so
// follow the last read.
std::optional<Editor::HeldRow> Editor::HeldRowOf(const layout::Control& control) const {
  std::vector<HeldRow> rows = HeldRows(control.mode);
  if (control.held < 0 || static_cast<std::size_t>(control.held) >= rows.size()) return std::nullopt;
  return rows[static_cast<std::size_t>(control.held)];
}

bool Editor::FoundAGame() const { return folder_.holdsAGame(); }

bool Editor::visible(const layout::Control& control) const {
  // Pages are told apart by address, so `control` must be the table's own entry; a copy of it
  // would never show.
  if (control.kind == layout::Kind::Page) return &control == &layout::PageControl(page_);
  // Comes before the live checks, so a control on a hidden page stays hidden whatever the folder
  // holds.
  if (control.container != Container::Window && control.container != page_) return false;
  if (control.live == Live::HeldCaption || control.live == Live::HeldBar ||
      control.action == Action::AddHeldBar) {
    return HeldRowOf(control).has_value();
  }
  if (control.live == Live::Found) return FoundAGame();
  if (control.live == Live::NoGame) return !FoundAGame();
  return true;
}

const cmdbar::OrderList& Editor::orderList(BarMode mode) const { return lists_[IndexOf(mode)]; }

bool Editor::checked(BarMode mode, cmdbar::ButtonToken token) const {
  return checked_[IndexOf(mode)][static_cast<std::size_t>(token)];
}

bool Editor::enabled(const layout::Control& control) const {
  if (control.action == Action::AddHeldBar) {
    const std::optional<HeldRow> row = HeldRowOf(control);
    // One known button is enough. A bar that is empty or has only unknown buttons leaves "Add this
    // bar" disabled, as there would be nothing to append.
    return row && std::any_of(row->buttons->begin(), row->buttons->end(),
                              [](const cmdbar::HeldButton& button) { return button.token; });
  }
  return !(waiting() && (control.action == Action::Save || control.action == Action::Reset));
}

std::string Editor::text(const layout::Control& control) const {
  if (control.kind == layout::Kind::Status) return status();
  std::vector<std::string> files;
  for (const cmdbar::GameFile& file : folder_.files) files.push_back(NameOf(file.path));
  switch (control.live) {
    case Live::Folder:
      return language_.Format("intro.folder", {folder_.path});
    case Live::Found: {
      std::vector<cmdbar::Game> games;
      // Walks the games table rather than the files, so a game is listed by its program being
      // there, in the table's order.
      for (const cmdbar::GameInfo& game : cmdbar::kGames)
        if (folder_.programs[static_cast<std::size_t>(game.game)]) games.push_back(game.game);
      return FoundText(language_, games, files);
    }
    case Live::NoGame:
      return language_.Format("intro.nogame", {Listed(language_, files)});
    case Live::HeldCaption: {
      const std::optional<HeldRow> row = HeldRowOf(control);
      // Form1 asks for the text of hidden controls too, so a caption without a row must give an
      // empty text.
      if (!row) return {};
      std::vector<std::string> games, names, unknown;
      for (const std::size_t i : row->files) {
        games.push_back(GameName(language_, folder_.files[i].game));
        names.push_back(NameOf(folder_.files[i].path));
      }
      // Names each unknown text once, in the bar's order: unknown X, a known button, X again and
      // then Y give X, Y.
      for (const cmdbar::HeldButton& button : *row->buttons)
        if (!button.token && std::find(unknown.begin(), unknown.end(), button.text) == unknown.end())
          unknown.push_back(button.text);
      return HeldText(language_, *row->held, row->buttons->empty(), games, names, unknown);
    }
    case Live::None:
    case Live::OrderBar:
    case Live::HeldBar:
      break;
  }
  return layout::TextOf(control, language_);
}

// Static, because Form1 measures these texts to lay the window out. They must go through the same
// helpers as text() and status(), or a caption could outgrow the room made for it.
std::vector<std::string> Editor::TextsToFit(const layout::Control& control,
                                            const texts::Language& language) {
  // Names as long as a folder of both games gives them.
  const std::vector<std::string> files = {"ui.ini", "uimd.ini"};
  const std::vector<cmdbar::Game> both = {cmdbar::Game::RedAlert2, cmdbar::Game::YurisRevenge};
  const std::vector<std::string> games = {GameName(language, both[0]), GameName(language, both[1])};
  if (control.kind == layout::Kind::Status) {
    std::vector<std::string> lines;
    // Save or reset, closing or not: four lines, so the longest in any language is measured.
    for (const bool save : {true, false})
      for (const bool closing : {false, true}) lines.push_back(StatusText(language, "uimd.ini", save, closing));
    return lines;
  }
  switch (control.live) {
    case Live::Folder:
      return {language.Format("intro.folder", {"C:\\Westwood\\RA2"})};
    case Live::Found:
      return {FoundText(language, both, files)};
    case Live::NoGame:
      return {language.Format("intro.nogame", {Listed(language, files)})};
    case Live::HeldCaption: {
      // Files alike share a row (both games), but never one that cannot be
      // read; a button Lintaro does not know, one game's file has.
      const std::vector<std::string> yuri = {games[1]}, uimd = {files[1]};
      HeldBars held;
      std::vector<std::string> captions;
      // `empty` changes the wording only for Read, so Missing gives the same caption twice, which
      // does not alter the largest size.
      for (const auto state : {HeldBars::State::Missing, HeldBars::State::Read}) {
        held.state = state;
        for (const bool empty : {false, true}) captions.push_back(HeldText(language, held, empty, games, files, {}));
      }
      // held.state is still Read from the loop's last round, which HeldText needs to reach the
      // caption for unknown buttons.
      captions.push_back(HeldText(language, held, false, yuri, uimd, {"SWSidebar"}));
      held.state = HeldBars::State::Unreadable;
      held.error = std::make_error_code(std::errc::permission_denied);
      captions.push_back(HeldText(language, held, false, yuri, uimd, {}));
      return captions;
    }
    case Live::None:
    case Live::OrderBar:
    case Live::HeldBar:
      break;
  }
  std::string text = layout::TextOf(control, language);
  // No texts at all, rather than one empty text, makes Form1 ask for no width and no height for
  // the control.
  if (text.empty()) return {};
  return {text};
}

std::vector<layout::StripButton> Editor::strip(const layout::Control& control) const {
  std::vector<layout::StripButton> buttons;
  if (control.live == Live::OrderBar) {
    for (const cmdbar::ButtonToken token : orderList(control.mode).Items())
      buttons.push_back({Caption(language_, token), true});
  } else if (control.live == Live::HeldBar) {
    if (const std::optional<HeldRow> row = HeldRowOf(control)) {
      for (const cmdbar::HeldButton& button : *row->buttons) {
        // An unknown button shows the text from the file, as there is no token to look a caption
        // up by; the false flag makes BarStrip draw it in its other colours.
        buttons.push_back({button.token ? Caption(language_, *button.token) : button.text,
                           button.token.has_value()});
      }
    }
  }
  return buttons;
}

std::string Editor::status() const {
  if (!waiting()) return {};
  // May be null, in which case the line is written with an empty file name.
  const cmdbar::FileOutcome* file = pending_->change.waitingFor();
  return StatusText(language_, file ? NameOf(file->path) : std::string(),
                    pending_->change.isSave(), closeWhenDone_);
}

// Gives full paths where text() gives bare names. Form1 sets the tips once, while building its
// controls, which suffices because folder_ is not changed after construction.
std::string Editor::toolTip(const layout::Control& control) const {
  std::vector<std::string> paths;
  for (const cmdbar::GameFile& file : folder_.files) paths.push_back(file.path);
  if (control.action == Action::Save) return language_.Format("column.save.tip", {Listed(language_, paths)});
  if (control.action == Action::Reset)
    return language_.Format("column.reset.tip", {Listed(language_, paths)});
  return {};
}
