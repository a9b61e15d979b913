// Tests for the order lists and the ui.ini file written by Save and deleted by Reset to Default.
#include "cmdbar.h"

#include <sys/stat.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "box_recorder.h"
#include "child_process.h"
#include "fault.h"
#include "filechange.h"
#include "platform.h"
#include "temp_dir.h"
#ifndef _WIN32
#include "unwritable_folder.h"
#endif

using cmdbar::ButtonToken;
using cmdbar::OrderList;
using Strings = std::vector<std::string>;

namespace {

// Builds the list through Append, as clicks do, so order and repeats are kept: ListOf({Team01,
// Team01}) joins to "Team01,Team01".
OrderList ListOf(std::initializer_list<ButtonToken> tokens) {
  OrderList list;
  for (const ButtonToken token : tokens) list.Append(token);
  return list;
}

// The exact bytes expected when Save makes a new file: eight lines, each ended by CRLF, with two
// blank lines between the sections. The values go in as given, so the caller writes the commas,
// and an empty value still leaves a "ButtonList=" line.
std::string FileWith(const std::string& skirmishValue, const std::string& multiplayerValue) {
  return ";Created by Lintaro\r\n\r\n[AdvancedCommandBar]\r\nButtonList=" + skirmishValue +
         "\r\n\r\n\r\n[MultiplayerAdvancedCommandBar]\r\nButtonList=" + multiplayerValue + "\r\n";
}

// Runs each test inside a fresh directory, since ui.ini is relative to the cwd.
class CmdbarFile : public testing::Test {
 protected:
  // The old directory is taken in the initialiser, before the body moves into the new folder; the
  // other way round, previous_ would name the test folder itself.
  CmdbarFile() : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir_.path());
  }
  // Runs even when an ASSERT has ended a test early. Faults are cleared first so that one left
  // armed cannot reach the next test, and the process moves back out before the members, dir_
  // among them, are destroyed.
  ~CmdbarFile() override {
    platform::ClearFaults();
    std::filesystem::current_path(previous_);
  }

  std::string UiIni() const { return TempDir::Read(dir_.File("ui.ini")); }

  // Save or Reset of `files` (names in the folder, or paths), waiting for
  // their turns as long as a writer waits: what it came to.
  static std::vector<cmdbar::GameFile> Files(std::initializer_list<std::string> names) {
    std::vector<cmdbar::GameFile> files;
    // The game goes by position, not by name: the first file is marked RedAlert2 and each later
    // one YurisRevenge. Files({"uimd.ini"}) alone is therefore marked RedAlert2.
    cmdbar::Game game = cmdbar::Game::RedAlert2;
    for (const std::string& name : names) {
      files.push_back({game, name});
      game = cmdbar::Game::YurisRevenge;
    }
    return files;
  }
  // FolderChange::Save only prepares the change, and it is Try that carries it out. Tests that
  // must act between the two steps, to arm a fault or hold a turn, call them directly instead of
  // using this helper.
  static cmdbar::FolderChange Saved(const std::vector<cmdbar::GameFile>& files,
                                    const OrderList& skirmish, const OrderList& multiplayer) {
    cmdbar::FolderChange change = cmdbar::FolderChange::Save(files, skirmish, multiplayer);
    change.Try(filechange::TurnWait());
    return change;
  }
  // Success here can mean two things for a file: it was deleted, or it was kept and given the
  // built-in bars. The outcome's inPlace tells which.
  static cmdbar::FolderChange Reset(const std::vector<cmdbar::GameFile>& files) {
    cmdbar::FolderChange change = cmdbar::FolderChange::Reset(files);
    change.Try(filechange::TurnWait());
    return change;
  }
  // The first file's error, "" when it has none.
  static std::string ErrorOf(const cmdbar::FolderChange& change, std::size_t file = 0) {
    // The index follows the order of the names passed in. at() throws when there is no such
    // outcome, so a wrong index fails the test instead of reading past the end.
    const std::error_code error = change.outcomes().at(file).error;
    return error ? error.message() : "";
  }

  // Declared first, so it exists before the constructor's body enters it and is destroyed last,
  // after the destructor has left it.
  TempDir dir_;
  BoxRecorder boxes_;

 private:
  std::filesystem::path previous_;
};

}  // namespace

// Walks kButtons in its own order, so this pins the order of the table as well as the spellings; a
// button added or moved there needs the same change here.
TEST(ButtonTokens, AreSpelledAsTheGameReadsThem) {
  std::vector<std::string> texts;
  for (const auto& button : cmdbar::kButtons) texts.emplace_back(cmdbar::TokenText(button.token));
  EXPECT_EQ(texts, (std::vector<std::string>{"AttackMove", "Beacon", "Cheer", "Deploy", "Guard",
                                             "PlanningMode", "Stop", "Team01", "Team02", "Team03",
                                             "TypeSelect"}));
}

TEST(OrderList, AppendsEveryClickInOrderAndClearEmpties) {
  OrderList list;
  // Five equal tokens in a row show that Append neither drops repeats nor treats a second click as
  // a removal.
  for (int i = 0; i < 5; ++i) list.Append(ButtonToken::Cheer);
  list.Append(ButtonToken::Team01);
  EXPECT_EQ(cmdbar::JoinTokens(list), "Cheer,Cheer,Cheer,Cheer,Cheer,Team01");
  list.Clear();
  EXPECT_TRUE(list.Items().empty());
  EXPECT_EQ(cmdbar::JoinTokens(list), "");
}

