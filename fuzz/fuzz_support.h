// Shared by the fuzz targets: a scratch directory, file bytes, a box recorder,
// a check that aborts (so libFuzzer keeps the input), and a plain reference of
// the line model and of the profile store's edits, written from the contracts
// in ini.h and platform.h.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "messagebox.h"

// Stops the run when `cond` is false; libFuzzer saves the input that did it.
#define FUZZ_CHECK(cond)                                                               \
  do {                                                                                 \
    if (!(cond)) {                                                                     \
      std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__); \
      std::abort();                                                                    \
    }                                                                                  \
  } while (0)

namespace fuzz {

// A directory of this process's own, made once and removed at exit.
inline const std::string& ScratchDir() {
  static const std::string dir = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/lintaro-fuzz-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
      std::perror("mkdtemp");
      std::abort();
    }
    static std::string made;
    made = pattern;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(made, ignored);
    });
    return pattern;
  }();
  return dir;
}

// Replaces the file with exactly `bytes`.
inline void WriteBytes(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  FUZZ_CHECK(fd >= 0);
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    FUZZ_CHECK(n > 0);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  ::close(fd);
}

// The file's bytes, or nothing when it cannot be opened.
inline std::optional<std::string> ReadBytes(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  char block[1 << 14];
  ssize_t n;
  while ((n = ::read(fd, block, sizeof block)) > 0) bytes.append(block, static_cast<std::size_t>(n));
  ::close(fd);
  if (n < 0) return std::nullopt;
  return bytes;
}

// Number of entries in `dir` (a temporary file left behind shows here).
inline int EntryCount(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  FUZZ_CHECK(d != nullptr);
  int count = 0;
  while (const dirent* entry = ::readdir(d)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") ++count;
  }
  ::closedir(d);
  return count;
}

// `text` quoted, with control and non-ASCII bytes as \xNN, for traces.
inline std::string Shown(std::string_view text) {
  std::string shown = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7f || c == '"' || c == '\\') {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      shown += escaped;
    } else {
      shown += c;
    }
  }
  return shown + "\"";
}

// Records the titles of the boxes shown; installed once for the whole run.
inline std::vector<std::string>& Boxes() {
  static std::vector<std::string> titles;
  static const bool installed = [] {
    platform::SetMessageBoxHandler(
        [](const platform::MessageBoxRequest& box) { titles.push_back(box.title); });
    return true;
  }();
  (void)installed;
  return titles;
}

// ---------------------------------------------------------------------------
// The reference
// ---------------------------------------------------------------------------

inline bool SectionLine(std::string_view line) {
  return !line.empty() && line.front() == '[' && line.back() == ']';
}

inline bool KeyLine(std::string_view line) { return line.find('=') != std::string_view::npos; }

// A key line (not a section line) whose text before its first "=" is `key`.
inline bool LineOfKey(std::string_view line, std::string_view key) {
  const std::size_t eq = line.find('=');
  return eq != std::string_view::npos && !SectionLine(line) && line.substr(0, eq) == key;
}

inline std::string HeaderOf(std::string_view section) {
  return "[" + std::string(section) + "]";
}

// A file's bytes split into lines, the simple way: a leading byte-order mark
// set aside, LF ends a line with a CR right before it, the rest after the last
// LF is one more line.
class Model {
 public:
  struct Line {
    std::size_t start, textEnd, end;  // byte offsets in the whole file
  };

  explicit Model(std::string bytes) : bytes_(std::move(bytes)) {
    std::size_t at = bytes_.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    bom_ = at;
    while (at < bytes_.size()) {
      const std::size_t lf = bytes_.find('\n', at);
      if (lf == std::string::npos) {
        lines_.push_back({at, bytes_.size(), bytes_.size()});
        break;
      }
      const std::size_t textEnd = lf > at && bytes_[lf - 1] == '\r' ? lf - 1 : lf;
      lines_.push_back({at, textEnd, lf + 1});
      at = lf + 1;
    }
  }

  const std::string& bytes() const { return bytes_; }
  int size() const { return static_cast<int>(lines_.size()); }
  std::string_view text(int i) const {
    const Line& l = lines_[static_cast<std::size_t>(i)];
    return std::string_view(bytes_).substr(l.start, l.textEnd - l.start);
  }
  bool terminated(int i) const {
    const Line& l = lines_[static_cast<std::size_t>(i)];
    return l.end > l.textEnd;
  }
  const Line& line(int i) const { return lines_[static_cast<std::size_t>(i)]; }

