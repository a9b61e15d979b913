// Test helper: the fields of a section scan's facts that SectionFacts
// promises for a query (inifile.h), the others cleared, so that two readers'
// answers are compared on what they promise and nothing else.
#pragma once

#include <string>

#include "inifile.h"

inline inifile::SectionFacts PromisedFacts(const inifile::SectionFacts& facts,
                                           const inifile::SectionQuery& query) {
  inifile::SectionFacts promised;
  if (!facts.found) return promised;
  promised.found = true;
  promised.headerStart = facts.headerStart;
  promised.headerEnd = facts.headerEnd;
  const auto key = [&](const std::string* asked, const inifile::KeyFound& found,
                       inifile::KeyFound& into) {
    if (!asked) return;
    into = found;
    if (!query.countKeys) into.position = 0;
  };
  key(query.key, facts.key, promised.key);
  key(query.otherKey, facts.otherKey, promised.otherKey);
  if (query.keyIndex >= 0) {
    promised.keyIndexFound = facts.keyIndexFound;
    promised.keyNameAtIndex = facts.keyNameAtIndex;
  }
  const bool wholeBody = query.wholeBody || (query.key && !facts.key.found) ||
                         (query.otherKey && !facts.otherKey.found) ||
                         (query.keyIndex >= 0 && !facts.keyIndexFound);
  if (wholeBody) {
    promised.bodyEnd = facts.bodyEnd;
    if (query.countKeys) promised.keyLines = facts.keyLines;
    promised.insertAt = facts.insertAt;
    promised.insertNeedsBreak = facts.insertNeedsBreak;
  }
  return promised;
}
