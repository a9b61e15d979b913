// libFuzzer target: inifile::Document against the plain walker. The input is
// a file's bytes and a chain of changes (the store's splices, a key or a
// header renamed where it stands, arbitrary splices); when the Document is
// made and after each change, every answer it gives must be the walker's
// over the same bytes.
#include <algorithm>
#include <cstring>

#include "bytes_source.h"
#include "document.h"
#include "fuzz_support.h"
#include "inifile.h"

namespace {

using inifile::Document;
using inifile::SectionFacts;
using inifile::SectionQuery;
using inifile::SectionRef;
using inifile::Splice;

bool SameKey(const inifile::KeyFound& a, const inifile::KeyFound& b) {
  return a.found == b.found && (!a.found || (a.position == b.position && a.start == b.start &&
                                             a.textEnd == b.textEnd && a.end == b.end &&
                                             a.eq == b.eq));
}

bool SameFacts(const SectionFacts& a, const SectionFacts& b) {
  return a.found == b.found && a.headerStart == b.headerStart && a.headerEnd == b.headerEnd &&
         a.bodyEnd == b.bodyEnd && a.keyLines == b.keyLines && SameKey(a.key, b.key) &&
         SameKey(a.otherKey, b.otherKey) && a.keyIndexFound == b.keyIndexFound &&
         a.keyNameAtIndex == b.keyNameAtIndex && a.insertAt == b.insertAt &&
         a.insertNeedsBreak == b.insertNeedsBreak;
}

std::string Describe(const SectionFacts& f) {
  const auto key = [](const inifile::KeyFound& k) {
    return k.found ? "{" + std::to_string(k.position) + " " + std::to_string(k.start) + "-" +
                         std::to_string(k.textEnd) + "-" + std::to_string(k.end) + " eq " +
                         std::to_string(k.eq) + "}"
                   : std::string("{}");
  };
  return "found " + std::to_string(f.found) + " header " + std::to_string(f.headerStart) + "-" +
         std::to_string(f.headerEnd) + " bodyEnd " + std::to_string(f.bodyEnd) + " keyLines " +
         std::to_string(f.keyLines) + " key " + key(f.key) + " other " + key(f.otherKey) +
         " index " + std::to_string(f.keyIndexFound) + " " + fuzz::Shown(f.keyNameAtIndex) +
         " insertAt " + std::to_string(f.insertAt) + " break " + std::to_string(f.insertNeedsBreak);
}

std::string Spliced(const std::string& bytes, const std::vector<Splice>& splices) {
  std::string out;
  std::uint64_t at = 0;
  for (const Splice& splice : splices) {
    out.append(bytes, at, splice.from - at);
    out.append(splice.insert);
    at = std::min<std::uint64_t>(splice.to, bytes.size());
  }
  out.append(bytes, at);
  return out;
}

// Every answer of `document` against the walker over `bytes`, for the names
// the bytes hold and those drawn.
void Check(Document& document, const std::string& bytes, const fuzz::Model& model,
           const std::vector<std::string>& drawn) {
  std::string text;
  document.ForEachPiece([&](std::string_view piece) {
    FUZZ_CHECK(!piece.empty());
    text.append(piece);
  });
  FUZZ_CHECK(text == bytes);
  FUZZ_CHECK(document.Size() == bytes.size());

  BytesSource source(bytes);
  std::vector<std::string> lines;
  {
    inifile::LineReader reader(source);
    inifile::LineReader::Line line;
    while (reader.NextSectionLine(line)) lines.push_back(reader.Text(line));
  }
  const auto count = static_cast<std::int64_t>(lines.size());
  FUZZ_CHECK(document.SectionCount() == count);
  FUZZ_CHECK(document.KeyLineCount() == inifile::CountKeyLines(source));
  for (std::int64_t i = -1; i <= count; ++i) {
    const auto name = document.SectionName(i);
    FUZZ_CHECK(name.has_value() == (i >= 0 && i < count));
    if (name) FUZZ_CHECK(*name == lines[i].substr(1, lines[i].size() - 2));
  }

  std::vector<std::string> names = drawn;
  // The first and last few sections by name and by index, so a check stays
  // short in a file of many sections.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i < 4 || i + 4 >= lines.size()) names.push_back(lines[i].substr(1, lines[i].size() - 2));
  }
  std::vector<std::string> keys = drawn;
  for (int i = 0; i < model.size() && keys.size() < 24; ++i) {
    if (fuzz::KeyLine(model.text(i))) keys.emplace_back(fuzz::Model::NameOf(model.text(i)));
  }
  const auto ask = [&](const SectionRef& ref, const SectionQuery& query) {
    inifile::LineReader reader(source);
    const SectionFacts got = document.Scan(ref, query);
    const SectionFacts want = inifile::ScanSection(reader, ref, query);
    if (!SameFacts(got, want)) {
      std::fprintf(stderr, "bytes %s\nsection %s key %s other %s index %lld whole %d\n",
                   fuzz::Shown(bytes).c_str(),
                   ref.name ? fuzz::Shown(*ref.name).c_str() : std::to_string(ref.index).c_str(),
                   query.key ? fuzz::Shown(*query.key).c_str() : "-",
                   query.otherKey ? fuzz::Shown(*query.otherKey).c_str() : "-",
                   static_cast<long long>(query.keyIndex), query.wholeBody);
      std::fprintf(stderr, "document: %s\nwalker:   %s\n", Describe(got).c_str(),
                   Describe(want).c_str());
    }
    FUZZ_CHECK(SameFacts(got, want));
  };
  const auto queries = [&](const SectionRef& ref, std::size_t n) {
    const std::string& key = keys[n % keys.size()];
    const std::string& other = keys[(n * 7 + 3) % keys.size()];
    inifile::LineReader reader(source);
    const std::int64_t keyLines = inifile::ScanSection(reader, ref, {.wholeBody = true}).keyLines;
    ask(ref, {});
    ask(ref, {.wholeBody = true});
    ask(ref, {.key = &key});
    ask(ref, {.key = &key, .otherKey = &other});
    for (const std::int64_t index : {std::int64_t{0}, std::int64_t(n % 5), keyLines - 1, keyLines}) {
      ask(ref, {.keyIndex = index});
      ask(ref, {.key = &key, .keyIndex = index});
      ask(ref, {.key = &key, .otherKey = &other, .keyIndex = index, .wholeBody = true});
    }
  };
  for (std::size_t n = 0; n < names.size(); ++n) {
    const std::string header = inifile::Header(names[n]);
    const auto last = std::find(lines.rbegin(), lines.rend(), header);
    FUZZ_CHECK(document.LastSectionIndex(names[n]) ==
               (last == lines.rend() ? -1 : lines.rend() - last - 1));
    queries(SectionRef::ByName(names[n]), n);
  }
  for (std::int64_t i = -1; i <= count; ++i) {
    if (i < 4 || i + 4 >= count) queries(SectionRef::ByIndex(i), static_cast<std::size_t>(i + 1));
  }
}

