// What lintaro-ini's forms share: its standard streams, the exit status,
// the boxes on standard error, how a routine's call is named and made from
// its words, and the options that change how a call is made. Defined in
// lintaro_ini.cpp beside the single calls, but for --batch and --merge
// (changes.cpp).
#pragma once

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "filechange.h"
#include "ini.h"
#include "inifile.h"
#include "platform.h"

namespace tool {

// ---------------------------------------------------------------------------
// The standard streams: answers out through one aligned block, messages to
// stderr, and batch calls in, line by line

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

// ---------------------------------------------------------------------------
// The exit status: one rule for single calls, batches, merges and the
// whole-file views

inline constexpr int kExitAnswered = 0;  // answered without a box
inline constexpr int kExitRefused = 1;   // a box, or something not found or not read or written
inline constexpr int kExitUsage = 2;     // the command line or a batch line is no call
inline constexpr int kExitChanged = 3;   // a batch's file changed since it was read

// Installs the handler that prints every box on standard error as one line,
// "lintaro-ini: TITLE: TEXT" (the box's line breaks shown as a space, the
// control characters in the names it shows escaped), after the answers
// printed before it, and counts the boxes.
void PrintBoxes();

// The boxes shown so far.
int Boxes();

// The status once the routines have run: 3 when the file changed since the
// batch read it (its box says so), 1 when any box was shown, else 0. A
// query that answers false or 0 without a box is answered.
int ExitStatus(bool changedSinceRead = false);

// Exit 2 with one line on standard error saying what is wrong.
int UsageError(std::string_view reason);

// Exit 1 when a file could not be read (or a count overflows), saying why.
int Failed(const std::exception& error);

// Exit 1 when standard output could not take the answers, saying why and
// what became of the file.
int OutputFailed(std::string_view whatBecame);

// " (lintaro-ini --help lists them)", after an unknown name.
inline constexpr std::string_view kSeeHelp = " (lintaro-ini --help lists them)";

// What a call's options ask: refuse what is missing (--existing), plan
// without writing (--dry-run), read lines as the game does (--game).
struct Options {
  ini::Absent absent = ini::Absent::Allow;
  bool dryRun = false;
  bool game = false;
};

// ---------------------------------------------------------------------------
// What a query, a view or a merge reads

// The name standard input goes by where FILE, PATH or MOD is asked for.
inline constexpr std::string_view kStandardInput = "-";

// Standard input for "-", else the file at the path; with `game`, its lines
// as the game reads them (inifile::GameView).
class Bytes {
 public:
  // False when the path names no regular file (nothing read: the caller
  // shows the file check's box).
  bool Open(const std::string& path, bool game);
  filechange::Source& source() { return *source_; }

 private:
  std::optional<StandardInput> input_;
  std::optional<filechange::Version> version_;
  std::optional<inifile::GameView> game_;
  filechange::Source* source_ = nullptr;
};

// ---------------------------------------------------------------------------
// One call

// "NAME PATH ARG...", as the routine is called ("PATH" where it takes its
// file, then its arguments' names).
inline std::string Synopsis(const ini::Routine& routine) {
  std::string synopsis(routine.name);
  if (routine.takesFile) synopsis += " PATH";
  for (const ini::Param& param : routine.params) {
    synopsis += ' ';
    synopsis += param.name;
  }
  return synopsis;
}

// A routine's answer as the line printed for it: true/false, a decimal
// integer, or the text as it is.
std::string Shown(const ini::Answer& answer);

// A routine, its path and its arguments after the path, ready to run; or
// why the call is not one (the names it echoes shown escaped).
struct Call {
  const ini::Routine* routine = nullptr;
  const std::string* path = nullptr;
  ini::Args args;
  std::string error;
};

// `text` holds `count` words, the routine's arguments: the path first when
// `withPath` (a single call) and without it in a batch, where the batch's
// file stands in. The call refers to the words, which must outlive it.
Call Prepare(std::string_view name, const std::string* text, std::size_t count, bool withPath,
             ini::Absent absent);

// The whole decimal text as an integer of `value`'s type ("-" allowed where
// the type is signed, "+" never).
template <class Int>
bool ParseWhole(std::string_view text, Int& value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end && !text.empty();
}

// ---------------------------------------------------------------------------
// Many changes of one file

// --batch FILE: the calls on standard input, made on FILE as one change.
int RunBatch(const std::string& path, const Options& options);

// --merge FILE MOD: every key line of MOD (standard input for "-") put into
// FILE as ProfilePut puts it, as one change.
int RunMerge(const std::string& path, const std::string& mod, const Options& options);

// What a change of `file` that a dry run planned would write, printed as a
// unified diff; then the exit status of the run. `file` is a dry run's.
int PrintDryRun(ini::OneFile& file);

}  // namespace tool
