// Tests for the order lists and the ui.ini file written by Save and deleted by Reset to Default.
#include "cmdbar.h"

#include <sys/stat.h>
#ifndef _WIN32
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>

#include <chrono>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "box_recorder.h"
#include "fault.h"
#include "filechange.h"
#include "temp_dir.h"

using cmdbar::ButtonToken;
using cmdbar::OrderList;
using Strings = std::vector<std::string>;

namespace {

// Checks how clicked buttons become comma-separated lists, what bytes a save leaves on disk, what
// a reset removes, and which message box each outcome brings. The file tests run in a fixture that
// moves the process into a temporary directory and records boxes, so after a call they compare the
// file, the directory listing and the recorded boxes. Expected contents come from one template
// with the two list values filled in. Injected faults, odd file nodes and a second writer holding
// the file's turn force failures, after which the old content has to be intact. The working
// directory and the turn wait outlast a single call, so they are set back afterwards.
OrderList ListOf(std::initializer_list<ButtonToken> tokens) {
  OrderList list;
  for (const ButtonToken token : tokens) list.Append(token);
  return list;
}

// Builds the exact bytes of a saved file, so a changed blank line or a bare LF fails a comparison.
// The eight lines are the comment, a blank, the first header and its list, two blanks, then the
// second header and its list, each ended by CRLF. An empty value still leaves its "ButtonList="
// line.
std::string FileWith(const std::string& skirmishValue, const std::string& multiplayerValue) {
  return ";Created by Lintaro\r\n\r\n[AdvancedCommandBar]\r\nButtonList=" + skirmishValue +
         "\r\n\r\n\r\n[MultiplayerAdvancedCommandBar]\r\nButtonList=" + multiplayerValue + "\r\n";
}

const char kStatusText[] =
    "Save Successful, you may now play Red Alert 2 with your updated Command Bar!";

// Runs each test inside a fresh directory, since ui.ini is relative to the cwd.
class CmdbarFile : public testing::Test {
 protected:
  // The old directory is read in the initializer, before the body moves the process; read any
  // later it would be the temporary one, and the destructor could not go back.
  CmdbarFile() : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir_.path());
  }
  // A destructor's body runs before the members are destroyed, so the process has already left the
  // temporary folder when dir_ goes. Windows refuses to remove a folder that is some process's
  // current directory. Faults are cleared first, so none reaches the next test.
  ~CmdbarFile() override {
    platform::ClearFaults();
    std::filesystem::current_path(previous_);
  }

  // Reads through dir_ rather than a relative name, so the answer does not depend on the current
  // directory. With no file there the text is "<missing>", which the reset case of the try test
  // expects.
  std::string UiIni() const { return TempDir::Read(dir_.File("ui.ini")); }

  TempDir dir_;
  BoxRecorder boxes_;

 private:
  std::filesystem::path previous_;
};

}  // namespace

// Whole vectors are compared, so the number and order of the buttons are pinned along with their
// spelling. Token and caption differ on purpose: "Team01" goes into the file while "Team 1" is
// shown.
TEST(ButtonTokens, AreSpelledAsTheGameReadsThem) {
  std::vector<std::string> texts, captions;
  for (const auto& button : cmdbar::kButtons) {
    texts.emplace_back(cmdbar::TokenText(button.token));
    captions.emplace_back(button.caption);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"AttackMove", "Beacon", "Cheer", "Deploy", "Guard",
                                             "PlanningMode", "Stop", "Team01", "Team02", "Team03",
                                             "TypeSelect"}));
  EXPECT_EQ(captions, (std::vector<std::string>{"Attack Move", "Beacon", "Cheer", "Deploy",
                                                "Guard", "Planning Mode", "Stop", "Team 1",
                                                "Team 2", "Team 3", "Type Select"}));
  EXPECT_EQ(cmdbar::PageCaption(cmdbar::BarMode::SkirmishMissions), "Skirmish/Missions");
  EXPECT_EQ(cmdbar::PageCaption(cmdbar::BarMode::Multiplayer), "Multiplayer Gaming");
}

// Repeated clicks are kept one by one: five Cheer and one Team01 join to six tokens with five
// commas. An empty list joins to an empty string, with no stray comma.
TEST(OrderList, AppendsEveryClickInOrderAndClearEmpties) {
  OrderList list;
  for (int i = 0; i < 5; ++i) list.Append(ButtonToken::Cheer);
  list.Append(ButtonToken::Team01);
  EXPECT_EQ(cmdbar::JoinTokens(list), "Cheer,Cheer,Cheer,Cheer,Cheer,Team01");
  list.Clear();
  EXPECT_TRUE(list.Items().empty());
  EXPECT_EQ(cmdbar::JoinTokens(list), "");
}

