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

// Where each check box stands on an order page, in the order of cmdbar::kButtons.
constexpr Rect kBoxPlaces[] = {
    {120, 360, 1575, 255},  {120, 600, 1815, 255},  {120, 840, 1455, 255},
    {120, 1080, 1935, 255}, {120, 1320, 1815, 255}, {120, 1560, 1935, 255},
    {2280, 360, 855, 255},  {2280, 600, 975, 255},  {2280, 840, 1215, 255},
    {2280, 1080, 1095, 255}, {2280, 1320, 1575, 255},
};
// AddOrderPage uses one index for both tables, so a button added to cmdbar::kButtons needs a place
// here as well.
static_assert(std::size(kBoxPlaces) == cmdbar::kButtons.size());

// The pages grow downward from the place they had beside the button column,
// to hold the pictures of the bars under each order page's boxes and list.
constexpr Rect kPagePlace{120, 120, 6735, 5970};
// How near a page's right and lower edge its controls reach, in the table.
constexpr struct { int right, bottom; } kPageInside{120, 105};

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

Control Page(const char* name, std::string key, BarMode mode = BarMode::SkirmishMissions) {
  return {.name = name, .kind = Kind::Page, .container = Container::Window,
          .place = kPagePlace, .key = std::move(key), .mode = mode};
}

// One order page: the two pages share this layout, with their own names.
void AddOrderPage(std::vector<Control>& controls, BarMode mode) {
  const bool skirmish = mode == BarMode::SkirmishMissions;
  const Container page = PageOf(mode);
  controls.push_back(
      Page(skirmish ? "Frame1" : "Frame2", skirmish ? "page.skirmish" : "page.multiplayer", mode));
  for (std::size_t i = 0; i < cmdbar::kButtons.size(); ++i) {
    // Skirmish/Missions boxes count up from Check1, Multiplayer boxes down from Check22.
    const std::size_t number = skirmish ? i + 1 : 22 - i;
    controls.push_back({.name = "Check" + std::to_string(number), .kind = Kind::CheckBox,
                        .container = page, .place = kBoxPlaces[i],
                        .key = "button." + std::string(cmdbar::kButtons[i].text),
                        .action = Action::AppendToken, .mode = mode,
                        .token = cmdbar::kButtons[i].token});
  }
  controls.push_back({.name = skirmish ? "Label1" : "Label4", .kind = Kind::Label,
                      .container = page, .place = {4440, 240, 1695, 255},
                      .key = "order.title", .colour = kDarkGrey, .bold = true,
                      .mode = mode});
  controls.push_back({.name = skirmish ? "List1" : "List2", .kind = Kind::List,
                      .container = page, .place = {4440, 480, 2175, 1230}, .mode = mode});
  controls.push_back({.name = skirmish ? "Command2" : "Command8", .kind = Kind::Button,
                      .container = page, .place = {4440, 1680, 2175, 375}, .key = "order.clear",
                      .action = Action::Clear, .mode = mode});
  controls.push_back({.name = skirmish ? "Label2" : "Label3", .kind = Kind::Label,
                      .container = page, .place = {120, 2160, 6495, 495}, .key = "order.hint",
                      .colour = kDarkGrey, .wraps = true, .mode = mode});

  const BarNames& names = kBarNames[skirmish ? 0 : 1];
  controls.push_back({.name = names.title, .kind = Kind::Label, .container = page,
                      .place = {120, kOrderBarTop, 6495, 255},
                      .key = "order.bar", .colour = kDarkGrey,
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
                        .place = {5400, top, 1215, 345}, .key = "order.add",
                        .action = Action::AddHeldBar, .mode = mode, .held = row});
    controls.push_back({.name = names.strips[row], .kind = Kind::Strip, .container = page,
                        .place = {120, top + kCaptionHeight, 6495, kStripHeight}, .mode = mode,
                        .live = Live::HeldBar, .held = row});
  }
}

