#pragma once
// RGBA images in memory and PNG files (atlas sheets, screenshots).
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace engine {

struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;  // rows top to bottom, 4 bytes per pixel

  bool empty() const { return width <= 0 || height <= 0; }
  // Pixel at (x, y), y down from the top; {0,0,0,0} outside.
  struct Pixel {
    uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Pixel&) const = default;
  };
  Pixel At(int x, int y) const;
  void Set(int x, int y, Pixel p);
  static Image Filled(int width, int height, Pixel p);
};

// Empty image (and the reason in *error) when the file is missing or not a PNG.
Image LoadPng(const std::filesystem::path& path, std::string* error = nullptr);
bool SavePng(const std::filesystem::path& path, const Image& image, std::string* error = nullptr);

}  // namespace engine
