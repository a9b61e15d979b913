// Tests for the INI toolkit: line tests, scans, checks, queries and edits.
#include "ini.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>

#include <gtest/gtest.h>

#include "box_recorder.h"
#include "routines.h"
#include "fault.h"
#include "filechange.h"
#include "inifile.h"
#include "temp_dir.h"
#ifndef _WIN32
#include "loop_mount.h"
#endif

namespace {

// Boxes as "title|text", CR LF shown as "\n".
std::vector<std::string> Shown(const BoxRecorder& recorder) {
  std::vector<std::string> shown;
  for (const auto& box : recorder.boxes) {
    std::string text = box.text;
    // Searching from the start after each replacement ends because every pass shortens the text by
    // one character. A CR CR LF run also collapses fully: the first pass leaves CR LF, and the
    // next pass finds that and leaves LF.
    for (auto at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n"))
      text.replace(at, 2, "\n");
    shown.push_back(box.title + "|" + text);
  }
  return shown;
}

// This tail is compared character for character with what the toolkit shows, spelling included, so
// a change on either side must be made on the other as well. The index boxes do not carry it.
const std::string kVerify = "\nVerify spelling and capitilization is correct.  Case-sensative.";

// The routine name sits inside the text, so an expected box also pins which routine raised it.
// SectionBox("Beta", "KeyExists") gives "Section Not Found.|Section, Beta, Not Found.
// ~(KeyExists)" followed by kVerify.
std::string SectionBox(const std::string& name, const std::string& routine) {
  return "Section Not Found.|Section, " + name + ", Not Found. ~(" + routine + ")" + kVerify;
}
std::string KeyBox(const std::string& name, const std::string& routine) {
  return "Key Not Found.|Key, " + name + ", Not Found. ~(" + routine + ")" + kVerify;
}
// The kind is "Section" or "Key" and the index may be negative: IndexBox(-1, "Key", "GetKey")
// gives "Invalid Index Number.|-1, not a valid Key Index Number. ~(GetKey)".
std::string IndexBox(int index, const std::string& kind, const std::string& routine) {
  return "Invalid Index Number.|" + std::to_string(index) + ", not a valid " + kind +
         " Index Number. ~(" + routine + ")";
}

// The two overloads turn flags and numbers into strings so that one table can hold calls of
// different result types. A 16-bit result promotes to int and takes the integer overload, not this
// one.
std::string Str(bool b) { return b ? "true" : "false"; }
std::string Str(std::int32_t n) { return std::to_string(n); }

}  // namespace

// The cases fix two independent rules. A section line has [ as its first and ] as its last
// character, with at least those two characters, so " [a]" and "[a] " fail while "[a]b]" passes. A
// key line holds an = anywhere, so a comment such as ";a=1" counts, and "[a=b]" is both at once.
TEST(LineTests, ClassifySectionAndKeyLines) {
  const struct {
    std::string line;
    bool section, key;
  } cases[] = {
      {"", false, false},     {"[", false, false},     {"]", false, false},
      {"[]", true, false},    {"[a]", true, false},    {"[a=b]", true, true},
      {"[a]b]", true, false}, {"[a", false, false},    {" [a]", false, false},
      {"[a] ", false, false}, {"=", false, true},      {"=1", false, true},
      {"a=1", false, true},   {";a=1", false, true},   {"a", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("line: " + c.line);
    EXPECT_EQ(ini::IsSectionLine(c.line), c.section);
    EXPECT_EQ(ini::IsKeyLine(c.line), c.key);
  }
}

// The scans must give the same answers whatever the line ends are and whether or not the last line
// is terminated. A byte-order mark before the first header is passed over, while a space there
// stops the line from being a header.
TEST(Scans, ReadEveryFileShapeAlike) {
  const struct {
    const char* name;
    std::string bytes;
    // Key lines are counted over the whole file, before the first header too: "x=1\r\n[Alpha]" has
    // one section and one key line, although that key belongs to no section.
    std::int32_t sections, keyLines;
    bool alphaExists;
  } cases[] = {
      {"zero bytes", "", 0, 0, false},
      {"lone CR LF", "\r\n", 0, 0, false},
      {"final CR LF", "[Alpha]\r\na=1\r\n", 1, 1, true},
      {"no final terminator", "[Alpha]\r\na=1", 1, 1, true},
      {"LF only", "[Alpha]\na=1\n[B]\n", 2, 1, true},
      {"byte-order mark before the first header", "\xEF\xBB\xBF[Alpha]\r\n", 1, 0, true},
      {"space before the header", " [Alpha]\r\n", 0, 0, false},
      {"header as last line without terminator", "x=1\r\n[Alpha]", 1, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // The recorder must exist before the calls, as it is what shows that a scan finding nothing
    // raises no box.
    BoxRecorder boxes;
    const std::string path = dir.Write("f.ini", c.bytes);
    EXPECT_EQ(ini::NumSections(path), c.sections);
    EXPECT_EQ(ini::NumKeyLines(path), c.keyLines);
    EXPECT_EQ(ini::SectionExists(path, "Alpha"), c.alphaExists);
    EXPECT_TRUE(boxes.boxes.empty());
  }
}

// 40000 is above 32767, the largest signed 16-bit number, so a count kept in that width could not
// come out right here.
TEST(Scans, CountPast16Bits) {
  TempDir dir;
  std::string bytes;
  // Each section is named after its own index, so a lookup by index can be checked without a
  // second list.
  for (int i = 0; i < 40000; ++i) bytes += "[S" + std::to_string(i) + "]\r\nk=1\r\n";
  const std::string path = dir.Write("big.ini", bytes);
  EXPECT_EQ(ini::NumSections(path), 40000);
  EXPECT_EQ(ini::NumKeyLines(path), 40000);
  // 32767 is the highest index that a signed 16-bit parameter can carry, and the name found there
  // must be S32767.
  EXPECT_EQ(ini::GetSection(path, 32767), "S32767");
}

// A file holding the awkward lines the toolkit must get right. Section lines,
// by index: 0 [Alpha], 1 [], 2 [a=b], 3 [Alpha] again, 4 [Gamma].
const char kFixture[] =
    ";top=comment\r\n"
    "[Alpha]\r\n"
    "Speed=5\r\n"
    "key = value\n"
    ";note=x\r\n"
    "\r\n"
    "=x\r\n"
    "[]\r\n"
    "Empty=\r\n"
    " [Beta] \r\n"
    "Owner=USSR\r\n"
    "[a=b]\r\n"
    "Cost=1\r\n"
    "[Alpha]\r\n"
    "Later=2\r\n"
    "[Gamma]";

// Lookups by name do not agree on repeated headers. NumKeys, KeyExists and GetKeyValue stop at the
// first [Alpha], while GetSectionIndex answers 3, the last one. The fixture's 10 key lines include
// two comments, the nameless "=x" and the header "[a=b]". A spaced " [Beta] " ends no section, so
// [] runs on through Owner and has 2 keys.
TEST(Queries, AnswerOnTheFixtureWithTheirBoxes) {
  using Call = std::function<std::string(const std::string&)>;
  using V = std::vector<std::string>;
  const struct {
    const char* name;
    Call call;
    // A failed index lookup returns "0", which is also a valid index, so the box is the one thing
    // in a row that tells the two apart.
    std::string result;
    // An empty list means that no box may appear. A missing key is silent in KeyExists and
    // GetKeyValue but raises a box in GetKeyIndex. GetKeyValue on a missing section shows a box
    // that names KeyExists, so the routine in the text is not always the one called.
    V boxes;
  } cases[] = {
      {"NumSections", [](auto& p) { return Str(ini::NumSections(p)); }, "5", {}},
      {"NumKeyLines", [](auto& p) { return Str(ini::NumKeyLines(p)); }, "10", {}},
      {"SectionExists", [](auto& p) { return Str(ini::SectionExists(p, "Alpha")); }, "true", {}},
      {"SectionExists case", [](auto& p) { return Str(ini::SectionExists(p, "alpha")); }, "false", {}},
      {"SectionExists prefix", [](auto& p) { return Str(ini::SectionExists(p, "Alph")); }, "false", {}},
      {"SectionExists []", [](auto& p) { return Str(ini::SectionExists(p, "")); }, "true", {}},
      {"SectionExists spaced", [](auto& p) { return Str(ini::SectionExists(p, "Beta")); }, "false", {}},

      {"GetSection 0", [](auto& p) { return ini::GetSection(p, 0); }, "Alpha", {}},
      {"GetSection []", [](auto& p) { return ini::GetSection(p, 1); }, "", {}},
      {"GetSection [a=b]", [](auto& p) { return ini::GetSection(p, 2); }, "a=b", {}},
      {"GetSection repeat", [](auto& p) { return ini::GetSection(p, 3); }, "Alpha", {}},
      {"GetSection past end", [](auto& p) { return ini::GetSection(p, 5); }, "",
       {IndexBox(5, "Section", "GetSection")}},
      {"GetSection negative", [](auto& p) { return ini::GetSection(p, -1); }, "",
       {IndexBox(-1, "Section", "GetSection")}},

      {"GetSectionIndex last header", [](auto& p) { return Str(ini::GetSectionIndex(p, "Alpha")); }, "3", {}},
      {"GetSectionIndex []", [](auto& p) { return Str(ini::GetSectionIndex(p, "")); }, "1", {}},
      {"GetSectionIndex missing", [](auto& p) { return Str(ini::GetSectionIndex(p, "Beta")); }, "0",
       {SectionBox("Beta", "GetSectionIndex")}},

      {"NumKeys first header only", [](auto& p) { return Str(ini::NumKeys(p, "Alpha")); }, "4", {}},
      {"NumKeys past a spaced header", [](auto& p) { return Str(ini::NumKeys(p, "")); }, "2", {}},
      {"NumKeys header last line", [](auto& p) { return Str(ini::NumKeys(p, "Gamma")); }, "0", {}},

      {"KeyExists", [](auto& p) { return Str(ini::KeyExists(p, "Alpha", "Speed")); }, "true", {}},
      {"KeyExists whole name only", [](auto& p) { return Str(ini::KeyExists(p, "Alpha", "Spee")); }, "false", {}},
      {"KeyExists case", [](auto& p) { return Str(ini::KeyExists(p, "Alpha", "speed")); }, "false", {}},
      {"KeyExists blanks kept", [](auto& p) { return Str(ini::KeyExists(p, "Alpha", "key ")); }, "true", {}},
      {"KeyExists empty key finds =x", [](auto& p) { return Str(ini::KeyExists(p, "Alpha", "")); }, "true", {}},
      {"KeyExists empty key needs =x", [](auto& p) { return Str(ini::KeyExists(p, "a=b", "")); }, "false", {}},
      {"KeyExists first header only", [](auto& p) { return Str(ini::KeyExists(p, "Alpha", "Later")); }, "false", {}},
      {"KeyExists [a=b] ends a section", [](auto& p) { return Str(ini::KeyExists(p, "", "[a")); }, "false", {}},
      {"KeyExists in [a=b]", [](auto& p) { return Str(ini::KeyExists(p, "a=b", "Cost")); }, "true", {}},
      {"KeyExists missing section", [](auto& p) { return Str(ini::KeyExists(p, "Beta", "x")); }, "false",
       {SectionBox("Beta", "KeyExists")}},

      {"KeyExists2 repeated name", [](auto& p) { return Str(ini::KeyExists2(p, 3, "Later")); }, "true", {}},
      {"KeyExists2 other header", [](auto& p) { return Str(ini::KeyExists2(p, 0, "Later")); }, "false", {}},
      {"KeyExists2 negative", [](auto& p) { return Str(ini::KeyExists2(p, -1, "Speed")); }, "false",
       {IndexBox(-1, "Section", "KeyExists2")}},

      {"GetKeyValue", [](auto& p) { return ini::GetKeyValue(p, "Alpha", "Speed"); }, "5", {}},
      {"GetKeyValue blanks kept", [](auto& p) { return ini::GetKeyValue(p, "Alpha", "key "); }, " value", {}},
      {"GetKeyValue empty key", [](auto& p) { return ini::GetKeyValue(p, "Alpha", ""); }, "x", {}},
      {"GetKeyValue no prefix match", [](auto& p) { return ini::GetKeyValue(p, "Alpha", "Spee"); }, "", {}},
      {"GetKeyValue header last line", [](auto& p) { return ini::GetKeyValue(p, "Gamma", "x"); }, "", {}},
      {"GetKeyValue missing section", [](auto& p) { return ini::GetKeyValue(p, "Nope", "x"); }, "",
       {SectionBox("Nope", "KeyExists")}},

      {"GetKey", [](auto& p) { return ini::GetKey(p, "Alpha", 1); }, "key ", {}},
      {"GetKey comment with =", [](auto& p) { return ini::GetKey(p, "Alpha", 2); }, ";note", {}},
      {"GetKey =x", [](auto& p) { return ini::GetKey(p, "Alpha", 3); }, "", {}},
      {"GetKey past count", [](auto& p) { return ini::GetKey(p, "Alpha", 4); }, "",
       {IndexBox(4, "Key", "GetKey")}},
      {"GetKey negative", [](auto& p) { return ini::GetKey(p, "Alpha", -1); }, "",
       {IndexBox(-1, "Key", "GetKey")}},

      {"GetKey2 repeated name", [](auto& p) { return ini::GetKey2(p, 3, 0); }, "Later", {}},
      {"GetKey2 counts its own section", [](auto& p) { return ini::GetKey2(p, 3, 1); }, "",
       {IndexBox(1, "Key", "GetKey2")}},
      {"GetKey2 no keys", [](auto& p) { return ini::GetKey2(p, 4, 0); }, "",
       {IndexBox(0, "Key", "GetKey2")}},
      {"GetKey2 bad section", [](auto& p) { return ini::GetKey2(p, 9, 0); }, "",
       {IndexBox(9, "Section", "GetKey2")}},

      {"GetKeyIndex", [](auto& p) { return Str(ini::GetKeyIndex(p, "Alpha", ";note")); }, "2", {}},
      {"GetKeyIndex missing key", [](auto& p) { return Str(ini::GetKeyIndex(p, "Alpha", "Later")); }, "0",
       {KeyBox("Later", "GetKetIndex")}},
      {"GetKeyIndex2", [](auto& p) { return Str(ini::GetKeyIndex2(p, 1, "Owner")); }, "1", {}},
      {"GetKeyIndex2 own section only", [](auto& p) { return Str(ini::GetKeyIndex2(p, 3, "Speed")); }, "0",
       {KeyBox("Speed", "GetKetIndex2")}},
  };
  // One file serves the whole table because queries must not write. The comparison after the loop
  // holds them to that.
  TempDir dir;
  const std::string path = dir.Write("fixture.ini", kFixture);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh recorder per row keeps the boxes of one query out of the next row's list.
    BoxRecorder boxes;
    EXPECT_EQ(c.call(path), c.result);
    EXPECT_EQ(Shown(boxes), c.boxes);
  }
  EXPECT_EQ(TempDir::Read(path), kFixture);
}

// The section, key and index checks take the end of their message from the caller, routine name
// included, and put the name or number in front of it. A caller that words its tail differently
// therefore changes the box, which is why these rows spell the tails out in full.
TEST(Checks, ShowExactBoxes) {
  TempDir dir;
  const std::string path = dir.Write("a.ini", "[S]\r\nk=1\r\n");
  const std::string missing = dir.File("missing.ini");
  // A directory carries the name of an INI file here, so a check that asked merely whether the
  // path exists would pass it. FileCheck must answer as for a missing file.
  std::filesystem::create_directory(dir.File("folder.ini"));
  const struct {
    const char* name;
    // The lambdas hold references to dir, path and missing, which are declared before the table
    // and so outlive it.
    std::function<bool()> check;
    std::string box;
    // The two file rows expect 16 and the section, key and index rows 64. The style is compared
    // apart from the text because Shown leaves it out.
    int style;
  } cases[] = {
      {"file", [&] { return ini::FileCheck(missing); }, "File Not Found|" + missing + " not found.", 16},
      {"directory", [&] { return ini::FileCheck(dir.File("folder.ini")); },
       "File Not Found|" + dir.File("folder.ini") + " not found.", 16},
      {"section", [&] { return ini::SectionCheck(path, "s", ", Not Found. ~(DeleteSection)"); },
       SectionBox("s", "DeleteSection"), 64},
      {"key", [&] { return ini::KeyCheck(path, "S", "K", ", Not Found. ~(DeleteKey)"); },
       KeyBox("K", "DeleteKey"), 64},
      {"section index", [&] { return ini::SectionIndexCheck(path, 1, ", not a valid Section Index Number. ~(GetSection)"); },
       IndexBox(1, "Section", "GetSection"), 64},
      {"key index", [&] { return ini::KeyIndexCheck(path, "S", 1, ", not a valid Key Index Number. ~(GetKey)"); },
       IndexBox(1, "Key", "GetKey"), 64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BoxRecorder boxes;
    EXPECT_FALSE(c.check());
    EXPECT_EQ(Shown(boxes), std::vector<std::string>{c.box});
    // This has to stop the test on failure, because the next statement reads the first element and
    // an empty list has none.
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].style, c.style);
  }
}

// Two calls give four boxes, since neither check stops after the file box. The routines in the
// next test do stop there and show one box each.
TEST(Checks, ByIndexOnAMissingFileShowTheFileBoxFirst) {
  TempDir dir;
  const std::string missing = dir.File("missing.ini");
  BoxRecorder boxes;
  EXPECT_FALSE(ini::KeyCheck2(missing, 0, "k", ", Not Found. ~(GetKetIndex2)"));
  EXPECT_FALSE(ini::KeyIndexCheck2(missing, 0, 0, ", not a valid Key Index Number. ~(GetKey2)"));
  // Each check's own box follows the file box, as when the check is called alone.
  EXPECT_EQ(Shown(boxes), (std::vector<std::string>{
                              "File Not Found|" + missing + " not found.",
                              KeyBox("k", "GetKetIndex2"),
                              "File Not Found|" + missing + " not found.",
                              IndexBox(0, "Key", "GetKey2"),
                          }));
}

// The five calls cover a scan, a lookup, a value read, an access by index and an edit. Each
// returns its empty result: 0, false or an empty string.
TEST(Checks, MissingFileStopsEveryRoutineAtTheFileCheck) {
  TempDir dir;
  const std::string missing = dir.File("missing.ini");
  BoxRecorder boxes;
  EXPECT_EQ(ini::NumSections(missing), 0);
  EXPECT_FALSE(ini::SectionExists(missing, "S"));
  EXPECT_EQ(ini::ProfileGet(missing, "S", "k"), "");
  EXPECT_EQ(ini::GetKey2(missing, 0, 0), "");
  EXPECT_EQ(ini::RenameKey(missing, "S", "a", "b"), 0);
  // Five calls and five boxes mean that no routine went on to a section, key or index check after
  // the file check had failed.
  EXPECT_EQ(boxes.boxes.size(), 5u);
  for (const auto& box : boxes.boxes) EXPECT_EQ(box.title, "File Not Found");
  // An empty directory shows that neither the queries nor RenameKey created the file they were
  // asked about.
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{});
}

