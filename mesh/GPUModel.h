// A GPU mesh paired with a texture; neither is owned. The draws (in GPUModelRender.cpp) bind the texture
// on unit 0 and draw the mesh through the bound shader.
#pragma once

struct Transform;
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

  // Binds the texture on unit 0 and draws the mesh with the identity as model matrix.
  void render(float* mv);
  // model = T(t.translation) * R(t.rotation) * S(t.scale); draws with model and mv * model.
  void render(const Transform& t, float* mv);
  // The same without binding the texture: the texture bound last stays in use.
  void renderWithPreviousTexture(float* mv);
  void renderWithPreviousTexture(const Transform& t, float* mv);
  // The same without binding, repeating the bound shader's previous draw.
  void renderWithPreviousTextureAndPreviousModel(float* mv);
  void renderWithPreviousTextureAndPreviousModel(const Transform& t, float* mv);

  // m = m * R, with the rotation matrices of World's operations of the same names (radians, except
  // rotationDegres).
  static void rotX(float angle, float* m);
  static void rotY(float angle, float* m);
  static void rotZ(float angle, float* m);
  static void rotation(float angle, float x, float y, float z, float* m);
  static void rotationDegres(float angle, float x, float y, float z, float* m);
};