// One change drawn from the input: the splices a routine would make,
// planned from the Document's answers, or arbitrary ones.
std::vector<Splice> Change(Document& document, const std::string& bytes, const fuzz::Model& model,
                           fuzz::Input& in, std::vector<std::string>& drawn) {
  FuzzedDataProvider& p = in.params();
  const std::string section = in.Name(model);
  const std::string key = in.Name(model);
  const std::string value = in.Value(model);
  drawn = {section, key};
  const SectionRef ref = SectionRef::ByName(section);
  const auto plan = [&](const std::string* k, const std::string* v) -> std::vector<Splice> {
    const SectionFacts facts = document.Scan(ref, {.key = k, .wholeBody = k == nullptr});
    const inifile::StoreChange change = inifile::PlanStoreChange(&document, facts, section, k, v);
    if (!change.change) return {};
    return {change.splice};
  };
  switch (p.ConsumeIntegralInRange(0, 6)) {
    case 0: return plan(&key, &value);
    case 1: {
      const std::string empty;
      return plan(&key, &empty);
    }
    case 2: return plan(&key, nullptr);
    case 3: return plan(nullptr, nullptr);
    case 4: {  // the key renamed where it stands
      const SectionFacts facts = document.Scan(ref, {.key = &key});
      if (!facts.key.found) return {};
      return {{facts.key.start, facts.key.start + key.size(), value}};
    }
    case 5: {  // the header renamed, and the body's first lines dropped
      const SectionFacts facts = document.Scan(ref, {.keyIndex = 0});
      if (!facts.found) return {};
      std::vector<Splice> splices{{facts.headerStart, facts.headerStart + section.size() + 2,
                                   inifile::Header(value)}};
      if (facts.bodyEnd > facts.headerEnd) splices.push_back({facts.headerEnd, facts.bodyEnd, ""});
      return splices;
    }
    default: {
      std::vector<std::uint64_t> offsets;
      const int count = p.ConsumeIntegralInRange(1, 3);
      for (int i = 0; i < 2 * count; ++i) {
        offsets.push_back(p.ConsumeIntegralInRange<std::uint64_t>(0, bytes.size()));
      }
      std::sort(offsets.begin(), offsets.end());
      std::vector<Splice> splices;
      for (int i = 0; i < count; ++i) {
        splices.push_back({offsets[2 * i], offsets[2 * i + 1], i == 0 ? value : key});
      }
      if (p.ConsumeBool()) splices.back().to = inifile::npos;
      return splices;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  std::string bytes = in.file();
  Document document(bytes);
  std::vector<std::string> drawn{"a", ""};
  Check(document, bytes, fuzz::Model(bytes), drawn);
  const int steps = in.params().ConsumeIntegralInRange(1, 6);
  for (int step = 0; step < steps; ++step) {
    const fuzz::Model model(bytes);
    const std::vector<Splice> splices = Change(document, bytes, model, in, drawn);
    document.Apply(splices);
    bytes = Spliced(bytes, splices);
    Check(document, bytes, fuzz::Model(bytes), drawn);
  }
  return 0;
}
