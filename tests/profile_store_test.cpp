// Tests for the INI profile store: its reader and the four forms of its writer.
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <optional>

#include <gtest/gtest.h>

#include "fault.h"
#include "ini.h"
#include "messagebox.h"
#include "temp_dir.h"

namespace {

using ini::ProfileWriteStatus;

// The three bytes of the UTF-8 byte-order mark. Rows that prefix it to text wrap it in std::string
// first, because two C strings cannot be joined with +.
constexpr const char* kBom = "\xEF\xBB\xBF";

// Reads one value through a 255-byte buffer, so it can hand back at most 254 characters. The
// visible "<default>" lets a caller tell an absent key from one whose value is empty, which gives
// "".
std::string Get(const std::string& path, const char* section, const char* key,
                const char* defaultValue = "<default>") {
  char buffer[255];
  const auto count =
      ini::GetPrivateProfileString(section, key, defaultValue, buffer, sizeof buffer, path.c_str());
  // The returned count leaves out the terminating zero, so it has to equal strlen of what was
  // stored, for a found value and for a default alike.
  EXPECT_EQ(count, std::strlen(buffer));
  return buffer;
}

// Tells a file that was replaced from one left alone: a new file renamed over the path brings its
// own inode number, even when its bytes are the same.
ino_t InodeOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return st.st_ino;
}

}  // namespace

