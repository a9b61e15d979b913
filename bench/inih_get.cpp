// inih-get PATH SECTION KEY: prints the key's value as found by the inih C
// parser; the benchmarks' baseline for GetKeyValue.
#include <ini.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

struct Query {
  const char* section;
  const char* key;
  std::string value;
  bool found = false;
};

int Handler(void* user, const char* section, const char* name, const char* value) {
  auto* query = static_cast<Query*>(user);
  if (!query->found && std::strcmp(section, query->section) == 0 &&
      std::strcmp(name, query->key) == 0) {
    query->value = value;
    query->found = true;
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: inih-get PATH SECTION KEY\n", stderr);
    return 2;
  }
  Query query{argv[2], argv[3], {}};
  if (ini_parse(argv[1], Handler, &query) < 0) {
    std::fprintf(stderr, "inih-get: cannot open %s\n", argv[1]);
    return 1;
  }
  std::printf("%s\n", query.value.c_str());
  return 0;
}
