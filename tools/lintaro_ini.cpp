// lintaro-ini: runs INI toolkit routines from a shell and prints their results.
//
//   lintaro-ini ROUTINE ARG...   arguments in the routine's own order
//   lintaro-ini --batch FILE     one call per line of stdin, FILE changed as one
//   lintaro-ini --help           lists the routines with their arguments
//   lintaro-ini --version
//
// A result goes to stdout as one line: true/false, a decimal integer, or the
// text as it is. Message boxes go to stderr as "title: text" through the
// platform's default handler. Exit status: 0 when the routine ran, whatever it
// gave; 1 when it threw (a file that cannot be read, a count that overflows);
// 2 for a usage error. A batch exits 1, FILE untouched, at its first box.
//
// Only cstdio is used for output, so the command starts without iostream's
// set-up; it is run once per query from scripts and benchmarks.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "ini.h"
#include "inifile.h"
#include "platform.h"

namespace {

constexpr int kExitRan = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// An argument is text, or an index: a 16-bit signed integer in decimal.
enum class Kind { Text, Index };

struct Param {
  std::string_view name;
  Kind kind;
};

constexpr Param kPath{"PATH", Kind::Text};
constexpr Param kLine{"LINE", Kind::Text};
constexpr Param kSection{"SECTION", Kind::Text};
constexpr Param kKey{"KEY", Kind::Text};
constexpr Param kValue{"VALUE", Kind::Text};
constexpr Param kOldName{"OLD-SECTION", Kind::Text};
constexpr Param kNewName{"NEW-SECTION", Kind::Text};
constexpr Param kOldKey{"OLD-KEY", Kind::Text};
constexpr Param kNewKey{"NEW-KEY", Kind::Text};
constexpr Param kSectionIndex{"SECTION-INDEX", Kind::Index};
constexpr Param kKeyIndex{"KEY-INDEX", Kind::Index};

// The routine's arguments after parsing: Text(i) is the i-th as given,
// Index(i) its value when the i-th parameter is an index.
class Args {
 public:
  Args(std::vector<std::string> text, std::vector<std::int16_t> index)
      : text_(std::move(text)), index_(std::move(index)) {}
  const std::string& Text(std::size_t i) const { return text_[i]; }
  std::int16_t Index(std::size_t i) const { return index_[i]; }

