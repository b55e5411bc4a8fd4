// MeshBuilder construction, editing, queries, face normals and the ray test.
// Relies on the layout tables of Mesh.h and the vector/quaternion math of math/.
#include "mesh/MeshBuilder.h"

#include <cassert>
#include <cstring>

MeshBuilder MeshBuilder::globalMeshBuilder;

MeshBuilder::MeshBuilder() = default;

MeshBuilder::MeshBuilder(const char* path) { load(path); }

unsigned MeshBuilder::getVertexCount() const {
  assert(Mesh::isValidLayout(vertexInputDesc) && "MeshBuilder: layout outside 0..5");
  return (unsigned)(vertexData.size() / Mesh::vertexLayoutSizes[vertexInputDesc]);
}

float* MeshBuilder::slot(int i, int offset) {
  if (offset < 0 || i < 0 || (unsigned)i >= getVertexCount()) return nullptr;
  return vertexData.data() + (size_t)i * Mesh::vertexLayoutSizes[vertexInputDesc] + offset;
}

void MeshBuilder::addPoint(float x, float y, float z) {
  vertexData.resize(vertexData.size() + Mesh::vertexLayoutSizes[vertexInputDesc], 0.0f);
  setPoint((int)getVertexCount() - 1, x, y, z);
}

void MeshBuilder::addIndice(int a, int b, int c) {
  indices.push_back((unsigned)a);
  indices.push_back((unsigned)b);
  indices.push_back((unsigned)c);
}

void MeshBuilder::setPoint(int i, float x, float y, float z) {
  if (float* p = slot(i, Mesh::positionPositionInLayout[vertexInputDesc])) {
    p[0] = x;
    p[1] = y;
    p[2] = z;
  }
}

void MeshBuilder::setTexCoords(int i, float u, float v) {
  if (float* p = slot(i, Mesh::uvPositionInLayout[vertexInputDesc])) {
    p[0] = u;
    p[1] = v;
  }
}

void MeshBuilder::setColor(int i, float r, float g, float b) {
  if (float* p = slot(i, Mesh::colorPositionInLayout[vertexInputDesc])) {
    p[0] = r;
    p[1] = g;
    p[2] = b;
  }
}

void MeshBuilder::setColor(int i, vec3f rgb) { setColor(i, rgb.x, rgb.y, rgb.z); }

void MeshBuilder::setNormal(int i, float x, float y, float z) {
  if (float* p = slot(i, Mesh::normalPositionInLayout[vertexInputDesc])) {
    p[0] = x;
    p[1] = y;
    p[2] = z;
  }
}

void MeshBuilder::setJoint(int i, vec4i joints) {
  // The GPU reads these slots as integer attributes: copy the bits, never convert to float.
  if (float* p = slot(i, Mesh::jointPositionInLayout[vertexInputDesc])) {
    int32_t j[4] = {joints.x, joints.y, joints.z, joints.w};
    static_assert(sizeof(j) == 4 * sizeof(float), "joint slots are 32-bit");
    std::memcpy(p, j, sizeof(j));
  }
}

void MeshBuilder::setWeight(int i, vec4f weights) {
  if (float* p = slot(i, Mesh::weightPositionInLayout[vertexInputDesc])) {
    p[0] = weights.x;
    p[1] = weights.y;
    p[2] = weights.z;
    p[3] = weights.w;
  }
}

void MeshBuilder::setIndice(int t, int a, int b, int c) {
  if (t < 0 || (size_t)t >= indices.size() / 3) return;
  indices[3 * (size_t)t] = (unsigned)a;
  indices[3 * (size_t)t + 1] = (unsigned)b;
  indices[3 * (size_t)t + 2] = (unsigned)c;
}

void MeshBuilder::resizeVertexArray(unsigned n) {
  vertexData.resize((size_t)n * Mesh::vertexLayoutSizes[vertexInputDesc], 0.0f);
}

void MeshBuilder::resizeIndexArray(unsigned n) { indices.resize(n, 0u); }

void MeshBuilder::reset() {
  vertexData.clear();
  indices.clear();
}

void MeshBuilder::shrink() {}

void MeshBuilder::scaleModel(float sx, float sy, float sz) {
  unsigned count = getVertexCount();
  for (unsigned i = 0; i < count; i++) {
    float* p = getVertex(i);
    p[0] *= sx;
    p[1] *= sy;
    p[2] *= sz;
  }
}

void MeshBuilder::append(MeshBuilder& other) {
  assert(other.vertexInputDesc == vertexInputDesc && "MeshBuilder::append: layouts differ");
  if (other.vertexInputDesc != vertexInputDesc) return;
  // Sizes are taken first and the arrays grown by index, so appending a builder to itself works.
  unsigned base = getVertexCount();
  size_t indexCount = other.indices.size();
  size_t slotCount = other.vertexData.size();
  indices.reserve(indices.size() + indexCount);
  for (size_t k = 0; k < indexCount; k++) indices.push_back(other.indices[k] + base);
  vertexData.reserve(vertexData.size() + slotCount);
  for (size_t k = 0; k < slotCount; k++) vertexData.push_back(other.vertexData[k]);
}

float* MeshBuilder::getVertex(unsigned i) { return slot((int)i, Mesh::positionPositionInLayout[vertexInputDesc]); }
float* MeshBuilder::getTexCoord(unsigned i) { return slot((int)i, Mesh::uvPositionInLayout[vertexInputDesc]); }
float* MeshBuilder::getColor(unsigned i) { return slot((int)i, Mesh::colorPositionInLayout[vertexInputDesc]); }
float* MeshBuilder::getNormal(unsigned i) { return slot((int)i, Mesh::normalPositionInLayout[vertexInputDesc]); }