  int SectionCount() const {
    int n = 0;
    for (int i = 0; i < size(); ++i) n += SectionLine(text(i));
    return n;
  }
  int KeyLineCount() const {
    int n = 0;
    for (int i = 0; i < size(); ++i) n += KeyLine(text(i));
    return n;
  }
  // The line of the first header of `section`, or -1.
  int FirstHeader(std::string_view section) const {
    const std::string header = HeaderOf(section);
    for (int i = 0; i < size(); ++i)
      if (text(i) == header) return i;
    return -1;
  }
  // The section index of the last header of `section`, or -1.
  int LastHeaderIndex(std::string_view section) const {
    const std::string header = HeaderOf(section);
    int index = -1, result = -1;
    for (int i = 0; i < size(); ++i) {
      if (SectionLine(text(i))) ++index;
      if (text(i) == header) result = index;
    }
    return result;
  }
  // The line of the section line at section index `n`, or -1.
  int NthSectionLine(int n) const {
    for (int i = 0; i < size(); ++i)
      if (SectionLine(text(i)) && n-- == 0) return i;
    return -1;
  }
  // One past the last body line of the section whose header is line `h`.
  int BodyEnd(int h) const {
    int i = h + 1;
    while (i < size() && !SectionLine(text(i))) ++i;
    return i;
  }
  // The key lines of the body of line `h`'s section.
  std::vector<int> KeyLines(int h) const {
    std::vector<int> keys;
    for (int i = h + 1; i < BodyEnd(h); ++i)
      if (KeyLine(text(i))) keys.push_back(i);
    return keys;
  }
  // The first line of the body of line `h`'s section matching `key`, or -1.
  int KeyIn(int h, std::string_view key) const {
    for (int i = h + 1; i < BodyEnd(h); ++i)
      if (LineOfKey(text(i), key)) return i;
    return -1;
  }
  static std::string_view NameOf(std::string_view keyLine) {
    return keyLine.substr(0, keyLine.find('='));
  }
  static std::string_view ValueOf(std::string_view keyLine) {
    return keyLine.substr(keyLine.find('=') + 1);
  }

  // The value the store reads for `key` in `section`, or nothing when absent.
  std::optional<std::string> Value(std::string_view section, std::string_view key) const {
    const int h = FirstHeader(section);
    if (h < 0) return std::nullopt;
    const int k = KeyIn(h, key);
    if (k < 0) return std::nullopt;
    return std::string(ValueOf(text(k)));
  }

  // The file after the store's set-value or empty-value form.
  std::string Put(std::string_view section, std::string_view key, std::string_view value) const {
    const std::string keyLine = std::string(key) + "=" + std::string(value);
    const int h = FirstHeader(section);
    if (h < 0) {
      std::string out = bytes_;
      if (size() > 0 && !terminated(size() - 1)) out += "\r\n";
      return out + HeaderOf(section) + "\r\n" + keyLine + "\r\n";
    }
    if (const int k = KeyIn(h, key); k >= 0) {
      return Splice(line(k).start, line(k).textEnd, keyLine);
    }
    int after = h;
    for (int i = h + 1; i < BodyEnd(h); ++i)
      if (!text(i).empty()) after = i;
    return Splice(line(after).end, line(after).end,
                  (terminated(after) ? "" : "\r\n") + keyLine + "\r\n");
  }

  // The file after the store's delete-key form.
  std::string DeleteKey(std::string_view section, std::string_view key) const {
    const int h = FirstHeader(section);
    const int k = h < 0 ? -1 : KeyIn(h, key);
    if (k < 0) return bytes_;
    return Splice(line(k).start, line(k).end, "");
  }

  // The file after the store's delete-section form.
  std::string DeleteSection(std::string_view section) const {
    const int h = FirstHeader(section);
    if (h < 0) return bytes_;
    const int end = BodyEnd(h);
    return Splice(line(h).start, end < size() ? line(end).start : bytes_.size(), "");
  }

  // The file after the toolkit's RenameSection: the lines before the first
  // header of `oldName`, the new header, the lines after, each with its own
  // terminator (an unterminated last line gets the one of the line before it,
  // or CR LF when it is the first line); empty lines at the top and right
  // after the header are dropped, except that a body of nothing but empty
  // lines keeps its first.
  std::string RenameSection(std::string_view oldName, std::string_view newName) const {
    const int h = FirstHeader(oldName);
    std::string out = bytes_.substr(0, bom_);
    bool started = false;
    for (int i = 0; i < h; ++i) {
      if (!started && text(i).empty()) continue;
      out.append(text(i)).append(Terminator(i));
      started = true;
    }
    out += HeaderOf(newName) + Terminator(h);
    int first = h + 1;
    while (first < size() && text(first).empty()) ++first;
    if (first == size()) {
      if (h + 1 < size()) out += Terminator(h + 1);
    } else {
      for (int i = first; i < size(); ++i) out.append(text(i)).append(Terminator(i));
    }
    return out;
  }

  // The file after the toolkit's RenameKey: the first matching key line of
  // the section renamed where it stands.
  std::string RenameKey(std::string_view section, std::string_view oldKey,
                        std::string_view newKey) const {
    const int k = KeyIn(FirstHeader(section), oldKey);
    return Splice(line(k).start, line(k).start + oldKey.size(), newKey);
  }

