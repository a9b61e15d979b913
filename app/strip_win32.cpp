// Draws and scrolls the Win32 picture of a command bar.
#include "strip_win32.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform.h"

using layout::TwipsToPixels;

namespace {

constexpr wchar_t kStripClass[] = L"Lintaro.Strip";

COLORREF Colour(const layout::Rgb& rgb) { return RGB(rgb.red, rgb.green, rgb.blue); }

}  // namespace

// The return value of CreateWindowExW is not used: window_ is set only through attach(), which the
// friend ObjectProcedure can reach. setDpi comes last because it makes the font and measures with
// it, and measure() needs the window.
BarStrip::BarStrip(HWND parent, int id, bool followsEnd, std::wstring face)
    : followsEnd_(followsEnd), face_(std::move(face)) {
  RegisterWindowClass(kStripClass, &ObjectProcedure<BarStrip>, nullptr);
  CreateWindowExW(0, kStripClass, L"", WS_CHILD | WS_HSCROLL, 0, 0, 0, 0, parent,
                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr),
                  this);
  setDpi(static_cast<int>(GetDpiForWindow(parent)));
}

// The window goes before the font it draws with. If the parent has already destroyed its children,
// WM_NCDESTROY has set window_ to null and nothing is destroyed twice.
BarStrip::~BarStrip() {
  if (window_) DestroyWindow(window_);
  if (font_) DeleteObject(font_);
}

void BarStrip::setButtons(std::vector<layout::StripButton> buttons) {
  if (buttons == buttons_) return;
  // Compared before the move replaces the old row. Only the count matters, so changing a caption
  // leaves the scroll position alone.
  const bool grew = buttons.size() > buttons_.size();
  buttons_ = std::move(buttons);
  SetWindowTextW(window_, platform::Wide(layout::StripName(buttons_)).c_str());
  measure();
  // The full width lies past the last valid offset, and updateRange() clamps it to the right end:
  // a row of 800 pixels in a client 300 wide ends at offset 500.
  if (grew && followsEnd_) scrollTo(TwipsToPixels(layout::StripWidth(cells_), dpi_));
  InvalidateRect(window_, nullptr, FALSE);
}

void BarStrip::setDpi(int dpi) {
  dpi_ = dpi;
  if (font_) DeleteObject(font_);
  // A negative height asks for the character height without internal leading, which is what a
  // point size means. At 72 points to the inch, 9 points at 96 DPI would give -12.
  font_ = CreateFontW(-static_cast<int>(std::lround(layout::kCellPoints * dpi / 72.0)), 0, 0, 0,
                      FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                      CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, VARIABLE_PITCH | FF_SWISS,
                      face_.c_str());
  measure();
}

// The cells for the captions as this font at this DPI sets them.
void BarStrip::measure() {
  // Null once the window has been destroyed.
  if (!window_) return;
  const HDC dc = GetDC(window_);
  const HGDIOBJ previous = SelectObject(dc, font_);
  cells_ = layout::StripCells(buttons_, [&](std::string_view caption) {
    const std::wstring text = platform::Wide(caption);
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    // There are 1440 twips to the inch. At 168 DPI a text of 10 pixels is 85.7 twips and becomes
    // 86, so rounding does not make it narrower than measured.
    return (size.cx * 1440 + dpi_ - 1) / dpi_;  // pixels to twips, rounded up
  });
  SelectObject(dc, previous);
  ReleaseDC(window_, dc);
  updateRange();
}

// Fits the scroll bar and offset_ to the present cells and client width. It must run after a
// change to either, and it is the one place that keeps offset_ in range.
void BarStrip::updateRange() {
  RECT client;
  GetClientRect(window_, &client);
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  info.nMin = 0;
  // nMax is inclusive, so a row of 800 pixels has the range 0 to 799. An empty row gives 0.
  info.nMax = std::max(0, TwipsToPixels(layout::StripWidth(cells_), dpi_) - 1);
  info.nPage = static_cast<UINT>(client.right);
  // The inner max keeps the upper bound from falling below 0 when the row is narrower than the
  // client, since std::clamp needs ordered bounds. Such a row goes back to offset 0.
  offset_ = std::clamp(offset_, 0, std::max(0, info.nMax + 1 - static_cast<int>(info.nPage)));
  info.nPos = offset_;
  SetScrollInfo(window_, SB_HORZ, &info, TRUE);
}

void BarStrip::scrollTo(int offset) {
  offset_ = offset;
  updateRange();  // clamps it
  InvalidateRect(window_, nullptr, FALSE);
}

