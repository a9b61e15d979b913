// In-process timings of the INI toolkit's scans on generated game-style files,
// for profiling (perf, callgrind). Never part of ctest; speed goals are checked
// by scripts/bench, not here.
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>

#include <benchmark/benchmark.h>

#include "game_ini.h"
#include "ini.h"

namespace {

constexpr std::int64_t kSmall = 1'500'000;
constexpr std::int64_t kLarge = 50'000'000;

// One generated file per size in a temporary directory, made on first use and
// removed at exit.
class Files {
 public:
  ~Files() {
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }

  struct File {
    std::string path;
    bench::GameIniEntry last;
    std::int64_t bytes = 0;
  };

  const File& Get(std::int64_t bytes) {
    if (dir_.empty()) {
      std::string pattern =
          (std::filesystem::temp_directory_path() / "lintaro-bench-XXXXXX").string();
      if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
      dir_ = pattern;
    }
    auto found = files_.find(bytes);
    if (found != files_.end()) return found->second;
    File file;
    file.path = (dir_ / ("game-" + std::to_string(bytes) + ".ini")).string();
    file.last = bench::WriteGameIniFile(file.path, static_cast<std::uint64_t>(bytes));
    file.bytes = static_cast<std::int64_t>(std::filesystem::file_size(file.path));
    return files_.emplace(bytes, file).first->second;
  }

 private:
  std::filesystem::path dir_;
  std::map<std::int64_t, File> files_;
};

Files& Generated() {
  static Files files;
  return files;
}

void BM_NumKeyLines(benchmark::State& state) {
  const auto& file = Generated().Get(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(ini::NumKeyLines(file.path));
  state.SetBytesProcessed(state.iterations() * file.bytes);
}
BENCHMARK(BM_NumKeyLines)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond);

void BM_NumSections(benchmark::State& state) {
  const auto& file = Generated().Get(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(ini::NumSections(file.path));
  state.SetBytesProcessed(state.iterations() * file.bytes);
}
BENCHMARK(BM_NumSections)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond);

// The last key of the last section: the scans read the whole file.
void BM_GetKeyValue(benchmark::State& state) {
  const auto& file = Generated().Get(state.range(0));
  for (auto _ : state)
    benchmark::DoNotOptimize(ini::GetKeyValue(file.path, file.last.section, file.last.key));
  state.SetBytesProcessed(state.iterations() * file.bytes);
}
BENCHMARK(BM_GetKeyValue)->Arg(kSmall)->Unit(benchmark::kMillisecond);

// Alternates two values so every call really rewrites the file.
void BM_ProfilePut(benchmark::State& state) {
  const auto& file = Generated().Get(state.range(0));
  bool flip = false;
  for (auto _ : state) {
    flip = !flip;
    benchmark::DoNotOptimize(
        ini::ProfilePut(file.path, file.last.section, file.last.key, flip ? "41" : "42"));
  }
  state.SetBytesProcessed(state.iterations() * file.bytes);
}
BENCHMARK(BM_ProfilePut)->Arg(kSmall)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
