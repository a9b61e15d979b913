// Single values through the profile store, and how the store's outcome is shown.
#include "boxes.h"

namespace ini {

std::string ProfileGet(const std::string& path, const std::string& section,
                       const std::string& key) {
  if (!FileCheck(path)) return {};
  // The store takes C strings: a name holding a NUL would be read as a shorter one.
  if (section.find('\0') != std::string::npos || key.find('\0') != std::string::npos) return {};
  char buffer[255] = {};
  const std::uint32_t n = inifile::GetPrivateProfileString(section.c_str(), key.c_str(), "",
                                                           buffer, sizeof buffer, path.c_str());
  if (n == 0) return {};
  return std::string(buffer);  // up to the first NUL
}

std::int16_t ProfilePut(const std::string& path, const std::string& section,
                        const std::string& key, const std::string& value) {
  if (const auto refused = detail::Refusal(section, &key, &value)) {
    detail::Show(*refused);
    return 0;
  }
  const inifile::ProfileWriteResult result = inifile::WritePrivateProfileString(
      section.c_str(), key.c_str(), value.c_str(), path.c_str());
  switch (result.status) {
    case inifile::ProfileWriteStatus::Written:
      return 1;
    case inifile::ProfileWriteStatus::InvalidName:
      detail::Show(detail::InvalidName(result.message));
      return 0;
    case inifile::ProfileWriteStatus::WriteFailed:
      detail::Show(detail::WriteFailed(path, result.error));
      return 0;
  }
  return 0;
}

}  // namespace ini
