// Construction of the game object and the start of a game: the one map, its edge fires, the fire looks
// and the reset of every per-game member. Relies on the C library generator only for looks.
#include <cstdlib>
#include <ctime>

#include "game/Emberfold.h"

static unsigned currentTimeSeed() { return static_cast<unsigned>(std::time(nullptr)); }

Emberfold::SeedSource Emberfold::randomSeedSource = currentTimeSeed;

Emberfold::Emberfold() {
  clientWindowEventHandler.application = this;
  // Only trees and burnt trees stand in the way. init sets the same table; having it from the start lets
  // a game run without assets.
  tileIsObstacle[GRASS] = false;
  tileIsObstacle[BURNT_GRASS] = false;
  tileIsObstacle[TREE] = true;
  tileIsObstacle[BURNT_TREE] = true;
  tileIsObstacle[LAUNCH_PAD] = false;
  tileIsObstacle[LAUNCH_PAD_STRIPED] = false;

  // The camera and the sprites' placement need no GPU either; init adds meshes and textures.
  cameraEye = vec3f(-0.5f, -0.5f, 22.0f);
  cameraCenter = vec3f(-0.5f, -0.5f, 0.0f);
  cameraUp = vec3f(0.0f, 1.0f, 0.0f);
  tileObject.setAnchor(0.5f, 0.5f, 0.0f);
  bonhommeObject.setScale(0.25f, 0.5f, 1.0f);
  bonhommeObject.setAnchor(0.5f, 0.0f, 0.0f);
  armObject.setScale(0.0908203125f, 0.3671875f, 1.0f);
  armObject.setAnchor(0.5f, 0.875f, 0.0f);
  backdrop.position = vec3f(-100.0f, -100.0f, -1.0f);
  backdrop.setScale(1280.0f, 720.0f, 1.0f);
  rocket.setScale(3.0f, 4.66796875f, 1.0f);
  rocket.setAnchor(0.5f, 0.0f, 0.0f);
  smokeObject.setAnchor(0.5f, 0.5f, 0.0f);
  gaugeBar.setAnchor(0.0f, 0.5f, 0.0f);

  // The same square quad.mesh holds; picking needs it before (and without) any file.
  buildUnitQuad(quadBuilder);
}

Emberfold::TileType Emberfold::getBurntVersion(TileType type) {
  if (type == GRASS) return BURNT_GRASS;
  if (type == TREE) return BURNT_TREE;
  return type;
}

bool Emberfold::isTileObstacle(unsigned cellIndex) const {
  if (cellIndex >= static_cast<unsigned>(CELL_COUNT)) return true;
  unsigned kind = static_cast<unsigned>(tiles[cellIndex]);
  if (kind < TILE_TYPE_COUNT && tileIsObstacle[kind]) return true;
  return temperatures[cellIndex] >= IGNITION_TEMPERATURE;
}

void Emberfold::defaultMap() {
  pseudoRandomIndexA = 962;
  pseudoRandomIndexB = 965;
  pseudoRandomIndexC = 15;

  for (int i = 0; i < CELL_COUNT; ++i) {
    tiles[i] = GRASS;
    temperatures[i] = RESTING_TEMPERATURE;
  }
  for (int x = 0; x < MAP_WIDTH; ++x) tiles[cellIndexOf(vec2i(x, 0))] = TREE;
  for (int y = 0; y < MAP_HEIGHT; ++y) {
    tiles[cellIndexOf(vec2i(0, y))] = TREE;
    tiles[cellIndexOf(vec2i(MAP_WIDTH - 1, y))] = TREE;
  }

  spawnCell = vec2i(5, 9);
  targetCell = vec2i(14, 2);

  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx)
      tiles[cellIndexOf(vec2i(targetCell.x + dx, targetCell.y + dy))] = LAUNCH_PAD_STRIPED;
  tiles[cellIndexOf(targetCell)] = LAUNCH_PAD;

  // The forest block right of the spawn cell, above the pad.
  for (int y = targetCell.y + 3; y < MAP_HEIGHT; ++y)
    for (int x = spawnCell.x + 2; x < MAP_WIDTH - 1; ++x) tiles[cellIndexOf(vec2i(x, y))] = TREE;

  std::srand(randomSeedSource());

  // Edge fires: the table's draws make every game start with the same fires.
  for (int x = 0; x < MAP_WIDTH; ++x) {
    for (int y = 0; y < MAP_HEIGHT; ++y) {
      if (x != 0 && x != MAP_WIDTH - 1) continue;
      uint32_t value = drawPseudoRandom(pseudoRandomIndexA);
      if (value % 3u != 0u) temperatures[cellIndexOf(vec2i(x, y))] = IGNITION_TEMPERATURE;
    }
  }
}

void Emberfold::initFireTextureIndices() {
  std::srand(randomSeedSource());
  for (int x = 0; x < MAP_WIDTH; ++x) {
    for (int y = 0; y < MAP_HEIGHT; ++y) {
      (void)std::rand();
      int value = std::rand();
      fireAnimationPhases[cellIndexOf(vec2i(x, y))] = static_cast<float>(value % 30) / 10.0f;
    }
  }
}

void Emberfold::reset() {
  defaultMap();
  rocket.position.x = static_cast<float>(targetCell.x);
  rocket.position.y = static_cast<float>(targetCell.y) - 1.25f;
  initFireTextureIndices();
  pressedCell = -1;
  draggedCell = -1;
  savedCount = 0;
  bonhommeCount = 0;
  burningBonhommeCount = 0;
  spawnCountdown = SPAWN_INTERVAL;
  for (Bonhomme& b : bonhommes) {
    b.direction = vec2i(0, -1);
    b.previousDirection = vec2i(0, -1);
  }
  for (Canadair& c : canadairs) {
    c.flying = false;
    c.water = CANADAIR_MAX_WATER;
  }
  for (SmokeParticle& p : smokeParticles) p.birthTime = -10000.0f;
  gameOver = false;
  launchStarted = false;
  smokeAccumulator = 0.0f;
}
