// The unit square every sprite is drawn with, built in memory with the vertices quad.mesh holds:
// corners (0, 0) to (1, 1) at z = 0, texture coordinates equal to x and y, white, facing +z.
#include "game/Emberfold.h"

void buildUnitQuad(MeshBuilder& builder) {
  builder.reset();
  builder.vertexInputDesc = Mesh::POS_UV_COLOR_NORMAL;
  const float corners[4][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};
  for (int i = 0; i < 4; ++i) {
    builder.addPoint(corners[i][0], corners[i][1], 0.0f);
    builder.setTexCoords(i, corners[i][0], corners[i][1]);
    builder.setColor(i, 1.0f, 1.0f, 1.0f);
    builder.setNormal(i, 0.0f, 0.0f, 1.0f);
  }
  builder.addIndice(0, 1, 2);
  builder.addIndice(0, 2, 3);
}
