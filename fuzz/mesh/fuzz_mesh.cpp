// libFuzzer target: MeshBuilder::loadMESH on arbitrary bytes, into a fresh and into a filled builder.
#include <cstddef>
#include <cstdint>

#include "fuzz/mesh/fuzzMeshCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = fuzzInputPath(".mesh");
  if (!writeFuzzInput(path, data, size)) return 0;

  MeshBuilder fresh;
  MeshBuilder before = fresh;
  checkLoad(fresh.loadMESH(path.c_str()), fresh, before, false);

  MeshBuilder filled;
  filled.vertexInputDesc = Mesh::POS_UV;
  filled.addPoint(1, 2, 3);
  filled.addIndice(0, 0, 0);
  before = filled;
  checkLoad(filled.loadMESH(path.c_str()), filled, before, false);
  return 0;
}
