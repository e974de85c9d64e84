/*
 * Gives tests a scratch folder and finds built programs and the source tree, reading each location
 * from an environment variable that counts as missing when unset or empty.
 */
#include "support/TempDir.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace fs = std::filesystem;

namespace testing_support {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/kestrova-test.XXXXXX";
  // mkdtemp writes the final name over the X's, so tmpl needs a writable buffer.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // With an error code, remove_all reports failure without throwing from the destructor.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

fs::path BinaryPath(const std::string& name) {
  const char* bin = std::getenv("KESTROVA_BIN_DIR");
  fs::path root = bin && *bin ? bin : fs::current_path();
  for (const char* sub : {"src/app", "server/rooms", "server/backend", "tools/map", "tools/save", "tools/bot",
                          "tools/assets", "bench", ""}) {
    fs::path p = root / sub / name;
    if (fs::exists(p)) return p;
  }
  return root / name;
}

fs::path SourcePath() {
  const char* src = std::getenv("KESTROVA_SOURCE_DIR");
  return src && *src ? fs::path(src) : fs::current_path();
}

}  // namespace testing_support
