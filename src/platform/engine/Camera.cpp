/*
 * Chooses the camera to view the scene through and converts points between window pixels and world
 * units. Both conversions go through the point's fraction of the viewport, measured from the
 * camera at its centre.
 */
#include "platform/engine/Camera.h"

#include "platform/Input.h"
#include "platform/engine/World.h"

namespace engine {

Camera* Camera::main() {
  Camera* first = nullptr;
  for (Camera* c : World::FindObjectsOfType<Camera>()) {
    if (!c->enabled) continue;
    if (c->gameObject()->name == "Main Camera") return c;
    if (!first) first = c;
  }
  return first;
}

Rect Camera::pixelRect() const {
  float w = float(Input::screenWidth()), h = float(Input::screenHeight());
  return {viewport.x * w, viewport.y * h, viewport.width * w, viewport.height * h};
}

Vector3 Camera::ScreenToWorldPoint(Vector2 screen) const {
  Rect r = pixelRect();
  Vector3 c = transform()->position();
  // A viewport without width maps to the view's centre instead of dividing by zero.
  float nx = r.width > 0 ? (screen.x - r.x) / r.width : 0.5f;
  float ny = r.height > 0 ? (screen.y - r.y) / r.height : 0.5f;
  // With a view 256 units wide, a fraction of 0.75 lies 64 units right of the camera.
  return {c.x + (nx - 0.5f) * viewWidth(), c.y + (ny - 0.5f) * viewHeight(), c.z};
}

Vector2 Camera::WorldToScreenPoint(Vector3 world) const {
  Rect r = pixelRect();
  Vector3 c = transform()->position();
  float nx = (world.x - c.x) / viewWidth() + 0.5f;
  float ny = (world.y - c.y) / viewHeight() + 0.5f;
  return {r.x + nx * r.width, r.y + ny * r.height};
}

}  // namespace engine
