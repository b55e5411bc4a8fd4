// A small application run by the real frame loop, for the frame-loop tests: it writes what the loop does
// to it on standard output (construction, sizes, init, every frame's dt and the wall time since the
// previous frame) and clears the screen each frame. Built once per render back end, so that each runs
// the loop with its own rate, wait and rounding. EF_FRAME_TEST_FAIL_INIT makes its init fail; on OpenGL,
// EF_FRAME_TEST_HIDE_GL=<name> hides that GL entry point from the renderer, as a driver without it would.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/ClientWindowEventHandler.h"
#include "app/FrameLoop.h"
#include "render/Renderer.h"
#if defined(EF_BACKEND_GL)
#include "platform/GLContext.h"
#include "render/gl/gli.h"
#endif

namespace {

#if defined(EF_BACKEND_GL)
void* lookupHidingOne(const char* name) {
  const char* hidden = std::getenv("EF_FRAME_TEST_HIDE_GL");
  return hidden != nullptr && std::strcmp(hidden, name) == 0 ? nullptr : platformGLProcAddress(name);
}
#endif

struct FrameLoopApp {
  ClientWindowEventHandler clientWindowEventHandler;
  std::chrono::steady_clock::time_point lastFrame;
  bool firstFrame = true;

  FrameLoopApp() {
    clientWindowEventHandler.application = reinterpret_cast<Emberfold*>(this);
#if defined(EF_BACKEND_GL)
    gli::procAddress = lookupHidingOne;
#endif
    say("construct\n");
  }
  bool init() {
    say("init\n");
    return std::getenv("EF_FRAME_TEST_FAIL_INIT") == nullptr;
  }
  void onResize(int width, int height) {
    std::printf("resize %d %d\n", width, height);
    std::fflush(stdout);
  }
  void prepare(float dt) {
    auto now = std::chrono::steady_clock::now();
    double gap = firstFrame ? 0.0 : std::chrono::duration<double>(now - lastFrame).count();
    firstFrame = false;
    lastFrame = now;
    std::printf("dt %.9g gap %.6f\n", double(dt), gap);
    std::fflush(stdout);
  }
  void render() { Renderer::clear(); }

  static void say(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
  }
};

}  // namespace

void ClientWindowEventHandler::onResize(int width, int height) {
  if (application != nullptr) reinterpret_cast<FrameLoopApp*>(application)->onResize(width, height);
}

int main() { return frame::run<FrameLoopApp>(); }
