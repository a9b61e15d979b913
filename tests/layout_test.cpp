// Tests for the window's one table: what both the Qt and the Win32 window draw.
#include "layout.h"

#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

using layout::Container;
using layout::Kind;

namespace {

// The English text of the control called `name`.
std::string English(const char* name) { return layout::TextOf(*layout::Find(name), texts::English()); }

}  // namespace

// Fixes the scale and the rounding: pixels are twips * dpi / 1440, to the nearest whole pixel with
// halves going up. At 96 dpi 7 twips (0.47 pixel) give 0 and 8 (0.53) give 1; at 144 dpi 255 twips
// are 25.5 pixels and give 26.
TEST(TwipsToPixels, FifteenTwipsMakeOnePixelAt96Dpi) {
  const struct { int twips, dpi, px; } cases[] = {
      {0, 96, 0},     {7, 96, 0},      {8, 96, 1},      {15, 96, 1},     {255, 96, 17},
      {1230, 96, 82}, {8535, 96, 569}, {255, 144, 26},  {1230, 144, 123}, {255, 192, 34},
      {8535, 192, 1138},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.twips << " twips at " << c.dpi);
    EXPECT_EQ(layout::TwipsToPixels(c.twips, c.dpi), c.px);
  }
}

// Walks the table once, in order, so it checks the order as well as the geometry: a page must have
// been met before a control names it as its holder.
TEST(Layout, NamesEveryControlOnceAndPlacesItInsideItsHolder) {
  std::set<std::string> names;
  std::set<Container> pagesMade;
  for (const layout::Control& c : layout::Controls()) {
    SCOPED_TRACE(c.name);
    // insert().second is false for a name already in the set, so a duplicate fails at the control
    // that repeats it.
    EXPECT_TRUE(names.insert(c.name).second);
    if (c.kind == Kind::Page) {
      // The Introduction is told by its address, the other pages by their bar mode. This needs
      // PageControl to return a reference into the same table that Controls() walks; the address
      // of a copy would not match.
      pagesMade.insert(&c == &layout::PageControl(Container::Introduction)
                           ? Container::Introduction
                           : layout::PageOf(c.mode));
    } else if (c.container != Container::Window) {
      // A page comes before its controls, and holds them whole.
      EXPECT_TRUE(pagesMade.count(c.container));
      const layout::Rect page = layout::PageControl(c.container).place;
      // A held control's place counts from its page's corner, so its far edges are compared with
      // the page's width and height alone, without the page's own left and top.
      EXPECT_LE(c.place.left + c.place.width, page.width);
      EXPECT_LE(c.place.top + c.place.height, page.height);
    }
    const layout::Rect onWindow = layout::OnWindow(c);
    // Strictly less: a control may not even touch the window's right or bottom edge.
    EXPECT_LT(onWindow.left + onWindow.width, layout::ClientWidth());
    EXPECT_LT(onWindow.top + onWindow.height, layout::ClientHeight());
  }
  // 22 boxes, 11 buttons, 19 labels, 3 pages, 2 lists, 1 picture, 6 strips, 1 status line
  EXPECT_EQ(names.size(), 65u);
  // Counted from the window's edge: the page begins at 120 twips, and the box lies another 120
  // inside it.
  EXPECT_EQ(layout::OnWindow(*layout::Find("Check22")).left, 240);
  EXPECT_EQ(layout::Find("Nothing"), nullptr);
}

