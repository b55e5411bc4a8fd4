// Texture on Direct3D 12: decoding through image/ with the pixels widened to the format this build stores,
// mip chains built on the CPU, copies recorded with d3dx12's UpdateSubresources on the renderer's upload
// list, views in the texture slots of cbvSrvHeap, and samplers chosen from the renderer's cache.
#include "render/d3d12/Texture.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "image/Image.h"
#include "render/TextureFile.h"
#include "render/d3d12/Renderer.h"

Texture* Texture::bound[Texture::UNIT_COUNT] = {};
int32_t Texture::boundSampler[Texture::UNIT_COUNT] = {-1, -1, -1, -1, -1, -1, -1, -1,
                                                       -1, -1, -1, -1, -1, -1, -1, -1};

namespace {

// Rows of `rowBytes` bytes (BMP rows keep their 4-byte padding) of B, G, R as R, G, B, 255 in a new[]
// buffer of width x height pixels; frees `pixels`.
unsigned char* bgrToRGBA(unsigned char* pixels, unsigned width, unsigned height, size_t rowBytes) {
  unsigned char* rgba = new unsigned char[size_t(width) * height * 4];
  for (unsigned y = 0; y < height; ++y) {
    const unsigned char* s = pixels + y * rowBytes;
    unsigned char* d = rgba + size_t(y) * width * 4;
    for (unsigned x = 0; x < width; ++x, s += 3, d += 4) {
      d[0] = s[2];
      d[1] = s[1];
      d[2] = s[0];
      d[3] = 255;
    }
  }
  delete[] pixels;
  return rgba;
}

// Tightly packed R, G, B as R, G, B, 255; frees `pixels`.
unsigned char* rgbToRGBA(unsigned char* pixels, unsigned width, unsigned height) {
  const size_t count = size_t(width) * height;
  unsigned char* rgba = new unsigned char[count * 4];
  for (size_t i = 0; i < count; ++i) {
    rgba[i * 4 + 0] = pixels[i * 3 + 0];
    rgba[i * 4 + 1] = pixels[i * 3 + 1];
    rgba[i * 4 + 2] = pixels[i * 3 + 2];
    rgba[i * 4 + 3] = 255;
  }
  delete[] pixels;
  return rgba;
}

}  // namespace

bool Texture::reportedUnloadedBind = false;

Texture::Texture(const char* path) { load(path); }

Texture::~Texture() {
  unloadFromGPU();
  for (Texture*& t : bound)
    if (t == this) t = nullptr;
}

void Texture::load(const char* path) {
  unsigned char* pixels = nullptr;
  switch (textureFileKind(path)) {
    case TEXTURE_FILE_BMP:
      pixels = Image::loadBMP24(path, &width, &height);
      if (pixels != nullptr) pixels = bgrToRGBA(pixels, width, height, (size_t(width) * 3 + 3) & ~size_t(3));
      bytesPerPixel = 4;
      format = DXGI_FORMAT_R8G8B8A8_UNORM;
      break;
    case TEXTURE_FILE_PNG: {
      unsigned channels = 0;
      pixels = Image::loadPNG(path, &width, &height, channels);
      if (pixels == nullptr) break;
      if (channels == 4) {
        bytesPerPixel = 4;
        format = DXGI_FORMAT_R8G8B8A8_UNORM;
      } else if (channels == 3) {
        pixels = rgbToRGBA(pixels, width, height);
        bytesPerPixel = 4;
        format = DXGI_FORMAT_R8G8B8A8_UNORM;
      } else if (channels == 1) {
        bytesPerPixel = 1;
        format = DXGI_FORMAT_R8_UNORM;
      } else if (channels == 2) {
        // Grey and alpha: shown as grey with its transparency, as in the GL build.
        pixels = expandGreyAlphaToRGBA(pixels, width, height);
        bytesPerPixel = 4;
        format = DXGI_FORMAT_R8G8B8A8_UNORM;
      }
      break;
    }
    case TEXTURE_FILE_FONT:
      pixels = Image::loadBMP24Font(path, &width, &height);
      bytesPerPixel = 4;
      format = DXGI_FORMAT_B8G8R8A8_UNORM;
      break;
  }
  // The decoder has said why; the texture keeps what it held.
  if (pixels == nullptr) return;
  sendToGPU(pixels, COLOR_MIPMAPPED, MIRRORED_REPEAT);
  delete[] pixels;
}

