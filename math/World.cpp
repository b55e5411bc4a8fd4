// Projection and view builders of World and its frustum tests.
#include "math/World.h"

#include <cmath>

#include "math/matrixMath.h"

void World::loadIdentityModelView() { identity(mvMat); }
void World::loadIdentityProjection() { identity(projMat); }

// Only the diagonal and translation terms are set, so projMat must already hold zeros elsewhere
// and 1 in projMat[15], as loadIdentityProjection leaves it.
void World::orthographicProjection(float l, float r, float b, float t, float n, float f) {
  projMat[0] = 2.0f / (r - l);
  projMat[5] = 2.0f / (t - b);
  projMat[10] = -2.0f / (f - n);
  projMat[12] = -(r + l) / (r - l);
  projMat[13] = -(t + b) / (t - b);
  // Not the textbook -(f + n) / (f - n): the visible depths are centred on the eye plane.
  projMat[14] = n / (n - f);
}

void World::perspectiveProjection(float fovyDegrees, float aspect, float n, float f) {
  double a = fovyDegrees / 2.0 * 0.017453292519943;
  double s = std::sin(a);
  if (n - f == 0.0f || aspect == 0.0f || s == 0.0) return;
  // cot is 1 / tan(fovy / 2): fovy 90 gives cot 1, and aspect 2 then gives projMat[0] = 0.5; the
  // ten elements not written must already be zero.
  float cot = static_cast<float>(std::cos(a) / s);
  projMat[0] = cot / aspect;
  projMat[5] = cot;
  // With n = 1 and f = 3, projMat[10] = -2 and projMat[14] = -3: eye z = -1 gives clip z -1 over w
  // 1, and eye z = -3 gives 3 over w 3, so depth runs from -1 to 1.
  projMat[10] = (n + f) / (n - f);
  projMat[11] = -1.0f;
  projMat[14] = 2.0f * n * f / (n - f);
  projMat[15] = 0.0f;
}

void World::lookAt(const vec3f& eye, const vec3f& center, const vec3f& up) {
  vec3f F = center - eye;
  F.normalize();
  // S = F x up is the camera's right and U = S x F its true up; R takes S, U and -F as its rows so
  // the camera looks down -z, and R * T moves the eye to the origin before rotating.
  vec3f S = vec3f::crossProduct(F, up);
  S.normalize();
  vec3f U = vec3f::crossProduct(S, F);
  U.normalize();
  float R[16];
  identity(R);
  R[0] = S.x;
  R[4] = S.y;
  R[8] = S.z;
  R[1] = U.x;
  R[5] = U.y;
  R[9] = U.z;
  R[2] = -F.x;
  R[6] = -F.y;
  R[10] = -F.z;
  float T[16];
  identity(T);
  T[12] = -eye.x;
  T[13] = -eye.y;
  T[14] = -eye.z;
  mulMat(R, T, mvMat);
}

void World::lookAt(float eyeX, float eyeY, float eyeZ, float centerX, float centerY, float centerZ, float upX,
                   float upY, float upZ) {
  lookAt(vec3f(eyeX, eyeY, eyeZ), vec3f(centerX, centerY, centerZ), vec3f(upX, upY, upZ));
}

// Row 2, negated, and row 1 of the upper-left block give world directions only while that block is
// a pure rotation, as lookAt leaves it.
vec3f World::getForward() const { return vec3f(-mvMat[2], -mvMat[6], -mvMat[10]); }
vec3f World::getUp() const { return vec3f(mvMat[1], mvMat[5], mvMat[9]); }

void World::translate(float x, float y, float z) { translatef(mvMat, x, y, z); }

// Builds R from its rows and appends it to the view.
static void appendRotation(float* mv, const float rows[3][3]) {
  float R[16];
  identity(R);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) R[4 * c + r] = rows[r][c];
  mulMatSafe(mv, R, mv);
}

void World::rotX(float angle) {
  float c = static_cast<float>(std::cos(static_cast<double>(angle)));
  float s = static_cast<float>(std::sin(static_cast<double>(angle)));
  const float rows[3][3] = {{1, 0, 0}, {0, c, -s}, {0, s, c}};
  appendRotation(mvMat, rows);
}

void World::rotY(float angle) {
  float c = static_cast<float>(std::cos(static_cast<double>(angle)));
  float s = static_cast<float>(std::sin(static_cast<double>(angle)));
  const float rows[3][3] = {{c, 0, s}, {0, 1, 0}, {-s, 0, c}};
  appendRotation(mvMat, rows);
}

void World::rotZ(float angle) {
  float c = static_cast<float>(std::cos(static_cast<double>(angle)));
  float s = static_cast<float>(std::sin(static_cast<double>(angle)));
  const float rows[3][3] = {{c, -s, 0}, {s, c, 0}, {0, 0, 1}};
  appendRotation(mvMat, rows);
}

void World::rotation(float angle, float x, float y, float z) {
  float R[16];
  identity(R);
  // rotatef multiplies onto the left of its matrix, so the rotation is built alone on an identity
  // and then appended; rotatef does not normalise (x, y, z), so a unit axis keeps R a pure
  // rotation.
  rotatef(R, angle, x, y, z);
  mulMatSafe(mvMat, R, mvMat);
}

void World::rotationDegrees(float angle, float x, float y, float z) {
  rotation(static_cast<float>(angle * 0.017453292519943), x, y, z);
}

vec4f World::extractPlane(float a, float b, float c, float d) {
  float len = std::sqrt(a * a + b * b + c * c);
  return vec4f(a / len, b / len, c / len, d / len);
}

void World::updateFrustum() {
  float C[16];
  mulMat(projMat, mvMat, C);
  auto row = [&C](int i, int k) { return C[4 * k + i]; };
  // Sign of row 0, 1 or 2 added to row 3, in the order left, right, top, bottom, far, near.
  const int rowOf[6] = {0, 0, 1, 1, 2, 2};
  const float sign[6] = {1, -1, -1, 1, -1, 1};
  for (int p = 0; p < 6; ++p) {
    float v[4];
    // With C the identity, left is row 3 + row 0 = (1, 0, 0, 1), so x >= -1, and near is (0, 0, 1,
    // 1), so z >= -1; the planes lie in the space mvMat is applied to.
    for (int k = 0; k < 4; ++k) v[k] = row(3, k) + sign[p] * row(rowOf[p], k);
    vec4f plane = extractPlane(v[0], v[1], v[2], v[3]);
    frustum[p][0] = plane.x;
    frustum[p][1] = plane.y;
    frustum[p][2] = plane.z;
    frustum[p][3] = plane.w;
  }
}

bool World::sphereInFrustum(float x, float y, float z, float radius) const {
  for (int p = 0; p < 6; ++p) {
    const float* f = frustum[p];
    // Outside only when the centre is at least radius behind one plane, so a sphere touching a
    // plane from outside is rejected.
    if (f[0] * x + f[1] * y + f[2] * z + f[3] <= -radius) return false;
  }
  return true;
}

bool World::PointInFrustum(float x, float y, float z) const {
  for (int p = 0; p < 6; ++p) {
    const float* f = frustum[p];
    if (f[0] * x + f[1] * y + f[2] * z + f[3] < 0.0f) return false;
  }
  return true;
}
