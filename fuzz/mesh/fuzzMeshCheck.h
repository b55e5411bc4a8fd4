// Shared by the mesh fuzz targets: checks what a load leaves in a builder.
#pragma once
#include "mesh/MeshBuilder.h"

inline bool sameBuilder(const MeshBuilder& a, const MeshBuilder& b) {
  return a.vertexInputDesc == b.vertexInputDesc && a.vertexData == b.vertexData && a.indices == b.indices;
}

// A refused load must leave the builder as it was; an accepted one must give a mesh the normal and
// ray operations can walk, and they are run over it.
inline void checkLoad(bool loaded, MeshBuilder& b, const MeshBuilder& before, bool refusalMayChange) {
  if (!loaded) {
    if (!refusalMayChange && !sameBuilder(b, before)) __builtin_trap();
    return;
  }
  if (!Mesh::isValidLayout(b.vertexInputDesc)) __builtin_trap();
  if (b.vertexData.size() % Mesh::vertexLayoutSizes[b.vertexInputDesc] != 0) __builtin_trap();
  unsigned count = b.getVertexCount();
  for (unsigned i : b.indices)
    if (i >= count) __builtin_trap();
  if (b.indices.size() % 3 != 0) __builtin_trap();
  float d = 0;
  b.rayThroughMesh(vec3f(0.25f, 0.25f, 1), vec3f(0, 0, -1), vec3f(0, 0, 0), vec3f(1, 1, 1), Quaternion(), &d);
  b.computeNormalsFromFacesNonSharedVertices();
  b.computeNormalsFromFaces();
}
