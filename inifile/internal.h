// Private to the engine: the line reader's block sizes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "inifile.h"

namespace inifile {

// The fuzzing build uses tiny blocks so that short inputs cross block edges
// and make long lines.
#ifdef LINTARO_SMALL_BLOCKS
inline constexpr std::size_t kBlockSize = 16;
inline constexpr std::size_t kHeadSize = 5;
#else
inline constexpr std::size_t kBlockSize = 1 << 18;
inline constexpr std::size_t kHeadSize = 4096;
#endif

// The bytes the line reader marks at once, one bit each.
inline constexpr std::size_t kChunk = 64;

// Lines holding "=" among the `n` bytes at `p`, each counted at its line
// feed; `open` says whether the line running into them has no "=" so far
// (true at a line start), and is updated for the bytes that follow.
std::int64_t CountKeyLinesIn(const char* p, std::size_t n, bool& open);

}  // namespace inifile
