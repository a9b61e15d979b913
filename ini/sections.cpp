// Section operations: name by index, index by name, key counts, deletion, renaming.
#include <optional>

#include "scan.h"

namespace ini {

using detail::SectionRef;

std::string GetSection(const std::string& path, std::int16_t index) {
  if (!FileCheck(path) ||
      !SectionIndexCheck(path, index, ", not a valid Section Index Number. ~(GetSection)")) {
    return {};
  }
  std::string name;
  std::int32_t counter = -1;
  detail::ForEachSectionLine(path, [&](std::string_view line) {
    if (++counter != index) return true;
    name = line.substr(1, line.size() - 2);
    return false;
  });
  return name;
}

std::int16_t GetSectionIndex(const std::string& path, const std::string& section) {
  if (!FileCheck(path) || !SectionCheck(path, section, ", Not Found. ~(GetSectionIndex)")) {
    return 0;
  }
  const std::string header = detail::Header(section);
  std::int32_t counter = -1;
  std::int32_t result = 0;
  detail::ForEachSectionLine(path, [&](std::string_view line) {
    ++counter;
    if (line == header) result = counter;
    return true;
  });
  return detail::To16(result, "the section index");
}

std::int16_t NumKeys(const std::string& path, const std::string& section) {
  if (!FileCheck(path) || !SectionCheck(path, section, ", Not Found. ~(NumKeys)")) return 0;
  return detail::To16(detail::CountKeys(path, SectionRef::ByName(section)), "the key count");
}

std::int16_t DeleteSection(const std::string& path, const std::string& section) {
  if (!FileCheck(path) || !SectionCheck(path, section, ", Not Found. ~(DeleteSection)")) return 0;
  return detail::Write(path, section, nullptr, nullptr);
}

namespace {

// Writes lines joined by CR LF, leaving out empty lines while nothing has
// been written yet: the rule that drops empty lines at the top of the file
// and right after the renamed header.
class JoinedLines {
 public:
  explicit JoinedLines(platform::AtomicFileWriter& out) : out_(out) {}
  void Append(std::string_view line) {
    if (!empty_) {
      out_.Write("\r\n");
    } else if (line.empty()) {
      return;
    }
    out_.Write(line);
    empty_ = false;
  }
  bool empty() const { return empty_; }

 private:
  platform::AtomicFileWriter& out_;
  bool empty_ = true;
};

}  // namespace

std::int16_t RenameSection(const std::string& path, const std::string& oldName,
                           const std::string& newName) {
  if (!FileCheck(path) || !SectionCheck(path, oldName, ", Not Found. ~(RenameSection)")) return 0;
  if (SectionExists(path, newName)) {
    platform::ShowMessageBox(newName + " allready exists.  ~(RenameSection)", "Duplicate Section",
                             platform::kIconInformation);
    return 0;
  }
  if (const std::string refusal = platform::ProfileWriteRefusal(newName, nullptr, nullptr);
      !refusal.empty()) {
    platform::ShowMessageBox(refusal, "Invalid Name.", platform::kIconInformation);
    return 0;
  }

  platform::AtomicFileWriter out(path);
  platform::LineReader reader(path);
  out.Write(reader.bom());
  const std::string oldHeader = detail::Header(oldName);
  JoinedLines head(out);
  std::optional<JoinedLines> tail;
  bool linesAfterHeader = false;
  platform::LineReader::Line line;
  while (reader.Next(line)) {
    if (tail) {
      tail->Append(line.text);
      linesAfterHeader = true;
    } else if (line.text == oldHeader) {
      if (!head.empty()) out.Write("\r\n");
      out.Write(detail::Header(newName));
      out.Write("\r\n");
      tail.emplace(out);
    } else {
      head.Append(line.text);
    }
  }
  if (!tail) return 0;  // the header went away since the check; leave the file alone
  // The last line gets its CR LF (so only empty lines after the header leave
  // one empty line); a header that was the last line already has its own.
  if (linesAfterHeader) out.Write("\r\n");
  if (const std::error_code error = out.Commit()) {
    throw std::system_error(error, "cannot write " + path);
  }
  return 1;
}

}  // namespace ini
