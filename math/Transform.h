// Translation, scale and rotation of a node or joint; converts to and from affine matrices.
#pragma once
#include "math/Quaternion.h"
#include "math/vec3f.h"

struct Transform {
  vec3f translation = vec3f(0.0f, 0.0f, 0.0f);
  vec3f scale = vec3f(1.0f, 1.0f, 1.0f);
  Quaternion rotation;

  // m = m * (T * R * S): pass an identity or a parent matrix.
  void toMatrix(float* m) const;
  // Decomposes an affine matrix; a mirrored basis is not detected.
  void fromMatrix(float* m);
};
