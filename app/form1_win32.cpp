// Builds the Win32 Form1 from the window's table, passes its events to the editor and redraws from it.
#include "form1_win32.h"

#include <commctrl.h>

#include <algorithm>
#include <cmath>

#include "platform.h"

using platform::Utf8;
using platform::Wide;
using layout::Kind;
using layout::TwipsToPixels;

namespace {

constexpr wchar_t kFormClass[] = L"Lintaro.Form1";
// The row number plus this base is a control's ID: row 0 gets 100, row 5 gets 105, and RowOf takes
// the base off again. The base keeps the rows clear of the small standard IDs such as IDCANCEL,
// which command() tests first.
constexpr int kFirstId = 100;  // control ID of the table's first row
constexpr int kIconResource = 1;
constexpr UINT_PTR kRetryTimer = 1;

HINSTANCE Instance() { return GetModuleHandleW(nullptr); }

// The window class and styles a kind of control is made with.
struct ChildClass {
  const wchar_t* name;
  DWORD style;
  DWORD exStyle = 0;
};

// The loop in createControls makes strips itself before it asks for a class, so the plain STATIC
// at the end is only a fallback.
ChildClass ClassOf(const layout::Control& control) {
  switch (control.kind) {
    case Kind::Picture:
      return {L"STATIC", SS_OWNERDRAW};
    case Kind::Label:
    case Kind::Status:
      // SS_NOPREFIX: the text is plain, an "&" stays an "&". SS_EDITCONTROL:
      // a line without spaces (Chinese) breaks between its letters.
      return {L"STATIC", static_cast<DWORD>((control.wraps ? SS_LEFT | SS_EDITCONTROL
                                                           : SS_LEFTNOWORDWRAP) |
                                            SS_NOPREFIX)};
    case Kind::Button:
      return {L"BUTTON", BS_PUSHBUTTON | WS_TABSTOP};
    case Kind::Page:
      return {L"BUTTON", BS_GROUPBOX};
    case Kind::CheckBox:
      return {L"BUTTON", BS_AUTOCHECKBOX | WS_TABSTOP};
    case Kind::List:
      return {L"LISTBOX", WS_VSCROLL | LBS_NOINTEGRALHEIGHT | LBS_NOSEL, WS_EX_CLIENTEDGE};
    case Kind::Strip:
      break;  // a BarStrip of its own class
  }
  return {L"STATIC", 0};
}

// Turns a control ID back into its table row: ID 100 gives row 0, while ID 2 gives row -98 and so
// null. Callers must expect null, since notifications can carry IDs that belong to no row.
const layout::Control* RowOf(int id) {
  const auto& controls = layout::Controls();
  const int row = id - kFirstId;
  return row >= 0 && row < static_cast<int>(controls.size())
             ? &controls[static_cast<std::size_t>(row)]
             : nullptr;
}

// The buffer has one extra place for the terminating null. The second resize cuts the string to
// the count really copied, so that null does not take part in comparisons.
std::wstring WindowText(HWND window) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(
      GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

// Pixels at `dpi` in twips, rounded up.
int Twips(int pixels, int dpi) { return (pixels * 1440 + dpi - 1) / dpi; }

// Loaded without LR_SHARED, so each handle belongs to the caller, who must call DestroyIcon on it.
// The result is null when loading fails.
HICON LoadProgramIcon(int size) {
  return static_cast<HICON>(
      LoadImageW(Instance(), MAKEINTRESOURCEW(kIconResource), IMAGE_ICON, size, size, 0));
}

}  // namespace

// The order of the steps matters: the controls need their parent window, the tool tips look up
// finished controls, and placeControls needs the window's DPI as well as the controls. Only then
// can redraw() go through controls_ and strips_ by row. The editor gets redraw() as its callback,
// so later changes reach the window without a call from here.
Form1::Form1(const std::string& gameFolder, const texts::Language& language)
    : editor_(gameFolder, [this] { redraw(); }, language) {
  RegisterWindowClass(kFormClass, &ObjectProcedure<Form1>,
                      reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
  // The window has no monitor yet, so its first position is worked out with the system's DPI.
  // Everything after its creation uses dpi_, read from the window itself.
  const int systemDpi = static_cast<int>(GetDpiForSystem());
  owner_ = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                           Instance(), nullptr);
  // The size is set once the window knows its monitor's DPI (placeControls).
  window_ = CreateWindowExW(
      WS_EX_CONTROLPARENT, kFormClass, Wide(language.Text(layout::kCaptionKey)).c_str(),
      WS_CAPTION | WS_SYSMENU, TwipsToPixels(layout::kWindowLeft, systemDpi),
      TwipsToPixels(layout::kWindowTop, systemDpi), 0, 0, owner_, nullptr, Instance(), this);
  dpi_ = static_cast<int>(GetDpiForWindow(window_));
  createControls();
  createToolTips();
  placeControls();
  redraw();
}

// The window goes first, because its controls use the fonts and icons until they are destroyed. If
// the editor has closed it already, WM_NCDESTROY has set window_ to null and only the rest is left
// to free.
Form1::~Form1() {
  if (window_) DestroyWindow(window_);
  if (owner_) DestroyWindow(owner_);
  for (auto& [key, font] : fonts_) DeleteObject(font);
  if (bigIcon_) DestroyIcon(bigIcon_);
  if (smallIcon_) DestroyIcon(smallIcon_);
}

// The second bound covers the time when createControls is still filling controls_: a row whose
// window does not exist yet gives null instead of an access past the end.
HWND Form1::control(std::string_view name) const {
  const auto& controls = layout::Controls();
  for (std::size_t i = 0; i < controls.size() && i < controls_.size(); ++i)
    if (controls[i].name == name) return controls_[i];
  return nullptr;
}

// A tool is identified by the pair of hwnd and uId, so both must be filled in just as
// createToolTips registered them. The buffer holds 1023 characters and a null, and a longer text
// comes back cut.
std::string Form1::toolTip(std::string_view name) const {
  const HWND tool = control(name);
  if (!tool || !toolTips_) return {};
  wchar_t text[1024] = L"";
  TOOLINFOW info{};
  info.cbSize = TTTOOLINFOW_V2_SIZE;
  info.hwnd = window_;
  info.uId = reinterpret_cast<UINT_PTR>(tool);
  info.lpszText = text;
  SendMessageW(toolTips_, TTM_GETTEXTW, std::size(text), reinterpret_cast<LPARAM>(&info));
  return Utf8(text);
}

void Form1::show() {
  ShowWindow(window_, SW_SHOW);
  SetForegroundWindow(window_);
}

// Messages for other windows are left to the caller's loop. IsDialogMessageW turns Escape into a
// WM_COMMAND with IDCANCEL, which comes back through handle() to command().
bool Form1::preTranslate(MSG& message) {
  if (!window_ || (message.hwnd != window_ && !IsChild(window_, message.hwnd))) return false;
  return IsDialogMessageW(window_, &message) != 0;
}

LRESULT Form1::handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      command(LOWORD(wParam), HIWORD(wParam));
      return 0;
    // Both messages carry the device context in wParam and the child's handle in lParam. The
    // returned brush paints the background behind the child's text.
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
      return colourText(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
    case WM_DRAWITEM:
      drawPicture(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
      return TRUE;
    case WM_DPICHANGED: {
      // Another monitor: fonts, places and the window's size at its DPI,
      // from the top-left corner the system suggests.
      dpi_ = HIWORD(wParam);
      // The cache key holds only points and weight, not the DPI, so fonts of the old DPI would be
      // found again if they stayed. The controls keep their old handles until placeControls,
      // below, sends them new ones.
      for (auto& [key, font] : fonts_) DeleteObject(font);
      fonts_.clear();
      const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
      // Only the corner is taken from the suggested rectangle. The size follows from the texts
      // measured at the new DPI, which placeControls does next.
      SetWindowPos(window_, nullptr, suggested->left, suggested->top, 0, 0,
                   SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSIZE);
      placeControls();
      return 0;
    }
    case WM_TIMER:
      if (wParam != kRetryTimer) return DefWindowProcW(window_, message, wParam, lParam);
      editor_.Tick();
      return 0;
    // Not passed to DefWindowProcW, which would destroy the window at once. The editor decides,
    // and redraw() destroys the window when closed() has become true.
    case WM_CLOSE:
      editor_.Close();
      return 0;
    // The last message a window gets. Clearing window_ makes redraw(), preTranslate() and the
    // destructor leave the dead window alone, and the local copy keeps the handle for the final
    // default call. The tool tip window is owned by this one and is destroyed with it, so its
    // handle is only forgotten.
    case WM_NCDESTROY: {
      const HWND window = window_;
      window_ = nullptr;
      toolTips_ = nullptr;
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      if (quitWhenDestroyed_) PostQuitMessage(0);
      return DefWindowProcW(window, message, wParam, lParam);
    }
    default:
      return DefWindowProcW(window_, message, wParam, lParam);
  }
}

// Both vectors get exactly one entry per row, a null in strips_ for other kinds, so one index
// serves the table, controls_ and strips_. The order of creation is also the Tab order. Sizes stay
// zero until placeControls.
void Form1::createControls() {
  const auto& controls = layout::Controls();
  for (std::size_t i = 0; i < controls.size(); ++i) {
    const layout::Control& c = controls[i];
    const int id = kFirstId + static_cast<int>(i);
    if (c.kind == Kind::Strip) {
      strips_.push_back(std::make_unique<BarStrip>(window_, id, c.live == layout::Live::OrderBar,
                                                   Wide(editor_.language().font())));
      controls_.push_back(strips_.back()->window());
      continue;
    }
    strips_.push_back(nullptr);
    const ChildClass kind = ClassOf(c);
    const HWND child = CreateWindowExW(
        kind.exStyle, kind.name, Wide(editor_.text(c)).c_str(),
        WS_CHILD | kind.style | (editor_.visible(c) ? WS_VISIBLE : 0), 0, 0, 0, 0, window_,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), Instance(), nullptr);
    controls_.push_back(child);
  }
}

