// Tests for lintaro-ini: runs the built command on files in a temporary
// directory and checks its stdout, stderr and exit status.
#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.h"
#include "ini.h"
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
  // The program's own path comes first, as argv[0]; the arguments of the test follow it.
  std::vector<std::string> argv{LINTARO_INI_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(argv, {.dir = dir.path().string(), .input = input});
}

// The brackets make empty arguments and spaces visible in a failure message: GetKey2 with an empty
// last argument reads "[GetKey2] [game.ini] [0] [] ".
std::string Join(const std::vector<std::string>& args) {
  std::string joined;
  for (const std::string& arg : args) joined += "[" + arg + "] ";
  return joined;
}

// The first line of `text`, without its line feed.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// A row of a command's table: its arguments, what it prints, the first line
// of its standard error, and its exit status.
struct Row {
  std::vector<std::string> args;
  std::string out;
  std::string err;  // the first line
  int exit;
};

// Runs every row in `dir` (input: `input`) and checks it.
void ExpectRows(const TempDir& dir, const std::vector<Row>& rows, const std::string& input = "") {
  for (const Row& row : rows) {
    SCOPED_TRACE(Join(row.args));
    // Each row is a new process that gets the same input from its beginning. The directory is
    // shared, so a row that changed a file would be felt by the rows after it.
    const Outcome outcome = RunTool(dir, row.args, input);
    EXPECT_EQ(outcome.out, row.out);
    // Empty output has an empty first line, so a row that expects no message leaves err empty.
    // Text after the first line is not checked here; tests that care compare the whole of stderr
    // themselves.
    EXPECT_EQ(FirstLine(outcome.err), row.err);
    EXPECT_EQ(outcome.exit, row.exit);
  }
}

// Many expectations below count on this text: General is section 0 and Infantry12 is section 1,
// each has two key lines, which makes four in all, and the first line is neither a section nor a
// key line. Every line ends in CR LF, so a test can also see whether an edit kept the line breaks.
const char kGame[] =
    "; Red Alert 2 rules\r\n"
    "[General]\r\n"
    "Name=Allies\r\n"
    "Speed=4\r\n"
    "\r\n"
    "[Infantry12]\r\n"
    "Cost=200\r\n"
    "Owner=Soviets\r\n";

// The second line of the section and key boxes, which a box's one line on
// stderr shows after a space.
const std::string kVerify = " Verify spelling and capitilization is correct.  Case-sensative.";

}  // namespace

TEST(LintaroIni, PrintsEachKindOfResultAndShowsBoxesOnStderr) {
  TempDir dir;
  dir.Write("game.ini", kGame);
  const struct {
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int exit;
  } cases[] = {
      {{"IsSectionLine", "[a=b]"}, "true\n", "", 0},
      {{"IsKeyLine", ""}, "false\n", "", 0},
      {{"NumSections", "game.ini"}, "2\n", "", 0},
      {{"NumKeyLines", "game.ini"}, "4\n", "", 0},
      {{"GetSectionIndex", "game.ini", "Infantry12"}, "1\n", "", 0},
      {{"GetKeyValue", "game.ini", "Infantry12", "Owner"}, "Soviets\n", "", 0},
      {{"GetKey2", "game.ini", "1", "0"}, "Cost\n", "", 0},
      // An empty text is an empty line.
      {{"ProfileGet", "game.ini", "General", "Missing"}, "\n", "", 0},
      // A refused call ran: its failure value on stdout, its box on stderr.
      {{"NumSections", "missing.ini"}, "0\n", "lintaro-ini: File Not Found: missing.ini not found.\n", 1},
      {{"KeyExists", "game.ini", "Genral", "Speed"},
       "false\n",
       "lintaro-ini: Section Not Found.: Section, Genral, Not Found. ~(KeyExists)" + kVerify + "\n", 1},
      // A name's control characters print escaped: it cannot forge a line.
      {{"KeyExists", "game.ini", "Gen\nForged: line\x1b[2J", "Speed"},
       "false\n",
       "lintaro-ini: Section Not Found.: Section, Gen\\nForged: line\\x1b[2J, Not Found. ~(KeyExists)" + kVerify + "\n", 1},
      {{"NumSections", "a\rb.ini"}, "0\n", "lintaro-ini: File Not Found: a\\rb.ini not found.\n", 1},
      // A negative index is well formed; the routine's own check refuses it.
      {{"GetSection", "game.ini", "-1"},
       "\n",
       "lintaro-ini: Invalid Index Number.: -1, not a valid Section Index Number. ~(GetSection)\n", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Join(c.args));
    const Outcome outcome = RunTool(dir, c.args);
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(outcome.err, c.err);
    EXPECT_EQ(outcome.exit, c.exit);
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
            "lintaro-ini: Section Not Found.: Section, general, Not Found. ~(KeyExists)" + kVerify + "\n");
  EXPECT_EQ(misspelt.exit, 1);
}

TEST(LintaroIni, ErrorOutsideTheChecksExitsOneWithNothingOnStdout) {
  TempDir dir;
  // One more key line than a 16-bit count holds.
  std::string big = "[Units]\r\n";
  // The loop runs to 32767 inclusive, which makes 32768 key lines, while a signed 16-bit number
  // ends at 32767. Repeated keys count as separate lines, so one short line is enough to build the
  // file.
  for (int i = 0; i <= 32767; ++i) big += "k=v\r\n";
  dir.Write("big.ini", big);
  const Outcome outcome = RunTool(dir, {"NumKeys", "big.ini", "Units"});
  // Unlike a call refused with a box, which prints its failure value, this error leaves stdout
  // empty, so a script cannot take a 0 for the count.
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err.rfind("lintaro-ini: ", 0), 0u) << outcome.err;
  EXPECT_EQ(outcome.err.back(), '\n');
  EXPECT_EQ(outcome.exit, 1);
}

TEST(LintaroIni, UsageErrorsExitTwoWithOneLineSayingWhy) {
  TempDir dir;
  dir.Write("game.ini", kGame);
  const std::string see = " (lintaro-ini --help lists them)";
  const std::string range = " must be a decimal integer from -32768 to 32767, not ";
  std::vector<Row> rows = {
      {{}, "", "lintaro-ini: no routine given" + see, 2},
      {{"Frobnicate", "game.ini"}, "", "lintaro-ini: unknown routine: Frobnicate" + see, 2},
      {{"numsections", "game.ini"}, "", "lintaro-ini: unknown routine: numsections" + see, 2},
      {{"NumSections"}, "", "lintaro-ini: NumSections takes 1 argument, 0 given: NumSections PATH", 2},
      {{"ProfilePut", "game.ini", "General", "Speed"}, "",
       "lintaro-ini: ProfilePut takes 4 arguments, 3 given: ProfilePut PATH SECTION KEY VALUE", 2},
      // An index out of range names the argument and the range.
      {{"GetSection", "game.ini", "40000"}, "", "lintaro-ini: GetSection: SECTION-INDEX" + range + "40000", 2},
      {{"GetSection", "game.ini", "32768"}, "", "lintaro-ini: GetSection: SECTION-INDEX" + range + "32768", 2},
      {{"GetSection", "game.ini", "-32769"}, "", "lintaro-ini: GetSection: SECTION-INDEX" + range + "-32769", 2},
      {{"GetKey", "game.ini", "General", "1x"}, "", "lintaro-ini: GetKey: KEY-INDEX" + range + "1x", 2},
      {{"GetKey2", "game.ini", "0", ""}, "", "lintaro-ini: GetKey2: KEY-INDEX" + range, 2},
      {{"GetKey2", "game.ini", "+1", "0"}, "", "lintaro-ini: GetKey2: SECTION-INDEX" + range + "+1", 2},
      // What the caller typed is echoed escaped: it cannot retitle a
      // terminal, ring its bell or forge a line.
      {{"Num\x1b]0;owned\x07", "game.ini"}, "", "lintaro-ini: unknown routine: Num\\x1b]0;owned\\x07" + see, 2},
      {{"GetSection", "game.ini", "1\nlintaro-ini: forged"}, "",
       "lintaro-ini: GetSection: SECTION-INDEX" + range + "1\\nlintaro-ini: forged", 2},
      // The options and the other forms.
      {{"--frobnicate"}, "", "lintaro-ini: unknown option: --frobnicate" + see, 2},
      {{"--existing"}, "", "lintaro-ini: no routine given" + see, 2},
      {{"--existing", "--sections", "game.ini"}, "", "lintaro-ini: --existing goes before a routine, --batch or --merge", 2},
      {{"--format=tsv", "NumSections", "game.ini"}, "", "lintaro-ini: --format goes with --dump", 2},
      {{"--dump", "--format=xml", "game.ini"}, "", "lintaro-ini: --format must be lines, tsv or json, not xml", 2},
      {{"--dump", "game.ini", "--index", "-1"}, "", "lintaro-ini: --index must be a decimal integer from 0 up, not -1", 2},
      {{"--dump", "game.ini", "General", "--index", "0"}, "", "lintaro-ini: --dump takes FILE, and SECTION or --index N", 2},
      {{"--dump"}, "", "lintaro-ini: --dump takes FILE, and SECTION or --index N", 2},
      {{"--sections", "game.ini", "more.ini"}, "", "lintaro-ini: --sections takes one FILE", 2},
      {{"--batch"}, "", "lintaro-ini: --batch takes one FILE", 2},
      {{"--batch", "game.ini", "--dump"}, "", "lintaro-ini: --dump cannot go with another form" + see, 2},
      {{"--help", "GetKey3"}, "", "lintaro-ini: unknown routine: GetKey3" + see, 2},
  };
  ExpectRows(dir, rows);
  for (const Row& row : rows) {
    // One line, whatever the mistake.
    const Outcome outcome = RunTool(dir, row.args);
    EXPECT_EQ(outcome.err, row.err + "\n") << Join(row.args);
  }
  // The edge of the range is accepted and reaches the routine.
  EXPECT_EQ(RunTool(dir, {"GetSection", "game.ini", "32767"}).err,
            "lintaro-ini: Invalid Index Number.: 32767, not a valid Section Index Number. ~(GetSection)\n");
}

