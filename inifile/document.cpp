// The indexed in-memory document: chunks of whole lines, a Fenwick tree over
// their counts, section lines by hash, and the key lines of large sections.
#include "document.h"
#include "lines.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace inifile {
namespace {

using lines::Line;

#ifdef LINTARO_SMALL_BLOCKS
// The fuzzing build: chunks of a few bytes, so short inputs make many chunks
// and sections large enough to be indexed.
constexpr std::size_t kChunkMax = 24;
constexpr std::size_t kChunkFill = 16;
constexpr std::size_t kChunkMin = 6;
constexpr std::size_t kWalkChunks = 2;
#else
constexpr std::size_t kChunkMax = 2048;   // a chunk growing past this is split in two
constexpr std::size_t kChunkFill = 1536;  // chunks are cut at this when built
constexpr std::size_t kChunkMin = 256;    // a smaller continuation joins the chunk before
constexpr std::size_t kWalkChunks = 4;    // a body over more chunks has its keys indexed
#endif

constexpr std::size_t kNone = ~std::size_t{0};

std::uint64_t HashOf(std::string_view text) { return std::hash<std::string_view>{}(text); }

using lines::ForEachLine;
using lines::TextOf;

using lines::Moved;

// The bytes, key lines and section lines of a run of chunks or lines.
struct Counts {
  std::int64_t bytes = 0, keys = 0, sections = 0;

  Counts& operator+=(const Counts& other) {
    bytes += other.bytes;
    keys += other.keys;
    sections += other.sections;
    return *this;
  }
  Counts& operator-=(const Counts& other) {
    bytes -= other.bytes;
    keys -= other.keys;
    sections -= other.sections;
    return *this;
  }
  Counts operator-() const { return {-bytes, -keys, -sections}; }
};

Counts CountsOf(std::string_view bytes, std::size_t from = 0) {
  Counts counts;
  counts.bytes = static_cast<std::int64_t>(bytes.size() - from);
  ForEachLine(bytes, from, [&](const Line& line) {
    counts.keys += line.IsKey();
    counts.sections += line.IsSection();
  });
  return counts;
}

// Where text is cut into chunks: at every section line, and past kChunkFill
// bytes. At the file's start the first cut is chunk 0, the byte-order mark
// and the lines before the first section line, however few (even none).
struct Cut {
  std::size_t from = 0, to = 0;
  Counts counts;
};

std::vector<Cut> CutIntoChunks(std::string_view text, bool fileStart) {
  std::vector<Cut> cuts;
  std::size_t pos = 0;
  if (fileStart) {
    pos = lines::BomSize(text);
    cuts.push_back({0, pos, {}});
  }
  while (pos < text.size()) {
    const Line line = lines::LineAt(text, pos);
    const bool section = line.IsSection();
    if (cuts.empty() || section || cuts.back().to - cuts.back().from >= kChunkFill) {
      cuts.push_back({pos, pos, {0, 0, section ? 1 : 0}});
    }
    cuts.back().to = line.end;
    cuts.back().counts.keys += line.IsKey();
    pos = line.end;
  }
  for (Cut& cut : cuts) cut.counts.bytes = static_cast<std::int64_t>(cut.to - cut.from);
  return cuts;
}

struct Chunk;

// The key lines of one section's body: one entry per line, the hash of its
// name and its chunk. A flat table with linear probing, at most half full;
// a removed entry stays as a tombstone until the table is next rebuilt.
class KeyIndex {
 public:
  void Add(std::uint64_t hash, Chunk* chunk) {
    if ((used_ + tombs_ + 1) * 2 > slots_.size()) Rebuild();
    std::size_t i = hash & mask_;
    while (slots_[i].chunk && slots_[i].chunk != Tomb()) i = (i + 1) & mask_;
    if (slots_[i].chunk == Tomb()) --tombs_;
    slots_[i] = {hash, chunk};
    ++used_;
  }
  // Removes one entry of this hash and chunk.
  void Remove(std::uint64_t hash, Chunk* chunk) {
    if (Slot* slot = Entry(hash, chunk)) {
      slot->chunk = Tomb();
      --used_;
      ++tombs_;
    }
  }
  // Moves one entry of this hash from one chunk to another.
  void Move(std::uint64_t hash, Chunk* from, Chunk* to) {
    if (Slot* slot = Entry(hash, from)) slot->chunk = to;
  }
  // Calls `visit` with the chunk of each entry of this hash.
  template <typename Visit>
  void ForEach(std::uint64_t hash, Visit visit) const {
    if (slots_.empty()) return;
    for (std::size_t i = hash & mask_; slots_[i].chunk; i = (i + 1) & mask_) {
      if (slots_[i].hash == hash && slots_[i].chunk != Tomb()) visit(slots_[i].chunk);
    }
  }

 private:
  struct Slot {
    std::uint64_t hash = 0;
    Chunk* chunk = nullptr;  // null: never used
  };
  // Marks a removed entry; never a chunk's address.
  static Chunk* Tomb() {
    static char tomb;
    return reinterpret_cast<Chunk*>(&tomb);
  }

  Slot* Entry(std::uint64_t hash, Chunk* chunk) {
    if (slots_.empty()) return nullptr;
    for (std::size_t i = hash & mask_; slots_[i].chunk; i = (i + 1) & mask_) {
      if (slots_[i].hash == hash && slots_[i].chunk == chunk) return &slots_[i];
    }
    return nullptr;
  }
  // Four slots for each live entry (at least 16), and no tombstones.
  void Rebuild() {
    std::size_t size = 16;
    while (size < (used_ + 1) * 4) size *= 2;
    std::vector<Slot> old(size);
    old.swap(slots_);
    mask_ = size - 1;
    used_ = tombs_ = 0;
    for (const Slot& slot : old) {
      if (slot.chunk && slot.chunk != Tomb()) Add(slot.hash, slot.chunk);
    }
  }

  std::vector<Slot> slots_;
  std::size_t mask_ = 0, used_ = 0, tombs_ = 0;
};

struct Chunk {
  std::string owned;          // the bytes, once edited
  std::size_t viewFrom = 0;   // else counts.bytes bytes of the original from here
  Counts counts;
  std::size_t index = 0;          // its place among the chunks, once the tree is clean
  std::unique_ptr<KeyIndex> keys;  // a section's first chunk: its body's key lines, when indexed
  bool view = true;
};

// A line found in the body of a section, in file offsets.
struct Hit {
  bool found = false;
  Line line;
  std::int64_t position = 0;  // among the body's key lines
  std::string name;           // its key, when asked for
};

}  // namespace

class Document::Impl {
 public:
  explicit Impl(std::string bytes);

  std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size);
  std::uint64_t Size() const { return static_cast<std::uint64_t>(total_.bytes); }
  SectionFacts Scan(const SectionRef& section, const SectionQuery& query);
  std::int64_t SectionCount() const { return total_.sections; }
  std::int64_t KeyLineCount() const { return total_.keys; }
  std::optional<std::string> SectionName(std::int64_t index);
  std::int64_t LastSectionIndex(std::string_view name);
  void Apply(std::uint64_t from, std::uint64_t to, std::string_view insert);

 private:
  // The chunk holding unit `within` of a count, and that unit's place in it.
  struct Place {
    std::size_t chunk = 0;
    std::int64_t within = 0;
  };
  // A section's header line and the chunks of its body.
  struct Section {
    std::size_t chunk = 0, next = 0;  // its first chunk, and the next section's (or the end)
    std::uint64_t start = 0;          // the header's offset
    Line header;                      // within the first chunk
  };

  std::string_view Bytes(const Chunk& chunk) const;
  std::string& Own(Chunk& chunk);
  std::string_view HeaderText(const Chunk& chunk) const;

  // The Fenwick tree over the chunks' counts.
  void Clean();
  void Add(std::size_t chunk, const Counts& delta);
  Counts Before(std::size_t chunk);
  Place Find(std::int64_t Counts::*field, std::int64_t unit);
  void Insert(std::size_t at, std::vector<std::unique_ptr<Chunk>> chunks);
  void Erase(std::size_t first, std::size_t last);

  // Finding sections and their key lines.
  std::size_t HeaderChunk(const std::string& header, bool last);
  Chunk* OwnerOf(std::size_t chunk);
  class BodyLines;
  bool FindOneKey(const Section& section, const std::string& key, bool count,
                  SectionFacts& facts);
  void SearchBody(const Section& section, const SectionQuery& query, SectionFacts& facts);
  KeyIndex& KeysOf(const Section& section);
  std::int64_t BodyKeysBefore(const Section& section, std::size_t chunk);
  Hit FindKey(const Section& section, const std::string& key);
  Hit KeyAt(const Section& section, std::int64_t position);
  bool LastNonEmpty(const Section& section, std::uint64_t& end, bool& terminated);

  // Changing the bytes.
  char ByteAt(std::uint64_t offset);
  std::uint64_t LineStartBefore(std::uint64_t offset);
  std::uint64_t LineEndFrom(std::uint64_t offset);
  std::string Slice(std::uint64_t from, std::uint64_t to);
  bool EditInPlace(std::size_t at, std::uint64_t l0, std::uint64_t l1, std::uint64_t from,
                   std::uint64_t to, std::string_view insert);
  void Reshape(std::size_t at, KeyIndex* keys);
  void Rebuild(std::size_t first, std::size_t last, std::uint64_t l0, std::uint64_t l1,
               const std::string& region);
  void DropKeyIndex(Chunk& chunk);

  std::string original_;  // the bytes given, while chunks view them
  std::size_t views_ = 0;  // the chunks viewing original_
  std::vector<std::unique_ptr<Chunk>> chunks_;
  std::vector<Counts> tree_;  // 1-based; right for the chunks before clean_
  std::size_t clean_ = 0;     // also: chunks before it know their index
  Counts total_;
  std::unordered_multimap<std::uint64_t, Chunk*> headers_;  // section lines by text hash
  std::size_t indexed_ = 0;  // key indexes alive
};

// ---------------------------------------------------------------------------
// Chunks and the tree

Document::Impl::Impl(std::string bytes) : original_(std::move(bytes)) {
  std::vector<std::unique_ptr<Chunk>> chunks;
  for (const Cut& cut : CutIntoChunks(original_, true)) {
    chunks.push_back(std::make_unique<Chunk>());
    chunks.back()->viewFrom = cut.from;
    chunks.back()->counts = cut.counts;
  }
  Insert(0, std::move(chunks));
  Clean();
}

std::string_view Document::Impl::Bytes(const Chunk& chunk) const {
  if (!chunk.view) return chunk.owned;
  return std::string_view(original_).substr(chunk.viewFrom,
                                            static_cast<std::size_t>(chunk.counts.bytes));
}

// The chunk's own copy of its bytes; the original goes once nothing views it.
std::string& Document::Impl::Own(Chunk& chunk) {
  if (chunk.view) {
    chunk.owned.assign(Bytes(chunk));
    chunk.view = false;
    if (--views_ == 0) std::string().swap(original_);
  }
  return chunk.owned;
}

std::string_view Document::Impl::HeaderText(const Chunk& chunk) const {
  const std::string_view bytes = Bytes(chunk);
  return TextOf(bytes, lines::LineAt(bytes, 0));
}

void Document::Impl::Clean() {
  const std::size_t n = chunks_.size();
  tree_.resize(n + 1);
  for (std::size_t i = clean_ + 1; i <= n; ++i) {
    Counts sum = chunks_[i - 1]->counts;
    const std::size_t low = i & (~i + 1);
    for (std::size_t k = 1; k < low; k <<= 1) sum += tree_[i - k];
    tree_[i] = sum;
    chunks_[i - 1]->index = i - 1;
  }
  clean_ = n;
}

void Document::Impl::Add(std::size_t chunk, const Counts& delta) {
  chunks_[chunk]->counts += delta;
  total_ += delta;
  // Entries from clean_ on are recomputed from the chunks' counts anyway.
  for (std::size_t i = chunk + 1; i <= clean_; i += i & (~i + 1)) tree_[i] += delta;
}

// The chunk holding unit `unit` of a count (the byte at an offset, the
// n-th section line or key line), or the chunk count when there are fewer.
Document::Impl::Place Document::Impl::Find(std::int64_t Counts::*field, std::int64_t unit) {
  Clean();
  const std::size_t n = chunks_.size();
  std::size_t pos = 0;
  std::size_t step = 1;
  while (step * 2 <= n) step *= 2;
  for (; step > 0; step >>= 1) {
    if (pos + step <= n && tree_[pos + step].*field <= unit) {
      pos += step;
      unit -= tree_[pos].*field;
    }
  }
  return {pos, unit};
}

// The counts of the chunks before `chunk`.
Counts Document::Impl::Before(std::size_t chunk) {
  Clean();
  Counts sum;
  for (std::size_t i = chunk; i > 0; i -= i & (~i + 1)) sum += tree_[i];
  return sum;
}

// Puts `chunks` before chunk `at`, their counts and section lines noted.
void Document::Impl::Insert(std::size_t at, std::vector<std::unique_ptr<Chunk>> chunks) {
  for (const auto& chunk : chunks) {
    total_ += chunk->counts;
    views_ += chunk->view;
    if (chunk->counts.sections) headers_.emplace(HashOf(HeaderText(*chunk)), chunk.get());
  }
  chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(at),
                 std::make_move_iterator(chunks.begin()), std::make_move_iterator(chunks.end()));
  clean_ = std::min(clean_, at);
}