  // Line i's terminator; for the unterminated last line, its neighbour's.
  std::string Terminator(int i) const {
    if (terminated(i)) return bytes_.substr(line(i).textEnd, line(i).end - line(i).textEnd);
    return i == 0 ? "\r\n" : Terminator(i - 1);
  }

 private:
  std::string Splice(std::size_t from, std::size_t to, std::string_view insert) const {
    std::string out = bytes_.substr(0, from);
    out.append(insert);
    out.append(bytes_, to);
    return out;
  }

  std::string bytes_;
  std::size_t bom_ = 0;
  std::vector<Line> lines_;
};

// True for text that its first bytes show to be UTF-16 or UTF-32: a
// byte-order mark of UTF-16 (or little-endian UTF-32); a NUL in the first
// 4096 bytes up to the first line feed and the byte after it (a big-endian
// UTF-32 mark included). No edit changes it ("Write Failed").
inline bool WideText(std::string_view bytes) {
  if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) return true;
  bytes = bytes.substr(0, 4096);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\0') return true;
    if (bytes[i] == '\n') return i + 1 < bytes.size() && bytes[i + 1] == '\0';
  }
  return false;
}

// True when the store would refuse these names (or a NUL, which the toolkit
// refuses before the store sees the text).
inline bool Unwritable(std::string_view section, const std::string* key,
                       const std::string* value) {
  for (const std::string_view text :
       {section, key ? std::string_view(*key) : "", value ? std::string_view(*value) : ""}) {
    if (text.find('\0') != std::string_view::npos) return true;
  }
  if (section.find_first_of("\r\n") != std::string_view::npos) return true;
  if (key) {
    if (key->find_first_of("\r\n=") != std::string::npos || key->starts_with('[')) return true;
    if (value && value->find_first_of("\r\n") != std::string::npos) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Drawing the call from the input
// ---------------------------------------------------------------------------

// Splits an input into a file (the front) and the choices of the call (up to
// 64 bytes at the back), and draws names, values and indexes from both, so
// names that the file holds come up as often as arbitrary ones.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size)
      : params_(data + size - std::min<std::size_t>(64, size / 2),
                std::min<std::size_t>(64, size / 2)),
        file_(reinterpret_cast<const char*>(data), size - std::min<std::size_t>(64, size / 2)) {}

  FuzzedDataProvider& params() { return params_; }
  const std::string& file() const { return file_; }

  // A section or key name: from a line of `model`, a piece of the input, or
  // a few fixed names, sometimes changed by one character.
  std::string Name(const Model& model) {
    using namespace std::string_view_literals;
    static constexpr std::string_view kFixed[] = {
        ""sv, "General"sv, "a"sv, "[x"sv, "a=b"sv, "a\r"sv, "x\ny"sv, "x\0y"sv, "S]"sv, " a"sv};
    const int mode = params_.ConsumeIntegralInRange(0, 5);
    const std::uint16_t pick = params_.ConsumeIntegral<std::uint16_t>();
    std::string name;
    if ((mode <= 2 || mode == 4) && model.size() > 0) {
      const std::string_view line = model.text(pick % model.size());
      if (mode == 2) {
        name = line;  // the whole line
      } else if (SectionLine(line)) {
        name = line.substr(1, line.size() - 2);
      } else {
        name = Model::NameOf(line);
      }
    } else if (mode == 3 && !file_.empty()) {
      const std::size_t from = pick % file_.size();
      name = file_.substr(from, params_.ConsumeIntegralInRange(0, 24));
    } else {
      name = kFixed[pick % std::size(kFixed)];
    }
    if (mode == 4 || mode == 5) {
      // Near misses: a letter's case flipped, a blank or a character added.
      switch (params_.ConsumeIntegralInRange(0, 3)) {
        case 0:
          if (!name.empty()) name[0] = static_cast<char>(name[0] ^ 0x20);
          break;
        case 1:
          name += ' ';
          break;
        case 2:
          name += static_cast<char>(params_.ConsumeIntegral<std::uint8_t>());
          break;
        default:
          break;
      }
    }
    return name;
  }

  // A value: a name, a long run of one character (past the reader's cut), or
  // a piece of the input.
  std::string Value(const Model& model) {
    switch (params_.ConsumeIntegralInRange(0, 3)) {
      case 0:
        return std::string(params_.ConsumeIntegralInRange(250, 600),
                           static_cast<char>('a' + params_.ConsumeIntegralInRange(0, 25)));
      case 1:
        if (!file_.empty()) {
          return file_.substr(params_.ConsumeIntegral<std::uint16_t>() % file_.size(),
                              params_.ConsumeIntegralInRange(0, 300));
        }
        return {};
      default:
        return Name(model);
    }
  }

  // An index near the range that matters, or any 16-bit one.
  std::int16_t Index() {
    if (params_.ConsumeBool()) return params_.ConsumeIntegral<std::int16_t>();
    return static_cast<std::int16_t>(params_.ConsumeIntegralInRange(-2, 40));
  }

 private:
  FuzzedDataProvider params_;
  std::string file_;
};

}  // namespace fuzz
