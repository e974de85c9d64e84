#pragma once
// A textured triangle mesh rebuilt by game code whenever it likes (the laser beam). Vertices are in the
// object's local space; uv (0..1, v down) addresses the named atlas sprite's frame.
#include <string>
#include <vector>

#include "platform/engine/Math.h"
#include "platform/engine/Object.h"

namespace engine {

class DynamicMesh : public Component {
 public:
  struct Vertex {
    Vector3 position;
    Vector2 uv;
    Color color = Color::White();
  };

  std::string sprite;  // texture: an atlas sprite; empty: untextured (vertex colours only)
  int sortingOrder = 0;
  std::vector<Vertex> vertices;
  std::vector<int> triangles;  // three indices per triangle

  void Clear() {
    vertices.clear();
    triangles.clear();
  }
  // Appends a quad a-b-c-d (counter-clockwise) with the sprite's whole frame, or the uv rectangle given.
  void AddQuad(Vector3 a, Vector3 b, Vector3 c, Vector3 d, Color color = Color::White(), Rect uv = {0, 0, 1, 1});
};

}  // namespace engine
