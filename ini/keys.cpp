// Key queries and key edits within one section, each in one pass over the file.
#include "boxes.h"

namespace ini {

using detail::Pass;
using detail::Routine;
using detail::TagsOf;
using inifile::SectionFacts;
using inifile::SectionQuery;
using inifile::SectionRef;
using inifile::Splice;

namespace {

std::int16_t DeleteKeyOrValue(const std::string& path, const std::string& section,
                              const std::string& key, const std::string* value,
                              Routine routine) {
  const auto& tags = TagsOf(routine);
  return detail::Edit(path, [&](inifile::FileChange& change) -> detail::Plan {
    const SectionFacts facts = detail::Scan(change.source(), SectionRef::ByName(section), {.key = &key});
    if (!facts.found) return detail::SectionNotFound(section, tags.section);
    if (!facts.key.found) return detail::KeyNotFound(key, tags.key);
    auto plan = inifile::PlanStoreChange(&change.source(), facts, section, &key, value);
    if (!plan.change) return std::vector<Splice>{};
    return std::vector<Splice>{std::move(plan.splice)};
  });
}

}  // namespace

bool KeyExists(const std::string& path, const std::string& section, const std::string& key) {
  Pass pass(path);
  if (!pass.FileCheck()) return false;
  const SectionFacts facts = pass.Scan(SectionRef::ByName(section), {.key = &key});
  return detail::SectionFound(facts.found, section, TagsOf(Routine::KeyExists).section) &&
         facts.key.found;
}

bool KeyExists2(const std::string& path, std::int16_t sectionIndex, const std::string& key) {
  Pass pass(path);
  if (!pass.FileCheck()) return false;
  const SectionFacts facts = pass.Scan(SectionRef::ByIndex(sectionIndex), {.key = &key});
  return detail::SectionIndexFound(facts.found, sectionIndex, TagsOf(Routine::KeyExists2).section) &&
         facts.key.found;
}

std::string GetKeyValue(const std::string& path, const std::string& section,
                        const std::string& key) {
  Pass pass(path);
  if (!pass.FileCheck()) return {};
  const SectionFacts facts = pass.Scan(SectionRef::ByName(section), {.key = &key});
  if (!detail::SectionFound(facts.found, section, TagsOf(Routine::GetKeyValue).section) ||
      !facts.key.found) {
    return {};
  }
  return inifile::ReadBytes(pass.source(), facts.key.start + facts.key.eq + 1, facts.key.textEnd);
}

std::string GetKey(const std::string& path, const std::string& section, std::int16_t keyIndex) {
  const auto& tags = TagsOf(Routine::GetKey);
  Pass pass(path);
  if (!pass.FileCheck()) return {};
  const SectionFacts facts =
      pass.Scan(SectionRef::ByName(section), {.keyIndex = keyIndex, .wholeBody = true});
  if (!detail::SectionFound(facts.found, section, tags.section) ||
      !detail::IndexIn(keyIndex, facts.keyLines, tags.key)) {
    return {};
  }
  return facts.keyNameAtIndex;
}

std::string GetKey2(const std::string& path, std::int16_t sectionIndex, std::int16_t keyIndex) {
  const auto& tags = TagsOf(Routine::GetKey2);
  Pass pass(path);
  if (!pass.FileCheck()) return {};
  const SectionFacts facts =
      pass.Scan(SectionRef::ByIndex(sectionIndex), {.keyIndex = keyIndex, .wholeBody = true});
  if (!detail::SectionIndexFound(facts.found, sectionIndex, tags.section) ||
      !detail::IndexIn(keyIndex, facts.keyLines, tags.key)) {
    return {};
  }
  return facts.keyNameAtIndex;
}

std::int16_t GetKeyIndex(const std::string& path, const std::string& section,
                         const std::string& key) {
  const auto& tags = TagsOf(Routine::GetKeyIndex);
  Pass pass(path);
  if (!pass.FileCheck()) return 0;
  const SectionFacts facts = pass.Scan(SectionRef::ByName(section), {.key = &key});
  if (!detail::SectionFound(facts.found, section, tags.section) ||
      !detail::KeyFound(facts.key.found, key, tags.key)) {
    return 0;
  }
  return detail::To16(facts.key.position, "the key index");
}

std::int16_t GetKeyIndex2(const std::string& path, std::int16_t sectionIndex,
                          const std::string& key) {
  const auto& tags = TagsOf(Routine::GetKeyIndex2);
  Pass pass(path);
  if (!pass.FileCheck()) return 0;
  const SectionFacts facts = pass.Scan(SectionRef::ByIndex(sectionIndex), {.key = &key});
  if (!detail::SectionIndexFound(facts.found, sectionIndex, tags.section) ||
      !detail::KeyFound(facts.key.found, key, tags.key)) {
    return 0;
  }
  return detail::To16(facts.key.position, "the key index");
}

std::int16_t DeleteKey(const std::string& path, const std::string& section,
                       const std::string& key) {
  return DeleteKeyOrValue(path, section, key, nullptr, Routine::DeleteKey);
}

std::int16_t DeleteKeyValue(const std::string& path, const std::string& section,
                            const std::string& key) {
  const std::string empty;
  return DeleteKeyOrValue(path, section, key, &empty, Routine::DeleteKeyValue);
}

std::int16_t RenameKey(const std::string& path, const std::string& section,
                       const std::string& oldKey, const std::string& newKey) {
  const auto& tags = TagsOf(Routine::RenameKey);
  return detail::Edit(path, [&](inifile::FileChange& change) -> detail::Plan {
    const SectionFacts facts =
        detail::Scan(change.source(), SectionRef::ByName(section), {.key = &oldKey, .otherKey = &newKey});
    if (!facts.found) return detail::SectionNotFound(section, tags.section);
    if (!facts.key.found) return detail::KeyNotFound(oldKey, tags.key);
    if (facts.otherKey.found) return detail::DuplicateKey(newKey, section);
    // Only the new name is written: it alone must be a name the store may write.
    if (auto refused = detail::Refusal({}, &newKey, nullptr)) return *std::move(refused);
    // The line keeps its place, its value and its terminator; only its name changes.
    return std::vector<Splice>{{facts.key.start, facts.key.start + oldKey.size(), newKey}};
  });
}

}  // namespace ini
