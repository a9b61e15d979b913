// The INI file toolkit: line tests, whole-file scans, section and key queries
// and edits of any INI file, with the checks that guard them, and the table
// of its routines.
//
// Every routine but the line tests takes its file first: the file's path,
// exactly as the caller gives it (relative paths resolve against the working
// directory), read afresh on each call, once: the checks and the answer come
// from one pass over it; nothing is cached. Or a OneFile in the path's place,
// which answers from its one reading (see "Many questions and changes of one
// file" below). Lines are read as inifile::LineReader splits them (LF ends a
// line, CR LF too; a leading UTF-8 byte-order mark is not part of the first
// line), in memory bounded whatever their length. Names are compared exactly
// and case-sensitively; nothing is trimmed.
//
// A routine's checks run in this order: the file check; the section check or
// the section-index check; the key check or the key-index check; its own
// further tests. The first that fails shows one message box and the routine
// gives its failure value (false, 0 or empty text) without touching the file.
// The texts that name a routine in its section and key boxes (its tags) are
// in its row of the table at the end. An edit is one filechange::Change: it
// takes the file's turn among writers, plans from the same bytes it copies,
// and replaces the file whole or not at all; a change it cannot make shows
// "Write Failed" (critical icon, text "path: reason") and gives 0, the file
// unchanged. A file that cannot be opened or read throws std::system_error
// (in queries and edits alike, before any box); a 16- or 32-bit result that
// would overflow throws std::overflow_error.
//
// Terms used below:
//   section line  a non-empty line whose first character is "[" and last "]";
//   key line      a line holding "=" that is not a section line;
//   header of S   the line "[" + S + "]", exactly;
//   section S     starts after the FIRST header of S; its body runs to the next
//                 section line or the end of the file;
//   section index the 0-based position of a section line among all section
//                 lines of the file; a routine given one works on the section
//                 line at that index throughout;
//   key K matches a key line whose text before its first "=" equals K, so the
//                 empty key matches only a line beginning with "=";
//   value         the text after a key line's first "=".
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>

namespace filechange {
class Source;
}

namespace ini {

class OneFile;

// The file a routine works on, its first argument: a path (a std::string or
// a C string, converted where the call is made), read afresh for the call,
// or a OneFile. So ini::NumKeys("rules.ini", "Rhino") reads rules.ini, and
// ini::NumKeys(rules, "Rhino") asks the OneFile `rules`. It only refers to
// the caller's path or OneFile, which must outlive the call.
//
// A query may also be given bytes that are no file (standard input, a view
// of a file's lines), as a Source and a name for them: the file check
// passes, and the query reads them once from the start, as it would read a
// file; the Source must give the bytes of one query and no more. An edit
// given such bytes changes nothing and shows "Write Failed" (the name:
// "Operation not supported").
class Target {
 public:
  Target(const std::string& path) : path_(path) {}  // NOLINT: a path converts
  Target(const char* path) : path_(path) {}         // NOLINT
  Target(OneFile& file) : file_(&file) {}           // NOLINT: so does a OneFile
  Target(filechange::Source& bytes, const std::string& name) : path_(name), bytes_(&bytes) {}

  // The path given (the name, for bytes), or empty for a OneFile.
  std::string_view path() const { return path_; }
  // The OneFile given, or null for a path.
  OneFile* oneFile() const { return file_; }
  // The bytes given, or null for a path or a OneFile.
  filechange::Source* bytes() const { return bytes_; }