TEST(LintaroIni, VersionIsTheProjects) {
  TempDir dir;
  const Outcome outcome = RunTool(dir, {"--version"});
  // The version is a macro joined to the text at compile time, so the command and this test must
  // be built with the same value.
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
       "1\n", "lintaro-ini: Key Not Found.: Key, Nope, Not Found. ~(DeleteKey)" + kVerify, 1, ""},
      {"a refused name", "ProfilePut General 'a=b' 1\n", "", "lintaro-ini: Invalid Name.: ", 1, ""},
      {"an unclosed quote", "ProfilePut General Speed 9\nProfilePut 'General Speed 1\n", "1\n",
       "lintaro-ini: line 2: unclosed quote", 2, ""},
      {"an unknown routine", "Frobnicate 1\n", "", "lintaro-ini: line 1: unknown routine", 2, ""},
      // The program feeding the batch ended in the middle of a call: the
      // cut value is not written, nor anything else.
      {"a last line without its line break", "ProfilePut General Speed 9\nProfilePut General Price 12",
       "1\n", "lintaro-ini: line 2: the input ends inside this line, without its line break; "
       "nothing written to game.ini", 2, ""},
      {"a last comment without its line break", "ProfilePut General Speed 9\n# done", "1\n",
       "lintaro-ini: line 2: the input ends inside this line", 2, ""},
      // --existing on a line: the misspelt section stops the whole batch.
      {"--existing on a line", "ProfilePut General Speed 9\n--existing ProfilePut Genral Speed 9\n",
       "1\n", "lintaro-ini: Section Not Found.: Section, Genral, Not Found. ~(ProfilePut)" + kVerify, 1, ""},
      {"--existing on a line, every key there",
       "--existing ProfilePut General Speed 9\n--existing ProfilePut Infantry12 Cost 250\n",
       "1\n1\n", "", 0,
       "; Red Alert 2 rules\r\n[General]\r\nName=Allies\r\nSpeed=9\r\n\r\n[Infantry12]\r\n"
       "Cost=250\r\nOwner=Soviets\r\n"},
      {"--existing alone", "--existing\n", "", "lintaro-ini: line 1: no routine after --existing", 2, ""},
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
  EXPECT_EQ(outcome.err.rfind("lintaro-ini: Write Failed: game.ini: ", 0), 0u) << outcome.err;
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
  EXPECT_EQ(RunTool(dir, {"-h"}).out, outcome.out);
  // Every row of the table, its file first where it takes one.
  for (const ini::Routine& routine : ini::kRoutines) {
    std::string line = "  " + std::string(routine.name) + (routine.takesFile ? " PATH" : "");
    for (const ini::Param& param : routine.params) line += " " + std::string(param.name);
    EXPECT_NE(outcome.out.find(line + "\n"), std::string::npos) << line;
  }
}

TEST(LintaroIni, BatchCommentsBeginAtAWordsHash) {
  TempDir dir;
  dir.Write("game.ini", "[General]\r\n");
  // "#" starts a comment only where a word would begin, and only when neither quoted nor escaped.
  // So "a#b" keeps its "#", '# kept' is a value with a space in it, and the escaped one loses just
  // its backslash. Five lines give four answers, because the first is all comment.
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
  // The answer is read before anything more is sent. A batch that kept its answers until the end
  // of its input would leave the test waiting here.
  EXPECT_EQ(batch.ReadLine(), "4");
  batch.Send("KeyExists Infantry12 Cost");
  EXPECT_EQ(batch.ReadLine(), "true");
  // A batch that has only asked holds no turn: another writer goes ahead at once.
  const Outcome other = RunTool(dir, {"ProfilePut", "game.ini", "Infantry12", "Cost", "250"});
  EXPECT_EQ(other.out, "1\n");
  EXPECT_EQ(other.err, "");
  const ProgramRun run = batch.Wait();
  // Another writer's change does not fail a batch that has only asked; it has nothing to write
  // over.
  EXPECT_EQ(run.exit, 0) << run.err;
  // The other writer's value is still there at the end, so the batch did not put back the file as
  // it had read it.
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
  // The change falls between the batch's answer and its edit: the batch saw 4 and is about to
  // write 5, but the file now says 7.
  EXPECT_EQ(RunTool(dir, {"ProfilePut", "game.ini", "General", "Speed", "7"}).out, "1\n");
  // Kept as the expected final state; it is compared below after the batch has ended.
  const std::string theirs = TempDir::Read(dir.File("game.ini"));
  batch.Send("ProfilePut General Speed 5");
  // The put's own answer is not checked. What counts is how the batch ends, which is known only
  // once its input is closed and it has exited.
  const ProgramRun run = batch.Wait();
  // A status of its own, apart from 1 for a refused call and 2 for a malformed one, so a script
  // can tell that reading again and retrying makes sense.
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
  // These functions run in the child before the command starts and replace descriptor 1, its
  // standard output. Opening /dev/full succeeds, but each write to it fails with "No space left on
  // device".
  const auto full = [] {
    const int fd = ::open("/dev/full", O_WRONLY);
    if (fd >= 0) ::dup2(fd, 1);
  };
  // With descriptor 1 closed, a write fails with "Bad file descriptor".
  const auto closed = [] { ::close(1); };
  // A pipe whose reader has gone, and SIGPIPE as a shell leaves it.
  const auto gone = [] {
    // The read end is closed and the write end becomes standard output. SIGPIPE is set back to its
    // default, under which a write to such a pipe kills the process, so the command has to deal
    // with it itself in order to report the error.
    int ends[2];
    if (::pipe(ends) == 0) {
      ::close(ends[0]);
      ::dup2(ends[1], 1);
      ::close(ends[1]);
    }
    ::signal(SIGPIPE, SIG_DFL);
  };
  // The cases share one file and run in order. A single edit is done even when its answer cannot
  // be delivered, and the message says so, while a batch whose answers are lost writes nothing.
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
      {"an edit into a pipe whose reader has gone", {"ProfilePut", "game.ini", "General", "Price", "7"},
       "", gone, "lintaro-ini: cannot write to standard output: Broken pipe; the change to game.ini was made\n"},
      {"a batch into a pipe whose reader has gone", {"--batch", "game.ini"},
       "GetKeyValue General Speed\nProfilePut General Speed 9\n", gone,
       "lintaro-ini: cannot write to standard output: Broken pipe; nothing written to game.ini\n"},
      {"a dump into a pipe whose reader has gone", {"--dump", "game.ini"}, "", gone,
       "lintaro-ini: cannot write to standard output: Broken pipe; nothing was changed\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // argv is built by a lambda called on the spot, because RunTool has no way to pass the
    // function that prepares the child's stdout.
    const Outcome outcome = RunProgram([&] {
      std::vector<std::string> argv{LINTARO_INI_PATH};
      argv.insert(argv.end(), c.args.begin(), c.args.end());
      return argv;
    }(), {.dir = dir.path().string(), .input = c.input, .inChild = c.stdoutIs});
    EXPECT_EQ(outcome.err, c.err);
    // The status is 1 even where the edit was made, since the caller did not get the answer; the
    // message is what tells the two situations apart.
    EXPECT_EQ(outcome.exit, 1);
    // A signal here would mean the command was killed by SIGPIPE instead of exiting by itself.
    EXPECT_EQ(outcome.signal, 0);
  }
  // The edits were made; the batches' were not, and no turn was left held.
  const std::string file = TempDir::Read(dir.File("game.ini"));
  // Speed is 6 from the single edit, although two later cases tried to put 8 and 9 in a batch.
  // Finding 6 therefore also shows that those batches were not written.
  EXPECT_NE(file.find("Speed=6\r\n"), std::string::npos);
  EXPECT_NE(file.find("Price=7\r\n"), std::string::npos);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"game.ini"});
