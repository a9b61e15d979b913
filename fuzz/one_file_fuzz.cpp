// libFuzzer target: a few routine calls in a row on arbitrary file bytes,
// each a routine of the toolkit's table that takes a file, with arguments
// drawn by their kinds; made once on the file's path and once through a
// OneFile on the same bytes, and once through a dry run's OneFile. Every
// result and every box (title and text) must agree; after the OneFile's
// Commit() the file must hold exactly what the calls on the path left, and
// the dry run's diff, applied to the bytes it read, must make them too,
// while the file stays as it was.
#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "ini.h"
#include "table_cases.h"

namespace {

// The table's routines that take a file.
const std::vector<const ini::Routine*>& FileRoutines() {
  static const std::vector<const ini::Routine*> routines = [] {
    std::vector<const ini::Routine*> list;
    for (const ini::Routine& routine : ini::kRoutines) {
      if (routine.takesFile) list.push_back(&routine);
    }
    return list;
  }();
  return routines;
}

// One call drawn from the input.
struct Call {
  const ini::Routine* routine;
  fuzz::Drawn drawn;
};

// What one call came to: its result and its boxes, each as title and text.
struct Outcome {
  ini::Answer answer;
  std::vector<std::string> boxes;
  bool operator==(const Outcome&) const = default;
};

// The boxes shown, each as title and text.
std::vector<std::string>& Shown() {
  static std::vector<std::string> shown;
  static const bool installed = [] {
    platform::SetMessageBoxHandler([](const platform::MessageBoxRequest& box) {
      shown.push_back(box.title + ": " + box.text);
    });
    return true;
  }();
  (void)installed;
  return shown;
}

// Runs every call on `file` (the path or the OneFile).
std::vector<Outcome> RunAll(ini::Target file, const std::vector<Call>& calls) {
  std::vector<std::string>& shown = Shown();
  std::vector<Outcome> outcomes;
  for (const Call& c : calls) {
    shown.clear();
    ini::Answer answer = c.routine->call(file, c.drawn.args());
    outcomes.push_back({std::move(answer), shown});
  }
  return outcomes;
}

// `before` with the unified diff `diff` applied, as patch applies one:
// none when the diff does not fit the bytes.
std::optional<std::string> Patched(const std::string& before, const std::string& diff) {
  std::vector<std::string> old;  // the lines, each with its terminator
  for (std::size_t at = 0; at < before.size();) {
    const std::size_t lf = before.find('\n', at);
    const std::size_t end = lf == std::string::npos ? before.size() : lf + 1;
    old.push_back(before.substr(at, end - at));
    at = end;
  }
  std::vector<std::string> lines;  // of the diff, without their LF
  for (std::size_t at = 0; at < diff.size();) {
    const std::size_t lf = diff.find('\n', at);
    if (lf == std::string::npos) return std::nullopt;
    lines.push_back(diff.substr(at, lf - at));
    at = lf + 1;
  }
  if (lines.size() < 2 || !lines[0].starts_with("--- ") || !lines[1].starts_with("+++ ")) {
    return std::nullopt;
  }
  std::string after;
  std::size_t next = 0;  // the next old line to copy
  std::string* last = nullptr;  // the side the last line went to, for a "\ No newline"
  std::string dropped;          // where an old line goes
  for (std::size_t i = 2; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.starts_with("@@ -")) {
      std::size_t start = std::stoul(line.substr(4));
      const std::size_t comma = line.find(','), space = line.find(' ', 4);
      const std::size_t count = comma < space ? std::stoul(line.substr(comma + 1)) : 1;
      if (count > 0) --start;  // as diff writes it: the line before an empty range
      if (start < next || start > old.size()) return std::nullopt;
      while (next < start) after += old[next++];
      continue;
    }
    if (line == "\\ No newline at end of file") {
      if (!last || last->empty() || last->back() != '\n') return std::nullopt;
      last->pop_back();
      continue;
    }
    if (line.empty()) return std::nullopt;
    const std::string text = line.substr(1) + "\n";
    if (line[0] == '+') {
      after += text;
      last = &after;
    } else if (line[0] == ' ' || line[0] == '-') {
      if (next >= old.size()) return std::nullopt;
      // The old line is checked as the diff gives it, its own terminator
      // put back where a marker takes it off.
      const std::string& was = old[next++];
      if (was != text && was + "\n" != text) return std::nullopt;
      // A context line's end is the old one's: a marker after it, or after
      // a "-" line, changes nothing written.
      dropped = text;
      last = &dropped;
      if (line[0] == ' ') after += was;
    } else {
      return std::nullopt;
    }
  }
  while (next < old.size()) after += old[next++];
  return after;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string dir = fuzz::ScratchDir();
  static const std::string file = dir + "/a.ini";
  const std::vector<const ini::Routine*>& routines = FileRoutines();

  fuzz::Input in(data, size);
  const fuzz::Model model(in.file());
  FuzzedDataProvider& p = in.params();
  const bool missing = p.ConsumeIntegralInRange(0, 7) == 0;
  std::vector<Call> calls(static_cast<std::size_t>(p.ConsumeIntegralInRange(1, 6)));
  for (Call& c : calls) {
    c.routine = routines[p.ConsumeIntegralInRange<std::size_t>(0, routines.size() - 1)];
    c.drawn = fuzz::Arguments(in, c.routine->params, model);
  }
  const auto start = [&] {
    ::unlink(file.c_str());
    if (!missing) fuzz::WriteBytes(file, model.bytes());
  };

  start();
  const std::vector<Outcome> plain = RunAll(file, calls);
  const std::optional<std::string> plainBytes = fuzz::ReadBytes(file);

  start();
  std::vector<Outcome> once;
  {
    ini::OneFile oneFile(file);
    once = RunAll(oneFile, calls);
    FUZZ_CHECK(!oneFile.Commit());
  }
  FUZZ_CHECK(once == plain);
  FUZZ_CHECK(fuzz::ReadBytes(file) == plainBytes);
  FUZZ_CHECK(fuzz::EntryCount(dir) == (plainBytes ? 1 : 0));  // nothing left beside it

  // The dry run: the same answers and boxes, nothing written, and a diff
  // that makes of the bytes read what the calls made.
  start();
  std::string diff;
  {
    ini::OneFile dryRun(file, ini::OneFile::Writing::DryRun);
    FUZZ_CHECK(RunAll(dryRun, calls) == plain);
    FUZZ_CHECK(!dryRun.Commit());
    diff = dryRun.Diff("a.ini");
  }
  const std::optional<std::string> read = missing ? std::nullopt : std::optional(model.bytes());
  FUZZ_CHECK(fuzz::ReadBytes(file) == read);
  FUZZ_CHECK(fuzz::EntryCount(dir) == (missing ? 0 : 1));
  // A file made where none was and left empty has no lines to show.
  if (plainBytes == read || (!read && plainBytes == std::string())) {
    FUZZ_CHECK(diff.empty());
  } else {
    FUZZ_CHECK(diff.starts_with(missing ? "--- /dev/null\n" : "--- a.ini\n"));
    FUZZ_CHECK(Patched(read.value_or(""), diff) == plainBytes);
  }
  return 0;
}