// The cases share one directory, so each save after the first also overwrites the file of the case
// before. The last case is the telling one: its 11 characters of list values replace 47, and no
// tail of the longer file may remain.
TEST_F(CmdbarFile, SaveWritesTheEightLines) {
  const struct {
    const char* name;
    OrderList skirmish, multiplayer;
    std::string expected;
  } cases[] = {
      {"both lists empty", {}, {}, FileWith("", "")},
      {"one token, no comma", ListOf({ButtonToken::Beacon}), {}, FileWith("Beacon", "")},
      {"three tokens in click order",
       ListOf({ButtonToken::Team01, ButtonToken::Team02, ButtonToken::AttackMove}),
       {},
       FileWith("Team01,Team02,AttackMove", "")},
      {"duplicates as they stand",
       ListOf({ButtonToken::Team01, ButtonToken::Team01}),
       ListOf({ButtonToken::TypeSelect, ButtonToken::PlanningMode, ButtonToken::TypeSelect}),
       FileWith("Team01,Team01", "TypeSelect,PlanningMode,TypeSelect")},
      {"multiplayer only", {}, ListOf({ButtonToken::Stop, ButtonToken::Team03}),
       FileWith("", "Stop,Team03")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Boxes pile up in the recorder across cases; without this the second case would count two.
    boxes_.boxes.clear();
    EXPECT_TRUE(cmdbar::Save(cmdbar::kFileName, c.skirmish, c.multiplayer));
    EXPECT_EQ(UiIni(), c.expected);
    // An ASSERT, because the lines below index the first box and must not run when there is none.
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    EXPECT_EQ(boxes_.boxes[0].title, "Status");
    EXPECT_EQ(boxes_.boxes[0].text, kStatusText);
    EXPECT_EQ(boxes_.boxes[0].style, platform::kIconInformation);
    // The listing must hold the one name, so a helper file left beside it by the save would show
    // up here.
    EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"ui.ini"});
  }
}

// The second save starts with a file already there, which shows that the output depends on the
// lists alone and that nothing is appended or carried over.
TEST_F(CmdbarFile, SavingTwiceGivesIdenticalBytes) {
  const OrderList skirmish = ListOf({ButtonToken::Guard, ButtonToken::Deploy});
  const OrderList multiplayer = ListOf({ButtonToken::Cheer});
  ASSERT_TRUE(cmdbar::Save(cmdbar::kFileName, skirmish, multiplayer));
  const std::string first = UiIni();
  ASSERT_TRUE(cmdbar::Save(cmdbar::kFileName, skirmish, multiplayer));
  EXPECT_EQ(UiIni(), first);
}

TEST_F(CmdbarFile, SaveReplacesAnExistingFileWholeAndKeepsItsPermissions) {
  // The old file holds a foreign section, an extra key and a longer list. None of them may
  // survive, since a save writes the whole file anew instead of editing the two values.
  dir_.Write("ui.ini",
             "[Sidebar]\r\nWidth=3\r\n[AdvancedCommandBar]\r\nButtonList=Stop\r\nExtra=1\r\n"
             "[MultiplayerAdvancedCommandBar]\r\nButtonList=Beacon,Beacon,Beacon,Beacon\r\n");
#ifdef _WIN32
  ASSERT_TRUE(cmdbar::Save(cmdbar::kFileName, ListOf({ButtonToken::Team02}), {}));
  EXPECT_EQ(UiIni(), FileWith("Team02", ""));
#else
  // 0640 is neither the 0644 that new files usually get under umask 022 nor the 0600 of mkstemp,
  // so a replacement file that did not take over the old mode would be noticed.
  ASSERT_EQ(::chmod(dir_.File("ui.ini").c_str(), 0640), 0);
  ASSERT_TRUE(cmdbar::Save(cmdbar::kFileName, ListOf({ButtonToken::Team02}), {}));
  EXPECT_EQ(UiIni(), FileWith("Team02", ""));
  struct stat st;
  ASSERT_EQ(::stat(dir_.File("ui.ini").c_str(), &st), 0);
  // The mask drops the file type bits: a regular file's 0100640 becomes 0640.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
#endif
}

TEST_F(CmdbarFile, SaveIntoADirectoryNamedUiIniFailsWithoutStatus) {
  std::filesystem::create_directory(dir_.File("ui.ini"));
  EXPECT_FALSE(cmdbar::Save(cmdbar::kFileName, ListOf({ButtonToken::Stop}), {}));
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].title, "Save Failed");
  EXPECT_EQ(boxes_.boxes[0].text, "Could not save ui.ini: Is a directory");
  EXPECT_EQ(boxes_.boxes[0].style, platform::kIconCritical);
  // The directory must stay empty as well as stay there, so nothing was written inside it on the
  // way to the failure.
  EXPECT_TRUE(std::filesystem::is_empty(dir_.File("ui.ini")));
  EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"ui.ini"});
}

