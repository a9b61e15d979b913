// The list control on Windows: real list box windows, searched by user32.
#include <windows.h>

#include <string_view>

#include "list_box.h"
#include "platform.h"

namespace listsearch {

// Sends each list operation as a message to a real list box window, so the items live in that
// window and not in the C++ objects. Reads and replacements check the handle and index through
// Count, while searches check the handle themselves. A dead handle therefore acts as an empty
// list. Text is UTF-8 at the interface and UTF-16 in the messages. The constants must match those
// of Windows because search results are returned unconverted.
static_assert(kFindString == LB_FINDSTRING && kFindStringExact == LB_FINDSTRINGEXACT &&
              kListError == LB_ERR);

namespace {

using platform::Utf8;
using platform::Wide;

HWND Window(ListHandle handle) { return reinterpret_cast<HWND>(handle); }

// True when `handle` is a live list box window: anything else (a dead handle,
// another kind of window) must not receive a list-box message.
bool IsListBox(ListHandle handle) {
  // "ListBox" and its NUL take 8 of the 16 units; a longer class name is cut to 15 characters and
  // still differs. Case is ignored, as window class names are.
  wchar_t name[16];
  return IsWindow(Window(handle)) && GetClassNameW(Window(handle), name, 16) > 0 &&
         lstrcmpiW(name, L"ListBox") == 0;
}

int Count(ListHandle handle) {
  if (!IsListBox(handle)) return 0;
  const LRESULT count = SendMessageW(Window(handle), LB_GETCOUNT, 0, 0);
  // LB_ERR is negative and becomes 0, so the callers' range checks then refuse every index.
  return count > 0 ? static_cast<int>(count) : 0;
}

std::string Text(ListHandle handle, int index) {
  if (index < 0 || index >= Count(handle)) return {};
  const LRESULT length = SendMessageW(Window(handle), LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
  if (length <= 0) return {};
  // LB_GETTEXTLEN leaves out the NUL that LB_GETTEXT writes: a length of 5 needs 6 units, and the
  // resize below cuts back to the characters copied.
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const LRESULT got = SendMessageW(Window(handle), LB_GETTEXT, static_cast<WPARAM>(index),
                                   reinterpret_cast<LPARAM>(text.data()));
  text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return Utf8(text);
}

void SetText(ListHandle handle, int index, const std::string& text) {
  if (index < 0 || index >= Count(handle)) return;
  // A list box has no "set text": the item is replaced in its place.
  const std::wstring wide = Wide(text);
  // Deleting first frees the index: replacing item 1 of A, B, C leaves A, C, and inserting at 1
  // gives A, X, C. For the last item, the index equals the reduced count, which appends.
  SendMessageW(Window(handle), LB_DELETESTRING, static_cast<WPARAM>(index), 0);
  SendMessageW(Window(handle), LB_INSERTSTRING, static_cast<WPARAM>(index),
               reinterpret_cast<LPARAM>(wide.c_str()));
}

// A hidden, unsorted list box holding `items`, on no screen: a message-only window.
ListHandle NewListBox(const std::vector<std::string>& items) {
  HWND box = CreateWindowExW(0, L"LISTBOX", L"", WS_CHILD, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
  for (const std::string& item : items) {
    const std::wstring wide = Wide(item);
    // Without LBS_SORT this appends, so indexes follow the order of the vector. The list box keeps
    // its own copy, so the wide string may go after each call.
    SendMessageW(box, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide.c_str()));
  }
  return reinterpret_cast<ListHandle>(box);
}

}  // namespace

ListControl::~ListControl() = default;

MemoryListControl::MemoryListControl(const std::vector<std::string>& items)
    : ListControl(NewListBox(items)) {}

// Windows lets only the thread that created a window destroy it, so construct and destroy this
// object on the same thread.
MemoryListControl::~MemoryListControl() { DestroyWindow(Window(Handle())); }

std::vector<std::string> MemoryListControl::Items() const {
  std::vector<std::string> items;
  for (int i = 0; i < ItemCount(); ++i) items.push_back(ItemText(i));
  return items;
}

int MemoryListControl::ItemCount() const { return Count(Handle()); }
std::string MemoryListControl::ItemText(int index) const { return Text(Handle(), index); }
void MemoryListControl::SetItemText(int index, const std::string& text) {
  SetText(Handle(), index, text);
}

int WindowListControl::ItemCount() const { return Count(Handle()); }
std::string WindowListControl::ItemText(int index) const { return Text(Handle(), index); }
void WindowListControl::SetItemText(int index, const std::string& text) {
  SetText(Handle(), index, text);
}

LResult detail::FindString(ListHandle handle, WParam wParam, const char* text, bool wholeItem) {
  if (!IsListBox(handle)) return kListError;
  const std::wstring wide = Wide(text);
  // The search begins after item wParam and wraps round; -1 begins at the first item.
  return SendMessageW(Window(handle), wholeItem ? LB_FINDSTRINGEXACT : LB_FINDSTRING, wParam,
                      reinterpret_cast<LPARAM>(wide.c_str()));
}

}  // namespace listsearch
