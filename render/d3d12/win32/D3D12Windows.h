// Windows' own Direct3D 12, DXGI 1.4 and D3DCompiler as the back end includes them (MinGW-w64's headers),
// with the one d3dx12 helper it calls, UpdateSubresources, which MinGW-w64 does not ship: ours is in
// UpdateSubresources.cpp. Links d3d12, dxgi and d3dcompiler.
#pragma once

// Interface methods that return a structure (a heap's descriptor handles, a resource's description) are
// declared with the explicit hidden return pointer of the Windows ABI; GCC's own return of small
// structures in registers would not match what Windows' D3D12 does.
#ifndef WIDL_EXPLICIT_AGGREGATE_RETURNS
#define WIDL_EXPLICIT_AGGREGATE_RETURNS
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <d3d12.h>
#include <d3dcompiler.h>
#include <dxgi1_4.h>
#include <wrl/client.h>

// Copies subresources firstSubresource .. firstSubresource + count - 1 of `destination` from `source`
// (one entry each) through `staging`, an upload buffer: the rows are written at the copyable layouts that
// start at stagingOffset, and one copy per subresource (one for a buffer) is recorded on `list`. Returns
// the bytes the layouts take, or 0 when nothing was recorded (no subresource, a staging buffer too small
// or not mappable).
UINT64 UpdateSubresources(ID3D12GraphicsCommandList* list, ID3D12Resource* destination, ID3D12Resource* staging,
                          UINT64 stagingOffset, UINT firstSubresource, UINT count,
                          const D3D12_SUBRESOURCE_DATA* source);
