// What both sides of the seam share: the folded form of a file's name, the
// names of a file's companions, what an older writer's lock notes, when two
// looks saw one version, and handing a turn on.
#include <algorithm>
#include <cstdio>
#include <utility>

#include "platform.h"
#include "sides.h"

namespace platform {
namespace {

// The base letter of each of U+00C0 to U+017F (Latin-1's letters and Latin
// Extended-A), lower case: what is left once case and accents are folded.
// '*' marks a letter written as two (kTwoLetters), '=' a sign that stays.
constexpr std::string_view kLatinBase =
    "aaaaaa*ceeeeiiiidnooooo=ouuuuy**aaaaaa*ceeeeiiiidnooooo=ouuuuy*y"  // U+00C0
    "aaaaaaccccccccddddeeeeeeeeeegggggggghhhhiiiiiiiiii**jjkkkllllllllll"  // U+0100
    "nnnnnnnnnoooooo**rrrrrrssssssssttttttuuuuuuuuuuuuwwyyyzzzzzzs";
static_assert(kLatinBase.size() == 0x180 - 0xC0, "one letter per code point");

char32_t TwoLetters(char32_t c, char& second) {
  switch (c) {
    case 0xC6: case 0xE6: second = 'e'; return 'a';      // Æ æ
    case 0xDE: case 0xFE: second = 'h'; return 't';      // Þ þ
    case 0xDF: second = 's'; return 's';                 // ß
    case 0x132: case 0x133: second = 'j'; return 'i';    // Ĳ ĳ
    default: second = 'e'; return 'o';                   // Œ œ
  }
}

// Greek and Cyrillic capitals to small letters, then letters that carry an
// accent to their base letter (what dropping the combining marks of their
// decomposed form leaves).
char32_t GreekOrCyrillicFolded(char32_t c) {
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) c += 0x20;  // Α..Ϋ
  if (c >= 0x410 && c <= 0x42F) c += 0x20;                  // А..Я
  if (c >= 0x400 && c <= 0x40F) c += 0x50;                  // Ѐ..Џ
  switch (c) {
    case 0x386: case 0x3AC: return 0x3B1;                       // ά
    case 0x388: case 0x3AD: return 0x3B5;                       // έ
    case 0x389: case 0x3AE: return 0x3B7;                       // ή
    case 0x38A: case 0x3AF: case 0x390: case 0x3CA: return 0x3B9;  // ί ΐ ϊ
    case 0x38C: case 0x3CC: return 0x3BF;                       // ό
    case 0x38E: case 0x3CD: case 0x3B0: case 0x3CB: return 0x3C5;  // ύ ΰ ϋ
    case 0x38F: case 0x3CE: return 0x3C9;                       // ώ
    case 0x3C2: return 0x3C3;                                   // final sigma
    case 0x450: case 0x451: return 0x435;                       // ѐ ё
    case 0x453: return 0x433;                                   // ѓ
    case 0x457: return 0x456;                                   // ї
    case 0x45C: return 0x43A;                                   // ќ
    case 0x439: case 0x45D: return 0x438;                       // й ѝ
    case 0x45E: return 0x443;                                   // ў
    default: return c;
  }
}

// The code point at `at` in `text` and its length in bytes; length 0 for a
// byte that starts no well-formed UTF-8 sequence.
char32_t Decode(std::string_view text, std::size_t at, std::size_t& length) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data() + at);
  const int n = Utf8SequenceLength(p, text.size() - at);
  length = n > 0 ? static_cast<std::size_t>(n) : 0;
  if (length == 0) return 0;
  char32_t c = length == 1 ? p[0] : p[0] & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) c = c << 6 | (p[i] & 0x3F);
  return c;
}

void Encode(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | c >> 18);
    out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

void AppendFolded(char32_t c, std::string& out) {
  if (c >= 'A' && c <= 'Z') {
    out += static_cast<char>(c - 'A' + 'a');
  } else if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c >= 0x300 && c <= 0x36F) {
    // A combining mark: dropped, as the letter it follows is folded to its base.
  } else if (c >= 0xC0 && c < 0x180) {
    const char base = kLatinBase[c - 0xC0];
    if (base == '=') {
      Encode(c, out);
    } else if (base == '*') {
      char second = 0;
      out += static_cast<char>(TwoLetters(c, second));
      out += second;
    } else {
      out += base;
    }
  } else {
    Encode(GreekOrCyrillicFolded(c), out);
  }
}

