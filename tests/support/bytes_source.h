// Test helper: a file's bytes in memory, read as a Source. It reads the
// caller's string, which must outlive it (a temporary is refused).
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "filechange.h"

class BytesSource : public filechange::Source {
 public:
  explicit BytesSource(const std::string& bytes) : bytes_(bytes) {}
  explicit BytesSource(std::string&&) = delete;
  std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size) override {
    if (offset >= bytes_.size()) return 0;
    const std::size_t n = std::min<std::size_t>(size, bytes_.size() - offset);
    std::memcpy(buffer, bytes_.data() + offset, n);
    return n;
  }
  std::uint64_t Size() override { return bytes_.size(); }

 private:
  const std::string& bytes_;
};
