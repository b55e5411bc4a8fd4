// Whole frames of the game on Direct3D 12 (our runtime on lavapipe where there is no GPU) without the frame
// cap, in the busiest state of bench/game/bench_frame_gl: 1024 walkers, most of the map burning, the launch
// smoking and the end texts shown, in a 1280 x 720 window. Reports frames per second and the main thread's
// CPU time in prepare, in render (beginFrame to endFrame) and in swapBuffers per frame, with the wall time of
// recording, of endFrame and of the wait. Needs an X server; run from the build tree (data/Emberfold).
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "bench/game/BusyGame.h"
#include "game/Emberfold.h"
#include "platform/GLWindow.h"
#include "platform/InputManager.h"
#include "render/Renderer.h"

namespace {

using busygame::fixedSeed;
using busygame::makeBusy;
using busygame::noKeys;
using busygame::threadSeconds;

double wallSeconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

void BM_BusyFrameD3D12(benchmark::State& state) {
  if (std::getenv("DISPLAY") == nullptr) {
    state.SkipWithError("needs an X server (run under xvfb-run)");
    return;
  }
  if (access("data/Emberfold/tiles.hlsl", R_OK) != 0) {
    state.SkipWithError("run from the build tree (data/Emberfold)");
    return;
  }
  if (std::getenv("XDG_RUNTIME_DIR") == nullptr) setenv("XDG_RUNTIME_DIR", "/tmp", 0);
  Emberfold::randomSeedSource = fixedSeed;
  inputManager = InputManager();
  inputManager.keyHeld = noKeys;
  // Never deleted, as in the program: the renderer outlives the benchmark.
  static Emberfold* game = new Emberfold();
  static GLWindow window;
  window.attachClientWindowEventHandler(&game->clientWindowEventHandler);
  if (!window.create(1280, 720, 32, GLWindow::WINDOWED)) {
    state.SkipWithError("no window");
    return;
  }
  Renderer::renderer.window = &window;
  Renderer::viewPort(0, 0, 1280, 720);
  if (!Renderer::init()) {
    state.SkipWithError(Renderer::renderer.initError);
    return;
  }
  if (!game->init()) {
    state.SkipWithError("the game did not initialise");
    return;
  }
  if (const char* problem = busygame::drawingProblem(*game)) {
    state.SkipWithError(problem);
    return;
  }
  Renderer::endFrame();
  game->onResize(1280, 720);
  for (int i = 0; i < 3000; ++i) game->runStep();
  // Into the take-off, the rocket just past the top so that the end texts show, with 50 puffs alive.
  game->launchStarted = true;
  game->launchTimer = 4.0f;
  game->gameOver = true;
  for (int i = 0; i < 80; ++i) {
    game->rocket.position.y = 18.0f;
    game->prepare(0.033f);
  }
  game->rocket.position.y = 21.0f;
  makeBusy(*game);
  // Two frames so that the constant storage has grown to the frame's draws before anything is timed.
  for (int i = 0; i < 2; ++i) {
    game->prepare(0.014f);
    Renderer::beginFrame();
    game->render();
    Renderer::endFrame();
    Renderer::swapBuffers();
    game->rocket.position.y = 21.0f;
  }

  double prepareSeconds = 0, renderSeconds = 0, waitSeconds = 0, waitWall = 0, recordWall = 0, endWall = 0;
  int64_t frames = 0;
  for (auto _ : state) {
    double t0 = threadSeconds();
    game->prepare(0.014f);
    double t1 = threadSeconds(), w1 = wallSeconds();
    Renderer::beginFrame();
    game->render();
    double w1b = wallSeconds();
    Renderer::endFrame();
    double t2 = threadSeconds(), w2 = wallSeconds();
    Renderer::swapBuffers();
    waitSeconds += threadSeconds() - t2;
    waitWall += wallSeconds() - w2;
    recordWall += w1b - w1;
    endWall += w2 - w1b;
    prepareSeconds += t1 - t0;
    renderSeconds += t2 - t1;
    ++frames;
    game->rocket.position.y = 21.0f;
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  state.counters["prepare_cpu_ms"] = prepareSeconds * 1000.0 / static_cast<double>(frames);
  state.counters["render_cpu_ms"] = renderSeconds * 1000.0 / static_cast<double>(frames);
  state.counters["swap_cpu_ms"] = waitSeconds * 1000.0 / static_cast<double>(frames);
  state.counters["swap_wait_ms"] = waitWall * 1000.0 / static_cast<double>(frames);
  // Wall time of recording the frame (beginFrame and render) and of endFrame (submission and Present).
  state.counters["record_wall_ms"] = recordWall * 1000.0 / static_cast<double>(frames);
  state.counters["end_frame_wall_ms"] = endWall * 1000.0 / static_cast<double>(frames);
  state.counters["walkers"] = game->bonhommeCount;
  state.counters["draws"] = static_cast<double>(Renderer::renderer.constantPools[0].capacity);
}
BENCHMARK(BM_BusyFrameD3D12)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace
