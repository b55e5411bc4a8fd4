// GLWindow on SDL2. SDL has no window procedure: processEvents drains SDL's queue and StaticWndProc hands
// each event to the GLWindow stored in its window's data slot, whose WndProc applies the engine's rules.
// Relies on the application's ClientWindowEventHandler and the global inputManager.
#include "platform/GLWindow.h"

#include <SDL.h>

#include <cstdio>

#include "app/ClientWindowEventHandler.h"
#include "platform/DriverResidency.h"
#include "platform/InputManager.h"
#include "platform/Platform.h"
#include "platform/WindowRules.h"

#if !defined(EF_BACKEND_GL) && !defined(EF_BACKEND_D3D12)
#error "GLWindow is built for one back end: define EF_BACKEND_GL or EF_BACKEND_D3D12"
#endif

namespace {

const char* const kTitle = "Emberfold Orsel & Vantic";
// Name of the window data slot that leads back from an SDL window to its GLWindow.
const char* const kWindowSlot = "GLWindow";
#if defined(EF_BACKEND_GL)
const char* const kClassName = "GLClass";
#else
const char* const kClassName = "DX12WindowClass";
#endif

// A display mode of the primary display with exactly this size, and this depth when one is asked for.
bool findDisplayMode(int width, int height, int bitsPerPixel, SDL_DisplayMode* mode) {
  int count = SDL_GetNumDisplayModes(0);
  for (int i = 0; i < count; ++i) {
    SDL_DisplayMode m;
    if (SDL_GetDisplayMode(0, i, &m) != 0) continue;
    if (m.w != width || m.h != height) continue;
    // Windows counts the padding byte of 32-bit pixels; SDL reports the 24 bits that carry colour.
    int bits = int(SDL_BYTESPERPIXEL(m.format)) * 8;
    if (bitsPerPixel > 0 && bits != bitsPerPixel && int(SDL_BITSPERPIXEL(m.format)) != bitsPerPixel) continue;
    *mode = m;
    return true;
  }
  return false;
}

// SDL's mouse rectangles are relative to the window's client area, as the client rectangle is.
SDL_Rect sdlRect(const windowrules::Rect& r) { return {r.left, r.top, r.right - r.left, r.bottom - r.top}; }

}  // namespace

GLWindow::GLWindow(void* instance) : hInstance(instance), windowClass(kClassName) {}

void GLWindow::setupPixelFormat() {
#if defined(EF_BACKEND_GL)
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_ACCUM_RED_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_ACCUM_GREEN_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_ACCUM_BLUE_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_ACCUM_ALPHA_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
#endif
}

bool GLWindow::create(int width, int height, int bitsPerPixel, ScreenMode mode) {
  clientRect = {0, 0, width, height};
  screenMode = mode;

  // Starting SDL's video plays the part of registering the window class; the class name becomes the
  // X11 WM_CLASS, which SDL reads from its environment when video starts.
  SDL_setenv("SDL_VIDEO_X11_WMCLASS", kClassName, 1);
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "window: cannot start SDL video: %s\n", SDL_GetError());
    return false;
  }
  // When no display answers, SDL falls back to drivers that show nothing; a window there would run unseen.
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver != nullptr && (SDL_strcmp(driver, "offscreen") == 0 || SDL_strcmp(driver, "dummy") == 0)) {
    std::fprintf(stderr, "window: cannot start SDL video: no display answered (SDL offers only its %s driver)\n",
                 driver);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }

  SDL_DisplayMode fullScreenMode;
  if (screenMode == FULLSCREEN && !findDisplayMode(width, height, bitsPerPixel, &fullScreenMode)) {
    showMessageBox("", "Display mode failed", false);
    screenMode = WINDOWED;
  }

  Uint32 flags = SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE;
#if defined(EF_BACKEND_GL)
  flags |= SDL_WINDOW_OPENGL;
  setupPixelFormat();
  // A 3.0 context with no profile and no flags, so the driver may give a compatible later version.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, 0);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