TEST(ButtonTokens, KnowTheGamesBuiltInBarsAndTheirNamesInAnyCase) {
  // JoinTokens takes an OrderList, so the span is copied into one first. The two expected texts
  // differ by the final Beacon, which is in the multiplayer bar alone.
  const auto joined = [](std::span<const ButtonToken> tokens) {
    OrderList list;
    for (const ButtonToken token : tokens) list.Append(token);
    return cmdbar::JoinTokens(list);
  };
  EXPECT_EQ(joined(cmdbar::BuiltInBar(cmdbar::BarMode::SkirmishMissions)),
            "Team01,Team02,TypeSelect,Deploy,Guard,PlanningMode");
  EXPECT_EQ(joined(cmdbar::BuiltInBar(cmdbar::BarMode::Multiplayer)),
            "Team01,Team02,TypeSelect,Deploy,Guard,PlanningMode,Beacon");
  EXPECT_EQ(cmdbar::TokenNamed("Team01"), ButtonToken::Team01);
  EXPECT_EQ(cmdbar::TokenNamed("typeselect"), ButtonToken::TypeSelect);
  // Case is ignored but nothing else is: the whole name must match, so "Team1" is not taken for
  // "Team01", nor is a blank inside the name skipped.
  EXPECT_EQ(cmdbar::TokenNamed("Team1"), std::nullopt);
  EXPECT_EQ(cmdbar::TokenNamed("Team 1"), std::nullopt);
}

// The value is split at commas, blanks and tabs around each part are trimmed, and empty parts are
// dropped, so "Team01,,Deploy," gives two buttons. A part keeps the spelling it had in the file.
TEST(ButtonsOf, ReadsAValueAsTheGameDoes) {
  const struct {
    const char* value;
    Strings texts;
    Strings unknown;  // the texts that name no known button
  } cases[] = {
      {"", {}, {}},
      {"Team01,Team02,AttackMove", {"Team01", "Team02", "AttackMove"}, {}},
      {" Team01 ,\tGuard ", {"Team01", "Guard"}, {}},
      {"Team01,,Deploy,", {"Team01", "Deploy"}, {}},
      {"team01,SWSidebar,Beacon", {"team01", "SWSidebar", "Beacon"}, {"SWSidebar"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    Strings texts, unknown;
    for (const cmdbar::HeldButton& button : cmdbar::ButtonsOf(c.value)) {
      texts.push_back(button.text);
      // An unknown name stays in the list with an empty token, so nothing the file holds is lost
      // from view. For "team01,SWSidebar,Beacon" texts gets all three parts, and unknown gets just
      // "SWSidebar".
      if (!button.token) unknown.push_back(button.text);
    }
    EXPECT_EQ(texts, c.texts);
    EXPECT_EQ(unknown, c.unknown);
  }
}

// A file for Red Alert 2 is expected in each case, even in an empty folder. One for Yuri's Revenge
// is added when either its program or a uimd.ini is there.
TEST_F(CmdbarFile, LooksAtTheFolderForTheGamesAndTheirFilesInAnyCase) {
  const struct {
    const char* name;
    Strings entries;
    bool ra2, yuri;
    Strings files;  // the names Save and Reset act on
  } cases[] = {
      {"an empty folder: Red Alert 2's file only", {}, false, false, {"ui.ini"}},
      {"Red Alert 2", {"ra2.exe", "ra2.mix"}, true, false, {"ui.ini"}},
      {"Yuri's Revenge, named as Windows may", {"RA2.EXE", "GAMEMD.EXE"}, true, true,
       {"ui.ini", "uimd.ini"}},
      {"a uimd.ini without the program", {"uimd.ini"}, false, false, {"ui.ini", "uimd.ini"}},
      {"the files' own spellings", {"Ra2.exe", "gamemd.exe", "UI.INI", "UiMd.Ini"}, true, true,
       {"UI.INI", "UiMd.Ini"}},
#ifndef _WIN32
      {"where case counts, the usual spelling first", {"UI.INI", "ui.ini", "Ui.ini"}, false,
       false, {"ui.ini"}},
      {"else the first in byte order", {"Ui.ini", "UI.INI"}, false, false, {"UI.INI"}},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A folder for each case, apart from the cwd, so entries of one case cannot be found in the
    // next and the result must come from the path passed in.
    const TempDir game;
    for (const std::string& entry : c.entries) game.Write(entry, "x");
    const cmdbar::GameFolder look = cmdbar::LookAtGameFolder(TempDir::Utf8(game.path()));
    EXPECT_EQ(look.programs[0], c.ra2);
    EXPECT_EQ(look.programs[1], c.yuri);
    Strings files;
    for (const cmdbar::GameFile& file : look.files) {
      // If more files come back than expected, the index falls back to 0, so c.files is not read
      // past its end. The surplus is then reported by the comparison of the two lists below.
      EXPECT_EQ(file.path, game.File(c.files[files.size() < c.files.size() ? files.size() : 0]));
      // Takes the part after the last slash or backslash. With no separator find_last_of gives
      // npos, and npos + 1 wraps to 0, which keeps the whole name.
      files.push_back(file.path.substr(file.path.find_last_of("/\\") + 1));
    }
    EXPECT_EQ(files, c.files);
    // Must be an ASSERT, since the next line reads element 0 and that would be undefined on an
    // empty vector.
    ASSERT_FALSE(look.files.empty());
    EXPECT_EQ(look.files[0].game, cmdbar::Game::RedAlert2);
  }
}

TEST_F(CmdbarFile, SaveWritesTheEightLinesIntoANewFile) {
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
    // Each case needs a missing file, because a file with content would be edited instead of laid
    // out afresh. On the first pass there is nothing to remove, which is no error.
    std::filesystem::remove("ui.ini");
    const cmdbar::FolderChange change = Saved(Files({"ui.ini"}), c.skirmish, c.multiplayer);
    EXPECT_TRUE(change.succeeded());
    EXPECT_EQ(UiIni(), c.expected);
    // Also shows that Save leaves no helper file of its own in the folder.
    EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"ui.ini"});
  }
  dir_.Write("ui.ini", "");  // a file with no byte holds nothing to keep
  // The empty file gets the full eight lines with the heading comment, just as a missing one does,
  // and not merely the two sections added to files that hold text.
  EXPECT_TRUE(Saved(Files({"ui.ini"}), ListOf({ButtonToken::Guard}), {}).succeeded());
  EXPECT_EQ(UiIni(), FileWith("Guard", ""));
}

