// Private to the engine: the line reader's block sizes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "inifile.h"
#include "lines.h"

namespace inifile {

// The fuzzing build uses tiny blocks so that short inputs cross block edges
// and make long lines.
#ifdef LINTARO_SMALL_BLOCKS
inline constexpr std::size_t kBlockSize = 16;
inline constexpr std::size_t kHeadSize = 5;
#else
inline constexpr std::size_t kBlockSize = 1 << 17;
inline constexpr std::size_t kHeadSize = 4096;
#endif
// Past kGrowAfter bytes of a file the blocks are kLargeBlock: a file of a
// few MB touches no more memory than a small block (each page first touched
// costs a fault, which a 1.5 MB file's one-value call felt), a large one
// takes fewer reads (each a system call). The memory is reserved from the
// start, and touched only as it is read into.
inline constexpr std::size_t kLargeBlock = kBlockSize * 8;
inline constexpr std::uint64_t kGrowAfter = kLargeBlock * 8;

// From this size on a file that can be mapped is read through the map
// (Source::MapInto).
inline constexpr std::uint64_t kMapFrom = 1;

// The size of the next block to read at `offset`.
constexpr std::size_t BlockAt(std::uint64_t offset) {
  return offset < kGrowAfter ? kBlockSize : kLargeBlock;
}

}  // namespace inifile
