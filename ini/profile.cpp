// The INI profile store: one value read by section and key, one change
// planned and made through the same edit driver as every routine's, the
// names and values it refuses to write; and the single values of the
// toolkit through it, with the toolkit's boxes.
#include <algorithm>
#include <cstring>

#include "routines.h"

namespace ini {
namespace detail {
namespace {

constexpr std::string_view kCrLf = "\r\n";

// Why `text` may not be written on one line, or "" when it may.
std::string_view LineBreakIn(std::string_view text) {
  const std::size_t at = text.find_first_of(kCrLf);
  if (at == std::string_view::npos) return {};
  return text[at] == '\r' ? "a carriage return (CR)" : "a line feed (LF)";
}

}  // namespace

std::string StoreRefusal(const char* section, const char* key, const char* value) {
  if (!section) return "No section name was given.";
  if (std::string_view reason = LineBreakIn(section); !reason.empty()) {
    return "Section name \"" + platform::Escaped(section) + "\" cannot be written: it holds " +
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
  if (!why.empty()) {
    return "Key name \"" + platform::Escaped(keyName) + "\" cannot be written: " + why + ".";
  }
  if (!value) return {};
  if (std::string_view reason = LineBreakIn(value); !reason.empty()) {
    return "The value for key \"" + platform::Escaped(keyName) + "\" cannot be written: it holds " +
           std::string(reason) + ".";
  }
  return {};
}

std::optional<Box> Refusal(const std::string& section, const std::string* key,
                           const std::string* value) {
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

Plan StorePlan(File& file, const std::string& section, const std::string* key,
               const std::string* value) {
  if (file.kind() != FileKind::Regular) {
    // Nothing to delete in a missing file; a value creates it with its section.
    if (!key || !value) return std::vector<Splice>{};
    return Splices(inifile::PlanStoreChange(nullptr, {}, section, key, value));
  }
  return Splices(inifile::ScanAndPlanStoreChange(file, &file.source(), section, key, value));
}

}  // namespace detail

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
    filechange::Version file(path);
    if (file.kind() == filechange::FileKind::Regular) {
      inifile::LineReader reader(file);
      const std::string sectionName = section, keyName = key;
      const inifile::SectionFacts at =
          inifile::ScanSection(reader, inifile::SectionRef::ByName(sectionName), {.key = &keyName});
      if (at.key.found) {
        // Only what the buffer takes is read.
        const std::uint64_t from = at.key.start + at.key.eq + 1;
        const std::uint64_t to = std::min<std::uint64_t>(at.key.textEnd, from + size - 1);
        return place(filechange::ReadBytes(file, from, to));
      }
    }
  }
  return place(defaultValue ? defaultValue : "");
}

ProfileWriteResult WritePrivateProfileString(const char* section, const char* key,
                                             const char* value, const char* path) {
  if (std::string refusal = detail::StoreRefusal(section, key, value); !refusal.empty()) {
    return {ProfileWriteStatus::InvalidName, std::move(refusal), {}};
  }
  const std::string file = path ? path : "";
  const std::string sectionName = section;
  const std::string keyName = key ? key : "";
  const std::string valueText = value ? value : "";
  const std::string* keyArg = key ? &keyName : nullptr;
  const std::string* valueArg = value ? &valueText : nullptr;
  detail::EditOutcome outcome;
  {
    detail::ChangeFile change(file);
    outcome = detail::MakeEdit(change, detail::WhenMissing::PlanAsEmpty, [&](detail::File& f) {
      return detail::StorePlan(f, sectionName, keyArg, valueArg);
    });
  }
  const std::error_code failed = outcome.writeError;
  if (!failed) return {};
  return {ProfileWriteStatus::WriteFailed, platform::PathReason(file, failed).text(), failed};
}

// ---------------------------------------------------------------------------
// Single values through the store, with the toolkit's boxes

using detail::File;

std::string ProfileGet(Target target, const std::string& section, const std::string& key,
                       Absent absent) {
  return detail::Ask(target, [&](File& file) -> std::string {
    if (!detail::FileCheck(file)) return {};
    // The store takes C strings: a name holding a NUL would be read as a
    // shorter one, so it names nothing the store holds.
    const bool nulInSection = section.find('\0') != std::string::npos;
    const bool nul = nulInSection || key.find('\0') != std::string::npos;
    if (nul && absent == Absent::Allow) return {};
    const detail::SectionFacts at =
        file.Scan(detail::SectionRef::ByName(section), {.key = &key, .countKeys = false});
    if (absent == Absent::Refuse) {
      const Tags& tags = detail::TagsOf("ProfileGet");
      if (!detail::SectionFound(at.found && !nulInSection, section, tags.section) ||
          !detail::KeyFound(at.key.found && !nul, key, tags.key)) {
        return {};
      }
    }
    if (!at.key.found) return {};
    // The store's buffer holds 254 characters, and its text ends at a NUL.
    const std::uint64_t from = at.key.start + at.key.eq + 1;
    const std::uint64_t to = std::min<std::uint64_t>(at.key.textEnd, from + 254);
    std::string value = filechange::ReadBytes(file.source(), from, to);
    value.resize(std::strlen(value.c_str()));
    return value;
  });
}

std::int16_t ProfilePut(Target target, const std::string& section, const std::string& key,
                        const std::string& value, Absent absent) {
  // Refused before any file is looked at.
  if (const auto refused = detail::Refusal(section, &key, &value)) {
    detail::Show(*refused);
    return 0;
  }
  if (absent == Absent::Refuse) {
    return detail::Edit(target, detail::WhenMissing::Refuse, [&](File& file) {
      return detail::ExistingKeyPlan(file, section, key, &value, detail::TagsOf("ProfilePut"));
    });
  }
  return detail::Edit(target, detail::WhenMissing::PlanAsEmpty, [&](File& file) {
    return detail::StorePlan(file, section, &key, &value);
  });
}

}  // namespace ini
