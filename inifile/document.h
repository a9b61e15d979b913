// One version of an INI file held in memory and indexed: the section walker's
// answers without a walk, and splices applied in place.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "inifile.h"

namespace inifile {

// A file's bytes in memory with an index that gives, for the CURRENT bytes,
// the answers the line reader and the section walker give over the same
// bytes (both read lines by the line model of lines.h), and that follows the
// bytes as splices change them.
//
// Calling sequence
// ----------------
// Make a Document of the file's bytes. Ask it questions (Scan and the
// counts below); plan a change from the answers, as the routines do
// (PlanStoreChange, a rename's splices), and Apply the splices; ask again.
// The bytes are read, to write them out, as a Source.
//
// What is promised
// ----------------
// Every answer is the plain walk's over the current bytes, as far as the
// walk promises it (see Scan). A look-up of a section by name or index takes
// O(log chunks) whatever the file's size; a look-up of a key, a key index, a
// section's key count or where a new key goes reads at most a few KiB of
// lines, even in a section of 100,000 keys. An Apply that adds, removes or
// changes key lines costs about the bytes of the lines it touches plus
// O(log chunks), so 100,000 set-values or deletions in one section take
// about 100,000 times one. Editing one section leaves look-ups of the others
// as cheap.
//
// Errors: none. Offsets past the end are taken as the end; memory running
// out throws std::bad_alloc.
//
// A Document is for one thread at a time: even the const questions update
// its index, which is built as questions need it.
//
// Design
// ------
// The bytes are kept in chunks of whole lines, about 2 KiB each (more where
// a line is long), in file order. Every section line begins a chunk, so a chunk
// holds at most one, as its first line; chunk 0 holds the byte-order mark
// and the lines before the first section line, and may be empty. Each chunk
// knows its byte count, its lines holding "=" and whether it begins a
// section; a Fenwick tree over these counts gives a chunk's offset, a
// section line by index and a key line by position in O(log chunks). The
// tree is rebuilt lazily, from the first chunk whose place changed. Section
// lines are found by name through a hash of their text (a name held by k
// section lines costs k). The key lines of a section whose body spans more
// than a few chunks are indexed by a hash of their name, pointing at their
// chunk; the index is made by the first look-up of a key there. Smaller
// bodies are walked.
//
// An edit changes one chunk in place, which is split in two past its limit
// and joins the one before when small. A splice that adds or removes a
// section line, or whose lines span chunks, has those chunks cut anew; the
// key index of a section among them, or just before them, is dropped then
// and made again by the next look-up of a key there.
//
// Memory: a chunk views the bytes given to the constructor until it is
// first edited, and the bytes given go once no chunk views them. The index
// takes about 180 bytes per chunk (about 450 KiB for a 1.5 MB game-style
// file of 2,633 sections and 85,473 keys), plus 32 to 64 bytes per key line
// of an indexed section.
class Document : public Source {
 public:
  // Takes the bytes of one version of a file; they are not copied.
  explicit Document(std::string bytes);
  ~Document() override;
  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // The current bytes as a Source: ReadAt copies up to `size` bytes from
  // `offset` and gives how many (0 at or past the end); Size gives their
  // number. Never throws.
  std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size) override;
  std::uint64_t Size() override;

  // What ScanSection(a LineReader over the current bytes, section, query)
  // gives, in every field that SectionFacts says the query is given; the
  // other fields mean nothing here either. A section by name is the FIRST
  // line that is exactly "[" + name + "]"; by index the index-th section
  // line, none for a negative index.
  SectionFacts Scan(const SectionRef& section, const SectionQuery& query = {}) const;

  // The number of section lines (what counting LineReader::NextSectionLine
  // gives).
  std::int64_t SectionCount() const;

  // The number of lines holding "=", section lines such as "[a=b]" included
  // (what CountKeyLines gives).
  std::int64_t KeyLineCount() const;

  // The text of the section line at `index` (0-based among all section
  // lines) without its first and last byte, so "" for "[]"; nothing when
  // `index` is negative or not below SectionCount().
  std::optional<std::string> SectionName(std::int64_t index) const;

  // The index among all section lines of the LAST line that is exactly
  // "[" + name + "]", or -1 when no line is.
  std::int64_t LastSectionIndex(std::string_view name) const;

  // Changes the bytes: each splice's [from, to) gives way to its `insert`.
  // The splices are sorted by `from`, do not overlap, and are in offsets of
  // the bytes before the call; `to` may be npos, meaning the end. Offsets
  // past the end are taken as the end. No splices change nothing.
  // Afterwards every answer above is that of the new bytes.
  void Apply(const std::vector<Splice>& splices);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

// One of the profile store's changes made on `document`'s current bytes:
// the section scanned for what the change needs, the change planned from
// that (PlanStoreChange: `key` and `value` may be null, as there) and
// applied. Gives the splice applied, in offsets of the bytes before it, or
// nothing when the bytes already were as asked.
std::optional<Splice> PutStoreChange(Document& document, std::string_view section,
                                     const std::string* key, const std::string* value);

}  // namespace inifile