// Removes the chunks first..last, with their counts, section lines and key
// indexes; the original bytes go once no chunk views them.
void Document::Impl::Erase(std::size_t first, std::size_t last) {
  for (std::size_t c = first; c <= last; ++c) {
    Chunk& chunk = *chunks_[c];
    total_ -= chunk.counts;
    views_ -= chunk.view;
    DropKeyIndex(chunk);
    if (!chunk.counts.sections) continue;
    auto [from, to] = headers_.equal_range(HashOf(HeaderText(chunk)));
    for (auto it = from; it != to; ++it) {
      if (it->second == &chunk) {
        headers_.erase(it);
        break;
      }
    }
  }
  chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(first),
                chunks_.begin() + static_cast<std::ptrdiff_t>(last) + 1);
  clean_ = std::min(clean_, first);
  if (views_ == 0) std::string().swap(original_);
}

void Document::Impl::DropKeyIndex(Chunk& chunk) {
  if (!chunk.keys) return;
  chunk.keys.reset();
  --indexed_;
}

// ---------------------------------------------------------------------------
// Questions

std::size_t Document::Impl::ReadAt(std::uint64_t offset, char* buffer, std::size_t size) {
  if (offset >= Size() || size == 0) return 0;
  const Place place = Find(&Counts::bytes, static_cast<std::int64_t>(offset));
  std::size_t got = 0;
  std::size_t within = static_cast<std::size_t>(place.within);
  for (std::size_t c = place.chunk; c < chunks_.size() && got < size; ++c, within = 0) {
    const std::string_view bytes = Bytes(*chunks_[c]).substr(within);
    const std::size_t n = std::min(bytes.size(), size - got);
    std::memcpy(buffer + got, bytes.data(), n);
    got += n;
  }
  return got;
}

// The chunk of the first (or last) section line that is `header`, or kNone.
std::size_t Document::Impl::HeaderChunk(const std::string& header, bool last) {
  Clean();
  std::size_t best = kNone;
  auto [first, end] = headers_.equal_range(HashOf(header));
  for (auto it = first; it != end; ++it) {
    const Chunk& chunk = *it->second;
    if (HeaderText(chunk) != header) continue;
    if (best == kNone || (last ? chunk.index > best : chunk.index < best)) best = chunk.index;
  }
  return best;
}

std::optional<std::string> Document::Impl::SectionName(std::int64_t index) {
  if (index < 0 || index >= total_.sections) return std::nullopt;
  const std::string_view text = HeaderText(*chunks_[Find(&Counts::sections, index).chunk]);
  return std::string(lines::SectionNameOf(text));
}

std::int64_t Document::Impl::LastSectionIndex(std::string_view name) {
  const std::size_t chunk = HeaderChunk(Header(name), true);
  return chunk == kNone ? -1 : Before(chunk).sections;
}

// The lines of a walked body, chunk by chunk, in file offsets: what the
// body walk reads.
class Document::Impl::BodyLines {
 public:
  BodyLines(Impl& document, const Section& section)
      : document_(document),
        chunk_(section.chunk),
        next_(section.next),
        base_(section.start),
        bytes_(document.Bytes(*document.chunks_[section.chunk])),
        pos_(section.header.end) {}

  __attribute__((always_inline)) bool Next(Line& line) {
    while (pos_ >= bytes_.size()) {
      if (++chunk_ >= next_) return false;
      base_ += bytes_.size();
      bytes_ = document_.Bytes(*document_.chunks_[chunk_]);
      pos_ = 0;
    }
    at_ = lines::LineAt(bytes_, pos_);
    pos_ = at_.end;
    line = Moved(at_, base_);
    return true;
  }
  bool IsLineOfKey(const Line&, std::string_view key) {
    return lines::IsLineOfKey(bytes_, at_, key);
  }
  std::string KeyText(const Line&) { return std::string(lines::KeyOf(bytes_, at_)); }

 private:
  Impl& document_;
  std::size_t chunk_, next_;
  std::uint64_t base_;     // the file offset of the chunk's first byte
  std::string_view bytes_;  // the chunk's
  std::size_t pos_;         // the next line's start in them
  Line at_;                 // the line last given, in the chunk's offsets
};

