// The four water bombers: dispatch over the marked line, the flight one cell every 28 steps with a drop
// on each target, and the refill of one load per second while parked.
#include "game/Emberfold.h"

void Emberfold::dispatchCanadair() {
  int minX = selectionStart.x < selectionEnd.x ? selectionStart.x : selectionEnd.x;
  int maxX = selectionStart.x < selectionEnd.x ? selectionEnd.x : selectionStart.x;
  int minY = selectionStart.y < selectionEnd.y ? selectionStart.y : selectionEnd.y;
  int maxY = selectionStart.y < selectionEnd.y ? selectionEnd.y : selectionStart.y;
  // Bombers fly straight lines only; the selection rules never mark anything else.
  if (minX != maxX && minY != maxY) return;
  uint32_t length = static_cast<uint32_t>((maxX - minX + 1) + (maxY - minY));

  Canadair* chosen = nullptr;
  for (Canadair& c : canadairs) {
    if (!c.flying && c.water >= length) {
      chosen = &c;
      break;
    }
  }
  if (chosen == nullptr) return;
  Canadair& c = *chosen;
  c.flying = true;
  if (selectionStart.x == selectionEnd.x) {
    // A column, or a single cell: flown along the column, passing the start cell first.
    c.cell.x = selectionStart.x;
    c.direction.x = 0;
    if (selectionStart.y < selectionEnd.y) {
      c.cell.y = -1;
      c.direction.y = 1;
    } else {
      c.cell.y = MAP_HEIGHT;
      c.direction.y = -1;
    }
  } else {
    c.cell.y = selectionStart.y;
    c.direction.y = 0;
    if (selectionStart.x < selectionEnd.x) {
      c.cell.x = -1;
      c.direction.x = 1;
    } else {
      c.cell.x = MAP_WIDTH;
      c.direction.x = -1;
    }
  }
  c.targetCount = 0;
  c.startCell = c.cell;
  for (int x = minX; x <= maxX; ++x)
    for (int y = minY; y <= maxY; ++y)
      if (c.targetCount < CANADAIR_TARGET_CAPACITY) c.targets[c.targetCount++] = vec2i(x, y);
}

void Emberfold::updateCanadairs() {
  for (Canadair& c : canadairs) {
    if (c.flying) {
      c.stepCounter += 1;
      if (c.stepCounter > CANADAIR_STEPS_PER_CELL - 1) {
        c.cell = vec2i(c.cell.x + c.direction.x, c.cell.y + c.direction.y);
        c.stepCounter = 0;
      }
      // The flight ends two cells beyond the far edge.
      if ((c.direction.x > 0 && c.cell.x > MAP_WIDTH + 1) || (c.direction.x < 0 && c.cell.x < -2) ||
          (c.direction.y > 0 && c.cell.y > MAP_HEIGHT + 1) || (c.direction.y < 0 && c.cell.y < -2)) {
        c.flying = false;
      }
      if (c.targetCount != 0) {
        for (uint32_t j = 0; j < c.targetCount; ++j) {
          if (c.targets[j] != c.cell) continue;
          c.targetCount -= 1;
          c.targets[j] = c.targets[c.targetCount];
          if (isOnMap(c.cell)) {
            int index = cellIndexOf(c.cell);
            if (temperatures[index] >= IGNITION_TEMPERATURE) tiles[index] = getBurntVersion(tiles[index]);
            temperatures[index] = WET_TEMPERATURE;
          }
          if (c.water > 0) c.water -= 1;
          break;
        }
      }
    } else if (!gameOver) {
      if (c.water > CANADAIR_MAX_WATER - 1) {
        c.water = CANADAIR_MAX_WATER;
      } else {
        c.refillCounter += 1;
        if (c.refillCounter > CANADAIR_REFILL_STEPS - 1) {
          c.refillCounter = 0;
          c.water += 1;
        }
      }
    }
  }
}