std::vector<Control> MakeControls() {
  std::vector<Control> c;
  const Container intro = Container::Introduction;
  c.push_back(Page("Frame3", "page.introduction"));
  c.push_back({.name = "Label5", .kind = Kind::Label, .container = intro,
               .place = {240, 360, 6255, 495}, .key = "intro.title", .colour = kDarkGrey,
               .points = 15.75, .bold = true});
  c.push_back({.name = "Label6", .kind = Kind::Label, .container = intro,
               .place = {240, 720, 5295, 255},
               .key = "intro.author", .arg = LINTARO_AUTHOR, .colour = kGrey});
  c.push_back({.name = "Label7", .kind = Kind::Label, .container = intro,
               .place = {240, 1080, 6375, 975}, .key = "intro.instructions", .wraps = true});
  c.push_back({.name = "Label8", .kind = Kind::Label, .container = intro,
               .place = {240, 2160, 5175, 255},
               .key = "intro.contact", .arg = LINTARO_CONTACT, .colour = kRed});
  c.push_back({.name = "Label9", .kind = Kind::Label, .container = intro,
               .place = {240, 2400, 6375, 255},
               .key = "intro.website", .arg = LINTARO_WEBSITE, .colour = kBlue});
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
               .place = {6960, 360, 975, 255}, .key = "game.RedAlert2", .colour = kRed});
  const struct { const char* name; const char* key; int top; Action action; } column[] = {
      {"Command7", "column.save", 1080, Action::Save},
      {"Command3", "column.skirmish", 1440, Action::ShowSkirmish},
      {"Command4", "column.multiplayer", 1800, Action::ShowMultiplayer},
      {"Command5", "column.reset", 2160, Action::Reset},
      {"Command6", "column.exit", 2520, Action::Exit},
  };
  for (const auto& button : column)
    c.push_back({.name = button.name, .kind = Kind::Button, .container = window,
                 .place = {6960, button.top, 1575, 375}, .key = button.key,
                 .action = button.action});
  // It wraps where a language's longest line needs two.
  c.push_back({.name = "Label11", .kind = Kind::Status, .container = window,
               .place = {120, kPagePlace.top + kPagePlace.height + 30, 8415, 225},
               .wraps = true});
  return c;
}

}  // namespace

// Adding 720, half of 1440, makes the truncating division round to nearest for lengths that aren't
// negative. At 144 DPI, 255 twips are 25.5 pixels: (36720 + 720) / 1440 gives 26.
int TwipsToPixels(int twips, int dpi) { return (twips * dpi + 720) / 1440; }

// Built on the first call and never changed afterwards, so the pointers and references that Find
// and PageControl hand out stay valid while the program runs.
const std::vector<Control>& Controls() {
  static const std::vector<Control> controls = MakeControls();
  return controls;
}

// Compares names exactly, including case, in table order.
const Control* Find(std::string_view name) {
  for (const Control& control : Controls())
    if (control.name == name) return &control;
  return nullptr;
}

Container PageOf(cmdbar::BarMode mode) {
  return mode == BarMode::SkirmishMissions ? Container::SkirmishPage
                                           : Container::MultiplayerPage;
}

// Any container but the two order pages yields the Introduction page, Window included, so OnWindow
// rules that out before calling. The result of Find is dereferenced directly: these names must
// match the ones MakeControls and AddOrderPage give the pages.
const Control& PageControl(Container page) {
  const char* name = page == Container::SkirmishPage      ? "Frame1"
                     : page == Container::MultiplayerPage ? "Frame2"
                                                          : "Frame3";
  return *Find(name);
}

// One step is enough, because pages stand on the window itself and never inside another page.
// List1 at (4440, 480) on a page at (120, 120) comes out at (4560, 600), with its size unchanged.
Rect OnWindow(const Control& control) {
  Rect place = control.place;
  if (control.container != Container::Window) {
    const Rect page = PageControl(control.container).place;
    place.left += page.left;
    place.top += page.top;
  }
  return place;
}