LRESULT BarStrip::handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT:
      paint();
      return 0;
    case WM_ERASEBKGND:
      return 1;  // paint() fills every pixel
    case WM_SIZE:
      updateRange();
      InvalidateRect(window_, nullptr, FALSE);
      return 0;
    case WM_HSCROLL: {
      SCROLLINFO info{};
      info.cbSize = sizeof info;
      // The bar is asked for its values because the position packed into wParam has only 16 bits,
      // while nTrackPos has 32.
      info.fMask = SIF_ALL;
      GetScrollInfo(window_, SB_HORZ, &info);
      const int line = TwipsToPixels(layout::kCellMinimum, dpi_) / 2;
      switch (LOWORD(wParam)) {
        case SB_LINELEFT: scrollTo(offset_ - line); break;
        case SB_LINERIGHT: scrollTo(offset_ + line); break;
        case SB_PAGELEFT: scrollTo(offset_ - static_cast<int>(info.nPage)); break;
        case SB_PAGERIGHT: scrollTo(offset_ + static_cast<int>(info.nPage)); break;
        case SB_LEFT: scrollTo(0); break;
        // nMax is more than a page too far; the clamp in updateRange() turns it into the last full
        // page.
        case SB_RIGHT: scrollTo(info.nMax); break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: scrollTo(info.nTrackPos); break;
        default: break;
      }
      return 0;
    }
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL: {
      // The wheel turns the row, which only scrolls sideways.
      const int delta = GET_WHEEL_DELTA_WPARAM(wParam);
      // One notch is 120, so it moves the row 60 pixels. Turning the wheel forward gives a
      // positive delta and goes left; tilting it right is also positive and goes right, hence the
      // two signs.
      scrollTo(offset_ + (message == WM_MOUSEHWHEEL ? delta : -delta) / 2);
      return 0;
    }
    case WM_NCDESTROY: {
      // The handle is kept in a local because DefWindowProcW still needs it after window_ is
      // cleared.
      const HWND window = window_;
      window_ = nullptr;
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      return DefWindowProcW(window, message, wParam, lParam);
    }
    default:
      return DefWindowProcW(window_, message, wParam, lParam);
  }
}

void BarStrip::paint() {
  PAINTSTRUCT ps;
  const HDC screen = BeginPaint(window_, &ps);
  RECT client;
  GetClientRect(window_, &client);
  // Drawn off screen first, so scrolling does not flicker.
  const HDC dc = CreateCompatibleDC(screen);
  // Made from the screen's DC, since a new memory DC holds a monochrome bitmap and would yield
  // another. The minimum of 1 covers an empty client area.
  const HBITMAP bitmap = CreateCompatibleBitmap(screen, std::max(1L, client.right),
                                                std::max(1L, client.bottom));
  const HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
  const HBRUSH background = CreateSolidBrush(Colour(layout::kStripBackground));
  FillRect(dc, &client, background);
  DeleteObject(background);

  const HGDIOBJ oldFont = SelectObject(dc, font_);
  SetBkMode(dc, TRANSPARENT);
  const int height = TwipsToPixels(layout::kCellHeight, dpi_);
  const int top = (client.bottom - height) / 2;
  const int round = std::max(2, 6 * dpi_ / 96);
  // Cell i belongs to button i, so cells_ must be measured again whenever buttons_ changes, as
  // setButtons does.
  for (std::size_t i = 0; i < cells_.size(); ++i) {
    const bool known = buttons_[i].known;
    const int left = TwipsToPixels(cells_[i].left, dpi_) - offset_;
    const int width = TwipsToPixels(cells_[i].width, dpi_);
    if (left + width < 0 || left > client.right) continue;
    const HPEN pen = CreatePen(PS_SOLID, std::max(1, dpi_ / 96),
                               Colour(known ? layout::kCellFrame : layout::kUnknownFrame));
    const HBRUSH fill = CreateSolidBrush(Colour(known ? layout::kCellFill : layout::kUnknownFill));
    const HGDIOBJ oldPen = SelectObject(dc, pen);
    const HGDIOBJ oldBrush = SelectObject(dc, fill);
    RoundRect(dc, left, top, left + width, top + height, round, round);
    // GDI objects must be out of the DC before they are deleted, so the old ones are selected back
    // first.
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(pen);
    DeleteObject(fill);
    SetTextColor(dc, Colour(known ? layout::kCellText : layout::kUnknownText));
    RECT text{left, top, left + width, top + height};
    const std::wstring caption = platform::Wide(buttons_[i].caption);
    DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &text,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  }
  SelectObject(dc, oldFont);
  // The copy must come before the old bitmap is selected back, while dc still holds the drawing.
  BitBlt(screen, 0, 0, client.right, client.bottom, dc, 0, 0, SRCCOPY);
  SelectObject(dc, oldBitmap);
  DeleteObject(bitmap);
  DeleteDC(dc);
  EndPaint(window_, &ps);
}
