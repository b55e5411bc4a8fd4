// The inhabitants: spawning, the distance field to the launch pad, the direction choice, the walk from
// cell to cell along lanes, saving, burning, arm swings, burning runs and the position inside a cell.
// Gameplay choices come from the fixed table (cursors A, B, C); the C library generator only varies looks.
#include <cmath>
#include <cstdlib>

#include "game/Emberfold.h"

namespace {

vec2i operator+(vec2i a, vec2i b) { return vec2i(a.x + b.x, a.y + b.y); }
vec2i negated(vec2i a) { return vec2i(-a.x, -a.y); }
const vec2i NO_DIRECTION(0, 0);

int clampToCell(int v) { return v < -127 ? -127 : (v > 127 ? 127 : v); }

// The entry point of a walker going in direction `direction` with lane `lane`, on the edge it comes in by.
vec2i entryFromLane(vec2i direction, int lane) {
  if (direction.y > 0) return vec2i(-lane, -127);
  if (direction.y < 0) return vec2i(lane, 127);
  if (direction.x > 0) return vec2i(-127, lane);
  return vec2i(127, -lane);
}

// One arm swing between 60 and 150 degrees; a step that would leave the range is mirrored.
void swingArm(float& angle, float& direction, float speed, float dt) {
  float next = angle + speed * direction * dt;
  if ((next > 150.0f && direction > 0.0f) || (next < 60.0f && direction < 0.0f)) {
    angle = angle - speed * direction * dt;
    direction = -direction;
  } else {
    angle = next;
  }
}

}  // namespace

void Emberfold::addBonhomme() {
  if (bonhommeCount >= MAX_BONHOMMES) return;
  Bonhomme& b = bonhommes[bonhommeCount];
  uint32_t v = drawPseudoRandom(pseudoRandomIndexA);
  b.lane = static_cast<int8_t>(static_cast<int>(v % 255u) - 127);
  b.entry = vec2i(b.lane, 127);
  b.cell = spawnCell;
  b.position = vec2f(static_cast<float>(b.cell.x) + static_cast<float>(b.entry.x) / 255.0f,
                     static_cast<float>(b.cell.y) + static_cast<float>(b.entry.y) / 255.0f);
  b.variant = std::rand() & 1;
  b.armSpeed = 500.0f + static_cast<float>(std::rand() % 30);
  v = drawPseudoRandom(pseudoRandomIndexA);
  b.baseSteps = 120 + static_cast<int32_t>(v % 80u);
  b.stepsThisCell = b.baseSteps;
  b.direction = vec2i(0, -1);
  b.previousDirection = vec2i(0, -1);
  b.stepCounter = 0;
  b.armAngle = 60.0f;
  b.armDirection = 1.0f;
  bonhommeCount += 1;
}

void Emberfold::setMapScores() {
  for (int i = 0; i < CELL_COUNT; ++i) scores[i] = UNREACHABLE_SCORE;
  if (!isOnMap(targetCell)) return;
  scores[cellIndexOf(targetCell)] = 0;

  int frontiers[2][CELL_COUNT];
  int frontierSize = 0;
  const vec2i firstRing[4] = {vec2i(-1, 0), vec2i(1, 0), vec2i(0, -1), vec2i(0, 1)};
  for (const vec2i& d : firstRing) {
    vec2i n = targetCell + d;
    if (!isOnMap(n)) continue;
    scores[cellIndexOf(n)] = 1;
    frontiers[0][frontierSize++] = cellIndexOf(n);
  }

  int current = 0;
  int32_t level = 2;
  while (frontierSize > 0) {
    int nextSize = 0;
    int* next = frontiers[1 - current];
    for (int f = 0; f < frontierSize; ++f) {
      int index = frontiers[current][f];
      int x = index % MAP_WIDTH;
      int y = index / MAP_WIDTH;
      int neighbours[4];
      int count = 0;
      if (x > 0) neighbours[count++] = index - 1;
      if (x <= MAP_WIDTH - 2) neighbours[count++] = index + 1;
      if (y > 0) neighbours[count++] = index - MAP_WIDTH;
      if (y <= MAP_HEIGHT - 2) neighbours[count++] = index + MAP_WIDTH;
      for (int k = 0; k < count; ++k) {
        int n = neighbours[k];
        if (scores[n] != UNREACHABLE_SCORE || isTileObstacle(static_cast<unsigned>(n))) continue;
        scores[n] = level;
        next[nextSize++] = n;
      }
    }
    frontierSize = nextSize;
    current = 1 - current;
    level += 1;
  }
}

