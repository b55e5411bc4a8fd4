// The frame update: whole fixed steps of 0.004 s from the clamped frame time, the per-frame animations,
// the map camera, Space for a new game, the mouse (hover, press, drag along a row or column, release to
// send a bomber) with cells picked by a ray through the unit quad, and the launch.
#include <cmath>

#include "game/Emberfold.h"
#include "platform/InputManager.h"

void Emberfold::runStep() {
  setMapScores();
  spawnCountdown -= 1;
  if (spawnCountdown <= 0) {
    spawnCountdown = SPAWN_INTERVAL;
    addBonhomme();
  }
  updateBonhommes();
  updateFire();
  updateCanadairs();
}

void Emberfold::prepare(float dt) {
  // A frame time that is not a number or runs backwards counts as no time at all.
  if (!(dt >= 0.0f)) dt = 0.0f;
  if (dt > MAX_FRAME_DT) dt = MAX_FRAME_DT;
  inputManager.pollAll();

  // What earlier frames left over is dropped: the steps only take whole 0.004 s from this frame.
  stepAccumulator = dt;
  while (stepAccumulator > STEP_DURATION) {
    stepAccumulator -= STEP_DURATION;
    runStep();
  }

  animateBonhommes(dt);

  gameWorld.loadIdentityModelView();
  gameWorld.loadIdentityProjection();
  gameWorld.orthographicProjection(0.0f, static_cast<float>(MAP_WIDTH), 0.0f, VIEW_HEIGHT, 1.0f, 100.0f);
  gameWorld.lookAt(cameraEye, cameraCenter, cameraUp);

  // Space starts a new game once per press; nothing else of this frame happens after it.
  if (inputManager.buttonA()) {
    if (!retryHeld) {
      retryHeld = true;
      reset();
      return;
    }
  } else if (retryHeld) {
    retryHeld = false;
  }

  hoveredCell = -1;
  frameDt = dt;
  totalTime += dt;

  bool left = inputManager.mouseLeft();
  if (left && !leftHeld) {
    leftHeld = true;
    pickCells(PICK_PRESS);
  } else if (left && leftHeld) {
    pickCells(PICK_DRAG);
  } else if (!left && leftHeld) {
    leftHeld = false;
    if (!gameOver) dispatchCanadair();
    pressedCell = -1;
    draggedCell = -1;
  } else {
    pickCells(PICK_HOVER);
  }

  updateLaunch(dt);
}

vec3f Emberfold::getRayFromMouse() {
  const vec2f& m = inputManager.mousePosition();
  float wx = static_cast<float>(MAP_WIDTH) * m.x / windowWidth;
  float wy = VIEW_HEIGHT - (windowHeight - m.y) * VIEW_HEIGHT / windowHeight;
  vec3f ray = vec3f(wx, wy, 0.0f) - vec3f(0.0f, 0.0f, 22.0f);
  ray.normalize();
  return ray;
}

void Emberfold::pickCells(PickRule rule) {
  if (rule == PICK_PRESS) pressedCell = -1;
  if (rule == PICK_HOVER) pressedCell = -1;
  // A window without area (minimised) shows no map: nothing lies under the cursor.
  if (!(windowWidth > 0.0f) || !(windowHeight > 0.0f)) return;

  vec3f direction = getRayFromMouse();
  float best = PICK_FAR;

  uint32_t maxWater = 0;
  for (const Canadair& c : canadairs)
    if (c.water > maxWater) maxWater = c.water;
  // With every bomber empty the limit wraps to the largest value: no limit.
  const uint32_t limit = maxWater - 1u;

  for (int x = 0; x < MAP_WIDTH; ++x) {
    for (int y = 0; y < MAP_HEIGHT; ++y) {
      tileObject.position.x = static_cast<float>(x);
      tileObject.position.y = static_cast<float>(y);
      float distance = -1.0f;
      if (!quadBuilder.rayThroughMesh(cameraEye, direction, tileObject.position - tileObject.anchor, tileObject.scale,
                                      tileObject.rotation, &distance))
        continue;
      int index = cellIndexOf(vec2i(x, y));

      if (rule == PICK_HOVER) {
        if (distance < PICK_FAR) hoveredCell = index;  // the last hit in scan order wins
        continue;
      }
      if (!(distance < best)) continue;

      if (rule == PICK_PRESS) {
        best = distance;
        pressedCell = index;
        draggedCell = index;
        selectionStart = vec2i(x, y);
        selectionEnd = vec2i(x, y);
        continue;
      }

      // Drag: the line grows along the start's row or column towards the cursor, never diagonally.
      int c;
      if (x == selectionStart.x || y == selectionStart.y) {
        best = distance;
        draggedCell = index;
        selectionEnd = vec2i(x, y);
        c = x;
      } else if (draggedCell == pressedCell) {
        c = selectionEnd.x;  // still on its first cell: no change
      } else if (selectionStart.x == selectionEnd.x) {
        c = selectionStart.x;
        if (selectionStart.y != selectionEnd.y) selectionEnd.y = y;
      } else {
        selectionEnd.x = x;
        c = x;
      }

      // Never longer than the fullest bomber can serve.
      int64_t dx = static_cast<int64_t>(c) - selectionStart.x;
      int64_t dy = static_cast<int64_t>(selectionEnd.y) - selectionStart.y;
      if (static_cast<uint64_t>(dx < 0 ? -dx : dx) > limit) {
        selectionEnd.x = selectionStart.x + (dx < 0 ? -static_cast<int32_t>(limit) : static_cast<int32_t>(limit));
      } else if (static_cast<uint64_t>(dy < 0 ? -dy : dy) > limit) {
        selectionEnd.y = selectionStart.y + (dy < 0 ? -static_cast<int32_t>(limit) : static_cast<int32_t>(limit));
      }
    }
  }
}
