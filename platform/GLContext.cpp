// The OpenGL hooks of the platform layer, on SDL2's GL functions.
#include "platform/GLContext.h"

#include <SDL.h>

#include "platform/GLWindow.h"

void* platformGLProcAddress(const char* name) { return SDL_GL_GetProcAddress(name); }

bool platformGLSwapInterval(int interval) { return SDL_GL_SetSwapInterval(interval) == 0; }

void platformGLSwapWindow(const GLWindow& window) {
  if (window.hdc != nullptr) SDL_GL_SwapWindow(window.hdc);
}
