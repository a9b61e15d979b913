// libFuzzer target: chains of changes to one file. A few writes in a row, in
// each of the store's forms (through ini::ProfilePut and the store itself)
// and through the toolkit's renames; after each, the file must be exactly
// the old one with the one change the contract describes, and the reader
// must give what was written.
#include <cstring>

#include "fuzz_support.h"
#include "ini.h"
#include "inifile.h"

namespace {

using fuzz::Model;

enum Form {
  kProfilePut, kSetValue, kEmptyValue, kDeleteKey, kDeleteSection, kRenameKey, kRenameSection,
  kFormCount
};

// Marks "absent" in the reader's answers, since a present value may be empty.
constexpr char kAbsent[] = "\x01(absent)";

// The store's answer with a buffer big enough for any value here.
std::string Read(const std::string& path, const std::string& section, const std::string& key) {
  std::vector<char> buffer(1 << 16);
  const std::uint32_t n = ini::GetPrivateProfileString(
      section.c_str(), key.c_str(), kAbsent, buffer.data(),
      static_cast<std::uint32_t>(buffer.size()), path.c_str());
  return std::string(buffer.data(), n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string dir = fuzz::ScratchDir();
  static const std::string file = dir + "/a.ini";

  fuzz::Input in(data, size);
  FuzzedDataProvider& p = in.params();
  // Sometimes the file is missing at first: the first set-value creates it.
  const bool startMissing = p.ConsumeIntegralInRange(0, 7) == 0;
  std::optional<Model> model;
  if (startMissing) {
    ::unlink(file.c_str());
  } else {
    model.emplace(in.file());
    fuzz::WriteBytes(file, model->bytes());
  }
  std::vector<std::string>& boxes = fuzz::Boxes();

  const int steps = p.ConsumeIntegralInRange(1, 4);
  for (int step = 0; step < steps; ++step) {
    const Model current = model ? *model : Model("");
    const int form = p.ConsumeIntegralInRange<int>(0, kFormCount - 1);
    // Names come from the file as it is now (or, while it is missing, from the input).
    const Model source = current.size() ? current : Model(in.file());
    std::string section = in.Name(source);
    std::string key = in.Name(source);
    std::string value = in.Value(source);
    if (form != kProfilePut) {
      // The store takes C strings: what it sees ends at the first NUL.
      section.resize(std::strlen(section.c_str()));
      key.resize(std::strlen(key.c_str()));
      value.resize(std::strlen(value.c_str()));
    }
    if (form == kEmptyValue) value.clear();
    if (form == kRenameKey || form == kRenameSection) {
      // The toolkit's renames: one rewrite, or one box and no change.
      const std::string other = in.Name(source);
      boxes.clear();
      const bool renameKey = form == kRenameKey;
      const int result = renameKey ? ini::RenameKey(file, section, key, other)
                                   : ini::RenameSection(file, section, other);
      const int h = model ? current.FirstHeader(section) : -1;
      bool done = h >= 0;
      if (renameKey) {
        done = done && current.KeyIn(h, key) >= 0 && current.KeyIn(h, other) < 0 &&
               !fuzz::Unwritable("", &other, nullptr);
      } else {
        done = done && current.FirstHeader(other) < 0 &&
               other.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
      }
      std::optional<std::string> expected = model ? std::optional(model->bytes()) : std::nullopt;
      if (done) {
        const std::string renamed = renameKey ? current.RenameKey(section, key, other)
                                              : current.RenameSection(section, other);
        // UTF-16 or UTF-32 text is never changed.
        if (renamed != *expected && fuzz::WideText(*expected)) {
          done = false;
        } else {
          expected = renamed;
        }
      }
      FUZZ_CHECK(result == (done ? 1 : 0));
      FUZZ_CHECK(boxes.size() == (done ? 0u : 1u));
      const std::optional<std::string> now = fuzz::ReadBytes(file);
      FUZZ_CHECK(now == expected);
      FUZZ_CHECK(fuzz::EntryCount(dir) == (now ? 1 : 0));  // no temporary file left
      if (now) model.emplace(*now);
      continue;
    }
    const bool hasKey = form != kDeleteSection;
    const bool hasValue = form == kProfilePut || form == kSetValue || form == kEmptyValue;

    const bool refused = fuzz::Unwritable(section, hasKey ? &key : nullptr,
                                          hasValue ? &value : nullptr);
    std::optional<std::string> expected = model ? std::optional(model->bytes()) : std::nullopt;
    std::optional<std::string> changed = expected;
    if (!refused) {
      if (hasValue) {
        changed = current.Put(section, key, value);
      } else if (model) {
        changed = hasKey ? current.DeleteKey(section, key) : current.DeleteSection(section);
      }
    }
    // UTF-16 or UTF-32 text is never changed: "Write Failed".
    const bool wide = model && changed != expected && fuzz::WideText(model->bytes());

    boxes.clear();
    bool written;
    if (form == kProfilePut) {
      written = ini::ProfilePut(file, section, key, value) == 1;
      const std::vector<std::string> box =
          refused ? std::vector<std::string>{"Invalid Name."}
                  : wide ? std::vector<std::string>{"Write Failed"} : std::vector<std::string>{};
      FUZZ_CHECK(boxes == box);
    } else {
      const ini::ProfileWriteResult r = ini::WritePrivateProfileString(
          section.c_str(), hasKey ? key.c_str() : nullptr, hasValue ? value.c_str() : nullptr,
          file.c_str());
      FUZZ_CHECK((r.status == ini::ProfileWriteStatus::WriteFailed) == (wide && !refused));
      written = r.status == ini::ProfileWriteStatus::Written;
      FUZZ_CHECK(written == r.message.empty());
      FUZZ_CHECK(boxes.empty());
    }
    FUZZ_CHECK(written == (!refused && !wide));
    if (written) expected = changed;
    const std::optional<std::string> now = fuzz::ReadBytes(file);
    FUZZ_CHECK(now == expected);
    FUZZ_CHECK(fuzz::EntryCount(dir) == (now ? 1 : 0));  // no temporary file left
    if (now) model.emplace(*now);

    if (written && hasValue) {
      // The reader gives the value written, and ProfileGet its first 254 characters.
      FUZZ_CHECK(Read(file, section, key) == value);
      FUZZ_CHECK(ini::ProfileGet(file, section, key) == value.substr(0, 254));
    } else if (written && model) {
      // After a delete the reader sees what the file now holds for the name.
      const std::optional<std::string> left = model->Value(section, hasKey ? key : "");
      if (hasKey) FUZZ_CHECK(Read(file, section, key) == left.value_or(kAbsent));
    }
  }
  boxes.clear();
  return 0;
}
