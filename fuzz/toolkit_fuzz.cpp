// libFuzzer target: every routine of the toolkit's table, and each check, run
// on arbitrary file bytes with arguments drawn by their kinds from the input,
// checked against the contracts in ini.h by a reference for each: the result,
// the boxes shown (titles, in order), the file's bytes afterwards, and no
// temporary file left behind.
#include <sys/stat.h>

#include <functional>
#include <unordered_map>

#include "fuzz_support.h"
#include "ini.h"
#include "table_cases.h"

namespace {

using fuzz::Model;

const std::string kFileNotFound = "File Not Found";
const std::string kSectionNotFound = "Section Not Found.";
const std::string kKeyNotFound = "Key Not Found.";
const std::string kBadIndex = "Invalid Index Number.";
const std::string kInvalidName = "Invalid Name.";
const std::string kWriteFailed = "Write Failed";

bool HasNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// What ProfileGet gives for a stored value: its first 254 characters, up to a NUL.
std::string AsProfileGet(const std::optional<std::string>& value) {
  if (!value) return {};
  return std::string(value->substr(0, 254).c_str());
}

// ---------------------------------------------------------------------------
// The scratch files

struct Scratch {
  std::string dir, file, missing, folder;
};

// a.ini (the file), d.ini (a directory in a file's place), and missing.ini
// (which ProfilePut's reference removes again where the call made it).
const Scratch& Files() {
  static const Scratch scratch = [] {
    const std::string& dir = fuzz::ScratchDir();
    Scratch made{dir, dir + "/a.ini", dir + "/missing.ini", dir + "/d.ini"};
    FUZZ_CHECK(::mkdir(made.folder.c_str(), 0755) == 0);
    return made;
  }();
  return scratch;
}

// ---------------------------------------------------------------------------
// One call and what the contracts say of it

// One drawn call: where its file is and its arguments.
struct Call {
  int place;  // 0: a missing file, 1: a directory, else the file
  const std::string& path;
  fuzz::Drawn a;

  const std::string& text(std::size_t i) const { return a.text[i]; }
  std::int16_t index(std::size_t i) const { return a.index[i]; }
};

// What the contracts say of one call, gathered as a reference walks its
// checks: the boxes in order and the file's bytes afterwards.
class Expect {
 public:
  Expect(const Model& model, const Call& call)
      : model(model), call(call), after(model.bytes()) {}

  const Model& model;
  const Call& call;
  std::vector<std::string> boxes;
  std::string after;

  bool ok() const { return call.place > 1; }
  void Box(const std::string& title) { boxes.push_back(title); }

