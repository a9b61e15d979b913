// The list control where there is no window system: the handle registry, the
// in-memory control and the two search messages, answered as a list box does.
#include <string_view>
#include <unordered_map>
#include <utility>

#include "list_box.h"

namespace listsearch {
namespace {

struct Registry {
  std::unordered_map<ListHandle, ListControl*> controls;
  ListHandle lastHandle = 0;
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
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
  if (item.size() < text.size() || (wholeItem && item.size() != text.size())) return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (FoldAscii(item[i]) != FoldAscii(text[i])) return false;
  return true;
}

LResult Search(const ListControl& control, WParam wParam, std::string_view text,
               bool wholeItem) {
  const int count = control.ItemCount();
  if (count <= 0) return kListError;
  // The item after wParam comes first; read as unsigned, every negative
  // wParam is past the end and so, like any other non-index, means item 0.
  const int first =
      wParam < static_cast<WParam>(count) ? (static_cast<int>(wParam) + 1) % count : 0;
  int index = first;
  do {
    if (Matches(control.ItemText(index), text, wholeItem)) return index;
    if (++index == count) index = 0;
  } while (index != first);
  return kListError;
}

}  // namespace

ListControl::ListControl() : handle_(++TheRegistry().lastHandle) {
  TheRegistry().controls.emplace(handle_, this);
}

ListControl::~ListControl() { TheRegistry().controls.erase(handle_); }

MemoryListControl::MemoryListControl(const std::vector<std::string>& items) : items_(items) {}

MemoryListControl::~MemoryListControl() = default;

std::vector<std::string> MemoryListControl::Items() const { return items_; }

int MemoryListControl::ItemCount() const { return static_cast<int>(items_.size()); }

std::string MemoryListControl::ItemText(int index) const {
  return index >= 0 && index < ItemCount() ? items_[static_cast<std::size_t>(index)] : std::string();
}

void MemoryListControl::SetItemText(int index, const std::string& text) {
  if (index >= 0 && index < ItemCount()) items_[static_cast<std::size_t>(index)] = text;
}

LResult detail::FindString(ListHandle handle, WParam wParam, const char* text, bool wholeItem) {
  const ListControl* control = FindControl(handle);
  return control ? Search(*control, wParam, text, wholeItem) : kListError;
}

}  // namespace listsearch
