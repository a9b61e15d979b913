// lintaro-ini's standard streams, written and read with the seam's plain
// calls: the command starts without iostream's set-up, since scripts and
// benchmarks run it once per query.
#include "streams.h"

#include <cstring>

namespace tool {

Output gOut;

void Output::WriteOut() {
  std::string_view rest(block_.data(), used_);
  while (!error_ && !rest.empty()) {
    std::size_t n = 0;
    error_ = platform::WriteStandard(platform::Stream::Output, rest.data(), rest.size(), n);
    rest.remove_prefix(n);
  }
  used_ = 0;
}

void WriteErr(std::string_view text) {
  while (!text.empty()) {
    std::size_t n = 0;
    if (platform::WriteStandard(platform::Stream::Error, text.data(), text.size(), n) || n == 0) {
      return;
    }
    text.remove_prefix(n);
  }
}

void GuardStandardStreams() {
  if (platform::GuardStandardStreams()) gOut.MarkClosed();
}

Input::Read Input::Next(std::string& line) {
  line.clear();
  for (;;) {
    const char* begin = block_.data() + begin_;
    if (const void* lf = std::memchr(begin, '\n', end_ - begin_)) {
      const std::size_t n = static_cast<const char*>(lf) - begin;
      line.append(begin, n);
      begin_ += n + 1;
      break;
    }
    line.append(begin, end_ - begin_);
    begin_ = end_ = 0;
    if (!Fill()) return line.empty() ? Read::End : Read::CutShort;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return Read::Line;
}

bool Input::Fill() {
  gOut.Flush();
  std::size_t n = 0;
  if (platform::ReadStandardInput(block_.data(), kSize, n) || n == 0) return false;
  end_ = n;
  return true;
}

}  // namespace tool
