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

// The texts the editor puts together; {1}, {2}... stand for what is put in.
constexpr std::string_view kSaved =
    "Save Successful, you may now play Red Alert 2 with your updated Command Bar!";
constexpr std::string_view kFolderText = "Game folder: {1}";
constexpr std::string_view kFoundText = "Found here: {1}. Save writes {2}.";
constexpr std::string_view kGameProgram = "{1} ({2})";
constexpr std::string_view kNoGameText =
    "Neither ra2.exe nor gamemd.exe is in this folder, so the game may never read what Save "
    "writes here ({1}). To choose the game's folder, start Lintaro with --ask-folder.";
constexpr std::string_view kHeldRead = "{1}, now in {2}:";
constexpr std::string_view kHeldEmpty = "{1}, now in {2}: no buttons";
constexpr std::string_view kHeldBuiltIn = "{1}, now built in (no {2} here):";
constexpr std::string_view kHeldUnreadable = "{1}: {2} cannot be read: {3}";
constexpr std::string_view kHeldUnknown =
    "{1}, now in {2} (\"Add this bar\" leaves out what Lintaro does not know: {3}):";
constexpr std::string_view kAnd = "{1} and {2}";
constexpr std::string_view kSaveTip = "Writes {1}";
constexpr std::string_view kResetTip =
    "Resets {1}: deletes a file that holds only the bars, else puts the game's built-in bars "
    "back into it";
constexpr std::string_view kWaiting = "Waiting for another program to finish with {1}, then {2}...";
constexpr std::string_view kSaving = "saving";
constexpr std::string_view kResetting = "resetting";
constexpr std::string_view kSavingAndClosing = "saving and closing";
constexpr std::string_view kResettingAndClosing = "resetting and closing";
constexpr std::string_view kCouldNotSave = "Could not save ";
constexpr std::string_view kCouldNotDelete = "Could not delete ";
constexpr std::string_view kCouldNotReset = "Could not reset ";
constexpr std::string_view kWasSaved = "{1} was saved.";
constexpr std::string_view kWasReset = "{1} was reset.";

// `text` with each {N} replaced by the Nth of `args`.
std::string Format(std::string_view text, std::initializer_list<std::string_view> args) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '{' && i + 2 < text.size() && text[i + 2] == '}' && text[i + 1] >= '1' &&
        static_cast<std::size_t>(text[i + 1] - '1') < args.size()) {
      out += *(args.begin() + (text[i + 1] - '1'));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// "A", "A and B", "A, B and C".
std::string Listed(const std::vector<std::string>& items) {
  if (items.empty()) return {};
  std::string text = items.front();
  for (std::size_t i = 1; i < items.size(); ++i)
    text = i + 1 == items.size() ? Format(kAnd, {text, items[i]}) : text + ", " + items[i];
  return text;
}

// The last name of a path.
std::string NameOf(const std::string& path) {
  const std::size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::size_t IndexOf(BarMode mode) { return static_cast<std::size_t>(mode); }

bool SameButtons(const std::vector<cmdbar::HeldButton>& a,
                 const std::vector<cmdbar::HeldButton>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const auto& x, const auto& y) { return x.text == y.text; });
}

}  // namespace

Editor::Editor(const std::string& gameFolder, std::function<void()> changed)
    : folder_(cmdbar::LookAtGameFolder(gameFolder)), changed_(std::move(changed)) {
  ReadHeldBars();
}

void Editor::ReadHeldBars() {
  held_.clear();
  for (const cmdbar::GameFile& file : folder_.files) held_.push_back(cmdbar::ReadHeldBars(file.path));
}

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
      if (!row || !enabled(control)) return;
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
      if (!waiting()) Start(control.action);
      return;  // Start redraws when there is anything to redraw
    case Action::Exit:
      Close();
      return;
    case Action::None:
      return;
  }
  changed_();
}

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
  Pending pending = std::move(*pending_);
  pending_.reset();
  pending.change.Try();
  if (pending.change.waiting() && std::chrono::steady_clock::now() < pending.deadline) {
    pending_ = std::move(pending);
    if (first) changed_();  // the wait begins
    return;
  }
  // The files as the change left them, shown before its box.
  ReadHeldBars();
  changed_();
  ShowOutcome(pending.change);
  if (closeWhenDone_) {
    closeWhenDone_ = false;
    closed_ = true;
    changed_();
  }
}

