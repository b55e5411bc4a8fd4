// The Direct3D 12 renderer: device, queue, swap chain and one fully synchronous frame at a time; vertex and
// index buffers behind recycled handles, texture slots, the sampler cache and the per-draw constant storage.
// One global instance, Renderer::renderer; the operations are static and work on it, as in the GL build.
// Written against the D3D12 API (render/d3d12/D3D12Api.h): on Linux it runs on our runtime (render/d3d12/runtime),
// on Windows on Windows' own D3D12.
#pragma once
#include <cstdint>
#include <vector>

#include "mesh/Mesh.h"
#include "render/d3d12/D3D12Api.h"

class GLWindow;
class Texture;

class Renderer {
 public:
  template <class T>
  using ComPtr = Microsoft::WRL::ComPtr<T>;

  // The scissor rectangle, also read by the game as (0, 0, width, height) through [0] .. [3].
  struct ScissorRect : D3D12_RECT {
    int32_t operator[](int i) const { return i == 0 ? left : i == 1 ? top : i == 2 ? right : bottom; }
  };
  struct TextureSlot {
    Texture* owner = nullptr;                 // null: free
    ComPtr<ID3D12Resource> resource;          // kept after the slot is freed until the slot is used again
    D3D12_SHADER_RESOURCE_VIEW_DESC srvDesc = {};
    // Serial of the last frame list that set a table to this slot's descriptor: while that list has not
    // finished on the GPU, the descriptor is live and is never written.
    uint64_t lastUse = 0;
  };
  // Free texture slots first .. last, both included.
  struct TextureRange {
    uint32_t first;
    uint32_t last;
  };
  // Constant blocks of one size class.
  struct ConstantPool {
    uint64_t blockSize;   // bytes; pool k holds (k + 1) x 256
    uint64_t baseOffset;  // of its first block in constantBuffer
    uint64_t capacity;    // blocks: the most draws of this size seen in one frame
    uint64_t used;        // blocks handed out in the current frame
  };

  static constexpr unsigned BACK_BUFFER_COUNT = 2;
  static constexpr unsigned FREE_STACK_CAPACITY = 1024;
  static constexpr unsigned TEXTURE_SLOT_COUNT = 256;
  static constexpr unsigned SAMPLER_CACHE_SIZE = 32;
  static constexpr unsigned PREPARED_SAMPLER_COUNT = 8;
  static constexpr unsigned STAGING_CAPACITY = 128;
  // Texture units of the root signature: t0..t5 and s0..s5.
  static constexpr unsigned TEXTURE_UNIT_COUNT = 6;
  static constexpr unsigned CONSTANT_POOL_COUNT = 16;
  static constexpr uint64_t CONSTANT_BLOCK_GRANULE = 256;
  static constexpr uint64_t INITIAL_CONSTANT_STORAGE = 31ull << 20;
  static constexpr uint64_t CONSTANT_GROWTH = 20;
  // What a creation returns when it cannot make a handle.
  static constexpr unsigned INVALID_HANDLE = 0xFFFFFFFFu;

  // --- device side, in the order of the design ---
  ScissorRect viewport = {};
  ComPtr<ID3D12GraphicsCommandList> commandList;
  ComPtr<ID3D12GraphicsCommandList> uploadCommandList;
  D3D12_CPU_DESCRIPTOR_HANDLE currentRtv = {};
  D3D12_CPU_DESCRIPTOR_HANDLE dsvHandle = {};
  ComPtr<ID3D12Device> device;
  ComPtr<ID3D12RootSignature> rootSignature;
  D3D12_VIEWPORT viewportDesc = {};
  ComPtr<ID3D12CommandQueue> commandQueue;
  ComPtr<ID3D12DescriptorHeap> rtvHeap;
  ComPtr<ID3D12DescriptorHeap> dsvHeap;
  ComPtr<ID3D12Resource> depthBuffer;
  ComPtr<ID3D12DescriptorHeap> cbvSrvHeap;
  uint32_t rtvDescriptorSize = 0;
  ComPtr<ID3D12Resource> renderTargets[BACK_BUFFER_COUNT];
  ComPtr<ID3D12CommandAllocator> commandAllocator;
  ComPtr<ID3D12CommandAllocator> uploadCommandAllocator;
  ComPtr<ID3D12Fence> fence;
  HANDLE fenceEvent = nullptr;
  uint64_t fenceValue = 0;
  bool uploadsPending = false;

  // --- vertex and index buffers, indexed by handle ---
  std::vector<ComPtr<ID3D12Resource>> vertexInputs;
  std::vector<D3D12_VERTEX_BUFFER_VIEW> vertexInputViews;
  std::vector<ComPtr<ID3D12Resource>> indexBuffers;
  std::vector<D3D12_INDEX_BUFFER_VIEW> indexBufferViews;

  uint32_t frameIndex = 0;
  ComPtr<IDXGISwapChain3> swapChain;

