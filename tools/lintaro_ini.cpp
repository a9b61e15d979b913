// lintaro-ini: runs INI toolkit routines from a shell and prints their
// results; prints a file's sections, or its sections with their keys.
//
//   lintaro-ini [--existing] ROUTINE ARG...   arguments in the routine's own order
//   lintaro-ini [--existing] --batch FILE     one call per line of stdin, FILE changed as one
//   lintaro-ini --sections FILE               every section line's name
//   lintaro-ini --dump [--format=F] FILE [SECTION | --index N]
//   lintaro-ini --help [ROUTINE] | --version
//
// A result goes to stdout as one line: true/false, a decimal integer, or the
// text as it is. Message boxes go to stderr as "title: text" through the
// platform's default handler. The exit status follows one rule for every
// form (ExitStatus below).
#include <array>
#include <charconv>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "dump.h"
#include "filechange.h"
#include "ini.h"
#include "messagebox.h"
#include "platform.h"
#include "streams.h"

namespace {

using tool::gOut;
using tool::WriteErr;

// ---------------------------------------------------------------------------
// The exit status: one rule for single calls, batches and the whole-file views

constexpr int kExitAnswered = 0;  // answered without a box
constexpr int kExitRefused = 1;   // a box, or something not found or not read or written
constexpr int kExitUsage = 2;     // the command line or a batch line is no call
constexpr int kExitChanged = 3;   // a batch's file changed since it was read

// Every box shown so far, whatever showed it.
int gBoxes = 0;

// The status once the routines have run: 3 when the file changed since the
// batch read it (its box says so), 1 when any box was shown, else 0. A
// query that answers false or 0 without a box is answered.
int ExitStatus(bool changedSinceRead = false) {
  if (changedSinceRead) return kExitChanged;
  return gBoxes > 0 ? kExitRefused : kExitAnswered;
}

// Prints each box as the default handler does, after the answers before it,
// and counts it.
void CountBoxes() {
  platform::MessageBoxHandler print = platform::SetMessageBoxHandler({});
  platform::SetMessageBoxHandler([print](const platform::MessageBoxRequest& box) {
    ++gBoxes;
    gOut.Flush();
    print(box);
  });
}

// A batch line or word longer than this gives its memory back after its call.
constexpr std::size_t kLongLine = 1 << 20;

// ---------------------------------------------------------------------------
// The routines: the toolkit's table (ini::kRoutines)

using ini::Routine;

// A routine's answer as the line printed for it: true/false, a decimal
// integer, or the text as it is.
std::string Shown(const ini::Answer& answer) {
  struct Line {
    std::string operator()(bool result) const { return result ? "true" : "false"; }
    std::string operator()(std::int16_t result) const { return std::to_string(result); }
    std::string operator()(std::int32_t result) const { return std::to_string(result); }
    std::string operator()(const std::string& result) const { return result; }
  };
  return std::visit(Line{}, answer);
}

// "NAME PATH ARG...", as the routine is called.
std::string Synopsis(const Routine& routine) {
  std::string synopsis(routine.name);
  if (routine.takesFile) synopsis += " PATH";
  for (const ini::Param& param : routine.params) {
    synopsis += ' ';
    synopsis += param.name;
  }
  return synopsis;
}

// --help: the command's forms, its options, the exit status, and one line
// per routine with its arguments.
std::string Help() {
  std::string help =
      "usage: lintaro-ini [--existing] ROUTINE ARG...\n"
      "       lintaro-ini [--existing] --batch FILE < CALLS\n"
      "       lintaro-ini --sections FILE\n"
      "       lintaro-ini --dump [--format=lines|tsv|json] FILE [SECTION | --index N]\n"
      "       lintaro-ini --help [ROUTINE] | --version\n"
      "Runs one INI toolkit routine and prints its result (true/false, a number or\n"
      "text); what a routine refuses is printed on standard error as \"title: text\".\n"
      "SECTION-INDEX and KEY-INDEX are 0-based decimal integers from -32768 to 32767.\n"
      "Where a section name repeats, the routines that take a SECTION use its first.\n"
      "--existing  an edit that would add a section or key not there yet (ProfilePut\n"
      "            is the one routine that adds) is refused with the check's box.\n"
      "--batch     reads one call per line from standard input (ROUTINE ARG..., PATH\n"
      "            left out, quoted as in a shell; a word beginning with # starts a\n"
      "            comment; every line ends with a line break), answers each from\n"
      "            FILE as read once, and writes every change at the end as one change\n"
      "            of FILE. An edit's 1 means accepted into the batch; the exit status\n"
      "            says whether FILE was written. The first call that shows a box ends\n"
      "            the batch, FILE untouched.\n"
      "--sections  prints the name of every section line of FILE, in file order,\n"
      "            repeated names included, one per line.\n"
      "--dump      prints every section of FILE (or the first SECTION of that name, or\n"
      "            the section line at index N) with its key lines, in one read:\n"
      "            lines  \"[Section]\" and \"key=value\", each line as it stands;\n"
      "            tsv    section, index, key, value, with tab, CR, LF and backslash\n"
      "                   written \\t \\r \\n \\\\; a section without key lines gives no row;\n"
      "            json   [{\"section\": S, \"index\": N, \"keys\": [[KEY, VALUE], ...]}, ...],\n"
      "                   a byte that is not part of UTF-8 written \\u00XX (as Latin-1).\n"
      "Exit status: 0 answered without a box; 1 a box was shown (refused, not found,\n"
      "cannot be read or written; the answer is still printed), or a file could not\n"
      "be read, a selected section is not there, or standard output could not be\n"
      "written; 2 a usage error; 3 a batch's FILE changed since it was read (nothing\n"
      "written).\n"
      "Routines (lintaro-ini --help ROUTINE says what one does):\n";
  for (const Routine& routine : ini::kRoutines) help += "  " + Synopsis(routine) + "\n";
  return help;
}

// Exit 2 with one line saying what is wrong.
int UsageError(std::string_view reason) {
  WriteErr("lintaro-ini: " + std::string(reason) + "\n");
  return kExitUsage;
}

constexpr std::string_view kSeeHelp = " (lintaro-ini --help lists them)";

// The whole decimal text as an integer of `value`'s type ("-" allowed where
// the type is signed, "+" never).
template <class Int>
bool ParseWhole(std::string_view text, Int& value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end && !text.empty();
}

// A routine, its path and its arguments after the path, ready to run; or
// why the call is not one (the names it echoes shown escaped).
struct Call {
  const Routine* routine = nullptr;
  const std::string* path = nullptr;
  ini::Args args;
  std::string error;
};

// `text` holds `count` words, the routine's arguments: the path first when
// `withPath` (a single call) and without it in a batch, where the batch's
// file stands in. The call refers to the words, which must outlive it.
Call Prepare(std::string_view name, const std::string* text, std::size_t count, bool withPath,
             ini::Absent absent) {
  Call call;
  call.routine = ini::FindRoutine(name);
  if (!call.routine) {
    call.error = "unknown routine: " + platform::Escaped(name) + std::string(kSeeHelp);
    return call;
  }
  const std::size_t fromPath = withPath && call.routine->takesFile ? 1 : 0;
  const std::size_t wanted = call.routine->params.size() + fromPath;
  if (count != wanted) {
    std::string synopsis = Synopsis(*call.routine);
    if (!withPath && call.routine->takesFile) synopsis.erase(name.size(), 5);  // " PATH"
    call.error = std::string(name) + " takes " + std::to_string(wanted) +
                 (wanted == 1 ? " argument, " : " arguments, ") + std::to_string(count) +
                 " given: " + synopsis;
    return call;
  }
  if (fromPath) call.path = text++;
  call.args.text = text;
  call.args.absent = absent;
  for (std::size_t i = 0; i < call.routine->params.size(); ++i) {
    const ini::Param& param = call.routine->params[i];
    if (param.kind == ini::Kind::Index && !ParseWhole(text[i], call.args.index[i])) {
      call.error = std::string(name) + ": " + std::string(param.name) +
                   " must be a decimal integer from -32768 to 32767, not " +
                   platform::Escaped(text[i]);
      return call;
    }
  }
  return call;
}

// Exit 1 when a file could not be read (or a count overflows), saying why.
int Failed(const std::exception& error) {
  gOut.Flush();
  WriteErr("lintaro-ini: " + std::string(error.what()) + "\n");
  return kExitRefused;
}

// Exit 1 when standard output could not take the answers, saying why, and
// what became of the file.
int OutputFailed(std::string_view whatBecame) {
  WriteErr("lintaro-ini: cannot write to standard output: " + gOut.error().message() + "; " +
           std::string(whatBecame) + "\n");
  return kExitRefused;
}

// ---------------------------------------------------------------------------
// Batches

// The bytes that end a plain run in a batch line: blanks, quotes and the
// backslash.
constexpr std::array<bool, 256> kSpecial = [] {
  std::array<bool, 256> special{};
  for (const unsigned char c : {' ', '\t', '\\', '\'', '"'}) special[c] = true;
  return special;
}();

// The next byte at or after `i` that ends a plain run, or `line.size()`.
std::size_t NextSpecial(std::string_view line, std::size_t i) {
  while (i < line.size() && !kSpecial[static_cast<unsigned char>(line[i])]) ++i;
  return i;
}

// Takes the word starting at `i` into `word` with its quotes taken off:
// 'single quotes' keep everything, "double quotes" let \ escape \ " $ and
// `, and outside quotes \ escapes the next character. Runs without quotes go
// in whole, so a long value is held once at its own size. Gives where the
// word ends, or npos for an unclosed quote or a backslash ending the line.
std::size_t TakeWord(std::string_view line, std::size_t i, std::string& word) {
  word.clear();
  while (i < line.size()) {
    const std::size_t plain = NextSpecial(line, i);
    word.append(line.substr(i, plain - i));
    if (plain == line.size()) return plain;
    i = plain;
    const char c = line[i];
    if (c == ' ' || c == '\t') return i;
    if (c == '\\') {
      if (i + 1 == line.size()) return std::string_view::npos;
      word += line[i + 1];
      i += 2;
    } else if (c == '\'') {
      const std::size_t close = line.find('\'', i + 1);
      if (close == std::string_view::npos) return close;
      word.append(line.substr(i + 1, close - i - 1));
      i = close + 1;
    } else {
      for (++i;; ++i) {
        if (i == line.size()) return std::string_view::npos;
        if (line[i] == '"') break;
        if (line[i] == '\\' && i + 1 < line.size() &&
            std::string_view("\\\"$`").find(line[i + 1]) != std::string_view::npos) {
          ++i;
        }
        word += line[i];
      }
      ++i;
    }
  }
  return i;
}

// Splits `line` into words as a POSIX shell would quote them, an unquoted
// # that begins a word starting a comment that runs to the end of the line:
// the first `count` strings of `words` (kept from line to line, so their
// memory is used again). False for an unclosed quote.
bool SplitWords(std::string_view line, std::vector<std::string>& words, std::size_t& count) {
  count = 0;
  for (std::size_t i = 0; i < line.size();) {
    if (line[i] == ' ' || line[i] == '\t') {
      ++i;
      continue;
    }
    if (line[i] == '#') break;
    if (count == words.size()) words.emplace_back();
    i = TakeWord(line, i, words[count++]);
    if (i == std::string_view::npos) return false;
  }
  return true;
}

constexpr std::string_view kExisting = "--existing";

// Runs the calls on standard input against `path` as one batch; `absent`
// for every call, which a line beginning with --existing may also ask.
int RunBatch(const std::string& path, ini::Absent absent) {
  const auto stop = [&](std::size_t lineNumber, const std::string& reason) {
    gOut.Flush();  // the answers before the line first
    return UsageError("line " + std::to_string(lineNumber) + ": " + reason);
  };
  const auto nothingWritten = "nothing written to " + platform::Escaped(path);

  try {
    ini::OneFile file(path);
    tool::Input input;
    std::vector<std::string> words;
    std::size_t count = 0;
    std::string line;
    for (std::size_t number = 1;; ++number) {
      const tool::Input::Read read = input.Next(line);
      if (read == tool::Input::Read::End) break;
      if (read == tool::Input::Read::CutShort) {
        // The program feeding the batch ended in the middle of a call.
        return stop(number, "the input ends inside this line, without its line break; " +
                                nothingWritten);
      }
      const bool split = SplitWords(line, words, count);
      // A long line's memory goes before the call runs.
      if (line.capacity() > kLongLine) std::string().swap(line);
      if (!split) return stop(number, "unclosed quote");
      std::size_t first = 0;
      ini::Absent lineAbsent = absent;
      if (count > 0 && words[0] == kExisting) {
        lineAbsent = ini::Absent::Refuse;
        first = 1;
      }
      if (count == first) {
        if (first == 0) continue;  // blank, or a comment
        return stop(number, "no routine after --existing");
      }
      Call call = Prepare(words[first], words.data() + first + 1, count - first - 1, false,
                          lineAbsent);
      if (!call.error.empty()) return stop(number, call.error);
      std::string answer = Shown(call.routine->call(file, call.args));
      if (gBoxes > 0) return ExitStatus(file.conflicted());  // its box said why
      gOut.Add(answer);
      gOut.Add('\n');
      if (gOut.failed()) return OutputFailed(nothingWritten);
      // Words as long as a line may be give their memory back too.
      for (std::size_t i = 0; i < count; ++i) {
        if (words[i].capacity() > kLongLine) std::string().swap(words[i]);
      }
    }
    if (!gOut.Flush()) return OutputFailed(nothingWritten);
    if (const std::error_code error = file.Commit()) {
      platform::ShowMessageBox(platform::PathReason(path, error), "Write Failed",
                               platform::kIconCritical);
      return ExitStatus(error == filechange::Errc::ChangedSinceRead);
    }
  } catch (const std::exception& error) {
    return Failed(error);
  }
  return ExitStatus();
}

// ---------------------------------------------------------------------------
// Single calls and whole-file views

int RunOne(const std::vector<std::string>& words, ini::Absent absent) {
  Call call = Prepare(words[0], words.data() + 1, words.size() - 1, true, absent);
  if (!call.error.empty()) return UsageError(call.error);
  static const std::string kNoPath;
  const std::string& path = call.path ? *call.path : kNoPath;
  // The result is printed only after the routine returns, so an error leaves
  // stdout empty.
  std::string answer;
  try {
    answer = Shown(call.routine->call(path, call.args));
  } catch (const std::exception& error) {
    return Failed(error);
  }
  gOut.Add(answer);
  gOut.Add('\n');
  if (!gOut.Flush()) {
    const bool made = call.routine->effect == ini::Effect::Edits && answer == "1";
    return OutputFailed(made ? "the change to " + platform::Escaped(path) + " was made"
                             : "nothing was changed");
  }
  return ExitStatus();
}

// --sections, or --dump with `selection` in `format`.
int RunView(const std::string& path, bool sections, const tool::Selection& selection,
            tool::Format format) {
  if (!ini::FileCheck(path)) return ExitStatus();
  tool::Viewed viewed;
  try {
    filechange::Version file(path);
    if (file.kind() != filechange::FileKind::Regular) {  // gone since the check
      ini::FileCheck(path);
      return ExitStatus();
    }
    viewed = sections ? tool::PrintSections(file) : tool::PrintDump(file, selection, format);
  } catch (const std::exception& error) {
    return Failed(error);
  }
  if (!gOut.Flush()) return OutputFailed("nothing was changed");
  if (!viewed.found) {
    const std::string file = platform::Escaped(path);
    WriteErr("lintaro-ini: " +
             (selection.kind == tool::Selection::Kind::Name
                  ? file + ": no section line [" + platform::Escaped(selection.name) + "]\n"
                  : file + ": no section line at index " + std::to_string(selection.index) +
                        " (it has " + std::to_string(viewed.sections) + ")\n"));
    return kExitRefused;
  }
  return ExitStatus();
}

// ---------------------------------------------------------------------------
// The command line

enum class Mode { Routine, Batch, Sections, Dump, Help, Version };

struct CommandLine {
  std::optional<Mode> mode;
  bool existing = false;
  std::optional<tool::Format> format;
  std::optional<std::uint64_t> index;
  std::vector<std::string> operands;  // the routine and its arguments, or the mode's
};

// Takes the option `words[i]` into `command` (moving `i` past a value
// given as the next word); the reason when it is none.
std::string TakeOption(const std::vector<std::string>& words, std::size_t& i,
                       CommandLine& command) {
  static const std::unordered_map<std::string_view, Mode> kModes = {
      {"--batch", Mode::Batch}, {"--sections", Mode::Sections}, {"--dump", Mode::Dump},
      {"--help", Mode::Help},   {"--version", Mode::Version}};
  const std::string& word = words[i];
  const std::size_t equals = word.find('=');
  const std::string name = word.substr(0, equals);
  // The option's value: after "=", or the next word.
  std::string given;
  const auto value = [&] {
    if (equals != std::string::npos) {
      given = word.substr(equals + 1);
      return true;
    }
    if (i + 1 == words.size()) return false;
    given = words[++i];
    return true;
  };
  if (const auto mode = kModes.find(name); mode != kModes.end() && equals == std::string::npos) {
    if (command.mode) return name + " cannot go with another form" + std::string(kSeeHelp);
    command.mode = mode->second;
  } else if (word == kExisting) {
    command.existing = true;
  } else if (name == "--format") {
    tool::Format format;
    if (!value() || !tool::FormatNamed(given, format)) {
      return "--format must be lines, tsv or json, not " + platform::Escaped(given);
    }
    command.format = format;
  } else if (name == "--index") {
    std::uint64_t index = 0;
    if (!value() || !ParseWhole(given, index)) {
      return "--index must be a decimal integer from 0 up, not " + platform::Escaped(given);
    }
    command.index = index;
  } else {
    return "unknown option: " + platform::Escaped(word) + std::string(kSeeHelp);
  }
  return {};
}

// Whether the options and operands make the form `command` chose; the
// reason when they do not.
std::string CheckForm(const CommandLine& command) {
  if (!command.mode) return "no routine given" + std::string(kSeeHelp);
  const Mode mode = *command.mode;
  if (command.existing && mode != Mode::Routine && mode != Mode::Batch) {
    return "--existing goes before a routine or --batch";
  }
  if ((command.format || command.index) && mode != Mode::Dump) {
    return std::string(command.format ? "--format" : "--index") + " goes with --dump";
  }
  const std::size_t n = command.operands.size();
  switch (mode) {
    case Mode::Batch:
      if (n != 1) return "--batch takes one FILE";
      break;
    case Mode::Sections:
      if (n != 1) return "--sections takes one FILE";
      break;
    case Mode::Dump:
      if (n < 1 || n > 2 || (n == 2 && command.index)) {
        return "--dump takes FILE, and SECTION or --index N";
      }
      break;
    case Mode::Help:
      if (n > 1) return "--help takes at most one ROUTINE";
      if (n == 1 && !ini::FindRoutine(command.operands[0])) {
        return "unknown routine: " + platform::Escaped(command.operands[0]) + std::string(kSeeHelp);
      }
      break;
    case Mode::Version:
      if (n != 0) return "--version takes nothing";
      break;
    case Mode::Routine:
      break;
  }
  return {};
}

// The options before a routine's name, and everywhere among the operands of
// the other forms up to a "--"; once a routine is named, every word after
// it is its argument. Gives the reason when the words are no command.
std::string Parse(const std::vector<std::string>& words, CommandLine& command) {
  bool options = true;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (options && word == "--") {
      options = false;
    } else if (options && word.starts_with("--")) {
      if (std::string error = TakeOption(words, i, command); !error.empty()) return error;
    } else if (!command.mode) {  // a routine's name: the rest are its arguments
      command.mode = Mode::Routine;
      command.operands.assign(words.begin() + static_cast<std::ptrdiff_t>(i), words.end());
      break;
    } else {
      command.operands.push_back(word);
    }
  }
  return CheckForm(command);
}

