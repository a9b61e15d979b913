// Tests for the editor's behaviour, without any window: the shared click
// sequences and waits, and what a window relies on it to say.
#include "editor.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "box_recorder.h"
#include "platform.h"
#include "editor_cases.h"
#include "temp_dir.h"

using editor_cases::Strings;
using std::chrono::milliseconds;

namespace {

const layout::Control& Row(const std::string& name) {
  const layout::Control* row = layout::Find(name);
  EXPECT_NE(row, nullptr) << name;
  return *row;
}

// The editor alone, as the shared cases drive a window: its timer is Pump's.
class EditorDriver {
 public:
  // The callback runs on each notification from the editor, so tests can check how often a window
  // would be told to redraw and what state it would find then.
  explicit EditorDriver(const std::string& folder) : editor_(folder, [this] { ++changes; }) {}

  const Editor& editor() const { return editor_; }
  void Click(const std::string& name) { editor_.Click(Row(name)); }
  void Close() { editor_.Close(); }
  // Stands in for a window's timer: sleeps for the shorter of the requested time and the retry
  // interval, then ticks only if an operation is waiting. The loop tests its deadline last, so
  // even a zero time gives one chance to tick, and the final sleep may run past the deadline.
  void Pump(milliseconds time) {
    const auto end = std::chrono::steady_clock::now() + time;
    do {
      std::this_thread::sleep_for(std::min(time, Editor::kRetryInterval));
      if (editor_.waiting()) editor_.Tick();
    } while (std::chrono::steady_clock::now() < end);
  }
  // No list box exists here, so the row's mode picks the order list and its tokens stand for the
  // lines shown.
  Strings Lines(const std::string& list) { return editor_cases::Tokens(*this, Row(list).mode); }
  bool Checked(const std::string& box) {
    return editor_.checked(Row(box).mode, Row(box).token);
  }
  bool Visible(const std::string& name) { return editor_.visible(Row(name)); }
  bool Enabled(const std::string& name) { return editor_.enabled(Row(name)); }
  std::string Text(const std::string& name) { return editor_.text(Row(name)); }
  Strings Strip(const std::string& name) {
    Strings captions;
    for (const layout::StripButton& button : editor_.strip(Row(name))) captions.push_back(button.caption);
    return captions;
  }
  bool Closed() { return editor_.closed(); }

  // Must stay declared before editor_: members are initialised in declaration order, so the
  // counter is already zero if the editor calls back while it is being built.
  int changes = 0;  // calls of the editor's `changed`

 private:
  Editor editor_;
};

}  // namespace

// These tests join the same suite as the ones below, so a new test here needs a name the macro
// does not already use.
LINTARO_EDITOR_CASES(Editor, EditorDriver)

TEST(Editor, SaysWhatChangedBeforeABoxShows) {
  const TempDir game;
  EditorDriver window(TempDir::Utf8(game.path()));
  // What the window would show when each box appears.
  std::vector<std::pair<bool, int>> seen;  // waiting(), changes so far
  // The handler samples the editor at the moment a box is requested, which makes the order of
  // notification and box visible; checks made after the click could not tell them apart.
  const auto previous = platform::SetMessageBoxHandler([&](const platform::MessageBoxRequest&) {
    seen.emplace_back(window.editor().waiting(), window.changes);
  });
  window.Click("Check1");
  EXPECT_EQ(window.changes, 1);
  window.Click("Command7");  // saved at once: the file's bar is shown before the box
  ASSERT_EQ(seen.size(), 1u);
  // One change from Check1 and one from the save make 2, both counted before the box.
  EXPECT_EQ(seen[0], std::make_pair(false, 2));

  auto other = editor_cases::HoldTurn(window.editor().uiIni());
  window.Click("Command7");
  EXPECT_EQ(window.changes, 3);  // the wait begins
  window.Click("Command7");      // ignored while it waits
  window.Click("Command5");
  EXPECT_EQ(window.changes, 3);
  other.reset();
  // Releasing the turn saves nothing by itself; the ticks inside Pump retry until the second box
  // is recorded.
  ASSERT_TRUE(editor_cases::PumpUntil(window, [&] { return seen.size() == 2; }));
  EXPECT_EQ(seen[1], std::make_pair(false, 4));  // the wait was over before its box
  EXPECT_EQ(window.changes, 4);
  platform::SetMessageBoxHandler(previous);
}

TEST(Editor, ExitAndCloseEndItOnce) {
  for (const bool byExit : {true, false}) {
    SCOPED_TRACE(byExit ? "Exit" : "the close box");
    EditorDriver window("");
    if (byExit) {
      window.Click("Command6");
    } else {
      window.Close();
    }
    EXPECT_TRUE(window.Closed());
    EXPECT_EQ(window.changes, 1);
    // Closing again must be silent: the count stays at 1.
    window.Close();
    EXPECT_EQ(window.changes, 1);
  }
}

TEST(Editor, ToolTipsNameTheFilesOfSaveAndReset) {
  for (const bool yuri : {false, true}) {
    SCOPED_TRACE(yuri ? "Yuri's Revenge" : "Red Alert 2");
    const TempDir game;
    if (yuri) game.Write("gamemd.exe", "");
    const EditorDriver window(TempDir::Utf8(game.path()));
    const Editor& editor = window.editor();
    // The expected paths start from the folder as LookAtGameFolder gives it, since the editor's
    // path may be spelled differently from the temporary folder's.
    const std::string folder = cmdbar::LookAtGameFolder(TempDir::Utf8(game.path())).path;
    EXPECT_EQ(editor.uiIni(), platform::JoinPath(folder, "ui.ini"));
    // With gamemd.exe present the tip names ui.ini and uimd.ini, joined by "and"; otherwise ui.ini
    // alone.
    const std::string files =
        yuri ? editor.uiIni() + " and " + platform::JoinPath(folder, "uimd.ini") : editor.uiIni();
    EXPECT_EQ(editor.toolTip(Row("Command7")), "Writes " + files);
    EXPECT_EQ(editor.toolTip(Row("Command5")),
              "Resets " + files +
                  ": deletes a file that holds only the bars, else puts the game's built-in bars "
                  "back into it");
    for (const char* name : {"Command3", "Command6", "Check1", "List1", "Label11", "Command9"})
      EXPECT_EQ(editor.toolTip(Row(name)), "") << name;
  }
}
