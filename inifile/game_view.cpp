// The lines of a file as the game reads them, made as they are read.
#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "lines.h"

namespace inifile {
namespace {

// The bytes kept behind the last ones made; twice as many are held before
// the oldest go.
constexpr std::size_t kKeep = 2 << 20;

}  // namespace

class GameView::Impl {
 public:
  explicit Impl(Source& source) : reader_(source) {}

  std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size) {
    while (offset >= End() && Make()) {
    }
    if (offset >= End() || size == 0) return 0;
    if (offset >= base_) return Copy(made_, offset - base_, buffer, size);
    if (offset >= sectionAt_ && offset - sectionAt_ < section_.size()) {
      return Copy(section_, offset - sectionAt_, buffer, size);
    }
    throw std::runtime_error("a line of more than " + std::to_string(kKeep >> 20) +
                             " MiB read again is past what the game's view of the file keeps");
  }
  std::uint64_t End() const { return base_ + made_.size(); }

 private:
  static std::size_t Copy(const std::string& from, std::uint64_t at, char* buffer,
                          std::size_t size) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, from.size() - at));
    std::memcpy(buffer, from.data() + at, n);
    return n;
  }

  // Makes the next line the game reads; false at the end.
  bool Make() {
    Line line;
    while (reader_.Next(line)) {
      const std::string text = reader_.Text(line);  // the bytes held, when it holds them all
      const lines::GameLine read = lines::AsTheGameReads(text);
      std::string form = lines::GameForm(read);
      if (form.empty()) continue;
      form += '\n';
      if (made_.size() > 2 * kKeep) {
        // The oldest bytes go, never the last line made.
        const std::size_t drop = std::min(made_.size() - kKeep, lastAt_);
        made_.erase(0, drop);
        base_ += drop;
        lastAt_ -= drop;
      }
      lastAt_ = made_.size();
      if (read.kind == lines::GameLine::Kind::Section) {
        section_ = form;
        sectionAt_ = End();
      }
      made_ += form;
      return true;
    }
    return false;
  }

  LineReader reader_;
  std::string made_;           // the bytes kept, the last ones made
  std::uint64_t base_ = 0;     // the offset of made_[0]
  std::size_t lastAt_ = 0;     // where the last line made starts in made_
  std::string section_;        // the last section line made,
  std::uint64_t sectionAt_ = npos;  // and its offset
};

GameView::GameView(Source& source) : impl_(std::make_unique<Impl>(source)) {}

GameView::~GameView() = default;

std::size_t GameView::ReadAt(std::uint64_t offset, char* buffer, std::size_t size) {
  return impl_->ReadAt(offset, buffer, size);
}

std::uint64_t GameView::Size() { return impl_->End(); }

}  // namespace inifile