std::string TextOf(const Control& control, const texts::Language& language) {
  if (control.key.empty()) return {};
  return language.Format(control.key, {control.arg});
}

// Measures the controls of all pages, shown or hidden, so the width doesn't depend on the current
// page. The farthest right edge is 8535; with the margin that makes 8655 twips, or 577 pixels at
// 96 DPI.
int ClientWidth() {
  int right = 0;
  for (const Control& control : Controls())
    right = std::max(right, OnWindow(control).left + control.place.width);
  return right + kMargin;
}

// The status line ends lowest, at 3150, so the result is 3270 twips, or 218 pixels at 96 DPI.
int ClientHeight() {
  int bottom = 0;
  for (const Control& control : Controls())
    bottom = std::max(bottom, OnWindow(control).top + control.place.height);
  return bottom + kMargin;
}

namespace {

// One axis of a fitted window: the cuts, each moving everything at or
// beyond its place (in the table's twips) by its amount.
class Stretch {
 public:
  int operator()(int at) const {
    int moved = at;
    for (const auto& [place, amount] : cuts_)
      if (place <= at) moved += amount;
    return moved;
  }
  void Cut(int at, int amount) { cuts_.emplace_back(at, amount); }

 private:
  std::vector<std::pair<int, int>> cuts_;
};

// The most a control keeps from what it grows towards, in twips; the
// table's own distance where that is less.
constexpr int kKeepApart = 120;

bool Overlap(int aStart, int aLength, int bStart, int bLength) {
  return aStart < bStart + bLength && bStart < aStart + aLength;
}

// One holder's controls fitted: `rows` (indexes into Controls()) with their
// table places `table`, each needing `need` along one axis (0: nothing of
// its own). Along x, `start`/`length` are left/width and the cross axis
// top/height; along y the other way. `edge`: where the holder's inside
// ends along the axis (none for the window). Returns the stretch; grows
// `lengths` (the controls' lengths along the axis) to their needs.
Stretch FitAxis(const std::vector<Rect>& table, const std::vector<std::size_t>& rows,
                const std::vector<int>& need, bool alongX, std::optional<int> edge,
                const std::vector<Rect>& crossPlaces, std::vector<int>& lengths) {
  const auto start = [alongX](const Rect& r) { return alongX ? r.left : r.top; };
  const auto length = [alongX](const Rect& r) { return alongX ? r.width : r.height; };
  const auto crossStart = [alongX](const Rect& r) { return alongX ? r.top : r.left; };
  const auto crossLength = [alongX](const Rect& r) { return alongX ? r.height : r.width; };
  std::vector<std::size_t> order = rows;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return std::make_pair(start(table[a]), crossStart(table[a])) <
           std::make_pair(start(table[b]), crossStart(table[b]));
  });
  Stretch stretch;
  for (const std::size_t row : order) {
    const Rect& place = table[row];
    if (need[row] <= length(place)) continue;
    const int end = start(place) + length(place);
    // The nearest control beyond this one's end that shares its row (or
    // column), else the holder's edge.
    std::optional<int> obstacle = edge;
    int apart = edge ? std::min(kKeepApart, std::max(0, *edge - end)) : 0;
    for (const std::size_t other : rows) {
      if (other == row) continue;
      const Rect& o = table[other];
      // Beyond: past this one's middle, so the table's slight overlaps count.
      if (start(o) < start(place) + length(place) / 2 + 1 || start(o) < end - kKeepApart) continue;
      if (!Overlap(crossStart(crossPlaces[row]), crossLength(crossPlaces[row]),
                   crossStart(crossPlaces[other]), crossLength(crossPlaces[other])))
        continue;
      if (!obstacle || start(o) < *obstacle) {
        obstacle = start(o);
        apart = std::min(kKeepApart, start(o) - end);
      }
    }
    if (obstacle) {
      const int room = stretch(*obstacle) - apart - stretch(start(place));
      if (need[row] > room) stretch.Cut(*obstacle, need[row] - room);
    }
  }
  for (const std::size_t row : rows) {
    const Rect& place = table[row];
    lengths[row] = std::max(stretch(start(place) + length(place)) - stretch(start(place)), need[row]);
  }
  return stretch;
}

}  // namespace