// Breaks the save at its write, sync and rename calls in turn. Whichever one fails, the old bytes
// must be readable in full, no helper file may remain, and the box must end with the system's text
// for that errno.
TEST_F(CmdbarFile, FailedSaveLeavesTheOldFileWhole) {
  const std::string old = FileWith("Cheer", "Guard");
  const struct {
    platform::Fault fault;
    const char* reason;
  } cases[] = {
      {{platform::Call::Write, EIO, 0, true}, "Input/output error"},
      {{platform::Call::Write, ENOSPC, 0, true}, "No space left on device"},
      {{platform::Call::Sync, EIO}, "Input/output error"},
      {{platform::Call::Rename, EACCES}, "Permission denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    // Puts the old content back for each case, so a case does not depend on what the one before
    // left.
    dir_.Write("ui.ini", old);
    boxes_.boxes.clear();
    {
      // The fault lives in this inner block, so it has ended before the file is read back and
      // before the next case writes its starting content.
      const platform::ScopedFault fault(c.fault);
      EXPECT_FALSE(cmdbar::Save("ui.ini", ListOf({ButtonToken::Team03}), ListOf({ButtonToken::Beacon})));
    }
    EXPECT_EQ(UiIni(), old);
    EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"ui.ini"});
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    EXPECT_EQ(boxes_.boxes[0].title, "Save Failed");
    EXPECT_EQ(boxes_.boxes[0].text, std::string("Could not save ui.ini: ") + c.reason);
  }
}

// Renaming a new file over a pipe or device would succeed and turn the node into a regular file.
// The save has to refuse instead, and the node must keep its type.
TEST_F(CmdbarFile, SaveNeverReplacesAPipeOrDevice) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX only: Windows has no FIFOs or device nodes in a folder";
#else
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, as CI runs: making a device node";
  const struct {
    const char* name;
    mode_t type;
  } nodes[] = {{"pipe", S_IFIFO}, {"character device", S_IFCHR}};
  for (const auto& node : nodes) {
    SCOPED_TRACE(node.name);
    // Removes the node of the previous round, since mknod fails with EEXIST when the name is
    // taken.
    std::filesystem::remove(dir_.File("ui.ini"));
    // The device is /dev/null's kind (1, 3); making one needs root, as CI is.
    if (::mknod(dir_.File("ui.ini").c_str(), node.type | 0600, node.type == S_IFCHR ? makedev(1, 3) : 0) != 0) {
      // Records the failure and goes on, so the other kind of node is still tried; an ASSERT would
      // end the test here.
      ADD_FAILURE() << "mknod: " << std::strerror(errno);
      continue;
    }
    boxes_.boxes.clear();
    EXPECT_FALSE(cmdbar::Save("ui.ini", ListOf({ButtonToken::Stop}), {}));
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    EXPECT_EQ(boxes_.boxes[0].title, "Save Failed");
    EXPECT_EQ(boxes_.boxes[0].text, "Could not save ui.ini: Not a regular file");
    struct stat st;
    // Looks at the node with lstat instead of reading it, because opening a pipe for reading
    // blocks until a writer comes.
    ASSERT_EQ(::lstat(dir_.File("ui.ini").c_str(), &st), 0);
    // S_IFMT keeps the type bits alone, so for the pipe 010600 is reduced to 010000, which is
    // S_IFIFO.
    EXPECT_EQ(st.st_mode & S_IFMT, node.type);
    EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"ui.ini"});
  }
#endif
}

TEST_F(CmdbarFile, SaveAndResetActOnThePathGiven) {
  std::filesystem::create_directory(dir_.File("game"));
  const std::string path = dir_.File("game/ui.ini");
  ASSERT_TRUE(cmdbar::Save(path, ListOf({ButtonToken::Deploy}), {}));
  EXPECT_EQ(TempDir::Read(path), FileWith("Deploy", ""));
  EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"game"});  // nothing in the working directory
  EXPECT_TRUE(cmdbar::ResetToDefault(path));
  EXPECT_TRUE(std::filesystem::is_empty(dir_.File("game")));
  // Two calls but one box: the save reports its success, while a reset that succeeds stays silent.
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].title, "Status");
}