// Save replaces what follows "ButtonList=" and keeps the bytes around it. A missing key goes
// before the blank lines that end its section: after "Show=1" and ahead of the empty line, not
// directly above the next section.
TEST_F(CmdbarFile, SaveChangesOnlyTheTwoValuesOfAFileThatHoldsMore) {
  const std::string bom = "\xEF\xBB\xBF";
  const struct {
    const char* name;
    // Whole files, compared byte for byte, so line ends count too. In the LF case "[UISettings]\n"
    // stays as it is, while the unfinished last line "Scale=2" is first closed with CRLF and the
    // added lines use CRLF.
    std::string before, after;
  } cases[] = {
      {"a file Lintaro wrote keeps its eight lines", FileWith("Stop", "Cheer,Cheer"),
       FileWith("Team02,Guard", "Beacon")},
      {"the game's uimd.ini with a byte-order mark, comments and other sections",
       bom + "; Yuri's Revenge interface\r\n[VersionInfo]\r\nVersion=1.001\r\n\r\n"
             "[AdvancedCommandBar]\r\n; the bar in skirmish\r\n"
             "ButtonList=Team01,Team02,TypeSelect,Deploy,Guard,PlanningMode\r\nTooltips=yes\r\n"
             "\r\n[MultiplayerAdvancedCommandBar]\r\nButtonList=Team01,Beacon\r\n\r\n"
             "[Colors]\r\nSidebarText=255,255,0\r\n",
       bom + "; Yuri's Revenge interface\r\n[VersionInfo]\r\nVersion=1.001\r\n\r\n"
             "[AdvancedCommandBar]\r\n; the bar in skirmish\r\n"
             "ButtonList=Team02,Guard\r\nTooltips=yes\r\n"
             "\r\n[MultiplayerAdvancedCommandBar]\r\nButtonList=Beacon\r\n\r\n"
             "[Colors]\r\nSidebarText=255,255,0\r\n"},
      {"missing sections are added as the profile store adds them, LF lines kept",
       "[UISettings]\nScale=2", "[UISettings]\nScale=2\r\n[AdvancedCommandBar]\r\n"
                               "ButtonList=Team02,Guard\r\n[MultiplayerAdvancedCommandBar]\r\n"
                               "ButtonList=Beacon\r\n"},
      {"a missing key goes after its section's last line",
       "[AdvancedCommandBar]\r\nShow=1\r\n\r\n[MultiplayerAdvancedCommandBar]\r\n"
       "ButtonList=Beacon\r\n",
       "[AdvancedCommandBar]\r\nShow=1\r\nButtonList=Team02,Guard\r\n\r\n"
       "[MultiplayerAdvancedCommandBar]\r\nButtonList=Beacon\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.Write("ui.ini", c.before);
    EXPECT_TRUE(Saved(Files({"ui.ini"}), ListOf({ButtonToken::Team02, ButtonToken::Guard}),
                      ListOf({ButtonToken::Beacon}))
                    .succeeded());
    EXPECT_EQ(UiIni(), c.after);
    // Saving the same lists again changes nothing.
    EXPECT_TRUE(Saved(Files({"ui.ini"}), ListOf({ButtonToken::Team02, ButtonToken::Guard}),
                      ListOf({ButtonToken::Beacon}))
                    .succeeded());
    // Sections or keys added by the first save must be found by the second; if they were not, they
    // would stand in the file twice.
    EXPECT_EQ(UiIni(), c.after);
    EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"ui.ini"});
  }
}

TEST_F(CmdbarFile, SaveKeepsAFilesPermissions) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX permission bits";
#else
  dir_.Write("ui.ini", "[Sidebar]\r\nWidth=3\r\n");
  // 0640 is neither 0644, the usual mode of a new file under a umask of 022, nor 0600, the mode
  // mkstemp gives. A save that put a new file in place without carrying the mode over would show.
  ASSERT_EQ(::chmod(dir_.File("ui.ini").c_str(), 0640), 0);
  ASSERT_TRUE(Saved(Files({"ui.ini"}), ListOf({ButtonToken::Team02}), {}).succeeded());
  EXPECT_EQ(UiIni(), "[Sidebar]\r\nWidth=3\r\n[AdvancedCommandBar]\r\nButtonList=Team02\r\n"
                     "[MultiplayerAdvancedCommandBar]\r\nButtonList=\r\n");
  struct stat st;
  ASSERT_EQ(::stat(dir_.File("ui.ini").c_str(), &st), 0);
  // The mask 07777 drops the file-type bits from st_mode and leaves the permission bits with
  // setuid, setgid and sticky.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
#endif
}

