// rayThroughMesh against the unit quad, alone and over a 21 x 10 map of placed cells (one picking frame).
#include <benchmark/benchmark.h>

#include "mesh/MeshBuilder.h"

namespace {

MeshBuilder quad() {
  MeshBuilder b;
  b.vertexInputDesc = Mesh::POS_UV;
  b.addPoint(-0.5f, -0.5f, 0);
  b.addPoint(0.5f, -0.5f, 0);
  b.addPoint(0.5f, 0.5f, 0);
  b.addPoint(-0.5f, 0.5f, 0);
  b.addIndice(0, 1, 2);
  b.addIndice(0, 2, 3);
  return b;
}

void BM_RayQuadHit(benchmark::State& state) {
  MeshBuilder b = quad();
  vec3f origin(0.1f, 0.2f, 5), direction(0, 0, -1), position(0, 0, 0), scale(1, 1, 1);
  Quaternion rotation;
  float d;
  for (auto _ : state) {
    benchmark::DoNotOptimize(b.rayThroughMesh(origin, direction, position, scale, rotation, &d));
    benchmark::DoNotOptimize(d);
  }
}
BENCHMARK(BM_RayQuadHit);

// The game's picking: the cursor ray against the quad placed on each of the 210 cells.
void BM_RayMapPick(benchmark::State& state) {
  MeshBuilder b = quad();
  vec3f origin(7.3f, 4.6f, 10), direction(0.01f, -0.02f, -1), scale(1, 1, 1);
  Quaternion rotation;
  for (auto _ : state) {
    int picked = -1;
    for (int y = 0; y < 10; y++) {
      for (int x = 0; x < 21; x++) {
        float d;
        if (b.rayThroughMesh(origin, direction, vec3f((float)x, (float)y, 0), scale, rotation, &d)) picked = y * 21 + x;
      }
    }
    benchmark::DoNotOptimize(picked);
  }
  state.SetItemsProcessed(state.iterations() * 210);
}
BENCHMARK(BM_RayMapPick);

}  // namespace
