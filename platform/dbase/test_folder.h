/*
 * Each TestFolder owns one directory from construction to destruction, and the helpers move whole
 * files to and from byte vectors. Declare it before the cursors and streams that use its files, so
 * that they close before the directory is removed.
 */
#pragma once
// A fresh temporary folder per test, removed afterwards, and small file helpers for the engine's
// tests.

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace platform::dbase::testing {

class TestFolder {
 public:
  TestFolder() {
    static std::atomic<int> serial{0};
    // The process id keeps test programs running side by side apart, and the serial number keeps
    // folders within one process apart.
    path_ = std::filesystem::temp_directory_path() /
            ("dbase_test_" + std::to_string(::getpid()) + "_" + std::to_string(serial++));
    // Process ids come round again, so an earlier run may have left a folder of this name.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TestFolder() {
    // The overload with an error code keeps the destructor from throwing.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// A file that cannot be opened gives an empty vector, not an error.
inline std::vector<uint8_t> readBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
}

inline void writeBytes(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

}  // namespace platform::dbase::testing