// Both order pages offer the same buttons in the same order, but the second page's boxes are
// numbered backwards: button 0 is Check1 and Check22, button 10 is Check11 and Check12.
// Renumbering a box therefore breaks its pairing with a token.
TEST(Layout, BoxesCarryTheirPageAndToken) {
  for (std::size_t i = 0; i < cmdbar::kButtons.size(); ++i) {
    const struct { std::string name; cmdbar::BarMode mode; } boxes[] = {
        {"Check" + std::to_string(i + 1), cmdbar::BarMode::SkirmishMissions},
        {"Check" + std::to_string(22 - i), cmdbar::BarMode::Multiplayer},
    };
    for (const auto& box : boxes) {
      SCOPED_TRACE(box.name);
      const layout::Control* c = layout::Find(box.name);
      // ASSERT rather than EXPECT: it leaves the test here, before the null pointer would be
      // dereferenced below.
      ASSERT_NE(c, nullptr);
      EXPECT_EQ(c->kind, Kind::CheckBox);
      EXPECT_EQ(c->container, layout::PageOf(box.mode));
      EXPECT_EQ(c->token, cmdbar::kButtons[i].token);
      EXPECT_EQ(c->key, "button." + std::string(cmdbar::kButtons[i].text));
      EXPECT_EQ(c->action, layout::Action::AppendToken);
    }
  }
}