void Emberfold::chooseDirection(vec2i cell, vec2i& direction) {
  vec2i candidates[4];
  int32_t candidateScores[4];
  unsigned count = 0;
  const vec2i ways[4] = {vec2i(-1, 0), vec2i(1, 0), vec2i(0, -1), vec2i(0, 1)};
  for (const vec2i& w : ways) {
    vec2i n = cell + w;
    if (!isOnMap(n)) continue;
    int index = cellIndexOf(n);
    if (isTileObstacle(static_cast<unsigned>(index))) continue;
    candidates[count] = w;
    candidateScores[count] = scores[index];
    ++count;
  }

  // Shut in on all four sides: stay and tremble; the choice is made again after a cell's worth of steps.
  if (count == 0) {
    direction = NO_DIRECTION;
    return;
  }

  // Once the rocket is leaving nobody can be saved: wander at random.
  if (launchStarted) {
    direction = candidates[drawPseudoRandom(pseudoRandomIndexB) % count];
    return;
  }

  int32_t best = candidateScores[0];
  for (unsigned i = 1; i < count; ++i)
    if (candidateScores[i] < best) best = candidateScores[i];
  vec2i tied[4];
  unsigned tiedCount = 0;
  for (unsigned i = 0; i < count; ++i)
    if (candidateScores[i] == best) tied[tiedCount++] = candidates[i];

  int32_t own = isOnMap(cell) ? scores[cellIndexOf(cell)] : UNREACHABLE_SCORE;
  if (best <= own)
    direction = tied[drawPseudoRandom(pseudoRandomIndexB) % tiedCount];
  else
    direction = tied[drawPseudoRandom(pseudoRandomIndexC) % tiedCount];
}

vec2i Emberfold::computeNextCellStartPosition(vec2i entry, vec2i from, vec2i to, signed char& lane) const {
  bool fromHorizontal = from.x != 0 && from.y == 0;
  bool fromVertical = from.y != 0 && from.x == 0;
  if (fromHorizontal && to == vec2i(0, -1)) return vec2i(lane, 127);
  if (fromHorizontal && to == vec2i(0, 1)) return vec2i(-lane, -127);
  if (fromVertical && to == vec2i(-1, 0)) return vec2i(127, -lane);
  if (fromVertical && to == vec2i(1, 0)) return vec2i(-127, lane);
  return entry;
}

void Emberfold::advanceBonhomme(unsigned index) {
  Bonhomme& b = bonhommes[index];
  b.stepCounter += 1;
  if (b.stepCounter < b.stepsThisCell) return;

  if (b.direction == NO_DIRECTION) {
    // Standing still in its cell: it keeps the cell and the way it came in, and looks for a way out again.
    b.stepCounter = 0;
  } else {
    if (b.direction != b.previousDirection) {
      b.entry = computeNextCellStartPosition(b.entry, b.previousDirection, b.direction, b.lane);
      if (b.direction == negated(b.previousDirection)) {
        b.lane = static_cast<int8_t>(-b.lane);
        b.entry = entryFromLane(b.direction, b.lane);
      }
    }
    b.cell = b.cell + b.direction;
    b.stepCounter = 0;
    b.previousDirection = b.direction;
  }

  chooseDirection(b.cell, b.direction);
  b.stepsThisCell = b.baseSteps;

  if (b.direction != b.previousDirection && b.direction != NO_DIRECTION) {
    // Turning in this cell: the time follows the length of the way through it.
    vec2i s = computeNextCellStartPosition(b.entry, b.previousDirection, b.direction, b.lane);
    int32_t d = std::abs(b.direction.x * 255 + s.x - b.entry.x) + std::abs(b.direction.y * 255 + s.y - b.entry.y);
    if (d <= 255)
      b.stepsThisCell = d / 2 + d / 3;
    else
      b.stepsThisCell = (d / (b.baseSteps + b.baseSteps / 4)) * b.stepsThisCell;
  }
}

