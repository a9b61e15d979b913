// Test helper: a file's bytes held in memory, read as a Source.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "filechange.h"

class BytesSource : public filechange::Source {
 public:
  explicit BytesSource(std::string bytes) : bytes_(std::move(bytes)) {}
  std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size) override {
    if (offset >= bytes_.size()) return 0;
    const std::size_t n = std::min<std::size_t>(size, bytes_.size() - offset);
    std::memcpy(buffer, bytes_.data() + offset, n);
    return n;
  }
  std::uint64_t Size() override { return bytes_.size(); }

 private:
  std::string bytes_;
};