// Each row picks one of the writer's forms through its pointers: a null key deletes the section, a
// null value with a key deletes the key, an empty value keeps the key with nothing after "=", and
// other text sets it. The whole file is compared afterwards, so a stray change to a neighbouring
// line or terminator fails the row.
TEST(WritePrivateProfileString, ChangesOnlyWhatTheFormAsks) {
  // Declared ahead of the table because a row keeps its c_str() pointer, which must stay valid
  // while the loop runs. At 300 characters it is also longer than the 255-byte buffer used in the
  // reader tests.
  const std::string v300(300, 'v');
  const struct {
    const char* name;
    // An optional keeps "no file" apart from "empty file"; the two start differently, though
    // setting a key ends with the same bytes in both.
    std::optional<std::string> before;  // nullopt: no file
    const char* section;
    const char* key;
    const char* value;
    // Compared directly with what TempDir::Read gives, so "<missing>" has to be the text it
    // returns for a path with no file.
    std::string after;  // "<missing>": still no file
  } cases[] = {
      // Set-value on an existing key: its line changes, its terminator stays.
      {"set, CR LF", "[a]\r\nk=1\r\nj=2\r\n", "a", "k", "9", "[a]\r\nk=9\r\nj=2\r\n"},
      {"set, LF only", "[a]\nk=1\nj=2\n", "a", "k", "9", "[a]\nk=9\nj=2\n"},
      {"set, last line unterminated", "[a]\r\nk=1", "a", "k", "9", "[a]\r\nk=9"},
      {"set, first of two equal keys", "[a]\r\nk=1\r\nk=2\r\n", "a", "k", "9",
       "[a]\r\nk=9\r\nk=2\r\n"},
      {"set, long value", "[a]\r\nk=1\r\n", "a", "k", v300.c_str(),
       "[a]\r\nk=" + v300 + "\r\n"},
      {"set, first header of two", "[a]\r\nx=1\r\n[a]\r\nk=2\r\n", "a", "k", "9",
       "[a]\r\nx=1\r\nk=9\r\n[a]\r\nk=2\r\n"},
      // A new key goes after the body's last non-empty line, ending in CR LF.
      {"new key before empty lines", "[a]\r\nx=1\r\n;c\r\n\r\n\r\n[b]\r\n", "a", "k", "9",
       "[a]\r\nx=1\r\n;c\r\nk=9\r\n\r\n\r\n[b]\r\n"},
      {"new key in LF file", "[a]\nx=1\n", "a", "k", "9", "[a]\nx=1\nk=9\r\n"},
      {"new key, header only", "[a]\r\n[b]\r\n", "a", "k", "9", "[a]\r\nk=9\r\n[b]\r\n"},
      {"new key, only empty lines", "[a]\r\n\r\n[b]\r\n", "a", "k", "9",
       "[a]\r\nk=9\r\n\r\n[b]\r\n"},
      {"new key, header is last line", "x\r\n[a]", "a", "k", "9", "x\r\n[a]\r\nk=9\r\n"},
      {"new key, body's last line unterminated", "[a]\r\nx=1", "a", "k", "9",
       "[a]\r\nx=1\r\nk=9\r\n"},
      {"new key, [a=b] ends the body", "[a]\r\nx=1\r\n[a=b]\r\nk=1\r\n", "a", "k", "9",
       "[a]\r\nx=1\r\nk=9\r\n[a=b]\r\nk=1\r\n"},
      {"new key, key only in another section", "[a]\r\nk=1\r\n[b]\r\nx=1\r\n", "b", "k", "9",
       "[a]\r\nk=1\r\n[b]\r\nx=1\r\nk=9\r\n"},
      {"key matched by whole name", "[a]\r\nButtonList=x\r\n", "a", "Button", "1",
       "[a]\r\nButtonList=x\r\nButton=1\r\n"},
      {"key name case-sensitive", "[a]\r\nK=1\r\n", "a", "k", "9", "[a]\r\nK=1\r\nk=9\r\n"},
      {"key name not trimmed", "[a]\r\nk =1\r\n", "a", "k", "9", "[a]\r\nk =1\r\nk=9\r\n"},
      // A new section is appended.
      {"section appended", "[a]\r\nx=1\r\n", "b", "k", "9", "[a]\r\nx=1\r\n[b]\r\nk=9\r\n"},
      {"section appended after unterminated line", "[a]\r\nx=1", "b", "k", "9",
       "[a]\r\nx=1\r\n[b]\r\nk=9\r\n"},
      {"section name case-sensitive", "[A]\r\nk=1\r\n", "a", "k", "9",
       "[A]\r\nk=1\r\n[a]\r\nk=9\r\n"},
      {"header with a space is not the section", " [a]\r\n", "a", "k", "9",
       " [a]\r\n[a]\r\nk=9\r\n"},
      {"empty file", "", "b", "k", "9", "[b]\r\nk=9\r\n"},
      {"missing file created", std::nullopt, "b", "k", "9", "[b]\r\nk=9\r\n"},
      {"empty section and key names", "", "", "", "v", "[]\r\n=v\r\n"},
      // Empty-value form.
      {"empty value on existing key", "[a]\r\nk=1\r\n", "a", "k", "", "[a]\r\nk=\r\n"},
      {"empty value on new key", "[a]\r\n", "a", "k", "", "[a]\r\nk=\r\n"},
      // Delete-key form: the line goes with its terminator.
      {"delete key", "[a]\r\nj=0\r\nk=1\r\nl=2\r\n", "a", "k", nullptr, "[a]\r\nj=0\r\nl=2\r\n"},
      {"delete key, LF only", "[a]\nk=1\nl=2\n", "a", "k", nullptr, "[a]\nl=2\n"},
      {"delete key, last line unterminated", "[a]\r\nk=1", "a", "k", nullptr, "[a]\r\n"},
      {"delete key, first of two", "[a]\r\nk=1\r\nk=2\r\n", "a", "k", nullptr, "[a]\r\nk=2\r\n"},
      // Delete-section form: the first header and its body to the next section line.
      {"delete section, first of two headers", "[a]\r\nk=1\r\n\r\n[b]\r\nx=1\r\n[a]\r\nk=2\r\n", "a",
       nullptr, nullptr, "[b]\r\nx=1\r\n[a]\r\nk=2\r\n"},
      {"delete section, [a=b] ends the body", "x\r\n[a]\r\nk=1\r\n[a=b]\r\ny\r\n", "a", nullptr,
       nullptr, "x\r\n[a=b]\r\ny\r\n"},
      {"delete last section", "[b]\r\n[a]\r\nk=1", "a", nullptr, nullptr, "[b]\r\n"},
      // Deleting what is absent changes nothing.
      {"delete absent key", "[a]\r\nkk=1\r\n[b]\r\nk=1", "a", "k", nullptr,
       "[a]\r\nkk=1\r\n[b]\r\nk=1"},
      {"delete key of absent section", "[a]\r\nk=1", "b", "k", nullptr, "[a]\r\nk=1"},
      {"delete absent section", "[a]\r\nk=1", "A", nullptr, nullptr, "[a]\r\nk=1"},
      {"delete in missing file", std::nullopt, "a", nullptr, nullptr, "<missing>"},
      // A byte-order mark stays in front.
      {"BOM kept on set", std::string(kBom) + "[a]\r\nk=1\r\n", "a", "k", "9",
       std::string(kBom) + "[a]\r\nk=9\r\n"},
      {"BOM kept on section delete", std::string(kBom) + "[a]\r\nk=1\r\n[b]\r\n", "a", nullptr,
       nullptr, std::string(kBom) + "[b]\r\n"},
      {"BOM-only file", kBom, "a", "k", "9", std::string(kBom) + "[a]\r\nk=9\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory for each row, so that no row sees an earlier row's file and the entry count
    // below speaks for this write alone.
    TempDir dir;
    const std::string path = c.before ? dir.Write("a.ini", *c.before) : dir.File("a.ini");
    const auto result = ini::WritePrivateProfileString(c.section, c.key, c.value, path.c_str());
    // Written means the file now is as asked, not that bytes were stored: the rows that delete
    // something absent expect it too, even where no file exists.
    EXPECT_EQ(result.status, ProfileWriteStatus::Written) << result.message;
    EXPECT_EQ(result.message, "");
    EXPECT_EQ(TempDir::Read(path), c.after);
    // Counts directory entries to catch a temporary file left beside the target. Deleting in a
    // file that does not exist must not create one, hence 0 there.
    EXPECT_EQ(dir.Entries().size(), c.after == "<missing>" ? 0u : 1u);
  }
}

// The three rows ask for what already holds: the value k has, the removal of a key that is not
// there, and the removal of a section that is not there.
TEST(WritePrivateProfileString, LeavesFileUntouchedWhenNothingChanges) {
  const struct {
    const char* section;
    const char* key;
    const char* value;
  } cases[] = {{"a", "k", "1"}, {"a", "x", nullptr}, {"b", nullptr, nullptr}};
  TempDir dir;
  const std::string path = dir.Write("a.ini", "[a]\r\nk=1\r\n");
  // Taken once before the loop. The rows share one file, which works because each of them must
  // leave it as it was.
  const ino_t inode = InodeOf(path);
  for (const auto& c : cases) {
    // The key is null in the delete-section row, and a null pointer must not be appended to a
    // string, so "-" stands in; the traces read "ak", "ax" and "b-".
    SCOPED_TRACE(std::string(c.section) + (c.key ? c.key : "-"));
    EXPECT_EQ(ini::WritePrivateProfileString(c.section, c.key, c.value, path.c_str()).status,
              ProfileWriteStatus::Written);
    // Comparing bytes alone would not notice a needless rewrite with identical content; the inode
    // does.
    EXPECT_EQ(InodeOf(path), inode);  // not replaced
    EXPECT_EQ(TempDir::Read(path), "[a]\r\nk=1\r\n");
  }
}

TEST(WritePrivateProfileString, EditsAcrossReadBlocks) {
  // Sections large enough that the edits straddle the blocks the store copies in.
  const auto lines = [](const std::string& prefix, int n) {
    // Numbers run from 0 to n - 1, so lines("m", 30000) ends with "m29999=value".
    std::string s;
    for (int i = 0; i < n; ++i) s += prefix + std::to_string(i) + "=value\r\n";
    return s;
  };
  // Each line takes 9 bytes plus its digits. [pre] comes to 268897 bytes and [mid] to 408897, so
  // [end] starts at offset 677794 and the edits below fall far into the file.
  const std::string pre = "[pre]\r\n" + lines("p", 20000);
  const std::string mid = "[mid]\r\n" + lines("m", 30000);
  const std::string end = "[end]\r\n" + lines("e", 30000);
  TempDir dir;
  const std::string path = dir.Write("big.ini", pre + mid + end);

  // The three writes build on one another, so a failure stops the test here instead of making the
  // later comparisons meaningless. This one adds a key after the last line of the last section.
  ASSERT_EQ(ini::WritePrivateProfileString("end", "new", "1", path.c_str()).status,
            ProfileWriteStatus::Written);
  EXPECT_EQ(TempDir::Read(path), pre + mid + end + "new=1\r\n");

  // Changes the last line of the middle section: the search has to pass all of [mid], and
  // everything in [end] moves forward by 4 bytes, as "value" becomes "x".
  ASSERT_EQ(ini::WritePrivateProfileString("mid", "m29999", "x", path.c_str()).status,
            ProfileWriteStatus::Written);
  std::string changed = mid;
  // "m29999=value" is 12 characters: 6 for the key, 1 for "=" and 5 for the value. The search runs
  // from the back since the line is the section's last.
  changed.replace(changed.rfind("m29999=value"), 12, "m29999=x");
  EXPECT_EQ(TempDir::Read(path), pre + changed + end + "new=1\r\n");

  // Cuts out the whole middle section, so the end of [pre] and the header of [end], copied from
  // places far apart, must meet without a lost or doubled byte.
  ASSERT_EQ(ini::WritePrivateProfileString("mid", nullptr, nullptr, path.c_str()).status,
            ProfileWriteStatus::Written);
  EXPECT_EQ(TempDir::Read(path), pre + end + "new=1\r\n");
  // Also has the reader look up a key some 30000 lines below its header in the edited file.
  EXPECT_EQ(Get(path, "end", "e29999"), "value");
}

// A CR or LF in a name or value would split the line in two, and "=" in a key would move the point
// where the value starts. Key "[k" with value "v]" would come out as "[k=v]", which has the shape
// of the "[a=b]" line that ends a section body. The refusal holds for deletes as well as sets.
TEST(WritePrivateProfileString, RefusesNamesThatCouldAddLines) {
  const struct {
    const char* section;
    const char* key;
    const char* value;
    // The control character appears in the message as a backslash and a letter, so the text stays
    // on one line. Where a value holds both CR and LF, as "v\r\n[x]" does, the CR is the one
    // named.
    const char* message;
  } cases[] = {
      {"a\rb", "k", "v", "Section name \"a\\rb\" cannot be written: it holds a carriage return (CR)."},
      {"a\nb", nullptr, nullptr,
       "Section name \"a\\nb\" cannot be written: it holds a line feed (LF)."},
      {"a", "k\r", "v", "Key name \"k\\r\" cannot be written: it holds a carriage return (CR)."},
      {"a", "k\n", nullptr, "Key name \"k\\n\" cannot be written: it holds a line feed (LF)."},
      {"a", "a=b", "v", "Key name \"a=b\" cannot be written: it holds \"=\"."},
      {"a", "[k", "v]", "Key name \"[k\" cannot be written: it begins with \"[\"."},
      {"a", "k", "v\r\n[x]",
       "The value for key \"k\" cannot be written: it holds a carriage return (CR)."},
      {"a", "k", "v\n", "The value for key \"k\" cannot be written: it holds a line feed (LF)."},
      {"a", nullptr, "v", "A value cannot be written without a key name."},
  };
  TempDir dir;
  const std::string path = dir.Write("a.ini", "[a]\r\nk=1\r\n");
  // Only a path, with no file behind it: the second call in the loop shows that a refused name
  // does not create the file either.
  const std::string missing = dir.File("new.ini");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto result = ini::WritePrivateProfileString(c.section, c.key, c.value, path.c_str());
    EXPECT_EQ(result.status, ProfileWriteStatus::InvalidName);
    EXPECT_EQ(result.message, c.message);
    EXPECT_EQ(TempDir::Read(path), "[a]\r\nk=1\r\n");
    result = ini::WritePrivateProfileString(c.section, c.key, c.value, missing.c_str());
    EXPECT_EQ(result.status, ProfileWriteStatus::InvalidName);
    // Neither new.ini nor a temporary file may appear next to a.ini.
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"a.ini"});
  }
}

