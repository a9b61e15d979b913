// List-box search routines: each search is one list-box message.
#include "listsearch.h"

#include <utility>

namespace listsearch {
namespace {

std::int32_t Send(platform::ListControl& list, unsigned message, platform::WParam wParam,
                  const std::string& text) {
  // The answer is an item index or -1, both within 32 bits.
  return static_cast<std::int32_t>(platform::SendMessageA(
      list.Handle(), message, wParam, reinterpret_cast<platform::LParam>(text.c_str())));
}

constexpr auto kFromTheTop = static_cast<platform::WParam>(-1);

}  // namespace

std::int32_t FindItemExact(platform::ListControl& list, std::string text) {
  return Send(list, platform::LB_FINDSTRINGEXACT, kFromTheTop, text);
}

std::int32_t FindItemPrefix(platform::ListControl& list, std::string text) {
  return Send(list, platform::LB_FINDSTRING, kFromTheTop, text);
}

std::int32_t FindNextItemPrefix(platform::ListControl& list, std::string text,
                                const std::int32_t& start) {
  // In 64 bits, start + 1 cannot overflow; converted to the pointer-wide
  // wParam, a negative sum becomes a value past the end of any list.
  const std::int64_t next = static_cast<std::int64_t>(start) + 1;
  return Send(list, platform::LB_FINDSTRING, static_cast<platform::WParam>(next), text);
}

bool ReplaceItem(platform::ListControl& list, std::string text, std::string newText) {
  const std::int32_t index = FindItemExact(list, std::move(text));
  if (index < 0) return false;
  list.SetItemText(index, newText);
  return true;
}

}  // namespace listsearch