  // --- frame lists in flight: serial of the list being recorded, and of the last one known finished ---
  uint64_t recordingSerial = 1;
  uint64_t completedSerial = 0;
  // Open for recording: between init or beginFrame and endFrame.
  bool listOpen = false;

  // --- per-draw constant storage ---
  ComPtr<ID3D12Resource> constantBuffer;
  uint64_t constantCapacity = 0;
  uint64_t constantBytesRequested = 0;
  uint8_t* constantMapped = nullptr;
  std::vector<ConstantPool> constantPools;
  uint64_t packedEnd = 0;
  uint64_t cbvCapacity = 0;
  bool layoutDirty = false;
  // Descriptor of cbvSrvHeap (its last) holding a null 2D view: the texture table of every unit the frame
  // list has not given a texture points there.
  uint64_t nullView = 0;
  // Descriptor of each pool's first block as the last layout pass wrote them; blocks a pool gains during a
  // frame get views of their own after all of these.
  std::vector<uint64_t> poolDescriptorBase;
  // A frame that outgrows the storage goes on in overflow storage: a buffer and a heap of its own (texture
  // views first, as in cbvSrvHeap, then constant views handed out in order), bound in place of the storage
  // for the rest of the frame. Full, it is followed by one twice its size. The next frame lays out storage
  // big enough for the whole demand.
  bool constantOverflowing = false;
  bool constantOverflowed = false;
  ComPtr<ID3D12Resource> overflowBuffer;
  uint8_t* overflowMapped = nullptr;
  uint64_t overflowBytes = 0;
  uint64_t overflowBytesUsed = 0;
  uint64_t overflowViews = 0;
  uint64_t overflowViewsUsed = 0;

  // --- texture slots, samplers ---
  TextureSlot textureSlots[TEXTURE_SLOT_COUNT];
  std::vector<TextureRange> freeTextureRanges;
  // Slots given back while their descriptor was live; free once the list that used them has finished.
  std::vector<unsigned> retiredTextureSlots;
  // Views not written because their descriptor was live (each also said so on standard error).
  uint64_t liveViewWritesRefused = 0;
  // Slot each unit's texture table was set to in the open frame list; -1 not set.
  int32_t unitSlots[TEXTURE_UNIT_COUNT] = {-1, -1, -1, -1, -1, -1};
  D3D12_SAMPLER_DESC samplerDescs[SAMPLER_CACHE_SIZE] = {};
  // One shader-visible heap for the whole cache, sampler i at descriptor i: it stays bound beside
  // cbvSrvHeap, so every sampler table of a list points into the heap the list has set.
  ComPtr<ID3D12DescriptorHeap> samplerHeap;

  bool resizePending = false;
  unsigned freeVertexHandles[FREE_STACK_CAPACITY] = {};
  uint32_t freeVertexHandleCount = 0;
  unsigned freeIndexHandles[FREE_STACK_CAPACITY] = {};
  uint32_t freeIndexHandleCount = 0;
  // The window the swap chain is made for; set by the entry point before init.
  GLWindow* window = nullptr;
  // Select each shader's pipeline state: with or without depth, with or without blending.
  bool depthEnabled = true;
  bool blendEnabled = true;
  int32_t maxTextureSize = 0;
  // Why the last init failed, in words for the user (the entry point's message box); empty otherwise.
  char initError[256] = {};

  // The staging list: upload buffers of the texture copies recorded since the last flush.
  ComPtr<ID3D12Resource> stagingBuffers[STAGING_CAPACITY];
  uint32_t stagingCount = 0;
  // Resources replaced while a frame may still use them (a reused handle or texture slot); released once
  // the GPU has finished the frame.
  std::vector<ComPtr<ID3D12Resource>> retiredResources;
  // Descriptor heaps replaced during a frame (by constant overflow); released with the resources.
  std::vector<ComPtr<ID3D12DescriptorHeap>> retiredHeaps;

  // The one renderer. It is never destroyed: at process exit the Vulkan driver and layers under the runtime
  // have run their own exit handlers before a static destructor of ours would run, so releasing the device
  // then would crash; the process exit reclaims it, the GPU being idle after the last swapBuffers.
  static Renderer& renderer;

