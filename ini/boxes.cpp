// The toolkit's message boxes and the steps that end in one.
#include "boxes.h"

#include <limits>
#include <stdexcept>

namespace ini::detail {
namespace {

// The section and key boxes share this shape: the first words, the name and the tag run together,
// then kVerifyText follows on a new line. The style is left alone, so Box's default information
// icon stays.
Box NotFound(std::string_view what, const std::string& name, std::string_view tag,
             const char* title) {
  Box box;
  box.text.Add(what).AddName(name).Add(tag).Add("\r\n").Add(kVerifyText);
  box.title = title;
  return box;
}

template <class Int>
Int Narrow(std::int64_t n, const char* what) {
  // Only the upper end is tested, so n must not lie below Int's minimum. With a 16-bit Int, 32767
  // passes and 32768 throws, where the cast alone would give -32768.
  if (n > std::numeric_limits<Int>::max()) {
    throw std::overflow_error(std::string(what) + " is " + std::to_string(n) + ", more than a " +
                              std::to_string(sizeof(Int) * 8) + "-bit result can hold (" +
                              std::to_string(std::numeric_limits<Int>::max()) + ")");
  }
  return static_cast<Int>(n);
}

}  // namespace

void Show(const Box& box) { platform::ShowMessageBox(box.text, box.title, box.style); }

Box FileNotFound(const std::string& path) {
  Box box;
  box.text.AddName(path).Add(" not found.");
  box.title = "File Not Found";
  box.style = platform::kIconCritical;
  return box;
}

Box SectionNotFound(const std::string& section, std::string_view tag) {
  return NotFound("Section, ", section, tag, "Section Not Found.");
}

Box KeyNotFound(const std::string& key, std::string_view tag) {
  return NotFound("Key, ", key, tag, "Key Not Found.");
}

Box BadIndex(std::int64_t index, std::string_view tag) {
  Box box;
  box.text.Add(std::to_string(index)).Add(tag);
  box.title = "Invalid Index Number.";
  return box;
}

Box DuplicateSection(const std::string& name) {
  Box box;
  box.text.AddName(name).Add(kDuplicateSection);
  box.title = "Duplicate Section";
  return box;
}

Box DuplicateKey(const std::string& key, const std::string& section) {
  Box box;
  box.text.AddName(key).Add(kDuplicateKey).AddName(section).Add(kDuplicateKeyEnd);
  box.title = "Duplicate Key.";
  return box;
}

Box InvalidName(std::string message) {
  return Box{platform::MessageText(std::move(message)), "Invalid Name.",
             platform::kIconInformation};
}

Box WriteFailed(const std::string& path, std::error_code error) {
  Box box;
  box.text = platform::PathReason(path, error);
  box.title = "Write Failed";
  box.style = platform::kIconCritical;
  return box;
}

// Judges the kind the caller has already found. Anything but a regular file, a directory included,
// gets the "File Not Found" box.
bool FileFound(FileKind kind, const std::string& path) {
  if (kind == FileKind::Regular) return true;
  Show(FileNotFound(path));
  return false;
}

bool SectionFound(bool found, const std::string& section, std::string_view tag) {
  if (!found) Show(SectionNotFound(section, tag));
  return found;
}

bool KeyFound(bool found, const std::string& key, std::string_view tag) {
  if (!found) Show(KeyNotFound(key, tag));
  return found;
}

bool SectionIndexFound(bool found, std::int64_t index, std::string_view tag) {
  if (!found) Show(BadIndex(index, tag));
  return found;
}

// With a count of 3, indexes 0 to 2 pass, while 3 and -1 show the box. A count of 0 fails every
// index.
bool IndexIn(std::int64_t index, std::int64_t count, std::string_view tag) {
  if (index >= 0 && index < count) return true;
  Show(BadIndex(index, tag));
  return false;
}

// Gives the box to show, or nullopt when nothing is refused. A null key or value is skipped by the
// NUL test and handed to StoreRefusal as null.
std::optional<Box> Refusal(const std::string& section, const std::string* key,
                           const std::string* value) {
  // This has to come before StoreRefusal, which is given C strings: they end at the first NUL, so
  // a name of "ab", NUL, "c" would be judged as "ab".
  for (const std::string* text : {&section, key, value}) {
    if (text && text->find('\0') != std::string::npos) {
      return InvalidName("A name or value holding a NUL character cannot be written.");
    }
  }
  std::string refusal = StoreRefusal(
      section.c_str(), key ? key->c_str() : nullptr, value ? value->c_str() : nullptr);
  if (refusal.empty()) return std::nullopt;
  return InvalidName(std::move(refusal));
}

std::vector<Splice> Splices(inifile::StoreChange change) {
  std::vector<Splice> splices;
  // Moved in, not listed: a braced list would copy a long value once more.
  if (change.change) splices.push_back(std::move(change.splice));
  return splices;
}

std::int16_t To16(std::int64_t n, const char* what) { return Narrow<std::int16_t>(n, what); }
std::int32_t To32(std::int64_t n, const char* what) { return Narrow<std::int32_t>(n, what); }

// ---------------------------------------------------------------------------
// The file a routine works on

SectionFacts File::Scan(const SectionRef& section, const SectionQuery& query) {
  inifile::LineReader reader(source());
  return inifile::ScanSection(reader, section, query);
}

std::int64_t File::SectionLines() {
  inifile::LineReader reader(source());
  inifile::LineReader::Line line;
  std::int64_t count = 0;
  while (reader.NextSectionLine(line)) ++count;
  return count;
}

std::int64_t File::KeyLines() { return inifile::CountKeyLines(source()); }

std::optional<std::string> File::SectionText(std::int64_t index) {
  inifile::LineReader reader(source());
  inifile::LineReader::Line line;
  std::int64_t counter = -1;
  // A negative index never enters the loop, and one past the last section line ends it when the
  // lines run out. Both give nullopt.
  while (index >= 0 && reader.NextSectionLine(line)) {
    // Drops the first and last character: "[abc]" has length 5, so 3 characters from offset 1 give
    // "abc".
    if (++counter == index) return reader.Text(line, 1, line.length - 2);
  }
  return std::nullopt;
}

// Reads to the end instead of stopping at a match, so the last of several equal headers wins: [a],
// [b], [a] gives 2 for "a". Without a match the result is -1.
std::int64_t File::LastIndexOf(const std::string& section) {
  const std::string header = inifile::Header(section);
  inifile::LineReader reader(source());
  inifile::LineReader::Line line;
  std::int64_t counter = -1;
  std::int64_t last = -1;
  while (reader.NextSectionLine(line)) {
    ++counter;
    if (reader.TextEquals(line, header)) last = counter;
  }
  return last;
}

// A version opened to read is never changed through.
std::error_code ReadFile::ChangeError() {
  return std::make_error_code(std::errc::operation_not_permitted);
}

std::error_code ReadFile::Commit(const std::vector<Splice>&) { return ChangeError(); }

// ---------------------------------------------------------------------------
// Edits

EditOutcome MakeEdit(File& file, WhenMissing missing, const Planner& plan) {
  // Boxes are only built in this function and returned in the outcome, so the caller decides when
  // to show them. An outcome without a box means success.
  const auto failed = [&](std::error_code error) {
    return EditOutcome{WriteFailed(file.path(), error), error};
  };
  const FileKind kind = file.kind();
  // Under Refuse, every kind but a regular file gets the not-found box. Otherwise a missing file
  // goes on to the plan, and the remaining kinds fail with the file's ChangeError.
  if (kind != FileKind::Regular) {
    if (missing == WhenMissing::Refuse) return {FileNotFound(file.path()), {}};
    if (kind != FileKind::Missing) return failed(file.ChangeError());
  }
  Plan planned = plan(file);
  // A plan may answer with a box instead of splices. Returning here leaves Commit uncalled.
  if (Box* refused = std::get_if<Box>(&planned)) return {std::move(*refused), {}};
  if (const std::error_code error = file.Commit(std::get<std::vector<Splice>>(planned))) {
    return failed(error);
  }
  return {};
}

// Gives 1 when the outcome holds no box, else 0 once the box has been shown. The outcome is
// declared outside the inner block because it must outlive the ChangeFile.
std::int16_t Edit(const std::string& path, WhenMissing missing, const Planner& plan) {
  EditOutcome outcome;
  {
    ChangeFile file(path);
    outcome = MakeEdit(file, missing, plan);
  }  // the file's turn is given back before any box waits for the user
  if (outcome.box) Show(*outcome.box);
  return outcome.box ? 0 : 1;
}

}  // namespace ini::detail
