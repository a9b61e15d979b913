// libFuzzer target: inifile::Document against the plain reference model
// (fuzz_support.h). The input is a file's bytes and a chain of changes (the
// store's splices, a key or a header renamed where it stands, arbitrary
// splices); when the Document is made and after each change, every answer it
// gives must be the model's over the same bytes, in every field a scan
// promises (inifile.h's SectionFacts). All in memory: no file per input.
#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "document.h"
#include "fuzz_support.h"
#include "inifile.h"
#include "promised_facts.h"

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

// The model's sections, split once for all the questions of one version:
// each section line with its body, by index and by name.
class Reference {
 public:
  struct Section {
    int header = 0;        // the section line
    int end = 0;           // one past the body's last line
    int lastNonEmpty = 0;  // the body's last non-empty line, or the header
    std::vector<int> keys;  // the body's key lines
  };

  explicit Reference(const fuzz::Model& model) : model_(model) {
    for (int i = 0; i < model.size(); ++i) {
      if (!fuzz::SectionLine(model.text(i))) continue;
      Section section{i, model.BodyEnd(i), i, {}};
      for (int j = i + 1; j < section.end; ++j) {
        if (fuzz::KeyLine(model.text(j))) section.keys.push_back(j);
        if (!model.text(j).empty()) section.lastNonEmpty = j;
      }
      const std::string_view text = model.text(i);
      const auto name = text.substr(1, text.size() - 2);
      first_.try_emplace(name, sections_.size());
      last_[name] = sections_.size();
      sections_.push_back(std::move(section));
    }
  }

  const std::vector<Section>& sections() const { return sections_; }
  std::string Name(std::size_t index) const {
    const std::string_view text = model_.text(sections_[index].header);
    return std::string(text.substr(1, text.size() - 2));
  }
  std::int64_t LastIndex(const std::string& name) const {
    const auto it = last_.find(name);
    return it == last_.end() ? -1 : static_cast<std::int64_t>(it->second);
  }

  // The facts of a section and its whole body: the first line of each key
  // asked for, the key at the index, the key lines, where the body ends and
  // where a new key goes.
  SectionFacts Facts(const SectionRef& ref, const SectionQuery& query) const {
    SectionFacts facts;
    const Section* section = nullptr;
    if (ref.name) {
      if (const auto it = first_.find(*ref.name); it != first_.end()) {
        section = &sections_[it->second];
      }
    } else if (ref.index >= 0 && ref.index < static_cast<std::int64_t>(sections_.size())) {
      section = &sections_[static_cast<std::size_t>(ref.index)];
    }
    if (!section) return facts;
    const fuzz::Model& model = model_;
    facts.found = true;
    facts.headerStart = model.line(section->header).start;
    facts.headerEnd = model.line(section->header).end;
    const auto found = [&](int i, std::int64_t position, inifile::KeyFound& key) {
      key.found = true;
      key.position = position;
      key.start = model.line(i).start;
      key.textEnd = model.line(i).textEnd;
      key.end = model.line(i).end;
      key.eq = model.text(i).find('=');
    };
    for (std::size_t n = 0; n < section->keys.size(); ++n) {
      const int i = section->keys[n];
      const auto position = static_cast<std::int64_t>(n);
      const std::string_view text = model.text(i);
      if (query.key && !facts.key.found && fuzz::LineOfKey(text, *query.key)) {
        found(i, position, facts.key);
      }
      if (query.otherKey && !facts.otherKey.found && fuzz::LineOfKey(text, *query.otherKey)) {
        found(i, position, facts.otherKey);
      }
      if (position == query.keyIndex) {
        facts.keyIndexFound = true;
        facts.keyNameAtIndex = fuzz::Model::NameOf(text);
      }
    }
    facts.keyLines = static_cast<std::int64_t>(section->keys.size());
    facts.bodyEnd = section->end < model.size() ? model.line(section->end).start
                                                 : model.bytes().size();
    facts.insertAt = model.line(section->lastNonEmpty).end;
    facts.insertNeedsBreak = !model.terminated(section->lastNonEmpty);
    return facts;
  }

 private:
  const fuzz::Model& model_;
  std::vector<Section> sections_;
  std::unordered_map<std::string_view, std::size_t> first_, last_;  // by name
};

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