#else
  // The Direct3D 12 runtime presents through a Vulkan surface made from this window.
  flags |= SDL_WINDOW_VULKAN;
#endif

  SDL_Window* window =
      SDL_CreateWindow(kTitle, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height, flags);
  if (window == nullptr) {
    std::fprintf(stderr, "window: cannot create the window: %s\n", SDL_GetError());
    return false;
  }

  // What the creation message does: the context (GL build), then running.
#if defined(EF_BACKEND_GL)
  SDL_GLContext context = SDL_GL_CreateContext(window);
  if (context == nullptr) {
    std::fprintf(stderr, "OpenGL 3.0 is not supported, falling back to GL 2.1\n");
    std::fflush(stderr);
    // Asking for 2.1 with no profile and no flags makes SDL create a legacy context.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    context = SDL_GL_CreateContext(window);
  }
  if (context == nullptr) {
    // Drawing without any context cannot work; report it as a failed creation rather than go on blind.
    std::fprintf(stderr, "window: cannot create an OpenGL context: %s\n", SDL_GetError());
    SDL_DestroyWindow(window);
    return false;
  }
  SDL_GL_MakeCurrent(window, context);
  glContext = context;
  keepGLDriverLoaded();
#endif
  hwnd = window;
  hdc = window;
  SDL_SetWindowData(window, kWindowSlot, this);
  running = true;

  if (screenMode == FULLSCREEN) {
    if (SDL_SetWindowDisplayMode(window, &fullScreenMode) != 0 ||
        SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN) != 0) {
      showMessageBox("", "Display mode failed", false);
      screenMode = WINDOWED;
    } else {
      SDL_ShowCursor(SDL_DISABLE);
    }
  }

  // The size change that arrives while the window is being created.
  int w = 0, h = 0;
  SDL_GetWindowSize(window, &w, &h);
  onSize(w, h);

  SDL_ShowWindow(window);
  SDL_RaiseWindow(window);

  inputManager.raw.mouseLeft = false;
  inputManager.raw.mouseRight = false;
  return true;
}

void GLWindow::destroy() {
  if (screenMode != FULLSCREEN) return;
  if (hwnd != nullptr) SDL_SetWindowFullscreen(hwnd, 0);
  SDL_ShowCursor(SDL_ENABLE);
}

void GLWindow::processEvents() {
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return;
  SDL_Event event;
  while (SDL_PollEvent(&event)) StaticWndProc(event, this);
}

void GLWindow::StaticWndProc(const SDL_Event& event, GLWindow* fallback) {
  Uint32 windowId = 0;
  switch (event.type) {
    case SDL_WINDOWEVENT: windowId = event.window.windowID; break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: windowId = event.key.windowID; break;
    case SDL_MOUSEMOTION: windowId = event.motion.windowID; break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: windowId = event.button.windowID; break;
    default: break;
  }
  GLWindow* target = fallback;
  if (windowId != 0) {
    SDL_Window* window = SDL_GetWindowFromID(windowId);
    // A window that has no GLWindow in its slot yet gets SDL's default handling, which is nothing.
    target = window ? static_cast<GLWindow*>(SDL_GetWindowData(window, kWindowSlot)) : nullptr;
  }
  if (target != nullptr) target->WndProc(event);
}