void Form1::createToolTips() {
  toolTips_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                              WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
                              CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window_, nullptr,
                              Instance(), nullptr);
  SendMessageW(toolTips_, TTM_SETMAXTIPWIDTH, 0, 600);  // long paths wrap
  for (const layout::Control& c : layout::Controls()) {
    const std::string text = editor_.toolTip(c);
    if (text.empty()) continue;
    std::wstring wide = Wide(text);
    TOOLINFOW info{};
    // The V2 size leaves out the structure's last field, so older versions of the common controls
    // accept it too. toolTip() must use the same size.
    info.cbSize = TTTOOLINFOW_V2_SIZE;
    // TTF_IDISHWND says that uId is a window handle, and TTF_SUBCLASS lets the tool tip watch that
    // window's mouse messages itself, so the message loop need not relay them.
    info.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    info.hwnd = window_;
    info.uId = reinterpret_cast<UINT_PTR>(control(c.name));
    info.lpszText = wide.data();  // copied by the tool tip control
    SendMessageW(toolTips_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info));
  }
}

// Gives layout::Fit two functions that measure on demand. They capture this and use dpi_ and the
// font cache at the time of the call, so dpi_ must be current and old fonts dropped before Fit
// runs. Measuring is done in pixels, while the layout counts in twips.
layout::Needs Form1::needs() {
  layout::Needs needs;
  // The widest of `control`'s texts in its font, in pixels at the window's DPI.
  const auto widest = [this](const layout::Control& control) {
    const HDC dc = GetDC(window_);
    const HGDIOBJ previous = SelectObject(dc, fontFor(control));
    LONG width = 0;
    for (const std::string& text : Editor::TextsToFit(control, editor_.language())) {
      const std::wstring wide = Wide(text);
      SIZE size{};
      GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &size);
      width = std::max(width, size.cx);
    }
    // The font belongs to fonts_, so the old object goes back into the device context before that
    // is released.
    SelectObject(dc, previous);
    ReleaseDC(window_, dc);
    return static_cast<int>(width);
  };
  needs.width = [this, widest](const layout::Control& control) {
    const int text = widest(control);
    // A control without text needs no width at all, not even that of its edges or mark.
    if (text == 0) return 0;
    // Rounding up keeps the layout from granting less than the text takes: 10 pixels at 168 DPI
    // are 85.7 twips and become 86.
    return Twips(text + TextChrome(control.kind, dpi_).cx, dpi_);
  };
  needs.height = [this](const layout::Control& control, int width) {
    const std::vector<std::string> texts = Editor::TextsToFit(control, editor_.language());
    if (texts.empty()) return 0;
    const HDC dc = GetDC(window_);
    const HGDIOBJ previous = SelectObject(dc, fontFor(control));
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    // One line of the font is the least height, also for controls that do not wrap. For wrapping
    // ones the tallest text at the given width decides, so a change of text later does not need a
    // new layout.
    int height = metrics.tmHeight;
    if (control.wraps) {
      for (const std::string& text : texts) {
        const std::wstring wide = Wide(text);
        RECT room{0, 0, TwipsToPixels(width, dpi_), 0};
        // DT_CALCRECT draws nothing and only moves the rectangle's bottom down to fit the lines.
        // The flags in kWrapping must break lines as the label itself does, or the measured height
        // would not match.
        DrawTextW(dc, wide.c_str(), static_cast<int>(wide.size()), &room, kWrapping | DT_CALCRECT);
        height = std::max(height, static_cast<int>(room.bottom));
      }
    }
    SelectObject(dc, previous);
    ReleaseDC(window_, dc);
    return Twips(height + TextChrome(control.kind, dpi_).cy, dpi_);
  };
  return needs;
}