int Run(const std::vector<std::string>& words) {
  CommandLine command;
  if (const std::string error = Parse(words, command); !error.empty()) return UsageError(error);
  CountBoxes();
  const ini::Absent absent = command.existing ? ini::Absent::Refuse : ini::Absent::Add;
  switch (*command.mode) {
    case Mode::Help: {
      if (command.operands.empty()) {
        gOut.Add(Help());
      } else {
        const Routine& routine = *ini::FindRoutine(command.operands[0]);
        gOut.Add("usage: lintaro-ini " + Synopsis(routine) + "\n");
        gOut.Add(routine.meaning);
      }
      return gOut.Flush() ? kExitAnswered : OutputFailed("nothing was changed");
    }
    case Mode::Version:
      gOut.Add("lintaro-ini " LINTARO_VERSION "\n");
      return gOut.Flush() ? kExitAnswered : OutputFailed("nothing was changed");
    case Mode::Batch:
      return RunBatch(command.operands[0], absent);
    case Mode::Sections:
      return RunView(command.operands[0], true, {}, tool::Format::Lines);
    case Mode::Dump: {
      tool::Selection selection;
      if (command.index) {
        selection.kind = tool::Selection::Kind::Index;
        selection.index = *command.index;
      } else if (command.operands.size() == 2) {
        selection.kind = tool::Selection::Kind::Name;
        selection.name = command.operands[1];
      }
      return RunView(command.operands[0], false, selection,
                     command.format.value_or(tool::Format::Lines));
    }
    case Mode::Routine:
      break;
  }
  return RunOne(command.operands, absent);
}

}  // namespace

int main(int argc, char** argv) {
  tool::GuardStandardStreams();
  platform::IgnoreBrokenPipe();
  return Run(platform::Arguments(argc, argv));
}
