// The click sequences and the waits for ui.ini's turn that every editor is
// run against: the Editor itself, the Qt window and, on Windows, the Win32
// window. Each test file gives a driver (see CheckClickCase) for its own.
#pragma once

#include <algorithm>
#include <chrono>
#include <filesystem>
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

// The English captions a strip shows for `tokens`.
inline Strings Captions(const Strings& tokens) {
  Strings captions;
  for (const std::string& token : tokens)
    captions.emplace_back(texts::English().Text("button." + token));
  return captions;
}

// The controls that stay hidden on their page in a folder without the game
// and its files: the list of games found (the warning shows instead), and
// each page's second row of held bars (one file holds one bar).
inline const Strings kHiddenInAnEmptyFolder = {"Label13", "Label17", "Command10", "Picture4",
                                               "Label20", "Command12", "Picture7"};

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
//   Strings Strip(const std::string& name);       // the captions a strip shows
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
    const bool hidden = std::find(kHiddenInAnEmptyFolder.begin(), kHiddenInAnEmptyFolder.end(),
                                  control.name) != kHiddenInAnEmptyFolder.end();
    const bool shows = control.container == layout::Container::Window ||
                       (&layout::PageControl(control.container) == layout::Find(c.page) && !hidden);
    EXPECT_EQ(window.Visible(control.name), shows) << control.name;
  }
  // Each page's picture of its bar follows its list, through every click and Clear.
  EXPECT_EQ(window.Strip("Picture2"), Captions(c.list1));
  EXPECT_EQ(window.Strip("Picture5"), Captions(c.list2));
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

// A Yuri's Revenge uimd.ini as the game and the community's tools leave it:
// a byte-order mark, CR LF, comments and other programs' sections.
inline std::string GameUimd(const std::string& skirmish, const std::string& multiplayer) {
  return "\xEF\xBB\xBF; Yuri's Revenge interface settings\r\n[VersionInfo]\r\nVersion=1.001\r\n"
         "\r\n[AdvancedCommandBar]\r\nButtonList=" + skirmish +
         "\r\n\r\n[MultiplayerAdvancedCommandBar]\r\n; the online client's choice\r\n"
         "ButtonList=" + multiplayer + "\r\n\r\n[Colors]\r\nSidebarText=255,255,0\r\n";
}

inline constexpr char kBuiltInSkirmish[] = "Team01,Team02,TypeSelect,Deploy,Guard,PlanningMode";
inline constexpr char kBuiltInMultiplayer[] =
    "Team01,Team02,TypeSelect,Deploy,Guard,PlanningMode,Beacon";

