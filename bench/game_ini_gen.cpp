// game-ini-gen PATH BYTES: writes a generated game-style INI file of about
// BYTES bytes and prints its last section, key and value, one per line.
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "game_ini.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: game-ini-gen PATH BYTES\n", stderr);
    return 2;
  }
  try {
    const bench::GameIniEntry last =
        bench::WriteGameIniFile(argv[1], std::strtoull(argv[2], nullptr, 10));
    std::printf("%s\n%s\n%s\n", last.section.c_str(), last.key.c_str(), last.value.c_str());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "game-ini-gen: %s\n", error.what());
    return 1;
  }
  return 0;
}