// The answers of `document` against the model of its bytes: its bytes and
// counts, and every kind of scan of the section drawn; when `wide`, also
// every section's name and the scans of more sections.
void Check(Document& document, const fuzz::Model& model, const std::vector<std::string>& drawn,
           bool wide) {
  const std::string& bytes = model.bytes();
  FUZZ_CHECK(document.Size() == bytes.size());
  FUZZ_CHECK(filechange::ReadBytes(document, 0, bytes.size()) == bytes);

  const Reference reference(model);
  const auto count = static_cast<std::int64_t>(reference.sections().size());
  FUZZ_CHECK(document.SectionCount() == count);
  FUZZ_CHECK(document.KeyLineCount() == model.KeyLineCount());
  for (std::int64_t i = -1; wide && i <= count; ++i) {
    const auto name = document.SectionName(i);
    FUZZ_CHECK(name.has_value() == (i >= 0 && i < count));
    if (name) FUZZ_CHECK(*name == reference.Name(static_cast<std::size_t>(i)));
  }

  // The section drawn (the one a change names); when wide, the other name
  // drawn too, and the first and last sections by name and by index: the
  // ends of the index, and a check that stays short in a file of many
  // sections.
  std::vector<std::string> names = {drawn.front()};
  if (wide) {
    names.insert(names.end(), drawn.begin() + 1, drawn.end());
    for (std::int64_t i = 0; i < count; ++i) {
      if (i == 0 || i + 1 == count) names.push_back(reference.Name(static_cast<std::size_t>(i)));
    }
  }
  std::vector<std::string> keys = drawn;
  for (int i = 0; i < model.size() && keys.size() < 12; ++i) {
    if (fuzz::KeyLine(model.text(i))) keys.emplace_back(fuzz::Model::NameOf(model.text(i)));
  }
  const auto ask = [&](const SectionRef& ref, const SectionQuery& query) {
    const SectionFacts got = PromisedFacts(document.Scan(ref, query), query);
    const SectionFacts want = PromisedFacts(reference.Facts(ref, query), query);
    if (!SameFacts(got, want)) {
      std::fprintf(stderr, "bytes %s\nsection %s key %s other %s index %lld whole %d count %d\n",
                   fuzz::Shown(bytes).c_str(),
                   ref.name ? fuzz::Shown(*ref.name).c_str() : std::to_string(ref.index).c_str(),
                   query.key ? fuzz::Shown(*query.key).c_str() : "-",
                   query.otherKey ? fuzz::Shown(*query.otherKey).c_str() : "-",
                   static_cast<long long>(query.keyIndex), query.wholeBody, query.countKeys);
      std::fprintf(stderr, "document: %s\nmodel:    %s\n", Describe(got).c_str(),
                   Describe(want).c_str());
    }
    FUZZ_CHECK(SameFacts(got, want));
  };
  // The scans of one section, of every kind its body is read for; by index
  // (where only the look-up differs) the header alone and all at once.
  const auto queries = [&](const SectionRef& ref, std::size_t n) {
    const std::string& key = keys[n % keys.size()];
    const std::string& other = keys[(n * 7 + 3) % keys.size()];
    const std::int64_t keyLines = reference.Facts(ref, {}).keyLines;
    const std::int64_t index = n % 2 ? keyLines - 1 : std::int64_t(n % 5);
    ask(ref, {});
    ask(ref, {.key = &key, .otherKey = &other, .keyIndex = index, .wholeBody = true});
    if (!ref.name) return;
    ask(ref, {.wholeBody = true});
    ask(ref, {.key = &key});
    ask(ref, {.key = &key, .countKeys = false});
    ask(ref, {.key = &key, .otherKey = &other});
    ask(ref, {.keyIndex = index});
    ask(ref, {.keyIndex = keyLines});
    ask(ref, {.key = &key, .keyIndex = index});
  };
  for (std::size_t n = 0; n < names.size(); ++n) {
    FUZZ_CHECK(document.LastSectionIndex(names[n]) == reference.LastIndex(names[n]));
    queries(SectionRef::ByName(names[n]), n);
  }
  if (!wide) return;
  for (const std::int64_t i : {std::int64_t{-1}, std::int64_t{0}, count - 1, count}) {
    queries(SectionRef::ByIndex(i), static_cast<std::size_t>(i + 1));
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
    const inifile::StoreChange change =
        inifile::ScanAndPlanStoreChange(document, &document, section, k, v);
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
    case 5: {  // the header renamed, and the body dropped up to its first key line
      const SectionFacts facts = document.Scan(ref, {.keyIndex = 0});
      if (!facts.found) return {};
      std::vector<Splice> splices{{facts.headerStart, facts.headerStart + section.size() + 2,
                                   inifile::Header(value)}};
      // Without a key line the scan has read the whole body, which goes.
      std::uint64_t to = facts.bodyEnd;
      if (facts.keyIndexFound) to = document.Scan(ref, {.key = &facts.keyNameAtIndex}).key.end;
      if (to > facts.headerEnd) splices.push_back({facts.headerEnd, to, ""});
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
  auto model = std::make_unique<fuzz::Model>(bytes);
  Check(document, *model, drawn, false);
  // After each change the sections it names are asked about; after the last
  // one, the whole file.
  const int steps = in.params().ConsumeIntegralInRange(1, 6);
  for (int step = 1; step <= steps; ++step) {
    const std::vector<Splice> splices = Change(document, bytes, *model, in, drawn);
    document.Apply(splices);
    bytes = Spliced(bytes, splices);
    model = std::make_unique<fuzz::Model>(bytes);
    Check(document, *model, drawn, step == steps);
  }
  return 0;
}
