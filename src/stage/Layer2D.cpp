/*
 * Stores the grid in one flat vector, which Get and Set index after a bounds check, so an x past
 * the row's end can't land in the next row.
 */
#include "stage/Layer2D.h"

#include <string>

#include "platform/Log.h"

void Layer2D::Create(int w, int h) {
  // One negative size empties both, so the size_t casts below never see a negative number.
  if (w < 0 || h < 0) w = h = 0;
  width = w;
  height = h;
  _vals.assign(size_t(w) * size_t(h), 0);
}

int Layer2D::Get(int x, int y) const { return Inside(x, y) ? _vals[size_t(x) + size_t(y) * size_t(width)] : -1; }

void Layer2D::Set(int x, int y, int val) {
  if (Inside(x, y)) _vals[size_t(x) + size_t(y) * size_t(width)] = val;
}

void Layer2D::Dump() const {
  Log::Write("[Layer2D] (w,h)=(" + std::to_string(width) + "," + std::to_string(height) + ")");
  std::string text;
  for (int y = 0; y < height; ++y) {
    text += '\n';
    for (int x = 0; x < width; ++x) {
      text += std::to_string(Get(x, y));
      text += ',';
    }
  }
  Log::Debug(text);
}
