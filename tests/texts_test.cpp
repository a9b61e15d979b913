// Tests for the window's language table: every language's file, the
// pseudo-language, and choosing the language from what the desktop says.
#include "texts.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using Strings = std::vector<std::string>;

namespace {

// Only a language's own entries count here, since Text() falls back to English and would hide a
// key that a file lacks. As sets, two languages compare equal whatever the order of their lines.
std::set<std::string> KeysOf(const texts::Language& language) {
  std::set<std::string> keys;
  for (const auto& [key, text] : language.own()) keys.insert(key);
  return keys;
}

}  // namespace

TEST(Languages, EveryLanguageHasEveryKeyWithTheSamePlaceholders) {
  Strings codes;
  for (const texts::Language* language : texts::Languages()) codes.push_back(language->code());
  // The order is checked as well as the members, so a new language has to be added here at its
  // place in Languages().
  EXPECT_EQ(codes, (Strings{"en", "de", "fr", "ko", "ru", "zh_CN", "zh_TW"}));
  const texts::Language& english = texts::English();
  for (const texts::Language* language : texts::Languages()) {
    SCOPED_TRACE(language->code());
    EXPECT_EQ(language->problems(), Strings{});
    EXPECT_EQ(KeysOf(*language), KeysOf(english));
    for (const auto& [key, text] : english.own()) {
      SCOPED_TRACE(key);
      // The wording may differ freely, but a translation that loses a placeholder such as {1}
      // fails, as Format would then have nowhere to put that argument.
      EXPECT_EQ(texts::Placeholders(language->Text(key)), texts::Placeholders(text));
      EXPECT_FALSE(language->Text(key).empty());
    }
    // The caption of a bar naming what "Add this bar" leaves out names that
    // button as the language's own caption reads.
    EXPECT_NE(language->Text("held.unknown").find(language->Text("order.add")), std::string::npos);
  }
}