TEST_F(CmdbarFile, SaveRefusesWhatItCannotEditSafelyAndLeavesIt) {
  // The length is passed because the text contains zero bytes, at which a plain C string would
  // end. It counts 2 bytes of byte-order mark and 5 characters of 2 bytes each: 2 + 10 = 12.
  const std::string utf16("\xFF\xFE[\0A\0]\0\r\0\n\0", 12);
  const struct {
    const char* name;
    // A function and not bytes, because the cases put different kinds of entry under the same
    // name. It runs inside the loop, after the previous entry is gone.
    std::function<void()> make;
    std::string reason;
  } cases[] = {
      {"UTF-16 text", [&] { dir_.Write("ui.ini", utf16); },
       make_error_code(filechange::Errc::UnsupportedEncoding).message()},
      {"a directory", [&] { std::filesystem::create_directory(dir_.File("ui.ini")); },
       std::make_error_code(std::errc::is_a_directory).message()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // remove_all and not remove, since what the last case left may be a directory; a missing entry
    // is accepted.
    std::filesystem::remove_all(dir_.File("ui.ini"));
    c.make();
    const cmdbar::FolderChange change = Saved(Files({"ui.ini"}), ListOf({ButtonToken::Stop}), {});
    EXPECT_FALSE(change.succeeded());
    EXPECT_EQ(ErrorOf(change), c.reason);
    EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"ui.ini"});
  }
  // Relies on the directory case being the last in the table, so that ui.ini is still that
  // directory here. A case added after it would break this check.
  EXPECT_TRUE(std::filesystem::is_empty(dir_.File("ui.ini")));
  std::filesystem::remove(dir_.File("ui.ini"));
  // The loop replaced the UTF-16 file before its bytes were compared, so the refusal is repeated
  // here to show that they are untouched.
  dir_.Write("ui.ini", utf16);
  Saved(Files({"ui.ini"}), ListOf({ButtonToken::Stop}), {});
  EXPECT_EQ(UiIni(), utf16);
#ifndef _WIN32
  // A file its user may not write (for root, whom modes do not stop: immutable).
  dir_.Write("ui.ini", FileWith("Cheer", ""));
  const UnwritableFile locked(dir_.File("ui.ini"));
  // Skipping ends the test at this point, after the encoding and directory checks have run.
  if (!locked.refuses()) GTEST_SKIP() << "this file system cannot make a file refuse writes";
  // The file holds nothing but the bars, so Reset would normally delete it. The refusal must
  // therefore cover deletion as well as writing.
  for (const bool save : {true, false}) {
    const cmdbar::FolderChange change =
        save ? Saved(Files({"ui.ini"}), ListOf({ButtonToken::Stop}), {}) : Reset(Files({"ui.ini"}));
    // The text depends on how the file was locked: the immutable flag gives root EPERM, while
    // missing write permission gives another user EACCES.
    EXPECT_EQ(ErrorOf(change), ::geteuid() == 0 ? "Operation not permitted" : "Permission denied");
  }
  EXPECT_EQ(UiIni(), FileWith("Cheer", ""));
#endif
}

// Each case breaks one step of the save: writing, syncing or renaming. For the old bytes to
// survive a failed write, the new ones must not go straight into ui.ini.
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
    dir_.Write("ui.ini", old);
    // The change is prepared before the fault is armed, so the failure strikes in Try, where the
    // file is written.
    cmdbar::FolderChange change = cmdbar::FolderChange::Save(
        Files({"ui.ini"}), ListOf({ButtonToken::Team03}), ListOf({ButtonToken::Beacon}));
    {
      // Confined to this block so that the fault is gone before the test reads the file back and
      // before the next case writes its own.
      const platform::ScopedFault fault(c.fault);
      change.Try(filechange::TurnWait());
    }
    EXPECT_EQ(ErrorOf(change), c.reason);
    EXPECT_EQ(UiIni(), old);
    // A failed save must also clear away what it had written so far; a leftover would appear here
    // as a second entry.
    EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"ui.ini"});
  }
}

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
    // Clears the node of the previous case, since mknod fails with EEXIST when the name is taken.
    std::filesystem::remove(dir_.File("ui.ini"));
    // The device is /dev/null's kind (1, 3); making one needs root, as CI is.
    if (::mknod(dir_.File("ui.ini").c_str(), node.type | 0600, node.type == S_IFCHR ? makedev(1, 3) : 0) != 0) {
      ADD_FAILURE() << "mknod: " << std::strerror(errno);
      // Some systems refuse device nodes even to root. The failure is recorded and the other kinds
      // are still tried, where an ASSERT would end the whole test.
      continue;
    }
    // Save and Reset run one after the other on the same node, so the second also shows that the
    // first left it in place. A plain open of a pipe with nobody at the other end would block here
    // instead of returning an error.
    for (const bool save : {true, false}) {
      const cmdbar::FolderChange change =
          save ? Saved(Files({"ui.ini"}), ListOf({ButtonToken::Stop}), {}) : Reset(Files({"ui.ini"}));
      EXPECT_EQ(ErrorOf(change), "Not a regular file");
    }
    struct stat st;
    // lstat looks at the entry itself and does not follow a link, and S_IFMT then picks out its
    // type. A regular file here would mean that the node had been replaced.
    ASSERT_EQ(::lstat(dir_.File("ui.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & S_IFMT, node.type);
    EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"ui.ini"});
  }
#endif
}

