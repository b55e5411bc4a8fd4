// Texture of the render back end this build chose (EF_BACKEND_GL or EF_BACKEND_D3D12): code above the back
// ends includes this header and never learns which one it runs on.
#pragma once
#if defined(EF_BACKEND_GL)
#include "render/gl/Texture.h"
#elif defined(EF_BACKEND_D3D12)
#include "render/d3d12/Texture.h"
#else
#error "No render back end chosen: link ef_render_gl or ef_render_d3d12 (they define EF_BACKEND_*)"
#endif
