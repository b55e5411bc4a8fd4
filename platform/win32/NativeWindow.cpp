// The native handle of the Direct3D 12 build's window: its HWND, for the swap chain DXGI makes on it.
#include "platform/NativeWindow.h"

#include "platform/GLWindow.h"

uintptr_t platformNativeWindowHandle(const GLWindow& window) { return reinterpret_cast<uintptr_t>(window.hwnd); }