// Blank lines, a byte-order mark and the "Created by" line do not count as content worth keeping,
// and one bar's section alone is enough. The next test has the cases that keep the file: another
// section, another key, a comment of the user's.
TEST_F(CmdbarFile, ResetDeletesAFileThatHoldsOnlyTheBars) {
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"what Save wrote", FileWith("Stop", "Beacon,Cheer")},
      {"with a byte-order mark and LF lines",
       "\xEF\xBB\xBF;Created by Lintaro\n\n[AdvancedCommandBar]\nButtonList=Stop\n"},
      {"the bars alone", "[MultiplayerAdvancedCommandBar]\r\nButtonList=Beacon"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.Write("ui.ini", c.bytes);
    // A neighbour that must survive, which shows that the deletion is limited to the file named.
    dir_.Write("other.ini", "x");
    const cmdbar::FolderChange change = Reset(Files({"ui.ini"}));
    EXPECT_TRUE(change.succeeded());
    // False because the file was deleted, not edited. Success alone would not tell the two apart.
    EXPECT_FALSE(change.outcomes()[0].inPlace);
    EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"other.ini"});
  }
  // Nothing there: nothing to do.
  EXPECT_TRUE(Reset(Files({"ui.ini"})).succeeded());
  EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"other.ini"});
}

TEST_F(CmdbarFile, ResetPutsTheBuiltInBarsIntoAFileThatHoldsMore) {
  // Spelled out instead of taken from BuiltInBar, so a change to that bar is noticed here. The
  // multiplayer value is the same text with ",Beacon" after it.
  const std::string builtIn = "ButtonList=Team01,Team02,TypeSelect,Deploy,Guard,PlanningMode";
  const struct {
    const char* name;
    // In the second case the file has no multiplayer section. Reset adds one with the built-in
    // bar, so both bars are written out afterwards and neither is left unset.
    std::string before, after;
  } cases[] = {
      {"another section",
       FileWith("Stop", "") + "[Colors]\r\nSidebarText=255,255,0\r\n",
       ";Created by Lintaro\r\n\r\n[AdvancedCommandBar]\r\n" + builtIn +
           "\r\n\r\n\r\n[MultiplayerAdvancedCommandBar]\r\n" + builtIn + ",Beacon\r\n"
           "[Colors]\r\nSidebarText=255,255,0\r\n"},
      {"another key in a bar's section, and a comment",
       "; mine\r\n[AdvancedCommandBar]\r\nButtonList=Stop\r\nTooltips=no\r\n",
       "; mine\r\n[AdvancedCommandBar]\r\n" + builtIn + "\r\nTooltips=no\r\n"
       "[MultiplayerAdvancedCommandBar]\r\n" + builtIn + ",Beacon\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.Write("ui.ini", c.before);
    const cmdbar::FolderChange change = Reset(Files({"ui.ini"}));
    EXPECT_TRUE(change.succeeded());
    EXPECT_TRUE(change.outcomes()[0].inPlace);
    EXPECT_EQ(UiIni(), c.after);
    EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"ui.ini"});
  }
}

TEST_F(CmdbarFile, ResetThatCannotDeleteSaysWhy) {
  std::filesystem::create_directory(dir_.File("ui.ini"));
  // Makes the directory non-empty, so a recursive delete would lose this file. The error expected
  // is that ui.ini is a directory, not that the directory has something in it.
  dir_.Write("ui.ini/keep", "x");
  const cmdbar::FolderChange change = Reset(Files({"ui.ini"}));
  EXPECT_FALSE(change.succeeded());
  EXPECT_EQ(ErrorOf(change), std::make_error_code(std::errc::is_a_directory).message());
  EXPECT_EQ(TempDir::Read(dir_.File("ui.ini/keep")), "x");
}

TEST_F(CmdbarFile, ActsOnThePathsGiven) {
  // A plain file that the path "file/ui.ini" below uses as if it were a folder.
  dir_.Write("file", "x");
  std::filesystem::create_directory(dir_.File("game"));
  const std::string path = dir_.File("game/ui.ini");
  ASSERT_TRUE(Saved(Files({path}), ListOf({ButtonToken::Deploy}), {}).succeeded());
  EXPECT_EQ(TempDir::Read(path), FileWith("Deploy", ""));
  // The cwd gains no ui.ini, so the path was used as given and not cut down to its file name.
  EXPECT_EQ(dir_.Entries(), (std::vector<std::string>{"file", "game"}));
  EXPECT_TRUE(Reset(Files({path})).succeeded());
  // Reset takes away the file but not the folder that held it.
  EXPECT_TRUE(std::filesystem::is_empty(dir_.File("game")));

  const std::string missing = dir_.File("missing/ui.ini");
  const std::string underFile = dir_.File("file/ui.ini");
  // Save does not create a missing folder; the last check of this test confirms that none
  // appeared.
  EXPECT_FALSE(Saved(Files({missing}), ListOf({ButtonToken::Stop}), {}).succeeded());
  EXPECT_TRUE(Reset(Files({missing})).succeeded());  // no folder, so no file to delete
  const cmdbar::FolderChange underAFile = Reset(Files({underFile}));
  // Unlike a missing folder, which means there is nothing to delete, a plain file in the middle of
  // the path is an error. The system tells them apart as ENOENT and ENOTDIR.
  EXPECT_FALSE(underAFile.succeeded());
#ifndef _WIN32
  EXPECT_EQ(ErrorOf(underAFile), "Not a directory");
#endif
  EXPECT_EQ(dir_.Entries(), (std::vector<std::string>{"file", "game"}));
}

TEST_F(CmdbarFile, LooksAtTheFolderAsTheSystemOpensIt) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX paths and symbolic links, which Windows gives only to administrators; "
                  "the Windows window test checks the folder it resolves";
