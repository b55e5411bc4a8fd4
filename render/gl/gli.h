// OpenGL entry points beyond 1.1, from one list: each becomes a pointer named like the GL function inside
// namespace gli, so it never clashes with the symbols libGL exports. initExtensionsGL fills them by name
// through the platform; it needs the window's context current. Only render/gl includes this header.
#pragma once
#include <GL/gl.h>
#include <GL/glext.h>

// X(pointer type, GL name, REQUIRED or OPTIONAL). REQUIRED: the engine calls it (glVertexAttribIPointer
// feeds the skinned layouts' joint indices); OPTIONAL: kept for other programs of the engine.
#define GLI_ENTRY_POINTS(X)                                                   \
  X(PFNGLGENBUFFERSPROC, glGenBuffers, REQUIRED)                              \
  X(PFNGLDELETEBUFFERSPROC, glDeleteBuffers, REQUIRED)                        \
  X(PFNGLBINDBUFFERPROC, glBindBuffer, REQUIRED)                              \
  X(PFNGLBUFFERDATAPROC, glBufferData, REQUIRED)                              \
  X(PFNGLBUFFERSUBDATAPROC, glBufferSubData, OPTIONAL)                        \
  X(PFNGLCREATESHADERPROC, glCreateShader, REQUIRED)                          \
  X(PFNGLDELETESHADERPROC, glDeleteShader, REQUIRED)                          \
  X(PFNGLCREATEPROGRAMPROC, glCreateProgram, REQUIRED)                        \
  X(PFNGLSHADERSOURCEPROC, glShaderSource, REQUIRED)                          \
  X(PFNGLCOMPILESHADERPROC, glCompileShader, REQUIRED)                        \
  X(PFNGLGETSHADERIVPROC, glGetShaderiv, REQUIRED)                            \
  X(PFNGLATTACHSHADERPROC, glAttachShader, REQUIRED)                          \
  X(PFNGLDETACHSHADERPROC, glDetachShader, REQUIRED)                          \
  X(PFNGLLINKPROGRAMPROC, glLinkProgram, REQUIRED)                            \
  X(PFNGLGETPROGRAMIVPROC, glGetProgramiv, REQUIRED)                          \
  X(PFNGLUSEPROGRAMPROC, glUseProgram, REQUIRED)                              \
  X(PFNGLGETPROGRAMINFOLOGPROC, glGetProgramInfoLog, OPTIONAL)                \
  X(PFNGLGETSHADERINFOLOGPROC, glGetShaderInfoLog, REQUIRED)                  \
  X(PFNGLGETUNIFORMLOCATIONPROC, glGetUniformLocation, REQUIRED)              \
  X(PFNGLUNIFORM1FPROC, glUniform1f, REQUIRED)                                \
  X(PFNGLUNIFORM2FPROC, glUniform2f, REQUIRED)                                \
  X(PFNGLUNIFORM3FPROC, glUniform3f, REQUIRED)                                \
  X(PFNGLUNIFORM4FPROC, glUniform4f, REQUIRED)                                \
  X(PFNGLUNIFORM1FVPROC, glUniform1fv, OPTIONAL)                              \
  X(PFNGLUNIFORM2FVPROC, glUniform2fv, OPTIONAL)                              \
  X(PFNGLUNIFORM3FVPROC, glUniform3fv, OPTIONAL)                              \
  X(PFNGLUNIFORM4FVPROC, glUniform4fv, OPTIONAL)                              \
  X(PFNGLUNIFORM1IPROC, glUniform1i, REQUIRED)                                \
  X(PFNGLUNIFORM2IPROC, glUniform2i, OPTIONAL)                                \
  X(PFNGLUNIFORM3IPROC, glUniform3i, OPTIONAL)                                \
  X(PFNGLUNIFORM4IPROC, glUniform4i, OPTIONAL)                                \
  X(PFNGLUNIFORM1UIPROC, glUniform1ui, OPTIONAL)                              \
  X(PFNGLUNIFORM2UIPROC, glUniform2ui, OPTIONAL)                              \
  X(PFNGLUNIFORM3UIPROC, glUniform3ui, OPTIONAL)                              \
  X(PFNGLUNIFORM4UIPROC, glUniform4ui, OPTIONAL)                              \
  X(PFNGLUNIFORMMATRIX2FVPROC, glUniformMatrix2fv, OPTIONAL)                  \
  X(PFNGLUNIFORMMATRIX3FVPROC, glUniformMatrix3fv, REQUIRED)                  \
  X(PFNGLUNIFORMMATRIX4FVPROC, glUniformMatrix4fv, REQUIRED)                  \
  X(PFNGLGETATTRIBLOCATIONPROC, glGetAttribLocation, REQUIRED)                \
  X(PFNGLBINDATTRIBLOCATIONPROC, glBindAttribLocation, OPTIONAL)              \
  X(PFNGLVERTEXATTRIBPOINTERPROC, glVertexAttribPointer, REQUIRED)            \
  X(PFNGLVERTEXATTRIBIPOINTERPROC, glVertexAttribIPointer, REQUIRED)          \
  X(PFNGLENABLEVERTEXATTRIBARRAYPROC, glEnableVertexAttribArray, REQUIRED)    \
  X(PFNGLDISABLEVERTEXATTRIBARRAYPROC, glDisableVertexAttribArray, REQUIRED)  \
  X(PFNGLACTIVETEXTUREPROC, glActiveTexture, REQUIRED)                        \
  X(PFNGLGENERATEMIPMAPPROC, glGenerateMipmap, REQUIRED)                      \
  X(PFNGLBLENDEQUATIONPROC, glBlendEquation, OPTIONAL)                        \
  X(PFNGLBLENDFUNCSEPARATEPROC, glBlendFuncSeparate, OPTIONAL)                \
  X(PFNGLGETINTEGER64VPROC, glGetInteger64v, OPTIONAL)                        \
  X(PFNGLGENFRAMEBUFFERSPROC, glGenFramebuffers, OPTIONAL)                    \
  X(PFNGLBINDFRAMEBUFFERPROC, glBindFramebuffer, OPTIONAL)                    \
  X(PFNGLFRAMEBUFFERTEXTURE2DPROC, glFramebufferTexture2D, OPTIONAL)          \
  X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, glCheckFramebufferStatus, OPTIONAL)      \
  X(PFNGLGENRENDERBUFFERSPROC, glGenRenderbuffers, OPTIONAL)                  \
  X(PFNGLBINDRENDERBUFFERPROC, glBindRenderbuffer, OPTIONAL)                  \
  X(PFNGLRENDERBUFFERSTORAGEPROC, glRenderbufferStorage, OPTIONAL)            \
  X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, glFramebufferRenderbuffer, OPTIONAL)    \
  X(PFNGLDRAWBUFFERSPROC, glDrawBuffers, OPTIONAL)

namespace gli {

#define GLI_DECLARE(type, name, need) extern type name;
GLI_ENTRY_POINTS(GLI_DECLARE)
#undef GLI_DECLARE

// Sets the swap interval of the current context (1: wait for the vertical retrace). SDL picks the
// window system's own call (GLX_EXT/MESA/SGI_swap_control or EGL), so it is taken from the platform
// rather than looked up by one name.
extern bool (*swapInterval)(int interval);

// Number of entry points in the list.
#define GLI_COUNT(type, name, need) +1
constexpr unsigned entryPointCount = 0 GLI_ENTRY_POINTS(GLI_COUNT);
#undef GLI_COUNT

// Where initExtensionsGL looks entry points up by name: the platform's GL hook, unless a test that must
// see a driver without some function puts its own lookup here.
extern void* (*procAddress)(const char* name);

// The REQUIRED entry points the last initExtensionsGL did not find, in list order.
extern const char* missing[entryPointCount];
extern unsigned missingCount;

}  // namespace gli

// Resolves every entry point of the list, in its order, through gli::procAddress. Returns false when a
// REQUIRED one is not found; gli::missing then names them all (the caller reports them).
bool initExtensionsGL();
