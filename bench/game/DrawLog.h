// What a frame of the game draws, draw by draw, on either back end: the bench programs that link
// DrawLog.cpp have the linker route the Shader's uniform and draw calls and the Renderer's depth and
// blending switches through it (see the --wrap options in CMakeLists.txt), so nothing in the engine
// knows. While `drawlog::recording` is true, every drawIndexed records the bound shader, the texture on
// unit 0, the buffers drawn, the last "mvMat", "alpha", "color", "pos" and "scale" that shader received,
// and the switches as the game last set them.
#pragma once
#include <vector>

#include "math/vec3f.h"

class Shader;
class Texture;

namespace drawlog {

struct Draw {
  Shader* shader = nullptr;
  Texture* texture = nullptr;
  int indexHandle = 0;
  int vertexHandle = 0;
  float modelView[16] = {};
  float alpha = -1.0f;
  float color[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
  vec3f pos;
  vec3f scale;
  bool depthTest = true;
  bool depthMask = true;
  bool maskSetLast = true;  // the mask was switched after the test (the back end may tie the two)
  bool blending = true;
};

// Sets the switches as they were for the draw, in the order the game last set them.
void applySwitches(const Draw& d);

extern bool recording;
extern std::vector<Draw> draws;

}  // namespace drawlog