void Emberfold::saveBonhomme(unsigned index) {
  (void)index;
  savedCount += 1;
}

void Emberfold::burnBonhomme(unsigned index) {
  // With every burning slot taken the record is dropped; the walker still leaves.
  if (burningBonhommeCount >= MAX_BURNING_BONHOMMES) return;
  const Bonhomme& w = bonhommes[index];
  BurningBonhomme& b = burningBonhommes[burningBonhommeCount];
  b.position = w.position;
  int r1 = std::rand();
  int r2 = std::rand();
  b.velocity = vec2f(static_cast<float>(r2 % 200 - 100) / 100.0f, static_cast<float>(r1 % 200 - 100) / 100.0f);
  b.lifetime = static_cast<float>(std::rand() % 150) / 150.0f + 4.0f;
  b.variant = w.variant;
  b.runSpeed = static_cast<float>(w.stepsThisCell) * 0.004f;
  b.armSpeed = 1.5f * w.armSpeed;
  b.armAngle = w.armAngle;
  b.armDirection = w.armDirection;
  burningBonhommeCount += 1;
}

void Emberfold::updateBonhommes() {
  bool leaving[MAX_BONHOMMES];
  uint32_t count = bonhommeCount;
  for (uint32_t i = 0; i < count; ++i) {
    leaving[i] = false;
    advanceBonhomme(i);
    const Bonhomme& b = bonhommes[i];
    if (!isOnMap(b.cell)) continue;
    int index = cellIndexOf(b.cell);
    if (temperatures[index] >= IGNITION_TEMPERATURE) {
      burnBonhomme(i);
      leaving[i] = true;
    } else if (tiles[index] == LAUNCH_PAD && !launchStarted) {
      saveBonhomme(i);
      leaving[i] = true;
    }
  }
  // From the top down, so the last live entry moved into a freed slot is always one that stays.
  for (uint32_t i = count; i-- > 0;) {
    if (!leaving[i]) continue;
    bonhommeCount -= 1;
    bonhommes[i] = bonhommes[bonhommeCount];
  }
}

void Emberfold::animateBonhommes(float dt) {
  for (uint32_t i = 0; i < bonhommeCount; ++i) {
    Bonhomme& b = bonhommes[i];
    swingArm(b.armAngle, b.armDirection, b.armSpeed, dt);
  }

  bool leaving[MAX_BURNING_BONHOMMES];
  uint32_t count = burningBonhommeCount;
  for (uint32_t i = 0; i < count; ++i) {
    BurningBonhomme& b = burningBonhommes[i];
    if (b.lifetime < 1.0f) {
      b.armAngle = 150.0f;  // arms raised for the last second, standing still
    } else {
      b.position = b.position + b.velocity * (dt * b.runSpeed);
      if (b.position.x + 0.5f < 0.0f || b.position.x + 0.5f >= static_cast<float>(MAP_WIDTH) ||
          b.position.y + 0.5f < 0.0f || b.position.y + 0.5f >= static_cast<float>(MAP_HEIGHT)) {
        b.velocity = vec2f(-b.velocity.x, -b.velocity.y);
      }
      swingArm(b.armAngle, b.armDirection, b.armSpeed, dt);
    }
    b.lifetime -= dt;
    leaving[i] = b.lifetime <= 0.0f;
  }
  for (uint32_t i = count; i-- > 0;) {
    if (!leaving[i]) continue;
    burningBonhommeCount -= 1;
    burningBonhommes[i] = burningBonhommes[burningBonhommeCount];
  }
}