// A file that exists but cannot be read is not reported like a missing one. The error leaves the
// routine as std::system_error, from queries and edits alike, so a caller must be ready for an
// exception besides the 0 and the box of an ordinary refusal.
TEST(ReadFailures, ReachTheCallerWithNoBoxAndNoChange) {
  const std::string before = "[S]\r\nk=1\r\n[T]\r\n";
  // The routines return integers of different widths. Wrapping them as functions returning int
  // lets one loop run them.
  const std::function<int(const std::string&)> calls[] = {
      [](auto& p) { return ini::GetKeyIndex(p, "T", "k"); },
      [](auto& p) { return ini::NumKeyLines(p); },
      [](auto& p) { return ini::DeleteKey(p, "S", "k"); },
      [](auto& p) { return ini::RenameSection(p, "T", "U"); },
  };
  for (std::size_t i = 0; i < std::size(calls); ++i) {
    SCOPED_TRACE(i);
    TempDir dir;
    BoxRecorder boxes;
    const std::string path = dir.Write("a.ini", before);
    {
      // The fault lives in its own block so that it is gone before the file is read back for the
      // comparison.
      const platform::ScopedFault fault({platform::Call::Read, EIO});
      EXPECT_THROW(calls[i](path), std::system_error);
    }
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(TempDir::Read(path), before);
    // A leftover working file beside a.ini would show up in this listing.
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"a.ini"});
  }
}