 private:
  std::vector<std::string> text_;
  std::vector<std::int16_t> index_;
};

// A routine's result as the line printed for it.
std::string Show(bool result) { return result ? "true" : "false"; }
std::string Show(std::int16_t result) { return std::to_string(result); }
std::string Show(std::int32_t result) { return std::to_string(result); }
std::string Show(std::string result) { return result; }

struct Routine {
  std::string_view name;
  std::vector<Param> params;
  std::string (*call)(const Args&);
};

// One row per routine, in the header's order. The checks (FileCheck and the
// rest) are left out: they guard the routines, and each routine shows their
// boxes when it runs them.
const std::vector<Routine>& Routines() {
  static const std::vector<Routine> routines = {
      {"IsSectionLine", {kLine}, [](const Args& a) { return Show(ini::IsSectionLine(a.Text(0))); }},
      {"IsKeyLine", {kLine}, [](const Args& a) { return Show(ini::IsKeyLine(a.Text(0))); }},
      {"NumSections", {kPath}, [](const Args& a) { return Show(ini::NumSections(a.Text(0))); }},
      {"NumKeyLines", {kPath}, [](const Args& a) { return Show(ini::NumKeyLines(a.Text(0))); }},
      {"SectionExists", {kPath, kSection},
       [](const Args& a) { return Show(ini::SectionExists(a.Text(0), a.Text(1))); }},
      {"ProfileGet", {kPath, kSection, kKey},
       [](const Args& a) { return Show(ini::ProfileGet(a.Text(0), a.Text(1), a.Text(2))); }},
      {"ProfilePut", {kPath, kSection, kKey, kValue},
       [](const Args& a) {
         return Show(ini::ProfilePut(a.Text(0), a.Text(1), a.Text(2), a.Text(3)));
       }},
      {"GetSection", {kPath, kSectionIndex},
       [](const Args& a) { return Show(ini::GetSection(a.Text(0), a.Index(1))); }},
      {"GetSectionIndex", {kPath, kSection},
       [](const Args& a) { return Show(ini::GetSectionIndex(a.Text(0), a.Text(1))); }},
      {"NumKeys", {kPath, kSection},
       [](const Args& a) { return Show(ini::NumKeys(a.Text(0), a.Text(1))); }},
      {"DeleteSection", {kPath, kSection},
       [](const Args& a) { return Show(ini::DeleteSection(a.Text(0), a.Text(1))); }},
      {"RenameSection", {kPath, kOldName, kNewName},
       [](const Args& a) { return Show(ini::RenameSection(a.Text(0), a.Text(1), a.Text(2))); }},
      {"KeyExists", {kPath, kSection, kKey},
       [](const Args& a) { return Show(ini::KeyExists(a.Text(0), a.Text(1), a.Text(2))); }},
      {"KeyExists2", {kPath, kSectionIndex, kKey},
       [](const Args& a) { return Show(ini::KeyExists2(a.Text(0), a.Index(1), a.Text(2))); }},
      {"GetKeyValue", {kPath, kSection, kKey},
       [](const Args& a) { return Show(ini::GetKeyValue(a.Text(0), a.Text(1), a.Text(2))); }},
      {"GetKey", {kPath, kSection, kKeyIndex},
       [](const Args& a) { return Show(ini::GetKey(a.Text(0), a.Text(1), a.Index(2))); }},
      {"GetKey2", {kPath, kSectionIndex, kKeyIndex},
       [](const Args& a) { return Show(ini::GetKey2(a.Text(0), a.Index(1), a.Index(2))); }},
      {"GetKeyIndex", {kPath, kSection, kKey},
       [](const Args& a) { return Show(ini::GetKeyIndex(a.Text(0), a.Text(1), a.Text(2))); }},
      {"GetKeyIndex2", {kPath, kSectionIndex, kKey},
       [](const Args& a) { return Show(ini::GetKeyIndex2(a.Text(0), a.Index(1), a.Text(2))); }},
      {"DeleteKey", {kPath, kSection, kKey},
       [](const Args& a) { return Show(ini::DeleteKey(a.Text(0), a.Text(1), a.Text(2))); }},
      {"DeleteKeyValue", {kPath, kSection, kKey},
       [](const Args& a) { return Show(ini::DeleteKeyValue(a.Text(0), a.Text(1), a.Text(2))); }},
      {"RenameKey", {kPath, kSection, kOldKey, kNewKey},
       [](const Args& a) {
         return Show(ini::RenameKey(a.Text(0), a.Text(1), a.Text(2), a.Text(3)));
       }},
  };
  return routines;
}

void Write(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

// The usage: the command's forms, then one line per routine with its arguments.
std::string Usage() {
  std::string usage =
      "usage: lintaro-ini ROUTINE ARG...\n"
      "       lintaro-ini --batch FILE < CALLS\n"
      "       lintaro-ini --help | --version\n"
      "Runs one INI toolkit routine and prints its result (true/false, a number or text).\n"
      "SECTION-INDEX and KEY-INDEX are 0-based decimal integers from -32768 to 32767.\n"
      "--batch reads one call per line from standard input (ROUTINE ARG..., quoted as in\n"
      "a shell, PATH left out), runs them in order on FILE and changes FILE once at the\n"
      "end; the first call that shows a box stops the batch and leaves FILE untouched.\n"
      "Routines:\n";
  for (const Routine& routine : Routines()) {
    usage += "  ";
    usage += routine.name;
    for (const Param& param : routine.params) {
      usage += ' ';
      usage += param.name;
    }
    usage += '\n';
  }
  return usage;
}

int UsageError(std::string_view reason) {
  Write(stderr, "lintaro-ini: ");
  Write(stderr, reason);
  Write(stderr, "\n");
  Write(stderr, Usage());
  return kExitUsage;
}

// The whole decimal text as a 16-bit signed integer ("-" allowed, "+" not).
bool ParseIndex(std::string_view text, std::int16_t& value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end && !text.empty();
}

// The routine named `name` called with `text`, its arguments in order; a
// usage error (as the reason) when the call is not one.
struct Call {
  const Routine* routine = nullptr;
  std::vector<std::string> text;
  std::vector<std::int16_t> index;
};

// The routine of that name, or null.
const Routine* Find(std::string_view name) {
  for (const Routine& routine : Routines())
    if (routine.name == name) return &routine;
  return nullptr;
}

std::string Prepare(std::string_view name, std::vector<std::string> text, Call& call) {
  call.routine = Find(name);
  if (!call.routine) return "unknown routine: " + std::string(name);
  const std::size_t count = text.size();
  if (count != call.routine->params.size())
    return std::string(name) + " takes " + std::to_string(call.routine->params.size()) +
           " argument(s), " + std::to_string(count) + " given";
  call.index.assign(count, 0);
  for (std::size_t i = 0; i < count; ++i) {
    const Param& param = call.routine->params[i];
    if (param.kind == Kind::Index && !ParseIndex(text[i], call.index[i]))
      return std::string(param.name) + " is not a 16-bit decimal integer: " + text[i];
  }
  call.text = std::move(text);
  return {};
}

// The routine's result as its output line.
std::string Perform(Call& call) {
  std::string result = call.routine->call(Args(std::move(call.text), std::move(call.index)));
  result += '\n';
  return result;
}

int Failed(const std::exception& error) {
  Write(stderr, "lintaro-ini: ");
  Write(stderr, error.what());
  Write(stderr, "\n");
  return kExitFailed;
}

// Splits `line` into words as a POSIX shell would quote them: 'single quotes'
// keep everything, "double quotes" let \ escape \ " $ and `, and outside
// quotes \ escapes the next character. False for an unclosed quote.
bool SplitWords(std::string_view line, std::vector<std::string>& words) {
  words.clear();
  std::string word;
  bool inWord = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == ' ' || c == '\t') {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
      continue;
    }
    inWord = true;
    if (c == '\\') {
      if (++i == line.size()) return false;
      word += line[i];
    } else if (c == '\'') {
      const std::size_t close = line.find('\'', i + 1);
      if (close == std::string_view::npos) return false;
      word.append(line.substr(i + 1, close - i - 1));
      i = close;
    } else if (c == '"') {
      for (++i;; ++i) {
        if (i == line.size()) return false;
        if (line[i] == '"') break;
        if (line[i] == '\\' && i + 1 < line.size() &&
            std::string_view("\\\"$`").find(line[i + 1]) != std::string_view::npos) {
          ++i;
        }
        word += line[i];
      }
    } else {
      word += c;
    }
  }
  if (inWord) words.push_back(std::move(word));
  return true;
}

