// OpenGL entry points beyond 1.1, from one list: each becomes a pointer named like the GL function inside
// namespace gli, so it never clashes with the symbols libGL exports. initExtensionsGL fills them by name
// through the platform; it needs the window's context current. Only render/gl includes this header.
#pragma once
#include <GL/gl.h>
#include <GL/glext.h>

// X(pointer type, GL name). The game's own paths use the starred ones (see initExtensionsGL).
#define GLI_ENTRY_POINTS(X)                                       \
  X(PFNGLGENBUFFERSPROC, glGenBuffers)                            \
  X(PFNGLDELETEBUFFERSPROC, glDeleteBuffers)                      \
  X(PFNGLBINDBUFFERPROC, glBindBuffer)                            \
  X(PFNGLBUFFERDATAPROC, glBufferData)                            \
  X(PFNGLBUFFERSUBDATAPROC, glBufferSubData)                      \
  X(PFNGLCREATESHADERPROC, glCreateShader)                        \
  X(PFNGLDELETESHADERPROC, glDeleteShader)                        \
  X(PFNGLCREATEPROGRAMPROC, glCreateProgram)                      \
  X(PFNGLSHADERSOURCEPROC, glShaderSource)                        \
  X(PFNGLCOMPILESHADERPROC, glCompileShader)                      \
  X(PFNGLGETSHADERIVPROC, glGetShaderiv)                          \
  X(PFNGLATTACHSHADERPROC, glAttachShader)                        \
  X(PFNGLDETACHSHADERPROC, glDetachShader)                        \
  X(PFNGLLINKPROGRAMPROC, glLinkProgram)                          \
  X(PFNGLGETPROGRAMIVPROC, glGetProgramiv)                        \
  X(PFNGLUSEPROGRAMPROC, glUseProgram)                            \
  X(PFNGLGETPROGRAMINFOLOGPROC, glGetProgramInfoLog)              \
  X(PFNGLGETSHADERINFOLOGPROC, glGetShaderInfoLog)                \
  X(PFNGLGETUNIFORMLOCATIONPROC, glGetUniformLocation)            \
  X(PFNGLUNIFORM1FPROC, glUniform1f)                              \
  X(PFNGLUNIFORM2FPROC, glUniform2f)                              \
  X(PFNGLUNIFORM3FPROC, glUniform3f)                              \
  X(PFNGLUNIFORM4FPROC, glUniform4f)                              \
  X(PFNGLUNIFORM1FVPROC, glUniform1fv)                            \
  X(PFNGLUNIFORM2FVPROC, glUniform2fv)                            \
  X(PFNGLUNIFORM3FVPROC, glUniform3fv)                            \
  X(PFNGLUNIFORM4FVPROC, glUniform4fv)                            \
  X(PFNGLUNIFORM1IPROC, glUniform1i)                              \
  X(PFNGLUNIFORM2IPROC, glUniform2i)                              \
  X(PFNGLUNIFORM3IPROC, glUniform3i)                              \
  X(PFNGLUNIFORM4IPROC, glUniform4i)                              \
  X(PFNGLUNIFORM1UIPROC, glUniform1ui)                            \
  X(PFNGLUNIFORM2UIPROC, glUniform2ui)                            \
  X(PFNGLUNIFORM3UIPROC, glUniform3ui)                            \
  X(PFNGLUNIFORM4UIPROC, glUniform4ui)                            \
  X(PFNGLUNIFORMMATRIX2FVPROC, glUniformMatrix2fv)                \
  X(PFNGLUNIFORMMATRIX3FVPROC, glUniformMatrix3fv)                \
  X(PFNGLUNIFORMMATRIX4FVPROC, glUniformMatrix4fv)                \
  X(PFNGLGETATTRIBLOCATIONPROC, glGetAttribLocation)              \
  X(PFNGLBINDATTRIBLOCATIONPROC, glBindAttribLocation)            \
  X(PFNGLVERTEXATTRIBPOINTERPROC, glVertexAttribPointer)          \
  X(PFNGLVERTEXATTRIBIPOINTERPROC, glVertexAttribIPointer)        \
  X(PFNGLENABLEVERTEXATTRIBARRAYPROC, glEnableVertexAttribArray)  \
  X(PFNGLDISABLEVERTEXATTRIBARRAYPROC, glDisableVertexAttribArray) \
  X(PFNGLACTIVETEXTUREPROC, glActiveTexture)                      \
  X(PFNGLGENERATEMIPMAPPROC, glGenerateMipmap)                    \
  X(PFNGLBLENDEQUATIONPROC, glBlendEquation)                      \
  X(PFNGLBLENDFUNCSEPARATEPROC, glBlendFuncSeparate)              \
  X(PFNGLGETINTEGER64VPROC, glGetInteger64v)                      \
  X(PFNGLGENFRAMEBUFFERSPROC, glGenFramebuffers)                  \
  X(PFNGLBINDFRAMEBUFFERPROC, glBindFramebuffer)                  \
  X(PFNGLFRAMEBUFFERTEXTURE2DPROC, glFramebufferTexture2D)        \
  X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, glCheckFramebufferStatus)    \
  X(PFNGLGENRENDERBUFFERSPROC, glGenRenderbuffers)                \
  X(PFNGLBINDRENDERBUFFERPROC, glBindRenderbuffer)                \
  X(PFNGLRENDERBUFFERSTORAGEPROC, glRenderbufferStorage)          \
  X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, glFramebufferRenderbuffer)  \
  X(PFNGLDRAWBUFFERSPROC, glDrawBuffers)

namespace gli {

#define GLI_DECLARE(type, name) extern type name;
GLI_ENTRY_POINTS(GLI_DECLARE)
#undef GLI_DECLARE

// Sets the swap interval of the current context (1: wait for the vertical retrace). SDL picks the
// window system's own call (GLX_EXT/MESA/SGI_swap_control or EGL), so it is taken from the platform
// rather than looked up by one name.
extern bool (*swapInterval)(int interval);

// Number of entry points in the list.
extern const unsigned entryPointCount;

}  // namespace gli

// Resolves every entry point of the list, in its order. Returns false, with one line on standard error
// per name, when an entry point the engine's drawing paths call could not be found.
bool initExtensionsGL();
