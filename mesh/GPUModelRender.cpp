// The draws of GPUModel and ObjectApp: model matrix on the stack, texture on unit 0, mesh through the
// bound shader.
#include "math/Transform.h"
#include "math/World.h"
#include "math/matrixMath.h"
#include "mesh/GPUMesh.h"
#include "mesh/GPUModel.h"
#include "mesh/ObjectApp.h"
#include "render/Texture.h"

namespace {

// A null texture is skipped, and whatever texture is already on unit 0 stays in use.
void bindTexture(Texture* texture) {
  if (texture != nullptr) texture->bind(0);
}

// model = T * R * S of the transform; modelView = mv * model.
void transformMatrices(const Transform& t, float* mv, float* model, float* modelView) {
  // model is reset to the identity before toMatrix writes into it; modelView = mv * model, so the
  // model transform applies before the view.
  identity(model);
  t.toMatrix(model);
  mulMat(mv, model, modelView);
}

// m = m * R through World's own rotation, so both use the same matrices.
template <class AppendRotation>
void appendRotation(float* m, AppendRotation append) {
  // Copying m into a scratch World's mvMat lets World's own rotation operation do the
  // multiplication; any other World state is discarded.
  World w;
  for (int i = 0; i < 16; ++i) w.mvMat[i] = m[i];
  append(w);
  for (int i = 0; i < 16; ++i) m[i] = w.mvMat[i];
}

}  // namespace

void GPUModel::render(float* mv) {
  bindTexture(texture);
  // With a null mesh the texture is still bound, but nothing is drawn.
  if (mesh) mesh->render(mv);
}

void GPUModel::render(const Transform& t, float* mv) {
  // The Transform overloads pass model separately, so the shader's inverseModelMat follows the
  // transform while mvMat carries mv * model.
  float model[16], modelView[16];
  transformMatrices(t, mv, model, modelView);
  bindTexture(texture);
  if (mesh) mesh->render(model, modelView);
}

void GPUModel::renderWithPreviousTexture(float* mv) {
  if (mesh) mesh->render(mv);
}

void GPUModel::renderWithPreviousTexture(const Transform& t, float* mv) {
  float model[16], modelView[16];
  transformMatrices(t, mv, model, modelView);
  if (mesh) mesh->render(model, modelView);
}

void GPUModel::renderWithPreviousTextureAndPreviousModel(float* mv) {
  if (mesh) mesh->renderWithPreviousModel(mv);
}

void GPUModel::renderWithPreviousTextureAndPreviousModel(const Transform& t, float* mv) {
  float model[16], modelView[16];
  transformMatrices(t, mv, model, modelView);
  if (mesh) mesh->renderWithPreviousModel(model, modelView);
}

void GPUModel::rotX(float angle, float* m) {
  // The lambda captures angle by reference; it runs inside appendRotation, before this call
  // returns.
  appendRotation(m, [&](World& w) { w.rotX(angle); });
}

void GPUModel::rotY(float angle, float* m) {
  appendRotation(m, [&](World& w) { w.rotY(angle); });
}

void GPUModel::rotZ(float angle, float* m) {
  appendRotation(m, [&](World& w) { w.rotZ(angle); });
}

void GPUModel::rotation(float angle, float x, float y, float z, float* m) {
  appendRotation(m, [&](World& w) { w.rotation(angle, x, y, z); });
}

void GPUModel::rotationDegres(float angle, float x, float y, float z, float* m) {
  appendRotation(m, [&](World& w) { w.rotationDegrees(angle, x, y, z); });
}

// Forwards to the free translateMat; the :: prefix keeps this member from calling itself.
void ObjectApp::translateMat(vec3f t, float* m) { ::translateMat(t, m); }

// ObjectApp takes its model matrix from computeModelMatrix rather than from a Transform argument;
// the rest matches GPUModel's Transform draws.
void ObjectApp::render(float* mv) {
  float model[16], modelView[16];
  computeModelMatrix(model);
  mulMat(mv, model, modelView);
  bindTexture(texture);
  if (mesh) mesh->render(model, modelView);
}

void ObjectApp::renderWithPreviousTexture(float* mv) {
  float model[16], modelView[16];
  computeModelMatrix(model);
  mulMat(mv, model, modelView);
  if (mesh) mesh->render(model, modelView);
}

void ObjectApp::renderWithPreviousTextureAndPreviousModel(float* mv) {
  float model[16], modelView[16];
  computeModelMatrix(model);
  mulMat(mv, model, modelView);
  // The matrices are recomputed and sent, but the shader repeats its previous draw, which need not
  // be this object's mesh.
  if (mesh) mesh->renderWithPreviousModel(model, modelView);
}
