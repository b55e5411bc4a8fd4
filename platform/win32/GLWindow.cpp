// GLWindow on Win32: the window class and its procedure, the screen modes, the non-blocking message pump,
// and the engine state the messages drive (running, the Escape pause, size changes, the raw mouse input,
// mouse capture and clipping). The GL build's context is made and released through platform/win32/Wgl.h.
#include "platform/GLWindow.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdio>
#include <type_traits>

#include "app/ClientWindowEventHandler.h"
#include "platform/InputManager.h"
#include "platform/Platform.h"
#include "platform/WindowRules.h"
#include "platform/win32/Wgl.h"

#if !defined(EF_BACKEND_GL) && !defined(EF_BACKEND_D3D12)
#error "GLWindow is built for one back end: define EF_BACKEND_GL or EF_BACKEND_D3D12"
#endif

// The header declares the handles and the procedure's types without <windows.h>; they must be the same.
static_assert(std::is_same<GLWindow::WindowHandle, HWND>::value, "HWND");
static_assert(std::is_same<GLWindow::DrawableHandle, HDC>::value, "HDC");
static_assert(std::is_same<GLWindow::ContextHandle, HGLRC>::value, "HGLRC");
static_assert(std::is_same<GLWindow::InstanceHandle, HINSTANCE>::value, "HINSTANCE");
static_assert(std::is_same<GLWindow::WParam, WPARAM>::value, "WPARAM");
static_assert(std::is_same<GLWindow::LParam, LPARAM>::value && std::is_same<GLWindow::LParam, LRESULT>::value,
              "LPARAM");

namespace {

const wchar_t* const kTitle = L"Emberfold Orsel & Vantic";
#if defined(EF_BACKEND_GL)
const char* const kClassName = "GLClass";
const wchar_t* const kWideClassName = L"GLClass";
#else
const char* const kClassName = "DX12WindowClass";
const wchar_t* const kWideClassName = L"DX12WindowClass";
#endif

// The client rectangle of the window in screen coordinates.
windowrules::Rect screenClientRect(HWND window) {
  RECT client;
  GetClientRect(window, &client);
  POINT corners[2] = {{client.left, client.top}, {client.right, client.bottom}};
  ClientToScreen(window, &corners[0]);
  ClientToScreen(window, &corners[1]);
  return {corners[0].x, corners[0].y, corners[1].x, corners[1].y};
}

void clipCursorTo(const windowrules::Rect& r) {
  RECT clip = {r.left, r.top, r.right, r.bottom};
  ClipCursor(&clip);
}

// Both halves of a mouse message's position, taken as unsigned.
uint16_t lowHalf(LPARAM position) { return uint16_t(uintptr_t(position) & 0xFFFF); }
uint16_t highHalf(LPARAM position) { return uint16_t((uintptr_t(position) >> 16) & 0xFFFF); }

}  // namespace

GLWindow::GLWindow(void* instance)
    : hInstance(instance != nullptr ? static_cast<HINSTANCE>(instance) : GetModuleHandleW(nullptr)),
      windowClass(kClassName) {}

bool GLWindow::create(int width, int height, int bitsPerPixel, ScreenMode mode) {
  clientRect = {0, 0, width, height};
  screenMode = mode;

  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = StaticWndProc;
  wc.cbClsExtra = 0;
  wc.cbWndExtra = 0;
  wc.hInstance = hInstance;
  wc.hIcon = LoadIcon(nullptr, IDI_APPLICATION);
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.hbrBackground = nullptr;
  wc.lpszMenuName = nullptr;
  wc.lpszClassName = kWideClassName;
  wc.hIconSm = LoadIcon(nullptr, IDI_WINLOGO);
  // A second window of the same program (test programs make several) finds the class already there.
  if (RegisterClassExW(&wc) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    std::fprintf(stderr, "window: cannot register the window class %s (error %lu)\n", kClassName,
                 GetLastError());
    return false;
  }

  DWORD style = WS_OVERLAPPEDWINDOW;
  DWORD exStyle = WS_EX_APPWINDOW | WS_EX_WINDOWEDGE;
  if (screenMode == FULLSCREEN) {
    DEVMODEW settings = {};
    settings.dmSize = sizeof settings;
    settings.dmPelsWidth = DWORD(width);
    settings.dmPelsHeight = DWORD(height);
    settings.dmBitsPerPel = DWORD(bitsPerPixel);
    settings.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT;
    if (ChangeDisplaySettingsW(&settings, CDS_FULLSCREEN) != DISP_CHANGE_SUCCESSFUL) {
      showMessageBox("", "Display mode failed", false);
      screenMode = WINDOWED;
    } else {
      ShowCursor(FALSE);
      style = WS_POPUP;
      exStyle = WS_EX_APPWINDOW;
    }
  }

  RECT outer = {clientRect.left, clientRect.top, clientRect.right, clientRect.bottom};
  AdjustWindowRectEx(&outer, style, FALSE, exStyle);
  clientRect = {outer.left, outer.top, outer.right, outer.bottom};

  // The creation message (context, running) and the first size message arrive inside this call.
  HWND window = CreateWindowExW(0, kWideClassName, kTitle, style | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, CW_USEDEFAULT,
                                CW_USEDEFAULT, outer.right - outer.left, outer.bottom - outer.top, nullptr, nullptr,
                                hInstance, this);
  if (window == nullptr) {
    std::fprintf(stderr, "window: cannot create the window (error %lu)\n", GetLastError());
    running = false;
    return false;
  }
#if defined(EF_BACKEND_GL)
  if (glContext == nullptr) {
    // Drawing without any context cannot work; report it as a failed creation rather than go on blind.
    std::fprintf(stderr, "window: cannot create an OpenGL context (error %lu)\n", GetLastError());
    // Unhooked first, so that the destruction posts no quit message that would close the error box at once.
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    DestroyWindow(window);
    hdc = nullptr;
    running = false;
    return false;
  }
#endif
  hwnd = window;
  if (hdc == nullptr) hdc = GetDC(window);
  ShowWindow(window, SW_SHOW);
  UpdateWindow(window);

  inputManager.raw.mouseLeft = false;
  inputManager.raw.mouseRight = false;
  return true;
}

