// Private to texts.cpp: the language files' bytes, embedded at build time
// (embed.cmake writes their definitions).
#pragma once

#include <cstddef>
#include <string_view>

namespace texts::embedded {

struct File {
  std::string_view code;   // the file's name without ".txt": "en", "zh_CN"
  std::string_view bytes;  // its content
};

extern const File kFiles[];
extern const std::size_t kFileCount;

}  // namespace texts::embedded
