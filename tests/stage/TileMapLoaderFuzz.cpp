// Any document must either give a grid within the size limits or a clear error, never a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "stage/TileMapLoader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view xml(reinterpret_cast<const char*>(data), size);
  TileMapResult r = TileMapLoader::Parse(xml, "fuzz");
  if (r.grid) {
    const Layer2D& g = *r.grid;
    if (g.width < 0 || g.height < 0 || int64_t(g.width) * g.height > TileMapLoader::kMaxCells) std::abort();
    if (g.Get(g.width, 0) != -1 || g.Get(-1, 0) != -1) std::abort();
  } else if (r.error.empty()) {
    std::abort();  // no grid must come with a reason
  }
  return 0;
}
