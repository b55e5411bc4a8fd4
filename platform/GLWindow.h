// The program's one window: creation (with the OpenGL context in the GL build), the event pump, and the
// engine state the events drive: running, the Escape pause, size changes and the raw mouse input.
// The same class serves both builds; EF_BACKEND_D3D12 selects the Direct3D 12 flavour (no GL context,
// its own mouse-y formula and clip rectangle). Implemented on SDL2 (platform/) and on Win32 and WGL
// (platform/win32/); only the handle types and the window procedure's signature differ between them.
#pragma once
#include <cstdint>

#include "platform/WindowRules.h"

struct ClientWindowEventHandler;
#if defined(_WIN32)
// The Win32 handle types, declared as <windows.h> declares them, so that this header does not pull it in.
struct HWND__;
struct HDC__;
struct HGLRC__;
struct HINSTANCE__;
#else
struct SDL_Window;
union SDL_Event;
#endif

class GLWindow {
 public:
#if defined(_WIN32)
  typedef HWND__* WindowHandle;
  typedef HDC__* DrawableHandle;
  typedef HGLRC__* ContextHandle;
  typedef HINSTANCE__* InstanceHandle;
  // The window procedure's integer types: WPARAM, and LPARAM and LRESULT (LONG_PTR).
  typedef uintptr_t WParam;
#if defined(_WIN64)
  typedef long long LParam;
#else
  typedef long LParam;
#endif
#else
  typedef SDL_Window* WindowHandle;
  typedef SDL_Window* DrawableHandle;
  typedef void* ContextHandle;
  typedef void* InstanceHandle;
#endif
  enum ScreenMode : int32_t { WINDOWED = 0, FULLSCREEN = 2 };
  // Left, top, right, bottom.
  typedef windowrules::Rect Rect;

  // The frame loop advances and draws only while set; every Escape key-down toggles it.
  bool active = true;
  // The window (HWND, or the SDL window); null until creation succeeds.
  WindowHandle hwnd = nullptr;
  // Receives size changes, also those during creation. Not owned.
  ClientWindowEventHandler* eventHandler = nullptr;
  // True from creation until a close or quit event.
  bool running = false;
  // As passed to create; back to WINDOWED when the full-screen mode is refused.
  ScreenMode screenMode = WINDOWED;
  // The OpenGL context (HGLRC, or SDL_GLContext), GL build only.
  ContextHandle glContext = nullptr;
  // What gets presented: the window's device context (on SDL the window itself, which keeps its drawable).
  DrawableHandle hdc = nullptr;
  // Client area, (0, 0, width, height) after every size change.
  Rect clientRect = {0, 0, 0, 0};
  // Kept from the constructor (on Win32 the program's module when none is given); SDL needs none.
  InstanceHandle hInstance = nullptr;
  // Class name: the registered window class, or on X11 the window's WM_CLASS.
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
  // Handles every message waiting in the thread's queue (SDL's queue), for all windows, and returns when
  // it is empty. Never blocks.
  void processEvents();
#if defined(_WIN32)
  // The class's window procedure: leads from the window's user-data slot to its GLWindow.
  static LParam __stdcall StaticWndProc(WindowHandle window, unsigned message, WParam wParam, LParam lParam);
  // This window's handling of one message.
  LParam WndProc(WindowHandle window, unsigned message, WParam wParam, LParam lParam);
#else
  // Routes one event to the GLWindow whose window it names (events naming no window go to `fallback`).
  static void StaticWndProc(const SDL_Event& event, GLWindow* fallback);
  // This window's handling of one event.
  void WndProc(const SDL_Event& event);
#endif
  // GL build: asks for 8-bit RGB, no alpha, 16-bit depth, double buffering (on SDL: call before the
  // window exists; on Win32: sets the format of hdc).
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
#if defined(_WIN32)
  void updateMousePosition(WindowHandle window, LParam position);
  void onButton(WindowHandle window, bool down, bool left, LParam position);
  void createContext(WindowHandle window);
#endif
};