void Texture::sendToGPU(unsigned char* pixels, Type type, WrapMode) {
  Renderer& r = Renderer::renderer;
  if (type != COLOR_MIPMAPPED && type != COLOR) {
    std::fprintf(stderr, "texture: type %d is not offered by the Direct3D 12 back end; nothing uploaded\n",
                 int(type));
    return;
  }
  if (!r.device || !r.uploadCommandList) {
    std::fprintf(stderr, "texture: no renderer to upload to; nothing uploaded\n");
    return;
  }
  if (width == 0 || height == 0 || (bytesPerPixel != 1 && bytesPerPixel != 4)) {
    std::fprintf(stderr, "texture: %ux%u pixels of %d bytes cannot be uploaded\n", unsigned(width),
                 unsigned(height), int(bytesPerPixel));
    return;
  }
  // Refused before anything changes, so the texture keeps its previous contents and view.
  if (pixels != nullptr && Renderer::stagingFull()) {
    std::fprintf(stderr, "texture: %u uploads already wait for the next frame; upload refused\n",
                 Renderer::STAGING_CAPACITY);
    return;
  }

  // Level 0, then (type 0) the chain the CPU builds behind it.
  unsigned levels = 1;
  const size_t levelBytes = size_t(width) * height * size_t(bytesPerPixel);
  unsigned char* chain = nullptr;
  if (pixels != nullptr) {
    chain = new unsigned char[type == COLOR_MIPMAPPED ? 2 * levelBytes : levelBytes];
    std::memcpy(chain, pixels, levelBytes);
    if (type == COLOR_MIPMAPPED)
      Image::GenerateMipsSoftware8bitsPerChannel(chain, width, height, levels, unsigned(bytesPerPixel), true);
  }

  D3D12_RESOURCE_DESC desc = {};
  desc.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D;
  desc.Width = width;
  desc.Height = height;
  desc.DepthOrArraySize = 1;
  desc.MipLevels = UINT16(levels);
  desc.Format = format;
  desc.SampleDesc.Count = 1;
  desc.Layout = D3D12_TEXTURE_LAYOUT_UNKNOWN;
  desc.Flags = D3D12_RESOURCE_FLAG_NONE;

  // A slot whose descriptor a list not yet finished uses keeps its view and resource for that list; the
  // texture moves to a fresh slot, and the units it is bound to in the open list follow it.
  const bool moving = id != NONE && Renderer::textureSlotLive(unsigned(id));
  if (id == NONE || moving) {
    const int fresh = Renderer::getTextureID();
    if (fresh < 0) {
      if (moving) std::fprintf(stderr, "texture: no free slot to replace a texture in use; upload refused\n");
      delete[] chain;
      return;
    }
    if (moving) Renderer::releaseTextureSlot(unsigned(id));
    id = fresh;
  }
  Renderer::TextureSlot& slot = r.textureSlots[id];
  // A draw recorded earlier in this frame may still read the old texture.
  if (slot.resource) r.retiredResources.push_back(std::move(slot.resource));
  slot.resource.Reset();
  D3D12_HEAP_PROPERTIES defaultHeap = {};
  defaultHeap.Type = D3D12_HEAP_TYPE_DEFAULT;
  defaultHeap.CreationNodeMask = 1;
  defaultHeap.VisibleNodeMask = 1;
  // Storage without content goes straight to the state shaders read it in: no copy will ever move it there.
  const D3D12_RESOURCE_STATES initial =
      pixels != nullptr ? D3D12_RESOURCE_STATE_COPY_DEST : D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE;
  r.device->CreateCommittedResource(&defaultHeap, D3D12_HEAP_FLAG_NONE, &desc, initial, nullptr,
                                    IID_PPV_ARGS(&slot.resource));

  slot.srvDesc = D3D12_SHADER_RESOURCE_VIEW_DESC{};
  slot.srvDesc.Format = format;
  slot.srvDesc.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
  slot.srvDesc.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
  slot.srvDesc.Texture2D.MostDetailedMip = 0;
  slot.srvDesc.Texture2D.MipLevels = levels;
  slot.srvDesc.Texture2D.PlaneSlice = 0;
  slot.srvDesc.Texture2D.ResourceMinLODClamp = 0.0f;
  slot.owner = this;
  Renderer::writeTextureView(unsigned(id));
  if (moving && r.listOpen)
    for (unsigned u = 0; u < Renderer::TEXTURE_UNIT_COUNT; ++u)
      if (bound[u] == this && r.unitSlots[u] >= 0) Renderer::setTextureTable(u, unsigned(id));

  if (chain == nullptr || !slot.resource) {
    delete[] chain;
    return;
  }

  UINT64 uploadSize = 0;
  r.device->GetCopyableFootprints(&desc, 0, levels, 0, nullptr, nullptr, nullptr, &uploadSize);
  D3D12_HEAP_PROPERTIES uploadHeap = {};
  uploadHeap.Type = D3D12_HEAP_TYPE_UPLOAD;
  uploadHeap.CreationNodeMask = 1;
  uploadHeap.VisibleNodeMask = 1;
  D3D12_RESOURCE_DESC bufferDesc = {};
  bufferDesc.Dimension = D3D12_RESOURCE_DIMENSION_BUFFER;
  bufferDesc.Width = uploadSize;
  bufferDesc.Height = 1;
  bufferDesc.DepthOrArraySize = 1;
  bufferDesc.MipLevels = 1;
  bufferDesc.Format = DXGI_FORMAT_UNKNOWN;
  bufferDesc.SampleDesc.Count = 1;
  bufferDesc.Layout = D3D12_TEXTURE_LAYOUT_ROW_MAJOR;
  Renderer::ComPtr<ID3D12Resource> staging;
  r.device->CreateCommittedResource(&uploadHeap, D3D12_HEAP_FLAG_NONE, &bufferDesc,
                                    D3D12_RESOURCE_STATE_GENERIC_READ, nullptr, IID_PPV_ARGS(&staging));

  // The levels lie where the mip builder put them: each a quarter of the previous level's span after it.
  std::vector<D3D12_SUBRESOURCE_DATA> data(levels);
  size_t start = 0, span = levelBytes;
  for (unsigned i = 0; i < levels; ++i) {
    const unsigned w = width >> i, h = height >> i;
    data[i].pData = chain + start;
    data[i].RowPitch = LONG_PTR(size_t(w > 0 ? w : 1) * size_t(bytesPerPixel));
    data[i].SlicePitch = data[i].RowPitch * LONG_PTR(h > 0 ? h : 1);
    start += span;
    span >>= 2;
  }
  UpdateSubresources(r.uploadCommandList.Get(), slot.resource.Get(), staging.Get(), 0, 0, levels, data.data());
  D3D12_RESOURCE_BARRIER barrier = {};
  barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
  barrier.Transition.pResource = slot.resource.Get();
  barrier.Transition.Subresource = D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES;
  barrier.Transition.StateBefore = D3D12_RESOURCE_STATE_COPY_DEST;
  barrier.Transition.StateAfter = D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE;
  r.uploadCommandList->ResourceBarrier(1, &barrier);
  delete[] chain;
  Renderer::addStagingBuffer(std::move(staging));
  r.uploadsPending = true;
}