SectionFacts Document::Impl::Scan(const SectionRef& ref, const SectionQuery& query) {
  SectionFacts facts;
  Section section;
  if (ref.name) {
    section.chunk = HeaderChunk(Header(*ref.name), false);
  } else {
    section.chunk = ref.index >= 0 && ref.index < total_.sections
                        ? Find(&Counts::sections, ref.index).chunk
                        : kNone;
  }
  if (section.chunk == kNone) return facts;
  section.start = static_cast<std::uint64_t>(Before(section.chunk).bytes);
  section.header = lines::LineAt(Bytes(*chunks_[section.chunk]), 0);
  const Line header = Moved(section.header, section.start);
  lines::RecordHeader(header, facts);
  if (lines::HasAllAsked(query, facts)) return facts;

  // A body within a few chunks is walked; a longer one is searched.
  section.next = section.chunk + 1;
  while (section.next < chunks_.size() && !chunks_[section.next]->counts.sections &&
         section.next - section.chunk <= kWalkChunks) {
    ++section.next;
  }
  if (section.next - section.chunk <= kWalkChunks) {
    if (query.key && !query.otherKey && query.keyIndex < 0 && !query.wholeBody &&
        FindOneKey(section, *query.key, query.countKeys, facts)) {
      return facts;
    }
    BodyLines body(*this, section);
    lines::WalkBody(body, header, query, facts);
    return facts;
  }
  const std::int64_t ordinal = Before(section.chunk).sections;
  section.next = ordinal + 1 < total_.sections ? Find(&Counts::sections, ordinal + 1).chunk
                                                : chunks_.size();
  SearchBody(section, query, facts);
  return facts;
}

// The first line of `key` in a walked body, found by searching for the
// key's text rather than by splitting every line; its position when `count`
// (the key lines before it counted in blocks). False, with `facts`
// untouched, when the body holds none.
bool Document::Impl::FindOneKey(const Section& section, const std::string& key, bool count,
                                SectionFacts& facts) {
  std::uint64_t base = section.start;
  std::int64_t keysBefore = 0;
  for (std::size_t c = section.chunk; c < section.next; ++c) {
    const std::string_view bytes = Bytes(*chunks_[c]);
    const std::size_t from = c == section.chunk ? section.header.end : 0;
    Line line;
    const bool found = lines::FindLineOfKey(bytes, from, key, line);
    const std::size_t upto = found ? line.start : bytes.size();
    if (count) {
      bool open = true;
      keysBefore += lines::CountKeyLinesIn(bytes.data() + from, upto - from, open);
    }
    if (found) {
      lines::RecordKey(Moved(line, base), keysBefore, facts.key);
      return true;
    }
    base += bytes.size();
  }
  return false;
}

// What the walk would find, from the key index and the tree: the lines
// asked for, and the whole body's facts when the query asks for them or
// something it asks for is missing.
void Document::Impl::SearchBody(const Section& section, const SectionQuery& query,
                                SectionFacts& facts) {
  const std::int64_t bodyKeys = BodyKeysBefore(section, section.next);
  if (query.key) {
    if (const Hit key = FindKey(section, *query.key); key.found) {
      lines::RecordKey(key.line, key.position, facts.key);
    }
  }
  if (query.otherKey) {
    if (const Hit other = FindKey(section, *query.otherKey); other.found) {
      lines::RecordKey(other.line, other.position, facts.otherKey);
    }
  }
  if (query.keyIndex >= 0 && query.keyIndex < bodyKeys) {
    if (Hit atIndex = KeyAt(section, query.keyIndex); atIndex.found) {
      facts.keyIndexFound = true;
      facts.keyNameAtIndex = std::move(atIndex.name);
    }
  }
  if (lines::HasAllAsked(query, facts)) return;
  facts.bodyEnd = section.next < chunks_.size()
                      ? static_cast<std::uint64_t>(Before(section.next).bytes)
                      : Size();
  facts.keyLines = bodyKeys;
  bool terminated = false;
  if (LastNonEmpty(section, facts.insertAt, terminated)) facts.insertNeedsBreak = !terminated;
}

// The key lines of the body before `chunk` (a chunk of the body, or its end).
std::int64_t Document::Impl::BodyKeysBefore(const Section& section, std::size_t chunk) {
  if (chunk == section.chunk) return 0;
  return Before(chunk).keys - Before(section.chunk).keys - section.header.IsKey();
}

KeyIndex& Document::Impl::KeysOf(const Section& section) {
  Chunk& head = *chunks_[section.chunk];
  if (head.keys) return *head.keys;
  head.keys = std::make_unique<KeyIndex>();
  ++indexed_;
  for (std::size_t c = section.chunk; c < section.next; ++c) {
    Chunk* chunk = chunks_[c].get();
    const std::string_view bytes = Bytes(*chunk);
    ForEachLine(bytes, c == section.chunk ? section.header.end : 0, [&](const Line& line) {
      if (line.IsKey()) head.keys->Add(HashOf(lines::KeyOf(bytes, line)), chunk);
    });
  }
  return *head.keys;
}