TEST(Layout, KeepsEveryPlaceAndGrowsOnlyDownward) {
  // The controls beside the pages keep their places; the pages keep their
  // corner and width and grow down to hold each bar's picture.
  const struct { const char* name; layout::Rect place; } cases[] = {
      {"Command7", {6960, 1080, 1575, 375}}, {"Command6", {6960, 2520, 1575, 375}},
      {"Picture1", {8040, 240, 495, 495}},   {"Label9", {240, 2400, 6375, 255}},
      {"List1", {4440, 480, 2175, 1230}},    {"Label3", {120, 2160, 6495, 495}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const layout::Rect place = layout::Find(c.name)->place;
    // std::tie makes one comparison of the four sides, so a failure prints the whole rectangle,
    // expected and found.
    EXPECT_EQ(std::tie(place.left, place.top, place.width, place.height),
              std::tie(c.place.left, c.place.top, c.place.width, c.place.height));
  }
  for (const char* page : {"Frame1", "Frame2", "Frame3"}) {
    const layout::Rect place = layout::Find(page)->place;
    // The height is left out on purpose, since it is the one measure a page may change.
    EXPECT_EQ(std::make_tuple(place.left, place.top, place.width), std::make_tuple(120, 120, 6735));
  }
  // The right column ends at 6960 + 1575 = 8535 twips; the window adds a margin of 120, which
  // makes 8655.
  EXPECT_EQ(layout::ClientWidth(), 8535 + 120);
}

// Cells are laid from left to right with one gap before each and one after the last. The measuring
// function is passed in and answers in twips, so the test needs no font.
TEST(Layout, StripCellsFitTheirCaptionsInOrder) {
  const std::vector<layout::StripButton> buttons = {{"Team 1", true}, {"A very long name", false}};
  const auto cells = layout::StripCells(buttons, [](std::string_view text) {
    return static_cast<int>(text.size()) * 90;  // 6 pixels a letter
  });
  // Both cells must exist before they are indexed below.
  ASSERT_EQ(cells.size(), 2u);
  EXPECT_EQ(cells[0].left, layout::kCellGap);
  EXPECT_EQ(cells[0].width, layout::kCellMinimum);  // a short caption: the least width
  EXPECT_EQ(cells[1].left, cells[0].left + cells[0].width + layout::kCellGap);
  // The caption has 16 letters, so 1440 twips of text, plus a margin on either side; it is wide
  // enough to pass the least width.
  EXPECT_EQ(cells[1].width, 16 * 90 + 2 * layout::kCellMargin);
  EXPECT_EQ(layout::StripWidth(cells), cells[1].left + cells[1].width + layout::kCellGap);
  // An empty strip has no width at all, not even the gap that would end it.
  EXPECT_EQ(layout::StripWidth({}), 0);
}

// The order of the table's rows is taken as the Tab order, so moving a row moves its stop. Only
// boxes and buttons are gathered, 33 in all; labels, lists and pictures are passed over.
TEST(Layout, TabVisitsEachPageThenClearThenTheColumn) {
  std::vector<std::string> focusable;
  for (const layout::Control& c : layout::Controls())
    if (c.kind == Kind::CheckBox || c.kind == Kind::Button) focusable.push_back(c.name);
  EXPECT_EQ(focusable, (std::vector<std::string>{
                           "Check1", "Check2", "Check3", "Check4", "Check5", "Check6", "Check7",
                           "Check8", "Check9", "Check10", "Check11", "Command2", "Command9",
                           "Command10", "Check22", "Check21", "Check20", "Check19", "Check18",
                           "Check17", "Check16", "Check15", "Check14", "Check13", "Check12",
                           "Command8", "Command11", "Command12",
                           "Command7", "Command3", "Command4", "Command5", "Command6"}));
}

TEST(Layout, TextsStandAsThePlayerReadsThem) {
  const struct { const char* name; const char* text; } cases[] = {
      {"Frame3", "Introduction"},
      {"Frame1", "Skirmish/Missions"},
      {"Frame2", "Multiplayer Gaming"},
      {"Label5", "Lintaro"},
      {"Label7",
       "To Customise your Advanced Command Bar in Red Alert 2, just click on either the "
       "\"Skirmish\" button (to edit your Advanced Command Bar in Skirmish/Mission mode) or the "
       "\"Multiplayer\" button (to edit your Advanced Command Bar in Multiplayer Online mode).  "
       "Make sure these files are in your RA2 Directory."},
      {"Label3",
       "Clicking on a Checkbox will add that item to the Order Box shown above.  "
       "Items at the top will be viewed on the left ingame"},
      {"Label4", "Customise Order"},
      {"Label10", "Red Alert 2"},
      {"Command7", "Save >>"},
      {"Command3", "<< Skirmish"},
      {"Command4", "<< Multiplayer"},
      {"Command5", "Reset to Default"},
      {"Command6", "Exit"},
      {"Command8", "Clear"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(English(c.name), c.text);
  }
  // rfind(prefix, 0) looks at position 0 alone, so a result of 0 means "begins with". The rest of
  // these texts is left unchecked.
  EXPECT_EQ(English("Label6").rfind("Programmed by ", 0), 0u);
  EXPECT_EQ(English("Label8").rfind("Please mail any questions to ", 0), 0u);
  EXPECT_EQ(English("Label9").rfind("For updates, visit our web site [", 0), 0u);
  EXPECT_EQ(English("Label9").back(), ']');
  const struct { const char* name; const char* text; } captions[] = {
      {"Check1", "Attack Move"}, {"Check2", "Beacon"},        {"Check3", "Cheer"},
      {"Check4", "Deploy"},      {"Check5", "Guard"},         {"Check6", "Planning Mode"},
      {"Check7", "Stop"},        {"Check8", "Team 1"},        {"Check9", "Team 2"},
      {"Check10", "Team 3"},     {"Check11", "Type Select"},  {"Check22", "Attack Move"},
      {"Check12", "Type Select"}, {"Command9", "Add this bar"}, {"Label15", "Your bar, as the game will draw it:"},
  };
  for (const auto& c : captions) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(English(c.name), c.text);
  }
}

namespace {

// Needs that give every control its table's room, but `wider` more width
// and `taller` more height (in twips) to the controls they name.
layout::Needs NeedsWith(std::map<std::string, int> wider, std::map<std::string, int> taller) {
  // The maps are captured by copy because the returned functions outlive this call's parameters. A
  // control that is not named answers 0, which asks for nothing beyond its table size; a named one
  // asks for its table size plus the extra, as Check7 does with 855 + 1000 = 1855.
  return {[wider](const layout::Control& c) {
            const auto more = wider.find(c.name);
            return more == wider.end() ? 0 : c.place.width + more->second;
          },
          [taller](const layout::Control& c, int) {
            // The int argument goes unused: the heights asked for here do not depend on it.
            const auto more = taller.find(c.name);
            return more == taller.end() ? 0 : c.place.height + more->second;
          }};
}

// Placement holds no names: places runs parallel to Controls(), so the distance of the found
// control from the table's start is its index. The name must be in the table.
layout::Rect Placed(const layout::Placement& placement, const char* name) {
  return placement.places[static_cast<std::size_t>(layout::Find(name) - layout::Controls().data())];
}

}  // namespace

// With no need above the table's own sizes, Fit must give back the table unchanged, window size
// included. The cases of the next test build on this.
TEST(Fit, TheTableWhereEveryTextHasRoom) {
  const layout::Placement placement = layout::Fit(NeedsWith({}, {}));
  for (std::size_t i = 0; i < layout::Controls().size(); ++i) {
    const layout::Rect a = placement.places[i], b = layout::Controls()[i].place;
    EXPECT_EQ(std::tie(a.left, a.top, a.width, a.height), std::tie(b.left, b.top, b.width, b.height))
        << layout::Controls()[i].name;
  }
  EXPECT_EQ(placement.clientWidth, layout::ClientWidth());
  EXPECT_EQ(placement.clientHeight, layout::ClientHeight());
}

// Places count from each control's holder, as in the table. In the second case Check1 becomes 1575
// + 900 = 2475 wide and ends at 2595; with 120 of distance the next column must start at 2715
// instead of 2280, hence the shift of 435 that recurs in the list, the page, the buttons and the
// window (8655 + 435 = 9090).
TEST(Fit, GrowsIntoFreeRoomAndPushesOnlyWhatItWouldReach) {
  const struct {
    const char* name;
    std::map<std::string, int> wider, taller;
    std::vector<std::tuple<const char*, layout::Rect>> places;
    int clientWidth, clientHeight;
  } cases[] = {
      // "Stop" has 1305 twips to the list's column: 1000 more moves nothing.
      {"into free room", {{"Check7", 1000}}, {},
       {{"Check7", {2280, 360, 1855, 255}}, {"Label1", {4440, 240, 1695, 255}}}, 8655, 6465},
      // "Attack Move" 900 wider would come within 120 twips of the second
      // column: that column, the list's and the page's edge move by 435,
      // and so do the buttons beside the pages and the window; what spans
      // the cut grows.
      {"pushing the next column", {{"Check1", 900}}, {},
       {{"Check1", {120, 360, 2475, 255}}, {"Check7", {2715, 360, 855, 255}},
        {"Check6", {120, 1560, 1935, 255}}, {"List1", {4875, 480, 2175, 1230}},
        {"Label2", {120, 2160, 6930, 495}}, {"Frame1", {120, 120, 7170, 5970}},
        {"Command7", {7395, 1080, 1575, 375}}, {"Label11", {120, 6120, 8850, 225}}},
       9090, 6465},
      // The instructions two lines longer push what is under them on their
      // page by as much (they keep their distance of 105 twips),
      // not the order pages; the Introduction keeps its size.
      {"a wrapping label downward", {}, {{"Label7", 390}},
       {{"Label7", {240, 1080, 6375, 1365}}, {"Label8", {240, 2550, 5175, 255}},
        {"Label13", {240, 3630, 6375, 735}}, {"Label2", {120, 2160, 6495, 495}},
        {"Frame3", {120, 120, 6735, 5970}}},
       8655, 6465},
      // The last held bar's caption taller: the page, and the status line below it, move.
      {"the pages and the window downward", {}, {{"Label20", 300}},
       {{"Picture7", {120, 5505, 6495, 660}}, {"Frame2", {120, 120, 6735, 6270}},
        {"Frame3", {120, 120, 6735, 6270}}, {"Label11", {120, 6420, 8415, 225}}},
       8655, 6765},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const layout::Placement placement = layout::Fit(NeedsWith(c.wider, c.taller));
    // Each case lists just the controls that show its effect; the others are not compared.
    for (const auto& [name, want] : c.places) {
      SCOPED_TRACE(name);
      const layout::Rect got = Placed(placement, name);
      EXPECT_EQ(std::tie(got.left, got.top, got.width, got.height),
                std::tie(want.left, want.top, want.width, want.height));
    }
    EXPECT_EQ(placement.clientWidth, c.clientWidth);
    // The height follows the pages alone: Label20's 300 twips take the page from 5970 to 6270 and
    // the window from 6465 to 6765, while Label7's 390 are absorbed inside the Introduction and
    // leave the window as it was.
    EXPECT_EQ(placement.clientHeight, c.clientHeight);
  }
}
