// WGL: the pixel format and the context of the GL build's window, and what the platform offers the
// OpenGL back end (entry points by name, the swap interval, presenting). Links opengl32 and gdi32.
// In the Direct3D 12 build this file is empty.
#if defined(EF_BACKEND_GL)
#include "platform/GLContext.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdio>

#include "platform/GLWindow.h"
#include "platform/win32/Wgl.h"

namespace {

// WGL_ARB_create_context.
const int kContextMajorVersion = 0x2091;
const int kContextMinorVersion = 0x2092;
typedef HGLRC(WINAPI* CreateContextAttribsFn)(HDC dc, HGLRC share, const int* attributes);
typedef BOOL(WINAPI* SwapIntervalFn)(int interval);

// The context-creation extension, looked up while the legacy context is current.
CreateContextAttribsFn wglCreateContextAttribsARB = nullptr;

// wglGetProcAddress answers for the current context's entry points beyond 1.1 only; some drivers return
// small values instead of null for names they do not know.
void* wglEntryPoint(const char* name) {
  PROC p = wglGetProcAddress(name);
  intptr_t value = reinterpret_cast<intptr_t>(p);
  if (value == 0 || value == 1 || value == 2 || value == 3 || value == -1) return nullptr;
  return reinterpret_cast<void*>(p);
}

}  // namespace

namespace wgl {

void setupPixelFormat(HDC dc) {
  PIXELFORMATDESCRIPTOR pfd = {};
  pfd.nSize = sizeof pfd;
  pfd.nVersion = 1;
  pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  pfd.iPixelType = PFD_TYPE_RGBA;
  pfd.cColorBits = 32;
  pfd.cDepthBits = 16;
  int format = ChoosePixelFormat(dc, &pfd);
  SetPixelFormat(dc, format, &pfd);
}

HGLRC createContext(HDC dc) {
  HGLRC legacy = wglCreateContext(dc);
  if (legacy == nullptr) return nullptr;
  wglMakeCurrent(dc, legacy);
  wglCreateContextAttribsARB = reinterpret_cast<CreateContextAttribsFn>(wglEntryPoint("wglCreateContextAttribsARB"));
  HGLRC context = nullptr;
  if (wglCreateContextAttribsARB != nullptr) {
    const int attributes[] = {kContextMajorVersion, 3, kContextMinorVersion, 0, 0};
    context = wglCreateContextAttribsARB(dc, nullptr, attributes);
  }
  if (context != nullptr) {
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(legacy);
  } else {
    // No extension, or a driver that offers it and still makes no 3.0 context: the legacy context stays.
    std::fprintf(stderr, "OpenGL 3.0 is not supported, falling back to GL 2.1\n");
    std::fflush(stderr);
    context = legacy;
  }
  wglMakeCurrent(dc, context);
  return context;
}

void releaseContext(HDC dc, HGLRC context) {
  wglMakeCurrent(dc, nullptr);
  wglDeleteContext(context);
}

}  // namespace wgl

void* platformGLProcAddress(const char* name) {
  if (void* p = wglEntryPoint(name)) return p;
  // The 1.1 functions are exported by the system's OpenGL library itself.
  static HMODULE opengl = LoadLibraryW(L"opengl32.dll");
  return opengl != nullptr ? reinterpret_cast<void*>(GetProcAddress(opengl, name)) : nullptr;
}

bool platformGLSwapInterval(int interval) {
  SwapIntervalFn wglSwapIntervalEXT = reinterpret_cast<SwapIntervalFn>(wglEntryPoint("wglSwapIntervalEXT"));
  return wglSwapIntervalEXT != nullptr && wglSwapIntervalEXT(interval) != FALSE;
}

void platformGLSwapWindow(const GLWindow& window) {
  if (window.hdc != nullptr) SwapBuffers(window.hdc);
}
#endif
