// Single values through the profile store, and how the store's outcome is shown.
#include "scan.h"

namespace ini {

std::string ProfileGet(const std::string& path, const std::string& section,
                       const std::string& key) {
  if (!FileCheck(path)) return {};
  // The store takes C strings: a name holding a NUL would be read as a shorter one.
  if (section.find('\0') != std::string::npos || key.find('\0') != std::string::npos) return {};
  char buffer[255] = {};
  const std::uint32_t n = platform::GetPrivateProfileString(section.c_str(), key.c_str(), "",
                                                            buffer, sizeof buffer, path.c_str());
  if (n == 0) return {};
  return std::string(buffer);  // up to the first NUL
}

std::int16_t ProfilePut(const std::string& path, const std::string& section,
                        const std::string& key, const std::string& value) {
  return detail::Write(path, section, &key, &value);
}

namespace detail {

bool Refused(const std::string& section, const std::string* key, const std::string* value) {
  // The store takes C strings: a NUL inside a name would make it edit another one.
  for (const std::string* text : {&section, key, value}) {
    if (text && text->find('\0') != std::string::npos) {
      platform::ShowMessageBox("A name or value holding a NUL character cannot be written.",
                               "Invalid Name.", platform::kIconInformation);
      return true;
    }
  }
  const std::string refusal = platform::ProfileWriteRefusal(
      section, key ? key->c_str() : nullptr, value ? value->c_str() : nullptr);
  if (refusal.empty()) return false;
  platform::ShowMessageBox(refusal, "Invalid Name.", platform::kIconInformation);
  return true;
}

bool Write(const std::string& path, const std::string& section, const std::string* key,
           const std::string* value) {
  if (Refused(section, key, value)) return false;
  const platform::ProfileWriteResult result = platform::WritePrivateProfileString(
      section.c_str(), key ? key->c_str() : nullptr, value ? value->c_str() : nullptr,
      path.c_str());
  switch (result.status) {
    case platform::ProfileWriteStatus::Written:
      return true;
    case platform::ProfileWriteStatus::InvalidName:
      platform::ShowMessageBox(result.message, "Invalid Name.", platform::kIconInformation);
      return false;
    case platform::ProfileWriteStatus::WriteFailed:
      platform::ShowMessageBox(result.message, "Write Failed", platform::kIconCritical);
      return false;
  }
  return false;
}

}  // namespace detail
}  // namespace ini
