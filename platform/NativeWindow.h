// What the platform offers the Direct3D 12 back end: the handle its swap chain is made for.
#pragma once
#include <cstdint>

class GLWindow;

// The window's handle as the back end's DXGI takes it for an HWND: on Win32 the HWND itself, on SDL the
// window id that our runtime's DXGI turns back into the window. 0 while there is no window.
uintptr_t platformNativeWindowHandle(const GLWindow& window);