#endif
}

// Every kind of box makes the exit status 1, in a single call and in a
// batch alike; a query that answers false, 0 or nothing without a box, 0.
TEST(LintaroIni, ExitStatusIsOneWhenABoxWasShownAndZeroWhenNone) {
  TempDir dir;
  dir.Write("game.ini", kGame);
  std::filesystem::create_directory(dir.path() / "folder.ini");
  const struct {
    bool existing;
    std::vector<std::string> call;  // the routine, the path, the rest
    std::string out;                // of the single call; a batch stops before it at a box
    std::string err;                // the first line
    int exit;
  } cases[] = {
      {false, {"GetKeyValue", "missing.ini", "General", "Speed"}, "\n",
       "lintaro-ini: File Not Found: missing.ini not found.", 1},
      {false, {"NumKeys", "game.ini", "Genral"}, "0\n",
       "lintaro-ini: Section Not Found.: Section, Genral, Not Found. ~(NumKeys)" + kVerify, 1},
      {false, {"DeleteKey", "game.ini", "General", "Nope"}, "0\n",
       "lintaro-ini: Key Not Found.: Key, Nope, Not Found. ~(DeleteKey)" + kVerify, 1},
      {false, {"GetKey2", "game.ini", "5", "0"}, "\n",
       "lintaro-ini: Invalid Index Number.: 5, not a valid Section Index Number. ~(GetKey2)", 1},
      {false, {"GetKey", "game.ini", "General", "2"}, "\n",
       "lintaro-ini: Invalid Index Number.: 2, not a valid Key Index Number. ~(GetKey)", 1},
      {false, {"RenameSection", "game.ini", "General", "Infantry12"}, "0\n",
       "lintaro-ini: Duplicate Section: Infantry12 allready exists.  ~(RenameSection)", 1},
      {false, {"RenameKey", "game.ini", "General", "Name", "Speed"}, "0\n",
       "lintaro-ini: Duplicate Key.: Speed allready exists in the section, General.  ~(RenameKey)", 1},
      {false, {"ProfilePut", "game.ini", "General", "a=b", "1"}, "0\n",
       "lintaro-ini: Invalid Name.: Key name \"a=b\" cannot be written: it holds \"=\".", 1},
      {false, {"ProfilePut", "folder.ini", "General", "Speed", "5"}, "0\n",
       "lintaro-ini: Write Failed: folder.ini: Is a directory", 1},
      {true, {"ProfilePut", "game.ini", "General", "Nope", "1"}, "0\n",
       "lintaro-ini: Key Not Found.: Key, Nope, Not Found. ~(ProfilePut)" + kVerify, 1},
      {true, {"ProfilePut", "game.ini", "Genral", "Speed", "1"}, "0\n",
       "lintaro-ini: Section Not Found.: Section, Genral, Not Found. ~(ProfilePut)" + kVerify, 1},
      {true, {"ProfilePut", "missing.ini", "General", "Speed", "1"}, "0\n",
       "lintaro-ini: File Not Found: missing.ini not found.", 1},
      // Answers without a box.
      {false, {"KeyExists", "game.ini", "General", "Nope"}, "false\n", "", 0},
      {false, {"GetSectionIndex", "game.ini", "General"}, "0\n", "", 0},
      {false, {"ProfileGet", "game.ini", "Nope", "Nope"}, "\n", "", 0},
      {false, {"GetKeyValue", "game.ini", "General", "Nope"}, "\n", "", 0},
      {true, {"ProfilePut", "game.ini", "General", "Speed", "4"}, "1\n", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Join(c.call));
    std::vector<std::string> single = c.call;
    if (c.existing) single.insert(single.begin(), "--existing");
    const Outcome one = RunTool(dir, single);
    EXPECT_EQ(one.out, c.out);
    EXPECT_EQ(FirstLine(one.err), c.err);
    EXPECT_EQ(one.exit, c.exit);

    // The same call in a batch of the same file, --existing on its line.
    std::string line = c.existing ? "--existing " : "";
    for (std::size_t i = 0; i < c.call.size(); ++i) {
      if (i != 1) line += "'" + c.call[i] + "' ";
    }
    const Outcome batch = RunTool(dir, {"--batch", c.call[1]}, line + "\n");
    EXPECT_EQ(batch.out, c.exit == 0 ? c.out : "");
    EXPECT_EQ(FirstLine(batch.err), c.err);
    EXPECT_EQ(batch.exit, c.exit);
  }
  EXPECT_EQ(TempDir::Read(dir.File("game.ini")), kGame);
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"folder.ini", "game.ini"}));
}

TEST(LintaroIni, ExistingRefusesAWholeBatchThatWouldAddASectionOrKey) {
  TempDir dir;
  dir.Write("game.ini", kGame);
  // Three values in three sections, the third misspelt.
  const std::string calls =
      "ProfilePut General Speed 5\n"
      "ProfilePut Infantry12 Cost 250\n"
      "ProfilePut Infantry21 Cost 300\n";
  const Outcome refused = RunTool(dir, {"--existing", "--batch", "game.ini"}, calls);
  EXPECT_EQ(refused.out, "1\n1\n");
  EXPECT_EQ(FirstLine(refused.err), "lintaro-ini: Section Not Found.: Section, Infantry21, Not Found. ~(ProfilePut)" + kVerify);
  EXPECT_EQ(refused.exit, 1);
  EXPECT_EQ(TempDir::Read(dir.File("game.ini")), kGame);
  // Without --existing the misspelt section is added at the end.
  const Outcome added = RunTool(dir, {"--batch", "game.ini"}, calls);
  EXPECT_EQ(added.out, "1\n1\n1\n");
  EXPECT_EQ(added.exit, 0);
  EXPECT_NE(TempDir::Read(dir.File("game.ini")).find("[Infantry21]\r\nCost=300\r\n"),
            std::string::npos);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"game.ini"});
}

// A file with what the views must tell apart: key lines before the first
// section, a comment holding "=", a line without "=", a section without
// keys, a name with a space, escapes, a section line holding "=", and a
// repeated section.
const char kRules[] =
    "Top=before any section\r\n"
    "[General]\r\n"
    "Name=Allies\r\n"
    ";Cost=5\r\n"
    "just a comment\r\n"
    "\r\n"
    "[Empty]\r\n"
    "[Rhino Tank]\r\n"
    "Cost=900\r\n"
    "Path=C:\\Games\tRA2\r\n"
    "Odd=a\rb=c\r\n"
    "[a=b]\r\n"
    "=empty key\r\n"
    "[General]\n"
    "Name=Soviets";