TEST(Queries, CountsPast32BitsRaiseInsteadOfWrapping) {
  // NumSections and NumKeyLines count in 64 bits and narrow through this.
  EXPECT_EQ(ini::detail::To32(INT32_MAX, "the count"), INT32_MAX);
  // The 64-bit cast has to come before the addition: INT32_MAX + 1 in plain int would overflow,
  // which is undefined behaviour.
  EXPECT_THROW(ini::detail::To32(std::int64_t{INT32_MAX} + 1, "the count"), std::overflow_error);
  EXPECT_EQ(ini::detail::To16(INT16_MAX, "the count"), INT16_MAX);
  // No cast is needed here, since the sum is worked out in int and gives 32768, one more than 16
  // bits can hold.
  EXPECT_THROW(ini::detail::To16(INT16_MAX + 1, "the count"), std::overflow_error);
}

// The limit applies to the result and not to the size of the section. With keys k0 to k39999, the
// count 40000 and the index 39999 raise std::overflow_error, while index 32767 is still returned.
TEST(Queries, SixteenBitResultsRaiseInsteadOfWrapping) {
  TempDir dir;
  std::string bytes = "[S]\r\n";
  for (int i = 0; i < 40000; ++i) bytes += "k" + std::to_string(i) + "=1\r\n";
  const std::string path = dir.Write("big.ini", bytes);
  EXPECT_THROW(ini::NumKeys(path, "S"), std::overflow_error);
  EXPECT_THROW(ini::GetKeyIndex(path, "S", "k39999"), std::overflow_error);
  EXPECT_EQ(ini::GetKeyIndex(path, "S", "k32767"), 32767);
  // GetKey works on the very section whose key count NumKeys cannot return, so its test of the
  // index must not depend on that 16-bit count.
  EXPECT_EQ(ini::GetKey(path, "S", 32767), "k32767");
}

