// com.h: base templates of the runtime's COM objects: reference counting, QueryInterface along the
// D3D12 interface ancestry, private data, names and the owning device. Release deletes through the
// concrete type, since IUnknown has no virtual destructor.
#pragma once

#include "render/d3d12/runtime/runtime.h"

#include <type_traits>

namespace d3d12rt {

// Writes "d3d12rt: <method> is not implemented" once per call site.
void reportNotImplemented(const char* method, bool* reported);
#define D3D12RT_NOTIMPL(method)                         \
  do {                                                  \
    static bool reported_ = false;                      \
    d3d12rt::reportNotImplemented(method, &reported_);  \
  } while (0)

template <class Base, class Iface>
inline bool answersTo(REFIID riid) {
  if constexpr (std::is_base_of<Base, Iface>::value) return riid == __uuidof(Base);
  return false;
}

template <class Derived, class Iface>
class ComObject : public Iface {
public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (riid == __uuidof(IUnknown) || riid == __uuidof(Iface) || answersTo<ID3D12Object, Iface>(riid) ||
        answersTo<ID3D12DeviceChild, Iface>(riid) || answersTo<ID3D12Pageable, Iface>(riid) ||
        answersTo<ID3D12CommandList, Iface>(riid) || static_cast<Derived*>(this)->answersToMore(riid)) {
      *out = static_cast<Iface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --refs;
    if (left == 0) delete static_cast<Derived*>(this);
    return left;
  }
  // Further interfaces an object answers to (IDXGISwapChain3 on a swap chain made as IDXGISwapChain1).
  bool answersToMore(REFIID) { return false; }

  ULONG refs = 1;
};

// ID3D12Object methods: private data is not kept; names are accepted and dropped.
template <class Derived, class Iface>
class D3D12Object : public ComObject<Derived, Iface> {
public:
  HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID, UINT* size, void*) override {
    if (size) *size = 0;
    return DXGI_ERROR_NOT_FOUND;
  }
  HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID, UINT, const void*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetPrivateDataInterface(REFGUID, const IUnknown*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetName(LPCWSTR) override { return S_OK; }
};

class Device;
// Hands the device out as an AddRef'd interface (d3dx12's UpdateSubresources asks a resource for it).
HRESULT queryDevice(Device* device, REFIID riid, void** out);
void retainDevice(Device* device);
void releaseDevice(Device* device);

// ID3D12DeviceChild: holds a reference on its device for its whole life.
template <class Derived, class Iface>
class DeviceChild : public D3D12Object<Derived, Iface> {
public:
  explicit DeviceChild(Device* owner) : device(owner) { retainDevice(owner); }
  ~DeviceChild() { releaseDevice(device); }
  DeviceChild(const DeviceChild&) = delete;
  DeviceChild& operator=(const DeviceChild&) = delete;
  HRESULT STDMETHODCALLTYPE GetDevice(REFIID riid, void** out) override { return queryDevice(device, riid, out); }

  Device* device;
};

// Hands out a new object through riid, or releases it when it does not offer that interface.
template <class T>
HRESULT handOut(T* object, REFIID riid, void** out) {
  if (!out) {
    object->Release();
    return S_FALSE;
  }
  HRESULT hr = object->QueryInterface(riid, out);
  object->Release();
  return hr;
}

} // namespace d3d12rt
