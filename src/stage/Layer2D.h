#pragma once
// A plain 2-D integer grid: the cells of one tile-map layer. y = 0 is the bottom row.
#include <cstdint>
#include <vector>

class Layer2D {
 public:
  int width = 0;
  int height = 0;

  // Sets the size and gives a zeroed cell array. Negative sizes give an empty grid.
  void Create(int width, int height);
  // Outside the grid: Get gives -1 and Set is ignored.
  int Get(int x, int y) const;
  void Set(int x, int y, int val);
  // Logs the size, then every row from y = 0 upward with a comma after each value.
  void Dump() const;

  const std::vector<int32_t>& values() const { return _vals; }

 private:
  bool Inside(int x, int y) const { return x >= 0 && x < width && y >= 0 && y < height; }
  std::vector<int32_t> _vals;  // row-major: cell (x, y) is x + y * width
};
