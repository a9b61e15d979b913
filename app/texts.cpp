// Reads the embedded language files into their tables, makes the
// pseudo-language, and chooses the language the user asks for.
#include "texts.h"

#include <algorithm>
#include <memory>

#include "embedded.h"
#include "platform.h"

namespace texts {
namespace {

// The carriage return is here so that files with CRLF line ends read the same as those with LF.
constexpr std::string_view kBlanks = " \t\r";

// The result is a view into `text` and lives no longer than it does. A text of blanks alone gives
// an empty view.
std::string_view Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// Steps from sequence to sequence and stops at the first one without a positive length. Empty text
// passes.
bool IsUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t at = 0; at < text.size();) {
    const int length = platform::Utf8SequenceLength(p + at, text.size() - at);
    if (length <= 0) return false;
    at += static_cast<std::size_t>(length);
  }
  return true;
}

// The text of `key` in the embedded file of `code`, or nothing.
std::string_view EmbeddedBytes(std::string_view code) {
  for (std::size_t i = 0; i < embedded::kFileCount; ++i)
    if (embedded::kFiles[i].code == code) return embedded::kFiles[i].bytes;
  return {};
}

// The pseudo-language's letters: each of these ASCII letters drawn with an
// accent from Latin-1 or Latin Extended-A, which every face the window uses has.
constexpr std::string_view kPlain = "AaCcEeGgIiLlNnOoRrSsTtUuYyZz";
// Entry i replaces letter i of kPlain, so both must change together. These are strings because
// each accented letter takes two bytes.
constexpr const char* kAccented[] = {
    "Å", "å", "Ç", "ç", "É", "é", "Ğ", "ğ", "Î", "î", "Ŀ", "ŀ", "Ñ", "ñ",
    "Ö", "ö", "Ŕ", "ŕ", "Š", "š", "Ţ", "ţ", "Û", "û", "Ý", "ý", "Ž", "ž",
};
static_assert(std::size(kAccented) == kPlain.size());
// What lengthens a pseudo text: words, so a wrapping label can break them.
constexpr std::string_view kFiller = "ŀöŕéñ îþšûñ ðöļöŕ šîţ åñéţ ";

// `text`'s letters (code points), each as its UTF-8 bytes.
std::vector<std::string_view> LettersOf(std::string_view text) {
  std::vector<std::string_view> letters;
  for (std::size_t at = 0; at < text.size();) {
    // Takes at least one byte, then the continuation bytes (10xxxxxx) after it, so the loop
    // advances even over malformed text.
    std::size_t end = at + 1;
    while (end < text.size() && (text[end] & 0xC0) == 0x80) ++end;
    letters.push_back(text.substr(at, end - at));
    at = end;
  }
  return letters;
}

// "Save" becomes "[Šåvé ŀö]": the letters are looked up in kPlain, then 4 letters call for (4 * 4
// + 9) / 10 = 2 of filler. Bytes of non-ASCII letters are not in kPlain and are copied unchanged,
// so their sequences stay whole.
std::string PseudoText(std::string_view english) {
  std::string accented;
  for (std::size_t i = 0; i < english.size(); ++i) {
    const char c = english[i];
    if (c == '{' && i + 2 < english.size() && english[i + 2] == '}') {  // a placeholder stays
      accented.append(english.substr(i, 3));
      i += 2;
      continue;
    }
    const std::size_t at = kPlain.find(c);
    accented += at == std::string_view::npos ? std::string(1, c) : std::string(kAccented[at]);
  }
  // 40 % more letters, rounded up, from the filler.
  static const std::vector<std::string_view> filler = LettersOf(kFiller);
  const std::size_t more = (LettersOf(english).size() * 4 + 9) / 10;
  std::string longer;
  for (std::size_t i = 0; i < more; ++i) longer += filler[i % filler.size()];
  // The filler may be cut just after a word, as with 15 letters, which take 6 of filler; trimming
  // drops that last space.
  return "[" + accented + " " + std::string(Trimmed(longer)) + "]";
}

