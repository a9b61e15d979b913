// lintaro-ini's views of a whole file: every section line's name
// (--sections), and sections with their key lines (--dump) as lines, TSV or
// JSON. Both read the file once, streaming, by the toolkit's line model
// (inifile::LineReader): a section's body runs from its section line to the
// next one; its key lines are the body's lines holding "=", the key being
// the text before the first "=" and the value the text after it. Lines
// before the first section line and body lines without "=" are left out.
// Memory stays within a few blocks whatever the file: a line longer than a
// block is printed in pieces read again from the file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "filechange.h"

namespace tool {

enum class Format {
  Lines,  // "[Section]" and "key=value", each line as it stands
  Tsv,    // section, its index, key, value; tab, CR, LF and backslash escaped
  Json,   // [{"section", "index", "keys": [[key, value], ...]}, ...]
};

// "lines", "tsv" or "json" as a Format; false for any other name.
bool FormatNamed(std::string_view name, Format& format);

// Which sections --dump prints: all of them, the first whose section line
// is "[" + name + "]" (as the routines that take a name find it), or the
// section line at a 0-based index among all section lines.
struct Selection {
  enum class Kind { All, Name, Index } kind = Kind::All;
  std::string name;
  std::uint64_t index = 0;
};

// What a whole-file view found: the number of section lines it passed, and
// whether the selected section was there.
struct Viewed {
  std::uint64_t sections = 0;
  bool found = true;
};

// Prints the name of every section line of `file` (the text between its
// brackets, as it stands), in file order, repeated names included, one per
// line.
Viewed PrintSections(filechange::Source& file);

// Prints the sections of `file` that `selection` picks, each with its key
// lines, in `format`. A selected section that is not there prints nothing
// (JSON: an empty array) and gives found = false.
Viewed PrintDump(filechange::Source& file, const Selection& selection, Format format);

}  // namespace tool
