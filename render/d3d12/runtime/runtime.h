// runtime.h: what a Direct3D 12 program includes on Linux to use our runtime: the D3D12 interfaces
// and d3dx12 helpers of DirectX-Headers, and our own DXGI, D3DCompile and event functions.
#pragma once

#include <wsl/winadapter.h>
#include <directx/d3d12.h>
#include <directx/d3dx12.h>
#include <dxguids/dxguids.h>

#include "render/d3d12/runtime/dxgi.h"