void Editor::ShowOutcome(const cmdbar::FolderChange& change) const {
  const bool save = change.isSave();
  if (change.succeeded()) {
    if (save) platform::ShowMessageBox(std::string(kSaved), "Status", platform::kIconInformation);
    return;
  }
  platform::MessageText text;
  for (const cmdbar::FileOutcome& outcome : change.outcomes()) {
    if (!outcome.error) continue;
    if (!text.text().empty()) text.Add("\r\n");
    text.Add(save ? kCouldNotSave : outcome.inPlace ? kCouldNotReset : kCouldNotDelete)
        .Append(platform::PathReason(outcome.path, outcome.error));
  }
  for (const cmdbar::FileOutcome& outcome : change.outcomes()) {
    if (outcome.error) continue;
    text.Add("\r\n").Add(Format(save ? kWasSaved : kWasReset, {outcome.path}));
  }
  platform::ShowMessageBox(text, save ? "Save Failed" : "Reset Failed", platform::kIconCritical);
}

std::vector<Editor::HeldRow> Editor::HeldRows(BarMode mode) const {
  std::vector<HeldRow> rows;
  for (std::size_t i = 0; i < held_.size(); ++i) {
    const HeldBars& held = held_[i];
    const auto& buttons = held.bars[IndexOf(mode)];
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

std::optional<Editor::HeldRow> Editor::HeldRowOf(const layout::Control& control) const {
  std::vector<HeldRow> rows = HeldRows(control.mode);
  if (control.held < 0 || static_cast<std::size_t>(control.held) >= rows.size()) return std::nullopt;
  return rows[static_cast<std::size_t>(control.held)];
}

bool Editor::FoundAGame() const {
  return std::find(folder_.programs.begin(), folder_.programs.end(), true) !=
         folder_.programs.end();
}

bool Editor::visible(const layout::Control& control) const {
  if (control.kind == layout::Kind::Page) return &control == &layout::PageControl(page_);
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
      return Format(kFolderText, {folder_.path});
    case Live::Found: {
      std::vector<std::string> games;
      for (const cmdbar::GameInfo& game : cmdbar::kGames)
        if (folder_.programs[static_cast<std::size_t>(game.game)])
          games.push_back(Format(kGameProgram, {game.name, game.program}));
      return Format(kFoundText, {Listed(games), Listed(files)});
    }
    case Live::NoGame:
      return Format(kNoGameText, {Listed(files)});
    case Live::HeldCaption: {
      const std::optional<HeldRow> row = HeldRowOf(control);
      if (!row) return {};
      std::vector<std::string> games, names, unknown;
      for (const std::size_t i : row->files) {
        games.emplace_back(cmdbar::InfoOf(folder_.files[i].game).name);
        names.push_back(NameOf(folder_.files[i].path));
      }
      switch (row->held->state) {
        case HeldBars::State::Unreadable:
          return Format(kHeldUnreadable,
                        {Listed(games), Listed(names), row->held->error.message()});
        case HeldBars::State::Missing:
          return Format(kHeldBuiltIn, {Listed(games), Listed(names)});
        case HeldBars::State::Read:
          break;
      }
      for (const cmdbar::HeldButton& button : *row->buttons)
        if (!button.token && std::find(unknown.begin(), unknown.end(), button.text) == unknown.end())
          unknown.push_back(button.text);
      if (!unknown.empty())
        return Format(kHeldUnknown, {Listed(games), Listed(names), Listed(unknown)});
      return Format(row->buttons->empty() ? kHeldEmpty : kHeldRead, {Listed(games), Listed(names)});
    }
    case Live::None:
    case Live::OrderBar:
    case Live::HeldBar:
      break;
  }
  return control.text;
}

std::vector<layout::StripButton> Editor::strip(const layout::Control& control) const {
  std::vector<layout::StripButton> buttons;
  if (control.live == Live::OrderBar) {
    for (const cmdbar::ButtonToken token : orderList(control.mode).Items())
      buttons.push_back({std::string(cmdbar::TokenCaption(token)), true});
  } else if (control.live == Live::HeldBar) {
    if (const std::optional<HeldRow> row = HeldRowOf(control)) {
      for (const cmdbar::HeldButton& button : *row->buttons) {
        buttons.push_back({button.token ? std::string(cmdbar::TokenCaption(*button.token))
                                        : button.text,
                           button.token.has_value()});
      }
    }
  }
  return buttons;
}

std::string Editor::status() const {
  if (!waiting()) return {};
  const bool save = pending_->change.isSave();
  const cmdbar::FileOutcome* file = pending_->change.waitingFor();
  const std::string_view then = save ? (closeWhenDone_ ? kSavingAndClosing : kSaving)
                                     : (closeWhenDone_ ? kResettingAndClosing : kResetting);
  return Format(kWaiting, {file ? NameOf(file->path) : std::string(), then});
}

std::string Editor::toolTip(const layout::Control& control) const {
  std::vector<std::string> paths;
  for (const cmdbar::GameFile& file : folder_.files) paths.push_back(file.path);
  if (control.action == Action::Save) return Format(kSaveTip, {Listed(paths)});
  if (control.action == Action::Reset) return Format(kResetTip, {Listed(paths)});
  return {};
}
