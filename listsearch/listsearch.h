// List-box search routines: find an item of a list control by its exact text
// or by a prefix, and replace the text of the item that matches exactly; and
// the list control and list-box message call that they work through.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace listsearch {

// ---------------------------------------------------------------------------
// The list control and its message call
// ---------------------------------------------------------------------------
//
// On Windows a list control is a real list box window (class "LISTBOX") and
// the message call is user32's: the list box answers the searches itself.
// Elsewhere a registry stands in for the window system: every list control
// gets a handle when it is made and gives it back when it is destroyed, and
// the message call finds the control by its handle and answers the two search
// messages itself, by the rules the platform's documentation gives a list
// box. One user-interface thread only: the registry takes no locks.

// A list control's handle: on Windows the list box window's handle (HWND) as
// an integer. Elsewhere handles are issued from 1 upward and never reused
// within a run, so a handle kept past its control's life never reaches
// another control. 0 is never a live handle.
using ListHandle = std::uintptr_t;

// The message call's parameter and result types, as wide as a pointer.
using WParam = std::uintptr_t;
using LParam = std::intptr_t;
using LResult = std::intptr_t;

// The list-box messages that SendListMessage answers (the platform's
// LB_FINDSTRING and LB_FINDSTRINGEXACT), and its "none" answer (LB_ERR).
// Named apart from the platform's macros, which windows.h defines.
inline constexpr unsigned kFindString = 0x018F;
inline constexpr unsigned kFindStringExact = 0x01A2;
inline constexpr LResult kListError = -1;

// A list of text items with 0-based indexes that the message call can search.
// Texts are UTF-8. Neither copied nor moved: its handle stands for it.
class ListControl {
 public:
  virtual ~ListControl();
  ListControl(const ListControl&) = delete;
  ListControl& operator=(const ListControl&) = delete;

  // The handle this control answers under; fixed for its whole life.
  ListHandle Handle() const { return handle_; }

  // The number of items, 0 or more.
  virtual int ItemCount() const = 0;
  // The text of item `index`; "" when `index` is outside 0..ItemCount()-1.
  virtual std::string ItemText(int index) const = 0;
  // Makes `text` the text of item `index`; nothing happens when `index` is
  // outside 0..ItemCount()-1. The number and order of items stay as they are.
  virtual void SetItemText(int index, const std::string& text) = 0;

 protected:
#ifdef _WIN32
  // The control stands for the list box window `window` (not 0).
  explicit ListControl(ListHandle window) : handle_(window) {}
#else
  // Registers the control under a new handle; the destructor unregisters it,
  // after which the message call answers kListError for that handle.
  ListControl();
#endif

 private:
  ListHandle handle_;
};

// A list control that holds the items it was made with: on Windows in a
// hidden list box window of its own (destroyed with it), elsewhere in memory.
// For code without a window, and for tests.
class MemoryListControl final : public ListControl {
 public:
  explicit MemoryListControl(const std::vector<std::string>& items = {});
  ~MemoryListControl() override;

  // Every item's text, in order.
  std::vector<std::string> Items() const;

  int ItemCount() const override;
  std::string ItemText(int index) const override;
  void SetItemText(int index, const std::string& text) override;

 private:
#ifndef _WIN32
  std::vector<std::string> items_;
#endif
};

#ifdef _WIN32
// A list control over a list box window made elsewhere (such as a window's
// order list); the window is not owned. Once it is destroyed the control
// reads as an empty list and the message call answers kListError.
class WindowListControl final : public ListControl {
 public:
  explicit WindowListControl(ListHandle window) : ListControl(window) {}

  int ItemCount() const override;
  std::string ItemText(int index) const override;
  void SetItemText(int index, const std::string& text) override;
};
#endif

// Sends `message` to the list control under `handle` and gives its answer.
// For kFindString and kFindStringExact, `lParam` points to a NUL-terminated
// UTF-8 text (on Windows it reaches the list box as UTF-16),
// and `wParam` is the index of the item before the first one searched:
// - kFindString: an item matches when it begins with the text;
//   kFindStringExact: when it equals the text. Letter case is ignored.
// - The search starts at the item after item `wParam`, runs to the last
//   item, wraps to item 0 and ends with item `wParam` itself, so every item
//   is looked at once. `wParam` -1 searches from item 0 to the last.
// - The answer is the index of the first matching item met, or kListError when
//   none matches or the list is empty.
// Those rules are the platform's documented ones. Where the documentation is
// silent, a Windows list box gives its own answers; our registry answers so:
// only the ASCII letters A-Z and a-z are folded, every other byte must be
// equal; the empty text is a prefix of every item; and a `wParam` that is not
// an index of the list (read as unsigned, so every negative value is one)
// searches from item 0 to the last.
// kListError also answers, on every system and without sending anything: a
// handle that names no live list control (0 included), any other message and
// a null `lParam`.
LResult SendListMessage(ListHandle handle, unsigned message, WParam wParam, LParam lParam);

// What one SendListMessage call was given; `text` is the NUL-terminated text
// at `lParam` ("" for a null `lParam`).
struct SentMessage {
  ListHandle handle = 0;
  unsigned message = 0;
  WParam wParam = 0;
  std::string text;
};

using MessageObserver = std::function<void(const SentMessage&)>;

// Installs a function that sees every SendListMessage call before it is
// answered, so tests can check what a routine sent and how often, and returns
// the one it replaces. An empty observer (the default) sees nothing.
MessageObserver SetMessageObserverForTesting(MessageObserver observer);

// ---------------------------------------------------------------------------
// The search routines
// ---------------------------------------------------------------------------
//
// The three searches each make exactly one SendListMessage call to the list
// control, with the control's handle read at the time of the call and `text`
// as a NUL-terminated text (so `text` ends at its first NUL byte, if it holds
// one), and give that call's answer unchanged: the 0-based index of the item
// found, or -1 when no item matched (the matching rules are those of
// SendListMessage). Neither the control's items nor the caller's texts are
// changed.

// The first item whose text equals `text`, letter case aside, searching from
// the top: sends kFindStringExact with wParam -1.
std::int32_t FindItemExact(ListControl& list, std::string text);

// The first item whose text begins with `text`, letter case aside, searching
// from the top: sends kFindString with wParam -1.
std::int32_t FindItemPrefix(ListControl& list, std::string text);

// The first item after item `start` whose text begins with `text`, letter
// case aside, wrapping from the last item to the top and ending with item
// `start` itself: sends kFindString with wParam `start` (sign-extended, so
// -1 searches from the top). `start` is only read.
std::int32_t FindNextItemPrefix(ListControl& list, std::string text, const std::int32_t& start);

// Finds the first item whose text equals `text` with FindItemExact; when there
// is one, sets that item's text to `newText` and gives true. Otherwise gives
// false and the list is unchanged.
bool ReplaceItem(ListControl& list, std::string text, std::string newText);

}  // namespace listsearch
