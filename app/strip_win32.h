// A picture of a command bar in Win32: the cells of layout.h's StripCells,
// drawn at the window's DPI on a dark band that scrolls sideways.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "layout.h"
#include "win32_window.h"

// A child window of its own class. Its window text lists the captions, left
// to right, joined by ", " (for screen readers and tests). Made hidden; the
// parent shows and places it.
class BarStrip {
 public:
  // The strip as a child of `parent` with control ID `id`, its captions in
  // the face `face`. `followsEnd`: the row scrolls to its last button
  // whenever one is added.
  BarStrip(HWND parent, int id, bool followsEnd, std::wstring face);
  ~BarStrip();
  BarStrip(const BarStrip&) = delete;
  BarStrip& operator=(const BarStrip&) = delete;

  HWND window() const { return window_; }
  void setButtons(std::vector<layout::StripButton> buttons);
  // Draws and measures at `dpi` from now on.
  void setDpi(int dpi);

 private:
  template <class T>
  friend LRESULT CALLBACK ObjectProcedure(HWND, UINT, WPARAM, LPARAM);
  void attach(HWND window) { window_ = window; }
  LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
  void measure();
  void updateRange();
  void scrollTo(int offset);
  void paint();

  HWND window_ = nullptr;
  bool followsEnd_;
  std::wstring face_;
  int dpi_ = 96;
  HFONT font_ = nullptr;
  int offset_ = 0;  // pixels scrolled from the row's left
  std::vector<layout::StripButton> buttons_;
  std::vector<layout::StripCell> cells_;
};