void Texture::bind(int unit) {
  Renderer& r = Renderer::renderer;
  if (unit < 0 || unit >= int(Renderer::TEXTURE_UNIT_COUNT)) {
    std::fprintf(stderr, "texture: unit %d outside 0..%u of the root signature; refused\n", unit,
                 Renderer::TEXTURE_UNIT_COUNT - 1);
    return;
  }
  if (id == NONE) {
    // Each frame would repeat it: once is enough.
    if (!reportedUnloadedBind)
      std::fprintf(stderr, "texture: bind of a texture that holds no picture; the unit keeps what it had\n");
    reportedUnloadedBind = true;
    return;
  }
  if (!r.commandList || !r.cbvSrvHeap || !r.samplerHeap) return;
  Renderer::setTextureTable(unsigned(unit), unsigned(id));
  const int32_t sampler = samplerIndex >= 0 && samplerIndex < int32_t(Renderer::SAMPLER_CACHE_SIZE) ? samplerIndex : 0;
  if (sampler != boundSampler[unit]) {
    D3D12_GPU_DESCRIPTOR_HANDLE h = r.samplerHeap->GetGPUDescriptorHandleForHeapStart();
    h.ptr += UINT64(sampler) * r.device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER);
    r.commandList->SetGraphicsRootDescriptorTable(UINT(2 * unit + 2), h);
    boundSampler[unit] = sampler;
  }
  bound[unit] = this;
}

void Texture::setOneChannelFormat() {
  bytesPerPixel = 1;
  format = DXGI_FORMAT_R8_UNORM;
}

void Texture::smooth(bool on) {
  Renderer& r = Renderer::renderer;
  const int32_t current = samplerIndex >= 0 && samplerIndex < int32_t(Renderer::SAMPLER_CACHE_SIZE) ? samplerIndex : 0;
  D3D12_SAMPLER_DESC desc = r.samplerDescs[current];
  desc.Filter = on ? D3D12_FILTER_MIN_MAG_MIP_LINEAR : D3D12_FILTER_MIN_MAG_MIP_POINT;
  samplerIndex = Renderer::findSampler(desc);
}

void Texture::setWrapMode(WrapMode mode) {
  if (mode < MIRRORED_REPEAT || mode > CLAMP_TO_BORDER) return;
  const bool point = Renderer::renderer.samplerDescs[samplerIndex >= 0 && samplerIndex < 32 ? samplerIndex : 0]
                         .Filter == D3D12_FILTER_MIN_MAG_MIP_POINT;
  samplerIndex = int32_t(mode) + (point ? POINT_SAMPLERS : 0);
}

void Texture::acquireID() {
  if (id != NONE) return;
  const int slot = Renderer::getTextureID();
  if (slot >= 0) id = slot;
}

void Texture::unloadFromGPU() {
  if (id == NONE) return;
  // A slot table started afresh (a test's new renderer) may have handed the slot to another texture.
  if (Renderer::renderer.textureSlots[id].owner == this || Renderer::renderer.textureSlots[id].owner == nullptr)
    Renderer::releaseTextureSlot(unsigned(id));
  id = NONE;
}
