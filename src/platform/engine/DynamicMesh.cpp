#include "platform/engine/DynamicMesh.h"

namespace engine {

void DynamicMesh::AddQuad(Vector3 a, Vector3 b, Vector3 c, Vector3 d, Color color, Rect uv) {
  int base = int(vertices.size());
  // uv v runs down the frame: a and b are the bottom edge.
  vertices.push_back({a, {uv.x, uv.y + uv.height}, color});
  vertices.push_back({b, {uv.x + uv.width, uv.y + uv.height}, color});
  vertices.push_back({c, {uv.x + uv.width, uv.y}, color});
  vertices.push_back({d, {uv.x, uv.y}, color});
  for (int i : {0, 1, 2, 0, 2, 3}) triangles.push_back(base + i);
}

}  // namespace engine