// Only what surrounds the text is counted, for both sides together. With an edge of 2 pixels at 96
// DPI a button adds 2 * (2 + 3) = 10 to the width and 4 to the height. MulDiv rounds to the
// nearest, so the check box's gap of 5 becomes 8 at 144 DPI.
SIZE Form1::TextChrome(layout::Kind kind, int dpi) {
  const int edge = GetSystemMetricsForDpi(SM_CXEDGE, static_cast<UINT>(dpi));
  switch (kind) {
    case Kind::Button:  // its raised edge and the focus rectangle inside it
      return {2 * (edge + MulDiv(3, dpi, 96)), 2 * edge};
    case Kind::CheckBox:  // its mark and the gap after it
      return {GetSystemMetricsForDpi(SM_CXMENUCHECK, static_cast<UINT>(dpi)) + MulDiv(5, dpi, 96), 0};
    default:
      return {0, 0};
  }
}

// Used for the first layout and again after each change of DPI. It measures, fits in twips and
// converts to pixels last, so no rounding error carries over from one DPI to the next.
void Form1::placeControls() {
  const auto& controls = layout::Controls();
  placement_ = layout::Fit(needs());
  for (std::size_t i = 0; i < controls.size(); ++i) {
    const layout::Rect place = placement_.OnWindow(i);
    // SWP_NOZORDER keeps the order of creation, on which the Tab key depends.
    SetWindowPos(controls_[i], nullptr, TwipsToPixels(place.left, dpi_),
                 TwipsToPixels(place.top, dpi_), TwipsToPixels(place.width, dpi_),
                 TwipsToPixels(place.height, dpi_), SWP_NOZORDER | SWP_NOACTIVATE);
    if (strips_[i]) {
      strips_[i]->setDpi(dpi_);
    } else {
      // FALSE asks for no repaint per control; the InvalidateRect at the end repaints the window
      // once.
      SendMessageW(controls_[i], WM_SETFONT, reinterpret_cast<WPARAM>(fontFor(controls[i])), FALSE);
    }
  }
  // The outer size that gives the table's client area, frame and caption included.
  const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_STYLE));
  const DWORD exStyle = static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_EXSTYLE));
  RECT outer{0, 0, TwipsToPixels(placement_.clientWidth, dpi_),
             TwipsToPixels(placement_.clientHeight, dpi_)};
  // The rectangle grows outwards from the client area, so its left and top turn negative. The
  // outer size is therefore the difference of the sides, not right and bottom alone.
  AdjustWindowRectExForDpi(&outer, style, FALSE, exStyle, static_cast<UINT>(dpi_));
  SetWindowPos(window_, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
               SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);

  // The program's icon, sharp at this DPI, for the caption and Alt+Tab.
  const HICON big = LoadProgramIcon(GetSystemMetricsForDpi(SM_CXICON, static_cast<UINT>(dpi_)));
  const HICON small =
      LoadProgramIcon(GetSystemMetricsForDpi(SM_CXSMICON, static_cast<UINT>(dpi_)));
  SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
  SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
  // WM_SETICON does not take ownership. The old icons are destroyed only after the window has been
  // given the new ones, so it does not hold a dead handle in between.
  if (bigIcon_) DestroyIcon(bigIcon_);
  if (smallIcon_) DestroyIcon(smallIcon_);
  bigIcon_ = big;
  smallIcon_ = small;
  InvalidateRect(window_, nullptr, TRUE);
}

