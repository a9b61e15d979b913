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
// gave; 1 when it threw (a file that cannot be read, a count that overflows),
// when a batch call showed a box, or when standard output could not be
// written; 2 for a usage error; 3 when a batch's file changed since the batch
// read it (nothing written).
//
// Output goes through write(2) from one buffer, so the command starts
// without iostream's set-up; it is run once per query from scripts and
// benchmarks.
#include <fcntl.h>
#include <unistd.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#endif

#include <cerrno>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "filechange.h"
#include "ini.h"
#include "platform.h"

namespace {

constexpr int kExitRan = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitChanged = 3;

// A batch line or word longer than this gives its memory back after its call.
constexpr std::size_t kLongLine = 1 << 20;

// ---------------------------------------------------------------------------
// Standard streams

// Standard output, written from one buffer. A write that fails is kept: the
// command then exits 1 saying why (a full disk, a closed stream), never 0
// with answers lost.
class Output {
 public:
  // An answer line; written out at the latest when Flush() is called.
  void Add(std::string_view text) {
    if (error_) return;
    buffer_.append(text);
    if (buffer_.size() >= 1 << 16) Flush();
  }
  // Writes out what is buffered; false once any write failed.
  bool Flush() {
    std::string_view rest = buffer_;
    while (!error_ && !rest.empty()) {
      const ssize_t n = ::write(STDOUT_FILENO, rest.data(), rest.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) error_ = std::error_code(errno, std::generic_category());
      else rest.remove_prefix(static_cast<std::size_t>(n));
    }
    buffer_.clear();
    return !error_;
  }
  void MarkClosed() { error_ = std::make_error_code(std::errc::bad_file_descriptor); }
  std::error_code error() const { return error_; }

