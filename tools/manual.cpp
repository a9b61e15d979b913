// lintaro-ini-manual TEMPLATE PAGE: writes lintaro-ini's manual page, the
// template with its line "@ROUTINES@" made into an entry for every row of
// the toolkit's table (ini::kRoutines): the routine's call, then what it
// does, its arguments' names in italics and options in bold. Run by the
// build, so the manual lists the routines the program has.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

#include "command.h"
#include "ini.h"

namespace {

bool IsNameByte(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'; }
bool IsOptionByte(char c) { return (c >= 'a' && c <= 'z') || c == '-'; }

// `text` as troff shows it: "\" and "-" escaped, a line beginning with "."
// or "'" kept as text.
std::string Escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  return out;
}

// What a routine does, as troff text: its arguments' names in italics,
// options (words beginning with "--") in bold.
std::string Meaning(const ini::Routine& routine) {
  const std::string_view text = routine.meaning;
  std::string out;
  bool lineStart = true;
  for (std::size_t i = 0; i < text.size();) {
    if (lineStart && (text[i] == '.' || text[i] == '\'')) out += "\\&";
    lineStart = false;
    std::size_t end = i;
    if (text.compare(i, 2, "--") == 0) {
      while (end < text.size() && IsOptionByte(text[end])) ++end;
      out += "\\fB" + Escaped(text.substr(i, end - i)) + "\\fR";
      i = end;
      continue;
    }
    while (end < text.size() && IsNameByte(text[end])) ++end;
    const std::string_view word = text.substr(i, end - i);
    bool param = false;
    for (const ini::Param& p : routine.params) param = param || p.name == word;
    if (param) {
      out += "\\fI" + Escaped(word) + "\\fR";
      i = end;
      continue;
    }
    if (end > i) {
      out += Escaped(word);
      i = end;
      continue;
    }
    if (text[i] == '\n') lineStart = true;
    out += Escaped(text.substr(i, 1));
    ++i;
  }
  return out;
}

// Every routine's entry: ".TP", its call (name in bold, the rest in
// italics), what it does.
std::string Entries() {
  std::string entries;
  for (const ini::Routine& routine : ini::kRoutines) {
    const std::string synopsis = tool::Synopsis(routine);
    const std::size_t space = synopsis.find(' ');
    entries += ".TP\n\\fB" + synopsis.substr(0, space) + "\\fR";
    if (space != std::string::npos) entries += " \\fI" + Escaped(synopsis.substr(space + 1)) + "\\fR";
    entries += "\n" + Meaning(routine);
  }
  return entries;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: lintaro-ini-manual TEMPLATE PAGE\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string marker = "@ROUTINES@\n";
  const std::size_t at = page.find(marker);
  if (!in || at == std::string::npos) {
    std::fprintf(stderr, "lintaro-ini-manual: %s: no line @ROUTINES@\n", argv[1]);
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary);
  out << page.substr(0, at) << Entries() << page.substr(at + marker.size());
  out.close();
  if (!out) {
    std::fprintf(stderr, "lintaro-ini-manual: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
