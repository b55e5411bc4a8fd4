// Three-component float vector with the cross and dot products the engine uses.
#pragma once

struct vec3f {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;

  vec3f() = default;
  vec3f(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

  // Right-handed order: crossProduct((1, 0, 0), (0, 1, 0)) gives (0, 0, 1), and swapping a and b
  // negates the result.
  static vec3f crossProduct(const vec3f& a, const vec3f& b) {
    return vec3f(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
  }
  static float dotProduct(const vec3f& a, const vec3f& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

  // Avoids the square root; MeshBuilder's face normals test it against 0 before normalising.
  float lengthSquared() const { return x * x + y * y + z * z; }
  float length() const;
  // Divides by the length; a zero vector stays zero.
  void normalize();
  // Scales in place, whereas operator* returns a new vector and leaves this one unchanged.
  void scalarProduct(float k) {
    x *= k;
    y *= k;
    z *= k;
  }

  vec3f operator+(const vec3f& o) const { return vec3f(x + o.x, y + o.y, z + o.z); }
  vec3f operator-(const vec3f& o) const { return vec3f(x - o.x, y - o.y, z - o.z); }
  vec3f operator-() const { return vec3f(-x, -y, -z); }
  vec3f operator*(float k) const { return vec3f(x * k, y * k, z * k); }
  // The compound forms change this vector and return *this, so calls can chain.
  vec3f& operator+=(const vec3f& o) {
    x += o.x;
    y += o.y;
    z += o.z;
    return *this;
  }
  vec3f& operator-=(const vec3f& o) {
    x -= o.x;
    y -= o.y;
    z -= o.z;
    return *this;
  }
  // Compares all three components exactly, with no tolerance.
  bool operator==(const vec3f& o) const { return x == o.x && y == o.y && z == o.z; }
  bool operator!=(const vec3f& o) const { return !(*this == o); }
};

// With the scalar first the result matches v * k: 2 * (1, 2, 3) is (2, 4, 6).
inline vec3f operator*(const float& k, const vec3f& v) { return vec3f(k * v.x, k * v.y, k * v.z); }
// Adds k to every component.
inline vec3f operator+(const float& k, const vec3f& v) { return vec3f(v.x + k, v.y + k, v.z + k); }
