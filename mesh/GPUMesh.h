// A mesh uploaded through the renderer: one vertex-input handle and one index-buffer handle. Draws go
// through the bound shader, which receives "modelMat", "inverseModelMat" and "mvMat" before each draw.
#pragma once
#include <cstdint>

#include "math/vec3f.h"
#include "mesh/Mesh.h"

class GPUMesh {
 public:
  // Both 0 until the first upload; a vertexHandle of 0 means "nothing to release" to removeFromGPU, so
  // the renderer's very first vertex buffer is never released through it.
  int32_t vertexHandle = 0;
  int32_t indexHandle = 0;

  GPUMesh() = default;
  ~GPUMesh() { removeFromGPU(); }
  GPUMesh(const GPUMesh&) = delete;
  GPUMesh& operator=(const GPUMesh&) = delete;

  // New handles on every call; release the old ones first with removeFromGPU.
  void sendToGPU(float* vertices, unsigned vertexCount, unsigned* indices, unsigned indexCount,
                 Mesh::VertexInputDesc layout);
  // Loads the file into MeshBuilder::globalMeshBuilder and uploads what it holds (whole triangles only).
  void load(const char* path);
  // The same with the file's positions moved by offset.
  void loadOffseted(const char* path, vec3f offset);
  // Releases both handles to the renderer; the handles keep their values.
  void removeFromGPU();

  // Draws with the identity as model matrix.
  void render(float* mv);
  void render(float* model, float* mv);
  // Sends the same matrices, then repeats the bound shader's previous draw.
  void renderWithPreviousModel(float* mv);
  void renderWithPreviousModel(float* model, float* mv);
};
