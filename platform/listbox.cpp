// The list-box message call: the handle registry, the in-memory list control
// and the two search messages.
#include "platform.h"

#include <unordered_map>
#include <utility>

namespace platform {
namespace {

// Answers list-box search messages against controls held in memory. A ListControl enters itself in
// the one registry when built and leaves it when destroyed, so its handle works for just that
// span. SendMessageA tells the observer first, then turns the handle into a control and lets
// FindString walk its items.
struct Registry {
  std::unordered_map<ListHandle, ListControl*> controls;
  ListHandle lastHandle = 0;
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

MessageObserver& CurrentObserver() {
  static MessageObserver observer;
  return observer;
}

ListControl* FindControl(ListHandle handle) {
  const auto& controls = TheRegistry().controls;
  const auto found = controls.find(handle);
  return found == controls.end() ? nullptr : found->second;
}

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// True when `item` begins with `text` (`wholeItem` false) or equals it
// (`wholeItem` true), ignoring the case of ASCII letters.
bool Matches(const std::string& item, std::string_view text, bool wholeItem) {
  // The sizes are compared first so that item[i] below stays in range: for the text "abc", the
  // item "ab" is turned down before a character is read.
  if (item.size() < text.size() || (wholeItem && item.size() != text.size())) return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (FoldAscii(item[i]) != FoldAscii(text[i])) return false;
  return true;
}

LResult FindString(const ListControl& control, WParam wParam, std::string_view text,
                   bool wholeItem) {
  const int count = control.ItemCount();
  if (count <= 0) return LB_ERR;
  // Read as unsigned, every negative wParam is past the end and so means item 0.
  const int first = wParam < static_cast<WParam>(count) ? static_cast<int>(wParam) : 0;
  int index = first;
  // Goes once round the list, starting with `first` itself: with 5 items and wParam 3 it looks at
  // 3, 4, 0, 1, 2 and then gives up.
  do {
    if (Matches(control.ItemText(index), text, wholeItem)) return index;
    if (++index == count) index = 0;
  } while (index != first);
  return LB_ERR;
}

}  // namespace

// Counting up before use makes 1 the first handle. Numbers of destroyed controls are not handed
// out again, so a stale handle finds nothing instead of a newer control.
ListControl::ListControl() : handle_(++TheRegistry().lastHandle) {
  TheRegistry().controls.emplace(handle_, this);
}

ListControl::~ListControl() { TheRegistry().controls.erase(handle_); }

MemoryListControl::MemoryListControl(std::vector<std::string> items) : items_(std::move(items)) {}

int MemoryListControl::ItemCount() const { return static_cast<int>(items_.size()); }

std::string MemoryListControl::ItemText(int index) const {
  return index >= 0 && index < ItemCount() ? items_[static_cast<std::size_t>(index)] : std::string();
}

void MemoryListControl::SetItemText(int index, const std::string& text) {
  if (index >= 0 && index < ItemCount()) items_[static_cast<std::size_t>(index)] = text;
}

LResult SendMessageA(ListHandle handle, unsigned message, WParam wParam, LParam lParam) {
  const char* text = reinterpret_cast<const char*>(lParam);
  // Runs before the checks below, so the observer also sees unknown handles and null texts (as
  // empty strings). A nonzero lParam must point to a NUL-terminated string whatever the message.
  if (const MessageObserver& observer = CurrentObserver())
    observer(SentMessage{handle, message, wParam, text ? std::string(text) : std::string()});

  const ListControl* control = FindControl(handle);
  if (!control || !text) return LB_ERR;
  switch (message) {
    case LB_FINDSTRING:
      return FindString(*control, wParam, text, /*wholeItem=*/false);
    case LB_FINDSTRINGEXACT:
      return FindString(*control, wParam, text, /*wholeItem=*/true);
    default:
      return LB_ERR;
  }
}

MessageObserver SetMessageObserverForTesting(MessageObserver observer) {
  return std::exchange(CurrentObserver(), std::move(observer));
}

}  // namespace platform
