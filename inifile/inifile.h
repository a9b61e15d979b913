// The INI file engine: how a file is read into lines, and how a section and
// its keys are found. Files are read and changed through the writer beneath
// (filechange.h). The rules themselves (what a line, a section line and a key
// line are, and the walk over a section's body) are stated once, in the
// engine's lines.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "filechange.h"

namespace inifile {

using filechange::npos;

// ---------------------------------------------------------------------------
// The line model
// ---------------------------------------------------------------------------

// True when `line` is a section line, as lines.h defines it.
bool IsSectionLine(std::string_view line);

// True when `line` is a key line, as lines.h defines it.
bool IsKeyLine(std::string_view line);

// "[" + section + "]": the header of a section.
std::string Header(std::string_view section);

// ---------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------

// The bytes of one version of a file, and a span of them: the writer's.
using filechange::ReadBytes;
using filechange::Source;

// One line of a file, in offsets of the bytes it was read from: its text is
// [start, textEnd), its terminator [textEnd, end): "\r\n", "\n", or none for
// a last line without one. Every reader of the engine gives its lines so (the
// line reader in the file's offsets); what a line, a section line and a key
// line are is the line model's (lines.h), which sets `eq` and `section`.
struct Line {
  std::uint64_t start = 0, textEnd = 0, end = 0;
  std::uint64_t eq = npos;  // offset of the first "=" within the text, or npos
  bool section = false;     // a section line
  // The text as the reader of the line holds it: whole, or only its first
  // bytes where the line is longer than the reader's block (see LineReader).
  std::string_view held;

  std::uint64_t length() const { return textEnd - start; }
  bool empty() const { return textEnd == start; }
  bool terminated() const { return end > textEnd; }
  bool whole() const { return held.size() == length(); }
  std::string_view terminator() const {
    return std::string_view("\r\n").substr(end - textEnd == 1 ? 1 : 0, end - textEnd);
  }
  bool IsSection() const { return section; }
  bool IsKey() const { return eq != npos; }  // a key line: its text holds "="
};

// Splits a file into the lines of the line model (lines.h) while reading it
// in blocks; a UTF-8 byte-order mark at the very start is set aside (bom()).
// A file that can be mapped (Source::MapInto) is read through the map, its
// blocks the mapped bytes themselves: nothing is copied, and where the file
// turns out shortened under the map, the rest is read as from the file.
//
// Memory stays at one block whatever the line lengths (128 KiB, and 1 MiB
// past the first 8 MiB of a file; a map holds a few more): a line longer
// than a block is given with only its first bytes held, and its other facts
// (length, its end, first "=", whether it is a section line) found while
// passing over it; Text() reads any part of it again from the source. Every
// read into a block lands on its copy boundary (platform::kCopyAlignment).
class LineReader {
 public:
  using Line = inifile::Line;

  explicit LineReader(Source& source);
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // The next line; false at the end of the file. Its `held` stays valid
  // until the next call.
  bool Next(Line& line);

  // The next section line, passing over the other lines without splitting
  // them (a block search for "[" at a line's start); false at the end.
  bool NextSectionLine(Line& line);

  // The next line whose text is exactly `text`, passing over the others as
  // NextSectionLine does: only the lines that begin with text's first byte
  // are looked at, and those only as far as it takes to tell. False at the
  // end. For a section's header, the next section line of that name.
  bool NextLineOf(std::string_view text, Line& line);

  // The lines held whole from where the reader is, as their bytes (the
  // first one at the file's offset `start`; the last may lack its
  // terminator only at the end of the file), passed over at once, for a
  // reader of every line that splits them itself (by lines.h's rules).
  // False at the end of the file, and when the next line fills a whole
  // block: Next() gives that one. Valid until the next call; kReadPast
  // bytes after them may be read too (what they hold means nothing), so a
  // short line can be copied in one fixed-size move.
  bool NextHeldLines(std::string_view& lines, std::uint64_t& start);
  static constexpr std::size_t kReadPast = 64;

  // `count` bytes of `line`'s text from its byte `from` (clamped to the
  // text), read again from the source where the line is not held.
  std::string Text(const Line& line, std::uint64_t from = 0, std::uint64_t count = npos);
  // True when the line's text equals `text`, or begins with it.
  bool TextEquals(const Line& line, std::string_view text);
  bool TextStartsWith(const Line& line, std::string_view text);

  // "\xEF\xBB\xBF" when the file begins with a UTF-8 byte-order mark, else "".
  std::string_view bom() const;

 private:
  bool Fill();
  bool ReadOnFrom(std::uint64_t at);
  bool LongLine(Line& line);
  bool AtLineStart();
  bool PassHeld();
  const char* HeldLineStartingWith(char first) const;
  bool NextStartingWith(char first, Line& line);

  Source& source_;
  std::unique_ptr<platform::FileView> view_;  // the file mapped, or null
  platform::Block buffer_;     // without a map: one block, and room to keep each read aligned
  const char* data_ = nullptr;  // the bytes: buffer_'s, or the map's
  std::string head_;           // the first bytes of a long line
  std::uint64_t base_ = 0;     // file offset of data_[0]
  std::size_t begin_ = 0;      // first unread byte in data_
  std::size_t end_ = 0;        // one past the last byte read into data_ (or reached in the map)
  std::size_t block_ = 0;      // the size of the block last read into
  bool eof_ = false;
  bool hasBom_ = false;
  bool midLine_ = false;       // begin_ is inside a line being passed over
};

// The lines of a file as the game reads them (the rule is in lines.h:
// comments from the first ";" cut, spaces and tabs around names and values
// trimmed), each written as "[name]" or "key=value" and ended by a line
// feed; the lines the game does not read, and a byte-order mark, are left
// out. Every reader and routine of the toolkit, given these bytes, so
// answers as the game reads the file.
//
// The bytes are made as they are read, front to back, in one pass over
// `source` (which they only refer to). The view keeps the bytes of its last
// 2 MiB and of its last section line, which is what the line reader looks
// back at; a read further back throws std::runtime_error (a line of more
// than about 1.5 MiB that is read again). Size() is the number made so far.
class GameView final : public Source {
 public:
  explicit GameView(Source& source);
  ~GameView() override;
  GameView(const GameView&) = delete;
  GameView& operator=(const GameView&) = delete;

