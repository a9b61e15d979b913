// lintaro-ini: runs INI toolkit routines from a shell and prints their
// results; prints a file's sections, or its sections with their keys;
// changes a file by many calls, or by a mod file's keys, as one change.
//
//   lintaro-ini [OPTIONS] ROUTINE ARG...     arguments in the routine's own order
//   lintaro-ini [OPTIONS] --batch FILE       one call per line of stdin, FILE changed as one
//   lintaro-ini [OPTIONS] --merge FILE [MOD] MOD's key lines put into FILE, as one change
//   lintaro-ini [--game] --sections FILE     every section line's name
//   lintaro-ini [--game] --dump [--format=F] FILE [SECTION | --index N]
//   lintaro-ini -h | --help [ROUTINE] | --version
//
// A result goes to stdout as one line: true/false, a decimal integer, or the
// text as it is. Message boxes go to stderr, one line each (PrintBoxes).
// The exit status follows one rule for every form (command.h).
//
// This file is the program: its standard streams, what its forms share
// (command.h), its single calls and views, and its command line; --batch
// and --merge are changes.cpp's, and the views' printing dump.cpp's.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "command.h"
#include "dump.h"
#include "filechange.h"
#include "ini.h"
#include "inifile.h"
#include "messagebox.h"
#include "platform.h"

