// Key queries and key edits within one section, each in one pass over the file.
#include "routines.h"

namespace ini {
namespace detail {
namespace {

// The section check by name, or the section-index check by index, on what
// the scan found; each with the routine's section tag.
bool SectionChecked(const SectionFacts& facts, const SectionRef& section, Routine routine) {
  const std::string_view tag = TagsOf(routine).section;
  if (section.name) return SectionFound(facts.found, *section.name, tag);
  return SectionIndexFound(facts.found, section.index, tag);
}

}  // namespace

bool KeyExists(File& file, const SectionRef& section, const std::string& key, Routine routine) {
  if (!FileCheck(file)) return false;
  const SectionFacts facts = file.Scan(section, {.key = &key, .countKeys = false});
  return SectionChecked(facts, section, routine) && facts.key.found;
}

std::string GetKeyValue(File& file, const std::string& section, const std::string& key) {
  if (!FileCheck(file)) return {};
  const SectionRef ref = SectionRef::ByName(section);
  const SectionFacts facts = file.Scan(ref, {.key = &key, .countKeys = false});
  if (!SectionChecked(facts, ref, Routine::GetKeyValue) || !facts.key.found) return {};
  return filechange::ReadBytes(file.source(), facts.key.start + facts.key.eq + 1,
                               facts.key.textEnd);
}

std::string GetKey(File& file, const SectionRef& section, std::int16_t keyIndex,
                   Routine routine) {
  if (!FileCheck(file)) return {};
  const SectionFacts facts = file.Scan(section, {.keyIndex = keyIndex, .wholeBody = true});
  if (!SectionChecked(facts, section, routine) ||
      !IndexIn(keyIndex, facts.keyLines, TagsOf(routine).key)) {
    return {};
  }
  return facts.keyNameAtIndex;
}

std::int16_t GetKeyIndex(File& file, const SectionRef& section, const std::string& key,
                         Routine routine) {
  if (!FileCheck(file)) return 0;
  const SectionFacts facts = file.Scan(section, {.key = &key});
  if (!SectionChecked(facts, section, routine) ||
      !KeyFound(facts.key.found, key, TagsOf(routine).key)) {
    return 0;
  }
  return To16(facts.key.position, "the key index");
}

Plan ExistingKeyPlan(File& file, const std::string& section, const std::string& key,
                   const std::string* value, Routine routine) {
  const auto& tags = TagsOf(routine);
  const SectionFacts facts =
      file.Scan(SectionRef::ByName(section), {.key = &key, .countKeys = false});
  if (!facts.found) return SectionNotFound(section, tags.section);
  if (!facts.key.found) return KeyNotFound(key, tags.key);
  return Splices(inifile::PlanStoreChange(&file.source(), facts, section, &key, value));
}

Plan RenameKeyPlan(File& file, const std::string& section, const std::string& oldKey,
                   const std::string& newKey) {
  const auto& tags = TagsOf(Routine::RenameKey);
  const SectionFacts facts =
      file.Scan(SectionRef::ByName(section), {.key = &oldKey, .otherKey = &newKey});
  if (!facts.found) return SectionNotFound(section, tags.section);
  if (!facts.key.found) return KeyNotFound(oldKey, tags.key);
  if (facts.otherKey.found) return DuplicateKey(newKey, section);
  // Only the new name is written: it alone must be a name the store may write.
  if (auto refused = Refusal({}, &newKey, nullptr)) return *std::move(refused);
  // The line keeps its place, its value and its terminator; only its name changes.
  return std::vector<Splice>{{facts.key.start, facts.key.start + oldKey.size(), newKey}};
}

}  // namespace detail

using detail::ReadFile;
using detail::Routine;
using detail::SectionRef;

bool KeyExists(const std::string& path, const std::string& section, const std::string& key) {
  ReadFile file(path);
  return detail::KeyExists(file, SectionRef::ByName(section), key, Routine::KeyExists);
}

bool KeyExists2(const std::string& path, std::int16_t sectionIndex, const std::string& key) {
  ReadFile file(path);
  return detail::KeyExists(file, SectionRef::ByIndex(sectionIndex), key, Routine::KeyExists2);
}

std::string GetKeyValue(const std::string& path, const std::string& section,
                        const std::string& key) {
  ReadFile file(path);
  return detail::GetKeyValue(file, section, key);
}

std::string GetKey(const std::string& path, const std::string& section, std::int16_t keyIndex) {
  ReadFile file(path);
  return detail::GetKey(file, SectionRef::ByName(section), keyIndex, Routine::GetKey);
}

std::string GetKey2(const std::string& path, std::int16_t sectionIndex, std::int16_t keyIndex) {
  ReadFile file(path);
  return detail::GetKey(file, SectionRef::ByIndex(sectionIndex), keyIndex, Routine::GetKey2);
}

std::int16_t GetKeyIndex(const std::string& path, const std::string& section,
                         const std::string& key) {
  ReadFile file(path);
  return detail::GetKeyIndex(file, SectionRef::ByName(section), key, Routine::GetKeyIndex);
}

std::int16_t GetKeyIndex2(const std::string& path, std::int16_t sectionIndex,
                          const std::string& key) {
  ReadFile file(path);
  return detail::GetKeyIndex(file, SectionRef::ByIndex(sectionIndex), key, Routine::GetKeyIndex2);
}

std::int16_t DeleteKey(const std::string& path, const std::string& section,
                       const std::string& key) {
  return detail::Edit(path, detail::WhenMissing::Refuse, [&](detail::File& file) {
    return detail::ExistingKeyPlan(file, section, key, nullptr, Routine::DeleteKey);
  });
}

std::int16_t DeleteKeyValue(const std::string& path, const std::string& section,
                            const std::string& key) {
  const std::string empty;
  return detail::Edit(path, detail::WhenMissing::Refuse, [&](detail::File& file) {
    return detail::ExistingKeyPlan(file, section, key, &empty, Routine::DeleteKeyValue);
  });
}

std::int16_t RenameKey(const std::string& path, const std::string& section,
                       const std::string& oldKey, const std::string& newKey) {
  return detail::Edit(path, detail::WhenMissing::Refuse, [&](detail::File& file) {
    return detail::RenameKeyPlan(file, section, oldKey, newKey);
  });
}

}  // namespace ini