// Makes each font once per size and weight and keeps it in fonts_, which owns it. Callers must not
// delete the handle, and it is good only until the next change of DPI.
HFONT Form1::fontFor(const layout::Control& control) {
  const std::pair<double, bool> key{control.points, control.bold};
  for (const auto& [have, font] : fonts_)
    if (have == key) return font;
  // Points at this DPI, as a character height (negative: without the leading).
  const int height = -static_cast<int>(std::lround(control.points * dpi_ / 72.0));
  // Nine points at 144 DPI give a height of -18. The face comes from the language, so that its
  // script can be shown.
  const HFONT font =
      CreateFontW(height, 0, 0, 0, control.bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                  DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                  VARIABLE_PITCH | FF_SWISS, Wide(editor_.language().font()).c_str());
  fonts_.emplace_back(key, font);
  return font;
}

void Form1::drawPicture(const DRAWITEMSTRUCT& item) {
  const int width = item.rcItem.right - item.rcItem.left;
  const int height = item.rcItem.bottom - item.rcItem.top;
  // The background comes first because DI_NORMAL leaves the icon's transparent parts unpainted. If
  // the icon cannot be loaded, this plain area is the whole picture.
  FillRect(item.hDC, &item.rcItem, GetSysColorBrush(COLOR_BTNFACE));
  // The icon's nearest size to the picture, drawn to fill it.
  if (const HICON art = LoadProgramIcon(width)) {
    DrawIconEx(item.hDC, item.rcItem.left, item.rcItem.top, art, width, height, 0, nullptr,
               DI_NORMAL);
    DestroyIcon(art);
  }
}

