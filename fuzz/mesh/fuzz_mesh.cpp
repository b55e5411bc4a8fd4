// libFuzzer target: MeshBuilder::loadMESHFromBytes on arbitrary bytes, into a fresh and into a filled builder.
#include <cstddef>
#include <cstdint>

#include "fuzz/mesh/fuzzMeshCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MeshBuilder fresh;
  MeshBuilder before = fresh;
  checkLoad(fresh.loadMESHFromBytes(data, size, "input.mesh"), fresh, before, false);

  MeshBuilder filled;
  filled.vertexInputDesc = Mesh::POS_UV;
  filled.addPoint(1, 2, 3);
  filled.addIndice(0, 0, 0);
  before = filled;
  checkLoad(filled.loadMESHFromBytes(data, size, "input.mesh"), filled, before, false);
  return 0;
}