#else
  namespace fs = std::filesystem;
  // The temporary folder may itself be reached through a link, and the paths expected below are
  // fully resolved, so their common start must be resolved as well.
  const std::string d = fs::canonical(dir_.path()).string();
  fs::create_directories(dir_.File("elsewhere/game"));
  fs::create_directory(dir_.File("work"));
  fs::create_directory_symlink(dir_.File("elsewhere/game"), dir_.File("work/gamelink"));
  // Relative folders in the table are read from here, so "" and "." both mean work. The fixture's
  // destructor returns to the directory it saved.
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
    // Looking writes nothing, so "/" and folders that do not exist can be asked about. at(0) is
    // the ui.ini entry.
    EXPECT_EQ(cmdbar::LookAtGameFolder(c.folder).files.at(0).path, c.file);
  }
  // The file named is the one the raw path reaches: Save there, read through the link.
  ASSERT_TRUE(Saved(cmdbar::LookAtGameFolder("gamelink/..").files, {}, {}).succeeded());
  // This read goes through the kernel, which follows gamelink to elsewhere/game and then steps up
  // to elsewhere. Had Save merely struck out "gamelink/.." as text, the file would be in work and
  // this path would not find it.
  EXPECT_EQ(TempDir::Read("gamelink/../ui.ini"), FileWith("", ""));
  EXPECT_FALSE(fs::exists(dir_.File("ui.ini")));
#endif
}

TEST_F(CmdbarFile, TwoFilesAreEachOneChangeAndEachSaysWhatBecameOfIt) {
  dir_.Write("uimd.ini", "[Colors]\r\nText=1\r\n");
  const OrderList skirmish = ListOf({ButtonToken::Deploy});
  // The two files take different courses in one change: ui.ini is missing and gets the full
  // layout, while uimd.ini has content and gets the sections added at its end.
  const cmdbar::FolderChange both = Saved(Files({"ui.ini", "uimd.ini"}), skirmish, {});
  EXPECT_TRUE(both.succeeded());
  EXPECT_EQ(UiIni(), FileWith("Deploy", ""));
  EXPECT_EQ(TempDir::Read(dir_.File("uimd.ini")),
            "[Colors]\r\nText=1\r\n[AdvancedCommandBar]\r\nButtonList=Deploy\r\n"
            "[MultiplayerAdvancedCommandBar]\r\nButtonList=\r\n");

  // One that fails does not keep the other from being written.
  std::filesystem::remove(dir_.File("ui.ini"));
  // A directory in the place of the first file makes that one fail while the second can still be
  // written.
  std::filesystem::create_directory(dir_.File("ui.ini"));
  const cmdbar::FolderChange one = Saved(Files({"ui.ini", "uimd.ini"}), {}, {});
  EXPECT_FALSE(one.succeeded());
  // done means that the file needs no further try, not that it went well. A file that failed for
  // good is done and has an error, and that error makes succeeded() false for the whole change.
  EXPECT_TRUE(one.outcomes()[0].done);
  EXPECT_TRUE(one.outcomes()[0].error);
  EXPECT_TRUE(one.outcomes()[1].done);
  EXPECT_FALSE(one.outcomes()[1].error);
  // Empty lists are written as empty values: the "Deploy" of the first save is gone, but the key
  // stays.
  EXPECT_EQ(TempDir::Read(dir_.File("uimd.ini")),
            "[Colors]\r\nText=1\r\n[AdvancedCommandBar]\r\nButtonList=\r\n"
            "[MultiplayerAdvancedCommandBar]\r\nButtonList=\r\n");
}

TEST_F(CmdbarFile, TriesNeverWaitAndAFileDoneIsNotTriedAgain) {
  filechange::SetTurnWait(std::chrono::minutes(1));  // a try that waited would fail below
  const OrderList skirmish = ListOf({ButtonToken::Deploy});
  for (const bool save : {true, false}) {
    SCOPED_TRACE(save ? "save" : "reset");
    // "old" is content besides the bars, so Reset has to edit the files in place and can be
    // compared in the same way as Save.
    dir_.Write("ui.ini", "old");
    dir_.Write("uimd.ini", "old");
    cmdbar::FolderChange change = save
                                      ? cmdbar::FolderChange::Save(Files({"ui.ini", "uimd.ini"}), skirmish, {})
                                      : cmdbar::FolderChange::Reset(Files({"ui.ini", "uimd.ini"}));
    EXPECT_FALSE(change.waiting());
    const auto start = std::chrono::steady_clock::now();
    {
      filechange::Change other("uimd.ini");  // another writer in the middle of an edit
      // Without an argument Try does not wait for a turn: it finishes ui.ini and leaves uimd.ini
      // for a later call.
      change.Try();
      EXPECT_TRUE(change.waiting());
      ASSERT_NE(change.waitingFor(), nullptr);
      EXPECT_EQ(change.waitingFor()->path, "uimd.ini");
      // Busy is set for the time being and does not make the file done. The next Try clears it
      // once the other writer's block has ended.
      EXPECT_EQ(change.outcomes()[1].error, filechange::Errc::Busy);
      EXPECT_TRUE(change.outcomes()[0].done);
      EXPECT_FALSE(change.succeeded());
    }
    // Half the turn wait set above: a Try that waited out the full minute would fail, while a slow
    // machine still has ample time.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_EQ(TempDir::Read(dir_.File("uimd.ini")), "old");
    // ui.ini is done: what another program writes there now stays.
    dir_.Write("ui.ini", "theirs");
    // Takes up uimd.ini alone. If it went through ui.ini again, "theirs" would gain the bar
    // sections.
    change.Try();
    EXPECT_FALSE(change.waiting());
    EXPECT_TRUE(change.succeeded());
    EXPECT_EQ(UiIni(), "theirs");
    const std::string builtIn = "ButtonList=Team01,Team02,TypeSelect,Deploy,Guard,PlanningMode";
    EXPECT_EQ(TempDir::Read(dir_.File("uimd.ini")),
              save ? "old\r\n[AdvancedCommandBar]\r\nButtonList=Deploy\r\n"
                     "[MultiplayerAdvancedCommandBar]\r\nButtonList=\r\n"
                   : "old\r\n[AdvancedCommandBar]\r\n" + builtIn +
                         "\r\n[MultiplayerAdvancedCommandBar]\r\n" + builtIn + ",Beacon\r\n");
  }
  // The wait is not tied to this test, so the long one must not remain for the tests that follow.
  filechange::SetTurnWait(std::chrono::seconds(10));
}

