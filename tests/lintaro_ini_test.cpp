// Tests for lintaro-ini: runs the built command on files in a temporary
// directory and checks its stdout, stderr and exit status.
#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.h"
#include "temp_dir.h"
#ifdef _WIN32
#include <windows.h>
#else
#include "unwritable_folder.h"
#endif

namespace {

using Outcome = ProgramRun;

// Runs lintaro-ini with `args` in `dir` (so relative paths and the boxes that
// name them stay short), with `input` on its stdin.
Outcome RunTool(const TempDir& dir, const std::vector<std::string>& args,
                const std::string& input = "") {
  std::vector<std::string> argv{LINTARO_INI_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(argv, {.dir = dir.path().string(), .input = input});
}

std::string Join(const std::vector<std::string>& args) {
  std::string joined;
  for (const std::string& arg : args) joined += "[" + arg + "] ";
  return joined;
}

const char kGame[] =
    "; Red Alert 2 rules\r\n"
    "[General]\r\n"
    "Name=Allies\r\n"
    "Speed=4\r\n"
    "\r\n"
    "[Infantry12]\r\n"
    "Cost=200\r\n"
    "Owner=Soviets\r\n";

const char kVerify[] = "\nVerify spelling and capitilization is correct.  Case-sensative.\n";

}  // namespace

TEST(LintaroIni, PrintsEachKindOfResultAndShowsBoxesOnStderr) {
  TempDir dir;
  dir.Write("game.ini", kGame);
  const struct {
    std::vector<std::string> args;
    std::string out;
    std::string err;
  } cases[] = {
      {{"IsSectionLine", "[a=b]"}, "true\n", ""},
      {{"IsKeyLine", ""}, "false\n", ""},
      {{"NumSections", "game.ini"}, "2\n", ""},
      {{"NumKeyLines", "game.ini"}, "4\n", ""},
      {{"GetSectionIndex", "game.ini", "Infantry12"}, "1\n", ""},
      {{"GetKeyValue", "game.ini", "Infantry12", "Owner"}, "Soviets\n", ""},
      {{"GetKey2", "game.ini", "1", "0"}, "Cost\n", ""},
      // An empty text is an empty line.
      {{"ProfileGet", "game.ini", "General", "Missing"}, "\n", ""},
      // A refused call ran: its failure value on stdout, its box on stderr.
      {{"NumSections", "missing.ini"}, "0\n", "File Not Found: missing.ini not found.\n"},
      {{"KeyExists", "game.ini", "Genral", "Speed"},
       "false\n",
       std::string("Section Not Found.: Section, Genral, Not Found. ~(KeyExists)") + kVerify},
      // A name's control characters print escaped: it cannot forge a line.
      {{"KeyExists", "game.ini", "Gen\nForged: line\x1b[2J", "Speed"},
       "false\n",
       std::string("Section Not Found.: Section, Gen\\nForged: line\\x1b[2J, Not Found. ~(KeyExists)") +
           kVerify},
      {{"NumSections", "a\rb.ini"}, "0\n", "File Not Found: a\\rb.ini not found.\n"},
      // A negative index is well formed; the routine's own check refuses it.
      {{"GetSection", "game.ini", "-1"},
       "\n",
       "Invalid Index Number.: -1, not a valid Section Index Number. ~(GetSection)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Join(c.args));
    const Outcome outcome = RunTool(dir, c.args);
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(outcome.err, c.err);
    EXPECT_EQ(outcome.exit, 0);
  }
  EXPECT_EQ(TempDir::Read(dir.File("game.ini")), kGame);
}

TEST(LintaroIni, PutThenGetAsANewUserWould) {
  TempDir dir;
  dir.Write("game.ini", kGame);
  Outcome put = RunTool(dir, {"ProfilePut", "game.ini", "General", "Speed", "5"});
  EXPECT_EQ(put.out, "1\n");
  EXPECT_EQ(put.err, "");
  EXPECT_EQ(put.exit, 0);

  Outcome get = RunTool(dir, {"ProfileGet", "game.ini", "General", "Speed"});
  EXPECT_EQ(get.out, "5\n");
  EXPECT_EQ(get.exit, 0);

  Outcome misspelt = RunTool(dir, {"GetKeyValue", "game.ini", "general", "Speed"});
  EXPECT_EQ(misspelt.out, "\n");
  EXPECT_EQ(misspelt.err,
            std::string("Section Not Found.: Section, general, Not Found. ~(KeyExists)") +
                kVerify);
  EXPECT_EQ(misspelt.exit, 0);
}

TEST(LintaroIni, ErrorOutsideTheChecksExitsOneWithNothingOnStdout) {
  TempDir dir;
  // One more key line than a 16-bit count holds.
  std::string big = "[Units]\r\n";
  for (int i = 0; i <= 32767; ++i) big += "k=v\r\n";
  dir.Write("big.ini", big);
  const Outcome outcome = RunTool(dir, {"NumKeys", "big.ini", "Units"});
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err.rfind("lintaro-ini: ", 0), 0u) << outcome.err;
  EXPECT_EQ(outcome.err.back(), '\n');
  EXPECT_EQ(outcome.exit, 1);
}

TEST(LintaroIni, UsageErrorsExitTwoWithTheUsageOnStderr) {
  TempDir dir;
  dir.Write("game.ini", kGame);
  const struct {
    std::vector<std::string> args;
    std::string reason;
  } cases[] = {
      {{}, "no routine given"},
      {{"Frobnicate", "game.ini"}, "unknown routine: Frobnicate"},
      {{"numsections", "game.ini"}, "unknown routine: numsections"},
      {{"NumSections"}, "NumSections takes 1 argument(s), 0 given"},
      {{"ProfilePut", "game.ini", "General", "Speed"}, "ProfilePut takes 4 argument(s), 3 given"},
      {{"GetSection", "game.ini", "32768"},
       "SECTION-INDEX is not a 16-bit decimal integer: 32768"},
      {{"GetSection", "game.ini", "-32769"},
       "SECTION-INDEX is not a 16-bit decimal integer: -32769"},
      {{"GetKey", "game.ini", "General", "1x"}, "KEY-INDEX is not a 16-bit decimal integer: 1x"},
      {{"GetKey2", "game.ini", "0", ""}, "KEY-INDEX is not a 16-bit decimal integer: "},
      {{"GetKey2", "game.ini", "+1", "0"}, "SECTION-INDEX is not a 16-bit decimal integer: +1"},
      // What the caller typed is echoed escaped: it cannot retitle a
      // terminal, ring its bell or forge a line.
      {{"Num\x1b]0;owned\x07", "game.ini"}, "unknown routine: Num\\x1b]0;owned\\x07"},
      {{"GetSection", "game.ini", "1\nlintaro-ini: forged"},
       "SECTION-INDEX is not a 16-bit decimal integer: 1\\nlintaro-ini: forged"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Join(c.args));
    const Outcome outcome = RunTool(dir, c.args);
    EXPECT_EQ(outcome.out, "");
    const std::string head = "lintaro-ini: " + c.reason + "\nusage: lintaro-ini ROUTINE ARG...\n";
    EXPECT_EQ(outcome.err.rfind(head, 0), 0u) << outcome.err;
    EXPECT_EQ(outcome.exit, 2);
  }
  // The edge of the range is accepted and reaches the routine.
  EXPECT_EQ(RunTool(dir, {"GetSection", "game.ini", "32767"}).exit, 0);
}

TEST(LintaroIni, VersionIsTheProjects) {
  TempDir dir;
  const Outcome outcome = RunTool(dir, {"--version"});
  EXPECT_EQ(outcome.out, "lintaro-ini " LINTARO_VERSION "\n");
  EXPECT_EQ(outcome.exit, 0);
}

TEST(LintaroIni, BatchRunsEveryCallAndChangesTheFileOnceOrNotAtAll) {
  const struct {
    const char* name;
    std::string calls;
    std::string out;
    std::string errStart;
    int exit;
    std::string after;  // "" : the file as it was
  } cases[] = {
      {"mixed routines, quoting",
       "ProfilePut General Speed 9\n"
       "# a comment, then a blank line\n"
       "\n"
       "ProfilePut 'Infantry 12' \"Cost\" \"a=b \\\"c\\\"\"\r\n"
       "GetKeyValue \"Infantry 12\" Cost\n"
       "RenameKey General Name Side\n"
       "KeyExists General Name\n"
       "IsKeyLine a=b\n",
       "1\n1\na=b \"c\"\n1\nfalse\ntrue\n", "", 0,
       "; Red Alert 2 rules\r\n[General]\r\nSide=Allies\r\nSpeed=9\r\n\r\n[Infantry12]\r\n"
       "Cost=200\r\nOwner=Soviets\r\n[Infantry 12]\r\nCost=a=b \"c\"\r\n"},
      {"a refused call in the middle",
       "ProfilePut General Speed 9\nDeleteKey General Nope\nProfilePut General Speed 10\n",
       "1\n", "Key Not Found.: Key, Nope, Not Found. ~(DeleteKey)", 1, ""},
      {"a refused name", "ProfilePut General 'a=b' 1\n", "", "Invalid Name.: ", 1, ""},
      {"an unclosed quote", "ProfilePut General Speed 9\nProfilePut 'General Speed 1\n", "1\n",
       "lintaro-ini: line 2: unclosed quote", 2, ""},
      {"an unknown routine", "Frobnicate 1\n", "", "lintaro-ini: line 1: unknown routine", 2, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.Write("game.ini", kGame);
    const Outcome outcome = RunTool(dir, {"--batch", "game.ini"}, c.calls);
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(outcome.err.rfind(c.errStart, 0), 0u) << outcome.err;
    EXPECT_EQ(outcome.exit, c.exit);
    EXPECT_EQ(TempDir::Read(dir.File("game.ini")), c.after.empty() ? kGame : c.after);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"game.ini"});
  }
}

