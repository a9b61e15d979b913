// The game folder: which programs and files it holds, and where an
// installer or a store put the game.
#include <algorithm>
#include <string_view>

#include "cmdbar.h"
#include "filechange.h"
#include "names.h"
#include "platform.h"

namespace cmdbar {
namespace {

using detail::SameIgnoringCase;

// The name in `names` that is `wanted` in some case of its letters: `wanted`
// itself when there, else the first in byte order; none when none is.
std::optional<std::string> Spelling(const std::vector<std::string>& names,
                                    std::string_view wanted) {
  std::optional<std::string> found;
  for (const std::string& name : names) {
    if (!SameIgnoringCase(name, wanted)) continue;
    if (name == wanted) return name;
    if (!found || name < *found) found = name;
  }
  return found;
}

// Where the installers put the game: Westwood's on the system drive, the
// stores' in a folder of programs ("Program Files (x86)", "Program Files"),
// Steam's in each of its libraries.
constexpr std::string_view kWestwoodFolder = "Westwood/RA2";
constexpr std::string_view kStoreFolders[] = {
    "Origin Games/Command and Conquer Red Alert II",
    "EA Games/Command and Conquer Red Alert II",
};
constexpr std::string_view kSteamGame = "steamapps/common/Command & Conquer Red Alert II";

std::string Native(std::string_view path) {
  std::string native(path);
#ifdef _WIN32
  std::replace(native.begin(), native.end(), '/', '\\');
#endif
  return native;
}

std::string Join(const std::string& folder, std::string_view relative) {
  return platform::JoinPath(folder, Native(relative));
}

// The library folders a Steam installation at `steam` lists in its
// steamapps/libraryfolders.vdf ("path" entries), itself first.
std::vector<std::string> SteamLibraries(const std::string& steam) {
  std::vector<std::string> libraries{steam};
  std::string text;
  try {
    filechange::Version file(Join(steam, "steamapps/libraryfolders.vdf"));
    if (file.kind() != filechange::FileKind::Regular || file.Size() > (1u << 20)) return libraries;
    text = filechange::ReadBytes(file, 0, file.Size());
  } catch (const std::system_error&) {
    return libraries;
  }
  // Lines such as:    "path"    "D:\\SteamLibrary"
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    const std::size_t key = line.find("\"path\"");
    if (key == std::string_view::npos) continue;
    line.remove_prefix(key + 6);
    const std::size_t open = line.find('"');
    if (open == std::string_view::npos) continue;
    std::string path;
    for (std::size_t i = open + 1; i < line.size() && line[i] != '"'; ++i) {
      if (line[i] == '\\' && i + 1 < line.size()) ++i;  // \\ and \" stand for themselves
      path += line[i];
    }
    if (!path.empty() && path != steam) libraries.push_back(path);
  }
  return libraries;
}

class Search {
 public:
  explicit Search(std::vector<std::string>* looked) : looked_(looked) {}

  // True (and the folder found) when `folder` holds the game.
  bool Folder(const std::string& folder) {
    if (folder.empty()) return false;
    if (looked_) looked_->push_back(folder);
    if (!LookAtGameFolder(folder).holdsAGame()) return false;
    found_ = folder;
    return true;
  }

  // A folder an installer's registry value names: the folder itself, or the
  // program it names.
  bool Named(const std::string& path) {
    if (platform::KindAt(path) == platform::Kind::Regular) {
      const std::size_t cut = path.find_last_of(
#ifdef _WIN32
          "\\/"
#else
          "/"
#endif
      );
      if (cut != std::string::npos) return Folder(path.substr(0, cut));
    }
    return Folder(path);
  }

  // The stores' folders in the folder of programs `programs`.
  bool Programs(const std::string& programs) {
    for (const std::string_view store : kStoreFolders)
      if (Folder(Join(programs, store))) return true;
    return false;
  }

  // The installers' folders on a drive C: at `drive` (a Wine or
  // compatibility prefix's drive_c).
  bool Drive(const std::string& drive) {
    return Folder(Join(drive, kWestwoodFolder)) ||
           Programs(Join(drive, "Program Files (x86)")) || Programs(Join(drive, "Program Files"));
  }

  bool Steam(const std::string& steam) {
    if (steam.empty()) return false;
    for (const std::string& library : SteamLibraries(steam)) {
      if (Folder(Join(library, kSteamGame))) return true;
#ifndef _WIN32
      // Each Windows program Steam runs has a compatibility prefix of its own.
      const std::string compat = Join(library, "steamapps/compatdata");
      std::vector<std::string> ids = platform::FolderNames(compat);
      std::sort(ids.begin(), ids.end());
      for (const std::string& id : ids)
        if (Drive(platform::JoinPath(compat, id + "/pfx/drive_c"))) return true;
#endif
    }
    return false;
  }

