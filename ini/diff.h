// Private to the toolkit: where a changed version's bytes came from, and
// the unified diff that this makes of the change (a OneFile's dry run).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "filechange.h"

namespace ini::detail {

// The bytes of a changed version as runs, in order: each either a run of
// the bytes read, [from, from + size) of them, or `size` new bytes.
struct Run {
  bool read = false;
  std::uint64_t from = 0;
  std::uint64_t size = 0;
};

class Runs {
 public:
  // The version as read: `size` bytes, all of them read.
  void Reset(std::uint64_t size);
  // The runs after `splices` (sorted, not overlapping, in offsets of the
  // version before them; `to` npos: the end) are applied to a version of
  // `size` bytes.
  void Apply(const std::vector<filechange::Splice>& splices, std::uint64_t size);
  const std::vector<Run>& runs() const { return runs_; }

 private:
  void Add(const Run& run);
  std::vector<Run> runs_;
};

// The unified diff from `before` (the bytes read; none when `created`, the
// file not being there) to `after`, whose runs are `runs`, as
// OneFile::Diff states it.
std::string UnifiedDiff(std::string_view name, bool created, std::string_view before,
                        filechange::Source& after, const std::vector<Run>& runs);

}  // namespace ini::detail
