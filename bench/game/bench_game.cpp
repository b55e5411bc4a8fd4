// The fixed simulation step (distance field, spawning, 1024 walkers, fire pass, bombers) in a busy game,
// and a whole frame of prepare at the 0.033 s cap. Reports steps per second and the multiple of the 250
// steps per second the game needs in real time.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/game/BusyGame.h"
#include "game/Emberfold.h"
#include "platform/InputManager.h"

namespace {

using busygame::fixedSeed;
using busygame::makeBusy;
using busygame::noKeys;

// A game 12 s in (the same one every call: fixed seeds, no time read) in the frame benchmarks' busiest
// state (the crowd at its cap over the open cells, the forest burning), with all four bombers in the air
// over burning cells on top, so that the step runs every pass it has.
std::unique_ptr<Emberfold> busyGame() {
  Emberfold::randomSeedSource = fixedSeed;
  inputManager.keyHeld = noKeys;
  auto game = std::make_unique<Emberfold>();
  game->windowWidth = 1280.0f;
  game->windowHeight = 720.0f;
  game->reset();
  for (int i = 0; i < 3000; ++i) game->runStep();
  makeBusy(*game);
  const int rows[4] = {1, 4, 6, 8};
  for (int r : rows) {
    game->selectionStart = vec2i(1, r);
    game->selectionEnd = vec2i(4, r);
    game->dispatchCanadair();
  }
  return game;
}

void BM_FixedStep(benchmark::State& state) {
  auto game = busyGame();
  int sinceRestore = 0;
  double walkers = 0;
  for (auto _ : state) {
    if (sinceRestore == 1000) {
      state.PauseTiming();
      game = busyGame();
      sinceRestore = 0;
      state.ResumeTiming();
    }
    game->runStep();
    walkers += game->bonhommeCount;
    ++sinceRestore;
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["steps_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(state.iterations()) / 250.0, benchmark::Counter::kIsRate);
  state.counters["walkers"] = walkers / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FixedStep);

// One frame at the cap: 8 steps, the animations, the camera and picking under a hovering cursor.
void BM_PrepareFrame(benchmark::State& state) {
  auto game = busyGame();
  inputManager.raw.mouseLeft = false;
  inputManager.raw.mousePosition = vec2f(400.0f, 300.0f);
  int sinceRestore = 0;
  for (auto _ : state) {
    if (sinceRestore == 125) {
      state.PauseTiming();
      game = busyGame();
      sinceRestore = 0;
      state.ResumeTiming();
    }
    game->prepare(0.033f);
    ++sinceRestore;
  }
  state.SetItemsProcessed(state.iterations() * 8);
  state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 0.032, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PrepareFrame);

}  // namespace
