// dxgi.h: the small DXGI of our runtime (factory, adapter, swap chain on an SDL window), D3DCompile
// and the event objects used to wait for fences. Needs <wsl/winadapter.h> and <directx/d3d12.h> first.
#pragma once

#include <directx/dxgicommon.h>
#include <directx/dxgiformat.h>

// ---- DXGI constants and descriptions ----
typedef UINT DXGI_USAGE;
// DXGI_USAGE values are single bits, so a swap chain meant both to be rendered to and sampled
// passes DXGI_USAGE_RENDER_TARGET_OUTPUT | DXGI_USAGE_SHADER_INPUT (0x30).
#define DXGI_USAGE_SHADER_INPUT 0x00000010UL
#define DXGI_USAGE_RENDER_TARGET_OUTPUT 0x00000020UL

// REMOTE and SOFTWARE are separate bits, so both can be set together in DXGI_ADAPTER_DESC1::Flags.
enum DXGI_ADAPTER_FLAG { DXGI_ADAPTER_FLAG_NONE = 0, DXGI_ADAPTER_FLAG_REMOTE = 1, DXGI_ADAPTER_FLAG_SOFTWARE = 2 };
enum DXGI_SCALING { DXGI_SCALING_STRETCH = 0, DXGI_SCALING_NONE = 1, DXGI_SCALING_ASPECT_RATIO_STRETCH = 2 };
enum DXGI_SWAP_EFFECT {
  DXGI_SWAP_EFFECT_DISCARD = 0,
  DXGI_SWAP_EFFECT_SEQUENTIAL = 1,
  DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL = 3,
  DXGI_SWAP_EFFECT_FLIP_DISCARD = 4
};
enum DXGI_ALPHA_MODE {
  DXGI_ALPHA_MODE_UNSPECIFIED = 0,
  DXGI_ALPHA_MODE_PREMULTIPLIED = 1,
  DXGI_ALPHA_MODE_STRAIGHT = 2,
  DXGI_ALPHA_MODE_IGNORE = 3
};
enum DXGI_MODE_SCANLINE_ORDER { DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED = 0 };
enum DXGI_MODE_SCALING { DXGI_MODE_SCALING_UNSPECIFIED = 0 };

// Filled by IDXGIAdapter1::GetDesc1; Description is a fixed wide-character buffer, and the memory
// sizes are byte counts held in SIZE_T.
struct DXGI_ADAPTER_DESC1 {
  WCHAR Description[128];
  UINT VendorId;
  UINT DeviceId;
  UINT SubSysId;
  UINT Revision;
  SIZE_T DedicatedVideoMemory;
  SIZE_T DedicatedSystemMemory;
  SIZE_T SharedSystemMemory;
  LUID AdapterLuid;
  UINT Flags;
};

// Passed to CreateSwapChainForHwnd and returned by IDXGISwapChain1::GetDesc1; BufferCount fixes
// how many back buffers exist, which bounds the indices accepted by GetBuffer and returned by
// GetCurrentBackBufferIndex.
struct DXGI_SWAP_CHAIN_DESC1 {
  UINT Width;
  UINT Height;
  DXGI_FORMAT Format;
  BOOL Stereo;
  DXGI_SAMPLE_DESC SampleDesc;
  DXGI_USAGE BufferUsage;
  UINT BufferCount;
  DXGI_SCALING Scaling;
  DXGI_SWAP_EFFECT SwapEffect;
  DXGI_ALPHA_MODE AlphaMode;
  UINT Flags;
};

// Optional fourth argument of CreateSwapChainForHwnd; only the unspecified value exists for the
// scanline and scaling enums declared here.
struct DXGI_SWAP_CHAIN_FULLSCREEN_DESC {
  DXGI_RATIONAL RefreshRate;
  DXGI_MODE_SCANLINE_ORDER ScanlineOrdering;
  DXGI_MODE_SCALING Scaling;
  BOOL Windowed;
};

// Single-bit flags that can be OR'd together into the Flags argument of MakeWindowAssociation.
#define DXGI_MWA_NO_WINDOW_CHANGES (1 << 0)
#define DXGI_MWA_NO_ALT_ENTER (1 << 1)
// The high bit is clear, so this code counts as success under SUCCEEDED(); a caller that only
// tests SUCCEEDED cannot tell an occluded Present from S_OK.
#define DXGI_STATUS_OCCLUDED ((HRESULT)0x087A0001L)

// ---- DXGI interfaces ----
// Only the methods a Direct3D 12 program needs to find an adapter and present; their identifiers are
// ours (nothing outside this runtime implements them).
interface IDXGIOutput;

// Adapters come from IDXGIFactory1::EnumAdapters1 by index; this interface exposes only the
// description query.
interface IDXGIAdapter1 : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetDesc1(DXGI_ADAPTER_DESC1* pDesc) = 0;
};
// The five DXGI identifiers differ only in their last byte, so each interface keeps a distinct
// __uuidof value for QueryInterface and the riid arguments.
__CRT_UUID_DECL(IDXGIAdapter1, 0x6a3cf1e0, 0x5d21, 0x4b7e, 0x9c, 0x01, 0x45, 0xe2, 0x17, 0x80, 0x3a, 0x11)

interface IDXGISwapChain1 : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Present(UINT SyncInterval, UINT Flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetBuffer(UINT Buffer, REFIID riid, void** ppSurface) = 0;
  virtual HRESULT STDMETHODCALLTYPE ResizeBuffers(UINT BufferCount, UINT Width, UINT Height, DXGI_FORMAT NewFormat,
                                                  UINT SwapChainFlags) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDesc1(DXGI_SWAP_CHAIN_DESC1* pDesc) = 0;
};
// Back buffers come from GetBuffer by index, with riid naming the interface requested for the
// surface; ResizeBuffers takes a new count, size and format together.
__CRT_UUID_DECL(IDXGISwapChain1, 0x6a3cf1e0, 0x5d21, 0x4b7e, 0x9c, 0x01, 0x45, 0xe2, 0x17, 0x80, 0x3a, 0x12)