TEST(LintaroIni, BatchWhoseWriteFailsLeavesTheFile) {
  TempDir dir;
  const std::string path = dir.Write("game.ini", kGame);
#ifdef _WIN32
  // A read-only file refuses the change as it refuses a plain write.
  const std::wstring wide = std::filesystem::u8path(path).wstring();
  ASSERT_TRUE(SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_READONLY));
#else
  const UnwritableFolder folder(dir.path().string());
  if (!folder.refuses()) GTEST_SKIP() << "this file system cannot make a folder refuse root";
  // The first change takes the file's turn, which a folder refusing new
  // files refuses: that call shows the box.
#endif
  const Outcome outcome = RunTool(dir, {"--batch", "game.ini"},
                                  "KeyExists General Name\nProfilePut General Speed 9\n");
  EXPECT_EQ(outcome.out, "true\n");
  EXPECT_EQ(outcome.err.rfind("Write Failed: game.ini: ", 0), 0u) << outcome.err;
  EXPECT_EQ(outcome.exit, 1);
  EXPECT_EQ(TempDir::Read(dir.File("game.ini")), kGame);
#ifdef _WIN32
  SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL);
#endif
}

TEST(LintaroIni, HelpListsEveryRoutineWithItsArguments) {
  TempDir dir;
  const Outcome outcome = RunTool(dir, {"--help"});
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.exit, 0);
  const char* const lines[] = {
      "  IsSectionLine LINE\n",
      "  IsKeyLine LINE\n",
      "  NumSections PATH\n",
      "  NumKeyLines PATH\n",
      "  SectionExists PATH SECTION\n",
      "  ProfileGet PATH SECTION KEY\n",
      "  ProfilePut PATH SECTION KEY VALUE\n",
      "  GetSection PATH SECTION-INDEX\n",
      "  GetSectionIndex PATH SECTION\n",
      "  NumKeys PATH SECTION\n",
      "  DeleteSection PATH SECTION\n",
      "  RenameSection PATH OLD-SECTION NEW-SECTION\n",
      "  KeyExists PATH SECTION KEY\n",
      "  KeyExists2 PATH SECTION-INDEX KEY\n",
      "  GetKeyValue PATH SECTION KEY\n",
      "  GetKey PATH SECTION KEY-INDEX\n",
      "  GetKey2 PATH SECTION-INDEX KEY-INDEX\n",
      "  GetKeyIndex PATH SECTION KEY\n",
      "  GetKeyIndex2 PATH SECTION-INDEX KEY\n",
      "  DeleteKey PATH SECTION KEY\n",
      "  DeleteKeyValue PATH SECTION KEY\n",
      "  RenameKey PATH SECTION OLD-KEY NEW-KEY\n",
  };
  for (const char* line : lines) EXPECT_NE(outcome.out.find(line), std::string::npos) << line;
}

