/*
 * Makes a uniquely named directory under the system's temporary one and deletes it with its
 * contents when the object goes.
 */
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace quellat::demo::testing {

// A directory of its own for each test, removed afterwards.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quellat-demo-test-XXXXXX").string();
    // mkdtemp writes the name it chose over the X's in place, so path_ can be taken from pattern
    // only afterwards.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a directory");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace quellat::demo::testing
