// The game's busiest state, shared by the frame benchmarks of both back ends so their figures compare:
// the crowd at its cap spread over the open cells, and the fire over the forest and both edges.
#pragma once
#include <time.h>

#include "bench/render/ShaderReady.h"
#include "game/Emberfold.h"

namespace busygame {

// What keeps an initialised game from drawing its frames, or null when nothing does.
inline const char* drawingProblem(const Emberfold& game) {
  const Shader* shaders[] = {&game.tilesShader, &game.particleShader, &game.colorShader, &game.textShader,
                             &game.fixedTextShader};
  for (const Shader* s : shaders)
    if (!benchsetup::shaderReady(*s)) return "a game shader did not build (see standard error)";
  if (!game.fontReadable) return "the game font did not load (see standard error)";
  return nullptr;
}

inline bool noKeys(unsigned char) { return false; }
inline unsigned fixedSeed() { return 99u; }

// CPU time of the calling thread, in seconds.
inline double threadSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

inline void makeBusy(Emberfold& game) {
  game.setMapScores();
  int open[Emberfold::CELL_COUNT];
  int openCount = 0;
  for (int c = 0; c < Emberfold::CELL_COUNT; ++c)
    if (!game.isTileObstacle(static_cast<unsigned>(c)) && game.tiles[c] != Emberfold::LAUNCH_PAD) open[openCount++] = c;
  int k = 0;
  while (game.bonhommeCount < Emberfold::MAX_BONHOMMES && openCount > 0) {
    game.addBonhomme();
    Emberfold::Bonhomme& b = game.bonhommes[game.bonhommeCount - 1];
    int c = open[k++ % openCount];
    b.cell = vec2i(c % Emberfold::MAP_WIDTH, c / Emberfold::MAP_WIDTH);
    game.chooseDirection(b.cell, b.direction);
    if (b.direction == vec2i(0, 0)) b.direction = vec2i(0, -1);
    b.previousDirection = b.direction;
    if (b.stepsThisCell > 0) b.stepCounter = k % b.stepsThisCell;
  }
  for (int c = 0; c < Emberfold::CELL_COUNT; ++c)
    if (game.tiles[c] == Emberfold::TREE) game.temperatures[c] = 1500;
}

}  // namespace busygame
