// The program's one window on SDL2: creation (with the OpenGL context in the GL build), the event pump,
// and the engine state the events drive: running, the Escape pause, size changes and the raw mouse input.
// The same class serves both builds; EF_BACKEND_D3D12 selects the Direct3D 12 flavour (no GL context,
// its own mouse-y formula and clip rectangle).
#pragma once
#include <cstdint>

struct ClientWindowEventHandler;
struct SDL_Window;
union SDL_Event;

class GLWindow {
 public:
  enum ScreenMode : int32_t { WINDOWED = 0, FULLSCREEN = 2 };
  struct Rect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
  };

  // The frame loop advances and draws only while set; every Escape key-down toggles it.
  bool active = true;
  // The SDL window; null until creation succeeds.
  SDL_Window* hwnd = nullptr;
  // Receives size changes, also those during creation. Not owned.
  ClientWindowEventHandler* eventHandler = nullptr;
  // True from creation until a close or quit event.
  bool running = false;
  // As passed to create; back to WINDOWED when the full-screen mode is refused.
  ScreenMode screenMode = WINDOWED;
  // The OpenGL context (SDL_GLContext), GL build only.
  void* glContext = nullptr;
  // What gets presented: the window's drawable, which SDL keeps in the window itself.
  SDL_Window* hdc = nullptr;
  // Client area, (0, 0, width, height) after every size change.
  Rect clientRect = {0, 0, 0, 0};
  // Kept from the constructor; SDL needs no instance handle.
  void* hInstance = nullptr;
  // Class name, given to X11 as the window's WM_CLASS.
  const char* windowClass = nullptr;
  // Last mouse position in client pixels, y counted from the bottom edge.
  uint16_t mouseX = 0;
  uint16_t mouseY = 0;
  // While set, the cursor is kept inside the window.
  bool mouseLocked = false;

  explicit GLWindow(void* instance = nullptr);

  // Creates and shows the window with a client area of width x height; false when SDL's video cannot
  // start or no window (or, in the GL build, no OpenGL context at all) can be made.
  bool create(int width, int height, int bitsPerPixel, ScreenMode mode);
  // Leaves full-screen (giving the desktop its mode back) and shows the cursor again; nothing else.
  void destroy();
  // Call before create so that the size change during creation reaches the handler.
  void attachClientWindowEventHandler(ClientWindowEventHandler* handler) { eventHandler = handler; }
  bool isRunning() const { return running; }
  // Handles every event waiting in SDL's queue, for all windows, and returns when it is empty.
  void processEvents();
  // Routes one event to the GLWindow whose window it names (events naming no window go to `fallback`).
  static void StaticWndProc(const SDL_Event& event, GLWindow* fallback);
  // This window's handling of one event.
  void WndProc(const SDL_Event& event);
  // GL build: asks for 8-bit RGB, no alpha, 16-bit depth, double buffering. Call before the window exists.
  void setupPixelFormat();
  // Sets mouseLocked; clearing it also releases any cursor clipping at once.
  void lockMouseInsideWindow(bool lock);
  // clientRect = (0, 0, width, height); the window keeps its size.
  void setSize(int width, int height);
  // Switches the display of a full-screen window to `rate` hertz when it offers that rate at the same
  // size; a windowed program cannot change the desktop's rate and is left as it is.
  void setLimitFramerate(unsigned rate);

 private:
  void onSize(int width, int height);
  void updateMousePosition(int x, int y);
  void onButton(bool down, bool left, int x, int y);
  void releaseContext();
};
