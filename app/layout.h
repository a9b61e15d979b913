// The editor window's one description, free of any GUI toolkit: every
// control's name, kind, place in twips, text, colour and font, and which
// action a click on it is (what the action does is editor.h's). The Qt
// window and the Win32 window both build from it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cmdbar.h"

namespace layout {

// Pixels for a length in twips at `dpi` dots per inch, rounded to the
// nearest pixel: 1440 twips are an inch, so 15 twips are one logical pixel
// at 96 DPI. The only place any window converts twips.
int TwipsToPixels(int twips, int dpi = 96);

// A rectangle in twips, from the top-left corner of what holds it.
struct Rect {
  int left, top, width, height;
};

struct Rgb {
  int red, green, blue;
};

// What holds a control: the window itself, or one of the three pages that
// share one place on it (exactly one page shows at a time).
enum class Container { Window, Introduction, SkirmishPage, MultiplayerPage };

enum class Kind {
  Picture,   // the program's artwork, scaled into the rectangle
  Label,     // plain text
  Button,    // push button
  Page,      // a titled frame holding one page's controls
  CheckBox,  // a token box
  List,      // a page's order list: one token per line, unsorted
  Status,    // a line of plain text the editor writes (Editor::status()), empty when idle
};

// Which action a click on a control is; what each does is Editor::Click's.
enum class Action {
  None,
  Save,             // "Save >>"
  ShowSkirmish,     // "<< Skirmish"
  ShowMultiplayer,  // "<< Multiplayer"
  Reset,            // "Reset to Default"
  Exit,             // "Exit"
  Clear,            // a page's "Clear"
  AppendToken,      // a token box
};

struct Control {
  std::string name;  // "Check8", "List1", ...
  Kind kind;
  Container container;  // `place` is relative to it
  Rect place;
  std::string text = {};       // caption or label text; "" for the picture and lists
  std::optional<Rgb> colour = {};  // the text's colour; none: the system's
  double points = 8.25;        // font size, in the window's face (kFontFace)
  bool bold = false;
  bool wraps = false;          // label text wraps over several lines
  Action action = Action::None;
  cmdbar::BarMode mode = cmdbar::BarMode::SkirmishMissions;  // order pages and their controls
  cmdbar::ButtonToken token = cmdbar::ButtonToken::AttackMove;  // AppendToken boxes
};

// The window's caption and font face (where the face is missing, the
// system's sans-serif face stands in).
inline constexpr std::string_view kCaption = "Lintaro";
inline constexpr std::string_view kFontFace = "Verdana";

// Where the window first opens, from the screen's top-left corner.
inline constexpr int kWindowLeft = 2460;
inline constexpr int kWindowTop = 3465;

// Every control, in the order a window makes them and the Tab key visits
// the focusable ones (check boxes and buttons): the Introduction page, the
// Skirmish/Missions page (its boxes in the order of cmdbar::kButtons, named
// Check1 to Check11, then its list and "Clear"), the Multiplayer page (its
// boxes Check22 down to Check12), then the column beside the pages (the
// picture, "Red Alert 2", and the five buttons top to bottom), then the
// status line across the window's foot. A page's controls follow the page
// itself.
const std::vector<Control>& Controls();

// The control called `name`, or null.
const Control* Find(std::string_view name);

// The page that shows `mode`'s order, and that page's control.
Container PageOf(cmdbar::BarMode mode);
const Control& PageControl(Container page);

// The window's inside (client area): reaching past the farthest control by
// a margin, so nothing touches the edge. Fixed: the window never resizes.
int ClientWidth();
int ClientHeight();

// `control`'s place on the window itself: its page's origin added.
Rect OnWindow(const Control& control);

// The tool tips of "Save >>" and "Reset to Default" for the ui.ini at
// `uiIni`, a path to show as it stands: "Writes " and "Deletes " before it.
std::string SaveToolTip(std::string_view uiIni);
std::string ResetToolTip(std::string_view uiIni);

}  // namespace layout
