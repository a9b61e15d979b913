// lintaro-ini's changes of one file: --batch (calls read from standard
// input) and --merge (the key lines of a mod file), each made as one change
// of the file, or planned and shown with --dry-run.
#include <array>
#include <optional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "command.h"
#include "filechange.h"
#include "inifile.h"
#include "messagebox.h"
#include "platform.h"

namespace tool {
namespace {

// A batch line or word longer than this gives its memory back after its call.
constexpr std::size_t kLongLine = 1 << 20;

constexpr std::string_view kExisting = "--existing";

ini::OneFile::Writing WritingOf(const Options& options) {
  return options.dryRun ? ini::OneFile::Writing::DryRun : ini::OneFile::Writing::Commit;
}

// The end of a change of `file`: with --dry-run the diff of what it would
// write, else the change written (its box when it cannot be).
int Finish(ini::OneFile& file, const Options& options, const std::string& nothingWritten) {
  if (!gOut.Flush()) return OutputFailed(nothingWritten);
  if (options.dryRun) return PrintDryRun(file);
  if (const std::error_code error = file.Commit()) {
    platform::ShowMessageBox(platform::PathReason(file.path(), error), "Write Failed",
                             platform::kIconCritical);
    return ExitStatus(error == filechange::Errc::ChangedSinceRead);
  }
  return ExitStatus();
}

// ---------------------------------------------------------------------------
// Batch lines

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

}  // namespace

int RunBatch(const std::string& path, const Options& options) {
  const auto stop = [&](std::size_t lineNumber, const std::string& reason) {
    gOut.Flush();  // the answers before the line first
    return UsageError("line " + std::to_string(lineNumber) + ": " + reason);
  };
  const auto nothingWritten = "nothing written to " + platform::Escaped(path);

  try {
    ini::OneFile file(path, WritingOf(options));
    Input input;
    std::vector<std::string> words;
    std::size_t count = 0;
    std::string line;
    for (std::size_t number = 1;; ++number) {
      const Input::Read read = input.Next(line);
      if (read == Input::Read::End) break;
      if (read == Input::Read::CutShort) {
        // The program feeding the batch ended in the middle of a call.
        return stop(number, "the input ends inside this line, without its line break; " +
                                nothingWritten);
      }
      const bool split = SplitWords(line, words, count);
      // A long line's memory goes before the call runs.
      if (line.capacity() > kLongLine) std::string().swap(line);
      if (!split) return stop(number, "unclosed quote");
      std::size_t first = 0;
      ini::Absent lineAbsent = options.absent;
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
      if (Boxes() > 0) return ExitStatus(file.conflicted());  // its box said why
      gOut.Add(answer);
      gOut.Add('\n');
      if (gOut.failed()) return OutputFailed(nothingWritten);
      // Words as long as a line may be give their memory back too.
      for (std::size_t i = 0; i < count; ++i) {
        if (words[i].capacity() > kLongLine) std::string().swap(words[i]);
      }
    }
    return Finish(file, options, nothingWritten);
  } catch (const std::exception& error) {
    return Failed(error);
  }
}

int RunMerge(const std::string& path, const std::string& mod, const Options& options) {
  const auto nothingWritten = "nothing written to " + platform::Escaped(path);
  try {
    // MOD as the game reads it: its comments, blank lines and blanks around
    // names and values are no part of what is put.
    Bytes modBytes;
    if (!modBytes.Open(mod, true)) {
      ini::FileCheck(mod);
      return ExitStatus();
    }
    inifile::LineReader reader(modBytes.source());

    ini::OneFile file(path, WritingOf(options));
    std::optional<std::string> section;
    // Each key put, in FILE before the merge: its value, or none.
    std::map<std::pair<std::string, std::string>, std::optional<std::string>> before;
    inifile::Line line;
    while (reader.Next(line)) {
      if (line.IsSection()) {
        section = reader.Text(line, 1, line.length() - 2);
        continue;
      }
      const std::string key = reader.Text(line, 0, line.eq);
      const std::string value = reader.Text(line, line.eq + 1);
      if (!section) {
        gOut.Flush();
        return UsageError(platform::Escaped(mod == kStandardInput ? "standard input" : mod) +
                          ": the key line " + platform::Escaped(key) + "=" +
                          platform::Escaped(value.substr(0, 40)) +
                          " comes before any section line; " + nothingWritten);
      }
      if (auto [at, first] = before.try_emplace({*section, key}); first &&
          ini::SectionExists(file, *section) && ini::KeyExists(file, *section, key)) {
        at->second = ini::GetKeyValue(file, *section, key);
      }
      if (!ini::ProfilePut(file, *section, key, value, options.absent)) {
        return ExitStatus(file.conflicted());  // its box said why
      }
    }
    std::size_t changed = 0, added = 0;
    for (const auto& [name, value] : before) {
      if (!value) {
        ++added;
      } else if (ini::GetKeyValue(file, name.first, name.second) != *value) {
        ++changed;
      }
    }
    gOut.Add(std::to_string(changed) + " changed, " + std::to_string(added) + " added\n");
    return Finish(file, options, nothingWritten);
  } catch (const std::exception& error) {
    return Failed(error);
  }
}

}  // namespace tool
