#pragma once
// Map sources: a stage drawn as text, one character per chip, in named segments that a run line strings
// together. `kestrova-map build` turns a source into the Tiled map the game loads; docs/maps.md has the format.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace maptool {

struct SourceMap {
  int width = 0, height = 0;
  std::vector<int> chips;  // row-major from the bottom row: chip of (x, y) at x + y * width
  int At(int x, int y) const { return chips[size_t(x) + size_t(y) * size_t(width)]; }
};

// The characters every source knows before its own legend lines.
const std::map<char, int>& DefaultLegend();

// Reads a source (and the files it includes). False with "file:line[:column]: what" in *error.
bool ReadSource(const std::filesystem::path& file, SourceMap& out, std::string* error);

// The Tiled document of a grid, in the layout the shipped maps use (tileset "tiles.tsx", one CSV layer).
std::string ToTmx(const SourceMap& map);

}  // namespace maptool