TEST(LintaroIni, SectionsAndDumpPrintTheFileByTheToolkitsLineModel) {
  TempDir dir;
  dir.Write("rules.ini", kRules);
  dir.Write("empty.ini", "");
  const std::string lines =
      "[General]\nName=Allies\n;Cost=5\n[Empty]\n[Rhino Tank]\nCost=900\nPath=C:\\Games\tRA2\n"
      "Odd=a\rb=c\n[a=b]\n=empty key\n[General]\nName=Soviets\n";
  const std::string tsv =
      "General\t0\tName\tAllies\n"
      "General\t0\t;Cost\t5\n"
      "Rhino Tank\t2\tCost\t900\n"
      "Rhino Tank\t2\tPath\tC:\\\\Games\\tRA2\n"
      "Rhino Tank\t2\tOdd\ta\\rb=c\n"
      "a=b\t3\t\tempty key\n"
      "General\t4\tName\tSoviets\n";
  const std::string json =
      "[\n"
      "{\"section\": \"General\", \"index\": 0, \"keys\": [[\"Name\", \"Allies\"], [\";Cost\", \"5\"]]},\n"
      "{\"section\": \"Empty\", \"index\": 1, \"keys\": []},\n"
      "{\"section\": \"Rhino Tank\", \"index\": 2, \"keys\": [[\"Cost\", \"900\"], "
      "[\"Path\", \"C:\\\\Games\\tRA2\"], [\"Odd\", \"a\\rb=c\"]]},\n"
      "{\"section\": \"a=b\", \"index\": 3, \"keys\": [[\"\", \"empty key\"]]},\n"
      "{\"section\": \"General\", \"index\": 4, \"keys\": [[\"Name\", \"Soviets\"]]}\n"
      "]\n";
  ExpectRows(dir, {
      {{"--sections", "rules.ini"}, "General\nEmpty\nRhino Tank\na=b\nGeneral\n", "", 0},
      {{"--dump", "rules.ini"}, lines, "", 0},
      {{"--dump", "--format=lines", "rules.ini"}, lines, "", 0},
      {{"--dump", "rules.ini", "--format", "tsv"}, tsv, "", 0},
      {{"--format=json", "--dump", "rules.ini"}, json, "", 0},
      // One section: the first of its name, as the routines find it; the
      // others by their index.
      {{"--dump", "rules.ini", "General"}, "[General]\nName=Allies\n;Cost=5\n", "", 0},
      {{"--dump", "rules.ini", "--index", "4"}, "[General]\nName=Soviets\n", "", 0},
      {{"--dump", "--index=2", "--format=tsv", "rules.ini"},
       "Rhino Tank\t2\tCost\t900\nRhino Tank\t2\tPath\tC:\\\\Games\\tRA2\nRhino Tank\t2\tOdd\ta\\rb=c\n", "", 0},
      {{"--dump", "--format=json", "rules.ini", "Empty"},
       "[\n{\"section\": \"Empty\", \"index\": 1, \"keys\": []}\n]\n", "", 0},
      {{"--dump", "rules.ini", "--", "--index"}, "", "lintaro-ini: rules.ini: no section line [--index]", 1},
      // What is not there.
      {{"--dump", "rules.ini", "Nope"}, "", "lintaro-ini: rules.ini: no section line [Nope]", 1},
      {{"--dump", "--format=json", "rules.ini", "Nope"}, "[\n]\n",
       "lintaro-ini: rules.ini: no section line [Nope]", 1},
      {{"--dump", "rules.ini", "--index", "5"}, "",
       "lintaro-ini: rules.ini: no section line at index 5 (it has 5)", 1},
      {{"--sections", "missing.ini"}, "", "lintaro-ini: File Not Found: missing.ini not found.", 1},
      {{"--dump", "missing.ini"}, "", "lintaro-ini: File Not Found: missing.ini not found.", 1},
      {{"--sections", "empty.ini"}, "", "", 0},
      {{"--dump", "empty.ini"}, "", "", 0},
      {{"--dump", "--format=json", "empty.ini"}, "[\n]\n", "", 0},
  });
}

// A line longer than the reader's block, its UTF-8 cut between the pieces it
// is read in, and bytes that are not UTF-8: the JSON stays valid and says
// every byte, as a JSON parser reads it.
TEST(LintaroIni, DumpJsonIsValidJsonWhateverTheBytes) {
  TempDir dir;
  std::string longValue;
  // Two bytes each, 300000 in all, so a piece of the line can end between the two bytes of one
  // letter.
  for (int i = 0; i < 150000; ++i) longValue += "\xC3\xA9";  // é in UTF-8
  std::string rules =
      "[Caf\xE9]\r\n"                  // é in Latin-1: not UTF-8
      "Name=\xE2\x82\xAC 5\r\n"        // € in UTF-8
      "Cut=\xE2\x82\r\n"               // a sequence cut short by the line's end
      "Ctl\x01=\"quoted\" \\ \x7F\r\n"
      "Bad=\xC0\xAF \xED\xA0\x80 \xF4\x90\x80\x80\r\n"  // overlong, surrogate, past U+10FFFF
      "[Long]\r\n"
      "ke=" + longValue + "\r\n";
  dir.Write("rules.ini", rules);
  const Outcome outcome = RunTool(dir, {"--dump", "--format=json", "rules.ini"});
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.exit, 0);
  const std::string head =
      "[\n{\"section\": \"Caf\\u00E9\", \"index\": 0, \"keys\": [[\"Name\", \"\xE2\x82\xAC 5\"], "
      "[\"Cut\", \"\\u00E2\\u0082\"], [\"Ctl\\u0001\", \"\\\"quoted\\\" \\\\ \x7F\"], "
      "[\"Bad\", \"\\u00C0\\u00AF \\u00ED\\u00A0\\u0080 \\u00F4\\u0090\\u0080\\u0080\"]]},\n";
  // The short section is compared by itself, so a mistake in its escapes is reported without the
  // long value.
  EXPECT_EQ(outcome.out.substr(0, head.size()), head);
  EXPECT_EQ(outcome.out.substr(head.size()),
            "{\"section\": \"Long\", \"index\": 1, \"keys\": [[\"ke\", \"" + longValue + "\"]]}\n]\n");
#ifndef _WIN32
  // And as a JSON parser reads it.
  dir.Write("out.json", outcome.out);
  // Python builds the same structure from its own literals and compares. sys.exit with a text
  // prints it on stderr and gives status 1, so both checks below fail on a difference; cutting the
  // text to 400 characters keeps the long value out of the report.
  const Outcome parsed = RunProgram(
      {"/usr/bin/python3", "-c",
       "import json, sys\n"
       "got = json.load(open(sys.argv[1], encoding='utf-8'))\n"
       "want = [{'section': 'Caf\\u00e9', 'index': 0, 'keys': [['Name', '\\u20ac 5'],\n"
       "         ['Cut', '\\u00e2\\u0082'], ['Ctl\\u0001', '\"quoted\" \\\\ \\u007f'],\n"
       "         ['Bad', '\\u00c0\\u00af \\u00ed\\u00a0\\u0080 \\u00f4\\u0090\\u0080\\u0080']]},\n"
       "        {'section': 'Long', 'index': 1, 'keys': [['ke', '\\u00e9' * 150000]]}]\n"
       "sys.exit(0 if got == want else 'not as wanted: ' + ascii(got)[:400])\n",
       dir.File("out.json")});
  EXPECT_EQ(parsed.err, "");
  EXPECT_EQ(parsed.exit, 0);
#endif
}