TEST_F(CmdbarFile, ReadsTheBarsAFileHoldsWithoutItsTurn) {
  using State = cmdbar::HeldBars::State;
  // The mode's number is the index into bars; SkirmishMissions is 0, which is why held.bars[0]
  // below is the same bar.
  const auto texts = [](const cmdbar::HeldBars& held, cmdbar::BarMode mode) {
    Strings names;
    for (const auto& button : held.bars[static_cast<std::size_t>(mode)]) names.push_back(button.text);
    return names;
  };
  const cmdbar::HeldBars missing = cmdbar::ReadHeldBars("ui.ini");
  // A missing file gives the built-in bars. That differs from a file that is there but lacks the
  // section, which gives no buttons, as checked further down.
  EXPECT_EQ(missing.state, State::Missing);
  EXPECT_EQ(texts(missing, cmdbar::BarMode::Multiplayer),
            (Strings{"Team01", "Team02", "TypeSelect", "Deploy", "Guard", "PlanningMode", "Beacon"}));

  // As the game reads lines: a comment cut, blanks around the key trimmed,
  // a commented-out line no key.
  const std::string file = "\xEF\xBB\xBF[AdvancedCommandBar] ; mine\r\n;ButtonList=Cheer\r\n"
                           "ButtonList = Stop, SWSidebar ;was Guard\r\n"
                           "[AdvancedCommandBar]\r\nButtonList=Cheer\r\n";
  dir_.Write("ui.ini", file);
  {
    filechange::Change other("ui.ini");  // another writer keeps the turn: no wait, no change
    const cmdbar::HeldBars held = cmdbar::ReadHeldBars("ui.ini");
    EXPECT_EQ(held.state, State::Read);
    // The commented-out Cheer is skipped and ";was Guard" is cut off, which leaves "Stop,
    // SWSidebar". The section occurs twice and the first one wins, so the later Cheer does not
    // count either.
    EXPECT_EQ(texts(held, cmdbar::BarMode::SkirmishMissions), (Strings{"Stop", "SWSidebar"}));
    // The second button, SWSidebar, names no known button: its text is kept and its token is
    // empty.
    EXPECT_FALSE(held.bars[0][1].token);
    EXPECT_EQ(texts(held, cmdbar::BarMode::Multiplayer), Strings{});  // no such section: none
  }
  EXPECT_EQ(UiIni(), file);

  // The length 4 keeps the final zero byte, which a C string would lose.
  dir_.Write("ui.ini", std::string("\xFF\xFE[\0", 4));
  EXPECT_EQ(cmdbar::ReadHeldBars("ui.ini").state, State::Unreadable);
  std::filesystem::remove(dir_.File("ui.ini"));
  std::filesystem::create_directory(dir_.File("ui.ini"));
  const cmdbar::HeldBars folder = cmdbar::ReadHeldBars("ui.ini");
  EXPECT_EQ(folder.state, State::Unreadable);
  // Compared with a std::errc value, so the check holds for whichever system code maps to that
  // condition.
  EXPECT_EQ(folder.error, std::errc::is_a_directory);
}

