#pragma once
// The sprite atlas registry: every sprite frame by name and every animation clip (the sheets' frame tags).
// Sheets are a PNG plus "JSON hash" frame data; tests may add frames and in-memory images directly.
// Game rules never need it: with no sheet loaded, lookups give null and drawing skips the sprite.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/Image.h"
#include "platform/engine/Math.h"

namespace engine {

struct SpriteFrame {
  std::string name;
  std::string sheet;
  int x = 0, y = 0, w = 0, h = 0;  // pixels in the sheet, y down
  Vector2 pivot{0.5f, 0.5f};       // 0..1 of the frame, y down from the top like the sheet
};

struct AnimationClip {
  std::string name;
  std::vector<std::string> frames;
  float fps = 10;
  bool loop = true;
  bool pingPong = false;  // "pingpong" direction: forward then back
};

namespace Atlas {

// Reads one sheet's JSON; its image is the file named by meta.image next to it. False (nothing added) on
// a damaged file.
bool LoadSheet(const std::filesystem::path& json, std::string* error = nullptr);
// Every *.json sheet in the folder; returns how many loaded.
int LoadFolder(const std::filesystem::path& dir);

void AddSheetImage(std::string sheet, Image image);
void AddFrame(SpriteFrame frame);
void AddClip(AnimationClip clip);

const SpriteFrame* Find(std::string_view sprite);
const AnimationClip* FindClip(std::string_view clip);
// The sheet's pixels, decoded on first use; null when it has none.
const Image* SheetImage(std::string_view sheet);
std::vector<std::string> Sheets();
// Changes whenever a sheet, frame or clip is added (renderers rebuild their textures).
uint64_t Generation();
void Clear();

}  // namespace Atlas
}  // namespace engine