// Random files of short and long lines, sections with short and long names,
// tabs, CRs, backslashes and "=" anywhere, LF and CR LF, over several of the
// reader's blocks: --dump as lines and as TSV prints what the line model
// says, stated here plainly (most rows are written by the short lines' own
// loop, the others one by one).
TEST(LintaroIni, DumpPrintsRandomFilesByTheLineModel) {
  std::mt19937 rng(26);
  const auto text = [&](std::size_t most) {
    static constexpr char kBytes[] = "abcdefgh=[]\t\\\r;";
    std::string made(rng() % (most + 1), 'a');
    for (char& c : made) c = rng() % 4 ? kBytes[rng() % 8] : kBytes[rng() % (sizeof kBytes - 1)];
    return made;
  };
  const auto tsv = [](std::string_view field) {
    std::string escaped;
    for (const char c : field) {
      switch (c) {
        case '\t': escaped += "\\t"; break;
        case '\n': escaped += "\\n"; break;
        case '\r': escaped += "\\r"; break;
        case '\\': escaped += "\\\\"; break;
        default: escaped += c;
      }
    }
    return escaped;
  };
  TempDir dir;
  for (int round = 0; round < 12; ++round) {
    std::string file;
    while (file.size() < (round < 6 ? 3000u : 400000u)) {
      const unsigned kind = rng() % 16;
      if (kind == 0) {
        file += "[" + text(rng() % 8 ? 12 : 80) + "]";
      } else if (kind == 1) {
        file += text(rng() % 4 ? 20 : 200);  // a line that may hold no "="
      } else {
        file += text(rng() % 8 ? 12 : 60) + "=" + text(rng() % 8 ? 20 : 100);
      }
      file += rng() % 3 ? "\n" : "\r\n";
    }
    if (round % 2) file += "last=unterminated";
    dir.Write("random.ini", file);
    // The line model: LF ends a line, a CR before it is no part of the
    // text; a section line begins with "[" and ends with "]"; a key line
    // holds "=", its key before the first.
    std::string lines, rows, name;
    std::int64_t index = -1;
    for (std::size_t at = 0; at < file.size();) {
      std::size_t end = file.find('\n', at);
      if (end == std::string::npos) end = file.size();
      std::string_view line = std::string_view(file).substr(at, end - at);
      if (end < file.size() && line.ends_with('\r')) line.remove_suffix(1);
      at = end + 1;
      if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
        ++index;
        name = line.substr(1, line.size() - 2);
        lines += std::string(line) + "\n";
      } else if (const std::size_t eq = line.find('='); eq != line.npos && index >= 0) {
        lines += std::string(line) + "\n";
        rows += tsv(name) + "\t" + std::to_string(index) + "\t" + tsv(line.substr(0, eq)) + "\t" +
                tsv(line.substr(eq + 1)) + "\n";
      }
    }
    SCOPED_TRACE(testing::Message() << "round " << round);
    ExpectRows(dir, {{{"--dump", "random.ini"}, lines, "", 0},
                     {{"--dump", "--format=tsv", "random.ini"}, rows, "", 0}});
  }
}

TEST(LintaroIni, HelpForARoutineSaysWhatItDoes) {
  TempDir dir;
  const Outcome help = RunTool(dir, {"--help"});
  const std::string routines = help.out.substr(help.out.find("Routines"));
  std::size_t count = 0;
  for (std::size_t at = routines.find("\n  "); at != std::string::npos;
       at = routines.find("\n  ", at + 1)) {
    const std::string synopsis = routines.substr(at + 3, routines.find('\n', at + 1) - at - 3);
    const std::string name = synopsis.substr(0, synopsis.find(' '));
    SCOPED_TRACE(name);
    ++count;
    const Outcome one = RunTool(dir, {"--help", name});
    EXPECT_EQ(one.exit, 0);
    EXPECT_EQ(FirstLine(one.out), "usage: lintaro-ini " + synopsis);
    // Its meaning: one to three lines, each fit for a terminal.
    std::size_t lines = 0;
    for (std::size_t start = one.out.find('\n') + 1; start < one.out.size(); ++lines) {
      const std::size_t end = one.out.find('\n', start);
      ASSERT_NE(end, std::string::npos);
      EXPECT_LE(end - start, 80u);
      EXPECT_GT(end - start, 0u);
      start = end + 1;
    }
    EXPECT_GE(lines, 1u);
    EXPECT_LE(lines, 3u);
  }
  EXPECT_EQ(count, std::size(ini::kRoutines));
  // The rules that surprise.
  EXPECT_NE(RunTool(dir, {"--help", "GetSectionIndex"}).out.find("LAST"), std::string::npos);
  EXPECT_NE(RunTool(dir, {"--help", "ProfileGet"}).out.find("254"), std::string::npos);
  EXPECT_NE(RunTool(dir, {"--help", "KeyExists"}).out.find("\";Cost=5\" is a key line of \";Cost\""),
            std::string::npos);
}

#ifndef _WIN32
// The manual page, as man shows it, names every routine of the table with
// its arguments, as --help does, and says what each does in the words of
// --help ROUTINE.
TEST(LintaroIni, ManualPageListsEveryRoutineAsHelpDoes) {
  if (access("/usr/bin/groff", X_OK) != 0) GTEST_SKIP() << "groff is not installed";
  TempDir dir;
  // One line per paragraph: wide enough that nothing is broken or hyphenated.
  const Outcome shown = RunProgram(
      {"/usr/bin/groff", "-man", "-Tascii", "-P-cbou", "-rLL=3000n", LINTARO_INI_MANUAL});
  ASSERT_EQ(shown.exit, 0) << shown.err;
  const std::string page = shown.out;
  const auto plain = [](std::string text) {
    std::string words;
    for (const char c : text) {
      if (c == '\n' || c == ' ') {
        if (!words.empty() && words.back() != ' ') words += ' ';
      } else {
        words += c;
      }
    }
    while (!words.empty() && words.back() == ' ') words.pop_back();
    return words;
  };
  for (const ini::Routine& routine : ini::kRoutines) {
    SCOPED_TRACE(routine.name);
    const Outcome help = RunTool(dir, {"--help", std::string(routine.name)});
    const std::string synopsis = FirstLine(help.out).substr(std::string("usage: lintaro-ini ").size());
    const std::size_t at = page.find("\n       " + synopsis + "\n");
    ASSERT_NE(at, std::string::npos) << synopsis;
    const std::size_t from = page.find('\n', at + 1) + 1;
    EXPECT_EQ(plain(page.substr(from, page.find('\n', from) - from)),
              plain(help.out.substr(help.out.find('\n') + 1)));
  }
}

// Bash completion offers every routine and option that --help lists, file
// names after them, and the formats after --format=.
TEST(LintaroIni, CompletionOffersWhatHelpLists) {
  TempDir dir;
  dir.Write("rules.ini", "");
  const auto complete = [&](const std::string& words) {
    const std::string script =
        "source '" LINTARO_SOURCE_DIR "/packaging/lintaro-ini.bash'\n"
        "COMP_WORDS=('" LINTARO_INI_PATH "' " + words + ")\n"
        "COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
        "_lintaro_ini\n"
        "printf '%s\\n' \"${COMPREPLY[@]}\" | sort\n";
    return RunProgram({"/bin/bash", "-c", script}, {.dir = dir.path().string()}).out;
  };
  const std::string first = complete("''");
  const Outcome help = RunTool(dir, {"--help"});
  const std::string routines = help.out.substr(help.out.find("Routines"));
  for (std::size_t at = routines.find("\n  "); at != std::string::npos;
       at = routines.find("\n  ", at + 1)) {
    const std::string name = routines.substr(at + 3, routines.find_first_of(" \n", at + 3) - at - 3);
    EXPECT_NE(first.find("\n" + name + "\n"), std::string::npos) << name;
  }
  for (const char* option : {"--batch", "--dry-run", "--dump", "--existing", "--game", "--help",
                             "--merge", "--sections", "--version", "--wait"}) {
    EXPECT_NE(first.find(std::string(option) + "\n"), std::string::npos) << option;
  }
  EXPECT_EQ(complete("--d"), "--dry-run\n--dump\n");
  EXPECT_EQ(complete("--merge ru"), "rules.ini\n");
  EXPECT_EQ(complete("--merge rules.ini ru"), "rules.ini\n");
  EXPECT_EQ(complete("--wait 5 --dry-run --merge ru"), "rules.ini\n");
  EXPECT_EQ(complete("--wait ''"), "\n");
  EXPECT_EQ(complete("--game --existing Prof"), "ProfileGet\nProfilePut\n");
  EXPECT_EQ(complete("GetKey2 ru"), "rules.ini\n");
  EXPECT_EQ(complete("--dump ru"), "rules.ini\n");
  EXPECT_EQ(complete("--existing Prof"), "ProfileGet\nProfilePut\n");
  EXPECT_EQ(complete("--dump rules.ini --format=j"), "--format=json\n");
  EXPECT_EQ(complete("--dump rules.ini --format = ''"), "json\nlines\ntsv\n");
  EXPECT_EQ(complete("--dump --format tsv ru"), "rules.ini\n");
  EXPECT_EQ(complete("--help GetKeyI"), "GetKeyIndex\nGetKeyIndex2\n");
  EXPECT_EQ(complete("IsKeyLine ru"), "\n");
}
#endif

