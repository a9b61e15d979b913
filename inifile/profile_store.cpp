// The INI profile store: one value read by section and key, one change written.
#include <algorithm>
#include <cstring>

#include "engine_internal.h"

namespace inifile {
namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr char kBom[] = "\xEF\xBB\xBF";

// A name with its control characters escaped (CR as \r, LF as \n), so a
// message stays on one line.
std::string Visible(std::string_view text) { return platform::Escaped(text); }

// Why `text` may not be written on one line, or "" when it may.
std::string_view LineBreakIn(std::string_view text) {
  const std::size_t at = text.find_first_of(kCrLf);
  if (at == std::string_view::npos) return {};
  return text[at] == '\r' ? "a carriage return (CR)" : "a line feed (LF)";
}

// True when the file is empty (a byte-order mark alone counts as empty) or
// ends with a line feed: a new section can then follow without a break.
bool EndsWithBreak(Source& source) {
  const std::uint64_t size = source.Size();
  if (size == 0 || (size == 3 && ReadBytes(source, 0, 3) == kBom)) return true;
  return ReadBytes(source, size - 1, size) == "\n";
}

}  // namespace

std::string ProfileWriteRefusal(const char* section, const char* key, const char* value) {
  if (!section) return "No section name was given.";
  if (std::string_view reason = LineBreakIn(section); !reason.empty()) {
    return "Section name \"" + Visible(section) + "\" cannot be written: it holds " +
           std::string(reason) + ".";
  }
  if (!key) {
    if (value) return "A value cannot be written without a key name.";
    return {};
  }
  const std::string_view keyName(key);
  std::string why;
  if (std::string_view reason = LineBreakIn(keyName); !reason.empty()) {
    why = "it holds " + std::string(reason);
  } else if (keyName.find('=') != std::string_view::npos) {
    why = "it holds \"=\"";
  } else if (keyName.starts_with('[')) {
    why = "it begins with \"[\"";
  }
  if (!why.empty()) return "Key name \"" + Visible(keyName) + "\" cannot be written: " + why + ".";
  if (!value) return {};
  if (std::string_view reason = LineBreakIn(value); !reason.empty()) {
    return "The value for key \"" + Visible(keyName) + "\" cannot be written: it holds " +
           std::string(reason) + ".";
  }
  return {};
}

StoreChange PlanStoreChange(Source* source, const SectionFacts& at, std::string_view section,
                            const std::string* key, const std::string* value) {
  if (!key) {  // delete-section
    if (!at.found) return {};
    return {true, {at.headerStart, at.bodyEnd, {}}};
  }
  if (!value) {  // delete-key
    if (!at.key.found) return {};
    return {true, {at.key.start, at.key.end, {}}};
  }
  std::string keyLine = *key + "=" + *value;
  if (at.key.found) {
    // The line keeps its terminator; an unchanged line needs no write.
    if (at.key.textEnd - at.key.start == keyLine.size() &&
        ReadBytes(*source, at.key.start, at.key.textEnd) == keyLine) {
      return {};
    }
    return {true, {at.key.start, at.key.textEnd, std::move(keyLine)}};
  }
  Splice splice;
  if (at.found) {
    splice.from = splice.to = at.insertAt;
    if (at.insertNeedsBreak) splice.insert.append(kCrLf);
  } else {
    splice.from = splice.to = source ? source->Size() : 0;
    if (source && !EndsWithBreak(*source)) splice.insert.append(kCrLf);
    splice.insert.append(Header(section)).append(kCrLf);
  }
  splice.insert.append(keyLine).append(kCrLf);
  return {true, std::move(splice)};
}

std::uint32_t GetPrivateProfileString(const char* section, const char* key,
                                      const char* defaultValue, char* buffer,
                                      std::uint32_t size, const char* path) {
  if (!buffer || size == 0) return 0;
  // Places `text` cut to the buffer, NUL after it.
  const auto place = [&](std::string_view text) {
    const std::size_t count = std::min<std::size_t>(text.size(), size - 1);
    std::memcpy(buffer, text.data(), count);
    buffer[count] = '\0';
    return static_cast<std::uint32_t>(count);
  };
  if (path && section && key) {
    FileForReading file(path);
    if (file.kind() == FileKind::Regular) {
      LineReader reader(file.source());
      const std::string sectionName = section, keyName = key;
      const SectionFacts at =
          ScanSection(reader, SectionRef::ByName(sectionName), {.key = &keyName});
      if (at.key.found) {
        // Only what the buffer takes is read.
        const std::uint64_t from = at.key.start + at.key.eq + 1;
        const std::uint64_t to = std::min<std::uint64_t>(at.key.textEnd, from + size - 1);
        return place(ReadBytes(file.source(), from, to));
      }
    }
  }
  return place(defaultValue ? defaultValue : "");
}

ProfileWriteResult WritePrivateProfileString(const char* section, const char* key,
                                             const char* value, const char* path) {
  if (std::string refusal = ProfileWriteRefusal(section, key, value); !refusal.empty()) {
    return {ProfileWriteStatus::InvalidName, std::move(refusal), {}};
  }
  const std::string file = path ? path : "";
  const auto failed = [&](std::error_code error) {
    return ProfileWriteResult{ProfileWriteStatus::WriteFailed, platform::DescribeError(file, error),
                              error};
  };

  FileChange change(file);
  const std::string sectionName = section;
  const std::string keyName = key ? key : "";
  const std::string valueText = value ? value : "";
  const std::string* keyArg = key ? &keyName : nullptr;
  const std::string* valueArg = value ? &valueText : nullptr;
  StoreChange plan;
  switch (change.kind()) {
    case FileKind::Regular: {
      LineReader reader(change.source());
      SectionQuery query;
      query.key = keyArg;
      query.wholeBody = !key;
      const SectionFacts facts = ScanSection(reader, SectionRef::ByName(sectionName), query);
      plan = PlanStoreChange(&change.source(), facts, sectionName, keyArg, valueArg);
      break;
    }
    case FileKind::Missing:
      // Nothing to delete; a value creates the file with its section.
      if (!key || !value) return {};
      plan = PlanStoreChange(nullptr, {}, sectionName, keyArg, valueArg);
      break;
    case FileKind::Directory:
    case FileKind::Other:
      return failed(change.error());
  }
  if (!plan.change) return {};
  if (const std::error_code error = change.Commit({plan.splice})) return failed(error);
  return {};
}

}  // namespace inifile