namespace tool {

// ---------------------------------------------------------------------------
// The standard streams, written and read with the seam's plain calls: the
// command starts without iostream's set-up, since scripts and benchmarks run
// it once per query.

Output gOut;

void Output::WriteOut() {
  if (!error_) {
    error_ = platform::WriteStandard(platform::Stream::Output, std::string_view(block_.data(), used_));
  }
  used_ = 0;
}

void WriteErr(std::string_view text) { platform::WriteStandard(platform::Stream::Error, text); }

void GuardStandardStreams() {
  if (platform::GuardStandardStreams()) gOut.MarkClosed();
}

Input::Read Input::Next(std::string& line) {
  line.clear();
  for (;;) {
    const char* begin = block_.data() + begin_;
    if (const void* lf = std::memchr(begin, '\n', end_ - begin_)) {
      const std::size_t n = static_cast<const char*>(lf) - begin;
      line.append(begin, n);
      begin_ += n + 1;
      break;
    }
    line.append(begin, end_ - begin_);
    begin_ = end_ = 0;
    if (!Fill()) return line.empty() ? Read::End : Read::CutShort;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return Read::Line;
}

bool Input::Fill() {
  gOut.Flush();
  std::size_t n = 0;
  if (platform::ReadStandardInput(block_.data(), kSize, n) || n == 0) return false;
  end_ = n;
  return true;
}

// Reads what comes next into the ring, behind the bytes kept; false at the
// end of the input.
bool StandardInput::Fill() {
  if (ended_) return false;
  const std::size_t at = static_cast<std::size_t>(end_ % kSize);
  std::size_t n = 0;
  // A read at a time takes a little of the ring, so the rest keeps the
  // bytes before it.
  if (const std::error_code error =
          platform::ReadStandardInput(ring_.data() + at, std::min(kSize - at, kRead), n)) {
    throw std::runtime_error("cannot read standard input: " + error.message());
  }
  if (n == 0) {
    ended_ = true;
    return false;
  }
  end_ += n;
  return true;
}

std::size_t StandardInput::ReadAt(std::uint64_t offset, char* buffer, std::size_t size) {
  while (offset >= end_ && Fill()) {
  }
  if (offset >= end_ || size == 0) return 0;
  if (end_ - offset > kSize) {
    throw std::runtime_error("standard input: a line of more than " +
                             std::to_string(kSize >> 20) +
                             " MiB read again from standard input is past what is kept of it;"
                             " give the file's path instead");
  }
  // Up to the end of what was read, and of the ring.
  const std::size_t at = static_cast<std::size_t>(offset % kSize);
  const std::size_t n = static_cast<std::size_t>(
      std::min<std::uint64_t>({size, end_ - offset, kSize - at}));
  std::memcpy(buffer, ring_.data() + at, n);
  return n;
}

// ---------------------------------------------------------------------------
// What the forms share: exit statuses, boxes, calls, dry runs

namespace {

int gBoxes = 0;

}  // namespace

void PrintBoxes() {
  platform::SetMessageBoxHandler([](const platform::MessageBoxRequest& box) {
    ++gBoxes;
    gOut.Flush();
    WriteErr("lintaro-ini: " + platform::ShownAsText(box, " ") + "\n");
  });
}

int Boxes() { return gBoxes; }

int ExitStatus(bool changedSinceRead) {
  if (changedSinceRead) return kExitChanged;
  return gBoxes > 0 ? kExitRefused : kExitAnswered;
}

int UsageError(std::string_view reason) {
  WriteErr("lintaro-ini: " + std::string(reason) + "\n");
  return kExitUsage;
}

int Failed(const std::exception& error) {
  gOut.Flush();
  WriteErr("lintaro-ini: " + std::string(error.what()) + "\n");
  return kExitRefused;
}

int OutputFailed(std::string_view whatBecame) {
  WriteErr("lintaro-ini: cannot write to standard output: " + gOut.error().message() + "; " +
           std::string(whatBecame) + "\n");
  return kExitRefused;
}

std::string Shown(const ini::Answer& answer) {
  struct Line {
    std::string operator()(bool result) const { return result ? "true" : "false"; }
    std::string operator()(std::int16_t result) const { return std::to_string(result); }
    std::string operator()(std::int32_t result) const { return std::to_string(result); }
    std::string operator()(const std::string& result) const { return result; }
  };
  return std::visit(Line{}, answer);
}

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

bool Bytes::Open(const std::string& path, bool game) {
  if (path == kStandardInput) {
    source_ = &input_.emplace();
  } else {
    source_ = &version_.emplace(path);
    if (version_->kind() != filechange::FileKind::Regular) return false;
  }
  if (game) source_ = &game_.emplace(*source_);
  return true;
}

int PrintDryRun(ini::OneFile& file) {
  gOut.Add(file.Diff(platform::Escaped(file.path())));
  if (!gOut.Flush()) return OutputFailed("nothing written (a dry run)");
  return ExitStatus(file.conflicted());
}

}  // namespace tool

namespace {

using namespace tool;

// --help: the command's forms, its options, the exit status, and one line
// per routine with its arguments.
std::string Help() {
  std::string help =
      "usage: lintaro-ini [--existing] [--game] [--dry-run] [--wait SECONDS] ROUTINE ARG...\n"
      "       lintaro-ini [--existing] [--dry-run] [--wait SECONDS] --batch FILE < CALLS\n"
      "       lintaro-ini [--existing] [--dry-run] [--wait SECONDS] --merge FILE [MOD]\n"
      "       lintaro-ini [--game] --sections FILE\n"
      "       lintaro-ini [--game] --dump [--format=lines|tsv|json] FILE [SECTION | --index N]\n"
      "       lintaro-ini -h | --help [ROUTINE] | --version\n"
      "Runs one INI toolkit routine and prints its result (true/false, a number or\n"
      "text). What a routine refuses is printed on standard error as one line,\n"
      "\"lintaro-ini: TITLE: TEXT\", the box's line break shown as a space.\n"
      "A PATH or FILE of - is standard input, for a query, --sections and --dump.\n"
      "SECTION-INDEX and KEY-INDEX are 0-based decimal integers from -32768 to 32767.\n"
      "Where a section name repeats, the routines that take a SECTION use its first.\n"
      "--existing  a query of a SECTION or KEY that the file does not hold shows the\n"
      "            check's box (exit 1); an edit that would add one (ProfilePut,\n"
      "            --merge) is refused with that box, nothing written.\n"
      "--game      a query, --sections or --dump reads each line as the game does:\n"
      "            the text from the first \";\" on is a comment, spaces and tabs\n"
      "            around names and values are trimmed, and a line that is then\n"
      "            empty is none; quotes are kept as they stand.\n"
      "--dry-run   an edit, --batch or --merge writes nothing: after its answers it\n"
      "            prints the change as a unified diff of FILE, each line in its own\n"
      "            bytes, and exits as the change would have.\n"
      "--wait S    an edit, --batch or --merge waits at most S seconds (default 10,\n"
      "            0: not at all) for another writer of FILE, then gives \"Busy\".\n"
      "--batch     reads one call per line from standard input (ROUTINE ARG..., PATH\n"
      "            left out, quoted as in a shell; a word beginning with # starts a\n"
      "            comment; every line ends with a line break), answers each from\n"
      "            FILE as read once, and writes every change at the end as one change\n"
      "            of FILE. An edit's 1 means accepted into the batch; the exit status\n"
      "            says whether FILE was written. The first call that shows a box ends\n"
      "            the batch, FILE untouched.\n"
      "--merge     puts every key line of MOD (standard input when MOD is - or left\n"
      "            out) into FILE as ProfilePut does, in MOD's order, as one change\n"
      "            (exit status as for a batch). MOD is read as the game reads it: its\n"
      "            comments and blank lines are not copied. Prints \"N changed, M added\".\n"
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
      "written; 2 a usage error; 3 FILE changed since a batch or merge read it\n"
      "(nothing written).\n"
      "Routines (lintaro-ini --help ROUTINE says what one does):\n";
  for (const ini::Routine& routine : ini::kRoutines) help += "  " + Synopsis(routine) + "\n";
  return help;
}

// ---------------------------------------------------------------------------
// Single calls and whole-file views

// Runs `call` and gives its answer: an edit as a dry run or on its path; a
// query on its path, or on what Bytes reads where that is not the file as
// it stands.
std::string Answer(const Call& call, const std::string& path, const Options& options,
                   std::optional<ini::OneFile>& dryRun) {
  const ini::Routine& routine = *call.routine;
  if (routine.effect == ini::Effect::Edits && options.dryRun) {
    return Shown(routine.call(dryRun.emplace(path, ini::OneFile::Writing::DryRun), call.args));
  }
  if (!routine.takesFile || (path != kStandardInput && !options.game)) {
    return Shown(routine.call(path, call.args));
  }
  Bytes bytes;
  // A path that names no file: the routine's own file check says so.
  if (!bytes.Open(path, options.game)) return Shown(routine.call(path, call.args));
  return Shown(routine.call(ini::Target(bytes.source(), path), call.args));
}

int RunOne(const std::vector<std::string>& words, const Options& options) {
  Call call = Prepare(words[0], words.data() + 1, words.size() - 1, true, options.absent);
  if (!call.error.empty()) return UsageError(call.error);
  static const std::string kNoPath;
  const std::string& path = call.path ? *call.path : kNoPath;
  // The result is printed only after the routine returns, so an error leaves
  // stdout empty.
  std::optional<ini::OneFile> dryRun;
  std::string answer;
  try {
    answer = Answer(call, path, options, dryRun);
  } catch (const std::exception& error) {
    return Failed(error);
  }
  gOut.Add(answer);
  gOut.Add('\n');
  if (dryRun) return PrintDryRun(*dryRun);
  if (!gOut.Flush()) {
    const bool made = call.routine->effect == ini::Effect::Edits && answer == "1";
    return OutputFailed(made ? "the change to " + platform::Escaped(path) + " was made"
                             : "nothing was changed");
  }
  return ExitStatus();
}

// --sections, or --dump with `selection` in `format`.
int RunView(const std::string& path, bool sections, const Selection& selection, Format format,
            const Options& options) {
  Viewed viewed;
  try {
    Bytes bytes;
    if (!bytes.Open(path, options.game)) {
      ini::FileCheck(path);
      return ExitStatus();
    }
    viewed = sections ? PrintSections(bytes.source())
                      : PrintDump(bytes.source(), selection, format);
  } catch (const std::exception& error) {
    return Failed(error);
  }
  if (!gOut.Flush()) return OutputFailed("nothing was changed");
  if (!viewed.found) {
    const std::string file = platform::Escaped(path);
    WriteErr("lintaro-ini: " +
             (selection.kind == Selection::Kind::Name
                  ? file + ": no section line [" + platform::Escaped(selection.name) + "]\n"
                  : file + ": no section line at index " + std::to_string(selection.index) +
                        " (it has " + std::to_string(viewed.sections) + ")\n"));
    return kExitRefused;
  }
  return ExitStatus();
}

// ---------------------------------------------------------------------------
// The command line

enum class Mode { Routine, Batch, Merge, Sections, Dump, Help, Version };

struct CommandLine {
  std::optional<Mode> mode;
  bool existing = false;
  bool dryRun = false;
  bool game = false;
  std::optional<std::chrono::milliseconds> wait;
  std::optional<Format> format;
  std::optional<std::uint64_t> index;
  std::vector<std::string> operands;  // the routine and its arguments, or the mode's
};

// The longest --wait: a day.
constexpr std::uint64_t kLongestWait = 86400;

// "S" or "S.F" (up to three decimals) as a wait of at most a day.
bool ParseSeconds(std::string_view text, std::chrono::milliseconds& wait) {
  const std::size_t dot = text.find('.');
  std::uint64_t whole = 0, thousandths = 0;
  if (!ParseWhole(text.substr(0, dot), whole) || whole > kLongestWait) return false;
  if (dot != std::string_view::npos) {
    const std::string_view fraction = text.substr(dot + 1);
    if (fraction.empty() || fraction.size() > 3 || !ParseWhole(fraction, thousandths) ||
        fraction[0] == '-') {
      return false;
    }
    for (std::size_t i = fraction.size(); i < 3; ++i) thousandths *= 10;
  }
  wait = std::chrono::milliseconds(whole * 1000 + thousandths);
  return wait.count() <= static_cast<std::int64_t>(kLongestWait * 1000);
}

// Takes the option `words[i]` into `command` (moving `i` past a value
// given as the next word); the reason when it is none.
std::string TakeOption(const std::vector<std::string>& words, std::size_t& i,
                       CommandLine& command) {
  static const std::unordered_map<std::string_view, Mode> kModes = {
      {"--batch", Mode::Batch}, {"--merge", Mode::Merge}, {"--sections", Mode::Sections},
      {"--dump", Mode::Dump},   {"--help", Mode::Help},   {"-h", Mode::Help},
      {"--version", Mode::Version}};
  static const std::unordered_map<std::string_view, bool CommandLine::*> kFlags = {
      {"--existing", &CommandLine::existing},
      {"--dry-run", &CommandLine::dryRun},
      {"--game", &CommandLine::game}};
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
  } else if (const auto flag = kFlags.find(word); flag != kFlags.end()) {
    command.*(flag->second) = true;
  } else if (name == "--format") {
    Format format;
    if (!value() || !FormatNamed(given, format)) {
      return "--format must be lines, tsv or json, not " + platform::Escaped(given);
    }
    command.format = format;
  } else if (name == "--index") {
    std::uint64_t index = 0;
    if (!value() || !ParseWhole(given, index)) {
      return "--index must be a decimal integer from 0 up, not " + platform::Escaped(given);
    }
    command.index = index;
  } else if (name == "--wait") {
    std::chrono::milliseconds wait{};
    if (!value() || !ParseSeconds(given, wait)) {
      return "--wait must be a number of seconds from 0 to " + std::to_string(kLongestWait) +
             " (at most 3 decimals), not " + platform::Escaped(given);
    }
    command.wait = wait;
  } else {
    return "unknown option: " + platform::Escaped(word) + std::string(kSeeHelp);
  }
  return {};
}

// What the options may go with, by what they do: whether the form edits
// (`edits`), asks (`asks`), or neither.
std::string CheckOptions(const CommandLine& command, bool edits, bool asks) {
  const Mode mode = *command.mode;
  const bool changes = edits || mode == Mode::Batch || mode == Mode::Merge;
  if (command.existing && mode != Mode::Routine && !changes) {
    return "--existing goes before a routine, --batch or --merge";
  }
  if (command.dryRun && !changes) return "--dry-run goes before an edit, --batch or --merge";
  if (command.wait && !changes) return "--wait goes before an edit, --batch or --merge";
  if (command.game && !asks && mode != Mode::Sections && mode != Mode::Dump) {
    return "--game goes before a query, --sections or --dump";
  }
  if ((command.format || command.index) && mode != Mode::Dump) {
    return std::string(command.format ? "--format" : "--index") + " goes with --dump";
  }
  return {};
}

// Whether the options and operands make the form `command` chose; the
// reason when they do not.
std::string CheckForm(const CommandLine& command) {
  if (!command.mode) return "no routine given" + std::string(kSeeHelp);
  const Mode mode = *command.mode;
  const std::vector<std::string>& operands = command.operands;
  const std::size_t n = operands.size();
  const ini::Routine* routine = mode == Mode::Routine ? ini::FindRoutine(operands[0]) : nullptr;
  const bool edits = routine && routine->effect == ini::Effect::Edits;
  if (std::string error = CheckOptions(command, edits, routine && !edits); !error.empty()) {
    return error;
  }
  switch (mode) {
    case Mode::Batch:
      if (n != 1) return "--batch takes one FILE";
      if (operands[0] == kStandardInput) {
        return "--batch reads its calls from standard input: FILE cannot be -";
      }
      break;
    case Mode::Merge:
      if (n < 1 || n > 2) return "--merge takes FILE, and MOD";
      if (operands[0] == kStandardInput) return "--merge changes FILE: it cannot be - (MOD can)";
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
      if (n == 1 && !ini::FindRoutine(operands[0])) {
        return "unknown routine: " + platform::Escaped(operands[0]) + std::string(kSeeHelp);
      }
      break;
    case Mode::Version:
      if (n != 0) return "--version takes nothing";
      break;
    case Mode::Routine:
      if (edits && n > 1 && operands[1] == kStandardInput) {
        return operands[0] + " changes its file: standard input (-) cannot be changed";
      }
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
    } else if (options && (word.starts_with("--") || word == "-h")) {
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
  PrintBoxes();
  if (command.wait) filechange::SetTurnWait(*command.wait);
  Options options;
  options.absent = command.existing ? ini::Absent::Refuse : ini::Absent::Allow;
  options.dryRun = command.dryRun;
  options.game = command.game;
  const std::vector<std::string>& operands = command.operands;
  switch (*command.mode) {
    case Mode::Help: {
      if (operands.empty()) {
        gOut.Add(Help());
      } else {
        const ini::Routine& routine = *ini::FindRoutine(operands[0]);
        gOut.Add("usage: lintaro-ini " + Synopsis(routine) + "\n");
        gOut.Add(routine.meaning);
      }
      return gOut.Flush() ? kExitAnswered : OutputFailed("nothing was changed");
    }
    case Mode::Version:
      gOut.Add("lintaro-ini " LINTARO_VERSION "\n");
      return gOut.Flush() ? kExitAnswered : OutputFailed("nothing was changed");
    case Mode::Batch:
      return RunBatch(operands[0], options);
    case Mode::Merge:
      return RunMerge(operands[0], operands.size() == 2 ? operands[1] : "-", options);
    case Mode::Sections:
      return RunView(operands[0], true, {}, Format::Lines, options);
    case Mode::Dump: {
      Selection selection;
      if (command.index) {
        selection.kind = Selection::Kind::Index;
        selection.index = *command.index;
      } else if (operands.size() == 2) {
        selection.kind = Selection::Kind::Name;
        selection.name = operands[1];
      }
      return RunView(operands[0], false, selection, command.format.value_or(Format::Lines),
                     options);
    }
    case Mode::Routine:
      break;
  }
  return RunOne(operands, options);
}

}  // namespace

int main(int argc, char** argv) {
  tool::GuardStandardStreams();
  platform::IgnoreBrokenPipe();
  return Run(platform::Arguments(argc, argv));
}
