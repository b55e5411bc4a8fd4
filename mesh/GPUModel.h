// A GPU mesh paired with a texture; neither is owned.
#pragma once

class GPUMesh;
class Texture;

class GPUModel {
 public:
  GPUMesh* mesh = nullptr;
  Texture* texture = nullptr;

  GPUModel() = default;
  GPUModel(GPUMesh* mesh_, Texture* texture_) : mesh(mesh_), texture(texture_) {}
  void init(GPUMesh* mesh_, Texture* texture_) {
    mesh = mesh_;
    texture = texture_;
  }
  void setGPUMesh(GPUMesh* mesh_) { mesh = mesh_; }
  GPUMesh* getGPUMesh() const { return mesh; }
};
