// simpleini-put PATH SECTION KEY VALUE: sets the key with SimpleIni (load the
// file, set, save); the benchmarks' baseline for ProfilePut.
#include <SimpleIni.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fputs("usage: simpleini-put PATH SECTION KEY VALUE\n", stderr);
    return 2;
  }
  // Case-sensitive names, as the toolkit compares them.
  CSimpleIniCaseA ini;
  if (ini.LoadFile(argv[1]) < 0 || ini.SetValue(argv[2], argv[3], argv[4]) < 0 ||
      ini.SaveFile(argv[1]) < 0) {
    std::fprintf(stderr, "simpleini-put: cannot update %s\n", argv[1]);
    return 1;
  }
  std::puts("1");
  return 0;
}
