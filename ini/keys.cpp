// Key queries and key edits within one section.
#include "scan.h"

namespace ini {

using detail::SectionRef;

namespace {

// True when the section's body holds a key line matching `key`.
bool HasKey(const std::string& path, const SectionRef& section, const std::string& key) {
  bool found = false;
  detail::ForEachBodyLine(path, section, [&](std::string_view line) {
    found = platform::IsLineOfKey(line, key);
    return !found;
  });
  return found;
}

// The key name of the key line at `keyIndex` among the body's key lines.
std::string KeyAt(const std::string& path, const SectionRef& section, std::int16_t keyIndex) {
  std::string name;
  std::int32_t counter = -1;
  detail::ForEachBodyLine(path, section, [&](std::string_view line) {
    if (!IsKeyLine(line) || ++counter != keyIndex) return true;
    name = detail::KeyName(line);
    return false;
  });
  return name;
}

// The position of the first key line matching `key` among the body's key lines.
std::int16_t KeyPosition(const std::string& path, const SectionRef& section,
                         const std::string& key) {
  std::int32_t counter = -1;
  std::int32_t result = 0;
  detail::ForEachBodyLine(path, section, [&](std::string_view line) {
    if (!IsKeyLine(line)) return true;
    ++counter;
    if (!platform::IsLineOfKey(line, key)) return true;
    result = counter;
    return false;
  });
  return detail::To16(result, "the key index");
}

// The whole value of `key` through the profile store, however long.
std::string WholeValue(const std::string& path, const std::string& section,
                       const std::string& key) {
  std::string value(256, '\0');
  for (;;) {
    const auto size = static_cast<std::uint32_t>(value.size());
    const std::uint32_t n = platform::GetPrivateProfileString(
        section.c_str(), key.c_str(), "", value.data(), size, path.c_str());
    if (n + 1 < size) {
      value.resize(n);
      return value;
    }
    value.resize(value.size() * 2);
  }
}

std::int16_t DeleteKeyOrValue(const std::string& path, const std::string& section,
                              const std::string& key, const std::string* value,
                              std::string_view tag) {
  if (!FileCheck(path) || !SectionCheck(path, section, tag) || !KeyCheck(path, section, key, tag)) {
    return 0;
  }
  return detail::Write(path, section, &key, value);
}

}  // namespace

bool KeyExists(const std::string& path, const std::string& section, const std::string& key) {
  return FileCheck(path) && SectionCheck(path, section, ", Not Found. ~(KeyExists)") &&
         HasKey(path, SectionRef::ByName(section), key);
}

bool KeyExists2(const std::string& path, std::int16_t sectionIndex, const std::string& key) {
  return FileCheck(path) &&
         SectionIndexCheck(path, sectionIndex,
                           ", not a valid Section Index Number. ~(KeyExists2)") &&
         HasKey(path, SectionRef::ByIndex(sectionIndex), key);
}

std::string GetKeyValue(const std::string& path, const std::string& section,
                        const std::string& key) {
  if (!FileCheck(path) || !SectionCheck(path, section, ", Not Found. ~(KeyExists)")) return {};
  std::string value;
  detail::ForEachBodyLine(path, SectionRef::ByName(section), [&](std::string_view line) {
    if (!platform::IsLineOfKey(line, key)) return true;
    value = detail::ValueOf(line);
    return false;
  });
  return value;
}

std::string GetKey(const std::string& path, const std::string& section, std::int16_t keyIndex) {
  if (!FileCheck(path) || !SectionCheck(path, section, ", Not Found. ~(GetKey)") ||
      !KeyIndexCheck(path, section, keyIndex, ", not a valid Key Index Number. ~(GetKey)")) {
    return {};
  }
  return KeyAt(path, SectionRef::ByName(section), keyIndex);
}

std::string GetKey2(const std::string& path, std::int16_t sectionIndex, std::int16_t keyIndex) {
  if (!FileCheck(path) ||
      !SectionIndexCheck(path, sectionIndex, ", not a valid Section Index Number. ~(GetKey2)") ||
      !KeyIndexCheck2(path, sectionIndex, keyIndex, ", not a valid Key Index Number. ~(GetKey2)")) {
    return {};
  }
  return KeyAt(path, SectionRef::ByIndex(sectionIndex), keyIndex);
}

std::int16_t GetKeyIndex(const std::string& path, const std::string& section,
                         const std::string& key) {
  if (!FileCheck(path) || !SectionCheck(path, section, ", Not Found. ~(GetKeyIndex)") ||
      !KeyCheck(path, section, key, ", Not Found. ~(GetKetIndex)")) {
    return 0;
  }
  return KeyPosition(path, SectionRef::ByName(section), key);
}

std::int16_t GetKeyIndex2(const std::string& path, std::int16_t sectionIndex,
                          const std::string& key) {
  if (!FileCheck(path) ||
      !SectionIndexCheck(path, sectionIndex,
                         ", not a valid Section Index Number. ~(GetKeyIndex2)") ||
      !KeyCheck2(path, sectionIndex, key, ", Not Found. ~(GetKetIndex2)")) {
    return 0;
  }
  return KeyPosition(path, SectionRef::ByIndex(sectionIndex), key);
}

std::int16_t DeleteKey(const std::string& path, const std::string& section,
                       const std::string& key) {
  return DeleteKeyOrValue(path, section, key, nullptr, ", Not Found. ~(DeleteKey)");
}

std::int16_t DeleteKeyValue(const std::string& path, const std::string& section,
                            const std::string& key) {
  const std::string empty;
  return DeleteKeyOrValue(path, section, key, &empty, ", Not Found. ~(DeleteKeyValue)");
}

std::int16_t RenameKey(const std::string& path, const std::string& section,
                       const std::string& oldKey, const std::string& newKey) {
  constexpr std::string_view tag = ", Not Found. ~(RenameKey)";
  if (!FileCheck(path) || !SectionCheck(path, section, tag) ||
      !KeyCheck(path, section, oldKey, tag)) {
    return 0;
  }
  if (KeyExists(path, section, newKey)) {
    platform::ShowMessageBox(
        newKey + " allready exists in the section, " + section + ".  ~(RenameKey)",
        "Duplicate Key.", platform::kIconInformation);
    return 0;
  }
  // The old key must be one the store can remove, or the write below would
  // leave both keys behind a refusal.
  if (detail::Refused(section, &oldKey, nullptr)) return 0;
  // New key first, old key after: a failure in between leaves both, never neither.
  const std::string value = WholeValue(path, section, oldKey);
  if (!detail::Write(path, section, &newKey, &value)) return 0;
  return DeleteKey(path, section, oldKey);
}

}  // namespace ini
