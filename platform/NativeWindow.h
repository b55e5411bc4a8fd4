// What the platform offers the Direct3D 12 back end: the handle its swap chain is made for.
#pragma once
#include <cstdint>

class GLWindow;

// The window's handle as the D3D12 runtime takes it (the SDL window id); 0 while there is no window.
uint32_t platformNativeWindowHandle(const GLWindow& window);