const float* MeshBuilder::getVertex(unsigned i) const {
  if (i >= getVertexCount()) return nullptr;
  return vertexData.data() + (size_t)i * Mesh::vertexLayoutSizes[vertexInputDesc];
}

unsigned int* MeshBuilder::getIndices() { return indices.data(); }

namespace {

vec3f positionOf(const MeshBuilder& b, unsigned i) {
  const float* p = b.getVertex(i);
  return vec3f(p[0], p[1], p[2]);
}

// (B - A) x (C - B), made unit length unless it is zero.
vec3f faceNormal(const vec3f& a, const vec3f& b, const vec3f& c) {
  vec3f n = vec3f::crossProduct(b - a, c - b);
  if (n.lengthSquared() != 0.0f) n.normalize();
  return n;
}

// Triangle k (first index k) names only vertices the builder has.
bool triangleInRange(const std::vector<unsigned int>& indices, size_t k, unsigned vertexCount) {
  return indices[k] < vertexCount && indices[k + 1] < vertexCount && indices[k + 2] < vertexCount;
}

}  // namespace

void MeshBuilder::computeNormalsFromFaces() {
  if (Mesh::normalPositionInLayout[vertexInputDesc] < 0) return;
  unsigned vertexCount = getVertexCount();
  // One pass over the triangles, adding each face normal to its distinct vertices in triangle order:
  // every vertex sums exactly the terms, in the order, of a per-vertex scan of all triangles.
  std::vector<vec3f> sum(vertexCount);
  std::vector<unsigned char> counted(vertexCount, 0);
  for (size_t k = 0; k + 3 <= indices.size(); k += 3) {
    if (!triangleInRange(indices, k, vertexCount)) continue;
    unsigned a = indices[k], b = indices[k + 1], c = indices[k + 2];
    vec3f n = faceNormal(positionOf(*this, a), positionOf(*this, b), positionOf(*this, c));
    unsigned names[3] = {a, b, c};
    for (int j = 0; j < 3; j++) {
      unsigned v = names[j];
      if ((j >= 1 && v == names[0]) || (j == 2 && v == names[1])) continue;  // a vertex named twice counts once
      if (counted[v]) {
        sum[v] += n;
      } else {
        sum[v] = n;
        counted[v] = 1;
      }
    }
  }
  for (unsigned v = 0; v < vertexCount; v++) {
    vec3f n(0.0f, 0.0f, 1.0f);
    if (counted[v]) {
      n = sum[v];
      if (n.lengthSquared() != 0.0f) n.normalize();
    }
    setNormal((int)v, n.x, n.y, n.z);
  }
}

void MeshBuilder::computeNormalsFromFacesNonSharedVertices() {
  if (Mesh::normalPositionInLayout[vertexInputDesc] < 0) return;
  unsigned vertexCount = getVertexCount();
  for (size_t k = 0; k + 3 <= indices.size(); k += 3) {
    if (!triangleInRange(indices, k, vertexCount)) continue;
    unsigned a = indices[k], b = indices[k + 1], c = indices[k + 2];
    vec3f n = faceNormal(positionOf(*this, a), positionOf(*this, b), positionOf(*this, c));
    setNormal((int)a, n.x, n.y, n.z);
    setNormal((int)b, n.x, n.y, n.z);
    setNormal((int)c, n.x, n.y, n.z);
  }
}

bool MeshBuilder::rayThroughMesh(const vec3f& origin, const vec3f& direction, const vec3f& position,
                                 const vec3f& scale, const Quaternion& rotation, float* distance) const {
  *distance = -1.0f;
  if (indices.empty()) return false;
  const float epsilon = 0.00001f;
  // The barycentric bounds get a hair of slack: a ray down the edge two triangles share would
  // otherwise miss both by rounding (the game's cells are split along their diagonal).
  const float edgeSlack = 0.00001f;
  float best = 10000000.0f;  // hits this far or farther are ignored
  unsigned vertexCount = getVertexCount();
  for (size_t k = 0; k + 3 <= indices.size(); k += 3) {
    if (!triangleInRange(indices, k, vertexCount)) continue;
    vec3f p[3];
    for (int j = 0; j < 3; j++) {
      vec3f v = positionOf(*this, indices[k + j]);
      v = vec3f(v.x * scale.x, v.y * scale.y, v.z * scale.z);
      rotation.applyRotation(v);
      p[j] = v + position;
    }
    // Moeller-Trumbore, both faces: only rays (nearly) parallel to the plane are rejected.
    vec3f e1 = p[1] - p[0];
    vec3f e2 = p[2] - p[0];
    vec3f pv = vec3f::crossProduct(direction, e2);
    float det = vec3f::dotProduct(e1, pv);
    if (det > -epsilon && det < epsilon) continue;
    float inv = 1.0f / det;
    vec3f s = origin - p[0];
    float u = vec3f::dotProduct(s, pv) * inv;
    if (u < -edgeSlack || u > 1.0f + edgeSlack) continue;
    vec3f q = vec3f::crossProduct(s, e1);
    float w = vec3f::dotProduct(direction, q) * inv;
    if (w < -edgeSlack || u + w > 1.0f + edgeSlack) continue;
    float t = vec3f::dotProduct(e2, q) * inv;
    if (t > epsilon && t < best) {
      best = t;
      *distance = t;
    }
  }
  return *distance > epsilon;
}