// A rename also tidies the file. Empty lines at the very top go, and so do those right after the
// renamed header, unless nothing else follows, in which case one stays: "[Old]\r\n\r\n\r\n" ends
// as "[New]\r\n\r\n". Other lines keep their own CR LF or LF. A last line without a terminator
// gets one of the kind used before it, so "\n\n[Old]" becomes "[New]\n" although both earlier
// lines are dropped.
TEST(RenameSection, RewritesTheFileAsDescribed) {
  const struct {
    const char* name;
    std::string before, oldName, newName, after;
  } cases[] = {
      {"empty lines at the top and after the header dropped",
       "\r\n\r\n[Old]\r\n\r\nk=1\r\n", "Old", "New", "[New]\r\nk=1\r\n"},
      {"empty lines elsewhere kept", "a=1\r\n\r\n[Old]\r\nk=1\r\n\r\n\r\n[Z]\r\n", "Old", "New",
       "a=1\r\n\r\n[New]\r\nk=1\r\n\r\n\r\n[Z]\r\n"},
      {"only empty lines after the header", "[A]\r\n[Old]\r\n\r\n\r\n", "Old", "New",
       "[A]\r\n[New]\r\n\r\n"},
      {"header as the last line", "[A]\r\nx=1\r\n[Old]", "Old", "New", "[A]\r\nx=1\r\n[New]\r\n"},
      {"LF lines keep LF; the last line gets its neighbour's", "[Old]\nk=1\n[B]\nz=2", "Old",
       "New", "[New]\nk=1\n[B]\nz=2\n"},
      {"mixed terminators each kept", "a=1\n\r\n[Old]\r\n\n\nk=1\n[B]\r\nz=2", "Old", "New",
       "a=1\n\r\n[New]\r\nk=1\n[B]\r\nz=2\r\n"},
      {"LF header as the last line", "\n\n[Old]", "Old", "New", "[New]\n"},
      {"only empty LF lines after the header", "[Old]\n\n\r\n", "Old", "New", "[New]\n\n"},
      {"first of two headers only", "[Old]\r\na=1\r\n[Old]\r\nb=2\r\n", "Old", "New",
       "[New]\r\na=1\r\n[Old]\r\nb=2\r\n"},
      {"empty new name", "[Old]\r\na=1\r\n", "Old", "", "[]\r\na=1\r\n"},
      {"byte-order mark kept", "\xEF\xBB\xBF[Old]\r\na=1\r\n", "Old", "New",
       "\xEF\xBB\xBF[New]\r\na=1\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    BoxRecorder boxes;
    const std::string path = dir.Write("a.ini", c.before);
    // The edits report success as 1 and refusal as 0.
    EXPECT_EQ(ini::RenameSection(path, c.oldName, c.newName), 1);
    EXPECT_EQ(TempDir::Read(path), c.after);
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"a.ini"});
  }
}