// The next line of `in` without its LF or CR LF; false at the end.
bool ReadLine(std::FILE* in, std::string& line) {
  line.clear();
  int c;
  while ((c = std::getc(in)) != EOF && c != '\n') line += static_cast<char>(c);
  if (c == EOF && line.empty()) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

// Runs the calls on standard input against `file` as one batch.
int RunBatch(const std::string& file) {
  // A call that shows a box ends the batch; boxes still print as usual.
  int boxes = 0;
  platform::MessageBoxHandler print = platform::SetMessageBoxHandler({});
  platform::SetMessageBoxHandler([&](const platform::MessageBoxRequest& box) {
    ++boxes;
    print(box);
  });
  const auto stop = [&](std::size_t lineNumber, const std::string& reason) {
    Write(stderr, "lintaro-ini: line " + std::to_string(lineNumber) + ": " + reason + "\n");
    return kExitUsage;
  };

  try {
    inifile::Batch batch(file);
    std::vector<std::string> words;
    std::string line;
    for (std::size_t number = 1; ReadLine(stdin, line); ++number) {
      if (!SplitWords(line, words)) return stop(number, "unclosed quote");
      if (words.empty() || words[0].starts_with('#')) continue;  // blank or a comment
      const std::string name = words[0];
      std::vector<std::string> text(words.begin() + 1, words.end());
      // FILE stands in for the path the calls leave out.
      const Routine* routine = Find(name);
      if (routine && !routine->params.empty() && routine->params[0].name == kPath.name) {
        text.insert(text.begin(), file);
      }
      Call call;
      if (const std::string reason = Prepare(name, std::move(text), call); !reason.empty()) {
        return stop(number, reason);
      }
      const std::string result = Perform(call);
      if (boxes > 0) return kExitFailed;
      Write(stdout, result);
    }
    if (const std::error_code error = batch.Commit()) {
      platform::ShowMessageBox(platform::MessageText().AddName(file).Add(": " + error.message()),
                               "Write Failed", platform::kIconCritical);
      return kExitFailed;
    }
  } catch (const std::exception& error) {
    return Failed(error);
  }
  return kExitRan;
}

int Run(int argc, char** argv) {
  if (argc < 2) return UsageError("no routine given");
  const std::string_view name = argv[1];
  if (name == "--help") {
    Write(stdout, Usage());
    return kExitRan;
  }
  if (name == "--version") {
    Write(stdout, "lintaro-ini " LINTARO_VERSION "\n");
    return kExitRan;
  }
  if (name == "--batch") {
    if (argc != 3) return UsageError("--batch takes one FILE");
    return RunBatch(argv[2]);
  }

  Call call;
  if (const std::string reason = Prepare(name, std::vector<std::string>(argv + 2, argv + argc), call);
      !reason.empty()) {
    return UsageError(reason);
  }
  // The result is printed only after the routine returns, so an error leaves
  // stdout empty.
  try {
    Write(stdout, Perform(call));
    return kExitRan;
  } catch (const std::exception& error) {
    return Failed(error);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // A terminal's Ctrl-C, a kill or a closed session mid-edit removes the
  // edit's temporary file before the program ends.
  inifile::InstallSignalCleanup();
  return Run(argc, argv);
}
