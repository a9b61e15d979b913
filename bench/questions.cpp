// lintaro-questions FILE: asks ini::OneFile for the value of each "section
// TAB key" line of standard input and prints one answer per line, as a
// modding tool reading many values of one rules file would.
#include <cstdio>
#include <exception>
#include <string>

#include "ini.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: lintaro-questions FILE < QUESTIONS\n");
    return 2;
  }
  try {
    ini::OneFile file(argv[1]);
    std::string out;
    char line[4096];
    while (std::fgets(line, sizeof line, stdin)) {
      std::string question(line);
      if (!question.empty() && question.back() == '\n') question.pop_back();
      const std::size_t tab = question.find('\t');
      out += ini::GetKeyValue(file, question.substr(0, tab), question.substr(tab + 1));
      out += '\n';
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "lintaro-questions: %s\n", error.what());
    return 1;
  }
  return 0;
}