 private:
  std::string_view path_;
  OneFile* file_ = nullptr;
  filechange::Source* bytes_ = nullptr;
};

// ---------------------------------------------------------------------------
// Line tests
// ---------------------------------------------------------------------------

// True when `line` is not empty, begins with "[" and ends with "]". What lies
// between is not examined: "[]" and "[a=b]" are section lines, "[" and " [a]"
// are not.
bool IsSectionLine(std::string_view line);

// True when `line` holds "=" anywhere ("=", "a=1", ";a=1", "[a=b]").
bool IsKeyLine(std::string_view line);

// ---------------------------------------------------------------------------
// Whole-file scans
// ---------------------------------------------------------------------------

// Number of section lines in the file (every header counts, repeats too);
// 0 after a failed file check. Counts in 32 bits; past 2,147,483,647 throws
// std::overflow_error.
std::int32_t NumSections(Target file);

// Number of lines holding "=" in the file (section lines such as "[a=b]"
// included), counted in blocks without splitting lines; 0 after a failed
// file check. Counts in 32 bits; past 2,147,483,647 throws
// std::overflow_error.
std::int32_t NumKeyLines(Target file);

// What a routine does with a section or a key (or, for ProfilePut, a file)
// that the file does not hold: Allow answers for it as the routine always
// does (a query gives false, 0 or empty text where its checks pass,
// ProfilePut adds what is missing); Refuse shows the check's box for the
// missing section or key ("Section Not Found.", "Key Not Found.", with the
// routine's tag) and gives the failure value. Only the routines that take
// it as their last argument are told; the others refuse what they lack
// already.
enum class Absent { Allow, Refuse };

// True when some line of the file is exactly "[" + section + "]";
// false after a failed file check or when none is (with Absent::Refuse,
// after the section's box).
bool SectionExists(Target file, const std::string& section, Absent absent = Absent::Allow);

// ---------------------------------------------------------------------------
// The checks
// ---------------------------------------------------------------------------
//
// Each gives true when it passes and shows nothing; on failure it shows its
// box (one OK button) and gives false.

// Passes when `path` names an existing regular file or a link to one.
// Box: text path + " not found.", title "File Not Found", critical icon.
bool FileCheck(const std::string& path);

// Passes when SectionExists(path, section).
// Box: "Section, " + section + tag + CR LF + kVerifyText,
// title "Section Not Found.", information icon.
bool SectionCheck(const std::string& path, const std::string& section, std::string_view tag);

// Passes when KeyExists(path, section, key), which runs its own checks first.
// Box: "Key, " + key + tag + CR LF + kVerifyText, title "Key Not Found.",
// information icon.
bool KeyCheck(const std::string& path, const std::string& section, const std::string& key,
              std::string_view tag);

// The key check in the section line at `sectionIndex`, through KeyExists2.
// Same box as KeyCheck.
bool KeyCheck2(const std::string& path, std::int16_t sectionIndex, const std::string& key,
               std::string_view tag);

// Passes when 0 <= index < NumSections(path).
// Box: the index in decimal directly followed by tag,
// title "Invalid Index Number.", information icon.
bool SectionIndexCheck(const std::string& path, std::int16_t index, std::string_view tag);

// Passes when 0 <= index < the number of key lines of section `section`
// (NumKeys, with its own file and section checks). Box as SectionIndexCheck.
bool KeyIndexCheck(const std::string& path, const std::string& section, std::int16_t index,
                   std::string_view tag);

// The key-index check against the section line at `sectionIndex`; it runs
// the file check first, as KeyIndexCheck does through NumKeys.
bool KeyIndexCheck2(const std::string& path, std::int16_t sectionIndex, std::int16_t index,
                    std::string_view tag);

// The second line of the section and key boxes. "capitilization" and
// "Case-sensative" are the toolkit's own spellings, kept as they stand.
inline constexpr std::string_view kVerifyText =
    "Verify spelling and capitilization is correct.  Case-sensative.";

// ---------------------------------------------------------------------------
// The profile store
// ---------------------------------------------------------------------------
//
// Single values of an INI file, read and written by section and key name,
// with the line model above: names match exactly, nothing trimmed, no quote
// handling. The section is the FIRST header of the name; the key is the
// FIRST key line of it in the section's body; the value is the text after
// that line's first "=".

// Copies the value of `key` in `section` of the file at `path`, or
// `defaultValue` when the file, the section or the key is absent, into
// `buffer`, cut to `size` - 1 characters and followed by a NUL. Returns the
// number of characters placed, the NUL not counted (0 exactly when the text
// placed is empty). `size` 0 places nothing and gives 0. A directory or
// other non-regular file counts as absent, and so does a null section or
// key; a null default is the empty text. A file that exists but cannot be
// read throws std::system_error.
std::uint32_t GetPrivateProfileString(const char* section, const char* key,
                                      const char* defaultValue, char* buffer,
                                      std::uint32_t size, const char* path);

enum class ProfileWriteStatus {
  Written,      // the file now holds the change (or needed none)
  InvalidName,  // refused before touching the file; message says why
  WriteFailed,  // the file could not be changed; it is unchanged
};

struct ProfileWriteResult {
  ProfileWriteStatus status = ProfileWriteStatus::Written;
  // For InvalidName the refusal in words, for WriteFailed "path: reason".
  std::string message;
  std::error_code error;  // for WriteFailed, the reason
};

// The store's writer. `key` and `value` may be null ("absent"):
//   key, value non-empty  set-value: the key holds the value afterwards; the
//                          key, its section and a missing file are created;
//   key, value ""          empty-value: the key stays, or is created, as "key=";
//   key, value null        delete-key: the key's line goes, terminator included;
//   key null, value null   delete-section: the first header of that name and
//                          its whole body go.
// An existing key line keeps its own terminator. A new key goes right after
// the last non-empty line of its section's body (directly after the header
// when the body has none). A new section is appended: CR LF first when the
// file is not empty and does not end with a terminator, then "[section]" CR
// LF and "key=value" CR LF. Every line the store writes ends in CR LF; when the
// line a new one follows is the file's last and has no terminator, CR LF goes
// before the new line too. A missing file is created holding only the new
// section; deleting from a missing file does nothing. Deleting what is
// absent, or setting a key line to the text it already has, leaves the file
// untouched. Every other byte stays as it was, a leading byte-order mark
// included (a file of just the mark counts as empty). The change is one
// filechange::Change.
//
// Refused with InvalidName, writing nothing: a section, key or value
// holding CR or LF, a key holding "=" or beginning with "[", a null
// section, a value with a null key (the message says which, CR and LF shown
// as \r and \n, e.g. `Key name "a=b" cannot be written: it holds "=".`).
// WriteFailed, with the file unchanged: whatever the change meets (a
// missing folder, a directory or a device in the file's place, a file that
// cannot be written, UTF-16 or UTF-32 text, a turn that did not come, a
// failed write). A file that cannot be read throws std::system_error.
ProfileWriteResult WritePrivateProfileString(const char* section, const char* key,
                                             const char* value, const char* path);

// ---------------------------------------------------------------------------
// Single values through the profile store
// ---------------------------------------------------------------------------

// The value of `key` in `section`, cut to its first 254 characters and at
// its first NUL; empty text for a missing section, a missing key, an empty
// value, or a name holding a NUL, without a box. Checks: file; with
// Absent::Refuse also section and key, a name holding a NUL counting as
// missing.
std::string ProfileGet(Target file, const std::string& section, const std::string& key,
                       Absent absent = Absent::Allow);

// Sets `key` in `section` to `value` (an empty value keeps the key as
// "key="). With Absent::Allow it creates the key, the section and a missing
// file as needed and runs no check. With Absent::Refuse it only changes a
// key that is there; checks: file; section and key. Gives 1 when written; 0
// after one box:
//   the failed check's box (Absent::Refuse only);
//   "Invalid Name." (information) for a section, key or value holding CR,
//   LF or a NUL, or a key holding "=" or beginning with "["; nothing is
//   written;
//   "Write Failed" (critical) naming the path and the reason when the file
//   cannot be changed (a missing folder, a directory, device or pipe in its
//   place, a file that may not be written, UTF-16 or UTF-32 text, another
//   writer holding it for the whole wait, a failed write); the file is
//   unchanged.
std::int16_t ProfilePut(Target file, const std::string& section, const std::string& key,
                        const std::string& value, Absent absent = Absent::Allow);

// ---------------------------------------------------------------------------
// Section operations
// ---------------------------------------------------------------------------

// The name (the line less its first and last character) of the section line
// at `index`. Checks: file; section-index. Failure: empty text.
std::string GetSection(Target file, std::int16_t index);

// The index of the LAST header of `section`. Checks: file; section. Failure
// gives 0, like index 0.
std::int16_t GetSectionIndex(Target file, const std::string& section);

// The number of key lines in section `section`. Checks: file; section.
// Failure: 0.
std::int16_t NumKeys(Target file, const std::string& section);

// Removes the first header of `section` and its body, as the profile store's
// delete-section form does. Checks: file; section. Gives 1 once removed; 0
// after a check's box or "Write Failed" (file unchanged).
std::int16_t DeleteSection(Target file, const std::string& section);

// Gives the first header of `oldName` the name `newName` by writing the file
// anew: the lines before it, "[" + newName + "]", the lines after it. Each
// kept line keeps its own terminator (CR LF or LF); the file's last line, when
// it has none, gets the one of the line before it (CR LF when it is the
// first), so a CR LF file ends in CR LF. Empty lines at the top of the file
// and directly after the old header are dropped, except that when nothing but
// empty lines follows the old header, the first of them stays. A leading
// byte-order mark is kept. Checks: file; section (the old name); new name: a
// header of `newName` already there shows newName +
// " allready exists.  ~(RenameSection)" titled "Duplicate Section"; a new
// name holding CR, LF or a NUL shows "Invalid Name.". Gives 1 once written,
// else 0 (after "Write Failed" too).
std::int16_t RenameSection(Target file, const std::string& oldName, const std::string& newName);

// ---------------------------------------------------------------------------
// Key queries
// ---------------------------------------------------------------------------

// True when section `section` holds a key line matching `key`. Checks: file;
// section; with Absent::Refuse also key.
bool KeyExists(Target file, const std::string& section, const std::string& key,
               Absent absent = Absent::Allow);

// KeyExists for the section line at `sectionIndex`. Checks: file;
// section-index; with Absent::Refuse also key.
bool KeyExists2(Target file, std::int16_t sectionIndex, const std::string& key,
                Absent absent = Absent::Allow);

// The value of the first key line of `section` matching `key` (whole, no
// length cut); empty text when none matches. Checks: file; section; with
// Absent::Refuse also key.
std::string GetKeyValue(Target file, const std::string& section, const std::string& key,
                        Absent absent = Absent::Allow);

// The key name (text before the first "=") of the key line at `keyIndex`
// among the key lines of `section`. Checks: file; section; key-index.
// Failure: empty text.
std::string GetKey(Target file, const std::string& section, std::int16_t keyIndex);

// GetKey for the section line at `sectionIndex`. Checks: file; section-index;
// key-index in that section.
std::string GetKey2(Target file, std::int16_t sectionIndex, std::int16_t keyIndex);

// The 0-based position of the first key line of `section` matching `key`
// among the section's key lines. Checks: file; section; key. Failure gives
// 0, like position 0.
std::int16_t GetKeyIndex(Target file, const std::string& section, const std::string& key);

// GetKeyIndex for the section line at `sectionIndex`. Checks: file;
// section-index; key in that section.
std::int16_t GetKeyIndex2(Target file, std::int16_t sectionIndex, const std::string& key);

// ---------------------------------------------------------------------------
// Key edits
// ---------------------------------------------------------------------------
//
// Each gives 1 once the file holds the change; 0 after one box: a check's,
// "Invalid Name." or "Write Failed", with the file unchanged.

// Removes the key's line. Checks: file; section; key.
std::int16_t DeleteKey(Target file, const std::string& section, const std::string& key);

// Keeps the key with an empty value ("key="). Checks: file; section; key.
std::int16_t DeleteKeyValue(Target file, const std::string& section, const std::string& key);

// Renames the first key line of `oldKey` in the section to `newKey` where it
// stands: its value whole and its terminator kept, its place among the
// section's lines unchanged (so numbered lists keep their order). One
// rewrite: the file holds the old key or the new one, never both. Checks:
// file; section; key (the old key); new key: when `newKey` already names a
// key line of the section, the box newKey + " allready exists in the
// section, " + section + ".  ~(RenameKey)" titled "Duplicate Key."; a new
// key the store may not write (CR, LF, NUL, "=", or a leading "[") shows
// "Invalid Name.".
std::int16_t RenameKey(Target file, const std::string& section, const std::string& oldKey,
                       const std::string& newKey);

// ---------------------------------------------------------------------------
// The table of routines
// ---------------------------------------------------------------------------
//
// One row per routine above, in their order: its name, its arguments after
// the file (names and kinds), whether it edits, the texts that name it in
// its boxes, what it does in a few lines (for a user: lintaro-ini --help
// ROUTINE prints them), and its call, made from its declaration. lintaro-ini's
// commands and help, its shell completion and the fuzz targets' cases are
// made from the table, so a new routine is its declaration and row here and
// its body. The checks are not in it: they guard the routines, whose boxes
// they show.

// What an argument is: a section or key name, a line, a key's value (each
// given as text), or an index (a 16-bit signed integer).
enum class Kind { Name, Line, Value, Index };

// An argument as a user names it ("SECTION", "KEY-INDEX"), and its kind.
struct Param {
  std::string_view name;
  Kind kind = Kind::Name;
};

inline constexpr Param kLine{"LINE", Kind::Line};
inline constexpr Param kSection{"SECTION", Kind::Name};
inline constexpr Param kKey{"KEY", Kind::Name};
inline constexpr Param kValue{"VALUE", Kind::Value};
inline constexpr Param kOldSection{"OLD-SECTION", Kind::Name};
inline constexpr Param kNewSection{"NEW-SECTION", Kind::Name};
inline constexpr Param kOldKey{"OLD-KEY", Kind::Name};
inline constexpr Param kNewKey{"NEW-KEY", Kind::Name};
inline constexpr Param kSectionIndex{"SECTION-INDEX", Kind::Index};
inline constexpr Param kKeyIndex{"KEY-INDEX", Kind::Index};

// A routine's arguments after the file, in order: at most kMost.
class Params {
 public:
  static constexpr std::size_t kMost = 3;

