// The INI profile store: one value read by section and key, one change written.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "platform.h"

namespace platform {
namespace {

// The fuzzing build uses tiny blocks so that short inputs cross block edges.
#ifdef LINTARO_SMALL_BLOCKS
constexpr std::size_t kCopyBlock = 13;
#else
constexpr std::size_t kCopyBlock = 1 << 18;
#endif
constexpr std::string_view kCrLf = "\r\n";

enum class PathKind { Missing, Regular, Directory, Other, Unknown };

// What stands at `path`; `error` is set for Unknown (stat failed for another
// reason than a missing entry).
PathKind KindOf(const char* path, std::error_code& error) {
  struct stat st;
  if (::stat(path, &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return PathKind::Missing;
    error = {errno, std::generic_category()};
    return PathKind::Unknown;
  }
  if (S_ISREG(st.st_mode)) return PathKind::Regular;
  if (S_ISDIR(st.st_mode)) return PathKind::Directory;
  return PathKind::Other;
}

// Where a section, and a key in it, stand in a file, as byte offsets from the
// file's start (byte-order mark included). Found by one scan that stops as
// soon as the answer is known.
struct Location {
  bool sectionFound = false;
  std::uint64_t headerStart = 0;
  std::uint64_t bodyEnd = 0;  // start of the next section line, or the file's end
  bool keyFound = false;
  std::uint64_t keyStart = 0;
  std::uint64_t keyTextEnd = 0;  // end of the key line's text
  std::uint64_t keyLineEnd = 0;  // end of its terminator
  std::string keyText;
  // Right after the last non-empty body line (or the header), and whether
  // that line lacks a terminator, so a new line needs one put before it.
  std::uint64_t insertAt = 0;
  bool insertNeedsBreak = false;
  // Only known when the scan read the whole file.
  bool hasLines = false;
  bool endsWithoutTerminator = false;
};

// Scans for `section` and, when `key` is not null, the key in its body.
Location Locate(const char* path, std::string_view section, const char* key) {
  std::string header;
  header.reserve(section.size() + 2);
  header.append("[").append(section).append("]");

  Location at;
  LineReader reader(path);
  LineReader::Line line;
  std::uint64_t offset = reader.bom().size();
  while (reader.Next(line)) {
    const std::uint64_t start = offset;
    offset += line.text.size() + line.terminator.size();
    at.hasLines = true;
    at.endsWithoutTerminator = line.terminator.empty();
    if (!at.sectionFound) {
      if (line.text == header) {
        at.sectionFound = true;
        at.headerStart = start;
        at.insertAt = offset;
        at.insertNeedsBreak = line.terminator.empty();
      }
      continue;
    }
    if (IsSectionLine(line.text)) {
      at.bodyEnd = start;
      return at;
    }
    if (key && IsLineOfKey(line.text, key)) {
      at.keyFound = true;
      at.keyStart = start;
      at.keyTextEnd = start + line.text.size();
      at.keyLineEnd = offset;
      at.keyText = line.text;
      return at;
    }
    if (!line.text.empty()) {
      at.insertAt = offset;
      at.insertNeedsBreak = line.terminator.empty();
    }
  }
  at.bodyEnd = offset;
  return at;
}

// One change to a file: the bytes [from, to) give way to `insert`.
struct Splice {
  std::uint64_t from = 0;
  std::uint64_t to = 0;
  std::string insert;
};

// The splice that carries out the writer's form, or nothing when the file
// already is as asked.
std::optional<Splice> PlanChange(const char* path, std::string_view section, const char* key,
                                 const char* value) {
  const Location at = Locate(path, section, key);
  if (!key) {  // delete-section
    if (!at.sectionFound) return std::nullopt;
    return Splice{at.headerStart, at.bodyEnd, {}};
  }
  if (!value) {  // delete-key
    if (!at.keyFound) return std::nullopt;
    return Splice{at.keyStart, at.keyLineEnd, {}};
  }
  std::string keyLine;
  keyLine.append(key).append("=").append(value);
  if (at.keyFound) {
    // The line keeps its terminator; an unchanged line needs no write.
    if (at.keyText == keyLine) return std::nullopt;
    return Splice{at.keyStart, at.keyTextEnd, std::move(keyLine)};
  }
  Splice splice;
  if (at.sectionFound) {
    splice.from = splice.to = at.insertAt;
    if (at.insertNeedsBreak) splice.insert.append(kCrLf);
  } else {
    splice.from = splice.to = at.bodyEnd;  // the file's end
    if (at.hasLines && at.endsWithoutTerminator) splice.insert.append(kCrLf);
    splice.insert.append("[").append(section).append("]").append(kCrLf);
  }
  splice.insert.append(keyLine).append(kCrLf);
  return splice;
}

// Writes `path` anew as its old bytes with `splice` applied; a missing file
// counts as empty. The old bytes are copied in whole blocks, not line by line:
// the scan that planned the splice already knows where the change goes, and a
// write that changes nothing never gets here, so the file is not replaced.
// Reading errors throw; writing errors come back.
std::error_code ApplySplice(const std::string& path, bool exists, const Splice& splice) {
  AtomicFileWriter writer(path);
  if (writer.error()) return writer.error();
  if (!exists) {
    writer.Write(splice.insert);
    return writer.Commit();
  }
  FileReader in(path);
  std::vector<char> block(kCopyBlock);
  std::uint64_t offset = 0;  // file offset of block[0]
  bool inserted = false;
  for (;;) {
    const std::size_t n = in.Read(block.data(), block.size());
    const std::uint64_t end = offset + n;
    // Bytes before the splice, then the insertion once, then bytes after it.
    if (offset < splice.from) {
      const std::uint64_t stop = std::min<std::uint64_t>(end, splice.from);
      writer.Write(std::string_view(block.data(), stop - offset));
    }
    if (!inserted && (end >= splice.from || n == 0)) {
      writer.Write(splice.insert);
      inserted = true;
    }
    if (end > splice.to) {
      const std::uint64_t begin = std::max<std::uint64_t>(offset, splice.to);
      writer.Write(std::string_view(block.data() + (begin - offset), end - begin));
    }
    if (n == 0 || writer.error()) break;
    offset = end;
  }
  return writer.Commit();
}

// Shows CR and LF in a name as \r and \n so a message stays on one line.
std::string Visible(std::string_view text) {
  std::string shown;
  for (char c : text) {
    if (c == '\r') {
      shown += "\\r";
    } else if (c == '\n') {
      shown += "\\n";
    } else {
      shown += c;
    }
  }
  return shown;
}

// Why `text` may not be written on one line, or "" when it may.
std::string_view LineBreakIn(std::string_view text) {
  const std::size_t at = text.find_first_of(kCrLf);
  if (at == std::string_view::npos) return {};
  return text[at] == '\r' ? "a carriage return (CR)" : "a line feed (LF)";
}

}  // namespace

std::string ProfileWriteRefusal(std::string_view section, const char* key, const char* value) {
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
    return "The value for key \"" + std::string(keyName) + "\" cannot be written: it holds " +
           std::string(reason) + ".";
  }
  return {};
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
  std::error_code error;
  const PathKind kind = path ? KindOf(path, error) : PathKind::Missing;
  if (kind == PathKind::Unknown) throw std::system_error(error, std::string("cannot open ") + path);
  if (kind == PathKind::Regular && section && key) {
    const std::string header = std::string("[") + section + "]";
    LineReader reader(path);
    LineReader::Line line;
    bool inSection = false;
    // Only a line beginning with "[" can be the header.
    while (!inSection && reader.NextStartingWith('[', line)) inSection = line.text == header;
    while (inSection && reader.Next(line) && !IsSectionLine(line.text)) {
      if (IsLineOfKey(line.text, key)) return place(line.text.substr(line.text.find('=') + 1));
    }
  }
  return place(defaultValue ? defaultValue : "");
}

ProfileWriteResult WritePrivateProfileString(const char* section, const char* key,
                                             const char* value, const char* path) {
  if (!section) return {ProfileWriteStatus::InvalidName, "No section name was given."};
  if (std::string refusal = ProfileWriteRefusal(section, key, value); !refusal.empty()) {
    return {ProfileWriteStatus::InvalidName, std::move(refusal)};
  }
  const std::string file = path ? path : "";
  const auto failed = [&](std::error_code error) {
    return ProfileWriteResult{ProfileWriteStatus::WriteFailed, DescribeError(file, error)};
  };

  std::error_code error;
  std::optional<Splice> splice;
  bool exists = false;
  switch (KindOf(file.c_str(), error)) {
    case PathKind::Regular:
      exists = true;
      splice = PlanChange(file.c_str(), section, key, value);
      break;
    case PathKind::Missing:
      // Nothing to delete; a value creates the file with its section.
      if (key && value) {
        splice = Splice{0, 0, std::string("[") + section + "]\r\n" + key + "=" + value + "\r\n"};
      }
      break;
    case PathKind::Directory:
      return failed(std::make_error_code(std::errc::is_a_directory));
    case PathKind::Other:
      // A device or pipe is never replaced by a regular file.
      return failed(std::make_error_code(std::errc::invalid_argument));
    case PathKind::Unknown:
      return failed(error);
  }
  if (!splice) return {};
  if (const std::error_code written = ApplySplice(file, exists, *splice)) return failed(written);
  return {};
}

}  // namespace platform