TEST(WritePrivateProfileString, ReportsPathsThatCannotBeWritten) {
  TempDir dir;
  // The directory "none" is not created, so there is nowhere to put the file; the writer must
  // report that, not make the directory.
  const std::string inMissingDir = dir.File("none/a.ini");
  auto result = ini::WritePrivateProfileString("a", "k", "v", inMissingDir.c_str());
  EXPECT_EQ(result.status, ProfileWriteStatus::WriteFailed);
#ifdef _WIN32
  // The system's own words, which differ between Windows and Wine.
  EXPECT_EQ(result.message.rfind(inMissingDir + ": ", 0), 0u) << result.message;
  // Longer than the path and ": " together, so some reason must follow them.
  EXPECT_GT(result.message.size(), inMissingDir.size() + 2);
#else
  EXPECT_EQ(result.message, inMissingDir + ": No such file or directory");
#endif

  std::filesystem::create_directory(dir.File("d.ini"));
  // The key serves as the value too: "k" runs the set form, null the delete-section form. The cast
  // gives both list elements the type const char*, without which the loop's list has no single
  // element type.
  for (const char* key : {"k", static_cast<const char*>(nullptr)}) {
    result = ini::WritePrivateProfileString("a", key, key, dir.File("d.ini").c_str());
    EXPECT_EQ(result.status, ProfileWriteStatus::WriteFailed);
    EXPECT_EQ(result.message, dir.File("d.ini") + ": Is a directory");
  }
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"d.ini"});
  // The directory must survive and stay empty, so no temporary file was left inside it; the check
  // above covers the place beside it.
  EXPECT_TRUE(std::filesystem::is_empty(dir.File("d.ini")));
}