// --existing before a query: a section or key the file does not hold is
// refused with the toolkit's box and exit 1, in every routine that takes a
// name; without it the same calls answer as they always have.
TEST(LintaroIni, ExistingMakesAQueryOfAMissingSectionOrKeyExitOne) {
  TempDir dir;
  dir.Write("game.ini", kGame);
  const std::string section = "lintaro-ini: Section Not Found.: Section, Genral, Not Found. ~(";
  const std::string key = "lintaro-ini: Key Not Found.: Key, Cots, Not Found. ~(";
  const struct {
    std::vector<std::string> call;  // the routine, the path, the rest
    std::string out;                // without --existing, then with it
    std::string err;                // with --existing (without: no box)
  } cases[] = {
      {{"GetKeyValue", "game.ini", "Infantry12", "Cots"}, "\n", key + "GetKeyValue)" + kVerify},
      {{"KeyExists", "game.ini", "Infantry12", "Cots"}, "false\n", key + "KeyExists)" + kVerify},
      {{"KeyExists2", "game.ini", "1", "Cots"}, "false\n", key + "KeyExists2)" + kVerify},
      {{"ProfileGet", "game.ini", "Infantry12", "Cots"}, "\n", key + "ProfileGet)" + kVerify},
      {{"ProfileGet", "game.ini", "Genral", "Speed"}, "\n", section + "ProfileGet)" + kVerify},
      {{"SectionExists", "game.ini", "Genral"}, "false\n", section + "SectionExists)" + kVerify},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Join(c.call));
    const Outcome plain = RunTool(dir, c.call);
    EXPECT_EQ(plain.out, c.out);
    EXPECT_EQ(plain.err, "");
    EXPECT_EQ(plain.exit, 0);
    std::vector<std::string> existing = c.call;
    existing.insert(existing.begin(), "--existing");
    const Outcome refused = RunTool(dir, existing);
    EXPECT_EQ(refused.out, c.out);
    EXPECT_EQ(refused.err, c.err + "\n");
    EXPECT_EQ(refused.exit, 1);
    // In a batch, on the call's line: the batch stops there.
    std::string line = "--existing";
    for (std::size_t i = 0; i < c.call.size(); ++i) {
      if (i != 1) line += " " + c.call[i];
    }
    const Outcome batch = RunTool(dir, {"--batch", "game.ini"}, "NumSections\n" + line + "\n");
    EXPECT_EQ(batch.out, "2\n");
    EXPECT_EQ(batch.err, c.err + "\n");
    EXPECT_EQ(batch.exit, 1);
  }
  // What is there answers as ever, with --existing too.
  ExpectRows(dir, {
      {{"--existing", "GetKeyValue", "game.ini", "Infantry12", "Cost"}, "200\n", "", 0},
      {{"--existing", "SectionExists", "game.ini", "General"}, "true\n", "", 0},
      {{"--existing", "NumSections", "game.ini"}, "2\n", "", 0},
  });
}

// "-" as the file of a query or a view is standard input, read as it comes;
// a change of "-" is a usage error that says why.
TEST(LintaroIni, DashReadsStandardInputForQueriesAndViews) {
  TempDir dir;
  ExpectRows(dir, {
      {{"GetKeyValue", "-", "Infantry12", "Owner"}, "Soviets\n", "", 0},
      {{"NumKeyLines", "-"}, "4\n", "", 0},
      {{"KeyExists", "-", "Genral", "Speed"}, "false\n",
       "lintaro-ini: Section Not Found.: Section, Genral, Not Found. ~(KeyExists)" + kVerify, 1},
      {{"--sections", "-"}, "General\nInfantry12\n", "", 0},
      {{"--dump", "--format=tsv", "-", "General"}, "General\t0\tName\tAllies\nGeneral\t0\tSpeed\t4\n", "", 0},
      {{"--dump", "-", "Nope"}, "", "lintaro-ini: -: no section line [Nope]", 1},
      {{"ProfilePut", "-", "General", "Speed", "5"}, "",
       "lintaro-ini: ProfilePut changes its file: standard input (-) cannot be changed", 2},
      {{"--batch", "-"}, "", "lintaro-ini: --batch reads its calls from standard input: FILE cannot be -", 2},
      {{"--merge", "-", "mod.ini"}, "", "lintaro-ini: --merge changes FILE: it cannot be - (MOD can)", 2},
  }, kGame);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{});
#ifndef _WIN32
  // Through a pipe, in a few blocks of memory: a value of 3 MiB comes whole
  // when it is the answer's, and a line too long to be read again from a
  // pipe says so rather than answering wrong.
  std::string big = "[Big]\nSmall=1\n";
  for (int i = 0; i < 30000; ++i) big += "Key" + std::to_string(i) + "=" + std::string(100, 'v') + "\n";
  big += "Huge=" + std::string(3 << 20, 'h') + "\nLast=end\n";
  dir.Write("big.ini", big);
  const auto piped = [&](const std::string& args) {
    return RunProgram({"/bin/sh", "-c", "cat big.ini | " LINTARO_INI_PATH " " + args},
                      {.dir = dir.path().string()});
  };
  EXPECT_EQ(piped("GetKeyValue - Big Last").out, "end\n");
  EXPECT_EQ(piped("NumKeys - Big").out, "30003\n");
  const Outcome huge = piped("GetKeyValue - Big Huge");
  EXPECT_EQ(huge.out, "");
  EXPECT_EQ(huge.err.rfind("lintaro-ini: standard input: a line of more than 2 MiB", 0), 0u) << huge.err;
  EXPECT_EQ(huge.exit, 1);
  // From a file given as standard input, the same answers as from its path.
  EXPECT_EQ(RunTool(dir, {"GetKeyValue", "-", "Big", "Last"}, big).out, "end\n");
#endif
}

// A mod file merged: its key lines in its order, repeated sections and keys
// applied in turn, its comments and blank lines not copied; one change, or
// none at all.
TEST(LintaroIni, MergePutsEveryKeyOfAModFileAsOneChange) {
  const std::string mod =
      "; my mod, for v1.006\n"
      "[General]\n"
      "Speed = 6   ; faster\n"
      ";Name=Nobody\n"
      "\n"
      "[Infantry12]\n"
      "Cost=250\n"
      "Stars=3\n"
      "[General]\n"
      "Speed=7\n"
      "[Tesla]\n"
      "Cost=1500\n";
  const std::string merged =
      "; Red Alert 2 rules\r\n[General]\r\nName=Allies\r\nSpeed=7\r\n\r\n[Infantry12]\r\n"
      "Cost=250\r\nOwner=Soviets\r\nStars=3\r\n[Tesla]\r\nCost=1500\r\n";
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    std::string out;
    std::string err;  // the first line
    int exit;
    std::string after;  // "": the file as it was
  } cases[] = {
      {"a mod file", {"--merge", "game.ini", "mod.ini"}, "", "2 changed, 2 added\n", "", 0, merged},
      {"standard input", {"--merge", "game.ini"}, mod, "2 changed, 2 added\n", "", 0, merged},
      {"-", {"--merge", "game.ini", "-"}, mod, "2 changed, 2 added\n", "", 0, merged},
      // A section FILE lacks refuses the whole merge.
      {"--existing", {"--existing", "--merge", "game.ini", "mod.ini"}, "", "",
       "lintaro-ini: Key Not Found.: Key, Stars, Not Found. ~(ProfilePut)" + kVerify, 1, ""},
      {"no mod file", {"--merge", "game.ini", "nope.ini"}, "", "",
       "lintaro-ini: File Not Found: nope.ini not found.", 1, ""},
      {"a key before any section", {"--merge", "game.ini"}, "Speed=1\n[General]\nName=x\n", "",
       "lintaro-ini: standard input: the key line Speed=1 comes before any section line; "
       "nothing written to game.ini", 2, ""},
      {"a name the store refuses", {"--merge", "game.ini"}, "[General]\n[x=1\n", "",
       "lintaro-ini: Invalid Name.: Key name \"[x\" cannot be written: it begins with \"[\".", 1, ""},
      {"nothing to change", {"--merge", "game.ini"}, "[General]\nSpeed=4\n", "0 changed, 0 added\n", "",
       0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.Write("game.ini", kGame);
    dir.Write("mod.ini", mod);
    const Outcome outcome = RunTool(dir, c.args, c.input);
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(FirstLine(outcome.err), c.err);
    EXPECT_EQ(outcome.exit, c.exit);
    EXPECT_EQ(TempDir::Read(dir.File("game.ini")), c.after.empty() ? kGame : c.after);
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"game.ini", "mod.ini"}));
  }
}

