// List-box search routines: each search is one list-box message.
#include "listsearch.h"

#include <utility>

#include "list_box.h"

namespace listsearch {
namespace {

std::int32_t Send(ListControl& list, unsigned message, WParam wParam, const std::string& text) {
  // The answer is an item index or -1, both within 32 bits.
  return static_cast<std::int32_t>(
      SendListMessage(list.Handle(), message, wParam, reinterpret_cast<LParam>(text.c_str())));
}

// A signed index as the pointer-wide wParam: -1 becomes all ones, "from the top".
WParam IndexParam(std::int32_t index) {
  return static_cast<WParam>(static_cast<LParam>(index));
}

MessageObserver& CurrentObserver() {
  static MessageObserver observer;
  return observer;
}

}  // namespace

LResult SendListMessage(ListHandle handle, unsigned message, WParam wParam, LParam lParam) {
  const char* text = reinterpret_cast<const char*>(lParam);
  if (const MessageObserver& observer = CurrentObserver())
    observer(SentMessage{handle, message, wParam, text ? std::string(text) : std::string()});
  if (handle == 0 || !text) return kListError;
  switch (message) {
    case kFindString:
      return detail::FindString(handle, wParam, text, /*wholeItem=*/false);
    case kFindStringExact:
      return detail::FindString(handle, wParam, text, /*wholeItem=*/true);
    default:
      return kListError;
  }
}

MessageObserver SetMessageObserverForTesting(MessageObserver observer) {
  return std::exchange(CurrentObserver(), std::move(observer));
}

std::int32_t FindItemExact(ListControl& list, std::string text) {
  return Send(list, kFindStringExact, IndexParam(-1), text);
}

std::int32_t FindItemPrefix(ListControl& list, std::string text) {
  return Send(list, kFindString, IndexParam(-1), text);
}

std::int32_t FindNextItemPrefix(ListControl& list, std::string text, const std::int32_t& start) {
  // A list box searches from the item after wParam, so `start` goes as it is.
  return Send(list, kFindString, IndexParam(start), text);
}

bool ReplaceItem(ListControl& list, std::string text, std::string newText) {
  const std::int32_t index = FindItemExact(list, std::move(text));
  if (index < 0) return false;
  list.SetItemText(index, newText);
  return true;
}

}  // namespace listsearch
