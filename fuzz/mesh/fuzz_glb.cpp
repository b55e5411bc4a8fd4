// libFuzzer target: MeshBuilder::loadGLBFromBytes on arbitrary bytes, mesh only and with a skeleton whose
// extracted keyframes are then sampled and turned into skinning matrices.
#include <cstddef>
#include <cstdint>

#include "fuzz/mesh/fuzzMeshCheck.h"
#include "fuzz/mesh/fuzzSkeletonCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MeshBuilder plain;
  plain.addPoint(1, 2, 3);
  MeshBuilder before = plain;
  bool loaded = plain.loadGLBFromBytes(data, size, "input.glb", nullptr, nullptr, nullptr, nullptr);
  checkLoad(loaded, plain, before, false);

  MeshBuilder skinned;
  skinned.vertexInputDesc = Mesh::POS_UV_NORMAL_SKIN;
  before = skinned;
  FuzzSkeleton s;
  bool ok = skinned.loadGLBFromBytes(data, size, "input.glb", &s.skeleton, &s.animation, s.keys, &s.framesPerSecond);
  if (ok != loaded) __builtin_trap();  // the layout and the skeleton never decide whether the mesh imports
  checkLoad(ok, skinned, before, false);
  if (!ok && s.skeleton.jointCount != 0) __builtin_trap();
  s.exercise();
  return 0;
}
