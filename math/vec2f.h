// Two-component vectors: vec2f (float) and vec2i (32-bit signed).
#pragma once
#include <cstdint>

// Members default to zero, so vec2f() is (0, 0). Equality compares floats exactly with no
// tolerance, and a NaN component makes == false and != true.
struct vec2f {
  float x = 0.0f;
  float y = 0.0f;
  vec2f() = default;
  vec2f(float x_, float y_) : x(x_), y(y_) {}
  vec2f operator+(const vec2f& o) const { return vec2f(x + o.x, y + o.y); }
  vec2f operator-(const vec2f& o) const { return vec2f(x - o.x, y - o.y); }
  vec2f operator*(float k) const { return vec2f(x * k, y * k); }
  bool operator==(const vec2f& o) const { return x == o.x && y == o.y; }
  bool operator!=(const vec2f& o) const { return !(*this == o); }
};

// The default constructor zeroes both components, and == compares them exactly.
struct vec2i {
  int32_t x;
  int32_t y;
  vec2i() : x(0), y(0) {}
  vec2i(int32_t x_, int32_t y_) : x(x_), y(y_) {}
  bool operator==(const vec2i& o) const { return x == o.x && y == o.y; }
  bool operator!=(const vec2i& o) const { return !(*this == o); }
};

// With the scalar on the left, 2.0f * vec2f(1, 3) gives (2, 6), the same as vec2f(1, 3) * 2.0f.
inline vec2f operator*(const float& k, const vec2f& v) { return vec2f(k * v.x, k * v.y); }
// Adds k to every component.
inline vec2f operator+(const float& k, const vec2f& v) { return vec2f(v.x + k, v.y + k); }
