// Tests for the list-box search routines and the list-box message call they
// use: on Linux our own list control answers, on Windows a real list box.
#include "listsearch.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "listsearch_cases.h"

using listsearch::LParam;
using listsearch::MemoryListControl;
using listsearch::WParam;

namespace {

// Records every list-box message sent while it lives.
class MessageRecorder {
 public:
  MessageRecorder()
      : previous_(listsearch::SetMessageObserverForTesting(
            [this](const listsearch::SentMessage& m) { messages.push_back(m); })) {}
  ~MessageRecorder() { listsearch::SetMessageObserverForTesting(previous_); }
  MessageRecorder(const MessageRecorder&) = delete;
  MessageRecorder& operator=(const MessageRecorder&) = delete;

  std::vector<listsearch::SentMessage> messages;

 private:
  listsearch::MessageObserver previous_;
};

LParam TextParam(const char* text) { return reinterpret_cast<LParam>(text); }

std::shared_ptr<listsearch::ListControl> MakeMemoryList(const std::vector<std::string>& items) {
  return std::make_shared<MemoryListControl>(items);
}

}  // namespace

// On Windows the control is a real list box, so this is the platform's
// answer to every search whose result its documentation fixes.
TEST(ListSearch, FindsByTheDocumentedCases) { ExpectSearchCases(kDocumentedCases, MakeMemoryList); }

TEST(ListSearch, FindsByOurOwnRulesWhereTheDocumentationIsSilent) {
#ifdef _WIN32
  GTEST_SKIP() << "a Windows list box answers these by its own rules";
#endif
  ExpectSearchCases(kOwnRuleCases, MakeMemoryList);
}

TEST(ListSearch, SendsOneMessageWithTheTableValues) {
  const WParam fromTheTop = static_cast<WParam>(-1);
  const struct {
    Search search;
    std::int32_t start;
    unsigned message;
    WParam wParam;
  } cases[] = {
      {Search::Exact, 0, listsearch::kFindStringExact, fromTheTop},
      {Search::Prefix, 0, listsearch::kFindString, fromTheTop},
      {Search::NextPrefix, -1, listsearch::kFindString, fromTheTop},
      {Search::NextPrefix, 0, listsearch::kFindString, 0},
      {Search::NextPrefix, 4, listsearch::kFindString, 4},
#ifndef _WIN32
      // Only to our own control: what a list box does past its end is its own.
      {Search::NextPrefix, INT32_MAX, listsearch::kFindString, 0x7fffffff},
#endif
  };
  MemoryListControl list(kTeams);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start);
    MessageRecorder sent;
    RunSearch(list, {{}, c.search, "Beacon", c.start, 0});
    ASSERT_EQ(sent.messages.size(), 1u);
    EXPECT_EQ(sent.messages[0].handle, list.Handle());
    EXPECT_EQ(sent.messages[0].message, c.message);
    EXPECT_EQ(sent.messages[0].wParam, c.wParam);
    EXPECT_EQ(sent.messages[0].text, "Beacon");
  }
}

TEST(ReplaceItem, ReplacesTheFirstExactMatchEvenAtIndexZero) {
  MemoryListControl list({"Team 1", "Beacon", "team 1"});
  MessageRecorder sent;
  EXPECT_TRUE(listsearch::ReplaceItem(list, "TEAM 1", "Attack Move"));
  EXPECT_EQ(list.Items(), (std::vector<std::string>{"Attack Move", "Beacon", "team 1"}));
  ASSERT_EQ(sent.messages.size(), 1u);
  EXPECT_EQ(sent.messages[0].message, listsearch::kFindStringExact);
}

TEST(ReplaceItem, LeavesTheListUnchangedWithoutAnExactMatch) {
  const std::vector<std::string> items = {"Team 1", "Beacon"};
  MemoryListControl list(items);
  EXPECT_FALSE(listsearch::ReplaceItem(list, "Team", "Attack Move"));
  EXPECT_FALSE(listsearch::ReplaceItem(list, "Zulu", "Attack Move"));
  EXPECT_EQ(list.Items(), items);
  MemoryListControl empty;
  EXPECT_FALSE(listsearch::ReplaceItem(empty, "Team", "Attack Move"));
  EXPECT_EQ(empty.ItemCount(), 0);
}

TEST(ReplaceItem, KeepsTextsBeyondASCII) {
  // UTF-8 inside; on Windows the list box holds it as UTF-16 and gives it back.
  MemoryListControl list({"Beacon", "Équipe 1"});
  EXPECT_TRUE(listsearch::ReplaceItem(list, "Beacon", "Тревога ★"));
  EXPECT_EQ(list.Items(), (std::vector<std::string>{"Тревога ★", "Équipe 1"}));
  EXPECT_EQ(listsearch::FindItemExact(list, "Équipe 1"), 1);
}

TEST(SendListMessage, AnswersMinusOneToWhatItCannotSearch) {
  auto list = std::make_unique<MemoryListControl>(std::vector<std::string>{"Beacon"});
  const listsearch::ListHandle live = list->Handle();
  const LParam beacon = TextParam("Beacon");
  ASSERT_EQ(listsearch::SendListMessage(live, listsearch::kFindString, 0, beacon), 0);

  const listsearch::LResult none = listsearch::kListError;
  EXPECT_EQ(listsearch::SendListMessage(0, listsearch::kFindString, 0, beacon), none);
  EXPECT_EQ(listsearch::SendListMessage(live, 0x0180, 0, beacon), none);  // not a search
  EXPECT_EQ(listsearch::SendListMessage(live, listsearch::kFindString, 0, 0), none);

  list.reset();
  EXPECT_EQ(listsearch::SendListMessage(live, listsearch::kFindString, 0, beacon), none);
#ifndef _WIN32
  // A new control never takes over the dead handle (window handles are the system's).
  MemoryListControl next({"Beacon"});
  EXPECT_NE(next.Handle(), live);
  EXPECT_EQ(listsearch::SendListMessage(live, listsearch::kFindStringExact, 0, beacon), none);
#endif
}