  bool FileCheck() {
    if (!ok()) Box(kFileNotFound);
    return ok();
  }
  bool SectionCheck(const std::string& name) {
    if (model.FirstHeader(name) >= 0) return true;
    Box(kSectionNotFound);
    return false;
  }
  bool IndexIn(int index, int count) {
    if (index >= 0 && index < count) return true;
    Box(kBadIndex);
    return false;
  }
  bool SectionIndexCheck(int index) { return IndexIn(index, model.SectionCount()); }
  int KeyLines(int h) const { return static_cast<int>(model.KeyLines(h).size()); }
  bool KeyCheckIn(int h, const std::string& key) {
    if (model.KeyIn(h, key) >= 0) return true;
    Box(kKeyNotFound);
    return false;
  }
  // Whether section line `h` holds `key`; when it does not and the call
  // refuses what is absent, the key box.
  bool KeyOrAbsent(int h, const std::string& key) {
    if (call.a.absent == ini::Absent::Refuse) return KeyCheckIn(h, key);
    return model.KeyIn(h, key) >= 0;
  }
  // False, with "Invalid Name.", when `refused`.
  bool Refuse(bool refused) {
    if (refused) Box(kInvalidName);
    return !refused;
  }
  // An edit's new bytes: written, unless they change nothing (no write) or
  // the file is UTF-16 or UTF-32 text, which no edit changes.
  bool Change(std::string bytes) {
    if (bytes == model.bytes()) return true;
    if (fuzz::WideText(model.bytes())) {
      Box(kWriteFailed);
      return false;
    }
    after = std::move(bytes);
    return true;
  }
};

// The result the contracts give for a call, none where they leave it open.
using Want = std::optional<ini::Answer>;

// A call's reference: runs after the call, so it may look at the file it left.
using Reference = std::function<Want(Expect&, const Call&)>;

ini::Answer Count(int n) { return static_cast<std::int32_t>(n); }
ini::Answer Small(std::int64_t n) { return static_cast<std::int16_t>(n); }

// ---------------------------------------------------------------------------
// The references, one per routine of the table

Want ProfilePut(Expect& e, const Call& c) {
  const Model& model = e.model;
  const std::string &s = c.text(0), &k = c.text(1), &value = c.text(2);
  if (!e.Refuse(fuzz::Unwritable(s, &k, &value))) return Small(0);
  bool made = false;
  if (c.a.absent == ini::Absent::Refuse) {
    made = e.FileCheck() && e.SectionCheck(s) && e.KeyCheckIn(model.FirstHeader(s), k) &&
           e.Change(model.Put(s, k, value));
  } else if (c.place == 1) {
    e.Box(kWriteFailed);
    return Small(0);
  } else if (c.place == 0) {
    FUZZ_CHECK(fuzz::ReadBytes(Files().missing) == Model("").Put(s, k, value));
    ::unlink(Files().missing.c_str());
    return Small(1);
  } else {
    made = e.Change(model.Put(s, k, value));
  }
  if (made) FUZZ_CHECK(ini::ProfileGet(c.path, s, k) == AsProfileGet(value));
  return Small(made);
}

Want RenameSection(Expect& e, const Call& c) {
  const std::string &s = c.text(0), &other = c.text(1);
  bool done = e.FileCheck() && e.SectionCheck(s);
  if (done && e.model.FirstHeader(other) >= 0) {
    e.Box("Duplicate Section");
    done = false;
  }
  done = done && e.Refuse(other.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos);
  if (done) done = e.Change(e.model.RenameSection(s, other));
  return Small(done);
}

Want KeyExists(Expect& e, const Call& c) {
  const Model& model = e.model;
  const std::string &s = c.text(0), &k = c.text(1);
  const bool found = e.FileCheck() && e.SectionCheck(s) && e.KeyOrAbsent(model.FirstHeader(s), k);
  if (found) {
    // A key KeyExists reports is one the other routines can act on.
    FUZZ_CHECK(ini::GetKeyValue(c.path, s, k) ==
               Model::ValueOf(model.text(model.KeyIn(model.FirstHeader(s), k))));
    FUZZ_CHECK(ini::DeleteKeyValue(c.path, s, k) == e.Change(model.Put(s, k, "")));
  }
  return found;
}

// GetKeyIndex and GetKeyIndex2: the key's position among the key lines of
// the section line `h`, once the section passed its check.
ini::Answer PositionIn(Expect& e, bool sectionPassed, int h, const std::string& k) {
  std::int64_t position = 0;
  if (sectionPassed && e.KeyCheckIn(h, k)) {
    const std::vector<int> keys = e.model.KeyLines(h);
    while (keys[static_cast<std::size_t>(position)] != e.model.KeyIn(h, k)) ++position;
  }
  return Small(position);
}

Want RenameKey(Expect& e, const Call& c) {
  const Model& model = e.model;
  const std::string &s = c.text(0), &k = c.text(1), &other = c.text(2);
  bool done = e.FileCheck() && e.SectionCheck(s) && e.KeyCheckIn(model.FirstHeader(s), k);
  if (done && model.KeyIn(model.FirstHeader(s), other) >= 0) {
    e.Box("Duplicate Key.");
    done = false;
  }
  // Only the new name is written, in the old line's place.
  if (done) done = e.Refuse(fuzz::Unwritable("", &other, nullptr));
  if (done) done = e.Change(model.RenameKey(s, k, other));
  return Small(done);
}

// By the routine's name.
const std::unordered_map<std::string_view, Reference> kReferences = {
    {"IsSectionLine", [](Expect&, const Call& c) -> Want { return fuzz::SectionLine(c.text(0)); }},
    {"IsKeyLine", [](Expect&, const Call& c) -> Want { return fuzz::KeyLine(c.text(0)); }},
    {"NumSections",
     [](Expect& e, const Call&) -> Want { return Count(e.FileCheck() ? e.model.SectionCount() : 0); }},
    {"NumKeyLines",
     [](Expect& e, const Call&) -> Want { return Count(e.FileCheck() ? e.model.KeyLineCount() : 0); }},
    {"SectionExists",
     [](Expect& e, const Call& c) -> Want {
       if (!e.FileCheck()) return false;
       if (c.a.absent == ini::Absent::Refuse) return e.SectionCheck(c.text(0));
       return e.model.FirstHeader(c.text(0)) >= 0;
     }},
    {"ProfileGet",
     [](Expect& e, const Call& c) -> Want {
       if (!e.FileCheck()) return std::string();
       const std::string &s = c.text(0), &k = c.text(1);
       if (c.a.absent == ini::Absent::Refuse) {
         // A name holding a NUL names nothing the store holds.
         if (HasNul(s) || e.model.FirstHeader(s) < 0) {
           e.Box(kSectionNotFound);
           return std::string();
         }
         if (HasNul(k) || e.model.KeyIn(e.model.FirstHeader(s), k) < 0) {
           e.Box(kKeyNotFound);
           return std::string();
         }
       }
       // The store takes C strings: a name holding a NUL reaches it cut short.
       if (HasNul(s) || HasNul(k)) return std::nullopt;
       return AsProfileGet(e.model.Value(s, k));
     }},
    {"ProfilePut", ProfilePut},
    {"GetSection",
     [](Expect& e, const Call& c) -> Want {
       if (!e.FileCheck() || !e.SectionIndexCheck(c.index(0))) return std::string();
       const std::string_view line = e.model.text(e.model.NthSectionLine(c.index(0)));
       return std::string(line.substr(1, line.size() - 2));
     }},
    {"GetSectionIndex",
     [](Expect& e, const Call& c) -> Want {
       const bool found = e.FileCheck() && e.SectionCheck(c.text(0));
       return Small(found ? e.model.LastHeaderIndex(c.text(0)) : 0);
     }},
    {"NumKeys",
     [](Expect& e, const Call& c) -> Want {
       const bool found = e.FileCheck() && e.SectionCheck(c.text(0));
       return Small(found ? e.KeyLines(e.model.FirstHeader(c.text(0))) : 0);
     }},
    {"DeleteSection",
     [](Expect& e, const Call& c) -> Want {
       return Small(e.FileCheck() && e.SectionCheck(c.text(0)) &&
                    e.Change(e.model.DeleteSection(c.text(0))));
     }},
    {"RenameSection", RenameSection},
    {"KeyExists", KeyExists},
    {"KeyExists2",
     [](Expect& e, const Call& c) -> Want {
       return e.FileCheck() && e.SectionIndexCheck(c.index(0)) &&
              e.KeyOrAbsent(e.model.NthSectionLine(c.index(0)), c.text(1));
     }},
    {"GetKeyValue",
     [](Expect& e, const Call& c) -> Want {
       if (!e.FileCheck() || !e.SectionCheck(c.text(0))) return std::string();
       const int h = e.model.FirstHeader(c.text(0));
       if (!e.KeyOrAbsent(h, c.text(1))) return std::string();
       const int line = e.model.KeyIn(h, c.text(1));
       return std::string(line >= 0 ? Model::ValueOf(e.model.text(line)) : "");
     }},
    {"GetKey",
     [](Expect& e, const Call& c) -> Want {
       if (!e.FileCheck() || !e.SectionCheck(c.text(0))) return std::string();
       const int h = e.model.FirstHeader(c.text(0));
       if (!e.IndexIn(c.index(1), e.KeyLines(h))) return std::string();
       return std::string(Model::NameOf(e.model.text(e.model.KeyLines(h)[c.index(1)])));
     }},
    {"GetKey2",
     [](Expect& e, const Call& c) -> Want {
       if (!e.FileCheck() || !e.SectionIndexCheck(c.index(0))) return std::string();
       const int h = e.model.NthSectionLine(c.index(0));
       if (!e.IndexIn(c.index(1), e.KeyLines(h))) return std::string();
       return std::string(Model::NameOf(e.model.text(e.model.KeyLines(h)[c.index(1)])));
     }},
    {"GetKeyIndex",
     [](Expect& e, const Call& c) -> Want {
       const bool passed = e.FileCheck() && e.SectionCheck(c.text(0));
       return PositionIn(e, passed, e.model.FirstHeader(c.text(0)), c.text(1));
     }},
    {"GetKeyIndex2",
     [](Expect& e, const Call& c) -> Want {
       const bool passed = e.FileCheck() && e.SectionIndexCheck(c.index(0));
       return PositionIn(e, passed, e.model.NthSectionLine(c.index(0)), c.text(1));
     }},
    {"DeleteKey",
     [](Expect& e, const Call& c) -> Want {
       const std::string &s = c.text(0), &k = c.text(1);
       return Small(e.FileCheck() && e.SectionCheck(s) &&
                    e.KeyCheckIn(e.model.FirstHeader(s), k) &&
                    e.Change(e.model.DeleteKey(s, k)));
     }},
    {"DeleteKeyValue",
     [](Expect& e, const Call& c) -> Want {
       const std::string &s = c.text(0), &k = c.text(1);
       return Small(e.FileCheck() && e.SectionCheck(s) &&
                    e.KeyCheckIn(e.model.FirstHeader(s), k) &&
                    e.Change(e.model.Put(s, k, "")));
     }},
    {"RenameKey", RenameKey},
};

// ---------------------------------------------------------------------------
// The cases: the table's routines, then the checks (which it leaves out)

struct Case {
  std::string_view name;
  ini::Params params;
  std::function<ini::Answer(const std::string& path, const Call& call)> run;
  Reference reference;
};

std::vector<Case> Routines() {
  std::vector<Case> cases;
  for (const ini::Routine& routine : ini::kRoutines) {
    const auto reference = kReferences.find(routine.name);
    if (reference == kReferences.end()) {
      std::fprintf(stderr, "toolkit_fuzz: no reference for %.*s\n",
                   static_cast<int>(routine.name.size()), routine.name.data());
      std::abort();
    }
    cases.push_back({routine.name, routine.params,
                     [&routine](const std::string& path, const Call& c) {
                       return routine.call(path, c.a.args());
                     },
                     reference->second});
  }
  return cases;
}

// The tag the checks are given.
constexpr std::string_view kTag = "~tag";

const Case kChecks[] = {
    {"FileCheck", {}, [](const std::string& path, const Call&) -> ini::Answer {
       return ini::FileCheck(path);
     },
     [](Expect& e, const Call&) -> Want { return e.FileCheck(); }},
    {"SectionCheck", {ini::kSection},
     [](const std::string& path, const Call& c) -> ini::Answer {
       return ini::SectionCheck(path, c.text(0), kTag);
     },
     [](Expect& e, const Call& c) -> Want {
       // SectionExists runs its own file check first.
       const bool pass = e.FileCheck() && e.model.FirstHeader(c.text(0)) >= 0;
       if (!pass) e.Box(kSectionNotFound);
       return pass;
     }},
    {"KeyCheck", {ini::kSection, ini::kKey},
     [](const std::string& path, const Call& c) -> ini::Answer {
       return ini::KeyCheck(path, c.text(0), c.text(1), kTag);
     },
     [](Expect& e, const Call& c) -> Want {
       const bool pass = e.FileCheck() && e.SectionCheck(c.text(0)) &&
                         e.model.KeyIn(e.model.FirstHeader(c.text(0)), c.text(1)) >= 0;
       if (!pass) e.Box(kKeyNotFound);
       return pass;
     }},
    {"KeyCheck2", {ini::kSectionIndex, ini::kKey},
     [](const std::string& path, const Call& c) -> ini::Answer {
       return ini::KeyCheck2(path, c.index(0), c.text(1), kTag);
     },
     [](Expect& e, const Call& c) -> Want {
       const bool pass = e.FileCheck() && e.SectionIndexCheck(c.index(0)) &&
                         e.model.KeyIn(e.model.NthSectionLine(c.index(0)), c.text(1)) >= 0;
       if (!pass) e.Box(kKeyNotFound);
       return pass;
     }},
    {"SectionIndexCheck", {ini::kSectionIndex},
     [](const std::string& path, const Call& c) -> ini::Answer {
       return ini::SectionIndexCheck(path, c.index(0), kTag);
     },
     [](Expect& e, const Call& c) -> Want {
       // NumSections shows the file box, then the count is 0.
       const bool ok = e.FileCheck();
       return e.IndexIn(c.index(0), ok ? e.model.SectionCount() : 0);
     }},
    {"KeyIndexCheck", {ini::kSection, ini::kKeyIndex},
     [](const std::string& path, const Call& c) -> ini::Answer {
       return ini::KeyIndexCheck(path, c.text(0), c.index(1), kTag);
     },
     [](Expect& e, const Call& c) -> Want {
       const bool found = e.FileCheck() && e.SectionCheck(c.text(0));
       return e.IndexIn(c.index(1), found ? e.KeyLines(e.model.FirstHeader(c.text(0))) : 0);
     }},
    {"KeyIndexCheck2", {ini::kSectionIndex, ini::kKeyIndex},
     [](const std::string& path, const Call& c) -> ini::Answer {
       return ini::KeyIndexCheck2(path, c.index(0), c.index(1), kTag);
     },
     [](Expect& e, const Call& c) -> Want {
       const int h = e.FileCheck() ? e.model.NthSectionLine(c.index(0)) : -1;
       return e.IndexIn(c.index(1), h < 0 ? 0 : e.KeyLines(h));
     }},
};

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = [] {
    std::vector<Case> all = Routines();
    all.insert(all.end(), std::begin(kChecks), std::end(kChecks));
    return all;
  }();
  return cases;
}

