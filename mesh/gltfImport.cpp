// glTF and GLB import entry points; the importer is not part of this build yet, so both refuse.
#include <cstdio>

#include "mesh/MeshBuilder.h"

bool MeshBuilder::loadGLTF(const char* path) {
  std::fprintf(stderr, "mesh: %s: glTF import not available\n", path);
  return false;
}

bool MeshBuilder::loadGLB(const char* path, Skeleton*, SkeletalAnimation*, std::vector<Transform>*, float*) {
  std::fprintf(stderr, "mesh: %s: glTF import not available\n", path);
  return false;
}
