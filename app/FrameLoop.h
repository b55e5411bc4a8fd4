// The entry point's body for the one application class of a program, bound at compile time: start-up in
// its fixed order, the frame loop capped by the high-resolution counter, and shut-down. The application
// class leads with its ClientWindowEventHandler `clientWindowEventHandler` and offers init, onResize,
// prepare and render. Relies on GLWindow, the render back end of the build, SoundEngine and the platform.
#pragma once
#include <cstdint>

#include "audio/SoundEngine.h"
#include "platform/GLWindow.h"
#include "platform/Platform.h"
#include "render/Renderer.h"

namespace frame {

constexpr int WIDTH = 1280;
constexpr int HEIGHT = 720;
constexpr int BITS_PER_PIXEL = 32;
const char* const ERROR_CAPTION = "An error occurred";

#if defined(EF_BACKEND_GL)
// Frames per second, and the wait between looks at the counter (0 yields the time slice).
constexpr int64_t RATE = 70;
constexpr unsigned WAIT_MILLISECONDS = 0;
// The frame time in seconds: whole microseconds, divided in extended precision, rounded to float.
inline float frameTime(int64_t elapsed, int64_t frequency) {
  int64_t micro = elapsed * 1000000 / frequency;
  return float(static_cast<long double>(micro) / 1000000.0L);
}
#else
constexpr int64_t RATE = 90;
constexpr unsigned WAIT_MILLISECONDS = 3;
// The frame time in seconds: whole microseconds as a float, divided in single precision.
inline float frameTime(int64_t elapsed, int64_t frequency) {
  int64_t micro = elapsed * 1000000 / frequency;
  return float(micro) / 1000000.0f;
}
#endif

// Runs the program around one new Application; returns the process exit code. The application object is
// never deleted and its shutdown never called: the process exit reclaims it.
template <class Application>
int run(void* instance = nullptr) {
  GLWindow window(instance);
  // Held in a static so that it stays reachable until the process ends and reclaims it.
  static Application* application = nullptr;
  application = new Application();
  window.attachClientWindowEventHandler(&application->clientWindowEventHandler);
  if (!window.create(WIDTH, HEIGHT, BITS_PER_PIXEL, GLWindow::WINDOWED)) {
    showMessageBox(ERROR_CAPTION, "Unable to create the OpenGL Window", true);
    window.destroy();
    return 1;
  }
  Renderer::renderer.window = &window;
  Renderer::viewPort(0, 0, WIDTH, HEIGHT);
  if (!Renderer::init()) {
    showMessageBox(ERROR_CAPTION, Renderer::renderer.initError, true);
    window.destroy();
    Renderer::renderer.window = nullptr;
    return 1;
  }

  SoundEngine* engine = new SoundEngine();
  soundEngine = engine;
  // Without an audio device the engine says so and the program goes on silent.
  soundEngine->init(SoundEngine::CLIP_ROUNDOFF, SoundEngine::AUTO, SoundEngine::AUTO, SoundEngine::AUTO, 2);

  if (!application->init()) {
    showMessageBox(ERROR_CAPTION, "Could not initialize the application", true);
    window.destroy();
    soundEngine = nullptr;
    delete engine;
    Renderer::renderer.window = nullptr;
    return 1;
  }
  Renderer::endFrame();
  application->onResize(WIDTH, HEIGHT);

  int64_t previous = platformCounter();
  const int64_t frequency = platformCounterFrequency();
  const int64_t period = frequency / RATE;

  while (window.isRunning()) {
    window.processEvents();
    // A close releases the GL context inside processEvents: the pass that sees it draws nothing more.
    if (!window.isRunning()) break;
    int64_t current = platformCounter();
    if (!window.active) {
      // Paused: nothing advances or draws, and the pause does not count into the next frame's time.
      previous = current;
      continue;
    }
    int64_t elapsed = current - previous;
    while (elapsed < period) {
      platformSleep(WAIT_MILLISECONDS);
      current = platformCounter();
      elapsed = current - previous;
    }
    // A late frame is followed at once by the next, with its real time: no catching up, no clamp.
    application->prepare(frameTime(elapsed, frequency));
    Renderer::beginFrame();
    application->render();
    Renderer::endFrame();
    Renderer::swapBuffers();
    // Frame start to frame start: the time spent drawing counts into the next frame.
    previous = current;
  }

  soundEngine->deinit();
  window.destroy();
  soundEngine = nullptr;
  delete engine;
  Renderer::renderer.window = nullptr;
  return 0;
}

}  // namespace frame
