// Uses the installed INI toolkit on a game-style file: writes values, reads
// them back, and records the box a misspelt section brings; then the
// installed list-box searches on a list in memory. Prints what it found and
// exits 1 on an unexpected result.
#include <cstdio>
#include <string>
#include <vector>

#include <lintaro/ini.h>
#include <lintaro/listsearch.h>
#include <lintaro/messagebox.h>

namespace {

int failures = 0;

void Expect(bool ok, const char* what) {
  std::printf("%s %s\n", ok ? "ok  " : "FAIL", what);
  if (!ok) ++failures;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: consumer FILE.ini\n");
    return 2;
  }
  const std::string path = argv[1];

  std::vector<platform::MessageBoxRequest> boxes;
  platform::SetMessageBoxHandler(
      [&boxes](const platform::MessageBoxRequest& box) { boxes.push_back(box); });

  Expect(ini::ProfilePut(path, "General", "GameSpeed", "4") == 1, "ProfilePut creates the file");
  Expect(ini::ProfilePut(path, "Rhino", "Cost", "900") == 1, "ProfilePut appends a section");
  Expect(ini::ProfilePut(path, "Rhino", "Speed", "5") == 1, "ProfilePut adds a key");
  Expect(ini::NumSections(path) == 2, "NumSections");
  Expect(ini::NumKeys(path, "Rhino") == 2, "NumKeys");
  Expect(ini::GetKeyValue(path, "Rhino", "Cost") == "900", "GetKeyValue");
  Expect(ini::GetSection(path, 1) == "Rhino", "GetSection");
  Expect(ini::RenameKey(path, "Rhino", "Speed", "Rate") == 1, "RenameKey");
  Expect(ini::ProfileGet(path, "Rhino", "Rate") == "5", "ProfileGet");
  Expect(boxes.empty(), "no box so far");

  Expect(!ini::KeyExists(path, "rhino", "Cost"), "KeyExists is case-sensitive");
  Expect(boxes.size() == 1 && boxes[0].title == "Section Not Found." &&
             boxes[0].style == platform::kIconInformation,
         "the misspelt section shows its box");

  listsearch::MemoryListControl list({"Team 1", "Team 2", "Beacon"});
  Expect(listsearch::FindItemExact(list, "Beacon") == 2, "FindItemExact");
  Expect(listsearch::FindItemPrefix(list, "Team") == 0, "FindItemPrefix");
  Expect(listsearch::ReplaceItem(list, "Team 2", "Team 3") &&
             listsearch::FindItemExact(list, "Team 3") == 1,
         "ReplaceItem");
  return failures == 0 ? 0 : 1;
}
