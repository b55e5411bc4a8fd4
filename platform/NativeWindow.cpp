// The native handle of the D3D12 build's window: SDL's id of the window, which the runtime's DXGI
// turns back into the window when it makes the swap chain.
#include "platform/NativeWindow.h"

#include <SDL.h>

#include "platform/GLWindow.h"

uintptr_t platformNativeWindowHandle(const GLWindow& window) {
  return window.hwnd != nullptr ? uintptr_t(SDL_GetWindowID(window.hwnd)) : 0u;
}
