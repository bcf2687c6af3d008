#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace voltaro_routing {

// A whole file mapped read-only. The descriptor is closed right after mapping; the destructor
// unmaps. Move-only. An empty file has an empty mapping (data() is nullptr, size() is 0).
class FileMapping {
 public:
  FileMapping() = default;
  // Maps `path`. Throws Error("Failed to open graph file: {path}") when the file cannot be opened
  // or is a directory ("Is a directory (os error 21)"), and Error("Failed to memory-map graph file") when its size cannot be read or mapping fails,
  // each with the operating-system error as cause.
  static FileMapping map_read_only(const std::string& path);

  FileMapping(FileMapping&& other) noexcept;
  FileMapping& operator=(FileMapping&& other) noexcept;
  FileMapping(const FileMapping&) = delete;
  FileMapping& operator=(const FileMapping&) = delete;
  ~FileMapping();

  const std::uint8_t* data() const { return data_; }
  std::uint64_t size() const { return size_; }

 private:
  FileMapping(const std::uint8_t* data, std::uint64_t size) : data_(data), size_(size) {}
  void unmap() noexcept;

  const std::uint8_t* data_ = nullptr;
  std::uint64_t size_ = 0;
};

}  // namespace voltaro_routing