TEST(LintaroIni, BatchCommentsBeginAtAWordsHash) {
  TempDir dir;
  dir.Write("game.ini", "[General]\r\n");
  const Outcome outcome = RunTool(dir, {"--batch", "game.ini"},
                                  "# a line of comment\n"
                                  "ProfilePut General Speed 9  # the fast setting\n"
                                  "ProfilePut General Tag a#b\n"
                                  "ProfilePut General Note '# kept'\n"
                                  "ProfilePut General Escaped \\#too\n");
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.out, "1\n1\n1\n1\n");
  EXPECT_EQ(outcome.exit, 0);
  EXPECT_EQ(TempDir::Read(dir.File("game.ini")),
            "[General]\r\nSpeed=9\r\nTag=a#b\r\nNote=# kept\r\nEscaped=#too\r\n");
}

TEST(LintaroIni, BatchAnswersEachCallBeforeReadingTheNextAndHoldsNoTurnToAsk) {
  // A script sends one call and waits for its answer before the next.
  TempDir dir;
  dir.Write("game.ini", kGame);
  Coprocess batch({LINTARO_INI_PATH, "--batch", "game.ini"}, dir.path().string());
  batch.Send("GetKeyValue General Speed");
  EXPECT_EQ(batch.ReadLine(), "4");
  batch.Send("KeyExists Infantry12 Cost");
  EXPECT_EQ(batch.ReadLine(), "true");
  // A batch that has only asked holds no turn: another writer goes ahead at once.
  const Outcome other = RunTool(dir, {"ProfilePut", "game.ini", "Infantry12", "Cost", "250"});
  EXPECT_EQ(other.out, "1\n");
  EXPECT_EQ(other.err, "");
  const ProgramRun run = batch.Wait();
  EXPECT_EQ(run.exit, 0) << run.err;
  EXPECT_NE(TempDir::Read(dir.File("game.ini")).find("Cost=250\r\n"), std::string::npos);
}