// The first key line of `key` in the body: the index names the chunks that
// may hold it; the first of them that does holds the first.
Hit Document::Impl::FindKey(const Section& section, const std::string& key) {
  Hit hit;
  const KeyIndex& keys = KeysOf(section);
  std::vector<std::size_t> candidates;
  keys.ForEach(HashOf(key), [&](const Chunk* chunk) { candidates.push_back(chunk->index); });
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  for (const std::size_t c : candidates) {
    const std::string_view bytes = Bytes(*chunks_[c]);
    std::int64_t position = BodyKeysBefore(section, c);
    std::size_t pos = c == section.chunk ? section.header.end : 0;
    while (pos < bytes.size()) {
      const Line line = lines::LineAt(bytes, pos);
      if (line.IsKey()) {
        if (lines::IsLineOfKey(bytes, line, key)) {
          return {true, Moved(line, static_cast<std::uint64_t>(Before(c).bytes)), position, {}};
        }
        ++position;
      }
      pos = line.end;
    }
  }
  return hit;
}

// The key line at `position` among the body's, which has more than that.
Hit Document::Impl::KeyAt(const Section& section, std::int64_t position) {
  const std::int64_t unit = Before(section.chunk).keys + section.header.IsKey() + position;
  const Place place = Find(&Counts::keys, unit);
  const std::string_view bytes = Bytes(*chunks_[place.chunk]);
  const std::uint64_t base = static_cast<std::uint64_t>(Before(place.chunk).bytes);
  std::int64_t seen = 0;
  for (std::size_t pos = 0; pos < bytes.size();) {
    const Line line = lines::LineAt(bytes, pos);
    if (line.IsKey() && seen++ == place.within) {
      return {true, Moved(line, base), position, std::string(lines::KeyOf(bytes, line))};
    }
    pos = line.end;
  }
  return {};
}

