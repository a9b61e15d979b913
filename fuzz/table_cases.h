// Shared by the fuzz targets of the toolkit's routines (toolkit_fuzz,
// one_file_fuzz): a call's arguments drawn from the input by the kinds its
// row in the toolkit's table gives them.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "ini.h"

namespace fuzz {

// A call's arguments after the file: each as text, an index also as its
// value, and ProfilePut's way with what is missing.
struct Drawn {
  std::array<std::string, ini::Params::kMost> text;
  std::array<std::int16_t, ini::Params::kMost> index{};
  ini::Absent absent = ini::Absent::Allow;

  // The arguments as a routine's row takes them; they point into `text`.
  ini::Args args() const { return {text.data(), index, absent}; }
};

// Arguments for `params`, each by its kind: names and lines drawn as names,
// values as values, indexes as indexes; then, one call in four,
// Absent::Refuse.
inline Drawn Arguments(Input& in, const ini::Params& params, const Model& model) {
  Drawn drawn;
  for (std::size_t i = 0; i < params.size(); ++i) {
    switch (params[i].kind) {
      case ini::Kind::Name:
      case ini::Kind::Line:
        drawn.text[i] = in.Name(model);
        break;
      case ini::Kind::Value:
        drawn.text[i] = in.Value(model);
        break;
      case ini::Kind::Index:
        drawn.index[i] = in.Index();
        drawn.text[i] = std::to_string(drawn.index[i]);
        break;
    }
  }
  if (in.params().ConsumeIntegralInRange(0, 3) == 0) drawn.absent = ini::Absent::Refuse;
  return drawn;
}

}  // namespace fuzz