void GLWindow::WndProc(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT: releaseContext(); running = false; return;
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          // No default handling: a close only ends the loop, the window stays until the process ends.
          releaseContext();
          running = false;
          return;
        case SDL_WINDOWEVENT_SIZE_CHANGED: onSize(event.window.data1, event.window.data2); return;
        // A minimised window has no client area; restoring gives it back.
        case SDL_WINDOWEVENT_MINIMIZED: onSize(0, 0); return;
        case SDL_WINDOWEVENT_RESTORED: {
          int w = 0, h = 0;
          SDL_GetWindowSize(hwnd, &w, &h);
          onSize(w, h);
          return;
        }
        default: return;
      }
    case SDL_KEYDOWN:
      // Auto-repeats of a held Escape count as key-downs too.
      if (event.key.keysym.sym == SDLK_ESCAPE) active = !active;
      return;
    case SDL_MOUSEMOTION:
      updateMousePosition(event.motion.x, event.motion.y);
      if (mouseLocked && hwnd != nullptr && (SDL_GetWindowFlags(hwnd) & SDL_WINDOW_INPUT_FOCUS) != 0) {
        SDL_Rect clip = sdlRect(windowrules::lockedClip(clientRect));
        SDL_SetWindowMouseRect(hwnd, &clip);
      }
      return;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      if (event.button.button == SDL_BUTTON_LEFT || event.button.button == SDL_BUTTON_RIGHT)
        onButton(event.type == SDL_MOUSEBUTTONDOWN, event.button.button == SDL_BUTTON_LEFT, event.button.x,
                 event.button.y);
      return;
    default: return;
  }
}

void GLWindow::onSize(int width, int height) {
  clientRect = {0, 0, width, height};
  if (eventHandler != nullptr) eventHandler->onResize(width, height);
}

void GLWindow::updateMousePosition(int x, int y) {
  // The client height is read fresh from the window; both coordinates are kept to 16 bits, unsigned.
  int h = clientRect.bottom;
  if (hwnd != nullptr) SDL_GetWindowSize(hwnd, nullptr, &h);
  mouseX = uint16_t(x);
  mouseY = windowrules::mouseYFromBottom(windowrules::BUILD, h, uint16_t(y));
  inputManager.raw.mousePosition = vec2f(float(mouseX), float(mouseY));
}

void GLWindow::onButton(bool down, bool left, int x, int y) {
  if (down) {
    SDL_CaptureMouse(SDL_TRUE);
    updateMousePosition(x, y);
    (left ? inputManager.raw.mouseLeft : inputManager.raw.mouseRight) = true;
    SDL_Rect clip = sdlRect(windowrules::buttonClip(windowrules::BUILD, clientRect));
    if (hwnd != nullptr) SDL_SetWindowMouseRect(hwnd, &clip);
    if (windowrules::BUILD.printsPresses) {
      std::printf("%u %u\n", unsigned(mouseX), unsigned(mouseY));
      std::fflush(stdout);
    }
  } else {
    (left ? inputManager.raw.mouseLeft : inputManager.raw.mouseRight) = false;
    if (!mouseLocked && hwnd != nullptr) SDL_SetWindowMouseRect(hwnd, nullptr);
    SDL_CaptureMouse(SDL_FALSE);
  }
}

void GLWindow::releaseContext() {
#if defined(EF_BACKEND_GL)
  // Close and quit can both arrive; the context goes once.
  if (glContext != nullptr) {
    SDL_GL_MakeCurrent(hwnd, nullptr);
    SDL_GL_DeleteContext(static_cast<SDL_GLContext>(glContext));
    glContext = nullptr;
  }
#endif
}

void GLWindow::lockMouseInsideWindow(bool lock) {
  mouseLocked = lock;
  if (!lock && hwnd != nullptr) SDL_SetWindowMouseRect(hwnd, nullptr);
}

void GLWindow::setSize(int width, int height) { clientRect = {0, 0, width, height}; }

void GLWindow::setLimitFramerate(unsigned rate) {
  if (hwnd == nullptr) return;
  SDL_DisplayMode current;
  if (SDL_GetCurrentDisplayMode(0, &current) != 0 || current.refresh_rate == int(rate)) return;
  if ((SDL_GetWindowFlags(hwnd) & SDL_WINDOW_FULLSCREEN) == 0) return;
  int count = SDL_GetNumDisplayModes(0);
  for (int i = 0; i < count; ++i) {
    SDL_DisplayMode m;
    if (SDL_GetDisplayMode(0, i, &m) != 0) continue;
    if (m.w == current.w && m.h == current.h && m.format == current.format && m.refresh_rate == int(rate)) {
      SDL_SetWindowDisplayMode(hwnd, &m);
      return;
    }
  }
}
