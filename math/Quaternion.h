// Rotation quaternion stored x, y, z (vector part) then w (scalar part).
#pragma once
#include "math/vec3f.h"

struct Quaternion {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float w = 1.0f;

  Quaternion() = default;
  Quaternion(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

  // this = this * q (Hamilton product, this on the left).
  void multiplyWith(Quaternion q);
  // this = this * (v.x, v.y, v.z, 0).
  void multiplyWith(vec3f v);
  // v = vector part of q * (v, 0) * conj(q) / |q|; the plain rotation for a unit quaternion.
  void applyRotation(vec3f& v) const;
  void conjugate() {
    x = -x;
    y = -y;
    z = -z;
  }
  float dotProductWith(Quaternion q) const { return x * q.x + y * q.y + z * q.z + w * q.w; }

  // Shortest-arc interpolation; t outside (0, 1) returns an end point unchanged, the result is not renormalised.
  static Quaternion slerp(Quaternion from, Quaternion to, float t);

  bool operator==(const Quaternion& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
};
