// Generates game-style INI files for the benchmarks: CR LF lines, comments,
// sections of 5 to 60 keys named like a game's rules ([Infantry12], Cost=...).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace bench {

// A key of the generated file and its value.
struct GameIniEntry {
  std::string section;
  std::string key;
  std::string value;
};

// Writes about `bytes` bytes (whole sections, so a little more) to `out`; the
// same `bytes` always gives the same file. Section names are unique. Returns
// the last key of the last section, which a scan from the top reaches last.
GameIniEntry WriteGameIni(std::FILE* out, std::uint64_t bytes);

// WriteGameIni into a new file at `path`; throws std::runtime_error when the
// file cannot be written.
GameIniEntry WriteGameIniFile(const std::string& path, std::uint64_t bytes);

}  // namespace bench
