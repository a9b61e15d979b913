// Timings of inifile::Document: building its index of a game-style file and
// looking up every key, and long runs of edits of one section. Never part of
// ctest. The goals these measure:
//   - BM_IndexAndLookUpAll: index a 1.5 MB file, look up the first occurrence
//     of every section/key pair ("lookups": 85,473 in the generated file) and
//     read each value: a few tens of milliseconds at most, ideally under
//     20 ms for 34,521 look-ups; the index's heap ("index_bytes", beside
//     "file_bytes") well under 1 MiB.
//   - BM_AddNewKeys, BM_ReplaceValues, BM_DeleteKeys: per call (items/s),
//     about as fast at 100,000 calls (10,000 for deletions) as at a tenth of
//     that: 10 times the calls take at most 12 times the time, well under 1 s.
//   - BM_LookUpBesideEdits: a look-up of another section costs about the same
//     whether or not one section is being edited between look-ups.
#include <malloc.h>
#include <stdio.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

#include <benchmark/benchmark.h>

#include "document.h"
#include "game_ini.h"
#include "inifile.h"

namespace {

using inifile::Document;
using inifile::SectionFacts;
using inifile::SectionRef;

constexpr std::uint64_t kGameBytes = 1'500'000;

// A generated game-style file's bytes.
std::string GameIni(std::uint64_t bytes) {
  char* data = nullptr;
  std::size_t size = 0;
  FILE* out = open_memstream(&data, &size);
  if (!out) throw std::runtime_error("open_memstream failed");
  bench::WriteGameIni(out, bytes);
  std::fclose(out);
  std::string text(data, size);
  std::free(data);
  return text;
}

struct Pair {
  std::string section, key;
};

// The first occurrence of every section/key pair of a file, in file order.
std::vector<Pair> PairsOf(const std::string& text) {
  std::vector<Pair> pairs;
  std::unordered_set<std::string> seen;
  std::string section;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t lf = std::min(text.find('\n', at), text.size());
    std::string_view line(text.data() + at, lf - at);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      section = line.substr(1, line.size() - 2);
    } else if (const std::size_t eq = line.find('='); eq != std::string_view::npos) {
      const std::string key(line.substr(0, eq));
      if (seen.insert(section + '\0' + key).second) pairs.push_back({section, key});
    }
    at = lf + 1;
  }
  return pairs;
}

// A file of one section of `keys` keys, between two small ones.
std::string BigSection(int keys) {
  std::string text = "[Before]\r\nKey=1\r\n\r\n[Big]\r\n";
  for (int k = 0; k < keys; ++k) {
    text += "Key" + std::to_string(k) + "=Value" + std::to_string(k) + "\r\n";
  }
  return text + "\r\n[After]\r\nKey=2\r\n";
}

// One set-value (or, for a null value, delete-key) as a routine makes it.
void Put(Document& document, const std::string& section, const std::string& key,
         const std::string* value) {
  inifile::PutStoreChange(document, section, &key, value);
}

std::size_t HeapInUse() { return mallinfo2().uordblks; }

// The index alone.
void BM_Index(benchmark::State& state) {
  const std::string text = GameIni(kGameBytes);
  for (auto _ : state) {
    state.PauseTiming();
    std::string copy = text;
    state.ResumeTiming();
    Document document(std::move(copy));
    benchmark::DoNotOptimize(document.SectionCount());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_Index)->Unit(benchmark::kMillisecond);

void BM_IndexAndLookUpAll(benchmark::State& state) {
  const std::string text = GameIni(kGameBytes);
  const std::vector<Pair> pairs = PairsOf(text);
  std::string value;
  for (auto _ : state) {
    state.PauseTiming();
    std::string copy = text;
    state.ResumeTiming();
    Document document(std::move(copy));
    for (const Pair& pair : pairs) {
      const SectionFacts facts =
          document.Scan(SectionRef::ByName(pair.section), {.key = &pair.key});
      value = inifile::ReadBytes(document, facts.key.start + facts.key.eq + 1, facts.key.textEnd);
      benchmark::DoNotOptimize(value);
    }
  }
  // The index's heap, once built and once every pair was looked up.
  std::string copy = text;
  const std::size_t before = HeapInUse();
  Document document(std::move(copy));
  state.counters["index_bytes"] = static_cast<double>(HeapInUse() - before);
  for (const Pair& pair : pairs) document.Scan(SectionRef::ByName(pair.section), {.key = &pair.key});
  state.counters["index_bytes_after"] = static_cast<double>(HeapInUse() - before);
  state.counters["file_bytes"] = static_cast<double>(text.size());
  state.counters["lookups"] = static_cast<double>(pairs.size());
}
BENCHMARK(BM_IndexAndLookUpAll)->Unit(benchmark::kMillisecond);

// New keys, one after another, into a section in the middle of a game file.
void BM_AddNewKeys(benchmark::State& state) {
  const std::string text = GameIni(kGameBytes);
  const std::vector<Pair> pairs = PairsOf(text);
  const std::string section = pairs[pairs.size() / 2].section;
  const std::string value = "NewValue";
  for (auto _ : state) {
    state.PauseTiming();
    Document document(text);
    state.ResumeTiming();
    for (std::int64_t i = 0; i < state.range(0); ++i) {
      Put(document, section, "NewKey" + std::to_string(i), &value);
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AddNewKeys)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// New values for existing keys of a 100,000-key section, in random order.
void BM_ReplaceValues(benchmark::State& state) {
  const std::string text = BigSection(100'000);
  std::vector<int> order(100'000);
  for (int k = 0; k < 100'000; ++k) order[k] = k;
  std::shuffle(order.begin(), order.end(), std::mt19937(1));
  const std::string section = "Big";
  for (auto _ : state) {
    state.PauseTiming();
    Document document(text);
    state.ResumeTiming();
    for (std::int64_t i = 0; i < state.range(0); ++i) {
      const std::string value = "Other" + std::to_string(i);
      Put(document, section, "Key" + std::to_string(order[i]), &value);
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReplaceValues)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// Key lines of a 100,000-key section removed in random order.
void BM_DeleteKeys(benchmark::State& state) {
  const std::string text = BigSection(100'000);
  std::vector<int> order(100'000);
  for (int k = 0; k < 100'000; ++k) order[k] = k;
  std::shuffle(order.begin(), order.end(), std::mt19937(2));
  const std::string section = "Big";
  for (auto _ : state) {
    state.PauseTiming();
    Document document(text);
    state.ResumeTiming();
    for (std::int64_t i = 0; i < state.range(0); ++i) {
      Put(document, section, "Key" + std::to_string(order[i]), nullptr);
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DeleteKeys)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);

// Look-ups of the game file's pairs, alone (0) or each after a value of a
// 100,000-key section of the same file was replaced (1); only the look-ups
// are timed.
void BM_LookUpBesideEdits(benchmark::State& state) {
  const std::string game = GameIni(kGameBytes);
  const std::vector<Pair> pairs = PairsOf(game);
  Document document(game + BigSection(100'000));
  const std::string section = "Big";
  std::mt19937 random(3);
  std::size_t next = 0;
  for (auto _ : state) {
    if (state.range(0)) {
      const std::string key = "Key" + std::to_string(random() % 100'000);
      const std::string value = std::to_string(random());
      Put(document, section, key, &value);
    }
    const Pair& pair = pairs[next++ % pairs.size()];
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(
        document.Scan(SectionRef::ByName(pair.section), {.key = &pair.key}).key.found);
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}
BENCHMARK(BM_LookUpBesideEdits)->Arg(0)->Arg(1)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