// Sets two kinds of absence apart. With the folder missing, the save fails but the reset succeeds,
// as there is nothing to delete. With a regular file where the folder should be, the reset fails
// too, and each box repeats the full path it was given.
TEST_F(CmdbarFile, FailureBoxesNameThePathGiven) {
  dir_.Write("file", "x");
  const std::string missing = dir_.File("missing/ui.ini");
  const std::string underFile = dir_.File("file/ui.ini");
  EXPECT_FALSE(cmdbar::Save(missing, ListOf({ButtonToken::Stop}), {}));
  EXPECT_TRUE(cmdbar::ResetToDefault(missing));  // no folder, so no file to delete
  EXPECT_FALSE(cmdbar::ResetToDefault(underFile));
  ASSERT_EQ(boxes_.boxes.size(), 2u);
  EXPECT_EQ(boxes_.boxes[0].title, "Save Failed");
  EXPECT_EQ(boxes_.boxes[1].title, "Reset Failed");
#ifdef _WIN32
  // The system's own words (FormatMessageW's), which differ between Windows and Wine.
  EXPECT_EQ(boxes_.boxes[0].text.rfind("Could not save " + missing + ": ", 0), 0u);
  // rfind with start position 0 can match only at the front, so a result of 0 means the text
  // begins with this prefix.
  EXPECT_EQ(boxes_.boxes[1].text.rfind("Could not delete " + underFile + ": ", 0), 0u);
#else
  EXPECT_EQ(boxes_.boxes[0].text, "Could not save " + missing + ": No such file or directory");
  EXPECT_EQ(boxes_.boxes[1].text, "Could not delete " + underFile + ": Not a directory");
#endif
  EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"file"});
}

TEST_F(CmdbarFile, ResolveUiIniReadsTheFolderAsTheSystemOpensIt) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX paths and symbolic links, which Windows gives only to administrators; "
                  "the Windows window test checks the folder it resolves";
#else
  namespace fs = std::filesystem;
  // Canonical, because the temporary directory may itself be reached through a link, and the
  // expected paths are written with links resolved.
  const std::string d = fs::canonical(dir_.path()).string();
  fs::create_directories(dir_.File("elsewhere/game"));
  fs::create_directory(dir_.File("work"));
  fs::create_directory_symlink(dir_.File("elsewhere/game"), dir_.File("work/gamelink"));
  // Relative folders in the table are resolved from here. For "gamelink/.." the link leads to
  // elsewhere/game, whose parent is elsewhere; cancelling the two parts as text would wrongly give
  // work.
  fs::current_path(dir_.File("work"));
  const struct { std::string folder, file; } cases[] = {
      {"", d + "/work/ui.ini"},
      {".", d + "/work/ui.ini"},
      {"gamelink", d + "/elsewhere/game/ui.ini"},
      {"gamelink/", d + "/elsewhere/game/ui.ini"},
      // ".." after a link is the parent of the link's target, as the kernel reads it.
      {"gamelink/..", d + "/elsewhere/ui.ini"},
      {d + "/work/gamelink/../game", d + "/elsewhere/game/ui.ini"},
      // What does not exist is normalised lexically.
      {"./missing/../RA2", d + "/work/RA2/ui.ini"},
      {d + "/missing/", d + "/missing/ui.ini"},
      {"/", "/ui.ini"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(cmdbar::ResolveUiIni(c.folder), c.file);
  }
  // The file named is the one the raw path reaches: Save there, read through the link.
  ASSERT_TRUE(cmdbar::Save(cmdbar::ResolveUiIni("gamelink/.."), {}, {}));
  EXPECT_EQ(TempDir::Read("gamelink/../ui.ini"), FileWith("", ""));
  // A file here would mean that ".." had been applied to the work directory instead of to the
  // link's target.
  EXPECT_FALSE(fs::exists(dir_.File("ui.ini")));
#endif
}

TEST_F(CmdbarFile, ResetDeletesUiIniQuietly) {
  dir_.Write("ui.ini", FileWith("Stop", ""));
  dir_.Write("other.ini", "x");
  EXPECT_TRUE(cmdbar::ResetToDefault(cmdbar::kFileName));
  EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"other.ini"});
  EXPECT_TRUE(boxes_.boxes.empty());
}

// A missing file already is the default state, so the reset reports success. The empty listing
// shows that it leaves no file of its own behind either.
TEST_F(CmdbarFile, ResetWithNothingThereShowsNothing) {
  EXPECT_TRUE(cmdbar::ResetToDefault(cmdbar::kFileName));
  EXPECT_TRUE(boxes_.boxes.empty());
  EXPECT_TRUE(dir_.Entries().empty());
}