 private:
  std::string buffer_;
  std::error_code error_;
};

Output gOut;

void WriteErr(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

// A standard stream the command was started without is opened on /dev/null,
// so that no file the toolkit opens can take its number and receive answers
// or messages. A closed standard output is remembered: answers cannot reach
// anyone.
// On Windows the streams carry bytes as they are (binary mode), as on Linux:
// no CR added before a LF, no Ctrl-Z taken for the end of the input.
void GuardStandardStreams() {
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
#ifdef _WIN32
    if (::_get_osfhandle(fd) != -1) {
      ::_setmode(fd, _O_BINARY);
      continue;
    }
    const int opened = ::open("NUL", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened >= 0) ::_setmode(opened, _O_BINARY);
#else
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
#endif
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
    if (fd == STDOUT_FILENO) gOut.MarkClosed();
  }
}

// Lines of standard input, read in blocks. Before each read that may wait,
// the answers so far are written out, so a program that sends one call and
// waits for its answer gets it.
class Input {
 public:
  // The next line without its LF or CR LF; false at the end.
  bool Next(std::string& line) {
    line.clear();
    for (;;) {
      const char* begin = block_ + begin_;
      if (const void* lf = std::memchr(begin, '\n', end_ - begin_)) {
        const std::size_t n = static_cast<const char*>(lf) - begin;
        line.append(begin, n);
        begin_ += n + 1;
        break;
      }
      line.append(begin, end_ - begin_);
      begin_ = end_ = 0;
      if (!Fill()) {
        if (line.empty()) return false;
        break;
      }
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
  }

 private:
  bool Fill() {
    gOut.Flush();
    for (;;) {
      const ssize_t n = ::read(STDIN_FILENO, block_, sizeof block_);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      end_ = static_cast<std::size_t>(n);
      return true;
    }
  }

  char block_[1 << 16];
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

// ---------------------------------------------------------------------------
// The routines

// An argument is text, or an index: a 16-bit signed integer in decimal.
enum class Kind { Text, Index };

struct Param {
  std::string_view name;
  Kind kind;
};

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

// The routine's arguments after the path: Text(i) is the i-th as given,
// Index(i) its value when the i-th parameter is an index.
class Args {
 public:
  static constexpr std::size_t kMost = 3;  // no routine takes more after the path

  Args(const std::string* text, const std::array<std::int16_t, kMost>& index)
      : text_(text), index_(index) {}
  const std::string& Text(std::size_t i) const { return text_[i]; }
  std::int16_t Index(std::size_t i) const { return index_[i]; }

 private:
  const std::string* text_;  // the caller's words, which outlive the call
  std::array<std::int16_t, kMost> index_;
};

// A routine's result as the line printed for it.
std::string Show(bool result) { return result ? "true" : "false"; }
std::string Show(std::int16_t result) { return std::to_string(result); }
std::string Show(std::int32_t result) { return std::to_string(result); }
std::string Show(std::string result) { return result; }

struct Routine {
  std::string_view name;
  bool takesPath;  // its first argument is the file's path (left out in a batch)
  bool edits;      // a result of 1 means the file was changed
  std::vector<Param> params;  // after the path
  std::string (*plain)(ini::OnPath&, const Args&);
  std::string (*batch)(ini::OneFile&, const Args&);
};

// A row for the routine that `Call` calls on either target: the same code
// for a single call and for a batch.
template <class Call>
Routine Row(std::string_view name, bool takesPath, bool edits, std::vector<Param> params, Call) {
  return {name, takesPath, edits, std::move(params),
          [](ini::OnPath& file, const Args& a) { return Call{}(file, a); },
          [](ini::OneFile& file, const Args& a) { return Call{}(file, a); }};
}

constexpr bool kPath = true;
constexpr bool kEdits = true;

// One row per routine, in the header's order. The checks (FileCheck and the
// rest) are left out: they guard the routines, and each routine shows their
// boxes when it runs them.
const std::vector<Routine>& Routines() {
  static const std::vector<Routine> routines = {
      Row("IsSectionLine", !kPath, !kEdits, {kLine},
          [](auto&, const Args& a) { return Show(ini::IsSectionLine(a.Text(0))); }),
      Row("IsKeyLine", !kPath, !kEdits, {kLine},
          [](auto&, const Args& a) { return Show(ini::IsKeyLine(a.Text(0))); }),
      Row("NumSections", kPath, !kEdits, {},
          [](auto& f, const Args&) { return Show(f.NumSections()); }),
      Row("NumKeyLines", kPath, !kEdits, {},
          [](auto& f, const Args&) { return Show(f.NumKeyLines()); }),
      Row("SectionExists", kPath, !kEdits, {kSection},
          [](auto& f, const Args& a) { return Show(f.SectionExists(a.Text(0))); }),
      Row("ProfileGet", kPath, !kEdits, {kSection, kKey},
          [](auto& f, const Args& a) { return Show(f.ProfileGet(a.Text(0), a.Text(1))); }),
      Row("ProfilePut", kPath, kEdits, {kSection, kKey, kValue},
          [](auto& f, const Args& a) {
            return Show(f.ProfilePut(a.Text(0), a.Text(1), a.Text(2)));
          }),
      Row("GetSection", kPath, !kEdits, {kSectionIndex},
          [](auto& f, const Args& a) { return Show(f.GetSection(a.Index(0))); }),
      Row("GetSectionIndex", kPath, !kEdits, {kSection},
          [](auto& f, const Args& a) { return Show(f.GetSectionIndex(a.Text(0))); }),
      Row("NumKeys", kPath, !kEdits, {kSection},
          [](auto& f, const Args& a) { return Show(f.NumKeys(a.Text(0))); }),
      Row("DeleteSection", kPath, kEdits, {kSection},
          [](auto& f, const Args& a) { return Show(f.DeleteSection(a.Text(0))); }),
      Row("RenameSection", kPath, kEdits, {kOldName, kNewName},
          [](auto& f, const Args& a) { return Show(f.RenameSection(a.Text(0), a.Text(1))); }),
      Row("KeyExists", kPath, !kEdits, {kSection, kKey},
          [](auto& f, const Args& a) { return Show(f.KeyExists(a.Text(0), a.Text(1))); }),
      Row("KeyExists2", kPath, !kEdits, {kSectionIndex, kKey},
          [](auto& f, const Args& a) { return Show(f.KeyExists2(a.Index(0), a.Text(1))); }),
      Row("GetKeyValue", kPath, !kEdits, {kSection, kKey},
          [](auto& f, const Args& a) { return Show(f.GetKeyValue(a.Text(0), a.Text(1))); }),
      Row("GetKey", kPath, !kEdits, {kSection, kKeyIndex},
          [](auto& f, const Args& a) { return Show(f.GetKey(a.Text(0), a.Index(1))); }),
      Row("GetKey2", kPath, !kEdits, {kSectionIndex, kKeyIndex},
          [](auto& f, const Args& a) { return Show(f.GetKey2(a.Index(0), a.Index(1))); }),
      Row("GetKeyIndex", kPath, !kEdits, {kSection, kKey},
          [](auto& f, const Args& a) { return Show(f.GetKeyIndex(a.Text(0), a.Text(1))); }),
      Row("GetKeyIndex2", kPath, !kEdits, {kSectionIndex, kKey},
          [](auto& f, const Args& a) { return Show(f.GetKeyIndex2(a.Index(0), a.Text(1))); }),
      Row("DeleteKey", kPath, kEdits, {kSection, kKey},
          [](auto& f, const Args& a) { return Show(f.DeleteKey(a.Text(0), a.Text(1))); }),
      Row("DeleteKeyValue", kPath, kEdits, {kSection, kKey},
          [](auto& f, const Args& a) { return Show(f.DeleteKeyValue(a.Text(0), a.Text(1))); }),
      Row("RenameKey", kPath, kEdits, {kSection, kOldKey, kNewKey},
          [](auto& f, const Args& a) {
            return Show(f.RenameKey(a.Text(0), a.Text(1), a.Text(2)));
          }),
  };
  return routines;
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
      "a shell, PATH left out; a word beginning with # starts a comment), runs them in\n"
      "order on FILE as read once, and writes each answer before reading the next call.\n"
      "The first call that changes FILE takes its turn among writers, and the changes\n"
      "are written at the end as one change of FILE; the first call that shows a box\n"
      "stops the batch and leaves FILE untouched.\n"
      "Exit status: 0 the routines ran; 1 a file could not be read or written, a batch\n"
      "call showed a box, or standard output could not be written; 2 a usage error;\n"
      "3 FILE changed since the batch read it (nothing written).\n"
      "Routines:\n";
  for (const Routine& routine : Routines()) {
    usage += "  ";
    usage += routine.name;
    if (routine.takesPath) usage += " PATH";
    for (const Param& param : routine.params) {
      usage += ' ';
      usage += param.name;
    }
    usage += '\n';
  }
  return usage;
}

int UsageError(std::string_view reason) {
  WriteErr("lintaro-ini: " + std::string(reason) + "\n" + Usage());
  return kExitUsage;
}

// The whole decimal text as a 16-bit signed integer ("-" allowed, "+" not).
bool ParseIndex(std::string_view text, std::int16_t& value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end && !text.empty();
}

// The routine of that name, or null.
const Routine* Find(std::string_view name) {
  static const std::unordered_map<std::string_view, const Routine*> byName = [] {
    std::unordered_map<std::string_view, const Routine*> map;
    for (const Routine& routine : Routines()) map.emplace(routine.name, &routine);
    return map;
  }();
  const auto found = byName.find(name);
  return found == byName.end() ? nullptr : found->second;
}

// A routine, its path and its arguments after the path, ready to run; or
// why the call is not one (the names it echoes shown escaped).
struct Call {
  const Routine* routine = nullptr;
  const std::string* path = nullptr;
  std::optional<Args> args;
  std::string error;
};

// `text` holds `count` words, the routine's arguments: the path first when
// `withPath` (a single call) and without it in a batch, where the batch's
// file stands in. The call refers to the words, which must outlive it.
Call Prepare(std::string_view name, const std::string* text, std::size_t count, bool withPath) {
  Call call;
  call.routine = Find(name);
  if (!call.routine) {
    call.error = "unknown routine: " + platform::Escaped(name);
    return call;
  }
  const std::size_t fromPath = withPath && call.routine->takesPath ? 1 : 0;
  const std::size_t wanted = call.routine->params.size() + fromPath;
  if (count != wanted) {
    call.error = std::string(name) + " takes " + std::to_string(wanted) + " argument(s), " +
                 std::to_string(count) + " given";
    return call;
  }
  if (fromPath) call.path = text++;
  std::array<std::int16_t, Args::kMost> index{};
  for (std::size_t i = 0; i < call.routine->params.size(); ++i) {
    const Param& param = call.routine->params[i];
    if (param.kind == Kind::Index && !ParseIndex(text[i], index[i])) {
      call.error = std::string(param.name) + " is not a 16-bit decimal integer: " +
                   platform::Escaped(text[i]);
      return call;
    }
  }
  call.args.emplace(text, index);
  return call;
}

int Failed(const std::exception& error) {
  WriteErr("lintaro-ini: " + std::string(error.what()) + "\n");
  return kExitFailed;
}

// Exit 1 when standard output could not take the answers, saying why, and
// what became of the file.
int OutputFailed(std::string_view whatBecame) {
  WriteErr("lintaro-ini: cannot write to standard output: " + gOut.error().message() + "; " +
           std::string(whatBecame) + "\n");
  return kExitFailed;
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

// Runs the calls on standard input against `path` as one batch.
int RunBatch(const std::string& path) {
  // A call that shows a box ends the batch; boxes still print as usual.
  int boxes = 0;
  platform::MessageBoxHandler print = platform::SetMessageBoxHandler({});
  platform::SetMessageBoxHandler([&](const platform::MessageBoxRequest& box) {
    ++boxes;
    gOut.Flush();  // the answers before it first, as they came
    print(box);
  });
  const auto stop = [&](std::size_t lineNumber, const std::string& reason) {
    gOut.Flush();  // the answers before the line first
    WriteErr("lintaro-ini: line " + std::to_string(lineNumber) + ": " + reason + "\n");
    return kExitUsage;
  };

  try {
    ini::OneFile file(path);
    Input input;
    std::vector<std::string> words;
    std::size_t count = 0;
    std::string line;
    for (std::size_t number = 1; input.Next(line); ++number) {
      const bool split = SplitWords(line, words, count);
      // A long line's memory goes before the call runs.
      if (line.capacity() > kLongLine) std::string().swap(line);
      if (!split) return stop(number, "unclosed quote");
      if (count == 0) continue;  // blank, or a comment
      Call call = Prepare(words[0], words.data() + 1, count - 1, false);
      if (!call.error.empty()) return stop(number, call.error);
      std::string answer = call.routine->batch(file, *call.args);
      if (file.conflicted()) return kExitChanged;  // its box said so
      if (boxes > 0) return kExitFailed;
      gOut.Add(answer);
      gOut.Add("\n");
      // Words as long as a line may be give their memory back too.
      for (std::size_t i = 0; i < count; ++i) {
        if (words[i].capacity() > kLongLine) std::string().swap(words[i]);
      }
    }
    if (!gOut.Flush()) return OutputFailed("nothing written to " + platform::Escaped(path));
    if (const std::error_code error = file.Commit()) {
      platform::ShowMessageBox(platform::PathReason(path, error), "Write Failed",
                               platform::kIconCritical);
      return error == filechange::Errc::ChangedSinceRead ? kExitChanged : kExitFailed;
    }
  } catch (const std::exception& error) {
    gOut.Flush();
    return Failed(error);
  }
  return kExitRan;
}

// ---------------------------------------------------------------------------

int RunOne(std::string_view name, const std::vector<std::string>& arguments) {
  Call call = Prepare(name, arguments.data(), arguments.size(), true);
  if (!call.error.empty()) return UsageError(call.error);
  static const std::string kNoPath;
  const std::string& path = call.path ? *call.path : kNoPath;
  // The result is printed only after the routine returns, so an error leaves
  // stdout empty.
  std::string answer;
  try {
    ini::OnPath file{path};
    answer = call.routine->plain(file, *call.args);
  } catch (const std::exception& error) {
    return Failed(error);
  }
  gOut.Add(answer);
  gOut.Add("\n");
  if (gOut.Flush()) return kExitRan;
  const bool made = call.routine->edits && answer == "1";
  return OutputFailed(made ? "the change to " + platform::Escaped(path) + " was made"
                           : "nothing was changed");
}

int Run(int argc, char** argv) {
  if (argc < 2) return UsageError("no routine given");
  const std::string_view name = argv[1];
  if (name == "--help" || name == "--version") {
    gOut.Add(name == "--help" ? Usage() : "lintaro-ini " LINTARO_VERSION "\n");
    return gOut.Flush() ? kExitRan : OutputFailed("nothing was changed");
  }
  if (name == "--batch") {
    if (argc != 3) return UsageError("--batch takes one FILE");
    return RunBatch(argv[2]);
  }
  return RunOne(name, std::vector<std::string>(argv + 2, argv + argc));
}

}  // namespace

#ifdef _WIN32
// The arguments arrive as UTF-16, so any name reaches the toolkit, in UTF-8.
int wmain(int argc, wchar_t** wargv) {
  GuardStandardStreams();
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, wargv[i], -1, nullptr, 0, nullptr, nullptr);
    std::string argument(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wargv[i], -1, argument.data(), size, nullptr, nullptr);
    arguments.push_back(std::move(argument));
  }
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  return Run(argc, argv.data());
}
#else
int main(int argc, char** argv) {
  GuardStandardStreams();
  return Run(argc, argv);
}
#endif
