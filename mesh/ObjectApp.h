// A GPU model placed in the world: the mesh point at `anchor` lands on `position`, and scale and
// rotation happen about it (v -> position + R(S(v - anchor))).
#pragma once
#include "math/Quaternion.h"
#include "math/vec3f.h"
#include "mesh/GPUModel.h"

class ObjectApp : public GPUModel {
 public:
  vec3f position;
  vec3f scale = vec3f(1.0f, 1.0f, 1.0f);
  Quaternion rotation;
  vec3f anchor;

  ObjectApp() = default;
  ObjectApp(float x, float y, float z, GPUMesh* mesh_, Texture* texture_)
      : GPUModel(mesh_, texture_), position(x, y, z) {}
  // Sets position, mesh and texture; scale, rotation and anchor keep their values.
  void init(float x, float y, float z, GPUMesh* mesh_, Texture* texture_) {
    position = vec3f(x, y, z);
    GPUModel::init(mesh_, texture_);
  }
  void setAnchor(float x, float y, float z) { anchor = vec3f(x, y, z); }
  void setScale(float x, float y, float z) { scale = vec3f(x, y, z); }
  void setObject3D(GPUMesh* mesh_) { mesh = mesh_; }
  GPUMesh* getObject3D() const { return mesh; }

  // model = T(position) * R(rotation) * S(scale) * T(-anchor).
  void computeModelMatrix(float* model) const;
  // m = m * T(t).
  static void translateMat(vec3f t, float* m);

  // Binds the texture on unit 0 and draws the mesh with the model matrix above and mv * model.
  void render(float* mv);
  // The same without binding the texture.
  void renderWithPreviousTexture(float* mv);
  // The same without binding, repeating the bound shader's previous draw.
  void renderWithPreviousTextureAndPreviousModel(float* mv);
};
