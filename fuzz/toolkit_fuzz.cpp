// libFuzzer target: every toolkit routine run on arbitrary file bytes with
// names and indexes drawn from the input, checked against the contracts in
// ini.h: the result, the boxes shown (titles, in order), the file's bytes
// afterwards, and no temporary file left behind.
#include <sys/stat.h>


#include "fuzz_support.h"
#include "ini.h"

namespace {

using fuzz::Model;

const std::string kFileNotFound = "File Not Found";
const std::string kSectionNotFound = "Section Not Found.";
const std::string kKeyNotFound = "Key Not Found.";
const std::string kBadIndex = "Invalid Index Number.";
const std::string kInvalidName = "Invalid Name.";
const std::string kWriteFailed = "Write Failed";

enum Routine {
  kIsSectionLine, kIsKeyLine, kNumSections, kNumKeyLines, kSectionExists, kFileCheck,
  kSectionCheck, kKeyCheck, kKeyCheck2, kSectionIndexCheck, kKeyIndexCheck, kKeyIndexCheck2,
  kProfileGet, kProfilePut, kGetSection, kGetSectionIndex, kNumKeys, kDeleteSection,
  kRenameSection, kKeyExists, kKeyExists2, kGetKeyValue, kGetKey, kGetKey2, kGetKeyIndex,
  kGetKeyIndex2, kDeleteKey, kDeleteKeyValue, kRenameKey, kRoutineCount
};

bool HasNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// What ProfileGet gives for a stored value: its first 254 characters, up to a NUL.
std::string AsProfileGet(const std::optional<std::string>& value) {
  if (!value) return {};
  return std::string(value->substr(0, 254).c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string dir = fuzz::ScratchDir();
  static const std::string file = dir + "/a.ini";
  static const std::string missing = dir + "/missing.ini";
  static const std::string folder = dir + "/d.ini";
  static const bool made = ::mkdir(folder.c_str(), 0755) == 0;
  FUZZ_CHECK(made);

  fuzz::Input in(data, size);
  const Model model(in.file());
  FuzzedDataProvider& p = in.params();
  const int routine = p.ConsumeIntegralInRange<int>(0, kRoutineCount - 1);
  const int place = p.ConsumeIntegralInRange(0, 15);  // 0: missing file, 1: a directory
  const bool ok = place > 1;
  const std::string& path = place == 0 ? missing : place == 1 ? folder : file;
  const std::string s = in.Name(model);
  const std::string k = in.Name(model);
  const std::string other = in.Name(model);
  const std::string value = in.Value(model);
  const std::int16_t i1 = in.Index();
  const std::int16_t i2 = in.Index();
  fuzz::WriteBytes(file, model.bytes());
  static const bool trace = std::getenv("LINTARO_FUZZ_TRACE") != nullptr;
  if (trace) {
    std::fprintf(stderr, "routine %d place %d s=%s k=%s other=%s value=%s i1=%d i2=%d\n", routine,
                 place, fuzz::Shown(s).c_str(), fuzz::Shown(k).c_str(), fuzz::Shown(other).c_str(),
                 fuzz::Shown(value).c_str(), i1, i2);
  }

  // What the contracts say: the boxes in order and the file afterwards.
  std::vector<std::string> want;
  std::string after = model.bytes();
  const int sections = model.SectionCount();
  const auto fileCheck = [&] {
    if (!ok) want.push_back(kFileNotFound);
    return ok;
  };
  const auto sectionCheck = [&](const std::string& name) {
    if (model.FirstHeader(name) >= 0) return true;
    want.push_back(kSectionNotFound);
    return false;
  };
  const auto indexIn = [&](int index, int count) {
    if (index >= 0 && index < count) return true;
    want.push_back(kBadIndex);
    return false;
  };
  const auto sectionIndexCheck = [&](int index) { return indexIn(index, sections); };
  const auto keyLines = [&](int h) { return static_cast<int>(model.KeyLines(h).size()); };
  const auto keyCheckIn = [&](int h, const std::string& key) {
    if (model.KeyIn(h, key) >= 0) return true;
    want.push_back(kKeyNotFound);
    return false;
  };
  const auto refuse = [&](bool refused) {
    if (refused) want.push_back(kInvalidName);
    return !refused;
  };
  // An edit's new bytes: written, unless they change nothing (no write) or
  // the file is UTF-16 or UTF-32 text, which no edit changes.
  const auto change = [&](std::string bytes) {
    if (bytes == model.bytes()) return true;
    if (fuzz::WideText(model.bytes())) {
      want.push_back(kWriteFailed);
      return false;
    }
    after = std::move(bytes);
    return true;
  };

  std::vector<std::string>& boxes = fuzz::Boxes();
  boxes.clear();
  std::int64_t result = 0;  // the routine's result, as a number where it is one
  switch (routine) {
    case kIsSectionLine:
      FUZZ_CHECK(ini::IsSectionLine(s) == fuzz::SectionLine(s));
      break;
    case kIsKeyLine:
      FUZZ_CHECK(ini::IsKeyLine(s) == fuzz::KeyLine(s));
      break;
    case kNumSections:
      FUZZ_CHECK(ini::NumSections(path) == (fileCheck() ? sections : 0));
      break;
    case kNumKeyLines:
      FUZZ_CHECK(ini::NumKeyLines(path) == (fileCheck() ? model.KeyLineCount() : 0));
      break;
    case kSectionExists:
      FUZZ_CHECK(ini::SectionExists(path, s) == (fileCheck() && model.FirstHeader(s) >= 0));
      break;
    case kFileCheck:
      FUZZ_CHECK(ini::FileCheck(path) == fileCheck());
      break;
    case kSectionCheck: {
      const bool pass = ini::SectionCheck(path, s, "~tag");
      // SectionExists runs its own file check first.
      const bool expected = fileCheck() && model.FirstHeader(s) >= 0;
      if (!expected) want.push_back(kSectionNotFound);
      FUZZ_CHECK(pass == expected);
      break;
    }
    case kKeyCheck: {
      const bool pass = ini::KeyCheck(path, s, k, "~tag");
      const bool expected =
          fileCheck() && sectionCheck(s) && model.KeyIn(model.FirstHeader(s), k) >= 0;
      if (!expected) want.push_back(kKeyNotFound);
      FUZZ_CHECK(pass == expected);
      break;
    }
    case kKeyCheck2: {
      const bool pass = ini::KeyCheck2(path, i1, k, "~tag");
      const bool expected =
          fileCheck() && sectionIndexCheck(i1) && model.KeyIn(model.NthSectionLine(i1), k) >= 0;
      if (!expected) want.push_back(kKeyNotFound);
      FUZZ_CHECK(pass == expected);
      break;
    }
    case kSectionIndexCheck: {
      const bool pass = ini::SectionIndexCheck(path, i1, "~tag");
      fileCheck();  // NumSections shows the file box, then the count is 0
      FUZZ_CHECK(pass == indexIn(i1, ok ? sections : 0));
      break;
    }
    case kKeyIndexCheck: {
      const bool pass = ini::KeyIndexCheck(path, s, i1, "~tag");
      const int count = fileCheck() && sectionCheck(s) ? keyLines(model.FirstHeader(s)) : 0;
      FUZZ_CHECK(pass == indexIn(i1, count));
      break;
    }
    case kKeyIndexCheck2: {
      const bool pass = ini::KeyIndexCheck2(path, i1, i2, "~tag");
      const int h = fileCheck() ? model.NthSectionLine(i1) : -1;
      FUZZ_CHECK(pass == indexIn(i2, h < 0 ? 0 : keyLines(h)));
      break;
    }
    case kProfileGet: {
      const std::string got = ini::ProfileGet(path, s, k);
      if (!fileCheck()) {
        FUZZ_CHECK(got.empty());
      } else if (!HasNul(s) && !HasNul(k)) {
        // The store takes C strings: a name holding a NUL reaches it cut short.
        FUZZ_CHECK(got == AsProfileGet(model.Value(s, k)));
      }
      break;
    }
    case kProfilePut: {
      result = ini::ProfilePut(path, s, k, value);
      if (!refuse(fuzz::Unwritable(s, &k, &value))) {
        FUZZ_CHECK(result == 0);
      } else if (place == 1) {
        want.push_back(kWriteFailed);
        FUZZ_CHECK(result == 0);
      } else if (place == 0) {
        FUZZ_CHECK(result == 1);
        FUZZ_CHECK(fuzz::ReadBytes(missing) == Model("").Put(s, k, value));
        ::unlink(missing.c_str());
      } else {
        const bool made = change(model.Put(s, k, value));
        FUZZ_CHECK(result == made);
        if (made) FUZZ_CHECK(ini::ProfileGet(path, s, k) == AsProfileGet(value));
      }
      break;
    }
    case kGetSection: {
      const std::string got = ini::GetSection(path, i1);
      std::string expected;
      if (fileCheck() && sectionIndexCheck(i1)) {
        const std::string_view line = model.text(model.NthSectionLine(i1));
        expected = line.substr(1, line.size() - 2);
      }
      FUZZ_CHECK(got == expected);
      break;
    }
    case kGetSectionIndex:
      result = ini::GetSectionIndex(path, s);
      FUZZ_CHECK(result == (fileCheck() && sectionCheck(s) ? model.LastHeaderIndex(s) : 0));
      break;
    case kNumKeys:
      result = ini::NumKeys(path, s);
      FUZZ_CHECK(result == (fileCheck() && sectionCheck(s) ? keyLines(model.FirstHeader(s)) : 0));
      break;
    case kDeleteSection: {
      result = ini::DeleteSection(path, s);
      const bool done = fileCheck() && sectionCheck(s) && change(model.DeleteSection(s));
      FUZZ_CHECK(result == done);
      break;
    }
    case kRenameSection: {
      result = ini::RenameSection(path, s, other);
      bool done = fileCheck() && sectionCheck(s);
      if (done && model.FirstHeader(other) >= 0) {
        want.push_back("Duplicate Section");
        done = false;
      }
      done = done && refuse(other.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos);
      if (done) done = change(model.RenameSection(s, other));
      FUZZ_CHECK(result == done);
      break;
    }
    case kKeyExists: {
      const bool got = ini::KeyExists(path, s, k);
      const bool expected = fileCheck() && sectionCheck(s) && model.KeyIn(model.FirstHeader(s), k) >= 0;
      FUZZ_CHECK(got == expected);
      if (got) {
        // A key KeyExists reports is one the other routines can act on.
        FUZZ_CHECK(ini::GetKeyValue(path, s, k) ==
                   Model::ValueOf(model.text(model.KeyIn(model.FirstHeader(s), k))));
        FUZZ_CHECK(ini::DeleteKeyValue(path, s, k) == change(model.Put(s, k, "")));
      }
      break;
    }
    case kKeyExists2: {
      const bool got = ini::KeyExists2(path, i1, k);
      FUZZ_CHECK(got == (fileCheck() && sectionIndexCheck(i1) &&
                         model.KeyIn(model.NthSectionLine(i1), k) >= 0));
      break;
    }
    case kGetKeyValue: {
      const std::string got = ini::GetKeyValue(path, s, k);
      std::string expected;
      if (fileCheck() && sectionCheck(s)) {
        const int line = model.KeyIn(model.FirstHeader(s), k);
        if (line >= 0) expected = Model::ValueOf(model.text(line));
      }
      FUZZ_CHECK(got == expected);
      break;
    }
    case kGetKey: {
      const std::string got = ini::GetKey(path, s, i1);
      std::string expected;
      if (fileCheck() && sectionCheck(s) && indexIn(i1, keyLines(model.FirstHeader(s)))) {
        expected = Model::NameOf(model.text(model.KeyLines(model.FirstHeader(s))[i1]));
      }
      FUZZ_CHECK(got == expected);
      break;
    }
    case kGetKey2: {
      const std::string got = ini::GetKey2(path, i1, i2);
      std::string expected;
      if (fileCheck() && sectionIndexCheck(i1) && indexIn(i2, keyLines(model.NthSectionLine(i1)))) {
        expected = Model::NameOf(model.text(model.KeyLines(model.NthSectionLine(i1))[i2]));
      }
      FUZZ_CHECK(got == expected);
      break;
    }
    case kGetKeyIndex:
    case kGetKeyIndex2: {
      const bool byName = routine == kGetKeyIndex;
      result = byName ? ini::GetKeyIndex(path, s, k) : ini::GetKeyIndex2(path, i1, k);
      std::int64_t expected = 0;
      if (fileCheck() && (byName ? sectionCheck(s) : sectionIndexCheck(i1))) {
        const int h = byName ? model.FirstHeader(s) : model.NthSectionLine(i1);
        if (keyCheckIn(h, k)) {
          const std::vector<int> keys = model.KeyLines(h);
          while (keys[static_cast<std::size_t>(expected)] != model.KeyIn(h, k)) ++expected;
        }
      }
      FUZZ_CHECK(result == expected);
      break;
    }
    case kDeleteKey:
    case kDeleteKeyValue: {
      const bool wholeLine = routine == kDeleteKey;
      result = wholeLine ? ini::DeleteKey(path, s, k) : ini::DeleteKeyValue(path, s, k);
      const bool done = fileCheck() && sectionCheck(s) && keyCheckIn(model.FirstHeader(s), k) &&
                        change(wholeLine ? model.DeleteKey(s, k) : model.Put(s, k, ""));
      FUZZ_CHECK(result == done);
      break;
    }
    case kRenameKey: {
      result = ini::RenameKey(path, s, k, other);
      bool done = fileCheck() && sectionCheck(s) && keyCheckIn(model.FirstHeader(s), k);
      if (done && model.KeyIn(model.FirstHeader(s), other) >= 0) {
        want.push_back("Duplicate Key.");
        done = false;
      }
      // Only the new name is written, in the old line's place.
      if (done) done = refuse(fuzz::Unwritable("", &other, nullptr));
      if (done) done = change(model.RenameKey(s, k, other));
      FUZZ_CHECK(result == done);
      break;
    }
    default:
      break;
  }

  FUZZ_CHECK(boxes == want);
  // A routine that gave 0, false or empty text after a box left the file as it was.
  if (!boxes.empty()) FUZZ_CHECK(after == model.bytes());
  FUZZ_CHECK(fuzz::ReadBytes(file) == after);
  FUZZ_CHECK(fuzz::EntryCount(dir) == 2);  // a.ini and d.ini: no temporary file left
  (void)result;
  return 0;
}
