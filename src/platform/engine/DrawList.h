#pragma once
// What one frame draws, gathered from the live scene in drawing order. Both renderers (SDL and headless)
// draw from it, so tests can ask the headless one what is on screen.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/engine/Gui.h"
#include "platform/engine/Math.h"

namespace engine {

struct SpriteDraw {
  uint64_t objectId = 0;
  std::string objectName;
  std::string sprite;
  Vector3 position;       // world position of the pivot
  float rotation = 0;     // degrees about z, counter-clockwise
  Vector2 scale{1, 1};    // world scale (a negative one flips like flipX/flipY)
  bool flipX = false, flipY = false;
  Color color;
  bool outline = false;
  Color edgeColor;
  int sortingOrder = 0;
};

struct MeshDraw {
  uint64_t objectId = 0;
  std::string objectName;
  std::string sprite;
  struct Vertex {
    Vector3 position;  // world
    Vector2 uv;
    Color color;
  };
  std::vector<Vertex> vertices;
  std::vector<int> triangles;
  int sortingOrder = 0;
};

struct TextDraw {
  uint64_t objectId = 0;
  std::string objectName;
  std::string text;
  Vector3 position;  // world
  float fontSize = 8;  // units
  int align = 1;       // 0 left, 1 centre, 2 right
  Color color;
  Color outlineColor;
  int sortingOrder = 0;
};

struct DrawList {
  bool hasCamera = false;
  Vector3 cameraPosition;
  float orthographicSize = 80, aspect = 1.6f;
  Rect viewport{0, 0, 1, 1};  // fractions of the window, y up
  Color background = Color::Black();
  // World layer, back to front: sprites and meshes interleaved by `layer` order.
  struct Item {
    bool mesh = false;
    size_t index = 0;  // into sprites or meshes
  };
  std::vector<Item> order;
  std::vector<SpriteDraw> sprites;
  std::vector<MeshDraw> meshes;
  std::vector<TextDraw> texts;  // above the world, in order
  std::vector<Gui::BoxCommand> boxes;  // above everything, window pixels

  // Queries for tests.
  const SpriteDraw* FindSprite(std::string_view sprite) const;
  const SpriteDraw* FindObject(std::string_view objectName) const;
  const TextDraw* FindText(std::string_view textPart) const;
};

// Back to front: lower sortingOrder first, then farther (larger z) first, then creation order.
DrawList CollectDrawList();

}  // namespace engine