// Makes one step of the replacement fail per row and checks that the caller gets the reason, the
// old bytes are still complete and nothing extra stays in the directory.
TEST(WritePrivateProfileString, FailedReplaceLeavesFileAndNoTemporary) {
  const struct {
    platform::Fault fault;
    // The same error as the fault's errno value, in the form the expected message is built from:
    // ENOSPC pairs with no_space_on_device. The two must be changed together.
    std::errc error;
  } cases[] = {
#ifdef _WIN32
      // Windows copies the old bytes through memory (its writes fail below),
      // and opens more to look (at its own temporary file's name too).
      {{platform::Call::Open, EMFILE, 6}, std::errc::too_many_files_open},  // the temporary file
#else
      {{platform::Call::Copy, EIO, 0, true}, std::errc::io_error},
      {{platform::Call::Open, EMFILE, 3}, std::errc::too_many_files_open},  // the temporary file
#endif
      {{platform::Call::Write, ENOSPC, 0, true}, std::errc::no_space_on_device},
      {{platform::Call::Sync, EIO}, std::errc::io_error},
      {{platform::Call::SetMode, EPERM}, std::errc::operation_not_permitted},
      {{platform::Call::Rename, EACCES}, std::errc::permission_denied},
  };
  TempDir dir;
  std::string before = "[a]\r\nk=1\r\n";
  // Brings the file to 16900 bytes. The edited line k=1 is the second, so 16890 bytes after it
  // have to be carried over unchanged.
  for (int i = 0; i < 2000; ++i) before += "z" + std::to_string(i) + "=1\r\n";  // bytes to copy
  const std::string path = dir.Write("a.ini", before);
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.fault.call));
    // Declared outside the inner block so that it outlives the fault: the checks below read files
    // and list the directory themselves, and should run after the fault's scope has ended.
    ini::ProfileWriteResult result;
    {
      const platform::ScopedFault fault(c.fault);
      result = ini::WritePrivateProfileString("a", "k", "2", path.c_str());
    }
    EXPECT_EQ(result.status, ProfileWriteStatus::WriteFailed);
    // Built from the path of a.ini, so the message must name the file the caller asked for,
    // whichever file the failing step was working on.
    EXPECT_EQ(result.message, platform::PathReason(path, std::make_error_code(c.error)).text());
    EXPECT_EQ(TempDir::Read(path), before);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"a.ini"});
  }
}

