// Shared by the mesh fuzz targets: writes each input to a private temporary file and checks what a
// load leaves in a builder.
#pragma once
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "mesh/MeshBuilder.h"

inline const std::string& fuzzInputPath(const char* extension) {
  static std::string path;
  if (path.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    path = std::string(tmp && *tmp ? tmp : "/tmp") + "/ef-fuzz-" + std::to_string(getpid()) + extension;
    std::atexit([] { std::remove(path.c_str()); });
  }
  return path;
}

inline bool writeFuzzInput(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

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
