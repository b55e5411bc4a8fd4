// A program that leaks on purpose, for the sanitizer build's check of the leak suppressions: it opens a
// GL window through the platform layer (which brings the leaks of the system's libraries that
// scripts/lsan.supp hides) and then forgets two blocks of its own, one plain and one made through SDL.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>

#include "platform/GLWindow.h"

namespace {
void* volatile forgotten[2];
}

int main() {
  {
    GLWindow window;
    if (!window.create(320, 200, 32, GLWindow::WINDOWED)) return 2;
    SDL_GL_MakeCurrent(window.hwnd, nullptr);
    SDL_GL_DeleteContext(window.glContext);
    SDL_DestroyWindow(window.hwnd);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  forgotten[0] = SDL_CreateRGBSurfaceWithFormat(0, 16, 16, 32, SDL_PIXELFORMAT_RGBA32);
  forgotten[1] = std::malloc(4321);
  forgotten[0] = forgotten[1] = nullptr;
  std::puts("leak probe: done");
  return 0;
}
