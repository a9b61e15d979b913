// lintaro-ini's standard streams: answers out through one aligned block,
// messages to stderr, and batch calls in, line by line.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>

#include "filechange.h"
#include "platform.h"

namespace tool {

// Standard output, written in whole blocks from one aligned block. A write
// that fails is kept: the command then exits 1 saying why (a full disk, a
// closed stream, a reader that has gone), never 0 with answers lost.
class Output {
 public:
  Output() : block_(kSize) {}

  // Appends `text`; full blocks are written out as they fill.
  void Add(std::string_view text) {
    while (!text.empty()) {
      const std::size_t n = std::min(text.size(), kSize - used_);
      std::memcpy(block_.data() + used_, text.data(), n);
      used_ += n;
      text.remove_prefix(n);
      if (used_ == kSize) WriteOut();
    }
  }
  void Add(char c) {
    block_[used_++] = c;
    if (used_ == kSize) WriteOut();
  }
  // Room for `n` bytes (at most kSize), written into in place and then
  // added with Commit(n).
  char* Reserve(std::size_t n) {
    if (used_ + n > kSize) WriteOut();
    return block_.data() + used_;
  }
  void Commit(std::size_t n) {
    used_ += n;
    if (used_ == kSize) WriteOut();
  }
  // The bytes free in the block now: what may be written at Reserve(0)
  // before a Commit.
  std::size_t room() const { return kSize - used_; }
  static constexpr std::size_t kSize = 1 << 16;
  // Writes out what is buffered; false once any write failed.
  bool Flush() {
    WriteOut();
    return !error_;
  }
  void MarkClosed() { error_ = std::make_error_code(std::errc::bad_file_descriptor); }
  bool failed() const { return static_cast<bool>(error_); }
  std::error_code error() const { return error_; }

 private:
  void WriteOut();

  platform::Block block_;
  std::size_t used_ = 0;
  std::error_code error_;
};

extern Output gOut;

// Writes `text` to standard error as it is.
void WriteErr(std::string_view text);

// platform::GuardStandardStreams, a missing standard output remembered in
// gOut as closed.
void GuardStandardStreams();

// Lines of standard input, read in aligned blocks. Before each read that may
// wait, the answers so far are written out, so a program that sends one
// call and waits for its answer gets it.
class Input {
 public:
  enum class Read {
    Line,      // a line ended by LF (its CR LF or LF not in `line`)
    End,       // the input ended after a line break, or held nothing
    CutShort,  // the input ended inside a line: `line` holds what came
  };
  Input() : block_(kSize) {}
  Read Next(std::string& line);

 private:
  static constexpr std::size_t kSize = 1 << 16;
  bool Fill();

  platform::Block block_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

// Standard input as the bytes of a file to query or view ("-" for FILE),
// read front to back as the readers ask, never sought. At least the last
// 1.75 MiB read are kept, for the readers' looks back at the line they are on; a read
// further back (a line of more than about 1.5 MiB from a pipe, read again)
// throws std::runtime_error saying so. Size() is the number read so far.
class StandardInput final : public filechange::Source {
 public:
  StandardInput() : ring_(kSize) {}
  std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size) override;
  std::uint64_t Size() override { return end_; }

 private:
  static constexpr std::size_t kSize = 2 << 20;
  static constexpr std::size_t kRead = 1 << 18;
  bool Fill();

  platform::Block ring_;   // byte `offset` of the input at ring_[offset % kSize]
  std::uint64_t end_ = 0;  // the bytes read so far
  bool ended_ = false;
};

}  // namespace tool
