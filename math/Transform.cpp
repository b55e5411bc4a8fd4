// Transform to matrix (appended to the caller's matrix) and back.
#include "math/Transform.h"

#include "math/matrixMath.h"

void Transform::toMatrix(float* m) const {
  float trs[16];
  identity(trs);
  quaternionToMatrix4x4(rotation, trs);
  const float s[3] = {scale.x, scale.y, scale.z};
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r) trs[4 * c + r] *= s[c];
  trs[12] = translation.x;
  trs[13] = translation.y;
  trs[14] = translation.z;
  mulMatSafe(m, trs, m);
}

void Transform::fromMatrix(float* m) {
  translation = vec3f(m[12], m[13], m[14]);
  matrix4x4ToScale(m, &scale);
  float copy[16];
  for (int i = 0; i < 16; ++i) copy[i] = m[i];
  const float s[3] = {scale.x, scale.y, scale.z};
  // A zero scale (a collapsed node) would turn the rotation into NaNs: leave that column as it is.
  for (int c = 0; c < 3; ++c)
    if (s[c] != 0.0f)
      for (int r = 0; r < 3; ++r) copy[4 * c + r] /= s[c];
  matrix4x4ToQuaternion(copy, &rotation);
}
