// Private to cmdbar: names compared as Windows compares file names and the
// game its button names, ASCII letters in any case.
#pragma once

#include <algorithm>
#include <string_view>

namespace cmdbar::detail {

inline char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

}  // namespace cmdbar::detail