TEST_F(CmdbarFile, FindsTheGameWhereAnInstallerOrAStorePutIt) {
  namespace fs = std::filesystem;
  std::vector<std::string> looked;
#ifdef _WIN32
  const std::wstring key = L"Software\\Westwood\\Red Alert 2";
  RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Westwood");
  EXPECT_EQ(cmdbar::FindInstalledGame(&looked), std::nullopt);
  // The places tried are reported even when no game is found. The text has SOFTWARE where the key
  // above has Software; the registry ignores case in key names.
  EXPECT_NE(std::find(looked.begin(), looked.end(),
                      "HKCU\\SOFTWARE\\Westwood\\Red Alert 2\\InstallPath"),
            looked.end());
  fs::create_directory(dir_.File("RA2"));
  dir_.Write("RA2/RA2.EXE", "x");
  const std::wstring program = platform::Wide(dir_.File("RA2") + "\\RA2.EXE");
  // The size of a REG_SZ value is in bytes and includes the closing zero: 10 characters take (10 +
  // 1) * 2 = 22 bytes.
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), L"InstallPath", REG_SZ,
                            program.c_str(),
                            static_cast<DWORD>((program.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
  // The registry value names the program, and the answer is the folder that holds it.
  EXPECT_EQ(cmdbar::FindInstalledGame(), dir_.File("RA2"));
  RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Westwood");
#else
  // Both variables steer the search and belong to the whole process, so they are kept here before
  // the test points HOME into its own folder, away from any game on the machine.
  const std::optional<std::string> home = platform::EnvironmentValue("HOME");
  const std::optional<std::string> prefix = platform::EnvironmentValue("WINEPREFIX");
  ::unsetenv("WINEPREFIX");
  // Makes an installation and returns its folder, the answer expected from the search. The content
  // "x" is enough because the program is looked for by name.
  const auto put = [&](const std::string& folder, const std::string& program) {
    fs::create_directories(dir_.File(folder));
    dir_.Write(folder + "/" + program, "x");
    return dir_.File(folder);
  };
  ::setenv("HOME", dir_.File("home").c_str(), 1);
  fs::create_directory(dir_.File("home"));
  EXPECT_EQ(cmdbar::FindInstalledGame(&looked), std::nullopt);
  EXPECT_NE(std::find(looked.begin(), looked.end(), dir_.File("home/.wine/drive_c/Westwood/RA2")),
            looked.end());

  // A Steam library elsewhere, named in Steam's list of libraries.
  dir_.Write("library.vdf", "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" +
                                dir_.File("games") + "\"\n\t}\n}\n");
  // rename does not create folders, so the target's must exist first.
  fs::create_directories(dir_.File("home/.local/share/Steam/steamapps"));
  fs::rename(dir_.File("library.vdf"),
             dir_.File("home/.local/share/Steam/steamapps/libraryfolders.vdf"));
  // Reached through the "path" entry of the list written above, as this folder is outside HOME.
  // GAMEMD.EXE alone is enough to count as the game.
  const std::string steam = put("games/steamapps/common/Command & Conquer Red Alert II", "GAMEMD.EXE");
  EXPECT_EQ(cmdbar::FindInstalledGame(), steam);
  // A compatibility prefix's installation comes before it; the Wine prefix's before both.
  const std::string compat = put(
      "home/.local/share/Steam/steamapps/compatdata/2229850/pfx/drive_c/Program Files (x86)/"
      "EA Games/Command and Conquer Red Alert II", "ra2.exe");
  // The Steam library's game is still there, so this shows which place is preferred and not merely
  // that this one is found. The next check adds the Wine folder to both in the same way.
  EXPECT_EQ(cmdbar::FindInstalledGame(), compat);
  const std::string wine = put("home/.wine/drive_c/Westwood/RA2", "RA2.EXE");
  EXPECT_EQ(cmdbar::FindInstalledGame(), wine);

  if (home) ::setenv("HOME", home->c_str(), 1);
  if (prefix) ::setenv("WINEPREFIX", prefix->c_str(), 1);
#endif
}

#ifdef LINTARO_INI_PATH
namespace {

// A uimd.ini as the game and other programs leave it.
std::string GameLikeUimd() {
  // There is no multiplayer section, so the first save has to add one. The escape \xBF ends at the
  // semicolon; a hex digit directly after it would be read as part of the escape.
  return "\xEF\xBB\xBF; interface\r\n[AdvancedCommandBar]\r\nButtonList=Team01\r\n"
         "[Colors]\r\nSidebarText=255,255,0\r\n";
}

}  // namespace

TEST_F(CmdbarFile, SaveKeepsWhatAnotherProgramWroteAMomentBefore) {
  // Another program (lintaro-ini, a process of its own) adds 40 keys to
  // uimd.ini, one edit at a time, while the window saves again and again.
  dir_.Write("uimd.ini", GameLikeUimd());
  std::thread other([&] {
    // sh -c takes the first argument after the script as $0, so "$0" runs the program at
    // LINTARO_INI_PATH. A failed edit ends the loop with exit 1, which the check of run.exit
    // reports.
    const ProgramRun run = RunProgram(
        {"/bin/sh", "-c",
         "for i in $(seq 1 40); do \"$0\" ProfilePut uimd.ini Other \"Key$i\" \"$i\" >/dev/null "
         "|| exit 1; done", LINTARO_INI_PATH},
        {.dir = TempDir::Utf8(dir_.path())});
    EXPECT_EQ(run.exit, 0) << run.err;
  });
  int saves = 0;
  OrderList skirmish;
  // Ends after 20 seconds, after 400 saves or when Key40 has arrived, whichever is first, so a
  // stuck writer cannot keep the loop going.
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
       std::chrono::steady_clock::now() < end && saves < 400; ++saves) {
    // The list grows by one token each time (Stop, then Stop,Guard, then Stop,Guard,Stop), so each
    // save has a new value to write and cannot pass as unchanged.
    skirmish.Append(saves % 2 ? ButtonToken::Guard : ButtonToken::Stop);
    ASSERT_TRUE(Saved(Files({"uimd.ini"}), skirmish, {}).succeeded());
    if (TempDir::Read(dir_.File("uimd.ini")).find("Key40=40") != std::string::npos) break;
  }
  // Waits until the other program has finished, so the final read holds its last edits even if the
  // loop ended on time or count. It also ends the use of run before the test's locals go.
  other.join();
  const std::string after = TempDir::Read(dir_.File("uimd.ini"));
  // Each key is searched for with the line ends on both sides, so a line cut short or run into its
  // neighbour does not count. A save that wrote back an older copy of the file would lose some of
  // the 40.
  for (int i = 1; i <= 40; ++i)
    EXPECT_NE(after.find("\r\nKey" + std::to_string(i) + "=" + std::to_string(i) + "\r\n"),
              std::string::npos) << i;
  // The check in the other direction: edits made after the last save must have kept the bar it
  // wrote.
  EXPECT_NE(after.find("ButtonList=" + cmdbar::JoinTokens(skirmish) + "\r\n"), std::string::npos);
  EXPECT_NE(after.find("[Colors]\r\nSidebarText=255,255,0\r\n"), std::string::npos);
  // Leaving by break skips the ++saves, so the count is then one less than the saves made. A value
  // above 1 shows that several saves took place while keys were being added.
  EXPECT_GT(saves, 1);
}
#endif