  constexpr Params() = default;
  constexpr Params(std::initializer_list<Param> params) : size_(params.size()) {
    std::size_t i = 0;
    for (const Param& param : params) params_.at(i++) = param;
  }
  constexpr std::size_t size() const { return size_; }
  constexpr const Param& operator[](std::size_t i) const { return params_[i]; }
  constexpr const Param* begin() const { return params_.data(); }
  constexpr const Param* end() const { return params_.data() + size_; }

 private:
  std::array<Param, kMost> params_{};
  std::size_t size_ = 0;
};

// The words that end a routine's section box or section-index box
// (`section`) and its key box or key-index box (`key`), each naming the
// routine: ", Not Found. ~(Name)", ", not a valid Section Index Number.
// ~(Name)" or ", not a valid Key Index Number. ~(Name)". The name is the
// routine's own as a rule, but not always: the toolkit's own texts are kept
// as they stand ("GetKetIndex" included).
struct Tags {
  std::string_view section;
  std::string_view key;
};

// A routine's result.
using Answer = std::variant<bool, std::int16_t, std::int32_t, std::string>;

// The arguments of one call after the file, as a command line gives them:
// each as text (`text` points to one per parameter, which outlive the call),
// an index also as its value; and, for the routines that take it, what they
// do with what is not there.
struct Args {
  const std::string* text = nullptr;
  std::array<std::int16_t, Params::kMost> index{};
  Absent absent = Absent::Allow;
};

// Whether a routine only answers or may change its file (its 1 then says
// that the file was changed).
enum class Effect { Reads, Edits };

// One row of the table.
struct Routine {
  std::string_view name;
  Params params;
  Effect effect = Effect::Reads;
  Tags tags;
  // What it does: one to three lines, each ending in LF.
  std::string_view meaning;
  // Whether its first argument is its file (the line tests take a line only).
  bool takesFile = true;
  // Runs it on `file` (not looked at without takesFile) with `args`.
  Answer (*call)(Target file, const Args& args) = nullptr;
};

namespace detail {

// A routine's declaration read for its row: its result, whether it takes its
// file first, the kinds of its arguments, and its call from Args.
template <auto routine, class Signature = decltype(routine)>
struct Declared;

// One argument from Args: an index's value, the Absent, or text.
template <class T>
T Arg(const Args& args, std::size_t i) {
  if constexpr (std::is_same_v<T, std::int16_t>) {
    return args.index[i];
  } else if constexpr (std::is_same_v<T, Absent>) {
    return args.absent;
  } else {
    return args.text[i];
  }
}

template <class... A>
consteval bool Fits(const Params& params) {
  // Absent comes last and is no argument a user gives.
  constexpr std::size_t given = (0 + ... + (std::is_same_v<A, Absent> ? 0 : 1));
  if (params.size() != given) return false;
  constexpr bool isIndex[] = {std::is_same_v<A, std::int16_t>..., false};
  for (std::size_t i = 0; i < given; ++i) {
    if ((params[i].kind == Kind::Index) != isIndex[i]) return false;
  }
  return true;
}

template <auto routine, class R, class... A>
struct Declared<routine, R (*)(Target, A...)> {
  static constexpr bool kTakesFile = true;
  static consteval bool Fits(const Params& params) { return detail::Fits<A...>(params); }
  static Answer Call(Target file, const Args& args) {
    return Invoke(file, args, std::index_sequence_for<A...>{});
  }
  template <std::size_t... I>
  static Answer Invoke(Target file, const Args& args, std::index_sequence<I...>) {
    return Answer(std::in_place_type<R>, routine(file, Arg<A>(args, I)...));
  }
};

template <auto routine, class R, class... A>
struct Declared<routine, R (*)(A...)> {
  static constexpr bool kTakesFile = false;
  static consteval bool Fits(const Params& params) { return detail::Fits<A...>(params); }
  static Answer Call(Target, const Args& args) {
    return Invoke(args, std::index_sequence_for<A...>{});
  }
  template <std::size_t... I>
  static Answer Invoke(const Args& args, std::index_sequence<I...>) {
    return Answer(std::in_place_type<R>, routine(Arg<A>(args, I)...));
  }
};

// The row of `routine`; its parameters must be those of its declaration.
template <auto routine>
consteval Routine Row(std::string_view name, Params params, Effect effect, Tags tags,
                      std::string_view meaning) {
  using D = Declared<routine>;
  if (!D::Fits(params)) throw "the row's arguments are not those of the routine's declaration";
  return {name, params, effect, tags, meaning, D::kTakesFile, &D::Call};
}

}  // namespace detail

inline constexpr Routine kRoutines[] = {
    detail::Row<IsSectionLine>(
        "IsSectionLine", {kLine}, Effect::Reads, {},
        "True when LINE is a section line: not empty, beginning with \"[\" and ending\n"
        "with \"]\". What lies between is not looked at: \"[a=b]\" is one, \" [a]\" is not.\n"),
    detail::Row<IsKeyLine>(
        "IsKeyLine", {kLine}, Effect::Reads, {},
        "True when LINE holds \"=\" anywhere: \"a=1\", a comment such as \";Cost=5\", and\n"
        "\"[a=b]\" too.\n"),
    detail::Row<NumSections>(
        "NumSections", {}, Effect::Reads, {},
        "The number of section lines in the file, every repeat of a name counted.\n"),
    detail::Row<NumKeyLines>(
        "NumKeyLines", {}, Effect::Reads, {},
        "The number of lines holding \"=\" in the whole file: comments such as\n"
        "\";Cost=5\" and section lines such as \"[a=b]\" count too.\n"),
    detail::Row<SectionExists>(
        "SectionExists", {kSection}, Effect::Reads, {", Not Found. ~(SectionExists)", ""},
        "True when a line of the file is exactly \"[SECTION]\".\n"),
    detail::Row<ProfileGet>(
        "ProfileGet", {kSection, kKey}, Effect::Reads,
        {", Not Found. ~(ProfileGet)", ", Not Found. ~(ProfileGet)"},
        "The value of KEY in SECTION as GetKeyValue gives it, but cut to its first 254\n"
        "characters, and an empty line without a box for a missing section.\n"),
    detail::Row<ProfilePut>(
        "ProfilePut", {kSection, kKey, kValue}, Effect::Edits,
        {", Not Found. ~(ProfilePut)", ", Not Found. ~(ProfilePut)"},
        "Sets KEY in SECTION to VALUE (an empty VALUE leaves \"KEY=\"), adding the key\n"
        "after the section's last line, the section at the end of the file, and the\n"
        "file, where missing; with --existing, what is missing is refused instead.\n"),
    detail::Row<GetSection>(
        "GetSection", {kSectionIndex}, Effect::Reads,
        {", not a valid Section Index Number. ~(GetSection)", ""},
        "The name (the text between the brackets) of the section line at\n"
        "SECTION-INDEX, every section line counted from 0.\n"),
    detail::Row<GetSectionIndex>(
        "GetSectionIndex", {kSection}, Effect::Reads, {", Not Found. ~(GetSectionIndex)", ""},
        "The index of the LAST section line \"[SECTION]\" (where a name repeats, the\n"
        "routines that take a SECTION use the first); 0 also after its box.\n"),
    detail::Row<NumKeys>(
        "NumKeys", {kSection}, Effect::Reads, {", Not Found. ~(NumKeys)", ""},
        "The number of key lines (lines holding \"=\") in SECTION, up to the next\n"
        "section line.\n"),
    detail::Row<DeleteSection>(
        "DeleteSection", {kSection}, Effect::Edits, {", Not Found. ~(DeleteSection)", ""},
        "Removes the section line \"[SECTION]\" and every line up to the next section\n"
        "line, so a comment heading the next section goes too: see it first with\n"
        "--dry-run.\n"),
    detail::Row<RenameSection>(
        "RenameSection", {kOldSection, kNewSection}, Effect::Edits,
        {", Not Found. ~(RenameSection)", ""},
        "Renames the section line \"[OLD-SECTION]\" to \"[NEW-SECTION]\" where it stands,\n"
        "dropping empty lines at the top of the file and right after it; refused\n"
        "when \"[NEW-SECTION]\" is there already.\n"),
    detail::Row<KeyExists>(
        "KeyExists", {kSection, kKey}, Effect::Reads,
        {", Not Found. ~(KeyExists)", ", Not Found. ~(KeyExists)"},
        "True when SECTION holds a key line of KEY: one whose text before its first\n"
        "\"=\" is exactly KEY, so \";Cost=5\" is a key line of \";Cost\", not of \"Cost\".\n"),
    detail::Row<KeyExists2>(
        "KeyExists2", {kSectionIndex, kKey}, Effect::Reads,
        {", not a valid Section Index Number. ~(KeyExists2)", ", Not Found. ~(KeyExists2)"},
        "KeyExists in the section whose section line is at SECTION-INDEX.\n"),
    detail::Row<GetKeyValue>(
        "GetKeyValue", {kSection, kKey}, Effect::Reads,
        {", Not Found. ~(KeyExists)", ", Not Found. ~(GetKeyValue)"},
        "The value (the text after the first \"=\", whole) of KEY's first key line in\n"
        "SECTION; an empty line when the section has no such key.\n"),
    detail::Row<GetKey>(
        "GetKey", {kSection, kKeyIndex}, Effect::Reads,
        {", Not Found. ~(GetKey)", ", not a valid Key Index Number. ~(GetKey)"},
        "The key (the text before the first \"=\") of the key line at KEY-INDEX among\n"
        "SECTION's key lines, counted from 0.\n"),
    detail::Row<GetKey2>(
        "GetKey2", {kSectionIndex, kKeyIndex}, Effect::Reads,
        {", not a valid Section Index Number. ~(GetKey2)",
         ", not a valid Key Index Number. ~(GetKey2)"},
        "GetKey in the section whose section line is at SECTION-INDEX.\n"),
    detail::Row<GetKeyIndex>(
        "GetKeyIndex", {kSection, kKey}, Effect::Reads,
        {", Not Found. ~(GetKeyIndex)", ", Not Found. ~(GetKetIndex)"},
        "The position, from 0, of KEY's first key line among SECTION's key lines;\n"
        "0 also after a box.\n"),
    detail::Row<GetKeyIndex2>(
        "GetKeyIndex2", {kSectionIndex, kKey}, Effect::Reads,
        {", not a valid Section Index Number. ~(GetKeyIndex2)", ", Not Found. ~(GetKetIndex2)"},
        "GetKeyIndex in the section whose section line is at SECTION-INDEX.\n"),
    detail::Row<DeleteKey>(
        "DeleteKey", {kSection, kKey}, Effect::Edits,
        {", Not Found. ~(DeleteKey)", ", Not Found. ~(DeleteKey)"},
        "Removes KEY's first key line from SECTION.\n"),
    detail::Row<DeleteKeyValue>(
        "DeleteKeyValue", {kSection, kKey}, Effect::Edits,
        {", Not Found. ~(DeleteKeyValue)", ", Not Found. ~(DeleteKeyValue)"},
        "Empties the value of KEY's first key line in SECTION, keeping the key: the\n"
        "line becomes \"KEY=\".\n"),
    detail::Row<RenameKey>(
        "RenameKey", {kSection, kOldKey, kNewKey}, Effect::Edits,
        {", Not Found. ~(RenameKey)", ", Not Found. ~(RenameKey)"},
        "Renames OLD-KEY's first key line in SECTION to NEW-KEY where it stands, its\n"
        "value whole; refused when NEW-KEY is a key of SECTION already.\n"),
};

namespace detail {

// The place of the row named `name` in the table; the table's size when no
// row has that name.
constexpr std::size_t RowIndex(std::string_view name) {
  std::size_t i = 0;
  while (i < std::size(kRoutines) && kRoutines[i].name != name) ++i;
  return i;
}

}  // namespace detail

// The row named `name`, or null.
constexpr const Routine* FindRoutine(std::string_view name) {
  const std::size_t i = detail::RowIndex(name);
  return i < std::size(kRoutines) ? &kRoutines[i] : nullptr;
}

// ---------------------------------------------------------------------------
// Many questions and changes of one file
// ---------------------------------------------------------------------------
//
// A OneFile reads its file once and answers every routine above that takes
// a file, given in the path's place, from what that reading learnt: the
// same results and the same boxes as the routine would give on the path,
// the file as the OneFile's own changes left it, each answer costing what it
// touches rather than a pass over the file. Edits change the OneFile's
// version; Commit() writes them all as one change of the file. For a program
// that reads hundreds or thousands of values of one rules file:
//
//   ini::OneFile rules("rules.ini");
//   for (const std::string& unit : units) {
//     costs[unit] = ini::GetKeyValue(rules, unit, "Cost");
//   }
//   ini::ProfilePut(rules, "General", "Speed", "5");
//   if (const std::error_code error = rules.Commit()) { ... }
//
// Code that runs the same calls either way (a command line's single calls
// and its batches) takes a Target: ini::GetKeyValue(file, ...) reads the path
// afresh or asks the OneFile, whichever `file` is.
//
// What is promised
// - Reading: the file is read whole when the OneFile is made (memory: the
//   file's size and a small index), and never again; a file that exists but
//   cannot be read throws std::system_error then. Reading takes no turn: a
//   OneFile that only reads never keeps a writer waiting.
// - Changing: the first edit that changes something takes the file's turn
//   and keeps it until Commit() (or until the OneFile goes), so every answer
//   and change stands on one version of the file. "The version read" is
//   checked under the turn by the file's bytes, not only by what the system
//   says of it (filechange::Change::StillHolds): a file rewritten to the
//   same size within one tick of the clock is found. If the file is no
//   longer the version read when that edit comes, and the edit is the first
//   call made, the file is read again under the turn and the edit planned on
//   it; after other answers, the edit shows "Write Failed" ("path: changed
//   since it was read; nothing written"), gives 0, and conflicted() is true
//   from then on. Nothing is written before Commit(); a OneFile dropped
//   without it changes nothing.
// - Commit() writes the changes as one filechange::Change. What stands at
//   the path (a directory, a device, UTF-16 text) shows "Write Failed" at
//   the edit, as a routine on the path does; reasons only the write finds (a
//   full disk) come from Commit().
// - A dry run (Writing::DryRun) answers and plans every change the same
//   way, boxes included, but takes no turn and writes nothing: Commit()
//   gives no error and leaves the file as it is, and Diff() says what a
//   real run would have written. What only the write itself meets (another
//   writer keeping the turn, a folder or file that may not be written, a
//   full disk) a dry run does not find. It keeps a copy of the bytes read.
// One thread at a time; a OneFile is neither copied nor shared.
namespace detail {
struct OneFileAccess;
}

class OneFile {
 public:
  enum class Writing { Commit, DryRun };
  explicit OneFile(const std::string& path, Writing writing = Writing::Commit);
  ~OneFile();
  OneFile(const OneFile&) = delete;
  OneFile& operator=(const OneFile&) = delete;

  const std::string& path() const;
  // True when an edit has changed the OneFile's version since it was read
  // (or since the last Commit).
  bool changed() const;
  // True once an edit found the file changed since the OneFile read it,
  // after answers had been given from what it read (see above).
  bool conflicted() const;
  // Writes the changes as one change of the file (see above). Nothing
  // changed: nothing written, no turn taken, no error. Once conflicted():
  // nothing written, and filechange::Errc::ChangedSinceRead.
  std::error_code Commit();
  // A dry run's changes so far as a unified diff of the file, as `diff -u`
  // prints one with 3 lines of context: "--- NAME" (or "--- /dev/null" for
  // a file not there yet) and "+++ NAME" with `name` as given, then a hunk
  // "@@ -l,s +l,s @@" per run of changed lines, each line of the file
  // after its mark (" ", "-" or "+") in its own bytes, terminator
  // included, and "\ No newline at end of file" after a last line without
  // one. Empty when no line changed (so also for a file not there that the
  // changes would leave empty); empty too for a OneFile that is no dry run.
  std::string Diff(std::string_view name) const;

 private:
  friend struct detail::OneFileAccess;
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ini
