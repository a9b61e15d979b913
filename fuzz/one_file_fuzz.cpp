// libFuzzer target: a few routine calls in a row on arbitrary file bytes,
// each a routine of the toolkit's table that takes a file, with arguments
// drawn by their kinds; made once on the file's path and once through a
// OneFile on the same bytes. Every result and every box (title and text)
// must agree, and after the OneFile's Commit() the file must hold exactly
// what the calls on the path left.
#include <sys/stat.h>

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
  return 0;
}
