// Form1, the editor window in Win32: the same window as the Qt one, drawn
// from the same table (layout.h), with Unicode calls and per-monitor DPI.
#pragma once

#include <windows.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "cmdbar.h"
#include "layout.h"

// The editor window. Every control of the table is a child window whose
// control ID is 100 plus its row in layout::Controls(); control() finds one
// by the table's name. It is made hidden, with the Introduction page shown,
// every box unchecked and both lists empty; show() shows it.
//
// Fixed size (the table's client area at the window's DPI, re-placed when
// the window moves to a monitor of another DPI), a close box and the
// program's icon, no minimize or maximize button, and no taskbar button (it
// is owned by a hidden window). Escape, "Exit" and the close box destroy it.
class Form1 {
 public:
  // "Save >>" and "Reset to Default" act on the ui.ini of `gameFolder` (UTF-8,
  // as given on the command line; empty for the working directory), resolved
  // once, here, by cmdbar::ResolveUiIni; the two buttons' tool tips ("Writes
  // " and "Deletes " before it) name exactly that file. The folder is not
  // checked here: a missing or unwritable one shows "Save Failed" when the
  // player saves.
  explicit Form1(const std::string& gameFolder = {});
  ~Form1();
  Form1(const Form1&) = delete;
  Form1& operator=(const Form1&) = delete;

  // The top-level window; null once it has been destroyed.
  HWND window() const { return window_; }

  // The child window of the table's control called `name`, or null.
  HWND control(std::string_view name) const;

  // The tool tip text of the control called `name` (UTF-8), "" when it has none.
  std::string toolTip(std::string_view name) const;

  // The order list the player has built for `mode` so far.
  const cmdbar::OrderList& orderList(cmdbar::BarMode mode) const;

  // Shows the window at its place, active.
  void show();

  // When set, the window's destruction posts WM_QUIT (the program's end).
  void quitWhenDestroyed() { quitWhenDestroyed_ = true; }

  // What the program's message loop calls for each message before
  // dispatching it: true when it was a key for the window's own navigation
  // (Tab, Space on a box, Escape) and has been handled.
  bool preTranslate(MSG& message);

 private:
  struct Page {
    std::array<HWND, cmdbar::kButtons.size()> boxes{};  // indexed by ButtonToken
    HWND list = nullptr;
    cmdbar::OrderList order;
  };

  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);

  void createControls();
  void createToolTips();
  void placeControls();  // positions, sizes and fonts at the window's DPI
  HFONT fontFor(const layout::Control& control);
  void drawPicture(const DRAWITEMSTRUCT& item);
  LRESULT colourText(HDC dc, HWND control);

  void command(int id, int code);
  Page& page(cmdbar::BarMode mode);
  void showPage(cmdbar::BarMode mode);
  void boxClicked(cmdbar::BarMode mode, cmdbar::ButtonToken token);
  void clearPage(cmdbar::BarMode mode);

  std::string uiIni_;  // the path Save and Reset hand to cmdbar
  HWND owner_ = nullptr;  // hidden: keeps the window out of the taskbar
  HWND window_ = nullptr;
  HWND toolTips_ = nullptr;
  std::vector<HWND> controls_;  // indexed as layout::Controls()
  std::vector<std::pair<std::pair<double, bool>, HFONT>> fonts_;  // (points, bold) at dpi_
  int dpi_ = 96;
  HICON bigIcon_ = nullptr;
  HICON smallIcon_ = nullptr;
  std::array<Page, 2> pages_;  // indexed by BarMode
  bool quitWhenDestroyed_ = false;
};
