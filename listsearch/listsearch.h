// List-box search routines: find an item of a list control by its exact text
// or by a prefix, and replace the text of the item that matches exactly.
#pragma once

#include <cstdint>
#include <string>

#include "platform.h"

namespace listsearch {

// The three searches each make exactly one platform::SendMessageA call to the
// list control, with the control's handle read at the time of the call and
// `text` as a NUL-terminated text (so `text` ends at its first NUL byte, if it
// holds one), and give that call's answer unchanged: the 0-based index of the
// item found, or -1 when no item matched (the matching rules are those of
// platform::SendMessageA). Neither the control's items nor the caller's texts
// are changed.

// The first item whose text equals `text`, letter case aside, searching from
// the top: sends LB_FINDSTRINGEXACT with wParam -1.
std::int32_t FindItemExact(platform::ListControl& list, std::string text);

// The first item whose text begins with `text`, letter case aside, searching
// from the top: sends LB_FINDSTRING with wParam -1.
std::int32_t FindItemPrefix(platform::ListControl& list, std::string text);

// The first item after item `start` whose text begins with `text`, letter
// case aside, wrapping from the last item to the top and ending with item
// `start` itself: sends LB_FINDSTRING with wParam `start` + 1. `start` is only
// read. The sum is formed in 64 bits, so `start` INT32_MAX sends 2^31, which
// is past the end of every list and so searches from the top, as -1 and every
// other start outside the list do.
std::int32_t FindNextItemPrefix(platform::ListControl& list, std::string text,
                                const std::int32_t& start);

// Finds the first item whose text equals `text` with FindItemExact; when there
// is one, sets that item's text to `newText` and gives true. Otherwise gives
// false and the list is unchanged.
bool ReplaceItem(platform::ListControl& list, std::string text, std::string newText);

}  // namespace listsearch
