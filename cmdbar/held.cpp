// What the games' files hold now: their two bars, read without a turn.
#include "cmdbar.h"
#include "filechange.h"
#include "inifile.h"

namespace cmdbar {
namespace {

// Pairs each token with its own text, so a built-in bar has the same form as one parsed from a
// file.
std::vector<HeldButton> HeldOf(std::span<const ButtonToken> tokens) {
  std::vector<HeldButton> buttons;
  for (const ButtonToken token : tokens) buttons.push_back({std::string(TokenText(token)), token});
  return buttons;
}

}  // namespace

HeldBars ReadHeldBars(const std::string& path) {
  HeldBars held;
  // The built-in bars go in first because a missing file returns them as they are.
  for (const BarMode mode : {BarMode::SkirmishMissions, BarMode::Multiplayer})
    held.bars[static_cast<std::size_t>(mode)] = HeldOf(BuiltInBar(mode));
  // Empties both bars along with setting the error, so a failure midway leaves no built-in or
  // half-read buttons.
  const auto unreadable = [&held](std::error_code error) {
    held.state = HeldBars::State::Unreadable;
    held.error = error;
    held.bars = {};
    return held;
  };
  try {
    filechange::Version file(path);
    switch (file.kind()) {
      case filechange::FileKind::Missing:
        return held;
      case filechange::FileKind::Directory:
        return unreadable(std::make_error_code(std::errc::is_a_directory));
      case filechange::FileKind::Regular:
        break;
      default:
        return unreadable(filechange::Errc::NotRegularFile);
    }
    // A file shorter than two bytes passes this check, so an empty one counts as read.
    if (filechange::LooksUtf16Or32(filechange::ReadBytes(file, 0, 4)))
      return unreadable(filechange::Errc::UnsupportedEncoding);
    held.state = HeldBars::State::Read;
    const std::string key(kKey);
    for (const BarMode mode : {BarMode::SkirmishMissions, BarMode::Multiplayer}) {
      const std::string section(SectionName(mode));
      // The file's lines as the game reads them: comments cut, blanks trimmed.
      inifile::GameView game(file);
      inifile::LineReader reader(game);
      const inifile::SectionFacts facts = inifile::ScanSection(
          reader, inifile::SectionRef::ByName(section), {.key = &key, .countKeys = false});
      std::vector<HeldButton>& bar = held.bars[static_cast<std::size_t>(mode)];
      // Once the file exists, a section or key it lacks means an empty bar, not the built-in one.
      bar.clear();
      if (facts.key.found) {
        // The offsets count in the game's view, not the raw file: a line starting at 100 with its
        // equals sign 10 in has its value from 111.
        bar = ButtonsOf(filechange::ReadBytes(game, facts.key.start + facts.key.eq + 1,
                                              facts.key.textEnd));
      }
    }
  } catch (const std::system_error& error) {
    // Opening and reading both throw, and either replaces a Read state set earlier.
    return unreadable(error.code());
  }
  return held;
}

}  // namespace cmdbar