// Names are compared with case, so "old" is missing where "Old" exists. Renaming a section to its
// own name counts as a duplicate, because the section itself already holds that name.
TEST(RenameSection, RefusesWithOneBoxAndLeavesTheFile) {
  const std::string before = "[Old]\r\na=1\r\n[Other]\r\n";
  const struct {
    const char* name;
    // The expected text for the line break holds a written-out backslash r and backslash n, not
    // the control characters, so Shown leaves it alone. The NUL row gives its length of 3 because
    // a string built from the bare literal would end after "X".
    std::string oldName, newName, box;
  } cases[] = {
      {"missing section", "old", "New", SectionBox("old", "RenameSection")},
      {"new name taken", "Old", "Other", "Duplicate Section|Other allready exists.  ~(RenameSection)"},
      {"same name", "Old", "Old", "Duplicate Section|Old allready exists.  ~(RenameSection)"},
      {"line break in the new name", "Old", "A]\r\n[B",
       "Invalid Name.|Section name \"A]\\r\\n[B\" cannot be written: it holds a carriage return (CR)."},
      {"NUL in the new name", "Old", std::string("X\0Y", 3),
       "Invalid Name.|A name or value holding a NUL character cannot be written."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    BoxRecorder boxes;
    const std::string path = dir.Write("a.ini", before);
    EXPECT_EQ(ini::RenameSection(path, c.oldName, c.newName), 0);
    EXPECT_EQ(Shown(boxes), std::vector<std::string>{c.box});
    EXPECT_EQ(TempDir::Read(path), before);
  }
}

// Unlike RenameSection, these edits leave the other lines and the missing last terminator as they
// were: "[S]\nk=1\nm=2" becomes "[S]\nk=\nm=2". DeleteSection takes the first matching header with
// its keys and the empty lines up to the next header, and a second [S] stays. RenameKey changes
// the name where it stands, which keeps numbered lists in order.
TEST(KeyEdits, ChangeOnlyWhatTheyName) {
  // At 300 characters the value is longer than the 254 that ProfileGet returns. A rename that
  // carried the value over through ProfileGet would lose its last 46 characters.
  const std::string value300(300, 'v');
  const struct {
    const char* name;
    std::function<int(const std::string&)> call;
    std::string before, after;
  } cases[] = {
      {"DeleteSection first of two", [](auto& p) { return ini::DeleteSection(p, "S"); },
       "[A]\r\na=1\r\n[S]\r\nk=1\r\n\r\n[S]\r\nz=2\r\n", "[A]\r\na=1\r\n[S]\r\nz=2\r\n"},
      {"DeleteKey", [](auto& p) { return ini::DeleteKey(p, "S", "k"); },
       "[S]\r\nk=1\r\nm=2\r\n", "[S]\r\nm=2\r\n"},
      {"DeleteKeyValue", [](auto& p) { return ini::DeleteKeyValue(p, "S", "k"); },
       "[S]\r\nk=1\r\nm=2\r\n", "[S]\r\nk=\r\nm=2\r\n"},
      {"DeleteKeyValue on LF lines", [](auto& p) { return ini::DeleteKeyValue(p, "S", "k"); },
       "[S]\nk=1\nm=2", "[S]\nk=\nm=2"},
      {"RenameKey renames the line in place, value whole",
       [](auto& p) { return ini::RenameKey(p, "S", "k", "n"); },
       "[S]\r\nk=" + value300 + "\r\nm=2\r\n\r\n[T]\r\n", "[S]\r\nn=" + value300 + "\r\nm=2\r\n\r\n[T]\r\n"},
      {"RenameKey keeps a numbered list in order",
       [](auto& p) { return ini::RenameKey(p, "Types", "1", "9"); },
       "[Types]\n0=GI\n1=E1\n2=E2", "[Types]\n0=GI\n9=E1\n2=E2"},
      {"RenameKey of a name beginning with [", [](auto& p) { return ini::RenameKey(p, "S", "[x", "y"); },
       "[S]\r\n[x=2\r\n", "[S]\r\ny=2\r\n"},
      {"RenameKey of an empty value", [](auto& p) { return ini::RenameKey(p, "S", "k", "n"); },
       "[S]\r\nk=\r\n", "[S]\r\nn=\r\n"},
      {"RenameKey to the empty name", [](auto& p) { return ini::RenameKey(p, "S", "k", ""); },
       "[S]\r\nk=1\r\n", "[S]\r\n=1\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    BoxRecorder boxes;
    const std::string path = dir.Write("a.ini", c.before);
    EXPECT_EQ(c.call(path), 1);
    EXPECT_EQ(TempDir::Read(path), c.after);
    // A successful edit is silent. Comparing whole lists prints the unexpected box on failure,
    // where a bare emptiness test would not.
    EXPECT_EQ(Shown(boxes), std::vector<std::string>{});
  }
}

TEST(KeyEdits, RefuseWithOneBoxAndLeaveTheFile) {
  // ButtonList is there for the prefix rows: asking for "Button" must not touch it. The "=x" line
  // means that the empty key name is already taken, so renaming k to "" is refused here, while it
  // succeeds in a section without such a line.
  const std::string before = "[S]\r\nButtonList=a,b\r\nk=1\r\n=x\r\n[x=2\r\n";
  const struct {
    const char* name;
    std::function<int(const std::string&)> call;
    // A bare "Invalid Name.|" stands for any box with that title. The other rows are compared in
    // full. The row renaming zz to the existing k expects the missing-key box, so the old name is
    // checked before the new one.
    std::string box;
  } cases[] = {
      {"DeleteSection missing", [](auto& p) { return ini::DeleteSection(p, "s"); },
       SectionBox("s", "DeleteSection")},
      {"DeleteKey missing section", [](auto& p) { return ini::DeleteKey(p, "T", "k"); },
       SectionBox("T", "DeleteKey")},
      {"DeleteKey by prefix", [](auto& p) { return ini::DeleteKey(p, "S", "Button"); },
       KeyBox("Button", "DeleteKey")},
      {"DeleteKeyValue by prefix", [](auto& p) { return ini::DeleteKeyValue(p, "S", "Button"); },
       KeyBox("Button", "DeleteKeyValue")},
      {"RenameKey missing old key", [](auto& p) { return ini::RenameKey(p, "S", "zz", "k"); },
       KeyBox("zz", "RenameKey")},
      {"RenameKey onto itself", [](auto& p) { return ini::RenameKey(p, "S", "k", "k"); },
       "Duplicate Key.|k allready exists in the section, S.  ~(RenameKey)"},
      {"RenameKey onto an existing empty name", [](auto& p) { return ini::RenameKey(p, "S", "k", ""); },
       "Duplicate Key.| allready exists in the section, S.  ~(RenameKey)"},
      {"RenameKey to a name with =", [](auto& p) { return ini::RenameKey(p, "S", "k", "a=b"); },
       "Invalid Name.|"},
      {"ProfilePut with a line break", [](auto& p) { return ini::ProfilePut(p, "S", "k", "1\r\n[T]"); },
       "Invalid Name.|"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    BoxRecorder boxes;
    const std::string path = dir.Write("a.ini", before);
    EXPECT_EQ(c.call(path), 0);
    const auto shown = Shown(boxes);
    ASSERT_EQ(shown.size(), 1u);
    // The store's refusals are checked by title; the wording is the store's.
    if (c.box == "Invalid Name.|") {
      // With a start position of 0, rfind can match at the very beginning or not at all, which
      // makes this a test of the prefix.
      EXPECT_EQ(shown[0].rfind(c.box, 0), 0u) << shown[0];
    } else {
      EXPECT_EQ(shown[0], c.box);
    }
    EXPECT_EQ(TempDir::Read(path), before);
  }
}

// Six edits run against four faults, 24 pairs in all. Wherever the write breaks, the edit must
// return 0, show one box, and leave the old bytes with nothing beside them. Unlike a failed read,
// a failed write does not reach the caller as an exception.
TEST(KeyEdits, WriteFailureShowsWriteFailedAndLeavesTheFile) {
  const std::string before = "[S]\r\nk=1\r\n[T]\r\nz=1\r\n";
  const std::function<int(const std::string&)> calls[] = {
      [](auto& p) { return ini::ProfilePut(p, "S", "k", "2"); },
      [](auto& p) { return ini::DeleteSection(p, "S"); },
      [](auto& p) { return ini::DeleteKey(p, "S", "k"); },
      [](auto& p) { return ini::DeleteKeyValue(p, "S", "k"); },
      [](auto& p) { return ini::RenameKey(p, "S", "k", "n"); },
      [](auto& p) { return ini::RenameSection(p, "S", "U"); },
  };
  const struct {
    platform::Fault fault;
    // The box text is the path, a colon and a space, then this reason, so the message must say
    // which file failed and why.
    const char* reason;
  } faults[] = {
#ifdef _WIN32
      // Windows copies the old bytes through memory: its writes fail instead.
      {{platform::Call::Write, EIO, 0, true}, "Input/output error"},
      {{platform::Call::Write, ENOSPC, 0, true}, "No space left on device"},
#else
      {{platform::Call::Copy, EIO, 0, true}, "Input/output error"},
      {{platform::Call::Copy, ENOSPC, 0, true}, "No space left on device"},
#endif
      {{platform::Call::Sync, EIO}, "Input/output error"},
      {{platform::Call::Rename, EACCES}, "Permission denied"},
  };
  // The faults strike while bytes are carried over, at the sync and at the rename. A failure as
  // late as the rename must still leave the old file in place and clear away any working file.
  for (const auto& f : faults) {
    for (std::size_t i = 0; i < std::size(calls); ++i) {
      // testing::Message joins several values into one trace, so a failure names both the fault
      // and the edit.
      SCOPED_TRACE(testing::Message() << f.reason << ", call " << i);
      TempDir dir;
      BoxRecorder boxes;
      const std::string path = dir.Write("a.ini", before);
      // Declared outside the block so that the fault has ended before the result is checked and
      // the file is read back.
      int result;
      {
        const platform::ScopedFault fault(f.fault);
        result = calls[i](path);
      }
      EXPECT_EQ(result, 0);
      ASSERT_EQ(boxes.boxes.size(), 1u);
      EXPECT_EQ(boxes.boxes[0].title, "Write Failed");
      EXPECT_EQ(boxes.boxes[0].style, platform::kIconCritical);
      EXPECT_EQ(boxes.boxes[0].text, path + ": " + f.reason);
      EXPECT_EQ(TempDir::Read(path), before);
      EXPECT_EQ(dir.Entries(), std::vector<std::string>{"a.ini"});
    }
  }
  // A missing directory fails the same way for the one routine that runs no file check.
  TempDir dir;
  BoxRecorder boxes;
  // The directory "nope" does not exist. ProfilePut goes straight to the write, so the box is
  // "Write Failed" where other edits would say "File Not Found".
  EXPECT_EQ(ini::ProfilePut(dir.File("nope/a.ini"), "S", "k", "1"), 0);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].title, "Write Failed");
}

TEST(KeyEdits, ThatChangeNothingSucceedWhereNoWriteCouldBeMade) {
  // Another writer holds the file for longer than these edits wait. One that
  // finds the file already as asked succeeds without its turn, as the
  // store's forms do; one with something to change fails.
  TempDir dir;
  const std::string before = "[S]\r\nk=\r\n";
  const std::string path = dir.Write("a.ini", before);
  // This change stands for the other writer and keeps its turn on the file until it is reset
  // further down.
  auto other = std::make_unique<filechange::Change>(path);
  ASSERT_FALSE(other->error());
  // A short wait makes the one edit that really needs the turn give up after a tenth of a second.
  // It is a setting shared beyond this test, so it has to be set again before the end.
  filechange::SetTurnWait(std::chrono::milliseconds(100));
  BoxRecorder boxes;
  // The value of k is already empty, so there is nothing to write and the edit succeeds without
  // the turn.
  EXPECT_EQ(ini::DeleteKeyValue(path, "S", "k"), 1);
  EXPECT_EQ(ini::ProfilePut(path, "S", "k", ""), 1);
  // The sum is 0 when both calls fail: the first because j does not exist, the second because it
  // has a change to make and cannot get its turn. C++ does not fix which operand runs first, so
  // what can be relied on afterwards is the number of boxes, not their order.
  EXPECT_EQ(ini::DeleteKeyValue(path, "S", "j") + ini::ProfilePut(path, "S", "k", "1"), 0);
  // Nothing but EXPECT checks stand since the wait was shortened, and those do not leave the test
  // on failure, so this line is still reached and later tests do not run with the short wait.
  filechange::SetTurnWait(std::chrono::seconds(10));
  other.reset();
  EXPECT_EQ(Shown(boxes).size(), 2u);  // the key box, then "Write Failed" for the real change
  EXPECT_EQ(TempDir::Read(path), before);
}

TEST(ProfileGet, CutsAt254AndGivesEmptyForWhatIsMissing) {
  TempDir dir;
  // The two lengths lie at and beyond the limit: 254 characters come back whole, and 300 come back
  // as their first 254.
  const std::string v254(254, 'a'), v300(300, 'b');
  const std::string path =
      dir.Write("a.ini", "[S]\r\nexact=" + v254 + "\r\nlong=" + v300 + "\r\nempty=\r\n");
  BoxRecorder boxes;
  EXPECT_EQ(ini::ProfileGet(path, "S", "exact"), v254);
  EXPECT_EQ(ini::ProfileGet(path, "S", "long"), v300.substr(0, 254));
  EXPECT_EQ(ini::ProfileGet(path, "S", "empty"), "");
  // A missing key and a missing section give the same empty string as a key with an empty value,
  // and no box. A caller that must tell them apart has to ask KeyExists.
  EXPECT_EQ(ini::ProfileGet(path, "S", "missing"), "");
  EXPECT_EQ(ini::ProfileGet(path, "T", "exact"), "");
  // The section name is three characters long with a NUL in the middle. Cut at the NUL it would
  // match [S] and return the 254 characters.
  EXPECT_EQ(ini::ProfileGet(path, std::string("S\0x", 3), "exact"), "");  // not "S"
  EXPECT_TRUE(boxes.boxes.empty());
  // The section [New] is not in the file yet, so the put has to add the section as well as the
  // key.
  EXPECT_EQ(ini::ProfilePut(path, "New", "Speed", "5"), 1);
  EXPECT_EQ(ini::ProfileGet(path, "New", "Speed"), "5");
}

// ---------------------------------------------------------------------------
// OneFile: answers from one reading, and a change that stands on it

TEST(OneFile, RefusesAChangeAfterAnswersWhenTheFileChangedAndCommitSaysSo) {
  TempDir dir;
  const std::string path = dir.Write("rules.ini", "[a]\r\nk=1\r\n");
  ini::OneFile file(path);
  // This answer ties the OneFile to the bytes it came from. A later edit through it may go ahead
  // only while the file still holds them.
  EXPECT_EQ(ini::GetKeyValue(file, "a", "k"), "1");
  // The write goes by path and not through the OneFile, which makes it a foreign change. The rest
  // of the test depends on it, so a failure stops here.
  ASSERT_EQ(ini::ProfilePut(path, "a", "other", "2"), 1);  // another writer, meanwhile
  const std::string theirs = TempDir::Read(path);
  BoxRecorder boxes;
  EXPECT_EQ(ini::ProfilePut(file, "a", "k", "3"), 0);
  EXPECT_TRUE(file.conflicted());
  EXPECT_EQ(Shown(boxes), std::vector<std::string>{"Write Failed|" + path +
                                                   ": changed since it was read; nothing written"});
  // Commit repeats the conflict although the refused edit left nothing to write, so a caller that
  // looks at Commit alone still learns of it.
  EXPECT_EQ(file.Commit(), filechange::Errc::ChangedSinceRead);
  // The other writer's key must survive, so the comparison is with the bytes read after that write
  // and not with the original ones.
  EXPECT_EQ(TempDir::Read(path), theirs);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"rules.ini"});
}

