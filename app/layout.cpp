// The editor window's table of controls, and the twips every window converts.
#include "layout.h"

#include <algorithm>

#ifndef LINTARO_AUTHOR
#define LINTARO_AUTHOR "the Lintaro developers"
#endif
#ifndef LINTARO_CONTACT
#define LINTARO_CONTACT "the Lintaro developers"
#endif
#ifndef LINTARO_WEBSITE
#define LINTARO_WEBSITE "Lintaro project page"
#endif

namespace layout {
namespace {

using cmdbar::BarMode;

constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kBlue{0, 0, 255};
constexpr Rgb kGrey{128, 128, 128};
constexpr Rgb kDarkGrey{64, 64, 64};

// Space left beyond the right-most and lowest control.
constexpr int kMargin = 120;

const char kInstructions[] =
    "To Customise your Advanced Command Bar in Red Alert 2, just click on either the "
    "\"Skirmish\" button (to edit your Advanced Command Bar in Skirmish/Mission mode) or the "
    "\"Multiplayer\" button (to edit your Advanced Command Bar in Multiplayer Online mode).  "
    "Make sure these files are in your RA2 Directory.";
const char kOrderHint[] =
    "Clicking on a Checkbox will add that item to the Order Box shown above.  "
    "Items at the top will be viewed on the left ingame";

// Where each check box stands on an order page, in the order of cmdbar::kButtons.
constexpr Rect kBoxPlaces[] = {
    {120, 360, 1575, 255},  {120, 600, 1815, 255},  {120, 840, 1455, 255},
    {120, 1080, 1935, 255}, {120, 1320, 1815, 255}, {120, 1560, 1935, 255},
    {2280, 360, 855, 255},  {2280, 600, 975, 255},  {2280, 840, 1215, 255},
    {2280, 1080, 1095, 255}, {2280, 1320, 1575, 255},
};
static_assert(std::size(kBoxPlaces) == cmdbar::kButtons.size());

// The pages grow downward from the place they had beside the button column,
// to hold the pictures of the bars under each order page's boxes and list.
constexpr Rect kPagePlace{120, 120, 6735, 5970};

// On each order page, under the hint: the page's own bar as the game will
// draw it, then a row for each bar the game's files hold (a caption with
// "Add this bar" beside it, and its strip).
constexpr int kOrderBarTop = 2700;
constexpr int kStripHeight = 660;
constexpr int kHeldRowTop = 3690;
constexpr int kHeldRowHeight = 1125;
constexpr int kCaptionHeight = 390;

// The names of the new controls of each page, Skirmish/Missions then Multiplayer.
struct BarNames {
  const char* title;
  const char* orderBar;
  const char* captions[kHeldRows];
  const char* adds[kHeldRows];
  const char* strips[kHeldRows];
};
constexpr BarNames kBarNames[] = {
    {"Label15", "Picture2", {"Label16", "Label17"}, {"Command9", "Command10"},
     {"Picture3", "Picture4"}},
    {"Label18", "Picture5", {"Label19", "Label20"}, {"Command11", "Command12"},
     {"Picture6", "Picture7"}},
};

Control Page(const char* name, std::string title, BarMode mode = BarMode::SkirmishMissions) {
  return {.name = name, .kind = Kind::Page, .container = Container::Window,
          .place = kPagePlace, .text = std::move(title), .mode = mode};
}

// One order page: the two pages share this layout, with their own names.
void AddOrderPage(std::vector<Control>& controls, BarMode mode) {
  const bool skirmish = mode == BarMode::SkirmishMissions;
  const Container page = PageOf(mode);
  controls.push_back(
      Page(skirmish ? "Frame1" : "Frame2", std::string(cmdbar::PageCaption(mode)), mode));
  for (std::size_t i = 0; i < cmdbar::kButtons.size(); ++i) {
    // Skirmish/Missions boxes count up from Check1, Multiplayer boxes down from Check22.
    const std::size_t number = skirmish ? i + 1 : 22 - i;
    controls.push_back({.name = "Check" + std::to_string(number), .kind = Kind::CheckBox,
                        .container = page, .place = kBoxPlaces[i],
                        .text = std::string(cmdbar::kButtons[i].caption),
                        .action = Action::AppendToken, .mode = mode,
                        .token = cmdbar::kButtons[i].token});
  }
  controls.push_back({.name = skirmish ? "Label1" : "Label4", .kind = Kind::Label,
                      .container = page, .place = {4440, 240, 1695, 255},
                      .text = "Customise Order", .colour = kDarkGrey, .bold = true,
                      .mode = mode});
  controls.push_back({.name = skirmish ? "List1" : "List2", .kind = Kind::List,
                      .container = page, .place = {4440, 480, 2175, 1230}, .mode = mode});
  controls.push_back({.name = skirmish ? "Command2" : "Command8", .kind = Kind::Button,
                      .container = page, .place = {4440, 1680, 2175, 375}, .text = "Clear",
                      .action = Action::Clear, .mode = mode});
  controls.push_back({.name = skirmish ? "Label2" : "Label3", .kind = Kind::Label,
                      .container = page, .place = {120, 2160, 6495, 495}, .text = kOrderHint,
                      .colour = kDarkGrey, .wraps = true, .mode = mode});

  const BarNames& names = kBarNames[skirmish ? 0 : 1];
  controls.push_back({.name = names.title, .kind = Kind::Label, .container = page,
                      .place = {120, kOrderBarTop, 6495, 255},
                      .text = "Your bar, as the game will draw it:", .colour = kDarkGrey,
                      .bold = true, .mode = mode});
  controls.push_back({.name = names.orderBar, .kind = Kind::Strip, .container = page,
                      .place = {120, kOrderBarTop + 255, 6495, kStripHeight}, .mode = mode,
                      .live = Live::OrderBar});
  for (int row = 0; row < kHeldRows; ++row) {
    const int top = kHeldRowTop + row * kHeldRowHeight;
    controls.push_back({.name = names.captions[row], .kind = Kind::Label, .container = page,
                        .place = {120, top, 5160, kCaptionHeight}, .colour = kDarkGrey,
                        .wraps = true, .mode = mode, .live = Live::HeldCaption, .held = row});
    controls.push_back({.name = names.adds[row], .kind = Kind::Button, .container = page,
                        .place = {5400, top, 1215, 345}, .text = "Add this bar",
                        .action = Action::AddHeldBar, .mode = mode, .held = row});
    controls.push_back({.name = names.strips[row], .kind = Kind::Strip, .container = page,
                        .place = {120, top + kCaptionHeight, 6495, kStripHeight}, .mode = mode,
                        .live = Live::HeldBar, .held = row});
  }
}

std::vector<Control> MakeControls() {
  std::vector<Control> c;
  const Container intro = Container::Introduction;
  c.push_back(Page("Frame3", "Introduction"));
  c.push_back({.name = "Label5", .kind = Kind::Label, .container = intro,
               .place = {240, 360, 6255, 495}, .text = "Lintaro", .colour = kDarkGrey,
               .points = 15.75, .bold = true});
  c.push_back({.name = "Label6", .kind = Kind::Label, .container = intro,
               .place = {240, 720, 5295, 255},
               .text = std::string("Programmed by ") + LINTARO_AUTHOR, .colour = kGrey});
  c.push_back({.name = "Label7", .kind = Kind::Label, .container = intro,
               .place = {240, 1080, 6375, 975}, .text = kInstructions, .wraps = true});
  c.push_back({.name = "Label8", .kind = Kind::Label, .container = intro,
               .place = {240, 2160, 5175, 255},
               .text = std::string("Please mail any questions to ") + LINTARO_CONTACT,
               .colour = kRed});
  c.push_back({.name = "Label9", .kind = Kind::Label, .container = intro,
               .place = {240, 2400, 6375, 255},
               .text = std::string("For updates, visit our web site [") + LINTARO_WEBSITE + "]",
               .colour = kBlue});
  // Which folder, which games and which files: said before the player saves.
  c.push_back({.name = "Label12", .kind = Kind::Label, .container = intro,
               .place = {240, 2760, 6375, 480}, .colour = kDarkGrey, .wraps = true,
               .live = Live::Folder});
  c.push_back({.name = "Label13", .kind = Kind::Label, .container = intro,
               .place = {240, 3240, 6375, 735}, .colour = kDarkGrey, .wraps = true,
               .live = Live::Found});
  c.push_back({.name = "Label14", .kind = Kind::Label, .container = intro,
               .place = {240, 3240, 6375, 735}, .colour = kRed, .wraps = true,
               .live = Live::NoGame});
  AddOrderPage(c, BarMode::SkirmishMissions);
  AddOrderPage(c, BarMode::Multiplayer);

  const Container window = Container::Window;
  c.push_back({.name = "Picture1", .kind = Kind::Picture, .container = window,
               .place = {8040, 240, 495, 495}});
  c.push_back({.name = "Label10", .kind = Kind::Label, .container = window,
               .place = {6960, 360, 975, 255}, .text = "Red Alert 2", .colour = kRed});
  const struct { const char* name; const char* caption; int top; Action action; } column[] = {
      {"Command7", "Save >>", 1080, Action::Save},
      {"Command3", "<< Skirmish", 1440, Action::ShowSkirmish},
      {"Command4", "<< Multiplayer", 1800, Action::ShowMultiplayer},
      {"Command5", "Reset to Default", 2160, Action::Reset},
      {"Command6", "Exit", 2520, Action::Exit},
  };
  for (const auto& button : column)
    c.push_back({.name = button.name, .kind = Kind::Button, .container = window,
                 .place = {6960, button.top, 1575, 375}, .text = button.caption,
                 .action = button.action});
  c.push_back({.name = "Label11", .kind = Kind::Status, .container = window,
               .place = {120, kPagePlace.top + kPagePlace.height + 30, 8415, 225}});
  return c;
}

}  // namespace

int TwipsToPixels(int twips, int dpi) { return (twips * dpi + 720) / 1440; }

const std::vector<Control>& Controls() {
  static const std::vector<Control> controls = MakeControls();
  return controls;
}

const Control* Find(std::string_view name) {
  for (const Control& control : Controls())
    if (control.name == name) return &control;
  return nullptr;
}

Container PageOf(cmdbar::BarMode mode) {
  return mode == BarMode::SkirmishMissions ? Container::SkirmishPage
                                           : Container::MultiplayerPage;
}

const Control& PageControl(Container page) {
  const char* name = page == Container::SkirmishPage      ? "Frame1"
                     : page == Container::MultiplayerPage ? "Frame2"
                                                          : "Frame3";
  return *Find(name);
}

Rect OnWindow(const Control& control) {
  Rect place = control.place;
  if (control.container != Container::Window) {
    const Rect page = PageControl(control.container).place;
    place.left += page.left;
    place.top += page.top;
  }
  return place;
}

int ClientWidth() {
  int right = 0;
  for (const Control& control : Controls())
    right = std::max(right, OnWindow(control).left + control.place.width);
  return right + kMargin;
}

int ClientHeight() {
  int bottom = 0;
  for (const Control& control : Controls())
    bottom = std::max(bottom, OnWindow(control).top + control.place.height);
  return bottom + kMargin;
}

std::vector<StripCell> StripCells(const std::vector<StripButton>& buttons,
                                  const std::function<int(std::string_view)>& measure) {
  std::vector<StripCell> cells;
  int left = kCellGap;
  for (const StripButton& button : buttons) {
    const int width = std::max(kCellMinimum, measure(button.caption) + 2 * kCellMargin);
    cells.push_back({left, width});
    left += width + kCellGap;
  }
  return cells;
}

int StripWidth(const std::vector<StripCell>& cells) {
  return cells.empty() ? 0 : cells.back().left + cells.back().width + kCellGap;
}

}  // namespace layout