// The end of the body's last non-empty line, and whether it has a
// terminator, read backwards from the body's end; false when the body has
// no such line.
bool Document::Impl::LastNonEmpty(const Section& section, std::uint64_t& end, bool& terminated) {
  for (std::size_t c = section.next; c-- > section.chunk;) {
    const std::string_view bytes = Bytes(*chunks_[c]);
    const std::size_t lower = c == section.chunk ? section.header.end : 0;
    for (std::size_t lineEnd = bytes.size(); lineEnd > lower;) {
      const std::size_t start = lines::LineStartOf(bytes, lower, lineEnd - 1);
      const std::size_t textEnd = lines::TextEndOf(bytes, start, lineEnd);
      if (textEnd > start) {
        end = static_cast<std::uint64_t>(Before(c).bytes) + lineEnd;
        terminated = lineEnd > textEnd;
        return true;
      }
      lineEnd = start;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------
// Changes
//
// A splice [from, to) <- insert changes the whole lines [l0, l1) of the old
// bytes into the whole lines of `region` (their new text); every other line
// stays as it was, only moved. l0 is the start of from's line; l1 is `to`
// when both the old bytes before `to` and the new bytes before the region's
// end end a line, else the end of to's line.

void Document::Impl::Apply(std::uint64_t from, std::uint64_t to, std::string_view insert) {
  const std::uint64_t size = Size();
  to = std::min(to, size);
  from = std::min(from, to);
  if (from == to && insert.empty()) return;
  const std::uint64_t l0 = LineStartBefore(from);
  const bool endsLine =
      insert.empty() ? from > 0 && ByteAt(from - 1) == '\n' : insert.back() == '\n';
  std::uint64_t l1 = size;
  if (to < size) l1 = endsLine && to > 0 && ByteAt(to - 1) == '\n' ? to : LineEndFrom(to);

  // The chunks holding the old lines; for none, the one the new lines join.
  // From the file's start, chunk 0 is always among them, empty or not.
  std::size_t first = 0, last = 0;
  if (l0 < l1) {
    first = l0 == 0 ? 0 : Find(&Counts::bytes, static_cast<std::int64_t>(l0)).chunk;
    last = Find(&Counts::bytes, static_cast<std::int64_t>(l1 - 1)).chunk;
  } else if (l0 > 0) {
    first = last = Find(&Counts::bytes, static_cast<std::int64_t>(l0 - 1)).chunk;
  }
  // The file's first line is rebuilt, since the byte-order mark may come or go.
  if (first == last && l0 > 0 && EditInPlace(first, l0, l1, from, to, insert)) return;
  std::string region = Slice(l0, from);
  region.append(insert);
  region.append(Slice(to, l1));
  Rebuild(first, last, l0, l1, region);
}

char Document::Impl::ByteAt(std::uint64_t offset) {
  const Place place = Find(&Counts::bytes, static_cast<std::int64_t>(offset));
  return Bytes(*chunks_[place.chunk])[static_cast<std::size_t>(place.within)];
}

// After the last LF before `offset`; lines never cross chunks, so the search
// ends at the start of the chunk holding the byte before `offset`.
std::uint64_t Document::Impl::LineStartBefore(std::uint64_t offset) {
  if (offset == 0) return 0;
  const Place place = Find(&Counts::bytes, static_cast<std::int64_t>(offset - 1));
  const std::string_view bytes = Bytes(*chunks_[place.chunk]);
  const std::size_t within = static_cast<std::size_t>(place.within);
  return offset - 1 - within + lines::LineStartOf(bytes, 0, within + 1);
}

// After the first LF at or after `offset` (before the end), or the end. A
// chunk ends a line, except chunk 0 holding only the byte-order mark.
std::uint64_t Document::Impl::LineEndFrom(std::uint64_t offset) {
  const Place place = Find(&Counts::bytes, static_cast<std::int64_t>(offset));
  std::size_t within = static_cast<std::size_t>(place.within);
  for (std::size_t c = place.chunk; c < chunks_.size(); ++c, within = 0) {
    const std::string_view bytes = Bytes(*chunks_[c]);
    const char* const from = bytes.data() + within;
    if (const char* lf = lines::NextLf(from, bytes.data() + bytes.size())) {
      return offset + (lf - from) + 1;
    }
    offset += bytes.size() - within;
  }
  return offset;
}

std::string Document::Impl::Slice(std::uint64_t from, std::uint64_t to) {
  std::string bytes(to - from, '\0');
  bytes.resize(ReadAt(from, bytes.data(), bytes.size()));
  return bytes;
}

// The splice within chunk `at` when no section line goes or comes: the
// chunk's bytes and counts change in place, and its section's key index.
// The new lines are looked at where they land in the chunk, so a long
// insert is held once there, not also in a copy. False, with nothing
// changed, when a section line would go or come.
bool Document::Impl::EditInPlace(std::size_t at, std::uint64_t l0, std::uint64_t l1,
                                 std::uint64_t from, std::uint64_t to, std::string_view insert) {
  Chunk& chunk = *chunks_[at];
  const std::uint64_t base = static_cast<std::uint64_t>(Before(at).bytes);
  const std::string_view oldView = Bytes(chunk).substr(l0 - base, l1 - l0);
  const Counts before = CountsOf(oldView);
  if (before.sections) return false;
  const std::string old(oldView);  // the lines as they were, kept to undo or unindex
  std::string& bytes = Own(chunk);
  bytes.replace(from - base, to - from, insert);
  const std::string_view region(bytes.data() + (l0 - base), old.size() - (to - from) + insert.size());
  const Counts after = CountsOf(region);
  if (after.sections) {
    bytes.replace(l0 - base, region.size(), old);
    return false;
  }
  Chunk* owner = indexed_ ? OwnerOf(at) : nullptr;
  if (KeyIndex* keys = owner ? owner->keys.get() : nullptr) {
    const auto update = [&](std::string_view text, bool add) {
      ForEachLine(text, 0, [&](const Line& line) {
        if (!line.IsKey()) return;
        const std::uint64_t hash = HashOf(lines::KeyOf(text, line));
        if (add) {
          keys->Add(hash, &chunk);
        } else {
          keys->Remove(hash, &chunk);
        }
      });
    };
    update(old, false);
    update(region, true);
  }
  Add(at, {after.bytes - before.bytes, after.keys - before.keys, 0});
  Reshape(at, owner ? owner->keys.get() : nullptr);
  return true;
}

// The first chunk of the section holding chunk `chunk`, or null for the
// lines before the first section.
Chunk* Document::Impl::OwnerOf(std::size_t chunk) {
  if (chunks_[chunk]->counts.sections) return chunks_[chunk].get();
  const std::int64_t before = Before(chunk).sections;
  return before == 0 ? nullptr : chunks_[Find(&Counts::sections, before - 1).chunk].get();
}

// Keeps an edited chunk within its limits: split in two past kChunkMax,
// gone when empty, joined to the chunk before when small (both then hold
// lines of one section). `keys` is its section's key index, if any.
void Document::Impl::Reshape(std::size_t at, KeyIndex* keys) {
  Chunk& chunk = *chunks_[at];
  const auto move = [&](std::string_view text, Chunk* from, Chunk* to) {
    if (!keys) return;
    ForEachLine(text, 0, [&](const Line& line) {
      if (!line.IsKey()) return;
      keys->Move(HashOf(lines::KeyOf(text, line)), from, to);
    });
  };
  const std::size_t size = Bytes(chunk).size();
  if (size > kChunkMax) {
    std::string& bytes = Own(chunk);
    // At a line start near the middle: the first chunk keeps its first line.
    const char* lf = lines::NextLf(bytes.data() + size / 2, bytes.data() + size - 1);
    if (!lf) lf = lines::LastLf(bytes.data(), bytes.data() + size / 2);
    if (!lf) return;  // one long line
    const std::size_t cut = lf - bytes.data() + 1;
    auto next = std::make_unique<Chunk>();
    next->view = false;
    if (cut < size - cut) {
      // The smaller part is the one copied: a long line moves with its buffer.
      next->owned = std::move(bytes);
      bytes.assign(next->owned, 0, cut);
      next->owned.erase(0, cut);
    } else {
      next->owned = bytes.substr(cut);
      bytes.resize(cut);
    }
    next->counts = CountsOf(next->owned);
    move(next->owned, &chunk, next.get());
    Add(at, -next->counts);
    std::vector<std::unique_ptr<Chunk>> inserted;
    inserted.push_back(std::move(next));
    Insert(at + 1, std::move(inserted));
    return;
  }
  if (at == 0 || chunk.counts.sections || size >= kChunkMin) return;
  if (size > 0 && Bytes(*chunks_[at - 1]).size() + size > kChunkFill) return;
  Chunk& previous = *chunks_[at - 1];
  move(Bytes(chunk), &chunk, &previous);
  Own(previous).append(Bytes(chunk));
  const Counts moved = chunk.counts;
  Erase(at, at);
  Add(at - 1, moved);
}

// Any other splice: the chunks first..last are cut anew from their new
// bytes. The key indexes of the sections they hold go, and that of the
// section before them, whose body may gain or lose lines.
void Document::Impl::Rebuild(std::size_t first, std::size_t last, std::uint64_t l0,
                             std::uint64_t l1, const std::string& region) {
  if (indexed_ && first > 0) {
    if (Chunk* owner = OwnerOf(first - 1)) DropKeyIndex(*owner);
  }
  const std::uint64_t firstStart = static_cast<std::uint64_t>(Before(first).bytes);
  const std::uint64_t lastStart = static_cast<std::uint64_t>(Before(last).bytes);
  std::string text(Bytes(*chunks_[first]).substr(0, l0 - firstStart));
  text.append(region);
  text.append(Bytes(*chunks_[last]).substr(l1 - lastStart));
  Erase(first, last);
  std::vector<std::unique_ptr<Chunk>> chunks;
  for (const Cut& cut : CutIntoChunks(text, first == 0)) {
    chunks.push_back(std::make_unique<Chunk>());
    chunks.back()->view = false;
    chunks.back()->owned = text.substr(cut.from, cut.to - cut.from);
    chunks.back()->counts = cut.counts;
  }
  Insert(first, std::move(chunks));
}

// ---------------------------------------------------------------------------
// The public face

Document::Document(std::string bytes) : impl_(std::make_unique<Impl>(std::move(bytes))) {}
Document::~Document() = default;
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;

std::size_t Document::ReadAt(std::uint64_t offset, char* buffer, std::size_t size) {
  return impl_->ReadAt(offset, buffer, size);
}

std::uint64_t Document::Size() { return impl_->Size(); }

SectionFacts Document::Scan(const SectionRef& section, const SectionQuery& query) const {
  return impl_->Scan(section, query);
}

std::int64_t Document::SectionCount() const { return impl_->SectionCount(); }

std::int64_t Document::KeyLineCount() const { return impl_->KeyLineCount(); }

std::optional<std::string> Document::SectionName(std::int64_t index) const {
  return impl_->SectionName(index);
}

std::int64_t Document::LastSectionIndex(std::string_view name) const {
  return impl_->LastSectionIndex(name);
}

void Document::Apply(const std::vector<Splice>& splices) {
  // From the last: each splice's offsets stay those of the bytes before the call.
  for (auto it = splices.rbegin(); it != splices.rend(); ++it) {
    impl_->Apply(it->from, it->to, it->insert);
  }
}

std::optional<Splice> PutStoreChange(Document& document, std::string_view section,
                                     const std::string* key, const std::string* value) {
  StoreChange change = ScanAndPlanStoreChange(document, &document, section, key, value);
  if (!change.change) return std::nullopt;
  document.Apply({change.splice});
  return std::move(change.splice);
}

}  // namespace inifile
