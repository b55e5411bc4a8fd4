// Whole frames of the game on OpenGL without the frame cap, in its busiest state: 1024 walkers, most of
// the map burning, the launch smoking and the end texts shown, in a 1280 x 720 window (Mesa's software
// renderer where there is no GPU). Reports frames per second and the main thread's CPU time in prepare
// and in render per frame. Needs an X server; run from the build tree (data/Emberfold).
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

void BM_BusyFrameGL(benchmark::State& state) {
  if (std::getenv("DISPLAY") == nullptr) {
    state.SkipWithError("needs an X server (run under xvfb-run)");
    return;
  }
  if (access("data/Emberfold/tiles.vert", R_OK) != 0) {
    state.SkipWithError("run from the build tree (data/Emberfold)");
    return;
  }
  Emberfold::randomSeedSource = fixedSeed;
  inputManager = InputManager();
  inputManager.keyHeld = noKeys;
  auto game = std::make_unique<Emberfold>();
  GLWindow window;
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

  double prepareSeconds = 0, renderSeconds = 0;
  int64_t frames = 0;
  for (auto _ : state) {
    double t0 = threadSeconds();
    game->prepare(0.014f);
    double t1 = threadSeconds();
    Renderer::beginFrame();
    game->render();
    Renderer::endFrame();
    double t2 = threadSeconds();
    Renderer::swapBuffers();
    prepareSeconds += t1 - t0;
    renderSeconds += t2 - t1;
    ++frames;
    // Keep the end screen and the smoke in view.
    game->rocket.position.y = 21.0f;
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  state.counters["prepare_cpu_ms"] = prepareSeconds * 1000.0 / static_cast<double>(frames);
  state.counters["render_cpu_ms"] = renderSeconds * 1000.0 / static_cast<double>(frames);
  state.counters["walkers"] = game->bonhommeCount;
  game.reset();
  if (window.glContext != nullptr) {
    SDL_GL_MakeCurrent(window.hwnd, nullptr);
    SDL_GL_DeleteContext(window.glContext);
  }
  if (window.hwnd != nullptr) SDL_DestroyWindow(window.hwnd);
}
BENCHMARK(BM_BusyFrameGL)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace
