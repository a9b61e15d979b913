// What the Win32 windows of Lintaro's own classes share: their class, and a
// window procedure that hands every message to the C++ object behind the
// window.
#pragma once

#include <windows.h>

// Registers the window class `name` (once) with `procedure`, the arrow
// cursor and `background` (none: the window paints all of itself).
inline void RegisterWindowClass(const wchar_t* name, WNDPROC procedure, HBRUSH background) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = procedure;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  wc.hbrBackground = background;
  wc.lpszClassName = name;
  RegisterClassExW(&wc);  // a class registered before stays as it was
}

// The window procedure of a window whose CreateWindowExW was given a T* as
// its last argument: from WM_NCCREATE on, T::attach(window) has been called
// and every message goes to T::handle(message, wParam, lParam); T detaches
// (SetWindowLongPtrW(window, GWLP_USERDATA, 0)) at WM_NCDESTROY.
template <class T>
LRESULT CALLBACK ObjectProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* object = static_cast<T*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    object->attach(window);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(object));
  }
  auto* object = reinterpret_cast<T*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!object) return DefWindowProcW(window, message, wParam, lParam);
  return object->handle(message, wParam, lParam);
}
