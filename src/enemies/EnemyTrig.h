#pragma once
// The enemies' trigonometry, kept in one place: aiming, hovering and turning read angles only through it.
#include <cmath>

#include "platform/engine/Math.h"

namespace EnemyTrig {
inline float Sin(float radian) { return std::sin(radian); }
inline float Cos(float radian) { return std::cos(radian); }
inline float Atan2(float y, float x) { return std::atan2(y, x); }
inline float Angle(engine::Vector2 v) { return Atan2(v.y, v.x); }
inline engine::Vector2 Dir(float radian) { return {Cos(radian), Sin(radian)}; }
constexpr float kPi = 3.14159265f;
constexpr float kDegrees = 57.29578f;  // per radian
}  // namespace EnemyTrig
