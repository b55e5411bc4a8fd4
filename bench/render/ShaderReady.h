// Whether a shader of the build's back end came out of load and compile usable. Both return true whatever
// happened (a missing file or a compiler error only goes to the console), so a benchmark that must not time
// refused draws looks at what they made: a linked GL program, or both Direct3D 12 pipeline states.
#pragma once
#include "render/Shader.h"
#if defined(EF_BACKEND_GL)
#include "render/gl/gli.h"
#endif

namespace benchsetup {

inline bool shaderReady(const Shader& shader) {
  const Shader::ProgramRecord* p = shader.programRecord;
  if (p == nullptr) return false;
#if defined(EF_BACKEND_GL)
  // A stage that did not compile is deleted and left out, and a program without its fragment stage still
  // links on a compatibility context: each stage is looked at as well as the program.
  if (p->program == 0 || p->vertexShader == 0 || p->fragmentShader == 0) return false;
  GLint vertex = GL_FALSE, fragment = GL_FALSE, linked = GL_FALSE;
  gli::glGetShaderiv(p->vertexShader, GL_COMPILE_STATUS, &vertex);
  gli::glGetShaderiv(p->fragmentShader, GL_COMPILE_STATUS, &fragment);
  gli::glGetProgramiv(p->program, GL_LINK_STATUS, &linked);
  return vertex == GL_TRUE && fragment == GL_TRUE && linked == GL_TRUE;
#else
  return p->pipelineWithDepth != nullptr && p->pipelineWithoutDepth != nullptr;
#endif
}

}  // namespace benchsetup