TEST(OneFile, FindsAFileRewrittenWithinOneTickOfTheClock) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX only: a file system with whole-second times";
#else
  // Another writer rewrites the file after the OneFile answered from it, to
  // the same size, in the same file, within the same second: the system
  // tells no difference, the bytes do.
  const LoopMount mount(LoopMount::Kind::Ext4WholeSeconds);
  // The test needs a mounted file system with whole-second times. Where that cannot be set up, it
  // is skipped with the reason and does not fail.
  if (!mount.ready()) GTEST_SKIP() << mount.why();
  const std::string path = mount.File("rules.ini");
  // Counts the trials in which both writes fell within one second, the one situation that this
  // test is about.
  int fooled = 0;
  // A second may turn over between the two writes, which spoils a trial. Up to 20 are made, and
  // the loop ends after the first good one.
  for (int trial = 0; trial < 20 && fooled == 0; ++trial) {
    TempDir::WriteFile(path, "[a]\r\nk=1\r\n");
    struct stat before, after;
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    ini::OneFile file(path);
    EXPECT_EQ(ini::GetKeyValue(file, "a", "k"), "1");
    // Opened without truncation and overwritten at offset 0, the file keeps its identity and its
    // size of 10 bytes. Only the digit changes, from 1 to 2.
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_EQ(::pwrite(fd, "[a]\r\nk=2\r\n", 10, 0), 10);
    ::close(fd);
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    // Both the modification time and the change time must agree to the second. If either moved on,
    // the times alone would give the rewrite away and the trial would prove nothing.
    if (after.st_mtim.tv_sec != before.st_mtim.tv_sec ||
        after.st_ctim.tv_sec != before.st_ctim.tv_sec) {
      continue;  // a second began in between: the system would tell
    }
    ++fooled;
    BoxRecorder boxes;
    // With size and times equal, the refusal has to come from comparing the bytes themselves.
    EXPECT_EQ(ini::ProfilePut(file, "a", "x", "1"), 0);
    EXPECT_EQ(file.Commit(), filechange::Errc::ChangedSinceRead);
    EXPECT_EQ(TempDir::Read(path), "[a]\r\nk=2\r\n");
  }
  // Fails if no trial stayed within one second, so the test cannot pass without having tried the
  // case.
  EXPECT_EQ(fooled, 1);
