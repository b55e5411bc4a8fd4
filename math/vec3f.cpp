// vec3f length and normalisation.
#include "math/vec3f.h"

#include <cmath>

float vec3f::length() const { return std::sqrt(lengthSquared()); }

void vec3f::normalize() {
  // (3, 4, 0) has length 5 and becomes (0.6, 0.8, 0).
  float len = length();
  if (len == 0.0f) return;
  x /= len;
  y /= len;
  z /= len;
}
