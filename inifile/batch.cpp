// Batches: many changes of one file staged as pieces over its original bytes,
// then written as one transaction.
#include <algorithm>
#include <cstring>

#include "engine_internal.h"

namespace inifile {
namespace {

thread_local Batch::Staged* tCurrent = nullptr;

}  // namespace

Batch::Staged* StagedFor(const std::string& path) {
  return tCurrent && tCurrent->path() == path ? tCurrent : nullptr;
}

Batch::Batch(const std::string& path) : staged_(std::make_unique<Staged>(path)) {
  tCurrent = staged_.get();
}

Batch::~Batch() {
  if (tCurrent == staged_.get()) tCurrent = nullptr;
}

std::error_code Batch::Commit() { return staged_->Commit(); }

Batch::Staged::Staged(const std::string& path)
    : path_(path), transaction_(path), kind_(transaction_.kind()) {}

Source& Batch::Staged::source() {
  if (!changed_) return transaction_.source();  // throws when it cannot be read
  return *this;
}

// The pieces begin as the whole original file, or as nothing for a missing one.
void Batch::Staged::Start() {
  if (started_) return;
  if (kind_ == FileKind::Regular) {
    originalSize_ = transaction_.source().Size();
    if (originalSize_ > 0) pieces_.push_back({true, 0, 0, originalSize_});
    // Every call of a batch reads the staged file afresh: a small original is
    // read once and held, so those reads copy memory instead of calling the
    // system.
    if (originalSize_ <= kHeldSize) held_ = ReadBytes(transaction_.source(), 0, originalSize_);
  }
  started_ = true;
  size_ = originalSize_;
  starts_.assign(pieces_.size(), 0);
}

// The piece holding staged byte `offset`; pieces_.size() at the end.
std::size_t Batch::Staged::PieceAt(std::uint64_t offset) const {
  const auto after = std::upper_bound(starts_.begin(), starts_.end(), offset);
  return after == starts_.begin() ? 0 : static_cast<std::size_t>(after - starts_.begin() - 1);
}

// Makes `offset` fall on a piece's start.
void Batch::Staged::SplitAt(std::uint64_t offset) {
  if (offset >= size_) return;
  const std::size_t i = PieceAt(offset);
  const std::uint64_t into = offset - starts_[i];
  if (into == 0) return;
  Piece tail = pieces_[i];
  tail.offset += into;
  tail.length -= into;
  pieces_[i].length = into;
  pieces_.insert(pieces_.begin() + static_cast<std::ptrdiff_t>(i) + 1, tail);
  starts_.insert(starts_.begin() + static_cast<std::ptrdiff_t>(i) + 1, offset);
}

void Batch::Staged::Replace(std::uint64_t from, std::uint64_t to, const std::string& insert) {
  to = std::min(to, size_);
  from = std::min(from, to);
  SplitAt(to);
  SplitAt(from);
  const std::size_t first = from < size_ ? PieceAt(from) : pieces_.size();
  const std::size_t last = to < size_ ? PieceAt(to) : pieces_.size();
  pieces_.erase(pieces_.begin() + static_cast<std::ptrdiff_t>(first),
                pieces_.begin() + static_cast<std::ptrdiff_t>(last));
  if (!insert.empty()) {
    literals_.push_back(insert);
    pieces_.insert(pieces_.begin() + static_cast<std::ptrdiff_t>(first),
                   Piece{false, literals_.size() - 1, 0, insert.size()});
  }
  starts_.resize(pieces_.size());
  std::uint64_t at = 0;
  for (std::size_t i = 0; i < pieces_.size(); ++i) {
    starts_[i] = at;
    at += pieces_[i].length;
  }
  size_ = at;
}

void Batch::Staged::Apply(const std::vector<Splice>& splices) {
  if (splices.empty()) return;
  Start();
  // From the last to the first, so the offsets of those before stay true.
  for (auto splice = splices.rbegin(); splice != splices.rend(); ++splice) {
    Replace(splice->from, splice->to == npos ? size_ : splice->to, splice->insert);
  }
  changed_ = true;
  kind_ = FileKind::Regular;
}

std::size_t Batch::Staged::ReadAt(std::uint64_t offset, char* buffer, std::size_t size) {
  std::size_t done = 0;
  for (std::size_t i = PieceAt(offset); i < pieces_.size() && done < size; ++i) {
    const Piece& piece = pieces_[i];
    const std::uint64_t at = offset + done;
    if (at >= starts_[i] + piece.length) continue;
    const std::uint64_t into = at - starts_[i];
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(size - done, piece.length - into));
    if (piece.original && held_.size() == originalSize_) {
      std::memcpy(buffer + done, held_.data() + piece.offset + into, want);
    } else if (piece.original) {
      std::size_t got = 0;
      while (got < want) {
        const std::size_t n = transaction_.source().ReadAt(piece.offset + into + got,
                                                           buffer + done + got, want - got);
        if (n == 0) throw std::system_error(make_error_code(Errc::ChangedDuringEdit), path_);
        got += n;
      }
    } else {
      std::memcpy(buffer + done, literals_[piece.literal].data() + piece.offset + into, want);
    }
    done += want;
  }
  return done;
}

std::error_code Batch::Staged::Commit() {
  if (!changed_) return {};
  // The pieces as splices of the original: its bytes between the original
  // pieces give way to the literals staged there.
  std::vector<Splice> splices;
  std::uint64_t next = 0;  // the original's offset the output has reached
  std::string pending;
  for (const Piece& piece : pieces_) {
    if (!piece.original) {
      pending.append(literals_[piece.literal], piece.offset, piece.length);
      continue;
    }
    if (piece.offset != next || !pending.empty()) {
      splices.push_back({next, piece.offset, std::move(pending)});
      pending.clear();
    }
    next = piece.offset + piece.length;
  }
  if (next != originalSize_ || !pending.empty()) splices.push_back({next, npos, std::move(pending)});
  if (splices.empty()) return {};  // staged changes that undid each other
  return transaction_.Commit(splices);
}

}  // namespace inifile
