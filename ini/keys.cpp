// Key queries and key edits within one section, each in one pass over the file.
#include "routines.h"

namespace ini {

// The routines' shared private parts (routines.h).
using namespace detail;

namespace {

// The section check by name, or the section-index check by index, on what
// the scan found; each with the routine's section tag.
bool SectionChecked(const SectionFacts& facts, const SectionRef& section, const Tags& tags) {
  // The name wins when the reference carries one; without it the index is used. The box is thus
  // built from whichever of the two the caller gave.
  if (section.name) return detail::SectionFound(facts.found, *section.name, tags.section);
  return detail::SectionIndexFound(facts.found, section.index, tags.section);
}

// Whether the key was found; with Absent::Refuse, its box when it was not.
bool KeyChecked(bool found, const std::string& key, const Tags& tags, Absent absent) {
  // KeyFound shows a box as well as giving the verdict, so it is called for Refuse alone;
  // otherwise a missing key is a plain false with nothing shown.
  return absent == Absent::Refuse ? detail::KeyFound(found, key, tags.key) : found;
}

// The file, section and key checks run in that order and stop at the first failure, so at most one
// box appears. Absent relaxes the key check alone: a missing file or section still gets its box
// under Absent::Allow.
bool KeyIn(File& file, const SectionRef& section, const std::string& key, const Tags& tags,
           Absent absent) {
  if (!FileCheck(file)) return false;
  // Only the found flags are used here, so key counting is switched off; PositionOf, which needs
  // key.position, leaves it at its default.
  const SectionFacts facts = file.Scan(section, {.key = &key, .countKeys = false});
  return SectionChecked(facts, section, tags) && KeyChecked(facts.key.found, key, tags, absent);
}

std::string KeyAt(File& file, const SectionRef& section, std::int16_t keyIndex,
                  const Tags& tags) {
  if (!FileCheck(file)) return {};
  // keyLines is the limit the index is checked against, so the scan is asked for the whole body
  // and not just the part up to the wanted key. The name at keyIndex is picked up in the same
  // pass.
  const SectionFacts facts = file.Scan(section, {.keyIndex = keyIndex, .wholeBody = true});
  if (!SectionChecked(facts, section, tags) || !detail::IndexIn(keyIndex, facts.keyLines, tags.key)) {
    return {};
  }
  return facts.keyNameAtIndex;
}

std::int16_t PositionOf(File& file, const SectionRef& section, const std::string& key,
                        const Tags& tags) {
  if (!FileCheck(file)) return 0;
  const SectionFacts facts = file.Scan(section, {.key = &key});
  if (!SectionChecked(facts, section, tags) ||
      !detail::KeyFound(facts.key.found, key, tags.key)) {
    return 0;
  }
  // A position above 32767 throws std::overflow_error instead of wrapping: 40000 would otherwise
  // come back as -25536.
  return detail::To16(facts.key.position, "the key index");
}

}  // namespace

namespace detail {

// Makes no file check of its own, so it must run inside an edit that refuses a missing file. A
// failed check is returned as a box and not shown, which lets the edit driver show it after the
// file's turn is given back.
Plan ExistingKeyPlan(File& file, const std::string& section, const std::string& key,
                     const std::string* value, const Tags& tags) {
  const SectionFacts facts =
      file.Scan(SectionRef::ByName(section), {.key = &key, .countKeys = false});
  if (!facts.found) return SectionNotFound(section, tags.section);
  if (!facts.key.found) return KeyNotFound(key, tags.key);
  // The facts that passed the checks are handed on, so the change is planned on the key line just
  // found, without another pass.
  return Splices(inifile::PlanStoreChange(&file.source(), facts, section, &key, value));
}

}  // namespace detail

bool KeyExists(Target target, const std::string& section, const std::string& key,
               Absent absent) {
  return detail::Ask(target, [&](File& file) {
    return KeyIn(file, SectionRef::ByName(section), key, TagsOf("KeyExists"), absent);
  });
}

bool KeyExists2(Target target, std::int16_t sectionIndex, const std::string& key,
                Absent absent) {
  return detail::Ask(target, [&](File& file) {
    return KeyIn(file, SectionRef::ByIndex(sectionIndex), key, TagsOf("KeyExists2"), absent);
  });
}

// An empty result can mean an empty value, a failed check or, with Absent::Allow, a missing key;
// KeyExists tells these apart. Unlike ProfileGet, the value is not cut at 254 bytes or at a NUL.
std::string GetKeyValue(Target target, const std::string& section, const std::string& key,
                        Absent absent) {
  return detail::Ask(target, [&](File& file) -> std::string {
    if (!FileCheck(file)) return {};
    const SectionRef ref = SectionRef::ByName(section);
    const SectionFacts facts = file.Scan(ref, {.key = &key, .countKeys = false});
    const Tags& tags = TagsOf("GetKeyValue");
    if (!SectionChecked(facts, ref, tags) || !KeyChecked(facts.key.found, key, tags, absent)) {
      return {};
    }
    // For `name=abc` starting at offset 100, eq is 4, so the read runs from 105 up to textEnd at
    // 108, the end not included.
    return filechange::ReadBytes(file.source(), facts.key.start + facts.key.eq + 1,
                                 facts.key.textEnd);
  });
}

std::string GetKey(Target target, const std::string& section, std::int16_t keyIndex) {
  return detail::Ask(target, [&](File& file) {
    return KeyAt(file, SectionRef::ByName(section), keyIndex, TagsOf("GetKey"));
  });
}

std::string GetKey2(Target target, std::int16_t sectionIndex, std::int16_t keyIndex) {
  return detail::Ask(target, [&](File& file) {
    return KeyAt(file, SectionRef::ByIndex(sectionIndex), keyIndex, TagsOf("GetKey2"));
  });
}

std::int16_t GetKeyIndex(Target target, const std::string& section, const std::string& key) {
  return detail::Ask(target, [&](File& file) {
    return PositionOf(file, SectionRef::ByName(section), key, TagsOf("GetKeyIndex"));
  });
}

std::int16_t GetKeyIndex2(Target target, std::int16_t sectionIndex, const std::string& key) {
  return detail::Ask(target, [&](File& file) {
    return PositionOf(file, SectionRef::ByIndex(sectionIndex), key, TagsOf("GetKeyIndex2"));
  });
}

std::int16_t DeleteKey(Target target, const std::string& section, const std::string& key) {
  return detail::Edit(target, WhenMissing::Refuse, [&](File& file) {
    return detail::ExistingKeyPlan(file, section, key, nullptr, TagsOf("DeleteKey"));
  });
}

std::int16_t DeleteKeyValue(Target target, const std::string& section, const std::string& key) {
  // Declared outside the planner so that its address stays valid while the plan is made. A
  // non-null pointer is what sets this apart from DeleteKey.
  const std::string empty;
  return detail::Edit(target, WhenMissing::Refuse, [&](File& file) {
    return detail::ExistingKeyPlan(file, section, key, &empty, TagsOf("DeleteKeyValue"));
  });
}

// With the key's line at offset 100, renaming `ab` to `xyz` gives one splice, from 100 to 102, and
// the bytes after it move up by one.
std::int16_t RenameKey(Target target, const std::string& section, const std::string& oldKey,
                       const std::string& newKey) {
  return detail::Edit(target, WhenMissing::Refuse, [&](File& file) -> Plan {
    const Tags& tags = TagsOf("RenameKey");
    // One pass looks for both names, so the old key and a clash with the new one are judged on the
    // same reading.
    const SectionFacts facts =
        file.Scan(SectionRef::ByName(section), {.key = &oldKey, .otherKey = &newKey});
    if (!facts.found) return detail::SectionNotFound(section, tags.section);
    if (!facts.key.found) return detail::KeyNotFound(oldKey, tags.key);
    // The clash is tested before the new name's spelling, so the first failing check decides which
    // box the user sees.
    if (facts.otherKey.found) return detail::DuplicateKey(newKey, section);
    // Only the new name is written: it alone must be a name the store may write.
    if (auto refused = detail::Refusal({}, &newKey, nullptr)) return *std::move(refused);
    // The line keeps its place, its value and its terminator; only its name changes.
    return std::vector<Splice>{{facts.key.start, facts.key.start + oldKey.size(), newKey}};
  });
}

}  // namespace ini
