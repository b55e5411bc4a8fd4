// Camera state: one model-view and one projection matrix (column-major), their builders,
// and the six clip planes of the view volume with point and sphere tests.
#pragma once
#include "math/vec3f.h"
#include "math/vec4f.h"

class World {
 public:
  float mvMat[16];
  float projMat[16];
  // Left, right, top, bottom, far, near; (a, b, c) of unit length; inside when a x + b y + c z + d >= 0.
  float frustum[6][4];

  void loadIdentityModelView();
  void loadIdentityProjection();
  // Writes six elements of projMat; depth maps z to (-2z - n) / (f - n).
  void orthographicProjection(float left, float right, float bottom, float top, float near, float far);
  // Leaves projMat unchanged when aspect is 0, near equals far or the angle has no sine.
  void perspectiveProjection(float fovyDegrees, float aspect, float near, float far);
  // Replaces mvMat with the view from eye towards center.
  void lookAt(const vec3f& eye, const vec3f& center, const vec3f& up);
  void lookAt(float eyeX, float eyeY, float eyeZ, float centerX, float centerY, float centerZ, float upX, float upY,
              float upZ);
  vec3f getForward() const;
  vec3f getUp() const;
  float* getMVMat() { return mvMat; }
  float* getProjMat() { return projMat; }

  // These append to the view: mvMat = mvMat * X.
  void translate(float x, float y, float z);
  void rotX(float angle);
  void rotY(float angle);
  void rotZ(float angle);
  void rotation(float angle, float x, float y, float z);
  void rotationDegrees(float angle, float x, float y, float z);

  void updateFrustum();
  // The plane divided by the length of (a, b, c).
  static vec4f extractPlane(float a, float b, float c, float d);
  bool sphereInFrustum(float x, float y, float z, float radius) const;
  bool PointInFrustum(float x, float y, float z) const;
};
