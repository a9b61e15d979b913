// libFuzzer target: the list-search routines and the list-box message call on
// arbitrary items and texts, checked against a plain reading of the matching
// rules in listsearch.h: one message per search, the answer a simple loop gives,
// and no item changed but the one ReplaceItem names.
#include <fuzzer/FuzzedDataProvider.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "listsearch.h"

namespace {

char Fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// `item` begins with (or, when `whole`, equals) `text`, ASCII letter case aside.
bool Match(const std::string& item, const std::string& text, bool whole) {
  if (whole ? item.size() != text.size() : item.size() < text.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (Fold(item[i]) != Fold(text[i])) return false;
  return true;
}

// The answer to a search after item `after` (unsigned; past the end means from the top).
std::int64_t Reference(const std::vector<std::string>& items, std::uint64_t after,
                       const std::string& text, bool whole) {
  const std::size_t n = items.size();
  const std::size_t first = after < n ? (static_cast<std::size_t>(after) + 1) % n : 0;
  for (std::size_t step = 0; step < n; ++step) {
    const std::size_t i = (first + step) % n;
    if (Match(items[i], text, whole)) return static_cast<std::int64_t>(i);
  }
  return -1;
}

// A text to look for: arbitrary, or an item's front with some letters' case flipped.
std::string Text(FuzzedDataProvider& p, const std::vector<std::string>& items) {
  if (items.empty() || p.ConsumeBool()) return p.ConsumeRandomLengthString(12);
  std::string text = items[p.ConsumeIntegralInRange<std::size_t>(0, items.size() - 1)];
  text.resize(p.ConsumeIntegralInRange<std::size_t>(0, text.size()));
  for (char& c : text)
    if (p.ConsumeBool()) c = static_cast<char>(c ^ 0x20);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider p(data, size);
  std::vector<std::string> items(p.ConsumeIntegralInRange(0, 12));
  for (auto& item : items) item = p.ConsumeRandomLengthString(12);
  listsearch::MemoryListControl list(items);

  std::vector<listsearch::SentMessage> sent;
  listsearch::SetMessageObserverForTesting(
      [&](const listsearch::SentMessage& m) { sent.push_back(m); });

  const int calls = p.ConsumeIntegralInRange(1, 6);
  for (int call = 0; call < calls; ++call) {
    sent.clear();
    const std::string text = Text(p, items);
    const std::string cut = text.c_str();  // what the message call sees
    std::uint64_t wParam = 0;
    unsigned message = listsearch::kFindString;
    std::int64_t got = 0, expected = 0;
    switch (p.ConsumeIntegralInRange(0, 4)) {
      case 0:
        got = listsearch::FindItemExact(list, text);
        expected = Reference(items, UINT64_MAX, cut, true);
        wParam = UINT64_MAX;
        message = listsearch::kFindStringExact;
        break;
      case 1:
        got = listsearch::FindItemPrefix(list, text);
        expected = Reference(items, UINT64_MAX, cut, false);
        wParam = UINT64_MAX;
        break;
      case 2: {
        const std::int32_t start =
            p.ConsumeBool() ? p.ConsumeIntegral<std::int32_t>() : p.ConsumeIntegralInRange(-2, 14);
        const std::int32_t kept = start;
        got = listsearch::FindNextItemPrefix(list, text, start);
        FUZZ_CHECK(start == kept);
        wParam = static_cast<std::uint64_t>(static_cast<std::int64_t>(start));
        expected = Reference(items, wParam, cut, false);
        break;
      }
      case 3: {
        const std::string newText = p.ConsumeRandomLengthString(12);
        expected = Reference(items, UINT64_MAX, cut, true);
        got = listsearch::ReplaceItem(list, text, newText) ? expected : -1;
        FUZZ_CHECK((got >= 0) == (expected >= 0));
        if (expected >= 0) items[static_cast<std::size_t>(expected)] = newText;
        wParam = UINT64_MAX;
        message = listsearch::kFindStringExact;
        break;
      }
      default: {
        // The message call itself: any start, any message, a null text, a dead handle.
        wParam = p.ConsumeIntegral<std::uint64_t>();
        message = p.ConsumeBool() ? listsearch::kFindStringExact
                                  : p.ConsumeBool() ? listsearch::kFindString
                                                    : p.ConsumeIntegral<unsigned>();
        const bool nullText = p.ConsumeIntegralInRange(0, 7) == 0;
        const listsearch::LParam lParam =
            nullText ? 0 : reinterpret_cast<listsearch::LParam>(text.c_str());
        const listsearch::ListHandle handle = p.ConsumeBool() ? list.Handle() : list.Handle() + 1;
        got = listsearch::SendListMessage(handle, message, wParam, lParam);
        const bool search =
            message == listsearch::kFindString || message == listsearch::kFindStringExact;
        expected = !search || nullText || handle != list.Handle()
                       ? listsearch::kListError
                       : Reference(items, wParam, cut, message == listsearch::kFindStringExact);
        FUZZ_CHECK(sent.size() == 1);
        FUZZ_CHECK(sent[0].text == (nullText ? std::string() : cut));
        sent[0].text = cut;  // checked; the common checks below compare the rest
        break;
      }
    }
    FUZZ_CHECK(got == expected);
    FUZZ_CHECK(sent.size() == 1);
    FUZZ_CHECK(sent[0].message == message);
    FUZZ_CHECK(sent[0].wParam == wParam);
    FUZZ_CHECK(sent[0].text == cut);
    FUZZ_CHECK(list.Items() == items);
  }
  listsearch::SetMessageObserverForTesting({});
  return 0;
}