// The encoding and modifier are cut off first, so "C.UTF-8" counts as C.
bool IsCLocale(std::string_view name) {
  name = name.substr(0, name.find_first_of(".@"));
  return name == "C" || name == "POSIX";
}

// Writes the KEY = TEXT form that the Language constructor reads, so the pseudo-language goes
// through the same parser as the embedded files. The font stays unaltered because it has to name a
// real face.
std::string PseudoFile() {
  std::string file;
  for (const auto& [key, text] : English().own()) {
    std::string value = PseudoText(text);
    if (key == "font") value = text;
    if (key == "language") value = "Pseudo (accented, 40 % longer, bracketed)";
    file += key + " = " + value + "\n";
  }
  return file;
}

// Reads a locale or language name into the code of the language it names:
// "zh_CN", "zh_TW", "en" for C and POSIX, else its language ("de").
std::string CodeOf(std::string_view name) {
  if (IsCLocale(name)) return "en";
  name = name.substr(0, name.find_first_of(".@"));
  std::vector<std::string> parts;
  // With <= an empty name still yields one empty part, which parts.front() below relies on.
  for (std::size_t at = 0; at <= name.size();) {
    const std::size_t end = std::min(name.find_first_of("_-", at), name.size());
    parts.emplace_back(name.substr(at, end - at));
    at = end + 1;
  }
  for (std::string& part : parts)
    std::transform(part.begin(), part.end(), part.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  if (parts.front() != "zh") return parts.front();
  // The first part that decides wins, so "zh-Hant-CN" is zh_TW: the script stands before the
  // region.
  for (std::size_t i = 1; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    if (part == "hant" || part == "tw" || part == "hk" || part == "mo") return "zh_TW";
    if (part == "hans" || part == "cn" || part == "sg") return "zh_CN";
  }
  return "zh_CN";
}

}  // namespace

// Bad lines are noted in problems_ and skipped; the rest of the file is still read. Texts are
// copied into own_, so `bytes` may go away afterwards, but `fallback` must outlive this object.
Language::Language(std::string code, std::string_view bytes, const Language* fallback)
    : code_(std::move(code)), fallback_(fallback) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  int number = 0;
  while (!bytes.empty()) {
    // Comments and empty lines count too, so the numbers in problems_ match the file.
    ++number;
    const std::size_t end = bytes.find('\n');
    const std::string_view line = Trimmed(bytes.substr(0, end));
    bytes = end == std::string_view::npos ? std::string_view() : bytes.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    const std::string where = "line " + std::to_string(number) + ": ";
    // Only the first equals sign divides the line: "a = b = c" gives key "a" and text "b = c".
    const std::size_t equals = line.find('=');
    const std::string_view key = Trimmed(line.substr(0, equals));
    if (equals == std::string_view::npos || key.empty()) {
      problems_.push_back(where + "not KEY = TEXT");
    } else if (!IsUtf8(line)) {
      // emplace does not overwrite, so the first text of a repeated key is kept and the later one
      // is reported.
      problems_.push_back(where + "not UTF-8");
    } else if (!own_.emplace(key, Trimmed(line.substr(equals + 1))).second) {
      problems_.push_back(where + "a second " + std::string(key));
    }
  }
}

// Looks in own_, then along the chain of fallbacks; a key with an empty text counts as found. The
// last language in the chain makes the bracketed key.
std::string_view Language::Text(std::string_view key) const {
  const auto found = own_.find(key);
  if (found != own_.end()) return found->second;
  if (fallback_) return fallback_->Text(key);
  // Never freed, and map nodes do not move, so the views returned from it stay valid like those
  // into own_.
  static auto* missing = new std::map<std::string, std::string, std::less<>>;
  const auto made = missing->try_emplace(std::string(key), "<" + std::string(key) + ">").first;
  return made->second;
}

