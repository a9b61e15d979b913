// The search cases every list control is run against: the in-memory control,
// the Qt adapter, and on Windows real list boxes.
#pragma once

#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "listsearch.h"

enum class Search { Exact, Prefix, NextPrefix };

struct SearchCase {
  std::vector<std::string> items;
  Search search;
  std::string text;
  std::int32_t start;  // read by NextPrefix only
  std::int32_t expected;
};

inline const std::vector<std::string> kTeams = {"Team 1", "team 10", "Attack Move",
                                                "Beacon", "TEAM 2",  "Team 1"};

// Searches whose answer the platform's documentation of LB_FINDSTRING and
// LB_FINDSTRINGEXACT fixes: letter case ignored, wParam -1 searches from the
// top, any other index from the item after it, wrapping and ending with that
// item; -1 (LB_ERR) when nothing matches.
inline const SearchCase kDocumentedCases[] = {
    // Exact: whole text, letter case aside, first from the top.
    {kTeams, Search::Exact, "TEAM 1", 0, 0},
    {kTeams, Search::Exact, "beacon", 0, 3},
    {kTeams, Search::Exact, "Team", 0, -1},
    // Prefix: first item that begins with the text.
    {kTeams, Search::Prefix, "team", 0, 0},
    {kTeams, Search::Prefix, "aTT", 0, 2},
    {kTeams, Search::Prefix, "Team 2", 0, 4},
    {kTeams, Search::Prefix, "Team 10 ", 0, -1},
    {kTeams, Search::Prefix, "Zulu", 0, -1},
    // Next: from the top for -1, else after item `start`.
    {kTeams, Search::NextPrefix, "team", -1, 0},
    {kTeams, Search::NextPrefix, "team", 0, 1},
    {kTeams, Search::NextPrefix, "team", 1, 4},
    {kTeams, Search::NextPrefix, "team", 4, 5},
    // Wrapping past the last item; the start item itself is looked at last.
    {kTeams, Search::NextPrefix, "team", 5, 0},
    {kTeams, Search::NextPrefix, "att", 3, 2},
    {kTeams, Search::NextPrefix, "beacon", 3, 3},
    {kTeams, Search::NextPrefix, "zulu", 2, -1},
    // An empty list has nothing to find.
    {{}, Search::Exact, "Beacon", 0, -1},
    {{}, Search::NextPrefix, "Beacon", -1, -1},
};

// Where the documentation is silent: the rules our own list control chose.
inline const SearchCase kOwnRuleCases[] = {
    // The empty text is a prefix of every item, and equals none but an empty one.
    {kTeams, Search::Prefix, "", 0, 0},
    {kTeams, Search::Exact, "", 0, -1},
    {{}, Search::Prefix, "", 0, -1},
    // Only A-Z fold: the bytes of "É" and "é" differ.
    {{"éclair"}, Search::Exact, "ÉCLAIR", 0, -1},
    // Starts outside the list search from the top.
    {kTeams, Search::NextPrefix, "team", 6, 0},
    {kTeams, Search::NextPrefix, "team", 99, 0},
    {kTeams, Search::NextPrefix, "team", -2, 0},
    {kTeams, Search::NextPrefix, "team", INT32_MAX, 0},
    {kTeams, Search::NextPrefix, "team", INT32_MIN, 0},
};

inline std::int32_t RunSearch(listsearch::ListControl& list, const SearchCase& c) {
  switch (c.search) {
    case Search::Exact:
      return listsearch::FindItemExact(list, c.text);
    case Search::Prefix:
      return listsearch::FindItemPrefix(list, c.text);
    case Search::NextPrefix:
      return listsearch::FindNextItemPrefix(list, c.text, c.start);
  }
  return INT32_MIN;
}

inline std::vector<std::string> ItemsOf(const listsearch::ListControl& list) {
  std::vector<std::string> items;
  for (int i = 0; i < list.ItemCount(); ++i) items.push_back(list.ItemText(i));
  return items;
}

using MakeList =
    std::function<std::shared_ptr<listsearch::ListControl>(const std::vector<std::string>&)>;

// Runs every case of `cases` on a control made by `make` from the case's
// items, and checks that the search left the items as they were.
template <std::size_t N>
void ExpectSearchCases(const SearchCase (&cases)[N], const MakeList& make) {
  static const char* const kNames[] = {"FindItemExact", "FindItemPrefix", "FindNextItemPrefix"};
  for (const SearchCase& c : cases) {
    SCOPED_TRACE(testing::Message() << kNames[static_cast<int>(c.search)] << " \"" << c.text
                                    << "\" start " << c.start << " in " << c.items.size()
                                    << " items");
    std::shared_ptr<listsearch::ListControl> list = make(c.items);
    EXPECT_EQ(RunSearch(*list, c), c.expected);
    EXPECT_EQ(ItemsOf(*list), c.items);
  }
}
