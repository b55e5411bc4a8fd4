// The end of a game: the four-second countdown once fire reaches the launch pad, the take-off, the climb
// and the smoke puffs, 20 per second of frame time. Puff directions vary through the C library generator.
#include <cmath>
#include <cstdlib>

#include "game/Emberfold.h"

void Emberfold::updateLaunch(float dt) {
  if (gameOver) {
    smokeAccumulator += dt;
    while (smokeAccumulator > SMOKE_INTERVAL) {
      emitSmoke(vec2f(rocket.position.x, rocket.position.y + 0.5f));
      smokeAccumulator -= SMOKE_INTERVAL;
    }
    rocket.position.y += ROCKET_SPEED * dt;
  } else if (launchStarted) {
    smokeAccumulator += dt;
    launchTimer += dt;
    while (smokeAccumulator > SMOKE_INTERVAL) {
      emitSmoke(vec2f(rocket.position.x, rocket.position.y));
      smokeAccumulator -= SMOKE_INTERVAL;
    }
    if (launchTimer >= LAUNCH_COUNTDOWN) gameOver = true;
  }
}

void Emberfold::emitSmoke(vec2f point) {
  for (SmokeParticle& p : smokeParticles) {
    if (totalTime - p.birthTime < SMOKE_LIFETIME) continue;
    p.birthTime = totalTime;
    p.position = point;
    float vx = static_cast<float>(std::rand() % 200) / 100.0f - 0.5f;
    float vy = -(static_cast<float>(std::rand() % 200) / 100.0f);
    float length = std::sqrt(vx * vx + vy * vy);
    // A zero draw leaves the puff where it was emitted.
    p.velocity = length > 0.0f ? vec2f(vx / length, vy / length) : vec2f(0.0f, 0.0f);
    p.angle = static_cast<float>(std::rand() % 359);
    return;
  }
}
