#pragma once
// A fresh folder under $TMPDIR (or /tmp), removed with everything in it when the object goes.
#include <filesystem>

namespace testing_support {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& p) const { return path_ / p; }

 private:
  std::filesystem::path path_;
};

// A built program of this tree by its target name, e.g. BinaryPath("kestrova-rooms").
std::filesystem::path BinaryPath(const std::string& name);
// The source tree (for fixtures).
std::filesystem::path SourcePath();

}  // namespace testing_support
