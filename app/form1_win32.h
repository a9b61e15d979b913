// Form1, the editor window in Win32: every control of the table in layout.h
// as a Unicode control at the monitor's DPI, its events passed to the
// editor's behaviour (editor.h), redrawn from it.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "editor.h"
#include "layout.h"
#include "strip_win32.h"
#include "texts.h"
#include "win32_window.h"

// The editor window. Every control of the table is a child window whose
// control ID is 100 plus its row in layout::Controls(); control() finds one
// by the table's name. It is made hidden, drawn as the editor says; show()
// shows it.
//
// Fixed size (the table's client area at the window's DPI, re-placed when
// the window moves to a monitor of another DPI), a close box and the
// program's icon, no minimize or maximize button, and no taskbar button (it
// is owned by a hidden window). Escape, "Exit" and the close box are passed
// to the editor, and the window is destroyed when the editor says it closes.
class Form1 {
 public:
  // The window of an Editor for `gameFolder` (see Editor::Editor), its texts
  // in `language` and its face, its controls placed as layout::Fit places
  // them for what those texts need at the window's DPI.
  explicit Form1(const std::string& gameFolder = {},
                 const texts::Language& language = texts::English());
  ~Form1();
  Form1(const Form1&) = delete;
  Form1& operator=(const Form1&) = delete;

  const Editor& editor() const { return editor_; }

  // The top-level window; null once it has been destroyed.
  HWND window() const { return window_; }

  // The child window of the table's control called `name`, or null.
  HWND control(std::string_view name) const;

  // The tool tip text of the control called `name` (UTF-8), "" when it has none.
  std::string toolTip(std::string_view name) const;

  // Shows the window at its place, active.
  void show();

  // When set, the window's destruction posts WM_QUIT (the program's end).
  void quitWhenDestroyed() { quitWhenDestroyed_ = true; }

  // What a control of `kind` draws around its text at `dpi`, in pixels: a
  // button's edges, a box's mark.
  static SIZE TextChrome(layout::Kind kind, int dpi);
  // How the window's wrapping labels break their lines (DrawTextW's flags).
  static constexpr UINT kWrapping = DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX;

  // The places of the controls, as the window has them now.
  const layout::Placement& placement() const { return placement_; }

  // What the program's message loop calls for each message before
  // dispatching it: true when it was a key for the window's own navigation
  // (Tab, Space on a box, Escape) and has been handled.
  bool preTranslate(MSG& message);

 private:
  template <class T>
  friend LRESULT CALLBACK ObjectProcedure(HWND, UINT, WPARAM, LPARAM);
  void attach(HWND window) { window_ = window; }
  LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);

  void createControls();
  void createToolTips();
  void placeControls();  // positions, sizes and fonts at the window's DPI
  layout::Needs needs();  // what the texts need at the window's DPI
  HFONT fontFor(const layout::Control& control);
  void drawPicture(const DRAWITEMSTRUCT& item);
  LRESULT colourText(HDC dc, HWND control);

  void command(int id, int code);
  void redraw();
  void redrawList(HWND list, const cmdbar::OrderList& order);
  void enable(HWND control, bool enabled);

  Editor editor_;
  HWND owner_ = nullptr;  // hidden: keeps the window out of the taskbar
  HWND window_ = nullptr;
  HWND toolTips_ = nullptr;
  bool retrying_ = false;  // the retry timer runs: restarting it would put its tick off
  std::vector<HWND> controls_;  // indexed as layout::Controls()
  layout::Placement placement_;
  std::vector<std::unique_ptr<BarStrip>> strips_;  // indexed as layout::Controls(); null but for strips
  std::vector<std::pair<std::pair<double, bool>, HFONT>> fonts_;  // (points, bold) at dpi_
  int dpi_ = 96;
  HICON bigIcon_ = nullptr;
  HICON smallIcon_ = nullptr;
  bool quitWhenDestroyed_ = false;
};