Rect Placement::OnWindow(std::size_t row) const {
  Rect place = places[row];
  const Control& control = Controls()[row];
  if (control.container != Container::Window) {
    const Rect page = places[static_cast<std::size_t>(&PageControl(control.container) - Controls().data())];
    place.left += page.left;
    place.top += page.top;
  }
  return place;
}

Placement Fit(const Needs& needs) {
  const std::vector<Control>& controls = Controls();
  const std::size_t count = controls.size();
  std::vector<Rect> table(count);
  for (std::size_t i = 0; i < count; ++i) table[i] = controls[i].place;
  Placement fitted;
  fitted.places = table;
  std::vector<int> widths(count, 0), heights(count, 0), needWidth(count, 0), needHeight(count, 0);
  int pageWidth = kPagePlace.width, pageHeight = kPagePlace.height;

  // One holder: its controls fitted along x, then along y at their new
  // widths. `inside`: where a page's controls may reach (none for the
  // window, which grows to hold them). Gives how far right and down its
  // controls reach now.
  const auto fitHolder = [&](Container holder, std::optional<Rect> inside) {
    std::vector<std::size_t> rows;
    for (std::size_t i = 0; i < count; ++i)
      if (controls[i].container == holder) rows.push_back(i);
    for (const std::size_t i : rows) {
      needWidth[i] = controls[i].kind == Kind::Page ? pageWidth
                     : controls[i].wraps            ? 0
                                                    : needs.width(controls[i]);
    }
    const Stretch x = FitAxis(table, rows, needWidth, true,
                              inside ? std::optional(inside->left + inside->width) : std::nullopt,
                              table, widths);
    std::vector<Rect> across = table;  // the new widths, for which controls share a column
    for (const std::size_t i : rows) {
      across[i].left = x(table[i].left);
      across[i].width = widths[i];
      needHeight[i] = controls[i].kind == Kind::Page ? pageHeight
                                                     : needs.height(controls[i], widths[i]);
    }
    const Stretch y = FitAxis(table, rows, needHeight, false,
                              inside ? std::optional(inside->top + inside->height) : std::nullopt,
                              across, heights);
    int right = 0, bottom = 0;
    for (const std::size_t i : rows) {
      fitted.places[i] = {x(table[i].left), y(table[i].top), widths[i], heights[i]};
      right = std::max(right, fitted.places[i].left + widths[i]);
      bottom = std::max(bottom, fitted.places[i].top + heights[i]);
    }
    return std::make_pair(right, bottom);
  };

  // Each page first: its controls may reach as near its edges as the
  // table's farthest do, and it grows to keep them so. The pages share one
  // place, each as large as the largest needs.
  for (const Container page : {Container::Introduction, Container::SkirmishPage,
                               Container::MultiplayerPage}) {
    const auto [right, bottom] = fitHolder(
        page, Rect{0, 0, kPagePlace.width - kPageInside.right, kPagePlace.height - kPageInside.bottom});
    pageWidth = std::max(pageWidth, right + kPageInside.right);
    pageHeight = std::max(pageHeight, bottom + kPageInside.bottom);
  }
  // Then the window's own controls, the pages among them.
  const auto [right, bottom] = fitHolder(Container::Window, std::nullopt);
  fitted.clientWidth = right + kMargin;
  fitted.clientHeight = bottom + kMargin;
  return fitted;
}

std::string StripName(const std::vector<StripButton>& buttons) {
  std::string name;
  for (const StripButton& button : buttons) name += (name.empty() ? "" : ", ") + button.caption;
  return name;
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
