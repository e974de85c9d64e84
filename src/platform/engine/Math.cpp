/*
 * Builds, combines, applies and inverts the affine matrices behind transforms. An element sits at
 * m[column * 4 + row], and points are columns on the right, so in a * b the matrix b acts first.
 * TRS makes a local matrix, the product chains it onto a parent's, and InverseAffine leads from
 * world space back to local.
 */
#include "platform/engine/Math.h"

#include "platform/engine/Trig.h"

namespace engine {

Matrix4 Matrix4::TRS(Vector3 t, Vector3 e, Vector3 s) {
  // Rotation order z, then x, then y (R = Ry * Rx * Rz), degrees.
  // The game's own sine and cosine (Trig.h): rotated children's world positions are part of the simulation.
  constexpr float kDeg = 3.14159265358979f / 180.0f;
  float cx = trig::Cos(e.x * kDeg), sx = trig::Sin(e.x * kDeg);
  float cy = trig::Cos(e.y * kDeg), sy = trig::Sin(e.y * kDeg);
  float cz = trig::Cos(e.z * kDeg), sz = trig::Sin(e.z * kDeg);
  // Rows of R.
  float r00 = cy * cz + sy * sx * sz, r01 = -cy * sz + sy * sx * cz, r02 = sy * cx;
  float r10 = cx * sz, r11 = cx * cz, r12 = -sx;
  float r20 = -sy * cz + cy * sx * sz, r21 = sy * sz + cy * sx * cz, r22 = cy * cx;
  Matrix4 r;
  // Each column of R takes one scale factor, so scaling acts along the local axes before the
  // rotation.
  r.m[0] = r00 * s.x; r.m[1] = r10 * s.x; r.m[2] = r20 * s.x; r.m[3] = 0;
  r.m[4] = r01 * s.y; r.m[5] = r11 * s.y; r.m[6] = r21 * s.y; r.m[7] = 0;
  r.m[8] = r02 * s.z; r.m[9] = r12 * s.z; r.m[10] = r22 * s.z; r.m[11] = 0;
  r.m[12] = t.x; r.m[13] = t.y; r.m[14] = t.z; r.m[15] = 1;
  return r;
}

Matrix4 Matrix4::operator*(const Matrix4& o) const {
  Matrix4 r;
  for (int c = 0; c < 4; ++c)
    for (int row = 0; row < 4; ++row) {
      float v = 0;
      for (int k = 0; k < 4; ++k) v += m[k * 4 + row] * o.m[c * 4 + k];
      r.m[c * 4 + row] = v;
    }
  return r;
}

Vector3 Matrix4::MultiplyPoint(Vector3 p) const {
  return {m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12], m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
          m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]};
}

// Leaves out the translation in m[12] to m[14], so offsets and directions turn and scale but do
// not shift.
Vector3 Matrix4::MultiplyVector(Vector3 v) const {
  return {m[0] * v.x + m[4] * v.y + m[8] * v.z, m[1] * v.x + m[5] * v.y + m[9] * v.z,
          m[2] * v.x + m[6] * v.y + m[10] * v.z};
}

Matrix4 Matrix4::InverseAffine() const {
  // Inverse of the 3x3 part by cofactors, then the translation.
  float a = m[0], b = m[4], c = m[8], d = m[1], e = m[5], f = m[9], g = m[2], h = m[6], i = m[10];
  float A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
  float det = a * A + b * B + c * C;
  Matrix4 r;
  // A zero scale on one axis makes det 0; the identity comes back instead of a division by zero.
  if (det == 0) return r;
  float inv = 1.0f / det;
  float i00 = A * inv, i01 = -(b * i - c * h) * inv, i02 = (b * f - c * e) * inv;
  float i10 = B * inv, i11 = (a * i - c * g) * inv, i12 = -(a * f - c * d) * inv;
  float i20 = C * inv, i21 = -(a * h - b * g) * inv, i22 = (a * e - b * d) * inv;
  r.m[0] = i00; r.m[4] = i01; r.m[8] = i02;
  r.m[1] = i10; r.m[5] = i11; r.m[9] = i12;
  r.m[2] = i20; r.m[6] = i21; r.m[10] = i22;
  // The new translation is the old one sent through the inverted 3x3 part and negated. For scale
  // (2, 4, 1) and translation (10, 20, 0), m[12] = -(0.5 * 10) = -5 and m[13] = -(0.25 * 20) = -5.
  Vector3 t = Translation();
  r.m[12] = -(i00 * t.x + i01 * t.y + i02 * t.z);
  r.m[13] = -(i10 * t.x + i11 * t.y + i12 * t.z);
  r.m[14] = -(i20 * t.x + i21 * t.y + i22 * t.z);
  return r;
}

}  // namespace engine
