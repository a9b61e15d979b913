// The editor window's one description, free of any GUI toolkit: every
// control's name, kind, place in twips, text (by its key in the language
// table, texts.h), colour and font, and which action a click on it is (what
// the action does is editor.h's), and how the places grow where a
// language's texts need more room. The Qt window and the Win32 window both
// build from it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cmdbar.h"
#include "texts.h"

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
  Strip,     // a picture of a command bar: its buttons left to right (Editor::strip())
};

// What a label or strip shows that the editor says (Editor::text(),
// Editor::strip()) rather than the table.
enum class Live {
  None,         // the table's text
  Folder,       // the Introduction: the game folder
  Found,        // the Introduction: the games found there and the files Save writes
  NoGame,       // the Introduction: that the folder holds neither game
  OrderBar,     // a strip: the page's order list, as the game will draw it
  HeldCaption,  // what a bar the game's files hold now is: its games and files
  HeldBar,      // a strip: a bar the game's files hold now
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
  AddHeldBar,       // a page's "Add this bar": appends a bar the game's files hold
};

struct Control {
  std::string name;  // "Check8", "List1", ...
  Kind kind;
  Container container;  // `place` is relative to it
  Rect place;
  std::string key = {};        // its text's key in the language table; "" for none
  std::string arg = {};        // what {1} in that text stands for (a build setting)
  std::optional<Rgb> colour = {};  // the text's colour; none: the system's
  double points = 8.25;        // font size, in the language's face (texts::Language::font)
  bool bold = false;
  bool wraps = false;          // label text wraps over several lines
  Action action = Action::None;
  cmdbar::BarMode mode = cmdbar::BarMode::SkirmishMissions;  // order pages and their controls
  cmdbar::ButtonToken token = cmdbar::ButtonToken::AttackMove;  // AppendToken boxes
  Live live = Live::None;
  int held = 0;  // HeldCaption, HeldBar, AddHeldBar: which of the page's held bars, from 0
};

// Whether a label's text (Editor::text()) can change after the window is
// made, so a redraw sets it again: the status line and the live labels.
inline bool TextChanges(const Control& control) {
  return control.kind == Kind::Status || (control.kind == Kind::Label && control.live != Live::None);
}

// How many bars the game's files hold that a page can show: one per game.
inline constexpr int kHeldRows = 2;

// The key of the window's caption in the language table.
inline constexpr std::string_view kCaptionKey = "caption";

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

// The text the table gives `control` in `language`: its key's text with
// {1} as its arg; "" for a control without a key.
std::string TextOf(const Control& control, const texts::Language& language);

// The page that shows `mode`'s order, and that page's control.
Container PageOf(cmdbar::BarMode mode);
const Control& PageControl(Container page);

// The window's inside (client area): reaching past the farthest control by
// a margin, so nothing touches the edge. Fixed: the window never resizes.
int ClientWidth();
int ClientHeight();

// `control`'s place on the window itself: its page's origin added.
Rect OnWindow(const Control& control);

// ---------------------------------------------------------------------------
// Room for a language's texts
// ---------------------------------------------------------------------------
//
// The table's places are the English window's. In a language whose texts
// need more room, a control grows: one whose text is one line grows to the
// right, a wrapping label (and the status line) downward, never left or up.
// What stood beyond the edge that moved, within the same holder (to its
// right where the two share a row, below it where they share a column),
// moves right or down as far as it must to keep its distance from that
// edge, or the distance the table gives when that is less; so does the edge
// of the page that holds it, and with it what stands beyond the page, and
// the window grows to hold it all. A control that grows into free space
// moves nothing. So controls keep their order, what stood in a line stays
// in a line, nothing comes to overlap that did not in the table, and where
// every text has room in the table's places (English) nothing changes.

// What the texts of a window need, in twips, as the window measures them
// with its fonts at its DPI, chrome (a box's mark, a button's frame)
// included.
struct Needs {
  // The width a control's one-line text needs; 0 for a control that does
  // not wrap and has no text.
  std::function<int(const Control&)> width;
  // The height a control's text needs at `width` twips wide: its lines
  // for a wrapping label, else one line; 0 for a control without text.
  std::function<int(const Control&, int width)> height;
};

// Where the controls stand for a window whose texts need `needs`.
struct Placement {
  std::vector<Rect> places;  // indexed as Controls(), relative to the holder as Control::place is
  int clientWidth = 0, clientHeight = 0;

  // The place of the control in row `row` of Controls() on the window itself.
  Rect OnWindow(std::size_t row) const;
};
Placement Fit(const Needs& needs);

// ---------------------------------------------------------------------------
// The picture of a command bar
// ---------------------------------------------------------------------------
//
// A strip is a dark band holding one row of buttons, left to right as the
// game draws them, each a framed cell with its caption; a button Lintaro
// does not know is drawn in other colours, by its name. A row wider than the
// strip scrolls sideways (the window gives the strip a scroll bar). Both
// windows draw the cells StripCells gives, at their DPI.

struct StripButton {
  std::string caption;  // "Team 1"; a button Lintaro does not know: its name
  bool known = true;
  bool operator==(const StripButton&) const = default;
};

// The strip's name for screen readers (and tests): its captions, left to
// right, joined by ", ".
std::string StripName(const std::vector<StripButton>& buttons);

inline constexpr Rgb kStripBackground{32, 36, 40};
inline constexpr Rgb kCellFill{62, 72, 82};
inline constexpr Rgb kCellFrame{150, 164, 178};
inline constexpr Rgb kCellText{240, 244, 248};
inline constexpr Rgb kUnknownFill{92, 60, 30};
inline constexpr Rgb kUnknownFrame{214, 160, 90};
inline constexpr Rgb kUnknownText{255, 226, 180};
inline constexpr double kCellPoints = 7.5;  // the captions' size, in the window's face
inline constexpr int kCellHeight = 390;     // twips
inline constexpr int kCellGap = 60;         // between cells, and before the first

// The cells of a strip for `buttons`: each one's left edge and width in
// twips from the strip's left, in order. `measure` gives a caption's width
// in twips in the captions' font; a cell is that wide and a margin either
// side, at least kCellMinimum.
struct StripCell {
  int left, width;
};
inline constexpr int kCellMinimum = 780;
inline constexpr int kCellMargin = 90;
std::vector<StripCell> StripCells(const std::vector<StripButton>& buttons,
                                  const std::function<int(std::string_view)>& measure);

// The width in twips the cells take, with a gap after the last: what the
// strip scrolls over.
int StripWidth(const std::vector<StripCell>& cells);

}  // namespace layout
