// Quaternion products, rotation of vectors and slerp.
#include "math/Quaternion.h"

#include <cmath>

// Every result reads the old components, so none is stored until all four are computed; writing x
// first would feed the new x into ny, nz and nw.
void Quaternion::multiplyWith(Quaternion q) {
  float nx = w * q.x + x * q.w + y * q.z - z * q.y;
  float ny = w * q.y + y * q.w + z * q.x - x * q.z;
  float nz = w * q.z + z * q.w + x * q.y - y * q.x;
  float nw = w * q.w - x * q.x - y * q.y - z * q.z;
  x = nx;
  y = ny;
  z = nz;
  w = nw;
}

void Quaternion::multiplyWith(vec3f v) { multiplyWith(Quaternion(v.x, v.y, v.z, 0.0f)); }

void Quaternion::applyRotation(vec3f& v) const {
  Quaternion r = *this;
  r.multiplyWith(v);
  // Dividing the conjugate by |q| rather than its square leaves the result scaled by |q|: q = (0,
  // 0, 0, 2) and v = (1, 0, 0) give r = (2, 0, 0, 0), c = (0, 0, 0, 1), so v becomes (2, 0, 0).
  float len = std::sqrt(x * x + y * y + z * z + w * w);
  Quaternion c(-x / len, -y / len, -z / len, w / len);
  r.multiplyWith(c);
  v = vec3f(r.x, r.y, r.z);
}

Quaternion Quaternion::slerp(Quaternion from, Quaternion to, float t) {
  if (t <= 0.0f) return from;
  if (t >= 1.0f) return to;
  float cosom = from.dotProductWith(to);
  // q and -q are the same rotation; flipping to keeps the shorter arc.
  if (cosom < 0.0f) {
    cosom = -cosom;
    to = Quaternion(-to.x, -to.y, -to.z, -to.w);
  }
  float k0, k1;
  // Nearly equal ends would make sinom almost zero, so a plain linear blend is used instead.
  if (cosom > 0.9999f) {
    k0 = 1.0f - t;
    k1 = t;
  } else {
    float sinom = std::sqrt(1.0f - cosom * cosom);
    float omega = std::atan2(sinom, cosom);
    k0 = std::sin((1.0f - t) * omega) / sinom;
    k1 = std::sin(t * omega) / sinom;
  }
  return Quaternion(k0 * from.x + k1 * to.x, k0 * from.y + k1 * to.y, k0 * from.z + k1 * to.z,
                    k0 * from.w + k1 * to.w);
}
