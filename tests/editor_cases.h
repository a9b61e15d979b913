// The click sequences and the waits for ui.ini's turn that every editor is
// run against: the Editor itself, the Qt window and, on Windows, the Win32
// window. Each test file gives a driver (see CheckClickCase) for its own.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "box_recorder.h"
#include "editor.h"
#include "filechange.h"
#include "layout.h"
#include "temp_dir.h"

namespace editor_cases {

using Strings = std::vector<std::string>;
using std::chrono::milliseconds;

// The eight lines Save writes for the two lists' values.
inline std::string FileWith(const std::string& skirmish, const std::string& multiplayer) {
  return ";Created by Lintaro\r\n\r\n[AdvancedCommandBar]\r\nButtonList=" + skirmish +
         "\r\n\r\n\r\n[MultiplayerAdvancedCommandBar]\r\nButtonList=" + multiplayer + "\r\n";
}

inline constexpr char kNoFile[] = "<missing>";  // TempDir::Read of a missing file

struct ClickCase {
  const char* name;
  Strings clicks;        // the controls clicked, in order, on a new window
  Strings list1, list2;  // what List1 and List2 show afterwards (and the order lists hold)
  Strings checked;       // the boxes checked afterwards, Check1 to Check22
  std::string page;      // the one page that shows: "Frame1", "Frame2" or "Frame3"
  std::string uiIni;     // the game folder's ui.ini afterwards (kNoFile: none)
  Strings boxes;         // the titles of the boxes shown
};

inline const ClickCase kClickCases[] = {
    {"a new window", {}, {}, {}, {}, "Frame3", kNoFile, {}},
    {"checking then unchecking appends twice",
     {"Command3", "Check8", "Check8", "Check1"},
     {"Team01", "Team01", "AttackMove"}, {}, {"Check1"}, "Frame1", kNoFile, {}},
    {"one box five times gives five entries",
     {"Command4", "Check21", "Check21", "Check21", "Check21", "Check21"},
     {}, {"Beacon", "Beacon", "Beacon", "Beacon", "Beacon"}, {"Check21"}, "Frame2", kNoFile, {}},
    {"boxes clicked an odd number of times stay checked",
     {"Command3", "Check2", "Check6", "Check6", "Check11", "Check7"},
     {"Beacon", "PlanningMode", "PlanningMode", "TypeSelect", "Stop"}, {},
     {"Check2", "Check7", "Check11"}, "Frame1", kNoFile, {}},
    {"Clear unchecks its page and empties its list",
     {"Command3", "Check2", "Check6", "Check6", "Check11", "Check7", "Command2"},
     {}, {}, {}, "Frame1", kNoFile, {}},
    {"each page keeps its own list",
     {"Command3", "Check9", "Check3", "Command4", "Check12", "Check20"},
     {"Team02", "Cheer"}, {"TypeSelect", "Cheer"}, {"Check3", "Check9", "Check12", "Check20"},
     "Frame2", kNoFile, {}},
    {"Clear on one page leaves the other",
     {"Command3", "Check9", "Check3", "Command4", "Check12", "Check20", "Command8", "Command3"},
     {"Team02", "Cheer"}, {}, {"Check3", "Check9"}, "Frame1", kNoFile, {}},
    {"<< Skirmish twice shows it once", {"Command3", "Command3"}, {}, {}, {}, "Frame1", kNoFile, {}},
    {"pages switch back and forth",
     {"Command3", "Command4", "Command3", "Command4"}, {}, {}, {}, "Frame2", kNoFile, {}},
    {"Save from the Introduction writes both values empty",
     {"Command7"}, {}, {}, {}, "Frame3", FileWith("", ""), {"Status"}},
    {"Save writes both lists in click order, duplicates and all",
     {"Command3", "Check8", "Check9", "Check1", "Check8", "Command4", "Check21", "Command7"},
     {"Team01", "Team02", "AttackMove", "Team01"}, {"Beacon"}, {"Check1", "Check9", "Check21"},
     "Frame2", FileWith("Team01,Team02,AttackMove,Team01", "Beacon"), {"Status"}},
    {"a later Save writes what was clicked since",
     {"Command3", "Check7", "Command7", "Check10", "Command7"},
     {"Stop", "Team03"}, {}, {"Check7", "Check10"}, "Frame1", FileWith("Stop,Team03", ""),
     {"Status", "Status"}},
    {"Save after Clear writes the emptied list",
     {"Command4", "Check12", "Command8", "Command7"}, {}, {}, {}, "Frame2", FileWith("", ""),
     {"Status"}},
    {"Reset to Default deletes what Save wrote and keeps the lists",
     {"Command3", "Check5", "Command7", "Command5"}, {"Guard"}, {}, {"Check5"}, "Frame1", kNoFile,
     {"Status"}},
    {"Reset to Default with no ui.ini shows nothing", {"Command5"}, {}, {}, {}, "Frame3", kNoFile, {}},
};

// A window under test, as each test file drives its own, made for `folder`:
//   explicit Driver(const std::string& folder);   // made and shown
//   const Editor& editor() const;
//   void Click(const std::string& name);          // as the player clicks
//   void Close();                                 // the close box
//   void Pump(milliseconds time);                 // the window's events, for `time`
//   Strings Lines(const std::string& list);       // the lines a list box shows
//   bool Checked(const std::string& box);
//   bool Visible(const std::string& name);
//   bool Enabled(const std::string& name);
//   std::string Text(const std::string& name);    // a label's text
//   bool Closed();                                // the window has closed
template <class Driver>
Strings Tokens(const Driver& window, cmdbar::BarMode mode) {
  Strings tokens;
  for (const auto token : window.editor().orderList(mode).Items())
    tokens.emplace_back(cmdbar::TokenText(token));
  return tokens;
}

template <class Driver>
void CheckClickCase(const ClickCase& c) {
  SCOPED_TRACE(c.name);
  const TempDir game;
  BoxRecorder boxes;
  Driver window(TempDir::Utf8(game.path()));
  for (const std::string& name : c.clicks) window.Click(name);

  EXPECT_EQ(window.Lines("List1"), c.list1);
  EXPECT_EQ(window.Lines("List2"), c.list2);
  EXPECT_EQ(Tokens(window, cmdbar::BarMode::SkirmishMissions), c.list1);
  EXPECT_EQ(Tokens(window, cmdbar::BarMode::Multiplayer), c.list2);
  Strings checked, pages;
  for (int i = 1; i <= 22; ++i)
    if (window.Checked("Check" + std::to_string(i))) checked.push_back("Check" + std::to_string(i));
  EXPECT_EQ(checked, c.checked);
  for (const char* page : {"Frame1", "Frame2", "Frame3"})
    if (window.Visible(page)) pages.push_back(page);
  EXPECT_EQ(pages, Strings{c.page});
  // The shown page's controls show with it, and the column on every page.
  for (const layout::Control& control : layout::Controls()) {
    if (control.kind == layout::Kind::Page) continue;
    const bool shows = control.container == layout::Container::Window ||
                       &layout::PageControl(control.container) == layout::Find(c.page);
    EXPECT_EQ(window.Visible(control.name), shows) << control.name;
  }
  EXPECT_EQ(TempDir::Read(window.editor().uiIni()), c.uiIni);
  Strings titles;
  for (const auto& box : boxes.boxes) titles.push_back(box.title);
  EXPECT_EQ(titles, c.boxes);
  EXPECT_EQ(game.Entries(), c.uiIni == kNoFile ? Strings{} : Strings{"ui.ini"});
}

// Runs the window's events until `done` holds or `limit` has passed.
template <class Driver, class Done>
bool PumpUntil(Driver& window, Done done, milliseconds limit = milliseconds(10'000)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    window.Pump(milliseconds(10));
  }
  return true;
}

// Holds ui.ini's turn as another writer in the middle of an edit would.
inline std::unique_ptr<filechange::Change> HoldTurn(const std::string& path) {
  auto change = std::make_unique<filechange::Change>(path);
  EXPECT_FALSE(change->error()) << change->error().message();
  return change;
}

inline const char kWaitingToSave[] =
    "Waiting for another program to finish with ui.ini, then saving...";

// Save while another writer keeps ui.ini's turn: the window keeps answering,
// says it waits, takes no second Save or Reset, and saves the lists of the
// moment Save was clicked once the turn comes, then shows "Status" once.
template <class Driver>
void CheckSaveWaitsForTheTurn() {
  const TempDir game;
  BoxRecorder boxes;
  Driver window(TempDir::Utf8(game.path()));
  const std::string uiIni = window.editor().uiIni();
  window.Click("Command3");
  window.Click("Check8");
  auto other = HoldTurn(uiIni);

  window.Click("Command7");
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_EQ(window.Text("Label11"), kWaitingToSave);
  EXPECT_FALSE(window.Enabled("Command7"));
  EXPECT_FALSE(window.Enabled("Command5"));
  EXPECT_TRUE(window.Enabled("Command4"));
  // The window answers while it waits: a box click lands in the list, and
  // its timer runs without giving up or acting twice.
  window.Click("Check9");
  EXPECT_EQ(window.Lines("List1"), (Strings{"Team01", "Team02"}));
  window.Click("Command7");
  window.Click("Command5");
  window.Pump(milliseconds(300));
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_EQ(window.Text("Label11"), kWaitingToSave);
  EXPECT_EQ(TempDir::Read(uiIni), kNoFile);

  other.reset();  // the other writer is done
  ASSERT_TRUE(PumpUntil(window, [&] { return !boxes.boxes.empty(); }));
  window.Pump(milliseconds(200));
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].title, "Status");
  EXPECT_EQ(TempDir::Read(uiIni), FileWith("Team01", ""));
  EXPECT_EQ(game.Entries(), Strings{"ui.ini"});
  EXPECT_EQ(window.Text("Label11"), "");
  EXPECT_TRUE(window.Enabled("Command7"));
  EXPECT_TRUE(window.Enabled("Command5"));
  EXPECT_EQ(window.Lines("List1"), (Strings{"Team01", "Team02"}));
  EXPECT_FALSE(window.Closed());
}