TEST(LintaroIni, BatchWhoseFileChangedUnderItsAnswersWritesNothing) {
  // Read, then write the value plus one, while another writer changes the
  // file between: the batch must not write over that change.
  TempDir dir;
  dir.Write("game.ini", kGame);
  Coprocess batch({LINTARO_INI_PATH, "--batch", "game.ini"}, dir.path().string());
  batch.Send("GetKeyValue General Speed");
  EXPECT_EQ(batch.ReadLine(), "4");
  EXPECT_EQ(RunTool(dir, {"ProfilePut", "game.ini", "General", "Speed", "7"}).out, "1\n");
  const std::string theirs = TempDir::Read(dir.File("game.ini"));
  batch.Send("ProfilePut General Speed 5");
  const ProgramRun run = batch.Wait();
  EXPECT_EQ(run.exit, 3);
  EXPECT_NE(run.err.find("game.ini: changed since it was read; nothing written"), std::string::npos)
      << run.err;
  EXPECT_EQ(TempDir::Read(dir.File("game.ini")), theirs);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"game.ini"});
}

TEST(LintaroIni, AnswersThatCannotBeWrittenOutFailTheCommand) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX only: /dev/full, and a standard output closed before exec";
#else
  TempDir dir;
  dir.Write("game.ini", kGame);
  const auto full = [] {
    const int fd = ::open("/dev/full", O_WRONLY);
    if (fd >= 0) ::dup2(fd, 1);
  };
  const auto closed = [] { ::close(1); };
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    std::function<void()> stdoutIs;
    std::string err;
  } cases[] = {
      {"a query into a full disk", {"NumSections", "game.ini"}, "", full,
       "lintaro-ini: cannot write to standard output: No space left on device; nothing was changed\n"},
      {"an edit into a closed stream", {"ProfilePut", "game.ini", "General", "Speed", "6"}, "", closed,
       "lintaro-ini: cannot write to standard output: Bad file descriptor; the change to game.ini "
       "was made\n"},
      {"a batch into a full disk", {"--batch", "game.ini"}, "ProfilePut General Speed 8\n", full,
       "lintaro-ini: cannot write to standard output: No space left on device; nothing written to "
       "game.ini\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = RunProgram([&] {
      std::vector<std::string> argv{LINTARO_INI_PATH};
      argv.insert(argv.end(), c.args.begin(), c.args.end());
      return argv;
    }(), {.dir = dir.path().string(), .input = c.input, .inChild = c.stdoutIs});
    EXPECT_EQ(outcome.err, c.err);
    EXPECT_EQ(outcome.exit, 1);
  }
  // The edit was made; the batch's was not.
  const std::string file = TempDir::Read(dir.File("game.ini"));
  EXPECT_NE(file.find("Speed=6\r\n"), std::string::npos);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"game.ini"});
