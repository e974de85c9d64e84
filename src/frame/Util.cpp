/*
 * Converts window percentages to pixels and gives short access to single components of a
 * transform's world position or local scale. The setters read the whole vector, change one part
 * and write it back, so the other axes keep their values. Transforms are dereferenced unchecked
 * and must not be null.
 */
#include "frame/Util.h"

#include "platform/Input.h"

namespace Util {

// Takes 0 to 100 rather than 0 to 1: 50 on a window 1280 pixels wide gives 640.
float uiX(float percent) { return float(Input::screenWidth()) * percent * 0.01f; }
float uiY(float percent) { return float(Input::screenHeight()) * percent * 0.01f; }
Vector2 uiP(float xPercent, float yPercent) { return {uiX(xPercent), uiY(yPercent)}; }

void SetP2(Transform* t, float x, float y) {
  auto p = t->position();
  t->SetPosition({x, y, p.z});
}
void SetPX(Transform* t, float x) {
  auto p = t->position();
  p.x = x;
  t->SetPosition(p);
}
void SetPY(Transform* t, float y) {
  auto p = t->position();
  p.y = y;
  t->SetPosition(p);
}
void SetPZ(Transform* t, float z) {
  auto p = t->position();
  p.z = z;
  t->SetPosition(p);
}
void AddPX(Transform* t, float dx) { SetPX(t, PX(t) + dx); }
void AddPY(Transform* t, float dy) { SetPY(t, PY(t) + dy); }
void AddPZ(Transform* t, float dz) { SetPZ(t, PZ(t) + dz); }
float PX(const Transform* t) { return t->position().x; }
float PY(const Transform* t) { return t->position().y; }
float PZ(const Transform* t) { return t->position().z; }

void SetSX(Transform* t, float x) {
  auto s = t->localScale();
  s.x = x;
  t->SetLocalScale(s);
}
void SetSY(Transform* t, float y) {
  auto s = t->localScale();
  s.y = y;
  t->SetLocalScale(s);
}
void SetSZ(Transform* t, float z) {
  auto s = t->localScale();
  s.z = z;
  t->SetLocalScale(s);
}
// Overwrites all three axes, so a mirrored (negative) x scale is lost unless s is negative too.
void SetS(Transform* t, float s) { t->SetLocalScale({s, s, s}); }
float SX(const Transform* t) { return t->localScale().x; }
float SY(const Transform* t) { return t->localScale().y; }
float SZ(const Transform* t) { return t->localScale().z; }

}  // namespace Util
