// A changed version's runs, and the unified diff they make of the change.
#include "diff.h"

#include <algorithm>

namespace ini::detail {

// ---------------------------------------------------------------------------
// Runs

void Runs::Reset(std::uint64_t size) {
  runs_.clear();
  Add({true, 0, size});
}

void Runs::Add(const Run& run) {
  if (run.size == 0) return;
  if (!runs_.empty()) {
    Run& last = runs_.back();
    if (!last.read && !run.read) {
      last.size += run.size;
      return;
    }
    if (last.read && run.read && last.from + last.size == run.from) {
      last.size += run.size;
      return;
    }
  }
  runs_.push_back(run);
}

void Runs::Apply(const std::vector<filechange::Splice>& splices, std::uint64_t size) {
  const std::vector<Run> old = std::move(runs_);
  runs_.clear();
  std::uint64_t pos = 0;   // offset in the version before the splices
  std::size_t i = 0;       // the run of `old` that holds `pos`
  std::uint64_t into = 0;  // and how far into it `pos` is
  // Passes the bytes up to `to`, keeping them as runs when `keep`.
  const auto pass = [&](std::uint64_t to, bool keep) {
    while (pos < to && i < old.size()) {
      const Run& run = old[i];
      const std::uint64_t n = std::min(run.size - into, to - pos);
      if (keep) Add({run.read, run.read ? run.from + into : 0, n});
      pos += n;
      into += n;
      if (into == run.size) {
        ++i;
        into = 0;
      }
    }
  };
  for (const filechange::Splice& splice : splices) {
    const std::uint64_t from = std::min(splice.from, size);
    const std::uint64_t to = splice.to == filechange::npos ? size : std::min(splice.to, size);
    pass(from, true);
    pass(to, false);
    Add({false, 0, splice.insert.size()});
  }
  pass(size, true);
}

// ---------------------------------------------------------------------------
// The unified diff

namespace {

constexpr std::uint64_t kContext = 3;

// The bytes read, and where their lines begin and end.
class Before {
 public:
  explicit Before(std::string_view bytes) : bytes_(bytes) {}

  std::uint64_t size() const { return bytes_.size(); }
  std::string_view bytes(std::uint64_t from, std::uint64_t to) const {
    return bytes_.substr(from, to - from);
  }
  // True when a line begins (or the bytes end) at `at`.
  bool Boundary(std::uint64_t at) const {
    return at == 0 || at == bytes_.size() || bytes_[at - 1] == '\n';
  }
  // The start of the line holding byte `at` (at the end: the last line's).
  std::uint64_t LineStart(std::uint64_t at) const {
    const std::size_t lf = at == 0 ? std::string_view::npos : bytes_.rfind('\n', at - 1);
    return lf == std::string_view::npos ? 0 : lf + 1;
  }
  // The end of the line that starts at or holds byte `at`: after its LF.
  std::uint64_t LineEnd(std::uint64_t at) const {
    const std::size_t lf = bytes_.find('\n', at);
    return lf == std::string_view::npos ? bytes_.size() : lf + 1;
  }
  // The start of the line before the one that starts at `at`.
  std::uint64_t PreviousLine(std::uint64_t at) const { return at == 0 ? 0 : LineStart(at - 1); }

