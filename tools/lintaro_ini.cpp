// lintaro-ini: runs one INI toolkit routine from a shell and prints its result.
//
//   lintaro-ini ROUTINE ARG...   arguments in the routine's own order
//   lintaro-ini --help           lists the routines with their arguments
//
// The result goes to stdout as one line: true/false, a decimal integer, or the
// text as it is. Message boxes go to stderr as "title: text" through the
// platform's default handler. Exit status: 0 when the routine ran, whatever it
// gave; 1 when it threw (a file that cannot be read or replaced, a count that
// overflows); 2 for a usage error.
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
      "       lintaro-ini --help\n"
      "Runs one INI toolkit routine and prints its result (true/false, a number or text).\n"
      "SECTION-INDEX and KEY-INDEX are 0-based decimal integers from -32768 to 32767.\n"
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

int Run(int argc, char** argv) {
  if (argc < 2) return UsageError("no routine given");
  const std::string_view name = argv[1];
  if (name == "--help") {
    Write(stdout, Usage());
    return kExitRan;
  }

  const Routine* routine = nullptr;
  for (const Routine& candidate : Routines())
    if (candidate.name == name) routine = &candidate;
  if (!routine) return UsageError("unknown routine: " + std::string(name));

  const std::size_t count = static_cast<std::size_t>(argc - 2);
  if (count != routine->params.size())
    return UsageError(std::string(name) + " takes " + std::to_string(routine->params.size()) +
                      " argument(s), " + std::to_string(count) + " given");

  std::vector<std::string> text(argv + 2, argv + argc);
  std::vector<std::int16_t> index(count, 0);
  for (std::size_t i = 0; i < count; ++i) {
    const Param& param = routine->params[i];
    if (param.kind == Kind::Index && !ParseIndex(text[i], index[i]))
      return UsageError(std::string(param.name) + " is not a 16-bit decimal integer: " +
                        text[i]);
  }

  // The result is printed only after the routine returns, so an error leaves
  // stdout empty.
  try {
    std::string result = routine->call(Args(std::move(text), std::move(index)));
    result += '\n';
    Write(stdout, result);
    return kExitRan;
  } catch (const std::exception& error) {
    Write(stderr, "lintaro-ini: ");
    Write(stderr, error.what());
    Write(stderr, "\n");
    return kExitFailed;
  }
}

}  // namespace

int main(int argc, char** argv) { return Run(argc, argv); }
