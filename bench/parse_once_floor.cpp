// parse-once-floor FILE: the floor for many questions of one file. Reads the
// file once, keeps the first value of every section and key in hash maps (as
// a parse-once INI reader does), then answers each "section TAB key" line of
// standard input with one line. Only as exact as the generated files need:
// CR LF or LF lines, "[name]" headers, "key=value" lines.
#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_map>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: parse-once-floor FILE < QUESTIONS\n");
    return 2;
  }
  std::FILE* in = std::fopen(argv[1], "rb");
  if (!in) return 1;
  std::string text;
  char block[1 << 16];
  std::size_t n;
  while ((n = std::fread(block, 1, sizeof block, in)) > 0) text.append(block, n);
  std::fclose(in);

  std::unordered_map<std::string, std::unordered_map<std::string, std::string>> values;
  std::unordered_map<std::string, std::string>* section = nullptr;
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t lf = rest.find('\n');
    std::string_view line = rest.substr(0, lf);
    rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      section = &values.try_emplace(std::string(line.substr(1, line.size() - 2))).first->second;
    } else if (const std::size_t eq = line.find('='); section && eq != std::string_view::npos) {
      section->try_emplace(std::string(line.substr(0, eq)), std::string(line.substr(eq + 1)));
    }
  }

  std::string out;
  char question[4096];
  while (std::fgets(question, sizeof question, stdin)) {
    std::string_view q(question);
    if (!q.empty() && q.back() == '\n') q.remove_suffix(1);
    const std::size_t tab = q.find('\t');
    const auto s = values.find(std::string(q.substr(0, tab)));
    if (s != values.end()) {
      const auto k = s->second.find(std::string(q.substr(tab + 1)));
      if (k != s->second.end()) out += k->second;
    }
    out += '\n';
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
