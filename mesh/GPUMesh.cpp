// GPUMesh: uploads through Renderer, draws through Shader::bound.
#include "mesh/GPUMesh.h"

#include <cstdio>

#include "math/matrixMath.h"
#include "mesh/MeshBuilder.h"
#include "render/Renderer.h"
#include "render/Shader.h"

namespace {

// The three matrices every draw sends to the bound shader.
void sendMatrices(Shader* shader, float* model, float* mv) {
  shader->sendMatrix4x4("modelMat", model);
  // inverseModelMat is the inverse of the model's upper-left 3x3 block, so it holds rotation and
  // scale but no translation; no transpose is applied here.
  float block[9];
  matrix4x4ToMatrix3x3(model, block);
  // In place: a singular block stays as it is.
  inverse3x3(block, block);
  shader->sendMatrix3x3("inverseModelMat", block);
  shader->sendMatrix4x4("mvMat", mv);
}

// Every draw checks this first, so a draw with no shader bound prints one stderr line and draws
// nothing.
bool shaderBound() {
  if (Shader::bound != nullptr) return true;
  std::fprintf(stderr, "mesh: draw with no shader bound; refused\n");
  return false;
}

void uploadGlobalBuilder(GPUMesh& mesh) {
  MeshBuilder& b = MeshBuilder::globalMeshBuilder;
  // Rounds the index count down to whole triangles: 10 indices upload as 9, dropping the trailing
  // partial triangle.
  unsigned indexCount = unsigned(b.indices.size()) / 3 * 3;
  mesh.sendToGPU(b.vertexData.data(), b.getVertexCount(), b.indices.data(), indexCount, b.vertexInputDesc);
}

}  // namespace

void GPUMesh::sendToGPU(float* vertices, unsigned vertexCount, unsigned* indices, unsigned indexCount,
                        Mesh::VertexInputDesc layout) {
  // The renderer's unsigned handles are narrowed to int32_t here and cast back to unsigned when
  // released.
  vertexHandle = int32_t(Renderer::createVertexInputBuffer(vertexCount, vertices, layout));
  indexHandle = int32_t(Renderer::createIndexBuffer(indexCount, indices));
}

void GPUMesh::load(const char* path) {
  // A file that does not load leaves the builder with the previous mesh, which is uploaded again.
  MeshBuilder::globalMeshBuilder.load(path);
  uploadGlobalBuilder(*this);
}

void GPUMesh::loadOffseted(const char* path, vec3f offset) {
  MeshBuilder::globalMeshBuilder.loadOffseted(path, offset);
  uploadGlobalBuilder(*this);
}

void GPUMesh::removeFromGPU() {
  // A mesh that was never uploaded still has vertexHandle 0, so destroying it makes no renderer
  // calls.
  if (vertexHandle == 0) return;
  Renderer::deleteVertexInputBuffer(unsigned(vertexHandle));
  Renderer::deleteIndexBuffer(unsigned(indexHandle));
}

void GPUMesh::render(float* mv) {
  // With the identity as model, inverseModelMat is also the identity and mv goes out unchanged as
  // mvMat.
  float model[16];
  identity(model);
  render(model, mv);
}

void GPUMesh::render(float* model, float* mv) {
  if (!shaderBound()) return;
  sendMatrices(Shader::bound, model, mv);
  Shader::bound->drawIndexed(indexHandle, vertexHandle);
}

void GPUMesh::renderWithPreviousModel(float* mv) {
  float model[16];
  identity(model);
  renderWithPreviousModel(model, mv);
}

void GPUMesh::renderWithPreviousModel(float* model, float* mv) {
  if (!shaderBound()) return;
  sendMatrices(Shader::bound, model, mv);
  // This mesh's handles are not used here, so what gets drawn is whatever the bound shader drew
  // last.
  Shader::bound->drawIndexed();
}
