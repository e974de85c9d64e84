/*
 * Gives bounds-checked access to RGBA pixels and moves images between memory and files. Loading
 * reads the whole file and lets stb_image decode it; saving encodes into a string and hands that
 * to the file layer in one piece. Failures come back as an empty image or false, with a reason if
 * the caller passed an error string.
 */
#include "platform/engine/Image.h"

#include <stb_image.h>
#include <stb_image_write.h>

#include "platform/Files.h"

namespace engine {

Image::Pixel Image::At(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return {};
  // The product is taken in size_t so that a large image does not overflow int.
  const uint8_t* p = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
  return {p[0], p[1], p[2], p[3]};
}

void Image::Set(int x, int y, Pixel px) {
  if (x < 0 || y < 0 || x >= width || y >= height) return;
  uint8_t* p = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
  p[0] = px.r, p[1] = px.g, p[2] = px.b, p[3] = px.a;
}

Image Image::Filled(int width, int height, Pixel p) {
  Image img;
  img.width = width;
  img.height = height;
  img.rgba.resize(size_t(width) * size_t(height) * 4);
  for (size_t i = 0; i < img.rgba.size(); i += 4) {
    img.rgba[i] = p.r, img.rgba[i + 1] = p.g, img.rgba[i + 2] = p.b, img.rgba[i + 3] = p.a;
  }
  return img;
}

Image LoadPng(const std::filesystem::path& path, std::string* error) {
  Image img;
  auto bytes = Files::ReadAll(path);
  if (!bytes) {
    if (error) *error = "cannot read " + path.string();
    return img;
  }
  int w = 0, h = 0, n = 0;
  // The final 4 makes stb_image deliver RGBA whatever the file holds; n receives the file's own
  // channel count and is not used.
  unsigned char* data = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(bytes->data()), int(bytes->size()),
                                              &w, &h, &n, 4);
  if (!data) {
    if (error) *error = path.string() + " is not an image: " + stbi_failure_reason();
    return img;
  }
  img.width = w;
  img.height = h;
  // The pixels are copied because stb_image owns its buffer, which must go back through
  // stbi_image_free.
  img.rgba.assign(data, data + size_t(w) * size_t(h) * 4);
  stbi_image_free(data);
  return img;
}

bool SavePng(const std::filesystem::path& path, const Image& image, std::string* error) {
  if (image.empty()) {
    if (error) *error = "no image to write";
    return false;
  }
  std::string png;
  // Captures nothing, since stb_image_write takes a plain function pointer; the string arrives
  // through ctx. It may be called several times, so it appends.
  auto append = [](void* ctx, void* data, int size) {
    static_cast<std::string*>(ctx)->append(static_cast<const char*>(data), size_t(size));
  };
  if (!stbi_write_png_to_func(append, &png, image.width, image.height, 4, image.rgba.data(), image.width * 4)) {
    if (error) *error = "cannot encode PNG";
    return false;
  }
  return Files::WriteAtomic(path, png, error);
}

}  // namespace engine