#endif
}

#ifdef _WIN32
TEST(LintaroIni, TakesAnyNameAndEveryWindowsPathForm) {
  TempDir dir;
  // Arguments arrive as UTF-16 and reach the toolkit as UTF-8: file, section,
  // key and value names beyond the code page, a character outside the BMP too.
  const std::string name = "Ünïcødé ★ \xF0\x9F\x9A\x80.ini";
  Outcome outcome = RunTool(dir, {"ProfilePut", name, "Séction", "Kéy", "välue ★"});
  EXPECT_EQ(outcome.out, "1\n");
  EXPECT_EQ(outcome.exit, 0) << outcome.err;
  EXPECT_EQ(TempDir::Read(dir.File(name)), "[Séction]\r\nKéy=välue ★\r\n");
  EXPECT_EQ(RunTool(dir, {"ProfileGet", name, "Séction", "Kéy"}).out, "välue ★\n");

  dir.Write("game.ini", kGame);
  std::string absolute = dir.File("game.ini");
  std::string forward = absolute;
  for (char& c : forward)
    if (c == '\\') c = '/';
  const struct { const char* form; std::string path; } cases[] = {
      {"relative", "game.ini"},
      {"relative with a backslash", ".\\game.ini"},
      {"relative with a slash", "./game.ini"},
      {"drive letter and backslashes", absolute},
      {"drive letter and slashes", forward},
      {"long path prefix", "\\\\?\\" + absolute},
  };
  int speed = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.form);
    const std::string value = std::to_string(++speed);
    outcome = RunTool(dir, {"ProfilePut", c.path, "General", "Speed", value});
    EXPECT_EQ(outcome.out, "1\n");
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(RunTool(dir, {"GetKeyValue", c.path, "General", "Speed"}).out, value + "\n");
  }
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"game.ini", name}));
}
#endif
