#pragma once
// The orthographic main camera: the centre of the view is its object's position, the view is
// 2 × orthographicSize units high and aspect × that wide, shown in `viewport` (fractions of the window,
// origin at the bottom left). Screen points are window pixels with y up, as Input gives them.
#include "platform/engine/Math.h"
#include "platform/engine/Object.h"

namespace engine {

class Camera : public Component {
 public:
  float orthographicSize = 80;  // half the view height in units
  float aspect = 256.0f / 160.0f;  // view width / height
  Rect viewport{0, 0, 1, 1};
  Color background = Color::Black();

  // The first enabled camera of the scene whose object is named "Main Camera", else the first camera.
  static Camera* main();

  float viewWidth() const { return orthographicSize * 2 * aspect; }
  float viewHeight() const { return orthographicSize * 2; }
  // World point under a window pixel (z = the camera's z), and back.
  Vector3 ScreenToWorldPoint(Vector2 screen) const;
  Vector2 WorldToScreenPoint(Vector3 world) const;
  // The viewport in window pixels (y up).
  Rect pixelRect() const;
};

}  // namespace engine