TEST_F(CmdbarFile, ResetThatCannotDeleteSaysWhy) {
  std::filesystem::create_directory(dir_.File("ui.ini"));
  // The file inside makes the directory non-empty, and reading it back at the end proves that the
  // reset did not delete recursively.
  dir_.Write("ui.ini/keep", "x");
  EXPECT_FALSE(cmdbar::ResetToDefault(cmdbar::kFileName));
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].title, "Reset Failed");
  EXPECT_EQ(boxes_.boxes[0].text, "Could not delete ui.ini: Is a directory");
  EXPECT_EQ(boxes_.boxes[0].style, platform::kIconCritical);
  EXPECT_EQ(TempDir::Read(dir_.File("ui.ini/keep")), "x");
}

TEST_F(CmdbarFile, ResetTakesTheFilesTurnLikeAnyChange) {
  dir_.Write("ui.ini", FileWith("Stop", ""));
  // Keeps the test short, and the box repeats the value: 150 ms appears as 0.15 s.
  filechange::SetTurnWait(std::chrono::milliseconds(150));
  {
    filechange::Change other(cmdbar::kFileName);  // another writer in the middle of an edit
    EXPECT_FALSE(cmdbar::ResetToDefault(cmdbar::kFileName));
  }
  // Set back before the ASSERT below, which on failure leaves the test and would let the short
  // wait reach later tests.
  filechange::SetTurnWait(std::chrono::seconds(10));
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].title, "Reset Failed");
  EXPECT_EQ(boxes_.boxes[0].text,
            "Could not delete ui.ini: Busy: another writer kept the file for 0.15 s");
  EXPECT_EQ(UiIni(), FileWith("Stop", ""));
  EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"ui.ini"});
}

// A try reports a held turn at once through its Outcome, and no box appears until Show is called.
// Each case is tried twice, first while another Change holds the turn and then after it is
// released.
TEST_F(CmdbarFile, TriesNeverWaitAndShowTheirBoxOnlyWhenAsked) {
  const OrderList skirmish = ListOf({ButtonToken::Deploy});
  const struct {
    const char* name;
    // Wrapped in std::function so that saving and resetting share one table. The save captures
    // skirmish by reference, so the list has to be declared before the table and outlive it.
    std::function<cmdbar::Outcome()> attempt;
    std::string after;    // ui.ini once the turn is free
    std::string busyBox;  // the box of a busy outcome: title, then text
    Strings doneBox;      // the boxes of the outcome once the turn is free
  } cases[] = {
      {"save", [&] { return cmdbar::TrySave(cmdbar::kFileName, skirmish, {}); },
       FileWith("Deploy", ""),
       "Save Failed: Could not save ui.ini: Busy: another writer kept the file for 60 s",
       {"Status"}},
      {"reset", [] { return cmdbar::TryResetToDefault(cmdbar::kFileName); }, "<missing>",
       "Reset Failed: Could not delete ui.ini: Busy: another writer kept the file for 60 s", {}},
  };
  // The busy box names this configured wait, hence "60 s", although the try itself did not spend
  // it.
  filechange::SetTurnWait(std::chrono::minutes(1));  // a try that waited would fail below
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.Write("ui.ini", "old");
    boxes_.boxes.clear();
    const auto start = std::chrono::steady_clock::now();
    {
      filechange::Change other(cmdbar::kFileName);  // another writer in the middle of an edit
      const cmdbar::Outcome busy = c.attempt();
      EXPECT_TRUE(busy.busy());
      EXPECT_FALSE(busy.succeeded());
      EXPECT_TRUE(boxes_.boxes.empty());
      busy.Show();
      ASSERT_EQ(boxes_.boxes.size(), 1u);
      EXPECT_EQ(boxes_.boxes[0].title + ": " + boxes_.boxes[0].text, c.busyBox);
      EXPECT_EQ(boxes_.boxes[0].style, platform::kIconCritical);
    }
    // Half of the configured minute: a try that waited would take 60 s, while a slow machine still
    // has plenty of room.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_EQ(UiIni(), "old");
    boxes_.boxes.clear();
    const cmdbar::Outcome done = c.attempt();
    EXPECT_FALSE(done.busy());
    EXPECT_TRUE(done.succeeded());
    EXPECT_EQ(UiIni(), c.after);
    EXPECT_TRUE(boxes_.boxes.empty());
    done.Show();
    // Collecting the titles lets one comparison serve both cases, the save with its single
    // "Status" and the reset with no box at all.
    Strings titles;
    for (const auto& box : boxes_.boxes) titles.push_back(box.title);
    EXPECT_EQ(titles, c.doneBox);
  }
  filechange::SetTurnWait(std::chrono::seconds(10));
}