 private:
  std::string_view bytes_;
};

// Lines in `bytes`, a last one without a terminator counted.
std::uint64_t LineCount(std::string_view bytes) {
  const auto lfs = static_cast<std::uint64_t>(std::count(bytes.begin(), bytes.end(), '\n'));
  return lfs + (!bytes.empty() && bytes.back() != '\n' ? 1 : 0);
}

// Appends each line of `bytes` after `mark`, in its own bytes.
void AddLines(std::string& out, char mark, std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t lf = bytes.find('\n');
    out += mark;
    if (lf == std::string_view::npos) {
      out += bytes;
      out += "\n\\ No newline at end of file\n";
      return;
    }
    out += bytes.substr(0, lf + 1);
    bytes.remove_prefix(lf + 1);
  }
}

// One run of changed lines: [oldFrom, oldTo) of the bytes read gave way to
// [newFrom, newTo) of the new ones; both begin and end at line boundaries,
// and the bytes around them are the same in both.
struct Block {
  std::uint64_t oldFrom, oldTo, newFrom, newTo;
};

// The changes that `runs` make, widened to whole lines; those that share a
// line are one.
std::vector<Block> Blocks(const Before& before, filechange::Source& after,
                          const std::vector<Run>& runs) {
  const std::uint64_t afterSize = after.Size();
  const auto newBoundary = [&](std::uint64_t at) {
    return at == 0 || at == afterSize || filechange::ReadBytes(after, at - 1, at) == "\n";
  };
  std::vector<Block> blocks;
  const auto add = [&](std::uint64_t oldFrom, std::uint64_t oldTo, std::uint64_t newFrom,
                       std::uint64_t newTo) {
    if (oldFrom == oldTo && newFrom == newTo) return;
    // Out to the whole lines they touch, by bytes the two versions share.
    const std::uint64_t lead = oldFrom - before.LineStart(oldFrom);
    std::uint64_t trail = before.Boundary(oldTo) ? 0 : before.LineEnd(oldTo) - oldTo;
    if (trail == 0 && !newBoundary(newTo)) trail = before.LineEnd(oldTo) - oldTo;
    Block block{oldFrom - lead, oldTo + trail, newFrom - lead, newTo + trail};
    if (!blocks.empty() && block.oldFrom < blocks.back().oldTo) {
      blocks.back().oldTo = block.oldTo;
      blocks.back().newTo = block.newTo;
      return;
    }
    blocks.push_back(block);
  };
  std::uint64_t oldAt = 0, newAt = 0, gap = 0;  // gap: where the new bytes since oldAt began
  for (const Run& run : runs) {
    if (run.read) {
      add(oldAt, run.from, gap, newAt);
      oldAt = run.from + run.size;
      gap = newAt + run.size;
    }
    newAt += run.size;
  }
  add(oldAt, before.size(), gap, newAt);
  // A line given way to the same line is no change: those at a block's ends
  // go, and a block left with none.
  std::vector<Block> changed;
  for (Block block : blocks) {
    const std::string added = filechange::ReadBytes(after, block.newFrom, block.newTo);
    std::string_view gone = before.bytes(block.oldFrom, block.oldTo);
    std::string_view now = added;
    for (;;) {  // from the front
      const std::size_t lf = gone.find('\n');
      if (lf == std::string_view::npos || now.substr(0, lf + 1) != gone.substr(0, lf + 1)) break;
      gone.remove_prefix(lf + 1);
      now.remove_prefix(lf + 1);
      block.oldFrom += lf + 1;
      block.newFrom += lf + 1;
    }
    for (;;) {  // from the back: whole lines, each ending in an LF
      if (gone.empty() || now.empty() || gone.back() != '\n' || now.back() != '\n') break;
      const std::size_t start = gone.substr(0, gone.size() - 1).rfind('\n') + 1;  // npos + 1 is 0
      const std::size_t size = gone.size() - start;
      if (now.size() < size || now.substr(now.size() - size) != gone.substr(start)) break;
      gone.remove_suffix(size);
      now.remove_suffix(size);
      block.oldTo -= size;
      block.newTo -= size;
    }
    if (gone != now) changed.push_back(block);
  }
  return changed;
}

// The body of the hunk of `blocks` [first, last] from `from` to `to` (whole
// lines of the bytes read, the context included): each line after its
// mark. `change` is made the hunk's new lines less its old ones.
std::string HunkBody(const Before& before, filechange::Source& after,
                     const std::vector<Block>& blocks, std::size_t first, std::size_t last,
                     std::uint64_t from, std::uint64_t to, std::int64_t& change) {
  std::string body;
  change = 0;
  std::uint64_t at = from;
  for (std::size_t b = first; b <= last; ++b) {
    const Block& block = blocks[b];
    AddLines(body, ' ', before.bytes(at, block.oldFrom));
    const std::string_view gone = before.bytes(block.oldFrom, block.oldTo);
    const std::string added = filechange::ReadBytes(after, block.newFrom, block.newTo);
    AddLines(body, '-', gone);
    AddLines(body, '+', added);
    change += static_cast<std::int64_t>(LineCount(added)) - static_cast<std::int64_t>(LineCount(gone));
    at = block.oldTo;
  }
  AddLines(body, ' ', before.bytes(at, to));
  return body;
}

// A hunk's range as diff writes it: its first line and count, ",1" left
// out, and the line before it when it is empty. `start` counts the lines
// before the range.
std::string Range(std::uint64_t start, std::uint64_t count) {
  std::string text = std::to_string(count == 0 ? start : start + 1);
  if (count != 1) text += "," + std::to_string(count);
  return text;
}

}  // namespace

std::string UnifiedDiff(std::string_view name, bool created, std::string_view bytes,
                        filechange::Source& after, const std::vector<Run>& runs) {
  const Before before(bytes);
  const std::vector<Block> blocks = Blocks(before, after, runs);
  std::string out;
  if (blocks.empty()) return out;
  out += "--- ";
  out += created ? std::string_view("/dev/null") : name;
  out += "\n+++ ";
  out += name;
  out += '\n';
  // Line numbers of the bytes read, counted forward as the hunks go.
  std::uint64_t counted = 0, lines = 0;
  std::int64_t shift = 0;  // new lines less old ones, in the hunks before
  for (std::size_t first = 0; first < blocks.size();) {
    // Blocks at most twice the context apart make one hunk.
    std::size_t last = first;
    while (last + 1 < blocks.size() &&
           LineCount(before.bytes(blocks[last].oldTo, blocks[last + 1].oldFrom)) <= 2 * kContext) {
      ++last;
    }
    std::uint64_t from = blocks[first].oldFrom, to = blocks[last].oldTo;
    for (std::uint64_t k = 0; k < kContext; ++k) from = before.PreviousLine(from);
    for (std::uint64_t k = 0; k < kContext && to < before.size(); ++k) to = before.LineEnd(to);

    std::int64_t change = 0;
    const std::string body = HunkBody(before, after, blocks, first, last, from, to, change);
    lines += LineCount(before.bytes(counted, from));
    counted = from;
    const std::uint64_t oldCount = LineCount(before.bytes(from, to));
    const auto newStart = static_cast<std::uint64_t>(static_cast<std::int64_t>(lines) + shift);
    const auto newCount = static_cast<std::uint64_t>(static_cast<std::int64_t>(oldCount) + change);
    out += "@@ -" + Range(lines, oldCount) + " +" + Range(newStart, newCount) + " @@\n";
    out += body;
    shift += change;
    first = last + 1;
  }
  return out;
}

}  // namespace ini::detail
