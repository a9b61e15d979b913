// Tests for the list-box search routines and the list-box message call they use.
#include "listsearch.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "listsearch_cases.h"
#include "platform.h"

namespace {

// Records every list-box message sent while it lives.
class MessageRecorder {
 public:
  MessageRecorder()
      : previous_(platform::SetMessageObserverForTesting(
            [this](const platform::SentMessage& m) { messages.push_back(m); })) {}
  ~MessageRecorder() { platform::SetMessageObserverForTesting(previous_); }
  MessageRecorder(const MessageRecorder&) = delete;
  MessageRecorder& operator=(const MessageRecorder&) = delete;

  std::vector<platform::SentMessage> messages;

 private:
  platform::MessageObserver previous_;
};

platform::LParam TextParam(const char* text) { return reinterpret_cast<platform::LParam>(text); }

}  // namespace

TEST(ListSearch, FindsByTheTableOfCases) {
  ExpectSearchCases([](const std::vector<std::string>& items) {
    return std::make_shared<platform::MemoryListControl>(items);
  });
}

TEST(ListSearch, SendsOneMessageWithTheTableValues) {
  const platform::WParam fromTheTop = static_cast<platform::WParam>(-1);
  const struct {
    Search search;
    std::int32_t start;
    unsigned message;
    platform::WParam wParam;
  } cases[] = {
      {Search::Exact, 0, platform::LB_FINDSTRINGEXACT, fromTheTop},
      {Search::Prefix, 0, platform::LB_FINDSTRING, fromTheTop},
      {Search::NextPrefix, -1, platform::LB_FINDSTRING, 0},
      {Search::NextPrefix, 4, platform::LB_FINDSTRING, 5},
      {Search::NextPrefix, INT32_MAX, platform::LB_FINDSTRING, platform::WParam{1} << 31},
  };
  platform::MemoryListControl list({"Team 1", "Beacon"});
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
  platform::MemoryListControl list({"Team 1", "Beacon", "team 1"});
  MessageRecorder sent;
  EXPECT_TRUE(listsearch::ReplaceItem(list, "TEAM 1", "Attack Move"));
  EXPECT_EQ(list.Items(), (std::vector<std::string>{"Attack Move", "Beacon", "team 1"}));
  ASSERT_EQ(sent.messages.size(), 1u);
  EXPECT_EQ(sent.messages[0].message, platform::LB_FINDSTRINGEXACT);
}

TEST(ReplaceItem, LeavesTheListUnchangedWithoutAnExactMatch) {
  const std::vector<std::string> items = {"Team 1", "Beacon"};
  platform::MemoryListControl list(items);
  EXPECT_FALSE(listsearch::ReplaceItem(list, "Team", "Attack Move"));
  EXPECT_FALSE(listsearch::ReplaceItem(list, "Zulu", "Attack Move"));
  EXPECT_EQ(list.Items(), items);
  platform::MemoryListControl empty;
  EXPECT_FALSE(listsearch::ReplaceItem(empty, "", "Attack Move"));
  EXPECT_EQ(empty.ItemCount(), 0);
}

TEST(SendMessageA, AnswersMinusOneToWhatItCannotSearch) {
  auto list = std::make_unique<platform::MemoryListControl>(std::vector<std::string>{"Beacon"});
  const platform::ListHandle live = list->Handle();
  const platform::LParam beacon = TextParam("Beacon");
  ASSERT_EQ(platform::SendMessageA(live, platform::LB_FINDSTRING, 0, beacon), 0);

  EXPECT_EQ(platform::SendMessageA(0, platform::LB_FINDSTRING, 0, beacon), platform::LB_ERR);
  EXPECT_EQ(platform::SendMessageA(live, 0x0180, 0, beacon), platform::LB_ERR);  // not a search
  EXPECT_EQ(platform::SendMessageA(live, platform::LB_FINDSTRING, 0, 0), platform::LB_ERR);

  list.reset();
  EXPECT_EQ(platform::SendMessageA(live, platform::LB_FINDSTRING, 0, beacon), platform::LB_ERR);
  // A new control never takes over the dead handle.
  platform::MemoryListControl next({"Beacon"});
  EXPECT_NE(next.Handle(), live);
  EXPECT_EQ(platform::SendMessageA(live, platform::LB_FINDSTRINGEXACT, 0, beacon), platform::LB_ERR);
}
