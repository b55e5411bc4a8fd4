// The GL entry-point pointers and their resolution by name through the platform's GL hook.
#include "render/gl/gli.h"

#include <cstdio>
#include <cstring>

#include "platform/GLContext.h"

namespace gli {

#define GLI_DEFINE(type, name) type name = nullptr;
GLI_ENTRY_POINTS(GLI_DEFINE)
#undef GLI_DEFINE

bool (*swapInterval)(int interval) = nullptr;

#define GLI_COUNT(type, name) +1
const unsigned entryPointCount = 0 GLI_ENTRY_POINTS(GLI_COUNT);
#undef GLI_COUNT

}  // namespace gli

namespace {

struct EntryPoint {
  const char* name;
  void** slot;
};

#define GLI_ROW(type, name) {#name, reinterpret_cast<void**>(&gli::name)},
const EntryPoint kEntryPoints[] = {GLI_ENTRY_POINTS(GLI_ROW)};
#undef GLI_ROW

// The entry points the engine's drawing paths call; the rest are kept for completeness.
const char* const kRequired[] = {
    "glGenBuffers",         "glBindBuffer",          "glBufferData",        "glCreateShader",
    "glDeleteShader",       "glCreateProgram",       "glShaderSource",      "glCompileShader",
    "glGetShaderiv",        "glGetShaderInfoLog",    "glAttachShader",      "glLinkProgram",
    "glGetProgramiv",       "glUseProgram",          "glGetUniformLocation", "glGetAttribLocation",
    "glUniform1f",          "glUniform3f",           "glUniform4f",         "glUniform1i",
    "glUniformMatrix3fv",   "glUniformMatrix4fv",    "glVertexAttribPointer", "glEnableVertexAttribArray",
    "glDisableVertexAttribArray", "glActiveTexture", "glGenerateMipmap",
};

bool required(const char* name) {
  for (const char* r : kRequired)
    if (std::strcmp(r, name) == 0) return true;
  return false;
}

}  // namespace

bool initExtensionsGL() {
  bool complete = true;
  gli::swapInterval = platformGLSwapInterval;
  for (const EntryPoint& e : kEntryPoints) {
    *e.slot = platformGLProcAddress(e.name);
    if (*e.slot == nullptr && required(e.name)) {
      std::fprintf(stderr, "gl: entry point %s not found\n", e.name);
      complete = false;
    }
  }
  return complete;
}
