// libFuzzer target: a few routine calls in a row on arbitrary file bytes,
// made once as the plain routines and once through a OneFile on the same
// bytes. Every result and every box (title and text) must agree, and after
// the OneFile's Commit() the file must hold exactly what the plain routines
// left.
#include <sys/stat.h>

#include "fuzz_support.h"
#include "ini.h"

namespace {

// One call drawn from the input.
struct Call {
  int routine;
  std::string s, k, other, value;
  std::int16_t i1, i2;
};

constexpr int kRoutines = 20;

template <class Target>
std::string Run(Target& t, const Call& c) {
  switch (c.routine) {
    case 0: return std::to_string(t.NumSections());
    case 1: return std::to_string(t.NumKeyLines());
    case 2: return std::to_string(t.SectionExists(c.s));
    case 3: return t.ProfileGet(c.s, c.k);
    case 4: return std::to_string(t.ProfilePut(c.s, c.k, c.value));
    case 5: return t.GetSection(c.i1);
    case 6: return std::to_string(t.GetSectionIndex(c.s));
    case 7: return std::to_string(t.NumKeys(c.s));
    case 8: return std::to_string(t.DeleteSection(c.s));
    case 9: return std::to_string(t.RenameSection(c.s, c.other));
    case 10: return std::to_string(t.KeyExists(c.s, c.k));
    case 11: return std::to_string(t.KeyExists2(c.i1, c.k));
    case 12: return t.GetKeyValue(c.s, c.k);
    case 13: return t.GetKey(c.s, c.i1);
    case 14: return t.GetKey2(c.i1, c.i2);
    case 15: return std::to_string(t.GetKeyIndex(c.s, c.k));
    case 16: return std::to_string(t.GetKeyIndex2(c.i1, c.k));
    case 17: return std::to_string(t.DeleteKey(c.s, c.k));
    case 18: return std::to_string(t.DeleteKeyValue(c.s, c.k));
    default: return std::to_string(t.RenameKey(c.s, c.k, c.other));
  }
}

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string dir = fuzz::ScratchDir();
  static const std::string file = dir + "/a.ini";

  fuzz::Input in(data, size);
  const fuzz::Model model(in.file());
  FuzzedDataProvider& p = in.params();
  const bool missing = p.ConsumeIntegralInRange(0, 7) == 0;
  std::vector<Call> calls(static_cast<std::size_t>(p.ConsumeIntegralInRange(1, 6)));
  for (Call& c : calls) {
    c.routine = p.ConsumeIntegralInRange(0, kRoutines - 1);
    c.s = in.Name(model);
    c.k = in.Name(model);
    c.other = in.Name(model);
    c.value = in.Value(model);
    c.i1 = in.Index();
    c.i2 = in.Index();
  }
  const auto start = [&] {
    ::unlink(file.c_str());
    if (!missing) fuzz::WriteBytes(file, model.bytes());
  };

  std::vector<std::string>& shown = Shown();
  start();
  std::vector<std::string> plain;
  ini::OnPath onPath{file};
  for (const Call& c : calls) {
    shown.clear();
    plain.push_back(Run(onPath, c));
    for (const std::string& box : shown) plain.push_back(box);
  }
  const std::optional<std::string> plainBytes = fuzz::ReadBytes(file);

  start();
  std::vector<std::string> once;
  {
    ini::OneFile oneFile(file);
    for (const Call& c : calls) {
      shown.clear();
      once.push_back(Run(oneFile, c));
      for (const std::string& box : shown) once.push_back(box);
    }
    FUZZ_CHECK(!oneFile.Commit());
  }
  FUZZ_CHECK(once == plain);
  FUZZ_CHECK(fuzz::ReadBytes(file) == plainBytes);
  FUZZ_CHECK(fuzz::EntryCount(dir) == (plainBytes ? 1 : 0));  // nothing left beside it
  return 0;
}