// A row without a colour of its own keeps the device context's text colour. The system owns the
// returned brush, so it must not be deleted.
LRESULT Form1::colourText(HDC dc, HWND child) {
  SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
  if (const layout::Control* row = RowOf(GetDlgCtrlID(child)); row && row->colour)
    SetTextColor(dc, RGB(row->colour->red, row->colour->green, row->colour->blue));
  return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
}

void Form1::command(int id, int code) {
  // Must come before the row lookup, which finds no row for this ID and would drop the key.
  if (id == IDCANCEL) {  // Escape, through IsDialogMessage
    editor_.Close();
    return;
  }
  // BN_CLICKED comes from the mouse and the space bar, never from BM_SETCHECK.
  if (const layout::Control* row = RowOf(id); row && code == BN_CLICKED) editor_.Click(*row);
}

// Brings every control in line with the editor's state, changing only what differs where a change
// would show. It may be called at any time: without a window it does nothing, and once the editor
// has closed it destroys the window and touches no control afterwards.
void Form1::redraw() {
  if (!window_) return;
  if (editor_.closed()) {
    DestroyWindow(window_);
    return;
  }
  const auto& controls = layout::Controls();
  for (std::size_t i = 0; i < controls.size(); ++i) {
    const layout::Control& c = controls[i];
    const HWND child = controls_[i];
    const bool visible = editor_.visible(c);
    // Reads the child's own style bit. IsWindowVisible would also answer false while the form
    // itself is still hidden, as it is during the constructor's redraw.
    if (visible != ((GetWindowLongPtrW(child, GWL_STYLE) & WS_VISIBLE) != 0))
      ShowWindow(child, visible ? SW_SHOW : SW_HIDE);
    switch (c.kind) {
      case Kind::CheckBox:
        // An automatic check box has already flipped itself when its click arrives, so the
        // editor's answer is set each time and wins over the box's own.
        SendMessageW(child, BM_SETCHECK,
                     editor_.checked(c.mode, c.token) ? BST_CHECKED : BST_UNCHECKED, 0);
        break;
      case Kind::List:
        redrawList(child, editor_.orderList(c.mode));
        break;
      case Kind::Button:
        enable(child, editor_.enabled(c));
        break;
      case Kind::Status:
      case Kind::Label:
        if (!layout::TextChanges(c)) break;
        // Setting the text repaints the label, so an unchanged one is left alone to avoid flicker.
        if (const std::wstring text = Wide(editor_.text(c)); text != WindowText(child))
          SetWindowTextW(child, text.c_str());
        break;
      case Kind::Strip:
        strips_[i]->setButtons(editor_.strip(c));
        break;
      case Kind::Picture:
      case Kind::Page:
        break;
    }
  }
  // Acts only when the waiting starts or ends. The timer repeats by itself in between, each tick
  // reaching Editor::Tick through WM_TIMER, until KillTimer stops it.
  if (editor_.waiting() == retrying_) return;
  retrying_ = editor_.waiting();
  if (retrying_) {
    SetTimer(window_, kRetryTimer, static_cast<UINT>(Editor::kRetryInterval.count()), nullptr);
  } else {
    KillTimer(window_, kRetryTimer);
  }
}