// --dry-run: nothing written, no turn taken; the change as a unified diff of
// the file in its own bytes, after the answers; the exit status the change
// would have had. Where patch is there, the diff makes of the file what the
// real run makes.
TEST(LintaroIni, DryRunPrintsTheChangeAsAUnifiedDiffAndWritesNothing) {
  const std::string rules =
      "; rules\r\n[General]\r\nName=Allies\r\nSpeed=4\r\n\r\n; ---- NAWALL ----\r\n"
      "[NAWALL]\r\nStrength=5\r\n[Rhino]\r\nCost=900\r\nSpeed=5";  // no line break at the end
  const struct {
    const char* name;
    std::vector<std::string> args;  // after --dry-run
    std::string input;
    std::string out;
    int exit;
  } cases[] = {
      {"a changed value", {"ProfilePut", "rules.ini", "General", "Speed", "5"}, "",
       "1\n--- rules.ini\n+++ rules.ini\n@@ -1,7 +1,7 @@\n ; rules\r\n [General]\r\n Name=Allies\r\n"
       "-Speed=4\r\n+Speed=5\r\n \r\n ; ---- NAWALL ----\r\n [NAWALL]\r\n", 0},
      // The comment heading the next section is the deleted section's.
      {"a deleted section", {"DeleteSection", "rules.ini", "General"}, "",
       "1\n--- rules.ini\n+++ rules.ini\n@@ -1,9 +1,4 @@\n ; rules\r\n-[General]\r\n-Name=Allies\r\n"
       "-Speed=4\r\n-\r\n-; ---- NAWALL ----\r\n [NAWALL]\r\n Strength=5\r\n [Rhino]\r\n", 0},
      {"a key added after a last line without a line break",
       {"ProfilePut", "rules.ini", "Rhino", "Armor", "heavy"}, "",
       "1\n--- rules.ini\n+++ rules.ini\n@@ -8,4 +8,5 @@\n Strength=5\r\n [Rhino]\r\n Cost=900\r\n-Speed=5\n"
       "\\ No newline at end of file\n+Speed=5\r\n+Armor=heavy\r\n", 0},
      {"a new file", {"ProfilePut", "new.ini", "General", "Speed", "5"}, "",
       "1\n--- /dev/null\n+++ new.ini\n@@ -0,0 +1,2 @@\n+[General]\r\n+Speed=5\r\n", 0},
      // Six unchanged lines apart: one hunk, as diff makes it.
      {"a batch, its answers first",
       {"--batch", "rules.ini"}, "RenameKey General Name Side\nGetKeyValue General Side\n"
       "DeleteKey Rhino Cost\n",
       "1\nAllies\n1\n--- rules.ini\n+++ rules.ini\n@@ -1,11 +1,10 @@\n ; rules\r\n [General]\r\n"
       "-Name=Allies\r\n+Side=Allies\r\n Speed=4\r\n \r\n ; ---- NAWALL ----\r\n"
       " [NAWALL]\r\n Strength=5\r\n [Rhino]\r\n-Cost=900\r\n Speed=5\n"
       "\\ No newline at end of file\n", 0},
      // Seven apart: two.
      {"two hunks", {"--batch", "rules.ini"}, "DeleteKey General Name\nProfilePut Rhino Speed 6\n",
       "1\n1\n--- rules.ini\n+++ rules.ini\n@@ -1,6 +1,5 @@\n ; rules\r\n [General]\r\n"
       "-Name=Allies\r\n Speed=4\r\n \r\n ; ---- NAWALL ----\r\n"
       "@@ -8,4 +7,4 @@\n Strength=5\r\n [Rhino]\r\n Cost=900\r\n-Speed=5\n"
       "\\ No newline at end of file\n+Speed=6\n\\ No newline at end of file\n", 0},
      {"a merge", {"--merge", "rules.ini"}, "[Rhino]\nCost=1000\n",
       "1 changed, 0 added\n--- rules.ini\n+++ rules.ini\n@@ -7,5 +7,5 @@\n [NAWALL]\r\n Strength=5\r\n"
       " [Rhino]\r\n-Cost=900\r\n+Cost=1000\r\n Speed=5\n\\ No newline at end of file\n", 0},
      {"nothing to change", {"ProfilePut", "rules.ini", "General", "Speed", "4"}, "", "1\n", 0},
      {"a refused edit", {"DeleteKey", "rules.ini", "General", "Nope"}, "", "0\n", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.Write("rules.ini", rules);
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "--dry-run");
    const Outcome outcome = RunTool(dir, args, c.input);
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(outcome.exit, c.exit);
    EXPECT_EQ(outcome.err.empty(), c.exit == 0) << outcome.err;
    EXPECT_EQ(TempDir::Read(dir.File("rules.ini")), rules);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"rules.ini"});
#ifndef _WIN32
    if (outcome.out.find("--- ") == std::string::npos || access("/usr/bin/patch", X_OK) != 0) continue;
    // The diff applied by patch gives what the change itself writes.
    dir.Write("change.diff", outcome.out.substr(outcome.out.find("--- ")));
    ASSERT_EQ(RunProgram({"/usr/bin/patch", "-s", "-p0", "-i", "change.diff"},
                         {.dir = dir.path().string()}).exit, 0);
    const std::string patched = TempDir::Read(dir.File(c.args[0] == "ProfilePut" ? c.args[1] : "rules.ini"));
    TempDir real;
    real.Write("rules.ini", rules);
    RunTool(real, c.args, c.input);
    EXPECT_EQ(patched, TempDir::Read(real.File(c.args[0] == "ProfilePut" ? c.args[1] : "rules.ini")));
#endif
  }
}