// Goes over the text once and does not scan what it inserts, so a "{1}" inside an argument comes
// out literally. "{2} of {1}" with "7" and "3" gives "3 of 7".
std::string Language::Format(std::string_view key,
                             std::initializer_list<std::string_view> args) const {
  const std::string_view text = Text(key);
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '{' && i + 2 < text.size() && text[i + 2] == '}' && text[i + 1] >= '1' &&
        static_cast<std::size_t>(text[i + 1] - '1') < args.size()) {
      out += *(args.begin() + (text[i + 1] - '1'));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Only single digits from 1 to 9 count, so "{0}" and "{10}" are passed over. "{2} {1} {2}" gives
// 1, 2.
std::vector<int> Placeholders(std::string_view text) {
  std::vector<int> found;
  for (std::size_t i = 0; i + 2 < text.size(); ++i)
    if (text[i] == '{' && text[i + 2] == '}' && text[i + 1] >= '1' && text[i + 1] <= '9')
      found.push_back(text[i + 1] - '0');
  // std::unique drops only neighbouring duplicates, so the sort has to come first.
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  return found;
}

// Made on first use and never deleted, so views of its texts and the fallback pointers to it hold
// until the program ends. Its null fallback ends the search in Text().
const Language& English() {
  static const Language* english = new Language("en", EmbeddedBytes("en"), nullptr);
  return *english;
}

const std::vector<const Language*>& Languages() {
  static const auto* languages = [] {
    auto* all = new std::vector<const Language*>{&English()};
    std::vector<std::string_view> codes;
    for (std::size_t i = 0; i < embedded::kFileCount; ++i)
      if (embedded::kFiles[i].code != "en") codes.push_back(embedded::kFiles[i].code);
    // English is already in the list and was left out of `codes`, so sorting cannot move it from
    // the front.
    std::sort(codes.begin(), codes.end());
    for (const std::string_view code : codes)
      all->push_back(new Language(std::string(code), EmbeddedBytes(code), &English()));
    return all;
  }();
  return *languages;
}

const Language& Pseudo() {
  // The string from PseudoFile() lives only until this statement ends, which is enough because the
  // constructor copies what it keeps.
  static const Language* pseudo = new Language("pseudo", PseudoFile(), &English());
  return *pseudo;
}

// The user's order decides, not that of Languages(): with German but no French on file, "fr_CA"
// then "de_DE.UTF-8" gives German. A name read as "en" ends the search, even if a later one would
// match. Outside Chinese, CodeOf drops the region, so only a file code without one can match.
const Language& Choose(const std::vector<std::string>& wanted) {
  for (const std::string& name : wanted) {
    // Tested by its raw name, since the pseudo-language is not among Languages().
    if (name == Pseudo().code()) return Pseudo();
    const std::string code = CodeOf(name);
    for (const Language* language : Languages())
      if (language->code() == code) return *language;
  }
  return English();
}

// LANG=de_DE.UTF-8 with LANGUAGE=fr:es gives "fr", "es", "de_DE.UTF-8". A variable set to an empty
// string counts as unset, so the next one is tried.
std::vector<std::string> LanguagesFromEnvironment(
    const std::function<std::optional<std::string>(const std::string&)>& variable) {
  std::string locale;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (const std::optional<std::string> value = variable(name); value && !value->empty()) {
      locale = *value;
      break;
    }
  }
  // gettext reads LANGUAGE only where a locale other than C is set.
  if (locale.empty() || IsCLocale(locale)) return {};
  std::vector<std::string> wanted;
  const std::string list = variable("LANGUAGE").value_or("");
  for (std::size_t at = 0; at < list.size();) {
    const std::size_t end = std::min(list.find(':', at), list.size());
    // Skips the empty entries that doubled or leading colons leave.
    if (end > at) wanted.push_back(list.substr(at, end - at));
    at = end + 1;
  }
  wanted.push_back(locale);
  return wanted;
}

std::vector<std::string> UserLanguages() {
#ifdef _WIN32
  return platform::PreferredLanguages();
#else
  return LanguagesFromEnvironment(platform::EnvironmentValue);
#endif
}

}  // namespace texts