// Clicks made while a save waits, however often, never put off its next
// try: the save is made soon after the other writer lets go.
template <class Driver>
void CheckClicksDoNotPutOffTheRetry() {
  const TempDir game;
  BoxRecorder boxes;
  Driver window(TempDir::Utf8(game.path()));
  const std::string uiIni = window.editor().uiIni();
  window.Click("Command3");
  auto other = HoldTurn(uiIni);
  window.Click("Command7");
  other.reset();
  const auto end = std::chrono::steady_clock::now() + milliseconds(3'000);
  while (boxes.boxes.empty() && std::chrono::steady_clock::now() < end) {
    window.Click("Command3");  // shows the page it shows: nothing changes but a redraw
    window.Pump(milliseconds(20));
  }
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].title, "Status");
}

// Closing while a save waits: the window stays until the save is done and
// its box shown, then closes.
template <class Driver>
void CheckCloseWaitsForTheSave() {
  const TempDir game;
  BoxRecorder boxes;
  Driver window(TempDir::Utf8(game.path()));
  const std::string uiIni = window.editor().uiIni();
  auto other = HoldTurn(uiIni);
  window.Click("Command7");
  window.Close();
  window.Pump(milliseconds(100));
  EXPECT_FALSE(window.Closed());
  EXPECT_EQ(window.Text("Label11"),
            "Waiting for another program to finish with ui.ini, then saving and closing...");
  other.reset();
  ASSERT_TRUE(PumpUntil(window, [&] { return window.Closed(); }));
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].title, "Status");
  EXPECT_EQ(TempDir::Read(uiIni), FileWith("", ""));
}

