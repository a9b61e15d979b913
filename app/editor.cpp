// The editor's state and what each of the window's events does to it.
#include "editor.h"

#include <utility>

#include "filechange.h"

using cmdbar::BarMode;
using layout::Action;
using layout::Container;

namespace {

std::size_t IndexOf(BarMode mode) { return static_cast<std::size_t>(mode); }

}  // namespace

Editor::Editor(const std::string& gameFolder, std::function<void()> changed)
    : uiIni_(cmdbar::ResolveUiIni(gameFolder)), changed_(std::move(changed)) {}

void Editor::Click(const layout::Control& control) {
  switch (control.action) {
    case Action::AppendToken: {
      bool& box = checked_[IndexOf(control.mode)][static_cast<std::size_t>(control.token)];
      box = !box;
      lists_[IndexOf(control.mode)].Append(control.token);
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
  pending_ = Pending{action, lists_[IndexOf(BarMode::SkirmishMissions)],
                     lists_[IndexOf(BarMode::Multiplayer)],
                     std::chrono::steady_clock::now() + filechange::TurnWait()};
  Try(true);
}

// One try of the waiting save or reset. It is taken out of pending_ while it
// runs and while its box shows, so a timer firing meanwhile finds nothing to
// try again.
void Editor::Try(bool first) {
  Pending pending = std::move(*pending_);
  pending_.reset();
  const cmdbar::Outcome outcome =
      pending.action == Action::Save
          ? cmdbar::TrySave(uiIni_, pending.skirmish, pending.multiplayer)
          : cmdbar::TryResetToDefault(uiIni_);
  if (outcome.busy() && std::chrono::steady_clock::now() < pending.deadline) {
    pending_ = std::move(pending);
    if (first) changed_();  // the wait begins
    return;
  }
  if (!first) changed_();  // the wait is over before its box shows
  outcome.Show();
  if (closeWhenDone_) {
    closeWhenDone_ = false;
    closed_ = true;
    changed_();
  }
}

bool Editor::visible(const layout::Control& control) const {
  if (control.kind == layout::Kind::Page) return &control == &layout::PageControl(page_);
  return control.container == Container::Window || control.container == page_;
}

const cmdbar::OrderList& Editor::orderList(BarMode mode) const { return lists_[IndexOf(mode)]; }

bool Editor::checked(BarMode mode, cmdbar::ButtonToken token) const {
  return checked_[IndexOf(mode)][static_cast<std::size_t>(token)];
}

bool Editor::enabled(const layout::Control& control) const {
  return !(waiting() && (control.action == Action::Save || control.action == Action::Reset));
}

std::string Editor::status() const {
  if (!waiting()) return {};
  std::string text = "Waiting for another program to finish with ";
  text += cmdbar::kFileName;
  text += pending_->action == Action::Save ? ", then saving" : ", then resetting";
  if (closeWhenDone_) text += " and closing";
  return text + "...";
}

std::string Editor::toolTip(const layout::Control& control) const {
  if (control.action == Action::Save) return layout::SaveToolTip(uiIni_);
  if (control.action == Action::Reset) return layout::ResetToolTip(uiIni_);
  return {};
}