// How many bytes of `text`, at most `limit`, end on a character boundary.
std::size_t CutAtCharacter(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text.size();
  std::size_t at = limit;
  while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return at;
}

}  // namespace

int Utf8SequenceLength(const unsigned char* p, std::size_t n) {
  const unsigned char lead = p[0];
  if (lead < 0x80) return 1;
  int length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  for (int i = 1; i < length; ++i) {
    if (static_cast<std::size_t>(i) >= n) return -1;
    if (p[i] < (i == 1 ? low : 0x80) || p[i] > (i == 1 ? high : 0xBF)) return 0;
  }
  return length;
}

std::string FoldedName(std::string_view name) {
  std::string folded;
  folded.reserve(name.size());
  for (std::size_t at = 0; at < name.size();) {
    std::size_t length = 0;
    const char32_t c = Decode(name, at, length);
    if (length == 0) {
      folded += name[at++];  // a byte that is no UTF-8 stays as it is
      continue;
    }
    AppendFolded(c, folded);
    at += length;
  }
  // Windows drops a name's trailing dots and spaces; a name of nothing else stays.
  const std::size_t last = folded.find_last_not_of(". ");
  if (last != std::string::npos) folded.resize(last + 1);
  return folded;
}

bool SameVersion(const Info& a, const Info& b) {
  return a.kind == b.kind && a.id == b.id && a.size == b.size && a.modified == b.modified &&
         a.changed == b.changed;
}

std::string CompanionName(const std::string& name, std::string_view suffix, std::size_t limit) {
  const std::string folded = FoldedName(name);
  std::uint32_t hash = 2166136261u;  // FNV-1a
  for (const unsigned char c : folded) hash = (hash ^ c) * 16777619u;
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", hash);
  // Room for the longest suffix the libraries use (a lock's, a temporary
  // file's, or an older writer's random temporary name).
  constexpr std::size_t kLongestSuffix = 16;
  limit = std::min<std::size_t>(limit, 255);
  const std::size_t room = limit > 1 + 1 + 8 + kLongestSuffix ? limit - (1 + 1 + 8 + kLongestSuffix) : 0;
  std::string companion(1, '.');
  companion.append(folded, 0, CutAtCharacter(folded, room)).append(1, '.').append(hex).append(suffix);
  return companion;
}

std::string NotedTemporary(std::string_view record, const std::string& name) {
  constexpr std::string_view kHead = "lintaro turn", kNote = "temporary ";
  if (!record.starts_with(kHead)) return {};
  const std::string_view afterHead = record.substr(kHead.size());
  if (!afterHead.starts_with("\n") && !afterHead.starts_with("\r\n")) return {};
  const std::size_t at = record.find(kNote);
  if (at == std::string_view::npos) return {};
  std::string_view noted = record.substr(at + kNote.size());
  noted = noted.substr(0, noted.find('\n'));
  if (noted.ends_with('\r')) noted.remove_suffix(1);
  const std::string prefix = CompanionName(name, "");
  constexpr std::size_t kRandom = 1 + 8;  // "." and eight hex digits
  if (noted.size() != prefix.size() + kRandom + 4 || !noted.starts_with(prefix) ||
      noted[prefix.size()] != '.' || !noted.ends_with(".tmp")) {
    return {};
  }
  const std::string_view digits = noted.substr(prefix.size() + 1, 8);
  const auto hex = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  };
  if (!std::all_of(digits.begin(), digits.end(), hex)) return {};
  return std::string(noted);
}

// Gives back the turn held before taking over `other`'s.
Turn& Turn::operator=(Turn&& other) noexcept {
  if (this != &other) {
    GiveBack();
    folder_ = other.folder_;
    lockName_ = std::move(other.lockName_);
    temporaryName_ = std::move(other.temporaryName_);
    lock_ = std::move(other.lock_);
  }
  return *this;
}

}  // namespace platform
