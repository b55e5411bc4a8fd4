// Four-component vectors: vec4f (float) and vec4i (32-bit signed, used for joint indices).
#pragma once
#include <cstdint>

// All four components start at zero; w is an ordinary component here, and no homogeneous divide is
// done.
struct vec4f {
  float x;
  float y;
  float z;
  float w;
  vec4f() : x(0), y(0), z(0), w(0) {}
  vec4f(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
  bool operator==(const vec4f& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
};

// MeshBuilder::setJoint copies these four values' bit patterns unchanged into a vertex's joint
// slots.
struct vec4i {
  int32_t x;
  int32_t y;
  int32_t z;
  int32_t w;
  vec4i() : x(0), y(0), z(0), w(0) {}
  vec4i(int32_t x_, int32_t y_, int32_t z_, int32_t w_) : x(x_), y(y_), z(z_), w(w_) {}
  bool operator==(const vec4i& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
};
