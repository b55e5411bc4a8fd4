// The parts of the application contract that belong to assets and drawing. Loading, the viewport and
// the drawing itself come with the rendering back end; what needs no GPU is done here already.
#include "game/Emberfold.h"

bool Emberfold::init() {
  leftHeld = false;
  retryHeld = false;
  tileIsObstacle[GRASS] = false;
  tileIsObstacle[BURNT_GRASS] = false;
  tileIsObstacle[TREE] = true;
  tileIsObstacle[BURNT_TREE] = true;
  tileIsObstacle[LAUNCH_PAD] = false;
  tileIsObstacle[LAUNCH_PAD_STRIPED] = false;
  // Textures, quad.mesh, the drawable objects' meshes and the shaders are loaded here by the rendering
  // back end; until then the in-memory quad serves picking.
  cameraEye = vec3f(-0.5f, -0.5f, 22.0f);
  cameraCenter = vec3f(-0.5f, -0.5f, 0.0f);
  cameraUp = vec3f(0.0f, 1.0f, 0.0f);
  reset();
  // The fonts are primed here once the text module is in.
  return true;
}

void Emberfold::onResize(int width, int height) {
  // The renderer's viewport follows here once the rendering back end is in.
  windowWidth = static_cast<float>(width);
  windowHeight = static_cast<float>(height);
}

void Emberfold::render() {
  // Drawn by the rendering back end (map, fire, inhabitants, bombers, rocket, smoke, gauges, texts).
}

void Emberfold::shutdown() {}