// --game: each line as the game reads it; every answer stays the toolkit's
// without it.
TEST(LintaroIni, GameReadsCommentsAndBlanksAsTheGameDoes) {
  TempDir dir;
  dir.Write("rules.ini",
            "; top\r\n"
            "  [Rhino]  ; a tank\r\n"
            "Cost=1000 ; was 900\r\n"
            ";Speed=4\r\n"
            "  ; Armor=light\r\n"
            "\tArmor \t= heavy \r\n"
            "Name=\"Rhino; Tank\"\r\n"
            "Image=a=b\r\n"
            "not a key\r\n"
            "[ Kirov ]\r\n"
            "=5\r\n");
  ExpectRows(dir, {
      {{"--game", "GetKeyValue", "rules.ini", "Rhino", "Cost"}, "1000\n", "", 0},
      {{"--game", "GetKeyValue", "rules.ini", "Rhino", "Armor"}, "heavy\n", "", 0},
      // Quotes are kept, and a ";" between them still begins the comment.
      {{"--game", "GetKeyValue", "rules.ini", "Rhino", "Name"}, "\"Rhino\n", "", 0},
      {{"--game", "GetKeyValue", "rules.ini", "Rhino", "Image"}, "a=b\n", "", 0},
      {{"--game", "KeyExists", "rules.ini", "Rhino", ";Speed"}, "false\n", "", 0},
      {{"--game", "NumKeys", "rules.ini", "Rhino"}, "4\n", "", 0},
      {{"--game", "GetKey", "rules.ini", "Kirov", "0"}, "\n", "", 0},
      {{"--game", "NumKeyLines", "rules.ini"}, "5\n", "", 0},
      {{"--game", "NumSections", "-"}, "0\n", "", 0},
      {{"--game", "--sections", "rules.ini"}, "Rhino\nKirov\n", "", 0},
      {{"--game", "--dump", "rules.ini"},
       "[Rhino]\nCost=1000\nArmor=heavy\nName=\"Rhino\nImage=a=b\n[Kirov]\n=5\n", "", 0},
      {{"--game", "--dump", "--format=tsv", "rules.ini", "Kirov"}, "Kirov\t1\t\t5\n", "", 0},
      {{"--game", "--existing", "GetKeyValue", "rules.ini", "Rhino", "Speed"}, "\n",
       "lintaro-ini: Key Not Found.: Key, Speed, Not Found. ~(GetKeyValue)" + kVerify, 1},
      {{"--game", "GetKeyValue", "missing.ini", "Rhino", "Cost"}, "\n",
       "lintaro-ini: File Not Found: missing.ini not found.", 1},
      // Without it, the toolkit's own lines: " [Rhino]" is no section line.
      {{"GetKeyValue", "rules.ini", "Rhino", "Cost"}, "\n",
       "lintaro-ini: Section Not Found.: Section, Rhino, Not Found. ~(KeyExists)" + kVerify, 1},
      {{"NumKeyLines", "rules.ini"}, "7\n", "", 0},
      {{"--game", "ProfilePut", "rules.ini", "Rhino", "Cost", "1"}, "",
       "lintaro-ini: --game goes before a query, --sections or --dump", 2},
      {{"--game", "--batch", "rules.ini"}, "", "lintaro-ini: --game goes before a query, --sections or --dump", 2},
  }, "; nothing but a comment\n");
}

// --wait SECONDS: how long an edit waits for another writer's turn; the
// "Busy" box says how long it waited.
TEST(LintaroIni, WaitSetsHowLongAnEditWaitsForTheTurn) {
  TempDir dir;
  dir.Write("game.ini", kGame);
  // A batch that has changed the file holds its turn until it ends.
  Coprocess holder({LINTARO_INI_PATH, "--batch", "game.ini"}, dir.path().string());
  holder.Send("ProfilePut General Speed 9");
  ASSERT_EQ(holder.ReadLine(), "1");
  ExpectRows(dir, {
      {{"--wait", "0", "ProfilePut", "game.ini", "General", "Speed", "5"}, "0\n",
       "lintaro-ini: Write Failed: game.ini: Busy: another writer kept the file for 0 s", 1},
      {{"--wait=0.25", "--batch", "game.ini"}, "",
       "lintaro-ini: Write Failed: game.ini: Busy: another writer kept the file for 0.25 s", 1},
      {{"--wait", "0.1", "--merge", "game.ini"}, "",
       "lintaro-ini: Write Failed: game.ini: Busy: another writer kept the file for 0.1 s", 1},
      // A query never waits: it takes no turn.
      {{"--wait", "0", "NumSections", "game.ini"}, "",
       "lintaro-ini: --wait goes before an edit, --batch or --merge", 2},
      {{"--wait", "-1", "ProfilePut", "game.ini", "General", "Speed", "5"}, "",
       "lintaro-ini: --wait must be a number of seconds from 0 to 86400 (at most 3 decimals), not -1", 2},
      {{"--wait", "1.2345", "--batch", "game.ini"}, "",
       "lintaro-ini: --wait must be a number of seconds from 0 to 86400 (at most 3 decimals), not 1.2345", 2},
      {{"--wait"}, "", "lintaro-ini: --wait must be a number of seconds from 0 to 86400 (at most 3 decimals), not ", 2},
  }, "ProfilePut General Speed 5\n[General]\nSpeed=5\n");
  EXPECT_EQ(holder.Wait().exit, 0);
  EXPECT_NE(TempDir::Read(dir.File("game.ini")).find("Speed=9\r\n"), std::string::npos);
}

#ifdef _WIN32
// Windows: standard output a pipe whose reader has gone. The edit is made
// and said to be; the batch writes nothing and leaves no turn held.
TEST(LintaroIni, AnswersIntoAPipeWithoutAReaderFailTheCommand) {
  TempDir dir;
  dir.Write("game.ini", kGame);
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    std::string errEnd;
  } cases[] = {
      {"an edit", {"ProfilePut", "game.ini", "General", "Price", "7"}, "",
       "; the change to game.ini was made\n"},
      {"a batch", {"--batch", "game.ini"}, "ProfilePut General Speed 9\n",
       "; nothing written to game.ini\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir streams;
    TempDir::WriteFile(streams.File("in"), c.input);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE reader = nullptr, writer = nullptr;
    ASSERT_TRUE(CreatePipe(&reader, &writer, &inherit, 0));
    CloseHandle(reader);  // nobody will read what it writes
    const HANDLE in = child_process::Inheritable(streams.File("in"), false);
    const HANDLE err = child_process::Inheritable(streams.File("err"), true);
    std::vector<std::string> argv{LINTARO_INI_PATH};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const HANDLE process =
        child_process::Start(argv, {.dir = dir.path().string()}, in, writer, err);
    for (const HANDLE h : {in, writer, err}) CloseHandle(h);
    ASSERT_NE(process, nullptr);
    const int exit = child_process::ExitOf(process);
    CloseHandle(process);
    const std::string said = TempDir::Read(streams.File("err"));
    EXPECT_EQ(exit, 1);
    EXPECT_EQ(said.rfind("lintaro-ini: cannot write to standard output: ", 0), 0u) << said;
    EXPECT_TRUE(said.ends_with(c.errEnd)) << said;
  }
  const std::string file = TempDir::Read(dir.File("game.ini"));
  EXPECT_NE(file.find("Price=7\r\n"), std::string::npos);
  EXPECT_EQ(file.find("Speed=9"), std::string::npos);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"game.ini"});
}

TEST(LintaroIni, TakesAnyNameAndEveryWindowsPathForm) {
  TempDir dir;
  // Arguments arrive as UTF-16 and reach the toolkit as UTF-8: file, section,
  // key and value names beyond the code page, a character outside the BMP too.
  const std::string name = "Ünïcødé ★ \xF0\x9F\x9A\x80.ini";
  Outcome outcome = RunTool(dir, {"ProfilePut", name, "Séction", "Kéy", "välue ★"});
  EXPECT_EQ(outcome.out, "1\n");
  EXPECT_EQ(outcome.exit, 0) << outcome.err;
  // The file did not exist, so this put created it together with its section, with CR LF line
  // breaks and the names in UTF-8.
  EXPECT_EQ(TempDir::Read(dir.File(name)), "[Séction]\r\nKéy=välue ★\r\n");
  EXPECT_EQ(RunTool(dir, {"ProfileGet", name, "Séction", "Kéy"}).out, "välue ★\n");

  dir.Write("game.ini", kGame);
  std::string absolute = dir.File("game.ini");
  std::string forward = absolute;
  for (char& c : forward)
    if (c == '\\') c = '/';
  // Each path leads to the same game.ini. The long path prefix turns off the usual path parsing in
  // Windows, so it is joined to the absolute path with backslashes and not to the one with
  // slashes.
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
    // Counts up from 11, so each form writes a value of its own and reading back an earlier form's
    // value would fail.
    const std::string value = std::to_string(++speed);
    outcome = RunTool(dir, {"ProfilePut", c.path, "General", "Speed", value});
    EXPECT_EQ(outcome.out, "1\n");
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(RunTool(dir, {"GetKeyValue", c.path, "General", "Speed"}).out, value + "\n");
  }
  // Two entries only: no form of the path was misread as the name of a new file.
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"game.ini", name}));
}
#endif
