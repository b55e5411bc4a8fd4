// The Direct3D 12 API the back end is written against, from the platform the build targets: on Windows,
// Windows' own D3D12, DXGI and D3DCompiler (win32/); elsewhere our runtime on Vulkan with DirectX-Headers'
// interfaces and d3dx12 helpers. Both offer ComPtr, UpdateSubresources and D3DCompile under the same names.
#pragma once
#if defined(_WIN32)
#include "render/d3d12/win32/D3D12Windows.h"
#else
#include "render/d3d12/runtime/runtime.h"
#endif
