// Tests for the list control over a Qt list widget, run on Qt's offscreen platform.
#include "qt_list_control.h"

#include <QApplication>
#include <QListWidget>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "listsearch.h"
#include "listsearch_cases.h"

namespace {

// A widget holding `items` and the adapter over it, owned together.
struct WidgetWithAdapter {
  explicit WidgetWithAdapter(const std::vector<std::string>& items) {
    for (const std::string& item : items) widget.addItem(QString::fromStdString(item));
  }
  QListWidget widget;
  // Declared after the widget it is built over: members are constructed in this order and
  // destroyed in reverse, so the adapter goes before its widget.
  QtListControl control{widget};
};

std::shared_ptr<listsearch::ListControl> MakeQtList(const std::vector<std::string>& items) {
  auto both = std::make_shared<WidgetWithAdapter>(items);
  // The aliasing constructor: the pointer addresses the adapter but shares ownership of the whole
  // struct, so the widget lives as long as any copy of it.
  return {both, &both->control};
}

QStringList WidgetTexts(const QListWidget& widget) {
  QStringList texts;
  for (int i = 0; i < widget.count(); ++i) texts << widget.item(i)->text();
  return texts;
}

}  // namespace

// One application for the whole suite, made only when tests run (listing them
// needs no display).
class QtListControlTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { app_ = std::make_unique<QApplication>(argc_, argv_); }
  static void TearDownTestSuite() { app_.reset(); }

 private:
  // QApplication keeps references to argc and argv, so both are statics that outlast it.
  static inline int argc_ = 1;
  static inline char name_[] = "qt_list_control_test";
  static inline char* argv_[] = {name_, nullptr};
  static inline std::unique_ptr<QApplication> app_;
};

TEST_F(QtListControlTest, FindsByTheTablesOfCases) {
  ExpectSearchCases(kDocumentedCases, MakeQtList);
  ExpectSearchCases(kOwnRuleCases, MakeQtList);
}

TEST_F(QtListControlTest, ReplaceItemSetsTheWidgetItemText) {
  WidgetWithAdapter list({"Team 1", "Beacon", "team 1"});
  EXPECT_TRUE(listsearch::ReplaceItem(list.control, "team 1", "Attack Move"));
  // Asking for "team 1" changed item 0, "Team 1": case is ignored and the first match wins, so the
  // exact spelling at index 2 stays.
  EXPECT_EQ(WidgetTexts(list.widget), (QStringList{"Attack Move", "Beacon", "team 1"}));
  // "Team" only begins the remaining "team 1", and a replacement needs the whole text to match.
  EXPECT_FALSE(listsearch::ReplaceItem(list.control, "Team", "Beacon"));
  EXPECT_EQ(WidgetTexts(list.widget), (QStringList{"Attack Move", "Beacon", "team 1"}));
}

TEST_F(QtListControlTest, GivesMinusOneOnceTheAdapterOrWidgetIsGone) {
  const auto beacon = reinterpret_cast<listsearch::LParam>("Beacon");
  QListWidget widget;
  widget.addItem("Beacon");
  auto adapter = std::make_unique<QtListControl>(widget);
  const listsearch::ListHandle handle = adapter->Handle();
  // Index 0 while the adapter lives shows the handle works, so the error below comes from the
  // adapter's end alone.
  ASSERT_EQ(listsearch::SendListMessage(handle, listsearch::kFindString, 0, beacon), 0);
  adapter.reset();
  EXPECT_EQ(listsearch::SendListMessage(handle, listsearch::kFindString, 0, beacon),
            listsearch::kListError);

  auto orphan = std::make_unique<QListWidget>();
  orphan->addItem("Beacon");
  QtListControl outlived(*orphan);
  // The opposite order: the widget dies first and the adapter, still alive, must report no match.
  orphan.reset();
  EXPECT_EQ(listsearch::FindItemExact(outlived, "Beacon"), -1);
  EXPECT_FALSE(listsearch::ReplaceItem(outlived, "Beacon", "Team 1"));
}
