// lintaro-ini's standard streams, written and read with the seam's plain
// calls: the command starts without iostream's set-up, since scripts and
// benchmarks run it once per query.
#include "streams.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace tool {

Output gOut;

namespace {

// Writes all of `text` to `stream`, or gives the first error; a write that
// moves nothing counts as one, so no loop can spin on it.
std::error_code WriteAll(platform::Stream stream, std::string_view text) {
  while (!text.empty()) {
    std::size_t n = 0;
    if (const std::error_code error = platform::WriteStandard(stream, text.data(), text.size(), n)) {
      return error;
    }
    if (n == 0) return std::make_error_code(std::errc::io_error);
    text.remove_prefix(n);
  }
  return {};
}

}  // namespace

void Output::WriteOut() {
  if (!error_) error_ = WriteAll(platform::Stream::Output, std::string_view(block_.data(), used_));
  used_ = 0;
}

void WriteErr(std::string_view text) { WriteAll(platform::Stream::Error, text); }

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

// Reads what comes next into the ring, behind the bytes kept; false at the
// end of the input.
bool StandardInput::Fill() {
  if (ended_) return false;
  const std::size_t at = static_cast<std::size_t>(end_ % kSize);
  std::size_t n = 0;
  // A read at a time takes a little of the ring, so the rest keeps the
  // bytes before it.
  if (const std::error_code error =
          platform::ReadStandardInput(ring_.data() + at, std::min(kSize - at, kRead), n)) {
    throw std::runtime_error("cannot read standard input: " + error.message());
  }
  if (n == 0) {
    ended_ = true;
    return false;
  }
  end_ += n;
  return true;
}

std::size_t StandardInput::ReadAt(std::uint64_t offset, char* buffer, std::size_t size) {
  while (offset >= end_ && Fill()) {
  }
  if (offset >= end_ || size == 0) return 0;
  if (end_ - offset > kSize) {
    throw std::runtime_error("standard input: a line of more than " +
                             std::to_string(kSize >> 20) +
                             " MiB read again from standard input is past what is kept of it;"
                             " give the file's path instead");
  }
  // Up to the end of what was read, and of the ring.
  const std::size_t at = static_cast<std::size_t>(offset % kSize);
  const std::size_t n = static_cast<std::size_t>(
      std::min<std::uint64_t>({size, end_ - offset, kSize - at}));
  std::memcpy(buffer, ring_.data() + at, n);
  return n;
}

}  // namespace tool
