// Section operations: name by index, index by name, key counts, deletion, renaming.
#include "routines.h"

namespace ini {

// The routines' shared private parts (routines.h).
using namespace detail;
using inifile::LineReader;

namespace {

// What RenameSection's one pass finds: the first header of the old name,
// whether any line is the header of the new name, and the empty lines the
// new file leaves out: those at the top of the file, and those right after
// the old header (all but the first when nothing else follows it).
struct RenamePlan {
  bool found = false;
  bool duplicate = false;
  std::uint64_t topStart = 0, topEnd = 0;
  std::uint64_t headerStart = 0, headerTextEnd = 0, headerEnd = 0;
  std::uint64_t dropFrom = 0, dropTo = 0;  // dropTo may be npos: to the end
};

RenamePlan PlanRename(LineReader& reader, const std::string& oldHeader,
                      const std::string& newHeader) {
  RenamePlan plan;
  inifile::Line line;
  // True when `at` is the old header, found for the first time.
  const auto sectionLine = [&](const inifile::Line& at) {
    if (reader.TextEquals(at, newHeader)) plan.duplicate = true;
    if (plan.found || !reader.TextEquals(at, oldHeader)) return false;
    plan.found = true;
    plan.headerStart = at.start;
    plan.headerTextEnd = at.textEnd;
    plan.headerEnd = at.end;
    return true;
  };
  const auto afterHeader = [&] {
    plan.dropFrom = plan.dropTo = plan.headerEnd;
    bool sawEmpty = false;
    std::uint64_t firstEmptyEnd = 0;
    while (reader.Next(line)) {
      if (!line.empty()) {
        plan.dropTo = line.start;
        if (line.IsSection()) sectionLine(line);
        return;
      }
      if (!sawEmpty) firstEmptyEnd = line.end;
      sawEmpty = true;
    }
    if (sawEmpty) {
      plan.dropFrom = firstEmptyEnd;
      plan.dropTo = inifile::npos;
    }
  };

  plan.topStart = plan.topEnd = reader.bom().size();
  while (reader.Next(line)) {
    if (!line.empty()) {
      if (line.IsSection() && sectionLine(line)) afterHeader();
      break;
    }
    plan.topEnd = line.end;
  }
  while (reader.NextSectionLine(line)) {
    if (sectionLine(line)) afterHeader();
  }
  return plan;
}

// The terminator of the line before the one starting at `lineStart`, or CR
// LF when that one is the file's first line.
std::string TerminatorBefore(filechange::Source& source, std::uint64_t lineStart,
                             std::uint64_t firstLineStart) {
  if (lineStart <= firstLineStart) return "\r\n";
  const std::string before = filechange::ReadBytes(source, lineStart - std::min<std::uint64_t>(2, lineStart), lineStart);
  return before.size() == 2 && before[0] == '\r' ? "\r\n" : "\n";
}

// Where the file's last line starts: after the last line feed, found reading
// back from the end.
std::uint64_t LastLineStart(filechange::Source& source, std::uint64_t size, std::uint64_t bom) {
  alignas(platform::kCopyAlignment) char block[4096];  // aligned, as every block read into
  std::uint64_t end = size;
  while (end > bom) {
    const std::uint64_t from = end - std::min<std::uint64_t>(sizeof block, end - bom);
    const std::size_t n = source.ReadAt(from, block, static_cast<std::size_t>(end - from));
    for (std::size_t i = n; i > 0; --i) {
      if (block[i - 1] == '\n') return from + i;
    }
    end = from;
  }
  return bom;
}

}  // namespace

std::string GetSection(Target target, std::int16_t index) {
  return detail::Ask(target, [&](File& file) -> std::string {
    if (!FileCheck(file)) return {};
    if (std::optional<std::string> name = file.SectionText(index)) return *std::move(name);
    detail::Show(detail::BadIndex(index, TagsOf("GetSection").section));
    return {};
  });
}

std::int16_t GetSectionIndex(Target target, const std::string& section) {
  return detail::Ask(target, [&](File& file) -> std::int16_t {
    if (!FileCheck(file)) return 0;
    const std::int64_t last = file.LastIndexOf(section);
    if (!detail::SectionFound(last >= 0, section, TagsOf("GetSectionIndex").section)) return 0;
    return detail::To16(last, "the section index");
  });
}

std::int16_t NumKeys(Target target, const std::string& section) {
  return detail::Ask(target, [&](File& file) -> std::int16_t {
    if (!FileCheck(file)) return 0;
    const SectionFacts facts = file.Scan(SectionRef::ByName(section), {.wholeBody = true});
    if (!detail::SectionFound(facts.found, section, TagsOf("NumKeys").section)) return 0;
    return detail::To16(facts.keyLines, "the key count");
  });
}

std::int16_t DeleteSection(Target target, const std::string& section) {
  return detail::Edit(target, WhenMissing::Refuse, [&](File& file) -> Plan {
    const SectionFacts facts = file.Scan(SectionRef::ByName(section), {.wholeBody = true});
    if (!facts.found) return detail::SectionNotFound(section, TagsOf("DeleteSection").section);
    return detail::Splices(
        inifile::PlanStoreChange(&file.source(), facts, section, nullptr, nullptr));
  });
}

std::int16_t RenameSection(Target target, const std::string& oldName,
                           const std::string& newName) {
  return detail::Edit(target, WhenMissing::Refuse, [&](File& file) -> Plan {
    filechange::Source& source = file.source();
    LineReader reader(source);
    const std::string newHeader = inifile::Header(newName);
    const RenamePlan plan = PlanRename(reader, inifile::Header(oldName), newHeader);
    if (!plan.found) return detail::SectionNotFound(oldName, TagsOf("RenameSection").section);
    if (plan.duplicate) return detail::DuplicateSection(newName);
    if (auto refused = detail::Refusal(newName, nullptr, nullptr)) return *std::move(refused);

    // Every kept line keeps its own terminator; the file's last line, when
    // it has none, gets the one of the line before it.
    const std::uint64_t size = source.Size();
    const std::uint64_t bom = reader.bom().size();
    const bool endsOpen = size > bom && filechange::ReadBytes(source, size - 1, size) != "\n";
    const std::string lastTerminator =
        endsOpen ? TerminatorBefore(source, LastLineStart(source, size, bom), bom) : "";
    const bool headerIsLast = plan.headerEnd == plan.headerTextEnd;

    std::vector<Splice> splices;
    if (plan.topEnd > plan.topStart) splices.push_back({plan.topStart, plan.topEnd, {}});
    splices.push_back({plan.headerStart, plan.headerTextEnd,
                       newHeader + (headerIsLast ? lastTerminator : "")});
    if (plan.dropTo > plan.dropFrom && plan.dropFrom < size) {
      splices.push_back({plan.dropFrom, plan.dropTo, {}});
    }
    if (endsOpen && !headerIsLast) splices.push_back({size, size, lastTerminator});
    return splices;
  });
}

}  // namespace ini
