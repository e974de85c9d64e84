#pragma once
// Clamps, 16-bit angles and Hermite curves, all in single precision.
#include <cmath>
#include <cstdint>

#include "platform/engine/Math.h"
#include "platform/engine/Trig.h"

namespace ExMath {

namespace detail {
// Orders like a comparable number: NaN is below every number (and equal to NaN).
inline int Compare(float a, float b) {
  if (std::isnan(a)) return std::isnan(b) ? 0 : -1;
  if (std::isnan(b)) return 1;
  return a < b ? -1 : (a > b ? 1 : 0);
}
template <class T>
int Compare(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}
}  // namespace detail

template <class T>
T Clamp(T a, T min, T max) {
  if (detail::Compare(a, min) < 0) return min;
  if (detail::Compare(a, max) <= 0) return a;
  return max;
}
template <class T>
T ClampMax(T a, T max) {
  return detail::Compare(a, max) <= 0 ? a : max;
}
template <class T>
T ClampMin(T a, T min) {
  return detail::Compare(a, min) < 0 ? min : a;
}

inline float Abs(float x) { return std::fabs(x); }
inline int Abs(int x) { return x < 0 ? -x : x; }
inline float Sqr(float x) { return x * x; }
inline float Sign(float x) { return x >= 0.0f ? 1.0f : -1.0f; }

// Float to int the way the game does it everywhere: toward zero; out of range gives INT32_MIN.
inline int32_t TruncToInt(float f) {
  if (!(f > -2147483648.0f && f < 2147483648.0f)) return INT32_MIN;
  return int32_t(f);
}

inline int sec2ms(float sec) { return TruncToInt(sec * 1000.0f); }
inline float ms2sec(int ms) { return float(ms) * 0.001f; }

inline int16_t Angle16(float radian) { return int16_t(uint16_t(uint32_t(TruncToInt(radian * 10430.219f)))); }
inline float Radian(int angle16) { return float(angle16) * 9.5876727e-5f; }
inline float DeltaRadian(float radian) { return Radian(Angle16(radian)); }

// The game's trigonometry. Rules never call the C library's sin, cos or atan2: those differ between platforms
// in the last bit, and devices that simulate one match must agree. These give the float nearest the true value
// (engine/Trig.h says how), the same bits everywhere.
inline float Sin(float radian) { return engine::trig::Sin(radian); }
inline float Cos(float radian) { return engine::trig::Cos(radian); }
inline float Atan2(float y, float x) { return engine::trig::Atan2(y, x); }
// π and degrees per radian, in the single precision the rules compute with.
inline constexpr float kPi = 3.14159265f;
inline constexpr float kDegreesPerRadian = 57.29578f;
// The unit vector at an angle in radians, and the angle of a vector in radians.
inline engine::Vector2 Direction(float radian) { return {Cos(radian), Sin(radian)}; }
inline float AngleOf(engine::Vector2 v) { return Atan2(v.y, v.x); }
// Sine and cosine of a 16-bit angle: of its radian value Radian(angle16), so they agree with the formulas
// written in radians.
inline float Sin16(int angle16) { return Sin(Radian(angle16)); }
inline float Cos16(int angle16) { return Cos(Radian(angle16)); }
// The unit vector at a 16-bit angle: (Cos16, Sin16).
inline engine::Vector2 Direction16(int angle16) { return {Cos16(angle16), Sin16(angle16)}; }
// The 16-bit angle of the point (x, y): Angle16 of its angle in radians.
inline int16_t Atan2To16(float y, float x) { return Angle16(Atan2(y, x)); }

float Normalizer(engine::Vector2 v);
float Normalizer(engine::Vector3 v);

engine::Vector2 Hermite(engine::Vector2 p0, engine::Vector2 p1, engine::Vector2 v0, engine::Vector2 v1, float t);
engine::Vector3 Hermite(engine::Vector3 p0, engine::Vector3 p1, engine::Vector3 v0, engine::Vector3 v1, float t);
float HermiteLength(engine::Vector3 p0, engine::Vector3 p1, engine::Vector3 v0, engine::Vector3 v1);

}  // namespace ExMath
