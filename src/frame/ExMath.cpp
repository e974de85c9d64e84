/*
 * Evaluates cubic Hermite curves from two end points and their tangents, and gives the factor that
 * scales a vector to unit length. Both Hermite overloads take their weights from HermiteWeights,
 * and HermiteLength samples the 3D one.
 */
#include "frame/ExMath.h"

namespace ExMath {

using engine::Vector2;
using engine::Vector3;

float Normalizer(Vector2 v) {
  float len = v.magnitude();
  // A zero vector gives factor 0, so scaling by it yields zero instead of dividing by zero.
  return len == 0.0f ? 0.0f : 1.0f / len;
}

float Normalizer(Vector3 v) {
  float len = v.magnitude();
  return len == 0.0f ? 0.0f : 1.0f / len;
}

namespace {
struct Weights {
  float p0, p1, v0, v1;
};
Weights HermiteWeights(float t) {
  float t2 = t * t, t3 = t2 * t;
  // At t = 0.5 the weights are 0.5, 0.5, 0.125 and -0.125.
  return {2 * t3 - 3 * t2 + 1, 3 * t2 - 2 * t3, t3 - 2 * t2 + t, t3 - t2};
}
}  // namespace

Vector2 Hermite(Vector2 p0, Vector2 p1, Vector2 v0, Vector2 v1, float t) {
  Weights w = HermiteWeights(t);
  return p0 * w.p0 + p1 * w.p1 + v0 * w.v0 + v1 * w.v1;
}

Vector3 Hermite(Vector3 p0, Vector3 p1, Vector3 v0, Vector3 v1, float t) {
  Weights w = HermiteWeights(t);
  return p0 * w.p0 + p1 * w.p1 + v0 * w.v0 + v1 * w.v1;
}

// Sums six straight chords, so a bent curve measures slightly short.
float HermiteLength(Vector3 p0, Vector3 p1, Vector3 v0, Vector3 v1) {
  constexpr float kStep = 1.0f / 6.0f;
  float t = 0, length = 0;
  Vector3 prev = p0;
  for (int i = 0; i < 6; ++i) {
    t += kStep;
    Vector3 p = Hermite(p0, p1, v0, v1, t);
    length += (p - prev).magnitude();
    prev = p;
  }
  return length;
}

}  // namespace ExMath