// The reader's matching rules mirror the writer's: the first header and the first key win, names
// are compared whole and by case, and a "[a=b]" line ends a body. If they drifted apart, a value
// could be set on one line and read from another.
TEST(GetPrivateProfileString, FindsTheValueOrGivesTheDefault) {
  const struct {
    const char* name;
    std::string file;
    const char* section;
    const char* key;
    std::string expected;
  } cases[] = {
      {"value", "[a]\r\nk=v\r\n", "a", "k", "v"},
      {"text after the first =", "[a]\r\nk==b=c", "a", "k", "=b=c"},
      {"empty value, not the default", "[a]\r\nk=\r\n", "a", "k", ""},
      {"spaces kept", "[a]\r\nk= v \r\n", "a", "k", " v "},
      {"LF file with BOM", std::string(kBom) + "[a]\nk=v\n", "a", "k", "v"},
      {"first key of two", "[a]\r\nk=1\r\nk=2\r\n", "a", "k", "1"},
      {"first header of two", "[a]\r\nx=1\r\n[a]\r\nk=2\r\n", "a", "k", "<default>"},
      {"whole key name", "[a]\r\nButtonList=x\r\nButton=y", "a", "Button", "y"},
      {"missing key", "[a]\r\nkk=1\r\n", "a", "k", "<default>"},
      {"key in the next section", "[a]\r\n[b]\r\nk=1\r\n", "a", "k", "<default>"},
      {"[a=b] ends the body", "[a]\r\n[a=b]\r\nk=1\r\n", "a", "k", "<default>"},
      {"missing section", "[b]\r\nk=1\r\n", "a", "k", "<default>"},
      {"section case-sensitive", "[A]\r\nk=1\r\n", "a", "k", "<default>"},
      {"key case-sensitive", "[a]\r\nK=1\r\n", "a", "k", "<default>"},
      {"key holding = never matches", "[a]\r\nk=a=b\r\n", "a", "k=a", "<default>"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row writes its text over the same a.ini, so only the current row's content is read.
    EXPECT_EQ(Get(dir.Write("a.ini", c.file), c.section, c.key), c.expected);
  }
  // No file, or a directory in its place: the default.
  EXPECT_EQ(Get(dir.File("missing.ini"), "a", "k"), "<default>");
  // A directory cannot be read as a profile, and the reader has no status to report that with, so
  // the caller just sees the default.
  EXPECT_EQ(Get(dir.path().string(), "a", "k"), "<default>");
  // An empty default must come back as an empty string with a count of 0, which Get checks.
  EXPECT_EQ(Get(dir.File("missing.ini"), "a", "k", ""), "");
}

TEST(GetPrivateProfileString, CutsToTheBufferAndCounts) {
  TempDir dir;
  const std::string path = dir.File("a.ini");
  // With 255 bytes of room, 254 characters just fit beside the terminating zero, 255 are one too
  // many and 300 well over; all three must give a count of 254.
  for (std::size_t length : {254u, 255u, 300u}) {
    SCOPED_TRACE(length);
    const std::string value(length, 'x');
    ASSERT_EQ(ini::WritePrivateProfileString("a", "k", value.c_str(), path.c_str()).status,
              ProfileWriteStatus::Written);
    char buffer[255];
    // Filled with a mark so that a terminating zero left out shows up: the last byte would still
    // be '#', and the text compared below would not end after 254 characters.
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(ini::GetPrivateProfileString("a", "k", "", buffer, 255, path.c_str()), 254u);
    EXPECT_EQ(std::string(buffer), value.substr(0, 254));
  }
  // A buffer of one byte has room for the terminating zero alone: the count is 0, and the '#' must
  // have been overwritten.
  char one = '#';
  EXPECT_EQ(ini::GetPrivateProfileString("a", "k", "", &one, 1, path.c_str()), 0u);
  EXPECT_EQ(one, '\0');
  char small[4];
  // The default is cut by the same rule as a stored value: 4 bytes hold "def" and the zero, so the
  // count is 3 and not the 7 of the full word.
  EXPECT_EQ(ini::GetPrivateProfileString("a", "none", "default", small, 4, path.c_str()), 3u);
  EXPECT_EQ(std::string(small), "def");
}
