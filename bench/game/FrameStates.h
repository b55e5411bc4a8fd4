// The game states the whole-frame benchmarks draw, shared by both back ends: an untouched game (fixed seed,
// no input) advanced headless with the fixed frame time of the GL program to a given time, or the busiest
// state of BusyGame.h; and the CPU clocks that split a frame between the main thread and the driver's.
#pragma once
#include <time.h>

#include "bench/game/BusyGame.h"
#include "game/Emberfold.h"

namespace framestates {

// 1/70 s in whole microseconds, as the GL frame loop rounds it.
constexpr float FRAME_DT = 0.014285f;
constexpr int FRAMES_PER_SECOND = 70;

// CPU time of the whole process, in seconds: the main thread plus every thread the drivers started.
inline double processSeconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

inline double wallSeconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

// An initialised game left alone for `seconds` of game time at FRAME_DT per frame (prepare only: nothing is
// drawn on the way).
inline void advanceUntouched(Emberfold& game, int seconds) {
  for (int i = 0; i < seconds * FRAMES_PER_SECOND; ++i) game.prepare(FRAME_DT);
}

// The busiest state of bench_frame_gl: into the take-off with the rocket just past the top so that the end
// texts show, 50 puffs alive, then the crowd at its cap and the forest burning.
inline void makeBusiest(Emberfold& game) {
  for (int i = 0; i < 3000; ++i) game.runStep();
  game.launchStarted = true;
  game.launchTimer = 4.0f;
  game.gameOver = true;
  for (int i = 0; i < 80; ++i) {
    game.rocket.position.y = 18.0f;
    game.prepare(0.033f);
  }
  game.rocket.position.y = 21.0f;
  busygame::makeBusy(game);
}

// Sums of one measured run, turned into per-frame figures.
struct FrameClock {
  double mainSeconds = 0, recordSeconds = 0, processSecondsTotal = 0, wall = 0;
  int64_t frames = 0;
  double mainThreadStart = 0, processStart = 0, wallStart = 0;

  void startFrame() {
    mainThreadStart = busygame::threadSeconds();
    processStart = processSeconds();
    wallStart = wallSeconds();
  }
  void endFrame(double recordThreadSeconds) {
    mainSeconds += busygame::threadSeconds() - mainThreadStart;
    processSecondsTotal += processSeconds() - processStart;
    wall += wallSeconds() - wallStart;
    recordSeconds += recordThreadSeconds;
    ++frames;
  }
  double perFrameMs(double seconds) const { return frames > 0 ? seconds * 1000.0 / double(frames) : 0.0; }
  // main_cpu_ms: the main thread's CPU per frame (prepare, recording, presenting); record_cpu_ms: the part
  // spent between beginFrame and endFrame; driver_cpu_ms: every other thread of the process (the GL
  // driver's raster threads, the Vulkan driver's queue and raster threads) per frame.
  template <class Counters>
  void report(Counters& counters) const {
    counters["fps"] = wall > 0 ? double(frames) / wall : 0.0;
    counters["main_cpu_ms"] = perFrameMs(mainSeconds);
    counters["record_cpu_ms"] = perFrameMs(recordSeconds);
    counters["driver_cpu_ms"] = perFrameMs(processSecondsTotal - mainSeconds);
  }
};

}  // namespace framestates
