// The wrappers behind DrawLog.h. Each takes the member function's `this` as its first argument, as the
// member call passes it, and hands the call on to the real function unchanged.
#include "bench/game/DrawLog.h"

#include <cstring>

#include "render/Renderer.h"
#include "render/Shader.h"
#include "render/Texture.h"

namespace drawlog {

bool recording = false;
std::vector<Draw> draws;

namespace {

// The uniforms each shader received last, as the shader keeps them between draws.
struct Sent {
  Shader* shader = nullptr;
  Draw last;
};
// One entry per shader ever seen, found by linear search and never cleared, so values carry over
// between frames as the shader itself keeps them.
std::vector<Sent> sent;
// The switches as the game last set them.
Draw switches;

// Finds or appends the shader's entry; the returned reference holds only until another shader is
// appended, since push_back may move the entries.
Draw& lastOf(Shader* shader) {
  for (Sent& s : sent)
    if (s.shader == shader) return s.last;
  sent.push_back(Sent());
  sent.back().shader = shader;
  return sent.back().last;
}

// Tracks each shader's buffers even while not recording, so a recorded frame still knows values
// sent in earlier frames; handles of 0 and 0 come from drawIndexed() without arguments and keep
// the buffers of that shader's last explicit draw.
void record(Shader* shader, int indexHandle, int vertexHandle) {
  Draw& last = lastOf(shader);
  if (indexHandle != 0 || vertexHandle != 0) {
    last.indexHandle = indexHandle;
    last.vertexHandle = vertexHandle;
  }
  if (!recording) return;
  // Starts from the shader's remembered uniforms and buffers, then adds the switches and the
  // texture on unit 0 as they stand at this draw.
  Draw d = last;
  d.depthTest = switches.depthTest;
  d.depthMask = switches.depthMask;
  d.maskSetLast = switches.maskSetLast;
  d.blending = switches.blending;
  d.shader = shader;
  d.texture = Texture::bound[0];
  draws.push_back(d);
}

}  // namespace

void applySwitches(const Draw& d) {
  // Replays the game's order: when the mask was set last, the test goes first and the mask second,
  // so a back end that ties the two ends in the same state as during the game.
  if (d.maskSetLast) {
    Renderer::enableDepthTest(d.depthTest);
    Renderer::enableDepthMask(d.depthMask);
  } else {
    Renderer::enableDepthMask(d.depthMask);
    Renderer::enableDepthTest(d.depthTest);
  }
  Renderer::enableBlending(d.blending);
}

}  // namespace drawlog

extern "C" {
void __real__ZN6Shader13sendMatrix4x4EPKcPf(Shader* s, const char* name, float* m);
void __real__ZN6Shader9sendFloatEPKcf(Shader* s, const char* name, float v);
void __real__ZN6Shader12sendVector3DEPKc5vec3f(Shader* s, const char* name, vec3f v);
void __real__ZN6Shader12sendVector4DEPKcPf(Shader* s, const char* name, float* v);
void __real__ZN6Shader11drawIndexedEii(Shader* s, int indexHandle, int vertexHandle);
void __real__ZN6Shader11drawIndexedEv(Shader* s);
void __real__ZN8Renderer15enableDepthTestEb(bool on);
void __real__ZN8Renderer15enableDepthMaskEb(bool on);
void __real__ZN8Renderer14enableBlendingEb(bool on);

void __wrap__ZN8Renderer15enableDepthTestEb(bool on) {
  drawlog::switches.depthTest = on;
  // Setting the test after the mask flips the recorded order; setting the mask flips it back.
  drawlog::switches.maskSetLast = false;
  __real__ZN8Renderer15enableDepthTestEb(on);
}
void __wrap__ZN8Renderer15enableDepthMaskEb(bool on) {
  drawlog::switches.depthMask = on;
  drawlog::switches.maskSetLast = true;
  __real__ZN8Renderer15enableDepthMaskEb(on);
}
void __wrap__ZN8Renderer14enableBlendingEb(bool on) {
  drawlog::switches.blending = on;
  __real__ZN8Renderer14enableBlendingEb(on);
}

void __wrap__ZN6Shader13sendMatrix4x4EPKcPf(Shader* s, const char* name, float* m) {
  // Only the "mvMat" matrix is kept; any other matrix passes through unrecorded.
  if (std::strcmp(name, "mvMat") == 0) std::memcpy(drawlog::lastOf(s).modelView, m, sizeof(float) * 16);
  __real__ZN6Shader13sendMatrix4x4EPKcPf(s, name, m);
}
void __wrap__ZN6Shader9sendFloatEPKcf(Shader* s, const char* name, float v) {
  if (std::strcmp(name, "alpha") == 0) drawlog::lastOf(s).alpha = v;
  __real__ZN6Shader9sendFloatEPKcf(s, name, v);
}
void __wrap__ZN6Shader12sendVector3DEPKc5vec3f(Shader* s, const char* name, vec3f v) {
  if (std::strcmp(name, "pos") == 0) drawlog::lastOf(s).pos = v;
  if (std::strcmp(name, "scale") == 0) drawlog::lastOf(s).scale = v;
  __real__ZN6Shader12sendVector3DEPKc5vec3f(s, name, v);
}
void __wrap__ZN6Shader12sendVector4DEPKcPf(Shader* s, const char* name, float* v) {
  if (std::strcmp(name, "color") == 0) std::memcpy(drawlog::lastOf(s).color, v, sizeof(float) * 4);
  __real__ZN6Shader12sendVector4DEPKcPf(s, name, v);
}
// Recorded before the real call, so the entry holds the state the draw was issued with.
void __wrap__ZN6Shader11drawIndexedEii(Shader* s, int indexHandle, int vertexHandle) {
  drawlog::record(s, indexHandle, vertexHandle);
  __real__ZN6Shader11drawIndexedEii(s, indexHandle, vertexHandle);
}
void __wrap__ZN6Shader11drawIndexedEv(Shader* s) {
  drawlog::record(s, 0, 0);
  __real__ZN6Shader11drawIndexedEv(s);
}
}
