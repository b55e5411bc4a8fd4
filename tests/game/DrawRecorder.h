// What a frame of the game draws, sprite by sprite: while a DrawRecorder lives, the GL uniform entry points
// pass through it, and every "mvMat" sent for a draw (or "scale", for the screen-space text shader, which
// takes no matrix) records the bound shader, the texture on unit 0, the model matrix and the last "alpha",
// "color" and "pos" sent. Needs the game window's context; the entry points are put back on destruction.
#pragma once
#include <cmath>
#include <vector>

#include "math/World.h"
#include "math/matrixMath.h"
#include "math/vec2f.h"
#include "math/vec3f.h"
#include "render/Shader.h"
#include "render/Texture.h"
#include "render/gl/gli.h"

namespace gametest {

struct Draw {
  Shader* shader = nullptr;
  Texture* texture = nullptr;
  // The sprite's model matrix: the view of the map camera taken off the model-view matrix sent.
  float model[16] = {};
  float alpha = -1.0f;
  float color[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
  vec3f pos;
  vec3f scale;

  // Where the point (u, v) of the unit quad lands in the map.
  vec2f at(float u, float v) const {
    return vec2f(model[0] * u + model[4] * v + model[12], model[1] * u + model[5] * v + model[13]);
  }
  float width() const { return std::hypot(model[0], model[1]); }
  float height() const { return std::hypot(model[4], model[5]); }
  // Counter-clockwise turn of the quad's x axis, in degrees.
  float angleDegrees() const { return std::atan2(model[1], model[0]) * 57.29578f; }
};

class DrawRecorder {
 public:
  std::vector<Draw> draws;

  explicit DrawRecorder(World& world) : world_(world) {
    active() = this;
    matrix4_ = gli::glUniformMatrix4fv;
    float1_ = gli::glUniform1f;
    float3_ = gli::glUniform3f;
    float4_ = gli::glUniform4f;
    gli::glUniformMatrix4fv = recordMatrix4;
    gli::glUniform1f = recordFloat1;
    gli::glUniform3f = recordFloat3;
    gli::glUniform4f = recordFloat4;
  }
  ~DrawRecorder() {
    gli::glUniformMatrix4fv = matrix4_;
    gli::glUniform1f = float1_;
    gli::glUniform3f = float3_;
    gli::glUniform4f = float4_;
    active() = nullptr;
  }
  DrawRecorder(const DrawRecorder&) = delete;
  DrawRecorder& operator=(const DrawRecorder&) = delete;

 private:
  World& world_;
  float alpha_ = -1.0f;
  float color_[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
  vec3f pos_;
  PFNGLUNIFORMMATRIX4FVPROC matrix4_ = nullptr;
  PFNGLUNIFORM1FPROC float1_ = nullptr;
  PFNGLUNIFORM3FPROC float3_ = nullptr;
  PFNGLUNIFORM4FPROC float4_ = nullptr;

  static DrawRecorder*& active() {
    static DrawRecorder* recorder = nullptr;
    return recorder;
  }
  static bool is(GLint location, const char* name) {
    return Shader::bound != nullptr && location != -1 && Shader::bound->findUniformLocation(name) == location;
  }
  void record(const float* modelView) {
    Draw d;
    d.shader = Shader::bound;
    d.texture = Texture::bound[0];
    if (modelView != nullptr) {
      float inverseView[16], mv[16];
      inverse(inverseView, world_.getMVMat());
      for (int i = 0; i < 16; ++i) mv[i] = modelView[i];
      mulMat(inverseView, mv, d.model);
    }
    d.alpha = alpha_;
    for (int i = 0; i < 4; ++i) d.color[i] = color_[i];
    d.pos = pos_;
    draws.push_back(d);
  }

  static void APIENTRY recordMatrix4(GLint location, GLsizei count, GLboolean transpose, const GLfloat* value) {
    DrawRecorder* r = active();
    if (is(location, "mvMat")) r->record(value);
    r->matrix4_(location, count, transpose, value);
  }
  static void APIENTRY recordFloat1(GLint location, GLfloat v) {
    DrawRecorder* r = active();
    if (is(location, "alpha")) r->alpha_ = v;
    r->float1_(location, v);
  }
  static void APIENTRY recordFloat3(GLint location, GLfloat x, GLfloat y, GLfloat z) {
    DrawRecorder* r = active();
    if (is(location, "pos")) r->pos_ = vec3f(x, y, z);
    if (is(location, "scale")) {
      r->record(nullptr);
      r->draws.back().scale = vec3f(x, y, z);
    }
    r->float3_(location, x, y, z);
  }
  static void APIENTRY recordFloat4(GLint location, GLfloat x, GLfloat y, GLfloat z, GLfloat w) {
    DrawRecorder* r = active();
    if (is(location, "color")) {
      r->color_[0] = x;
      r->color_[1] = y;
      r->color_[2] = z;
      r->color_[3] = w;
    }
    r->float4_(location, x, y, z, w);
  }
};

}  // namespace gametest
