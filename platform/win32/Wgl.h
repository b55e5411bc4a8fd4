// WGL for the Win32 window of the GL build: the pixel format, the rendering context made on the window's
// creation message and released on its close. Only platform/win32 includes this header; it needs
// <windows.h> included first.
#pragma once

namespace wgl {

// Chooses the closest format to 32-bit RGBA colour, 16-bit depth, double buffered, and sets it on `dc`.
// Nothing is checked: a failure shows up as missing drawing.
void setupPixelFormat(HDC dc);
// A legacy context made current, then, where the driver offers wglCreateContextAttribsARB, an OpenGL 3.0
// context in its place (no profile, no flags); otherwise the legacy one stays, with a line on standard
// error. Returns the context, current on the calling thread, or null when not even a legacy context can
// be made.
HGLRC createContext(HDC dc);
// Makes no context current on `dc` and deletes `context`.
void releaseContext(HDC dc, HGLRC context);

}  // namespace wgl
