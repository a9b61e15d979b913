// Private to the engine: the line reader's block sizes.
#pragma once

#include <cstddef>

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

}  // namespace inifile
