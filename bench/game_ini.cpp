// The benchmarks' game-style INI generator.
#include "game_ini.h"

#include <array>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace bench {
namespace {

// A small fixed pseudo-random sequence (xorshift64*), so every run and every
// machine generates the same file.
class Random {
 public:
  // A zero state would stay zero through every shift and XOR, so seed 0 becomes 1 and gives the
  // same sequence as seed 1.
  explicit Random(std::uint64_t seed) : state_(seed ? seed : 1) {}
  std::uint64_t Next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    // The multiplication shapes only the returned number; the state carries on without it.
    return state_ * 0x2545F4914F6CDD1DULL;
  }
  // A number in [low, high].
  int Between(int low, int high) {
    // Both ends are included: Between(5, 60) takes a remainder by 56, 0 to 55, and adds 5. `low`
    // must not exceed `high`, as high = low - 1 would divide by zero.
    return low + static_cast<int>(Next() % static_cast<std::uint64_t>(high - low + 1));
  }

 private:
  std::uint64_t state_;
};

constexpr std::array<std::string_view, 7> kKinds = {
    "Infantry", "Vehicle", "Aircraft", "Building", "Weapon", "Warhead", "Projectile"};

// 64 key names; a section takes the first 5 to 60 of a shuffled copy, so its
// keys are unique within it.
constexpr std::array<std::string_view, 64> kKeys = {
    "Cost",        "Speed",       "Owner",       "Strength",    "Armor",      "Sight",
    "TechLevel",   "Image",       "Primary",     "Secondary",   "Points",     "ROT",
    "Crusher",     "Crewed",      "Explodes",    "Category",    "Pip",        "Size",
    "Prerequisite","BuildLimit",  "Cloakable",   "Sensors",     "Passengers", "Ammo",
    "Reload",      "IsSelectable","Trainable",   "Adjacent",    "Power",      "Foundation",
    "Damage",      "ROF",         "Range",       "Projectile",  "Warhead",    "Report",
    "Verses",      "Spread",      "Wall",        "Wood",        "Tiberium",   "CellSpread",
    "PercentAtMax","InfDeath",    "Arcing",      "High",        "Inviso",     "Shadow",
    "Name",        "UIName",      "Voice",       "VoiceMove",   "VoiceAttack","DieSound",
    "Weight",      "Locomotor",   "MovementZone","ThreatPosed", "Bounty",     "Selectable",
    "OpportunityFire", "Elite",   "VeteranAbilities", "EliteAbilities"};

constexpr std::array<std::string_view, 8> kOwners = {
    "Americans", "Alliance", "French", "Germans", "British", "Africans", "Arabs", "Russians"};

// Makes a value to suit the key: "Owner" gets a comma-separated list of one to four names, which
// may repeat, and other keys get a random kind of value.
std::string Value(std::string_view key, Random& random) {
  if (key == "Owner") {
    std::string owners(kOwners[random.Next() % kOwners.size()]);
    for (int i = random.Between(0, 3); i > 0; --i) {
      owners += ',';
      owners += kOwners[random.Next() % kOwners.size()];
    }
    return owners;
  }
  // A quarter are yes or no, a quarter a kind with a number such as Vehicle12, and the remaining
  // two cases plain numbers.
  switch (random.Next() % 4) {
    case 0: return random.Next() % 2 ? "yes" : "no";
    case 1: return std::string(kKinds[random.Next() % kKinds.size()]) + std::to_string(random.Between(1, 99));
    default: return std::to_string(random.Between(0, 5000));
  }
}

}  // namespace

GameIniEntry WriteGameIni(std::FILE* out, std::uint64_t bytes) {
  Random random(bytes);
  // One counter per kind keeps section names unique (Infantry1, Vehicle1, Infantry2), since no
  // kind name ends in a digit.
  std::array<int, kKinds.size()> counters{};
  std::array<std::string_view, kKeys.size()> keys = kKeys;
  GameIniEntry last;
  std::uint64_t written = 0;
  std::string text = "; Game rules, generated for Lintaro's benchmarks\r\n;\r\n\r\n";
  // The size is checked only between sections, so the last one is always whole; with `bytes` 0
  // nothing is written, the heading included, and the entry returned is empty.
  while (written < bytes) {
    const std::size_t kind = random.Next() % kKinds.size();
    last.section = std::string(kKinds[kind]) + std::to_string(++counters[kind]);
    if (random.Next() % 4 == 0) text += "; ---- " + last.section + " ----\r\n";
    text += "[" + last.section + "]\r\n";
    const int count = random.Between(5, 60);
    for (int i = 0; i < count; ++i) {
      // One step of a partial shuffle: at i = 5 the key comes from positions 5 to 63, so those
      // already used cannot return. `count` is at most 60 of 64 keys, so the divisor never reaches
      // zero.
      std::swap(keys[i], keys[i + random.Next() % (keys.size() - i)]);
      if (random.Next() % 16 == 0) text += ";" + std::string(keys[i]) + " was tuned\r\n";
      last.key = keys[i];
      last.value = Value(last.key, random);
      text += last.key + "=" + last.value + "\r\n";
    }
    text += "\r\n";
    if (std::fwrite(text.data(), 1, text.size(), out) != text.size())
      throw std::runtime_error("cannot write the generated INI file");
    written += text.size();
    text.clear();
  }
  return last;
}

GameIniEntry WriteGameIniFile(const std::string& path, std::uint64_t bytes) {
  // Binary mode keeps the CR LF pairs as they are on Windows; a file already at `path` is emptied.
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) throw std::runtime_error("cannot create " + path);
  GameIniEntry last;
  try {
    last = WriteGameIni(out, bytes);
  } catch (...) {
    // Closes the handle before passing the error on; what was written so far stays on disk.
    std::fclose(out);
    throw;
  }
  // Buffered bytes may reach the disk only at the close, so a full disk can first show here.
  if (std::fclose(out) != 0) throw std::runtime_error("cannot write " + path);
  return last;
}

}  // namespace bench