// A folder holding both games and a uimd.ini with a button Lintaro does not
// know: what the window says, the bars it shows, "Add this bar", and Save
// and Reset acting on both files, the other settings kept.
template <class Driver>
void CheckAYurisRevengeFolder() {
  const TempDir game;
  game.Write("RA2.EXE", "");
  game.Write("GAMEMD.EXE", "");
  game.Write("uimd.ini", GameUimd("Team01,Team02,SWSidebar,Deploy", kBuiltInMultiplayer));
  BoxRecorder boxes;
  Driver window(TempDir::Utf8(game.path()));
  const std::string folder = window.editor().folder().path;
  EXPECT_EQ(folder, TempDir::Utf8(std::filesystem::canonical(game.path())));
  EXPECT_EQ(window.Text("Label12"), "Game folder: " + folder);
  EXPECT_TRUE(window.Visible("Label13"));
  EXPECT_FALSE(window.Visible("Label14"));
  EXPECT_EQ(window.Text("Label13"),
            "Found here: Red Alert 2 (ra2.exe) and Yuri's Revenge (gamemd.exe). Save writes "
            "ui.ini and uimd.ini.");

  window.Click("Command3");
  EXPECT_EQ(window.Text("Label16"), "Red Alert 2, now built in (no ui.ini here):");
  EXPECT_EQ(window.Strip("Picture3"), Captions({"Team01", "Team02", "TypeSelect", "Deploy",
                                                "Guard", "PlanningMode"}));
  EXPECT_EQ(window.Text("Label17"),
            "Yuri's Revenge, now in uimd.ini (\"Add this bar\" leaves out what Lintaro does not "
            "know: SWSidebar):");
  EXPECT_EQ(window.Strip("Picture4"), (Strings{"Team 1", "Team 2", "SWSidebar", "Deploy"}));
  EXPECT_TRUE(window.Visible("Command10"));
  window.Click("Check1");
  window.Click("Check8");
  window.Click("Command10");  // as a click on Team 1, Team 2 and Deploy
  EXPECT_EQ(window.Lines("List1"), (Strings{"AttackMove", "Team01", "Team01", "Team02", "Deploy"}));
  EXPECT_EQ(window.Strip("Picture2"), Captions({"AttackMove", "Team01", "Team01", "Team02", "Deploy"}));
  EXPECT_FALSE(window.Checked("Check8"));
  EXPECT_TRUE(window.Checked("Check9"));
  EXPECT_TRUE(window.Checked("Check4"));
  EXPECT_TRUE(boxes.boxes.empty());

  window.Click("Command7");
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].title, "Status");
  const std::string saved = "AttackMove,Team01,Team01,Team02,Deploy";
  EXPECT_EQ(TempDir::Read(game.File("ui.ini")), FileWith(saved, ""));
  EXPECT_EQ(TempDir::Read(game.File("uimd.ini")), GameUimd(saved, ""));
  // Both files hold one bar now: one row names both.
  EXPECT_EQ(window.Text("Label16"), "Red Alert 2 and Yuri's Revenge, now in ui.ini and uimd.ini:");
  EXPECT_EQ(window.Strip("Picture3"), Captions({"AttackMove", "Team01", "Team01", "Team02", "Deploy"}));
  EXPECT_FALSE(window.Visible("Label17"));
  EXPECT_FALSE(window.Visible("Command10"));
  window.Click("Command4");
  EXPECT_EQ(window.Text("Label19"),
            "Red Alert 2 and Yuri's Revenge, now in ui.ini and uimd.ini: no buttons");
  EXPECT_FALSE(window.Enabled("Command11"));  // nothing to add

  window.Click("Command5");
  EXPECT_EQ(boxes.boxes.size(), 1u);  // a reset that succeeds shows nothing
  EXPECT_EQ(TempDir::Read(game.File("ui.ini")), kNoFile);
  EXPECT_EQ(TempDir::Read(game.File("uimd.ini")), GameUimd(kBuiltInSkirmish, kBuiltInMultiplayer));
  EXPECT_EQ(window.Text("Label19"), "Red Alert 2, now built in (no ui.ini here):");
  EXPECT_EQ(window.Text("Label20"), "Yuri's Revenge, now in uimd.ini:");
  EXPECT_TRUE(window.Enabled("Command12"));
  EXPECT_EQ(game.Entries(), (Strings{"GAMEMD.EXE", "RA2.EXE", "uimd.ini"}));
}

// Where one file fails, the box names it and says the other was done.
template <class Driver>
void CheckAFailureNamesItsFileAndTheOther() {
  const TempDir game;
  game.Write("gamemd.exe", "");
  std::filesystem::create_directory(game.path() / "ui.ini");
  BoxRecorder boxes;
  Driver window(TempDir::Utf8(game.path()));
  const std::string uiIni = window.editor().folder().files.at(0).path;
  const std::string uimdIni = window.editor().folder().files.at(1).path;
  window.Click("Command7");
  window.Click("Command5");
  ASSERT_EQ(boxes.boxes.size(), 2u);
  EXPECT_EQ(boxes.boxes[0].title, "Save Failed");
  EXPECT_EQ(boxes.boxes[0].text,
            "Could not save " + uiIni + ": Is a directory\r\n" + uimdIni + " was saved.");
  EXPECT_EQ(boxes.boxes[1].title, "Reset Failed");
  EXPECT_EQ(boxes.boxes[1].text,
            "Could not delete " + uiIni + ": Is a directory\r\n" + uimdIni + " was reset.");
  EXPECT_EQ(game.Entries(), (Strings{"gamemd.exe", "ui.ini"}));
}

