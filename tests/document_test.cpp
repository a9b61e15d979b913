// Tests of inifile::Document: every answer against the plain walker over the
// same bytes (as far as a scan promises it), after every change.
#include "document.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "bytes_source.h"
#include "inifile.h"
#include "promised_facts.h"

namespace {

using inifile::Document;
using inifile::LineReader;
using inifile::SectionFacts;
using inifile::SectionQuery;
using inifile::SectionRef;
using inifile::Splice;

std::string TextOf(Document& document) {
  return filechange::ReadBytes(document, 0, document.Size());
}

// The bytes with the splices applied, the plain way.
std::string Spliced(const std::string& bytes, const std::vector<Splice>& splices) {
  // Offsets in all splices refer to the original bytes, so they must come in ascending order
  // without overlap; otherwise `splice.from - at` would wrap. Several may share an offset: on
  // "[a]\nk=1\n" the splices {4,4,"x=1\n"}, {4,4,"y=2\n"}, {4,8,""} copy "[a]\n", add both inserts
  // in turn and skip the old key, giving "[a]\nx=1\ny=2\n".
  std::string out;
  std::uint64_t at = 0;
  for (const Splice& splice : splices) {
    // A splice may run to npos, meaning the end of the file. Cut to the size here, it leaves `at`
    // on the end, and the last append adds nothing.
    const std::uint64_t to = std::min<std::uint64_t>(splice.to, bytes.size());
    out.append(bytes, at, splice.from - at);
    out.append(splice.insert);
    at = to;
  }
  out.append(bytes, std::min<std::uint64_t>(at, bytes.size()));
  return out;
}

// What a scan for `query` promises, in words.
std::string Describe(const SectionFacts& given, const SectionQuery& query) {
  const SectionFacts facts = PromisedFacts(given, query);
  std::ostringstream out;
  const auto key = [&](const char* name, const inifile::KeyFound& k) {
    out << name << "{" << k.found;
    if (k.found) {
      out << " pos=" << k.position << " " << k.start << "-" << k.textEnd << "-" << k.end
          << " eq=" << k.eq;
    }
    out << "} ";
  };
  out << "found=" << facts.found << " header=" << facts.headerStart << "-" << facts.headerEnd
      << " bodyEnd=" << facts.bodyEnd << " keyLines=" << facts.keyLines << " ";
  key("key", facts.key);
  key("other", facts.otherKey);
  out << "index{" << facts.keyIndexFound << " '" << facts.keyNameAtIndex << "'} insertAt="
      << facts.insertAt << " break=" << facts.insertNeedsBreak;
  return out.str();
}

// The same promise as one value to compare, cheaply: the random tests
// compare many thousands of scans. A key not found is its flag alone.
auto Promise(const SectionFacts& given, const SectionQuery& query) {
  const SectionFacts facts = PromisedFacts(given, query);
  // Both branches must make the same tuple type, hence the typed zeros. They also keep whatever
  // positions a key not found carries out of the comparison.
  const auto key = [](const inifile::KeyFound& k) {
    return k.found ? std::tuple(true, k.position, k.start, k.textEnd, k.end, k.eq)
                   : std::tuple(false, std::int64_t{0}, std::uint64_t{0}, std::uint64_t{0},
                                std::uint64_t{0}, std::uint64_t{0});
  };
  return std::tuple(facts.found, facts.headerStart, facts.headerEnd, facts.bodyEnd,
                    facts.keyLines, key(facts.key), key(facts.otherKey), facts.keyIndexFound,
                    facts.keyNameAtIndex, facts.insertAt, facts.insertNeedsBreak);
}

// Whether two scans promise the same for `query`; in words where not.
testing::AssertionResult SamePromise(const SectionFacts& got, const SectionFacts& want,
                                     const SectionQuery& query) {
  // The tuples are compared first; the strings are built only for a scan that differs, to show
  // both sides in the failure message.
  if (Promise(got, query) == Promise(want, query)) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "\n  scanned: " << Describe(got, query)
                                     << "\n  walker:  " << Describe(want, query);
}

// Each call starts a new reader at the first byte, so nothing is carried over from earlier scans
// or edits. That makes it a reference for a Document, which keeps its state through a whole run of
// changes.
SectionFacts WalkerScan(const std::string& bytes, const SectionRef& ref,
                        const SectionQuery& query) {
  BytesSource source(bytes);
  LineReader reader(source);
  return inifile::ScanSection(reader, ref, query);
}

// The section lines' texts, as the walker finds them.
std::vector<std::string> WalkerSectionLines(const std::string& bytes) {
  BytesSource source(bytes);
  LineReader reader(source);
  inifile::Line line;
  std::vector<std::string> lines;
  while (reader.NextSectionLine(line)) lines.push_back(reader.Text(line));
  return lines;
}

// Section names and key names worth asking about: those the bytes hold, and
// a few others.
struct Names {
  // All of these turn up in the generated files: RandomLine draws the short ones as headers, and
  // "big" is the long section's name. In a file without them they serve as questions about
  // sections that are absent.
  std::vector<std::string> sections{"a", "b", "", "a=b", "x", "big"};
  // All but "k=v" are keys RandomLine can write. "k=v" holds a '=', which a key cut at its line's
  // first '=' cannot, so it asks for a name no line should answer to.
  std::vector<std::string> keys{"k", "j", "", "a", "k=v", "[a", "k1", "k\r"};
};

Names NamesIn(const std::string& bytes) {
  Names names;
  for (const std::string& line : WalkerSectionLines(bytes)) {
    // Relies on the walker's text starting with '[' and ending with ']', with no terminator:
    // "[a=b]" has five characters and gives substr(1, 3), "a=b", while "[]" gives the empty name.
    names.sections.push_back(line.substr(1, line.size() - 2));
  }
  // The first and the last few keys of the file: the ends of every body.
  std::vector<std::string> keys;
  std::size_t at = 0;
  // Lines are split at LF alone, so a lone CR stays inside its key. No line is treated specially:
  // "[a=b]" yields the key "[a", and a byte-order mark stays on the front of a key in the first
  // line. On an unterminated last line `lf` is the size, so `at` passes the end and the loop
  // stops.
  while (at < bytes.size()) {
    const std::size_t lf = std::min(bytes.find('\n', at), bytes.size());
    const std::string line = bytes.substr(at, lf - at);
    if (const std::size_t eq = line.find('='); eq != std::string::npos) {
      keys.push_back(line.substr(0, eq));
    }
    at = lf + 1;
  }
  // Keeps 20 from each end, so a file with 3000 keys is asked about 40 of them plus the fixed
  // ones. The test for more than 40 keeps the two erase bounds in order. Repeated names are not
  // removed.
  if (keys.size() > 40) keys.erase(keys.begin() + 20, keys.end() - 20);
  names.keys.insert(names.keys.end(), keys.begin(), keys.end());
  return names;
}

// How many scans ExpectSameAnswers asks for: of every section (by its
// names and indexes) with every key, of every section with keys drawn at
// random, or of a few sections drawn at random.
enum class Scans { kEveryKey, kEverySection, kSample };

// Checks every answer of `document` against the walker over `bytes`.
void ExpectSameAnswers(Document& document, const std::string& bytes, std::mt19937& random,
                       Scans scans = Scans::kEverySection) {
  // An ASSERT leaves only this function, and the comparisons below would mean little once the
  // bytes differ. Callers that loop look at HasFailure() to stop as well.
  ASSERT_EQ(TextOf(document), bytes);
  ASSERT_EQ(document.Size(), bytes.size());
  for (int i = 0; i < 4; ++i) {
    // Adding 2 lets a read start at the end or one past it, and keeps the divisor above zero for
    // an empty file. With 8 bytes `from` is 0 to 9, and for 8 and 9 the read must return nothing;
    // substr would throw for 9, so the expected value is chosen by a test first.
    const std::size_t from = random() % (bytes.size() + 2);
    const std::size_t size = random() % 40;
    std::string got(size, '\0');
    got.resize(document.ReadAt(from, got.data(), size));
    EXPECT_EQ(got, from < bytes.size() ? bytes.substr(from, size) : "") << from << "+" << size;
  }

  const std::vector<std::string> lines = WalkerSectionLines(bytes);
  const auto count = static_cast<std::int64_t>(lines.size());
  EXPECT_EQ(document.SectionCount(), count);
  BytesSource source(bytes);
  EXPECT_EQ(document.KeyLineCount(), inifile::CountKeyLines(source));
  // Runs from one below the first index to one past the last, where the name must be nullopt and
  // not an empty string, since "[]" is a section whose name really is empty.
  for (std::int64_t i = -1; i <= count; ++i) {
    const auto want = i >= 0 && i < count
                          ? std::optional(lines[i].substr(1, lines[i].size() - 2))
                          : std::nullopt;
    EXPECT_EQ(document.SectionName(i), want) << i;
  }

  const Names names = NamesIn(bytes);
  for (const std::string& name : names.sections) {
    const auto last = std::find(lines.rbegin(), lines.rend(), inifile::Header(name));
    // Turns a reverse iterator into an index from the front. With the lines [a], [], [a], [b=c],
    // the last [a] is one step from rbegin, so rend - last is 3 and the index 2.
    EXPECT_EQ(document.LastSectionIndex(name), last == lines.rend() ? -1 : lines.rend() - last - 1)
        << name;
  }

  const auto ask = [&](const SectionRef& ref, const SectionQuery& query) {
    EXPECT_TRUE(SamePromise(document.Scan(ref, query), WalkerScan(bytes, ref, query), query))
        << "section " << (ref.name ? "'" + *ref.name + "'" : std::to_string(ref.index))
        << " key " << (query.key ? "'" + *query.key + "'" : "-") << " other "
        << (query.otherKey ? "'" + *query.otherKey + "'" : "-") << " index " << query.keyIndex
        << " whole " << query.wholeBody;
  };
  // Returns a reference into the list, so the addresses put into a query point at strings that
  // live until the checks are done.
  const auto pick = [&](const std::vector<std::string>& from) -> const std::string& {
    return from[random() % from.size()];
  };
  const auto queries = [&](const SectionRef& ref) {
    // Small indexes, and those at the end of the section's key lines.
    const std::int64_t keyLines = WalkerScan(bytes, ref, {.wholeBody = true}).keyLines;
    // The last two are the final key line and the first index past it: with 3 key lines they are 2
    // and 3. The count comes from the walker, so a miscount in the document cannot shift the
    // questions.
    const std::int64_t indexes[] = {-1, 0, static_cast<std::int64_t>(random() % 10), keyLines - 1,
                                    keyLines};
    ask(ref, {});
    ask(ref, {.wholeBody = true});
    for (const std::int64_t index : indexes) ask(ref, {.keyIndex = index});
    // Asks for the key alone and then together with another key, an index and the whole body,
    // since one scan has to answer all parts of its query at once. `other` may equal `key`.
    const auto withKey = [&](const std::string& key) {
      const std::string& other = pick(names.keys);
      const std::int64_t index = indexes[random() % std::size(indexes)];
      ask(ref, {.key = &key});
      ask(ref, {.key = &key, .otherKey = &other});
      ask(ref, {.key = &key, .keyIndex = index});
      ask(ref, {.key = &key, .otherKey = &other, .keyIndex = index, .wholeBody = true});
    };
    // A section costs 7 scans plus 4 for each key asked. With the up to 48 names NamesIn returns
    // that is 199 under kEveryKey, against 11 in the other two modes, which take one random key
    // here.
    if (scans != Scans::kEveryKey) return withKey(pick(names.keys));
    for (const std::string& key : names.keys) withKey(key);
  };
  if (scans == Scans::kSample) {
    for (int i = 0; i < 8; ++i) {
      if (random() % 2) {
        queries(SectionRef::ByName(pick(names.sections)));
      } else {
        // The cast comes before the subtraction because the remainder can be unsigned, and 0 - 1
        // would wrap. With 2 sections the remainder is 0 to 3 and the index -1 to 2, so both ends
        // out of range are drawn too.
        queries(SectionRef::ByIndex(static_cast<std::int64_t>(random() % (count + 2)) - 1));
      }
    }
    return;
  }
  // Names and indexes are both needed: where a name occurs twice, a scan by name answers for the
  // first such section, and only its index reaches the later one.
  for (const std::string& name : names.sections) queries(SectionRef::ByName(name));
  for (std::int64_t i = -1; i <= count; ++i) queries(SectionRef::ByIndex(i));
}

// ---------------------------------------------------------------------------
// Hand-picked cases

// The answers for `text`, then after each step's splices, and the counts at the end.
void RunCase(const char* what, const std::string& text,
             const std::vector<std::vector<Splice>>& steps, std::int64_t sections,
             std::int64_t keyLines, std::mt19937& random) {
  SCOPED_TRACE(what);
  Document document(text);
  std::string bytes = text;
  // Checked before the first step as well, so a case without steps still tests how its text is
  // read.
  ExpectSameAnswers(document, bytes, random, Scans::kEveryKey);
  for (const auto& splices : steps) {
    document.Apply(splices);
    bytes = Spliced(bytes, splices);
    ExpectSameAnswers(document, bytes, random, Scans::kEveryKey);
  }
  // These counts are written out in the case and do not come from the walker, so they also catch a
  // mistake that the document and the walker share.
  EXPECT_EQ(document.SectionCount(), sections);
  EXPECT_EQ(document.KeyLineCount(), keyLines);
}

// The counts show the line model. "[a=b]" is a section line and a key line at once, so that case
// has 2 sections and 4 key lines. In "[b]\r\r\n" one CR belongs to the terminator and the other
// stays in the text, so it is no header. Removing byte 7 of "[a]\nk=1\n[b]\nj=2\n" leaves
// "k=1[b]", a plain key line, and [a] then owns j=2.
TEST(Document, AnswersAsTheWalkerAfterEachSplice) {
  const struct {
    const char* what;
    std::string text;
    std::vector<std::vector<Splice>> steps;
    std::int64_t sections, keyLines;  // at the end
  } cases[] = {
      {"empty file, a section appended", "", {{{0, 0, "[a]\r\nk=v\r\n"}}}, 1, 1},
      {"a byte-order mark before a section", "\xEF\xBB\xBF[a]\r\nk=v\r\n", {}, 1, 1},
      {"the mark loses a byte", "\xEF\xBB\xBF[a]\r\nk=v\r\n", {{{0, 1, ""}}}, 0, 1},
      {"the mark comes", "[a]\nk=v\n", {{{0, 0, "\xEF\xBB"}}, {{2, 2, "\xBF"}}}, 1, 1},
      {"a lone CR joins lines", "[a]\rk=v\n[b]\n", {}, 1, 1},
      {"a CR before the LF is the terminator", "[a]\r\n[b]\r\r\n", {}, 1, 0},
      {"unterminated last line, a key added",
       "[a]\nk=v",
       {{{8, 8, "\r\nj=w\r\n"}}},
       1,
       2},
      {"section lines holding =", "[a=b]\nk=v\n[a=b]\n=x\n", {}, 2, 4},
      {"a LF goes: two lines join, a section goes",
       "[a]\nk=1\n[b]\nj=2\n",
       {{{7, 8, ""}}},
       1,
       2},
      {"a header is made and unmade",
       "[a]\nk=1\nb\nj=2\n",
       {{{8, 8, "["}, {9, 9, "]"}}, {{8, 11, ""}}},
       1,
       2},
      {"a section deleted to the end", "x=1\n[a]\nk=1\n[b]\nj=2", {{{4, inifile::npos, ""}}}, 0, 1},
      {"splices at one offset", "[a]\nk=1\n", {{{4, 4, "x=1\n"}, {4, 4, "y=2\n"}, {4, 8, ""}}}, 1, 2},
  };
  std::mt19937 random(7);
  for (const auto& c : cases) RunCase(c.what, c.text, c.steps, c.sections, c.keyLines, random);
}

// A section long enough to have its keys indexed, then edited around.
TEST(Document, AnswersAsTheWalkerAroundALargeSection) {
  // "x=0\n" takes bytes 0 to 3, so the header "[big]" spans 4 to 9; the cases that delete or
  // rename the section use these offsets.
  std::string big = "x=0\n[big]\r\n";
  for (int k = 0; k < 1000; ++k) big += "key" + std::to_string(k) + "=value\r\n";
  const std::uint64_t end = big.size();  // each key line 14 bytes from key100 on
  big += "[next]\nmoved=1\n[last]\nk=2";
  const std::uint64_t size = big.size();
  // The file starts with 3 sections and 1003 key lines: 1000 in [big] and one each from x, moved
  // and k. end - 140 is ten lines of 14 bytes back, the start of key990, so [mid] takes over
  // key990 to key999. Cutting from end - 2 to end + 1 removes "\r\n[" and leaves "key999=value="
  // and "next]": one header fewer, the same key lines.
  const struct {
    const char* what;
    std::vector<std::vector<Splice>> steps;
    std::int64_t sections, keyLines;
  } cases[] = {
      {"the next header goes: its lines join", {{{end, end + 7, ""}}}, 2, 1003},
      {"a header comes in the middle", {{{end - 140, end - 140, "[mid]\n"}}}, 4, 1003},
      {"the next header is cut", {{{end - 2, end + 1, "=\n"}}}, 2, 1003},
      {"the section deleted", {{{4, end, ""}}}, 2, 3},
      {"its header renamed", {{{4, 9, "[BIG]"}}}, 3, 1003},
      {"a new section at the end", {{{size, size, "\r\n[new]\r\nk=v\r\n"}}}, 4, 1004},
  };
  std::mt19937 random(8);
  for (const auto& c : cases) RunCase(c.what, big, c.steps, c.sections, c.keyLines, random);
}

// The mark fills bytes 0 to 2, "[a]" 3 to 5 and its CR LF 6 and 7, hence a key start of 8. With
// [a] at indexes 0 and 2, a scan by name must give the first and LastSectionIndex the second.
TEST(Document, NamesSectionsByIndexAndFindsTheLastOfAName) {
  Document document("\xEF\xBB\xBF[a]\r\nk=1\r\n[]\n[a]\nk=2\n[b=c]");
  EXPECT_EQ(document.SectionCount(), 4);
  EXPECT_EQ(document.SectionName(0), "a");
  EXPECT_EQ(document.SectionName(1), "");
  EXPECT_EQ(document.SectionName(3), "b=c");
  EXPECT_EQ(document.SectionName(4), std::nullopt);
  EXPECT_EQ(document.SectionName(-1), std::nullopt);
  EXPECT_EQ(document.LastSectionIndex("a"), 2);
  EXPECT_EQ(document.LastSectionIndex("b=c"), 3);
  EXPECT_EQ(document.LastSectionIndex("A"), -1);
  const std::string a = "a", k = "k";
  const SectionFacts facts = document.Scan(SectionRef::ByName(a), {.key = &k});
  EXPECT_EQ(facts.headerStart, 3u);  // the first [a], after the mark
  EXPECT_EQ(facts.key.start, 8u);
}

TEST(Document, KeepsItsAnswersWhenMoved) {
  Document first("[a]\nk=v\n");  // short enough to sit inside a std::string
  Document second(std::move(first));
  // A short string's characters lie inside the object, so moving it puts them at a new address.
  // Giving `first` new content shows whether `second` still looks into the old place: it would
  // then see "[b]".
  first = Document("[b]\n");
  std::mt19937 random(1);
  ExpectSameAnswers(second, "[a]\nk=v\n", random);
  ExpectSameAnswers(first, "[b]\n", random);
}

// ---------------------------------------------------------------------------
// Random files and random changes

// A line of a small INI file, drawn from the kinds the line model cares about.
std::string RandomLine(std::mt19937& random) {
  static const char* const kNames[] = {"a", "b", "", "a=b", "x", "A"};
  static const char* const kKeys[] = {"k", "j", "", "a", "k1", "[a", "k\r"};
  const auto name = [&] { return std::string(kNames[random() % std::size(kNames)]); };
  const auto key = [&] { return std::string(kKeys[random() % std::size(kKeys)]); };
  // Half the draws are key lines and two in twelve are headers. The rest are near misses: a blank
  // line, a note, a header with text after it and a bare '['.
  switch (random() % 12) {
    case 0: case 1: return "[" + name() + "]";
    case 2: return "";
    case 3: return "; note";
    case 4: return "[" + name() + "]x";
    case 5: return "[";
    default: return key() + "=" + std::to_string(random() % 100);
  }
}

const char* RandomTerminator(std::mt19937& random) {
  switch (random() % 10) {
    case 0: return "\r";  // a lone CR: the line goes on
    case 1: case 2: case 3: return "\r\n";
    default: return "\n";
  }
}

// A small file of random lines; sometimes with a section long enough to
// span many chunks.
std::string RandomText(std::mt19937& random, bool big) {
  std::string text = random() % 5 == 0 ? "\xEF\xBB\xBF" : "";
  const int lines = static_cast<int>(random() % 14);
  // The long section may come before any of the lines or after the last, so the loop runs one turn
  // beyond them and adds a line only while i < lines. Without a long section, -1 matches no turn.
  const int bigAt = big ? static_cast<int>(random() % (lines + 1)) : -1;
  for (int i = 0; i <= lines; ++i) {
    if (i == bigAt) {
      text += "[big]\r\n";
      const int keys = 900 + static_cast<int>(random() % 1500);
      for (int k = 0; k < keys; ++k) {
        // About one line in 50 is blank and one in 20 ends in LF alone, so line lengths vary.
        // Drawing from 3000 names makes repeated keys likely.
        text += (random() % 50 ? "key" + std::to_string(random() % 3000) + "=value" : "") +
                std::string(random() % 20 ? "\r\n" : "\n");
      }
    }
    if (i < lines) text += RandomLine(random) + RandomTerminator(random);
  }
  if (random() % 3 == 0) text += RandomLine(random);  // no terminator
  return text;
}

// A change of the kinds routines make, planned from the Document's answers,
// or an arbitrary one.
std::vector<Splice> RandomChange(Document& document, const std::string& bytes,
                                 std::mt19937& random) {
  const Names names = NamesIn(bytes);
  const std::string section = names.sections[random() % names.sections.size()];
  std::string key = names.keys[random() % names.keys.size()];
  // A key holding '=' or starting with '[' would not read back as the same key once written:
  // "k=v=5" has the key "k". Such names are swapped for a plain one before a change is planned.
  if (key.find_first_of("=\n") != std::string::npos || key.starts_with('[')) key = "new";
  const std::string value = random() % 4 ? std::to_string(random() % 1000) : "";
  const SectionRef ref = SectionRef::ByName(section);
  const auto plan = [&](const std::string* k, const std::string* v) -> std::vector<Splice> {
    const inifile::StoreChange change =
        inifile::ScanAndPlanStoreChange(document, &document, section, k, v);
    // When there is nothing to change, such as deleting an absent key, the list is empty. The
    // caller still applies it, which checks that an empty change leaves all answers as they were.
    if (!change.change) return {};
    return {change.splice};
  };
  switch (random() % 8) {
    case 0: case 1: return plan(&key, &value);  // set-value or empty-value
    case 2: return plan(&key, nullptr);         // delete-key
    case 3: return plan(nullptr, nullptr);      // delete-section
    case 4: {                                   // a key renamed where it stands
      const SectionFacts facts = document.Scan(ref, {.key = &key});
      if (!facts.key.found) return {};
      // Replaces only the name and leaves '=' and the value alone: with "k=1" at offset 8 and the
      // value "12", the splice {8, 9, "renamed12"} gives "renamed12=1".
      return {{facts.key.start, facts.key.start + key.size(), "renamed" + value}};
    }
    case 5: {  // a header renamed, and the lines up to its first key line dropped
      const SectionFacts facts = document.Scan(ref, {.keyIndex = 0});
      if (!facts.found) return {};
      // The 2 stands for the brackets: a section "a" at offset 3 is replaced from 3 to 6. The
      // header's terminator stays, and the second splice starts after it at headerEnd, so the two
      // keep the order Spliced needs.
      std::vector<Splice> splices{
          {facts.headerStart, facts.headerStart + section.size() + 2, "[" + value + "]"}};
      if (facts.keyIndexFound) {
        // A query by index gives only the key's name, so a second scan by that name finds where
        // its line ends.
        const SectionFacts first = document.Scan(ref, {.key = &facts.keyNameAtIndex});
        splices.push_back({facts.headerEnd, first.key.end, ""});
      }
      return splices;
    }
    default: {  // up to three arbitrary splices of bytes the line model cares about
      static const char* const kBits[] = {"\n", "\r", "\r\n", "[", "]", "=", "k", "[a]\n",
                                          "\xEF\xBB\xBF", "x=1\r\n", ""};
      std::vector<std::uint64_t> offsets;
      const int count = 1 + static_cast<int>(random() % 3);
      // Offsets are drawn first, sorted and then paired, which yields splices in order without
      // overlap. Draws of 9, 3, 7, 3 become {3, 3}, a pure insertion, and {7, 9}, a replacement.
      // The + 1 allows the end of the file, so bytes can be appended.
      for (int i = 0; i < 2 * count; ++i) offsets.push_back(random() % (bytes.size() + 1));
      std::sort(offsets.begin(), offsets.end());
      std::vector<Splice> splices;
      for (int i = 0; i < count; ++i) {
        std::string insert;
        for (int n = static_cast<int>(random() % 3); n > 0; --n) {
          insert += kBits[random() % std::size(kBits)];
        }
        splices.push_back({offsets[2 * i], offsets[2 * i + 1], insert});
      }
      // Only the last splice may run to the end, since any after it would overlap.
      if (random() % 8 == 0) splices.back().to = inifile::npos;
      return splices;
    }
  }
}

TEST(Document, AnswersAsTheWalkerThroughRandomChanges) {
  for (std::uint32_t seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE(seed);
    // Each seed gets its own engine, so the seed named in the trace repeats its file and changes
    // without running those before it.
    std::mt19937 random(seed);
    const bool big = seed % 6 == 0;
    std::string bytes = RandomText(random, big);
    Document document(bytes);
    ExpectSameAnswers(document, bytes, random, big ? Scans::kSample : Scans::kEverySection);
    // Every sixth seed, 50 of the 300, has a long section and gets more steps with sampled checks,
    // because asking about every section there would cost much more. The first failure ends the
    // steps and then the seeds, as later answers would rest on a state already wrong.
    for (int step = 0; step < (big ? 60 : 25) && !HasFailure(); ++step) {
      const std::vector<Splice> splices = RandomChange(document, bytes, random);
      document.Apply(splices);
      bytes = Spliced(bytes, splices);
      ExpectSameAnswers(document, bytes, random, big ? Scans::kSample : Scans::kEverySection);
    }
    if (HasFailure()) break;
  }
}

// Many edits of one large section, checked as they go: set-values of new
// and existing keys and deletions in random order, then deletions of nearly
// all its keys, so its chunks grow, split, shrink and join.
TEST(Document, AnswersAsTheWalkerThroughManyEditsOfOneSection) {
  std::mt19937 random(11);
  std::string bytes = "; top\n[first]\nk=1\n[big]\r\n";
  for (int k = 0; k < 3000; ++k) bytes += "key" + std::to_string(k) + "=" + std::to_string(k) + "\r\n";
  bytes += "\r\n[last]\nk=2\n";
  Document document(bytes);
  const std::string section = "big";
  // Checks the one scan the edit depends on, then makes the edit. PutStoreChange has to update the
  // document itself, so there is no Apply here and only `bytes` needs the splice; when it returns
  // none, both stay as they are. The ASSERT leaves just this lambda, so the loops test
  // HasFailure().
  const auto edit = [&](const std::string& key, const std::string* value) {
    const SectionQuery query{.key = &key};
    const SectionFacts facts = document.Scan(SectionRef::ByName(section), query);
    ASSERT_TRUE(SamePromise(facts, WalkerScan(bytes, SectionRef::ByName(section), query), query));
    if (const auto splice = inifile::PutStoreChange(document, section, &key, value)) {
      bytes = Spliced(bytes, {*splice});
    }
  };
  for (int step = 0; step < 3000 && !HasFailure(); ++step) {
    const std::string value = std::to_string(step);
    // The file starts with key0 to key2999, so about a quarter of the draws name a key it did not
    // begin with. Two edits in three set a value; the rest pass null, which deletes.
    edit("key" + std::to_string(random() % 4000), random() % 3 ? &value : nullptr);
    if (step % 100 == 0) ExpectSameAnswers(document, bytes, random, Scans::kSample);
  }
  std::vector<int> keys(4000);
  for (int k = 0; k < 4000; ++k) keys[k] = k;
  std::shuffle(keys.begin(), keys.end(), random);
  // Tries 3980 of the 4000 names in shuffled order and leaves 20 alone, so the section ends with
  // at most 20 keys. Names already gone are asked for too and must change nothing.
  for (std::size_t i = 0; i + 20 < keys.size() && !HasFailure(); ++i) {
    edit("key" + std::to_string(keys[i]), nullptr);
    if (i % 100 == 0) ExpectSameAnswers(document, bytes, random, Scans::kSample);
  }
  ExpectSameAnswers(document, bytes, random, Scans::kEveryKey);
}

}  // namespace
