// The checks that guard every toolkit routine, each with its message box.
#include "scan.h"

namespace ini {
namespace {

constexpr std::string_view kNumKeysTag = ", Not Found. ~(NumKeys)";

void ShowNotFound(std::string_view what, const std::string& name, std::string_view tag,
                  const char* title) {
  std::string text(what);
  text += name;
  text += tag;
  text += "\r\n";
  text += kVerifyText;
  platform::ShowMessageBox(text, title, platform::kIconInformation);
}

bool IndexIn(std::int16_t index, std::int32_t count, std::string_view tag) {
  if (index >= 0 && index < count) return true;
  platform::ShowMessageBox(std::to_string(index) + std::string(tag), "Invalid Index Number.",
                           platform::kIconInformation);
  return false;
}

}  // namespace

bool FileCheck(const std::string& path) {
  if (platform::IsRegularFile(path)) return true;
  platform::ShowMessageBox(path + " not found.", "File Not Found", platform::kIconCritical);
  return false;
}

bool SectionCheck(const std::string& path, const std::string& section, std::string_view tag) {
  if (SectionExists(path, section)) return true;
  ShowNotFound("Section, ", section, tag, "Section Not Found.");
  return false;
}

bool KeyCheck(const std::string& path, const std::string& section, const std::string& key,
              std::string_view tag) {
  if (KeyExists(path, section, key)) return true;
  ShowNotFound("Key, ", key, tag, "Key Not Found.");
  return false;
}

bool KeyCheck2(const std::string& path, std::int16_t sectionIndex, const std::string& key,
               std::string_view tag) {
  if (KeyExists2(path, sectionIndex, key)) return true;
  ShowNotFound("Key, ", key, tag, "Key Not Found.");
  return false;
}

bool SectionIndexCheck(const std::string& path, std::int16_t index, std::string_view tag) {
  return IndexIn(index, NumSections(path), tag);
}

bool KeyIndexCheck(const std::string& path, const std::string& section, std::int16_t index,
                   std::string_view tag) {
  // NumKeys in full, counting in 32 bits so a long section cannot overflow here.
  std::int32_t count = 0;
  if (FileCheck(path) && SectionCheck(path, section, kNumKeysTag)) {
    count = detail::CountKeys(path, detail::SectionRef::ByName(section));
  }
  return IndexIn(index, count, tag);
}

bool KeyIndexCheck2(const std::string& path, std::int16_t sectionIndex, std::int16_t index,
                    std::string_view tag) {
  std::int32_t count = 0;
  if (FileCheck(path)) count = detail::CountKeys(path, detail::SectionRef::ByIndex(sectionIndex));
  return IndexIn(index, count, tag);
}

}  // namespace ini
