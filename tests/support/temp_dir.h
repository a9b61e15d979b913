// Test helper: a fresh temporary directory, removed with everything in it.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

class TempDir {
 public:
  // A new folder of a random name that only its owner may use, as mkdtemp
  // makes: create_directory makes it only when no such folder exists, so two
  // tests never share one.
  TempDir() {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
      const auto name = "lintaro-test-" + std::to_string(random()) + std::to_string(random());
      path_ = std::filesystem::temp_directory_path() / name;
      if (std::filesystem::create_directory(path_)) {
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all);
        return;
      }
    }
    throw std::runtime_error("no new temporary folder");
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string File(const std::string& name) const { return Utf8(path_ / Path(name)); }

  // A path in UTF-8, as the libraries take it, and back (on Windows the
  // narrow forms would be the code page's).
  static std::filesystem::path Path(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
  }
  static std::string Utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
  }

  // Writes `bytes` exactly to `name` and returns its path.
  std::string Write(const std::string& name, const std::string& bytes) const {
    WriteFile(File(name), bytes);
    return File(name);
  }

  // Writes `bytes` exactly to the file at `path`.
  static void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(Path(path), std::ios::binary);
    out << bytes;
  }

  // The file's bytes, or "<missing>" when it cannot be opened.
  static std::string Read(const std::string& path) {
    std::ifstream in(Path(path), std::ios::binary);
    if (!in) return "<missing>";
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // Names in the directory, sorted; shows stray temporary files.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_))
      names.push_back(Utf8(entry.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::filesystem::path path_;
};
