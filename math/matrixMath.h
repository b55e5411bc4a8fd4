// 4x4 and 3x3 float matrices as bare arrays: column-major (element (r, c) at 4c + r),
// column vectors, so in a * b the transform b applies first. Angles in radians unless the name says degrees.
#pragma once
#include "math/Quaternion.h"
#include "math/vec3f.h"

void identity(float* m);
// out = a * b; out must be neither a nor b.
void mulMat(float* a, float* b, float* out);
// out = a * b through a temporary; out may alias a or b.
void mulMatSafe(float* a, float* b, float* out);
// out = m^-1 (out may be m); a singular matrix gives the identity.
void inverse(float* out, float* m);
void matrix4x4ToMatrix3x3(float* m4, float* m3);
// out = m^-1 for 3x3 (source first); a singular matrix leaves out unchanged.
void inverse3x3(float* m, float* out);
// Lengths of the first three columns' xyz parts.
void matrix4x4ToScale(float* m, vec3f* out);
// Writes the rotation of q into the upper-left 3x3 block only.
void quaternionToMatrix4x4(const Quaternion& q, float* m);
void matrix4x4ToQuaternion(float* m, Quaternion* q);
void matrix3x3ToQuaternion(float* m3, Quaternion* q);

// m = m * T(x, y, z).
void translatef(float* m, float x, float y, float z);
void translateMat(vec3f t, float* m);
// m = R * m, R the rotation by angle about the unit axis (x, y, z) (applied on the left).
void rotatef(float* m, float angle, float x, float y, float z);
void rotatefDegres(float* m, float angle, float x, float y, float z);
void transpose(float* m);
// (x, y, z, 1) as a row vector times columns 0..2 of m.
void mulVectorMatrix(float* x, float* y, float* z, float* m);
// (x, y, z, w) as a row vector times the four columns of m.
void mulVector4Matrix(float& x, float& y, float& z, float& w, float* m);