// A reset whose turn never comes: after TurnWait() the failure box Reset to
// Default always showed, and the file as it was.
template <class Driver>
void CheckResetGivesUpAfterTheTurnWait() {
  const TempDir game;
  BoxRecorder boxes;
  Driver window(TempDir::Utf8(game.path()));
  const std::string uiIni = window.editor().uiIni();
  TempDir::WriteFile(uiIni, FileWith("Stop", ""));
  filechange::SetTurnWait(milliseconds(300));
  auto other = HoldTurn(uiIni);
  window.Click("Command5");
  EXPECT_EQ(window.Text("Label11"),
            "Waiting for another program to finish with ui.ini, then resetting...");
  const bool ended = PumpUntil(window, [&] { return !boxes.boxes.empty(); });
  filechange::SetTurnWait(milliseconds(10'000));
  ASSERT_TRUE(ended);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].title, "Reset Failed");
  EXPECT_EQ(boxes.boxes[0].text,
            "Could not delete " + uiIni + ": Busy: another writer kept the file for 0.3 s");
  EXPECT_EQ(TempDir::Read(uiIni), FileWith("Stop", ""));
  EXPECT_EQ(window.Text("Label11"), "");
  EXPECT_TRUE(window.Enabled("Command5"));
}

}  // namespace editor_cases