  std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size) override;
  std::uint64_t Size() override;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

// The number of key lines (section lines such as "[a=b]" included),
// counted by a block scan that never splits lines.
std::int64_t CountKeyLines(Source& source);

// A section named by its first header, or by the 0-based index of its
// section line among all the section lines of the file.
struct SectionRef {
  const std::string* name = nullptr;  // set for a section by name
  std::int64_t index = -1;            // used when name is null; negative finds none

  static SectionRef ByName(const std::string& name) { return {&name, -1}; }
  static SectionRef ByIndex(std::int64_t index) { return {nullptr, index}; }
};

// What a scan of one section is to find. The scan stops as soon as it has
// everything asked for.
struct SectionQuery {
  const std::string* key = nullptr;       // the first line of this key
  const std::string* otherKey = nullptr;  // and of this one
  std::int64_t keyIndex = -1;             // the key of the key line at this position
  bool wholeBody = false;                 // the facts of the whole body
  // False when the caller needs neither the keys' positions nor the count of
  // key lines: they are then not given.
  bool countKeys = true;
};

struct KeyFound {
  bool found = false;
  std::int64_t position = 0;  // its 0-based place among the body's key lines
  std::uint64_t start = 0;    // the line's offsets in the file
  std::uint64_t textEnd = 0;
  std::uint64_t end = 0;
  std::uint64_t eq = 0;       // offset of its "=" within the text
};

// What a scan of one section found. The body is the lines after the
// section's header, up to the next section line or the end of the file.
//
// What is given
// -------------
// A scan stops as soon as it has what its query asks for, so it gives only:
//   - found, and when found headerStart and headerEnd: always;
//   - key and otherKey: for each key asked for, whether the body holds a line
//     of it, and where the first such line is; its `position` only when the
//     query counts keys (countKeys);
//   - keyIndexFound and keyNameAtIndex: when a key index (0 or more) is asked
//     for;
//   - bodyEnd, keyLines, insertAt and insertNeedsBreak: the whole body's,
//     when the query asks for the whole body or anything it asks for is
//     missing (the scan has then read the whole body); keyLines only when
//     the query counts keys.
// Every other field's value means nothing: a caller does not read it.
struct SectionFacts {
  bool found = false;  // the header (or the section line at the index) exists
  std::uint64_t headerStart = 0;
  std::uint64_t headerEnd = 0;  // after its terminator
  // Where the next section line starts or the file ends, and the body's
  // lines holding "=".
  std::uint64_t bodyEnd = 0;
  std::int64_t keyLines = 0;
  KeyFound key, otherKey;
  bool keyIndexFound = false;
  std::string keyNameAtIndex;  // the key of the key line at the index
  // Right after the body's last non-empty line (or the header), and whether
  // that line lacks a terminator: where the store puts a new key.
  std::uint64_t insertAt = 0;
  bool insertNeedsBreak = false;
};

// Finds the section and reads its body for what `query` asks.
SectionFacts ScanSection(LineReader& reader, const SectionRef& section,
                         const SectionQuery& query = {});

// One change of a file's bytes, as the writer applies it.
using filechange::Splice;

// ---------------------------------------------------------------------------
// Where the profile store's changes go
// ---------------------------------------------------------------------------

// The splice that makes one of the profile store's changes to the file
// whose bytes are `source` (null for a missing file, planned as empty) and
// whose scan for `section` gave `facts` (ScanSection asked for `key`, or for
// the whole body when `key` is null). `key` and `value` may be null:
//   key, value            set-value: the first key line of `key` in the
//                          section becomes "key=value", keeping its own
//                          terminator; a new key goes right after the body's
//                          last non-empty line (after the header when there
//                          is none); a missing section is appended as
//                          "[section]" CR LF "key=value" CR LF, with CR LF
//                          first when the file is not empty (a byte-order
//                          mark alone counts as empty) and does not end with
//                          a line feed; every line written ends in CR LF,
//                          and CR LF goes first when the line it follows is
//                          the file's last and has none;
//   key, value null        delete-key: the key's line, terminator included;
//   key null, value null   delete-section: the first header and its body.
// No change when the file already is as asked: the value already there,
// the key or section absent for a delete. The names are not checked here.
struct StoreChange {
  bool change = false;
  Splice splice;
};
StoreChange PlanStoreChange(Source* source, const SectionFacts& facts, std::string_view section,
                            const std::string* key, const std::string* value);

// The scan a store's change needs, then the change planned from it: the
// section `section` scanned by `scanner` (anything that answers
// Scan(SectionRef, SectionQuery) as ScanSection does: a Document, a file's
// view) for `key`, or for its whole body when `key` is null, and
// PlanStoreChange over `source`, the scanned bytes.
template <class Scanner>
StoreChange ScanAndPlanStoreChange(Scanner& scanner, Source* source, std::string_view section,
                                   const std::string* key, const std::string* value) {
  const SectionQuery query{.key = key, .wholeBody = key == nullptr, .countKeys = false};
  const SectionFacts facts = scanner.Scan(SectionRef::ByName(std::string(section)), query);
  return PlanStoreChange(source, facts, section, key, value);
}

}  // namespace inifile