#endif
}

TEST(OneFile, RefusesUtf16TextWithoutAMarkAsWithOne) {
  TempDir dir;
  // These are the 10 bytes of "[a]" and CR LF in little-endian UTF-16, with no mark in front. The
  // length is given because the literal holds NULs.
  const std::string utf16("[\0a\0]\0\r\0\n\0", 10);
  const std::string path = dir.Write("u.ini", utf16);
  BoxRecorder boxes;
  EXPECT_EQ(ini::ProfilePut(path, "a", "k", "1"), 0);
  ini::OneFile file(path);
  EXPECT_EQ(ini::ProfilePut(file, "a", "k", "1"), 0);
  const std::string box = "Write Failed|" + path + ": Encoding not supported: the file is UTF-16 or UTF-32 text";
  // One box comes from the edit by path and one from the edit through the OneFile. Commit adds
  // none.
  EXPECT_EQ(Shown(boxes), (std::vector<std::string>{box, box}));
  // A refused edit leaves nothing pending, so Commit reports no error. This differs from a
  // conflict, which Commit does return.
  EXPECT_FALSE(file.Commit());
  EXPECT_EQ(TempDir::Read(path), utf16);
}

// An edit that leaves the text looking like UTF-16 (a NUL come into its
// first line) refuses the edits after it, on the path and through a
// OneFile alike.
TEST(OneFile, RefusesTheEditsAfterOneThatLeftTheTextLookingLikeUtf16) {
  TempDir dir;
  // The NUL stands at offset 15 of these 20 bytes, and the file can still be edited. Deleting [a]
  // removes the first 10 bytes and brings the NUL to offset 5, after which the text is refused.
  const std::string before("[a]\r\nk=1\r\n[b]\r\n\0=1\r\n", 20);
  const std::string after("[b]\r\n\0=1\r\n", 10);
  const std::string path = dir.Write("u.ini", before);
  const std::string box = "Write Failed|" + path + ": Encoding not supported: the file is UTF-16 or UTF-32 text";
  {
    BoxRecorder boxes;
    EXPECT_EQ(ini::DeleteSection(path, "a"), 1);
    EXPECT_EQ(ini::ProfilePut(path, "b", "k", "2"), 0);
    EXPECT_EQ(Shown(boxes), std::vector<std::string>{box});
    EXPECT_EQ(TempDir::Read(path), after);
  }
  // Puts the first text back so that the OneFile goes through the same two edits as the path did.
  dir.Write("u.ini", before);
  BoxRecorder boxes;
  ini::OneFile file(path);
  EXPECT_EQ(ini::DeleteSection(file, "a"), 1);
  // The deletion has not been committed yet, so the refusal must be judged on the text as edited
  // so far and not on the bytes still in the file.
  EXPECT_EQ(ini::ProfilePut(file, "b", "k", "2"), 0);
  EXPECT_EQ(Shown(boxes), std::vector<std::string>{box});
  // The refused put does not undo the accepted deletion. Commit writes that one and reports no
  // error, and the file ends with the same bytes as after the edits by path.
  EXPECT_FALSE(file.Commit());
  EXPECT_EQ(TempDir::Read(path), after);
}