  Renderer();
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // Device, queue, swap chain for `window`, views, allocators and lists, root signature, depth buffer,
  // samplers and constant storage. The frame list is left open with the back buffer made a render target,
  // the upload list open for the application's texture copies; the next endFrame submits both. Returns
  // false, with initError and one line on standard error, when there is no device or swap chain.
  static bool init();
  // Records viewport (x, y, width, height) and the scissor (0, 0, width, height); once the swap chain
  // exists, waits for the GPU and resizes it (views and depth buffer follow at the next beginFrame).
  static void viewPort(int x, int y, int width, int height);
  // Opens the frame list and sets the frame's fixed state. Nothing is cleared.
  static void beginFrame();
  // Colour to (1, 1, 1, 0) and depth to 1.
  static void clear();
  static void clearDepth();
  // Both set the one switch that selects the pipeline state with or without depth test and write, and
  // apply it at once to the bound shader.
  static void enableDepthTest(bool on);
  static void enableDepthMask(bool on);
  // Alpha blending (source alpha over what is there) is on from init; off, each draw writes its colour as
  // it is, which spares reading the target back for pictures known to be opaque. Applied at once to the
  // bound shader.
  static void enableBlending(bool on);
  // Closes the frame list, flushes pending texture copies, submits the frame and presents.
  static void endFrame();
  // Waits until the GPU has finished the frame; picks up the next back buffer.
  static void swapBuffers();

  // A vertex-input handle whose upload buffer holds vertexCount vertices of the layout copied from data;
  // the handle released last is reused first.
  static unsigned createVertexInputBuffer(unsigned vertexCount, float* data, Mesh::VertexInputDesc layout);
  // An index-buffer handle whose upload buffer holds count 32-bit indices; released handles first.
  static unsigned createIndexBuffer(unsigned count, unsigned* indices);
  // Puts the handle on its free stack; its buffer goes when the handle is reused.
  static void deleteVertexInputBuffer(unsigned handle);
  static void deleteIndexBuffer(unsigned handle);
  // A free texture slot, or -1 (with a line on stderr) when all 256 are in use.
  static int getTextureID();
  static unsigned getUniformID() { return 0; }
  static void pushToFreeVertexHandleStack(unsigned handle);
  static void popFromFreeVertexHandleStack();
  static void pushToFreeIndexHandleStack(unsigned handle);
  static void popFromFreeIndexHandleStack();
  static bool validVertexHandle(unsigned handle);
  static bool validIndexHandle(unsigned handle);

  // --- internal operations, public for the shaders, textures and tests ---
  static void createDepthBuffer(int width, int height);
  static void flushUploads();
  static unsigned acquireTextureSlot();
  // Gives the slot back; a slot whose descriptor is live waits in retiredTextureSlots until its list has
  // finished, so that no view is written into it before then.
  static void releaseTextureSlot(unsigned slot);
  // A frame list that has not finished on the GPU has set a table to the slot's descriptor.
  static bool textureSlotLive(unsigned slot);
  // Frees the slots of retiredTextureSlots whose lists have finished.
  static void freeFinishedTextureSlots();
  // Points unit `unit`'s texture table at the slot's descriptor and marks the descriptor live.
  static void setTextureTable(unsigned unit, unsigned slot);
  // Sets cbvSrvHeap and the sampler heap on the frame list.
  static void setDescriptorHeaps();
  // Points the texture table of every unit without a slot in the open frame list at nullView and, with
  // `samplers`, the sampler table of every unit without a sampler at sampler 0. D3D12 lets a list leave the
  // tables its shaders never read unset, but Wine's D3D12 (vkd3d) on a Vulkan driver without descriptor
  // indexing copies every table of the root signature into each draw's descriptor set, and lavapipe reads
  // every binding of a bound set: an unwritten one crashes it. Neither view is ever rewritten, so no slot
  // becomes live through them.
  static void setIdleUnitTables(bool samplers);
  static int findSampler(const D3D12_SAMPLER_DESC& desc);
  // Keeps an upload buffer until the next flush; false (and a line on stderr) when the list is full.
  static bool addStagingBuffer(ComPtr<ID3D12Resource> buffer);
  static bool stagingFull() { return renderer.stagingCount >= STAGING_CAPACITY; }
  // Writes the shader-resource view of texture slot `slot` into cbvSrvHeap. A live descriptor is never
  // written: the write is refused with one line (the texture must take a fresh slot instead).
  static void writeTextureView(unsigned slot);
  // Writes the views of every slot with a resource into a heap no list has used yet.
  static void writeAllTextureViews(ID3D12DescriptorHeap* heap);
  static void allocateConstantStorage(uint64_t size);
  // The constant storage's part of beginFrame: layout pass, growth, counters back to zero.
  static void beginConstantFrame();
  // Copies the block into storage of its own for this draw and points root parameter 0 at it. A frame
  // that outgrows the storage goes on in overflow storage. False (with one line) only for a size that is
  // not a whole number of 256-byte blocks or when no memory is left for overflow storage.
  static bool uploadConstants(const void* data, uint64_t size);
  // Handle of descriptor `index` of cbvSrvHeap.
  static D3D12_CPU_DESCRIPTOR_HANDLE cpuDescriptor(uint64_t index);
  static D3D12_GPU_DESCRIPTOR_HANDLE gpuDescriptor(uint64_t index);

  // Releases everything the renderer holds (waiting for the GPU first) and returns to the starting state:
  // for test programs that start the renderer more than once in one process.
  static void releaseAll();

 private:
  void release();
  void resetTables();
};
