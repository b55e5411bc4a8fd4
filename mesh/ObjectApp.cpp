// ObjectApp's model matrix (no GPU work).
#include "mesh/ObjectApp.h"

#include "math/matrixMath.h"

void ObjectApp::computeModelMatrix(float* model) const {
  identity(model);
  translatef(model, position.x, position.y, position.z);
  float r[16];
  identity(r);
  quaternionToMatrix4x4(rotation, r);
  // Each factor multiplies on the right, so the last one acts on a vertex first: the anchor is
  // subtracted before scaling, and the position is added last.
  mulMatSafe(model, r, model);
  float s[16];
  identity(s);
  s[0] = scale.x;
  s[5] = scale.y;
  s[10] = scale.z;
  mulMatSafe(model, s, model);
  translatef(model, -anchor.x, -anchor.y, -anchor.z);
}
