// Free functions on column-major float matrices.
#include "math/matrixMath.h"

#include <cmath>
#include <cstring>

void identity(float* m) {
  for (int i = 0; i < 16; ++i) m[i] = 0.0f;
  m[0] = m[5] = m[10] = m[15] = 1.0f;
}

// out(r, c) is the sum over k of a(r, k) * b(k, c), element (r, c) at index 4c + r; out is written
// while a and b are still read, so it must alias neither.
void mulMat(float* a, float* b, float* out) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      out[4 * c + r] = a[r] * b[4 * c] + a[4 + r] * b[4 * c + 1] + a[8 + r] * b[4 * c + 2] + a[12 + r] * b[4 * c + 3];
}

// Product into a temporary, then copied, so out may be a or b, as translatef and rotatef pass m
// for both.
void mulMatSafe(float* a, float* b, float* out) {
  float tmp[16];
  mulMat(a, b, tmp);
  std::memcpy(out, tmp, sizeof(tmp));
}

// Adjugate from cofactors, gathered in a local so out may be m; the determinant expands along
// column 0. The argument order is out first here, last in inverse3x3.
void inverse(float* out, float* m) {
  float inv[16];
  inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
           m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
  inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
           m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
  inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
           m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
  inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
            m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
  inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
           m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
  inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
           m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
  inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
           m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
  inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
            m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
  inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
           m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
  inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
           m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
  inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
            m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
  inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
            m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
  inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
           m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
  inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
           m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
  inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
            m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
  inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
            m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
  float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
  // A singular m yields the identity rather than an error.
  if (det == 0.0f) {
    identity(out);
    return;
  }
  float invDet = 1.0f / det;
  for (int i = 0; i < 16; ++i) out[i] = inv[i] * invDet;
}

void matrix4x4ToMatrix3x3(float* m4, float* m3) {
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r) m3[3 * c + r] = m4[4 * c + r];
}

void inverse3x3(float* m, float* out) {
  // M(r, c) = m[3c + r]
  auto M = [m](int r, int c) { return m[3 * c + r]; };
  float c00 = M(1, 1) * M(2, 2) - M(1, 2) * M(2, 1);
  float c01 = M(1, 2) * M(2, 0) - M(1, 0) * M(2, 2);
  float c02 = M(1, 0) * M(2, 1) - M(1, 1) * M(2, 0);
  float det = M(0, 0) * c00 + M(0, 1) * c01 + M(0, 2) * c02;
  // Unlike inverse, a singular matrix leaves out untouched.
  if (det == 0.0f) return;
  float inv[9];
  // inverse(r, c) = cofactor(c, r) / det
  inv[3 * 0 + 0] = c00 / det;
  inv[3 * 0 + 1] = c01 / det;
  inv[3 * 0 + 2] = c02 / det;
  inv[3 * 1 + 0] = (M(0, 2) * M(2, 1) - M(0, 1) * M(2, 2)) / det;
  inv[3 * 1 + 1] = (M(0, 0) * M(2, 2) - M(0, 2) * M(2, 0)) / det;
  inv[3 * 1 + 2] = (M(0, 1) * M(2, 0) - M(0, 0) * M(2, 1)) / det;
  inv[3 * 2 + 0] = (M(0, 1) * M(1, 2) - M(0, 2) * M(1, 1)) / det;
  inv[3 * 2 + 1] = (M(0, 2) * M(1, 0) - M(0, 0) * M(1, 2)) / det;
  inv[3 * 2 + 2] = (M(0, 0) * M(1, 1) - M(0, 1) * M(1, 0)) / det;
  std::memcpy(out, inv, sizeof(inv));
}

// Scale is each basis column's length: column 0 = (0, 3, 4) gives x = 5; a mirrored axis still
// gives a positive length.
void matrix4x4ToScale(float* m, vec3f* out) {
  out->x = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
  out->y = std::sqrt(m[4] * m[4] + m[5] * m[5] + m[6] * m[6]);
  out->z = std::sqrt(m[8] * m[8] + m[9] * m[9] + m[10] * m[10]);
}

// Writes only the upper-left 3 x 3, leaving translation and the last row to the caller; valid for
// a unit quaternion. q = (0, 0, 0.7071, 0.7071) gives m[0] = 0, m[1] = 1, m[4] = -1, m[5] = 0, a
// quarter turn about z.
void quaternionToMatrix4x4(const Quaternion& q, float* m) {
  float x = q.x, y = q.y, z = q.z, w = q.w;
  m[0] = 1 - 2 * y * y - 2 * z * z;
  m[1] = 2 * x * y + 2 * z * w;
  m[2] = 2 * x * z - 2 * y * w;
  m[4] = 2 * x * y - 2 * z * w;
  m[5] = 1 - 2 * x * x - 2 * z * z;
  m[6] = 2 * y * z + 2 * x * w;
  m[8] = 2 * x * z + 2 * y * w;
  m[9] = 2 * y * z - 2 * x * w;
  m[10] = 1 - 2 * x * x - 2 * y * y;
}