  void Note(const std::string& place) {
    if (looked_) looked_->push_back(place);
  }

  const std::optional<std::string>& found() const { return found_; }

 private:
  std::vector<std::string>* looked_;
  std::optional<std::string> found_;
};

#ifdef _WIN32
struct RegistryEntry {
  const char* key;
  const char* value;
};

// Westwood's own entries (the value names the program), then those of the
// digital stores' editions (the value names the folder).
constexpr RegistryEntry kGameEntries[] = {
    {"SOFTWARE\\Westwood\\Red Alert 2", "InstallPath"},
    {"SOFTWARE\\Westwood\\Yuri's Revenge", "InstallPath"},
    {"SOFTWARE\\Electronic Arts\\EA Games\\Command and Conquer Red Alert II", "Install Dir"},
    {"SOFTWARE\\Electronic Arts\\EA Games\\Command and Conquer Yuri's Revenge", "Install Dir"},
    {"SOFTWARE\\EA Games\\Command and Conquer Red Alert II", "Install Dir"},
    {"SOFTWARE\\Origin Games\\Command and Conquer Red Alert II", "Install Dir"},
};
constexpr RegistryEntry kSteamEntries[] = {
    {"SOFTWARE\\Valve\\Steam", "InstallPath"},
    {"SOFTWARE\\Valve\\Steam", "SteamPath"},
};

std::optional<std::string> Read(Search& search, const RegistryEntry& entry,
                                platform::RegistryRoot root, bool wow32) {
  search.Note(std::string(root == platform::RegistryRoot::LocalMachine ? "HKLM" : "HKCU") +
              (wow32 ? "(32-bit)" : "") + "\\" + entry.key + "\\" + entry.value);
  return platform::RegistryText(root, entry.key, entry.value, wow32);
}

// Every reading of `entries` in both roots and both views, until `use` says found.
template <class Use>
bool EachEntry(Search& search, std::span<const RegistryEntry> entries, Use use) {
  for (const RegistryEntry& entry : entries)
    for (const auto root : {platform::RegistryRoot::LocalMachine, platform::RegistryRoot::CurrentUser})
      for (const bool wow32 : {true, false})
        if (const auto text = Read(search, entry, root, wow32); text && use(*text)) return true;
  return false;
}

void Look(Search& search) {
  if (EachEntry(search, kGameEntries, [&](const std::string& path) { return search.Named(path); }))
    return;
  if (EachEntry(search, kSteamEntries, [&](const std::string& steam) { return search.Steam(steam); }))
    return;
  for (const char* programs : {"ProgramFiles(x86)", "ProgramFiles"})
    if (const auto folder = platform::EnvironmentValue(programs); folder && search.Programs(*folder))
      return;
  const std::string drive = platform::EnvironmentValue("SystemDrive").value_or("C:");
  search.Folder(Join(drive + "\\", kWestwoodFolder));
}
#else
void Look(Search& search) {
  const std::string home = platform::HomeFolder();
  if (home.empty()) return;
  const std::string prefix =
      platform::EnvironmentValue("WINEPREFIX").value_or(platform::JoinPath(home, ".wine"));
  if (search.Drive(platform::JoinPath(prefix, "drive_c"))) return;
  for (const std::string_view steam :
       {".steam/steam", ".local/share/Steam", ".var/app/com.valvesoftware.Steam/.local/share/Steam"})
    if (search.Steam(Join(home, steam))) return;
  // Lutris and other game managers keep one prefix per game in ~/Games.
  const std::string games = platform::JoinPath(home, "Games");
  std::vector<std::string> names = platform::FolderNames(games);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names)
    if (search.Drive(platform::JoinPath(games, name + "/drive_c"))) return;
}
#endif

}  // namespace

GameFolder LookAtGameFolder(const std::string& folder) {
  GameFolder look;
  look.path = platform::AbsoluteFolder(folder);
  const std::vector<std::string> names = platform::FolderNames(look.path);
  for (const GameInfo& game : kGames)
    look.programs[static_cast<std::size_t>(game.game)] = Spelling(names, game.program).has_value();
  for (const GameInfo& game : kGames) {
    const std::optional<std::string> file = Spelling(names, game.file);
    const bool yuri = game.game == Game::YurisRevenge;
    if (yuri && !file && !look.programs[static_cast<std::size_t>(game.game)]) continue;
    look.files.push_back(
        {game.game, platform::JoinPath(look.path, file.value_or(std::string(game.file)))});
  }
  return look;
}

std::optional<std::string> FindInstalledGame(std::vector<std::string>* looked) {
  Search search(looked);
  Look(search);
  return search.found();
}

}  // namespace cmdbar
