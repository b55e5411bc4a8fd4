// libFuzzer target: MeshBuilder::loadJSONFromBytes on arbitrary bytes, with a fresh builder and with filled
// builders of layouts POS_UV_COLOR_NORMAL, POS_UV and POS.
#include <cstddef>
#include <cstdint>

#include "fuzz/mesh/fuzzMeshCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  MeshBuilder fresh;
  MeshBuilder before = fresh;
  bool loaded = fresh.loadJSONFromBytes(text, size, "input.json");
  checkLoad(loaded, fresh, before, false);

  const Mesh::VertexInputDesc layouts[] = {Mesh::POS_UV_COLOR_NORMAL, Mesh::POS_UV, Mesh::POS};
  for (Mesh::VertexInputDesc layout : layouts) {
    MeshBuilder b;
    b.vertexInputDesc = layout;
    for (int i = 0; i < 4; i++) b.addPoint((float)i, 1, 2);
    b.addIndice(0, 1, 2);
    before = b;
    bool ok = b.loadJSONFromBytes(text, size, "input.json");
    if (ok != loaded) __builtin_trap();  // the layout never changes whether a file is accepted
    checkLoad(ok, b, before, false);
    if (b.vertexInputDesc != layout) __builtin_trap();
  }
  return 0;
}