vec3f Emberfold::computeRotationCenter(vec2i from, vec2i to) const {
  bool perpendicular = from.x * to.x + from.y * to.y == 0;
  if (perpendicular) return vec3f(static_cast<float>(to.x), static_cast<float>(to.y), 0.0f);
  return vec3f(0.0f, 0.0f, 0.0f);
}

Quaternion Emberfold::computeRotation(vec2i from, vec2i to) const {
  const float h = 0.70710677f;
  bool counterClockwise = (from == vec2i(-1, 0) && to == vec2i(0, -1)) || (from == vec2i(1, 0) && to == vec2i(0, 1)) ||
                          (from == vec2i(0, -1) && to == vec2i(1, 0)) || (from == vec2i(0, 1) && to == vec2i(-1, 0));
  return Quaternion(0.0f, 0.0f, counterClockwise ? h : -h, h);
}

vec2f Emberfold::updateBonhommePosition(unsigned index) {
  Bonhomme& b = bonhommes[index];
  const float cellX = static_cast<float>(b.cell.x);
  const float cellY = static_cast<float>(b.cell.y);
  // A corner crossing can take no step at all; it is then drawn at its exit point.
  float t = 1.0f;
  if (b.stepsThisCell != 0) {
    float steps = static_cast<float>(b.stepsThisCell);
    t = static_cast<float>(b.stepCounter) / steps + stepAccumulator * steps / 249.99998f;
  }
  vec2f start(cellX + static_cast<float>(b.entry.x) / 255.0f, cellY + static_cast<float>(b.entry.y) / 255.0f);
  vec2f dir(static_cast<float>(b.direction.x), static_cast<float>(b.direction.y));

  if (b.direction == b.previousDirection) {
    b.position = start + dir * t;
  } else if (b.direction == NO_DIRECTION) {
    // Shut in: trembles in place.
    b.entry.x = clampToCell(b.entry.x + std::rand() % 20 - 10);
    b.entry.y = clampToCell(b.entry.y + std::rand() % 20 - 10);
    b.position = vec2f(cellX + static_cast<float>(b.entry.x) / 255.0f, cellY + static_cast<float>(b.entry.y) / 255.0f);
  } else if (b.direction == negated(b.previousDirection)) {
    // U-turn: slows into a point half a cell deep and speeds back out to where it came in.
    vec2f turn = start - dir * 0.5f;
    if (t < 0.5f) {
      float u = 1.0f - 2.0f * t;
      b.position = start + (turn - start) * (1.0f - u * u);
    } else {
      float u = 2.0f * t - 1.0f;
      b.position = turn + (start - turn) * (u * u);
    }
  } else {
    // Quarter circle about the cell corner on the inside of the turn.
    vec3f c = computeRotationCenter(b.previousDirection, b.direction);
    Quaternion q = computeRotation(b.previousDirection, b.direction);
    vec3f p(static_cast<float>(b.entry.x) / 255.0f * c.x * c.x, static_cast<float>(b.entry.y) / 255.0f * c.y * c.y,
            0.0f);
    p = p - c * 0.5f;
    Quaternion::slerp(Quaternion(), q, t).applyRotation(p);
    p = p + c * 0.5f;
    float x = cellX + p.x + (b.previousDirection.x != 0 ? static_cast<float>(b.entry.x) / 255.0f : 0.0f);
    float y = cellY + p.y + (b.previousDirection.y != 0 ? static_cast<float>(b.entry.y) / 255.0f : 0.0f);
    b.position = vec2f(x, y);
  }
  return b.position;
}