// An edit that would replace every byte of UTF-16 text is refused as any
// other, on the path and through a OneFile alike.
TEST(OneFile, RefusesUtf16TextAsThePathDoesWhereNoByteWouldStay) {
  TempDir dir;
  // Four bytes: [, NUL, a and ]. Deleting the section would leave nothing, and renaming it would
  // replace the whole line, so neither edit would carry any old text over to be examined on the
  // way.
  const std::string utf16("[\0a]", 4);  // one section line, "\0a", with nothing after it
  const std::string path = dir.Write("u.ini", utf16);
  const std::string section("\0a", 2);
  const std::string box =
      "Write Failed|" + path + ": Encoding not supported: the file is UTF-16 or UTF-32 text";
  // Taking ini::Target lets the same lambda be called with a path and with a OneFile, so both
  // routes run identical edits.
  const std::function<int(ini::Target)> edits[] = {
      [&](ini::Target file) { return ini::DeleteSection(file, section); },
      [&](ini::Target file) { return ini::RenameSection(file, section, "b"); },
  };
  for (const auto& edit : edits) {
    BoxRecorder boxes;
    EXPECT_EQ(edit(path), 0);
    // Made after the refused edit by path, which wrote nothing, so the OneFile meets the same four
    // bytes.
    ini::OneFile file(path);
    EXPECT_EQ(edit(file), 0);
    EXPECT_FALSE(file.Commit());
    EXPECT_EQ(Shown(boxes), (std::vector<std::string>{box, box}));
    EXPECT_EQ(TempDir::Read(path), utf16);
  }
}