// Shows `order` in `list` unless it already shows it, the last line in view.
void Form1::redrawList(HWND list, const cmdbar::OrderList& order) {
  const auto& tokens = order.Items();
  // Compares the number of lines first, then line by line up to the first difference. An unchanged
  // list keeps the place the user has scrolled to.
  bool same = SendMessageW(list, LB_GETCOUNT, 0, 0) == static_cast<LRESULT>(tokens.size());
  for (std::size_t i = 0; same && i < tokens.size(); ++i) {
    std::wstring line(static_cast<std::size_t>(SendMessageW(list, LB_GETTEXTLEN, i, 0)) + 1, L'\0');
    line.resize(static_cast<std::size_t>(
        SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(line.data()))));
    same = Utf8(line) == cmdbar::TokenText(tokens[i]);
  }
  if (same) return;
  SendMessageW(list, LB_RESETCONTENT, 0, 0);
  LRESULT last = 0;
  // Each converted string lives until the end of its statement, which is long enough, as the list
  // box stores its own copy.
  for (const cmdbar::ButtonToken token : tokens)
    last = SendMessageW(list, LB_ADDSTRING, 0,
                        reinterpret_cast<LPARAM>(Wide(cmdbar::TokenText(token)).c_str()));
  // Asks for the last line at the top, and the list scrolls as far as it can. For an empty order
  // the index stays 0.
  SendMessageW(list, LB_SETTOPINDEX, static_cast<WPARAM>(last), 0);
}

// Enables or disables `control`; a control losing its enabling hands the
// keyboard focus on to the next one first, so the keys keep working.
void Form1::enable(HWND control, bool enabled) {
  // IsWindowEnabled returns a BOOL, so it is reduced to true or false before the comparison.
  // Nothing is sent when the state is already right.
  if ((IsWindowEnabled(control) != 0) == enabled) return;
  if (!enabled && GetFocus() == control) SendMessageW(window_, WM_NEXTDLGCTL, 0, FALSE);
  EnableWindow(control, enabled);
}
