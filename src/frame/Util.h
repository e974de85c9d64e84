#pragma once
// The logical screen and one-line transform accessors.
#include "platform/engine/Object.h"

namespace Util {

constexpr float dotW = 256.0f;
constexpr float dotH = 160.0f;
constexpr float dotW05 = 128.0f;
constexpr float dotH05 = 80.0f;
constexpr int fps = 60;

using engine::Color;
using engine::Transform;
using engine::Vector2;

// Window pixels from a percentage of the window size.
float uiX(float percent);
float uiY(float percent);
Vector2 uiP(float xPercent, float yPercent);

// World position.
void SetP2(Transform* t, float x, float y);
void SetPX(Transform* t, float x);
void SetPY(Transform* t, float y);
void SetPZ(Transform* t, float z);
void AddPX(Transform* t, float dx);
void AddPY(Transform* t, float dy);
void AddPZ(Transform* t, float dz);
float PX(const Transform* t);
float PY(const Transform* t);
float PZ(const Transform* t);

// Local scale.
void SetSX(Transform* t, float x);
void SetSY(Transform* t, float y);
void SetSZ(Transform* t, float z);
void SetS(Transform* t, float s);
float SX(const Transform* t);
float SY(const Transform* t);
float SZ(const Transform* t);

inline Color Alpha(Color c, float a) {
  c.a = a;
  return c;
}

}  // namespace Util