void GLWindow::destroy() {
  if (screenMode != FULLSCREEN) return;
  // Back to the mode the registry holds for the desktop.
  ChangeDisplaySettingsW(nullptr, 0);
  ShowCursor(TRUE);
}

void GLWindow::processEvents() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    // The quit message belongs to the thread, not to a window: no procedure sees it, so it is handled here.
    if (msg.message == WM_QUIT) {
      releaseContext();
      running = false;
      continue;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

LRESULT CALLBACK GLWindow::StaticWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  GLWindow* self = nullptr;
  if (message == WM_CREATE) {
    self = static_cast<GLWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  } else {
    self = reinterpret_cast<GLWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  }
  // Messages before the creation message (non-client creation and sizing) get the default handling.
  if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  return self->WndProc(window, message, wParam, lParam);
}

LRESULT GLWindow::WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
#if defined(EF_BACKEND_GL)
      createContext(window);
#endif
      running = true;
      break;
    case WM_CLOSE:
    case WM_DESTROY:
    case WM_QUIT:
      releaseContext();
      running = false;
      PostQuitMessage(0);
      // No default handling: a close does not destroy the window.
      return 0;
    case WM_SIZE: onSize(int(LOWORD(lParam)), int(HIWORD(lParam))); break;
    case WM_KEYDOWN:
      // Auto-repeats of a held Escape count as key-downs too.
      if (wParam == VK_ESCAPE) active = !active;
      break;
    case WM_MOUSEMOVE:
      updateMousePosition(window, lParam);
      if (mouseLocked && GetActiveWindow() == window) clipCursorTo(windowrules::lockedClip(screenClientRect(window)));
      break;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN: onButton(window, true, message == WM_LBUTTONDOWN, lParam); break;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP: onButton(window, false, message == WM_LBUTTONUP, lParam); break;
    default: break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

void GLWindow::onSize(int width, int height) {
  clientRect = {0, 0, width, height};
  if (eventHandler != nullptr) eventHandler->onResize(width, height);
}

void GLWindow::updateMousePosition(HWND window, LPARAM position) {
  // The client rectangle is read fresh from the window.
  RECT client;
  GetClientRect(window, &client);
  mouseX = lowHalf(position);
  mouseY = windowrules::mouseYFromBottom(windowrules::BUILD, client.bottom, highHalf(position));
  inputManager.raw.mousePosition = vec2f(float(mouseX), float(mouseY));
}

void GLWindow::onButton(HWND window, bool down, bool left, LPARAM position) {
  if (down) {
    SetCapture(window);
    updateMousePosition(window, position);
    (left ? inputManager.raw.mouseLeft : inputManager.raw.mouseRight) = true;
    clipCursorTo(windowrules::buttonClip(windowrules::BUILD, screenClientRect(window)));
    if (windowrules::BUILD.printsPresses) {
      std::printf("%u %u\n", unsigned(mouseX), unsigned(mouseY));
      std::fflush(stdout);
    }
  } else {
    (left ? inputManager.raw.mouseLeft : inputManager.raw.mouseRight) = false;
    if (!mouseLocked) ClipCursor(nullptr);
    ReleaseCapture();
  }
}

#if defined(EF_BACKEND_GL)
void GLWindow::createContext(HWND window) {
  hdc = GetDC(window);
  setupPixelFormat();
  glContext = wgl::createContext(hdc);
}

void GLWindow::setupPixelFormat() { wgl::setupPixelFormat(hdc); }

void GLWindow::releaseContext() {
  // Close, destroy and quit can all arrive; the context goes once.
  if (glContext == nullptr) return;
  wgl::releaseContext(hdc, glContext);
  glContext = nullptr;
}
#else
void GLWindow::createContext(HWND) {}

void GLWindow::setupPixelFormat() {}

void GLWindow::releaseContext() {}
#endif

void GLWindow::lockMouseInsideWindow(bool lock) {
  mouseLocked = lock;
  if (!lock) ClipCursor(nullptr);
}

void GLWindow::setSize(int width, int height) { clientRect = {0, 0, width, height}; }

void GLWindow::setLimitFramerate(unsigned rate) {
  DEVMODEW settings = {};
  settings.dmSize = sizeof settings;
  if (!EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &settings)) return;
  if (settings.dmDisplayFrequency == rate) return;
  settings.dmDisplayFrequency = rate;
  settings.dmFields = DM_DISPLAYFREQUENCY;
  // Flags 0: a dynamic change, not written to the registry.
  ChangeDisplaySettingsW(&settings, 0);
}