void matrix4x4ToQuaternion(float* m, Quaternion* q) {
  float m3[9];
  matrix4x4ToMatrix3x3(m, m3);
  matrix3x3ToQuaternion(m3, q);
}

void matrix3x3ToQuaternion(float* m3, Quaternion* q) {
  auto M = [m3](int r, int c) { return m3[3 * c + r]; };
  float v[3];
  float w;
  float t = M(0, 0) + M(1, 1) + M(2, 2);
  // A positive trace makes w large enough to divide by: the identity gives t = 3, s = 2, w = 1 and
  // v = 0.
  if (t > 0.0f) {
    float s = std::sqrt(t + 1.0f);
    w = s / 2.0f;
    float f = 0.5f / s;
    v[0] = (M(2, 1) - M(1, 2)) * f;
    v[1] = (M(0, 2) - M(2, 0)) * f;
    v[2] = (M(1, 0) - M(0, 1)) * f;
  } else {
    // Otherwise the largest diagonal element picks the component computed first, keeping s away
    // from zero; a half turn about x, diag(1, -1, -1), gives i = 0, s = 2, v = (1, 0, 0), w = 0.
    int i = 0;
    if (M(1, 1) > M(0, 0)) i = 1;
    if (M(2, 2) > M(i, i)) i = 2;
    int j = (i + 1) % 3;
    int k = (j + 1) % 3;
    float s = std::sqrt(M(i, i) - M(j, j) - M(k, k) + 1.0f);
    v[i] = s / 2.0f;
    // With s zero the other three come out zero instead of dividing by it.
    if (s != 0.0f) s = 0.5f / s;
    w = (M(k, j) - M(j, k)) * s;
    v[j] = (M(j, i) + M(i, j)) * s;
    v[k] = (M(k, i) + M(i, k)) * s;
  }
  // Normalised at the end to absorb rounding.
  float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + w * w);
  q->x = v[0] / len;
  q->y = v[1] / len;
  q->z = v[2] / len;
  q->w = w / len;
}

// Appends, m = m * T, so the move is taken in m's local frame.
void translatef(float* m, float x, float y, float z) {
  float t[16];
  identity(t);
  t[12] = x;
  t[13] = y;
  t[14] = z;
  mulMatSafe(m, t, m);
}

void translateMat(vec3f t, float* m) { translatef(m, t.x, t.y, t.z); }

// Unlike translatef this prepends, m = R * m; angle is in radians and (x, y, z) is used as given,
// so it should have unit length.
void rotatef(float* m, float angle, float x, float y, float z) {
  float c = std::cos(angle), s = std::sin(angle), ic = 1.0f - c;
  float r[16];
  identity(r);
  r[0] = c + ic * x * x;
  r[1] = ic * x * y + s * z;
  r[2] = ic * x * z - s * y;
  r[4] = ic * x * y - s * z;
  r[5] = c + ic * y * y;
  r[6] = ic * y * z + s * x;
  r[8] = ic * x * z + s * y;
  r[9] = ic * y * z - s * x;
  r[10] = c + ic * z * z;
  mulMatSafe(r, m, m);
}

void rotatefDegres(float* m, float angle, float x, float y, float z) { rotatef(m, angle * 0.017453292f, x, y, z); }

// Swaps each element below the diagonal with its mirror once, since r starts past c.
void transpose(float* m) {
  for (int c = 0; c < 4; ++c)
    for (int r = c + 1; r < 4; ++r) {
      float t = m[4 * c + r];
      m[4 * c + r] = m[4 * r + c];
      m[4 * r + c] = t;
    }
}

// Each result is (x, y, z, 1) dotted with a column of m, that is the row vector times m, with no
// divide by w; m[3], m[7] and m[11] supply the added terms.
void mulVectorMatrix(float* x, float* y, float* z, float* m) {
  float vx = *x, vy = *y, vz = *z;
  float out[3];
  for (int c = 0; c < 3; ++c) out[c] = vx * m[4 * c] + vy * m[4 * c + 1] + vz * m[4 * c + 2] + m[4 * c + 3];
  *x = out[0];
  *y = out[1];
  *z = out[2];
}

void mulVector4Matrix(float& x, float& y, float& z, float& w, float* m) {
  // Inputs are copied first because every output reads all four.
  float v[4] = {x, y, z, w};
  float out[4];
  for (int c = 0; c < 4; ++c) out[c] = v[0] * m[4 * c] + v[1] * m[4 * c + 1] + v[2] * m[4 * c + 2] + v[3] * m[4 * c + 3];
  x = out[0];
  y = out[1];
  z = out[2];
  w = out[3];
}
