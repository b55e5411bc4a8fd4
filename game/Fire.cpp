// Fire spread: every step each cell takes heat from its burning neighbours and from fire beyond the left
// and right edges, cools or dries when nothing heats it, and ignites at 1200. Burning cells stay burning.
#include "game/Emberfold.h"

bool Emberfold::raiseTemperature(int cellIndex, int x, int y, int amount) {
  bool heated = false;
  int32_t& t = temperatures[cellIndex];
  if (y > 0 && temperatures[cellIndex - MAP_WIDTH] >= IGNITION_TEMPERATURE) {
    t += amount;
    heated = true;
  }
  if (y <= MAP_HEIGHT - 2 && temperatures[cellIndex + MAP_WIDTH] >= IGNITION_TEMPERATURE) {
    t += amount;
    heated = true;
  }
  if (x > 0) {
    if (temperatures[cellIndex - 1] >= IGNITION_TEMPERATURE) {
      t += amount;
      heated = true;
    }
  } else {
    t += 2 * amount;  // the fire beyond the left edge
    heated = true;
  }
  if (x <= MAP_WIDTH - 2) {
    if (temperatures[cellIndex + 1] >= IGNITION_TEMPERATURE) {
      t += amount;
      heated = true;
    }
  } else {
    t += 2 * amount;  // the fire beyond the right edge
    heated = true;
  }
  return heated;
}

void Emberfold::updateFire() {
  // In place, column by column: a cell that ignites heats the cells visited after it in the same pass.
  for (int x = 0; x < MAP_WIDTH; ++x) {
    for (int y = 0; y < MAP_HEIGHT; ++y) {
      int index = cellIndexOf(vec2i(x, y));
      int32_t t = temperatures[index];
      if (t < RESTING_TEMPERATURE) {
        temperatures[index] = t + 1;  // drying
        raiseTemperature(index, x, y, 1);
      } else if (t < IGNITION_TEMPERATURE) {
        bool heated = raiseTemperature(index, x, y, 1);
        if (!heated) {
          if (temperatures[index] > 0) temperatures[index] -= 1;
        } else if ((tiles[index] == LAUNCH_PAD || tiles[index] == LAUNCH_PAD_STRIPED) &&
                   temperatures[index] >= IGNITION_TEMPERATURE && !launchStarted) {
          launchStarted = true;
          launchTimer = 0.0f;
        }
      }
    }
  }
}