interface IDXGISwapChain3 : public IDXGISwapChain1 {
  virtual UINT STDMETHODCALLTYPE GetCurrentBackBufferIndex() = 0;
};
// Extends IDXGISwapChain1 with a single method, the index of the back buffer to record into before
// the next Present.
__CRT_UUID_DECL(IDXGISwapChain3, 0x6a3cf1e0, 0x5d21, 0x4b7e, 0x9c, 0x01, 0x45, 0xe2, 0x17, 0x80, 0x3a, 0x13)

interface IDXGIFactory1 : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE EnumAdapters1(UINT Adapter, IDXGIAdapter1** ppAdapter) = 0;
  virtual HRESULT STDMETHODCALLTYPE MakeWindowAssociation(HWND WindowHandle, UINT Flags) = 0;
};
// EnumAdapters1 walks adapters by increasing index starting at 0.
__CRT_UUID_DECL(IDXGIFactory1, 0x6a3cf1e0, 0x5d21, 0x4b7e, 0x9c, 0x01, 0x45, 0xe2, 0x17, 0x80, 0x3a, 0x14)

interface IDXGIFactory2 : public IDXGIFactory1 {
  // pDevice is the command queue that presents; hWnd is the SDL window id (SDL_GetWindowID).
  virtual HRESULT STDMETHODCALLTYPE CreateSwapChainForHwnd(IUnknown* pDevice, HWND hWnd,
                                                           const DXGI_SWAP_CHAIN_DESC1* pDesc,
                                                           const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* pFullscreenDesc,
                                                           IDXGIOutput* pRestrictToOutput,
                                                           IDXGISwapChain1** ppSwapChain) = 0;
};
// The swap chain is created on a window and a presenting queue, not on the device.
__CRT_UUID_DECL(IDXGIFactory2, 0x6a3cf1e0, 0x5d21, 0x4b7e, 0x9c, 0x01, 0x45, 0xe2, 0x17, 0x80, 0x3a, 0x15)

interface IDXGIFactory4 : public IDXGIFactory2 {};
// Adds no methods, but has its own identifier, so a factory can be requested as IDXGIFactory4
// through __uuidof.
__CRT_UUID_DECL(IDXGIFactory4, 0x6a3cf1e0, 0x5d21, 0x4b7e, 0x9c, 0x01, 0x45, 0xe2, 0x17, 0x80, 0x3a, 0x16)

extern "C" HRESULT CreateDXGIFactory1(REFIID riid, void** ppFactory);
// riid chooses which factory interface is written to *ppFactory, for example
// __uuidof(IDXGIFactory4).
extern "C" HRESULT CreateDXGIFactory2(UINT Flags, REFIID riid, void** ppFactory);

// The blob interface of d3dcommon.h carries no identifier for __uuidof on this platform.
__CRT_UUID_DECL(ID3D10Blob, 0x8ba5fb08, 0x5195, 0x40e2, 0xac, 0x58, 0x0d, 0x98, 0x9c, 0x3a, 0x01, 0x02)

// ---- D3DCompile: HLSL (vs_5_0, ps_5_0) to the runtime's byte code ----
extern "C" HRESULT D3DCompile(LPCVOID pSrcData, SIZE_T SrcDataSize, LPCSTR pSourceName,
                              const D3D_SHADER_MACRO* pDefines, ID3DInclude* pInclude, LPCSTR pEntrypoint,
                              LPCSTR pTarget, UINT Flags1, UINT Flags2, ID3DBlob** ppCode, ID3DBlob** ppErrorMsgs);
// Produces a blob of Size bytes for callers that need an ID3DBlob without compiling.
extern "C" HRESULT D3DCreateBlob(SIZE_T Size, ID3DBlob** ppBlob);

// Bit flags for the Flags1 argument of D3DCompile; they can be OR'd together.
#define D3DCOMPILE_DEBUG (1 << 0)
#define D3DCOMPILE_SKIP_OPTIMIZATION (1 << 2)

// ---- Events: the wait objects of ID3D12Fence::SetEventOnCompletion ----
#ifndef INFINITE
#define INFINITE 0xFFFFFFFFu
#endif
// Return values of WaitForSingleObject and WaitForSingleObjectEx: signalled, timed out, or failed.
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu

// bManualReset chooses whether the event stays signalled after a wait, and bInitialState whether
// it starts signalled.
extern "C" HANDLE CreateEventW(const SECURITY_ATTRIBUTES* lpEventAttributes, BOOL bManualReset, BOOL bInitialState,
                               LPCWSTR lpName);
extern "C" HANDLE CreateEventA(const SECURITY_ATTRIBUTES* lpEventAttributes, BOOL bManualReset, BOOL bInitialState,
                               LPCSTR lpName);
// CreateEvent maps to the wide variant, so a name passed through it must be a wide string.
#define CreateEvent CreateEventW
extern "C" BOOL SetEvent(HANDLE hEvent);
extern "C" BOOL ResetEvent(HANDLE hEvent);
// Pass INFINITE as dwMilliseconds to block until the event a fence set with SetEventOnCompletion
// is signalled.
extern "C" DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
extern "C" DWORD WaitForSingleObjectEx(HANDLE hHandle, DWORD dwMilliseconds, BOOL bAlertable);
// Releases an event created by CreateEventW or CreateEventA.
extern "C" BOOL CloseHandle(HANDLE hObject);
