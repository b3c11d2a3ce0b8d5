#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace test {

// A fresh folder under the system's temporary folder, removed with everything in it at the end
// of the scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Writes a file, creating its folders.
void write_file(const std::filesystem::path& path, std::string_view bytes);
// The file's content; fails the test when it cannot be read.
std::string read_file(const std::filesystem::path& path);

}  // namespace test