// ---------------------------------------------------------------------------
// The steps of one input

// Draws the case, the file's place and the arguments.
Call Draw(fuzz::Input& in, const Model& model, const Case*& drawn) {
  FuzzedDataProvider& p = in.params();
  drawn = &Cases()[p.ConsumeIntegralInRange<std::size_t>(0, Cases().size() - 1)];
  const int place = p.ConsumeIntegralInRange(0, 15);
  const Scratch& files = Files();
  const std::string& path = place == 0 ? files.missing : place == 1 ? files.folder : files.file;
  return {place, path, fuzz::Arguments(in, drawn->params, model)};
}

void Trace(const Case& c, const Call& call) {
  static const bool trace = std::getenv("LINTARO_FUZZ_TRACE") != nullptr;
  if (!trace) return;
  std::fprintf(stderr, "%.*s place %d", static_cast<int>(c.name.size()), c.name.data(),
               call.place);
  for (std::size_t i = 0; i < c.params.size(); ++i) {
    std::fprintf(stderr, " %.*s=%s", static_cast<int>(c.params[i].name.size()),
                 c.params[i].name.data(), fuzz::Shown(call.text(i)).c_str());
  }
  std::fprintf(stderr, "%s\n", call.a.absent == ini::Absent::Refuse ? " (refuse)" : "");
}

// What the call did against what the contracts say.
void Compare(const ini::Answer& got, const Want& expected, const Expect& e) {
  if (expected) FUZZ_CHECK(got == *expected);
  FUZZ_CHECK(fuzz::Boxes() == e.boxes);
  // A routine that gave 0, false or empty text after a box left the file as it was.
  if (!e.boxes.empty()) FUZZ_CHECK(e.after == e.model.bytes());
  FUZZ_CHECK(fuzz::ReadBytes(Files().file) == e.after);
  FUZZ_CHECK(fuzz::EntryCount(Files().dir) == 2);  // a.ini and d.ini: no temporary file left
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const Model model(in.file());
  const Case* drawn = nullptr;
  const Call call = Draw(in, model, drawn);
  fuzz::WriteBytes(Files().file, model.bytes());
  Trace(*drawn, call);

  fuzz::Boxes().clear();
  const ini::Answer got = drawn->run(call.path, call);
  Expect expect(model, call);
  const Want expected = drawn->reference(expect, call);
  Compare(got, expected, expect);
  return 0;
}