// A folder without either game says so on the Introduction; Save still writes there.
template <class Driver>
void CheckAFolderWithoutTheGameSaysSo() {
  const TempDir game;
  BoxRecorder boxes;
  Driver window(TempDir::Utf8(game.path()));
  EXPECT_FALSE(window.Visible("Label13"));
  EXPECT_TRUE(window.Visible("Label14"));
  EXPECT_EQ(window.Text("Label14"),
            "Neither ra2.exe nor gamemd.exe is in this folder, so the game may never read what "
            "Save writes here (ui.ini). To choose the game's folder, start Lintaro with "
            "--ask-folder.");
  window.Click("Command7");
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].title, "Status");
  EXPECT_EQ(TempDir::Read(game.File("ui.ini")), FileWith("", ""));
}

// While another writer keeps uimd.ini, ui.ini is saved and the window says
// which file it waits for; "Status" comes once both are written.
template <class Driver>
void CheckTheWaitNamesTheFileItWaitsFor() {
  const TempDir game;
  game.Write("gamemd.exe", "");
  BoxRecorder boxes;
  Driver window(TempDir::Utf8(game.path()));
  const std::string uimdIni = window.editor().folder().files.at(1).path;
  auto other = HoldTurn(uimdIni);
  window.Click("Command7");
  EXPECT_EQ(window.Text("Label11"),
            "Waiting for another program to finish with uimd.ini, then saving...");
  EXPECT_EQ(TempDir::Read(game.File("ui.ini")), FileWith("", ""));
  EXPECT_EQ(TempDir::Read(uimdIni), kNoFile);
  window.Pump(milliseconds(200));
  EXPECT_TRUE(boxes.boxes.empty());
  other.reset();
  ASSERT_TRUE(PumpUntil(window, [&] { return !boxes.boxes.empty(); }));
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].title, "Status");
  EXPECT_EQ(TempDir::Read(uimdIni), FileWith("", ""));
  EXPECT_EQ(window.Text("Label11"), "");
}

// Whether the window must keep `a` and `b` apart once fitted: both on one
// page, or one on the window itself, and apart in the table.
inline bool KeptApart(const layout::Control& a, const layout::Control& b) {
  const layout::Rect ta = layout::OnWindow(a), tb = layout::OnWindow(b);
  const bool together = a.container == b.container || a.container == layout::Container::Window ||
                        b.container == layout::Container::Window;
  const bool overlapInTable = ta.left < tb.left + tb.width && tb.left < ta.left + ta.width &&
                              ta.top < tb.top + tb.height && tb.top < ta.top + ta.height;
  return together && !overlapInTable;
}

}  // namespace editor_cases

// The shared cases as tests of the suite `Suite` for the driver `Driver`:
// each test file states them in one line, so every window runs them all.
#define LINTARO_EDITOR_CASES(Suite, Driver)                                     \
  TEST(Suite, ClickSequences) {                                                 \
    for (const auto& c : editor_cases::kClickCases)                             \
      editor_cases::CheckClickCase<Driver>(c);                                  \
  }                                                                             \
  TEST(Suite, SaveWaitsForTheTurnWithoutHoldingTheWindow) {                     \
    editor_cases::CheckSaveWaitsForTheTurn<Driver>();                           \
  }                                                                             \
  TEST(Suite, CloseWaitsForTheSave) { editor_cases::CheckCloseWaitsForTheSave<Driver>(); } \
  TEST(Suite, ClicksDoNotPutOffTheRetry) {                                      \
    editor_cases::CheckClicksDoNotPutOffTheRetry<Driver>();                     \
  }                                                                             \
  TEST(Suite, ResetGivesUpAfterTheTurnWait) {                                   \
    editor_cases::CheckResetGivesUpAfterTheTurnWait<Driver>();                  \
  }                                                                             \
  TEST(Suite, AYurisRevengeFolder) { editor_cases::CheckAYurisRevengeFolder<Driver>(); } \
  TEST(Suite, AFailureNamesItsFileAndTheOther) {                                \
    editor_cases::CheckAFailureNamesItsFileAndTheOther<Driver>();               \
  }                                                                             \
  TEST(Suite, AFolderWithoutTheGameSaysSo) {                                    \
    editor_cases::CheckAFolderWithoutTheGameSaysSo<Driver>();                   \
  }                                                                             \
  TEST(Suite, TheWaitNamesTheFileItWaitsFor) {                                  \
    editor_cases::CheckTheWaitNamesTheFileItWaitsFor<Driver>();                 \
  }
