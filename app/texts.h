// The window's texts in every language Lintaro speaks, free of any GUI
// toolkit: one file per language (app/languages/CODE.txt, embedded at build
// time) read into one table that the layout, the editor and both windows
// ask by key, and the choice of the language the player reads.
#pragma once

#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace texts {

// One language's texts.
//
// The file
// --------
// UTF-8 (a byte-order mark is skipped), one text per line: KEY = TEXT, the
// key and the text with spaces and tabs trimmed at both ends, so a text
// neither begins nor ends with a space. Lines whose first character other
// than a space is "#" are comments; empty lines are skipped. {1}, {2}...
// in a text stand for what the program puts in. English's file is the
// reference: it names every key.
//
// Asking
// ------
// A key the language lacks gives English's text; a key English lacks too
// gives the key itself in angle brackets ("<order.add>"), so it shows.
class Language {
 public:
  // `code` as the file is named ("de", "zh_CN"), `bytes` its content;
  // `fallback` the language asked for keys this one lacks (null: none).
  Language(std::string code, std::string_view bytes, const Language* fallback);

  // "en", "de", "zh_CN"...; "pseudo" for the pseudo-language.
  const std::string& code() const { return code_; }
  // The language's own name ("Deutsch"): its "language" text.
  std::string_view name() const { return Text("language"); }
  // The font face its texts are drawn in: its "font" text.
  std::string_view font() const { return Text("font"); }

  // The text of `key` (see Asking).
  std::string_view Text(std::string_view key) const;
  // The text of `key` with each {N} replaced by the Nth of `args`; a {N}
  // past the last argument stays as it is.
  std::string Format(std::string_view key, std::initializer_list<std::string_view> args) const;

  // The texts the file itself gives, by key.
  const std::map<std::string, std::string, std::less<>>& own() const { return own_; }
  // What in the file is not a comment, an empty line or a KEY = TEXT line
  // with a new key and well-formed UTF-8: "line 12: no \"=\"" and the like.
  const std::vector<std::string>& problems() const { return problems_; }

 private:
  std::string code_;
  std::map<std::string, std::string, std::less<>> own_;
  std::vector<std::string> problems_;
  const Language* fallback_;
};

// The {N} placeholders of `text` ({1}, {2}...), each once, in ascending order.
std::vector<int> Placeholders(std::string_view text);

// The English texts, the reference.
const Language& English();

// Every language Lintaro has a file of: English first, then the others in
// the byte order of their codes.
const std::vector<const Language*>& Languages();

// The pseudo-language: English's texts with their letters accented, 40 %
// longer and in brackets ("[Šåvé >> ŀöŕ]"), placeholders kept, so a text
// the window shows that is not from the table stands out, and a control too
// small for a longer translation shows it. Its name and font are English's.
const Language& Pseudo();

// The language a list of the user's languages asks for, most wanted first,
// each a locale or language name as the system gives it ("de_DE.UTF-8",
// "zh-Hant-HK", "fr", "C"): the first that is one of Languages(), else
// English. A name is read by its language and its script or region, with
// "_" and "-" alike and any encoding (".UTF-8") or modifier ("@euro")
// ignored: zh_CN, zh_SG, zh_Hans (and zh alone) are Simplified Chinese,
// zh_TW, zh_HK, zh_MO and zh_Hant Traditional Chinese; "C" and "POSIX" are
// English. "pseudo" is the pseudo-language.
const Language& Choose(const std::vector<std::string>& wanted);

// The user's languages, most wanted first: on Windows the user's preferred
// interface languages ("de-DE"); elsewhere as gettext reads the
// environment: the messages locale is the first set of LC_ALL, LC_MESSAGES
// and LANG, and where it is set and neither "C" nor "POSIX", the
// colon-separated list in LANGUAGE comes before it. Empty: English.
std::vector<std::string> UserLanguages();

// The same rule for the environment `variable` gives (for tests).
std::vector<std::string> LanguagesFromEnvironment(
    const std::function<std::optional<std::string>(const std::string&)>& variable);

}  // namespace texts