TEST(Languages, TheEnglishTextsStandAsTheWindowHasAlwaysShownThem) {
  const texts::Language& english = texts::English();
  const struct { const char* key; const char* text; } cases[] = {
      {"box.saved", "Save Successful, you may now play Red Alert 2 with your updated Command Bar!"},
      {"box.saved.title", "Status"},
      {"order.hint", "Clicking on a Checkbox will add that item to the Order Box shown above.  "
                     "Items at the top will be viewed on the left ingame"},
      {"page.skirmish", "Skirmish/Missions"},
      {"page.multiplayer", "Multiplayer Gaming"},
      {"game.YurisRevenge", "Yuri's Revenge"},
      {"font", "Verdana"},
      {"dialog.folder", "Choose the Red Alert 2 folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(english.Text(c.key), c.text);
  }
  EXPECT_EQ(english.Format("box.could.not.save", {"ui.ini: Is a directory"}),
            "Could not save ui.ini: Is a directory");
  // Arguments count from {1}, so two of them leave {3} without a value.
  EXPECT_EQ(english.Format("held.unreadable", {"Red Alert 2", "ui.ini"}),
            "Red Alert 2: ui.ini cannot be read: {3}");  // an argument not given stays
}

TEST(Language, ReadsItsFileAndFallsBackToEnglish) {
  const texts::Language file(
      "xx",
      "\xEF\xBB\xBF# a comment\r\n"
      "  order.clear =  Leer  \r\n"
      "\n"
      "   # an indented comment\n"
      "order.add=Dazu\n"
      "no separator here\n"
      " = no key\n"
      "order.add = twice\n"
      "order.title = \xC3\x28\n"
      "language = Xx",
      &texts::English());
  EXPECT_EQ(file.Text("order.clear"), "Leer");
  // The first of two equal keys wins; the second is only reported.
  EXPECT_EQ(file.Text("order.add"), "Dazu");
  EXPECT_EQ(file.name(), "Xx");
  EXPECT_EQ(file.Text("column.exit"), "Exit");     // English's, which it lacks
  EXPECT_EQ(file.Text("no.such.key"), "<no.such.key>");
  // Blank and comment lines count towards the line numbers, so these match what an editor shows.
  EXPECT_EQ(file.problems(), (Strings{"line 6: not KEY = TEXT", "line 7: not KEY = TEXT",
                                      "line 8: a second order.add", "line 9: not UTF-8"}));
  // The three are order.clear, order.add and language; the order.title line with broken UTF-8 is
  // not kept.
  EXPECT_EQ(file.own().size(), 3u);
}

TEST(Pseudo, EveryTextAccentedLongerAndInBracketsItsPlaceholdersKept) {
  const texts::Language& pseudo = texts::Pseudo();
  EXPECT_EQ(pseudo.font(), texts::English().font());
  EXPECT_EQ(pseudo.Text("column.save"), "[Šåvé >> ŀöŕ]");
  EXPECT_EQ(pseudo.Format("intro.folder", {"/RA2"}), "[Ğåmé föŀdéŕ: /RA2 ŀöŕéñ î]");
  for (const auto& [key, english] : texts::English().own()) {
    // The font must stay English's, as checked above, so it cannot stand in brackets; language
    // holds the name that name() gives.
    if (key == "font" || key == "language") continue;
    SCOPED_TRACE(key);
    const std::string_view text = pseudo.Text(key);
    // An assertion that ends the test, because front() and back() are undefined on an empty view;
    // two bytes also keep one bracket from passing as both.
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(text.front(), '[');
    EXPECT_EQ(text.back(), ']');
    EXPECT_EQ(texts::Placeholders(text), texts::Placeholders(english));
    // 40 % more letters than English's, and no plain vowel but in a placeholder.
    const auto letters = [](std::string_view s) {
      std::size_t n = 0;
      // Counts characters by leaving out UTF-8 continuation bytes (10xxxxxx): å is C3 A5 and
      // counts once. Plain size() would count it twice and let too short a text pass.
      for (const char c : s) n += (c & 0xC0) != 0x80;
      return n;
    };
    // The 2 is for the brackets, and the division rounds down: 7 letters need 98 / 10 = 9, plus 2,
    // so 11.
    EXPECT_GE(letters(text), letters(english) * 14 / 10 + 2);
    // Accented vowels cannot match, since every byte of a multi-byte UTF-8 character is 0x80 or
    // above.
    EXPECT_EQ(std::string(text).find_first_of("aeiouAEIOU"), std::string::npos);
  }
}

TEST(Choose, TakesTheFirstLanguageItHasElseEnglish) {
  // Encoding, modifier and an unknown region are ignored, and languages without a file are passed
  // over. C ends the search with English even when de follows. For Chinese a script outranks the
  // region: zh_HK gives zh_TW, but zh-Hans-HK gives zh_CN. Case and the choice of - or _ do not
  // matter.
  const struct { Strings wanted; const char* code; } cases[] = {
      {{}, "en"},
      {{"de_DE.UTF-8"}, "de"},
      {{"de_AT@euro"}, "de"},
      {{"fr-CA"}, "fr"},
      {{"pt_BR", "ru_RU.UTF-8", "de"}, "ru"},
      {{"pt_BR", "it"}, "en"},
      {{"en_GB", "de"}, "en"},
      {{"C", "de"}, "en"},
      {{"POSIX"}, "en"},
      {{"ko_KR.UTF-8"}, "ko"},
      {{"zh"}, "zh_CN"},
      {{"zh_CN.GB18030"}, "zh_CN"},
      {{"zh_SG"}, "zh_CN"},
      {{"zh-Hans"}, "zh_CN"},
      {{"zh-Hans-HK"}, "zh_CN"},
      {{"zh_TW"}, "zh_TW"},
      {{"zh_HK.UTF-8"}, "zh_TW"},
      {{"zh-MO"}, "zh_TW"},
      {{"zh-Hant"}, "zh_TW"},
      {{"ZH-hant-cn"}, "zh_TW"},
      {{"pseudo"}, "pseudo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.wanted));
    EXPECT_EQ(texts::Choose(c.wanted).code(), c.code);
  }
}

TEST(LanguagesFromEnvironment, ReadsTheVariablesAsGettextDoes) {
  using Environment = std::map<std::string, std::string>;
  // LC_ALL outranks LC_MESSAGES, which outranks LANG, and just one of them enters the list.
  // LANGUAGE's entries go before it, the empty one between two colons dropped. A C or POSIX locale
  // gives an empty list, for which Choose takes English.
  const struct { Environment set; Strings wanted; } cases[] = {
      {{}, {}},
      {{{"LANG", "de_DE.UTF-8"}}, {"de_DE.UTF-8"}},
      {{{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "fr_FR.UTF-8"}}, {"fr_FR.UTF-8"}},
      {{{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "fr_FR"}, {"LC_ALL", "ko_KR.UTF-8"}},
       {"ko_KR.UTF-8"}},
      {{{"LANG", "de_DE.UTF-8"}, {"LC_ALL", ""}}, {"de_DE.UTF-8"}},  // empty is unset
      {{{"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "zh_TW:fr::ru"}}, {"zh_TW", "fr", "ru", "de_DE.UTF-8"}},
      // In the C locale LANGUAGE is not read.
      {{{"LANGUAGE", "de"}}, {}},
      {{{"LANG", "C.UTF-8"}, {"LANGUAGE", "de"}}, {}},
      {{{"LC_ALL", "POSIX"}, {"LANG", "de_DE"}, {"LANGUAGE", "fr"}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.set));
    // The lookup reads the case's map, so the real environment neither affects the test nor is
    // changed. An unset variable is nullopt, while one set to "" arrives as an empty string that
    // LanguagesFromEnvironment itself has to treat as unset.
    const Strings wanted = texts::LanguagesFromEnvironment([&](const std::string& name) {
      const auto found = c.set.find(name);
      return found == c.set.end() ? std::nullopt : std::optional(found->second);
    });
    EXPECT_EQ(wanted, c.wanted);
  }
}

#ifdef _WIN32
TEST(UserLanguages, AreWindowsPreferredDisplayLanguages) {
  // Wine answers from its locale; whichever it is, a language tag.
  const Strings wanted = texts::UserLanguages();
  // With an empty list the loop below would check nothing and the test would pass.
  ASSERT_FALSE(wanted.empty());
  for (const std::string& name : wanted) {
    SCOPED_TRACE(name);
    EXPECT_GE(name.size(), 2u);
    // Tags use hyphens, so a POSIX form such as de_DE.UTF-8 fails on its underscore.
    EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-"),
              std::string::npos);
  }
}
#endif
