// Private to listsearch: the system side of the list-box message call.
#pragma once

#include "listsearch.h"

namespace listsearch::detail {

// The answer of the list control under `handle` to kFindString (`wholeItem`
// false) or kFindStringExact (`wholeItem` true) for the NUL-terminated
// UTF-8 `text`; kListError when `handle` names no live list control.
LResult FindString(ListHandle handle, WParam wParam, const char* text, bool wholeItem);

}  // namespace listsearch::detail
