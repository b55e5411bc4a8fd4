// One 2D Direct3D 12 texture: decoded from a BMP or PNG file (decoder and format chosen by the file ending),
// its mip chain built on the CPU, copied through a staging buffer on the renderer's upload list, and read
// through a texture slot (its view in cbvSrvHeap) and one of the renderer's cached samplers.
#pragma once
#include <cstdint>

#if defined(_WIN32)
#include <dxgiformat.h>
#else
#include <directx/dxgiformat.h>
#endif

class Texture {
 public:
  enum Type : int32_t { COLOR_MIPMAPPED = 0, COLOR = 1, DEPTH = 2 };
  enum WrapMode : int32_t { MIRRORED_REPEAT = 0, REPEAT = 1, CLAMP_TO_EDGE = 2, CLAMP_TO_BORDER = 3 };
  static constexpr int32_t NONE = -1;
  static constexpr unsigned UNIT_COUNT = 16;
  // Sampler-cache index of point sampling with the same wrap: linear index + this.
  static constexpr int32_t POINT_SAMPLERS = 4;

  int32_t id = NONE;          // texture slot, the descriptor index of its view in cbvSrvHeap (an upload
                              // while the frame uses it moves the texture to another slot)
  int32_t samplerIndex = 0;   // into the renderer's sampler cache; 0 linear with mirrored repeat
  uint16_t width = 0;
  uint16_t height = 0;
  int32_t bytesPerPixel = 4;  // 1 or 4
  DXGI_FORMAT format = DXGI_FORMAT_R8G8B8A8_UNORM;

  static Texture* bound[UNIT_COUNT];
  // Sampler-cache index set on each unit in the current frame; -1 none (beginFrame forgets them all).
  static int32_t boundSampler[UNIT_COUNT];
  // A bind of a texture without picture has been reported (once per renderer start).
  static bool reportedUnloadedBind;

  Texture() = default;
  explicit Texture(const char* path);
  // Gives the slot back, as unloadFromGPU.
  ~Texture();
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;

  // Decodes the file and uploads it as COLOR_MIPMAPPED. A file that does not decode leaves the texture
  // as it was (the decoder has said why).
  void load(const char* path);
  // Uploads width x height pixels of `format` (type 0 with its CPU-built mip chain, type 1 one level);
  // the wrap argument is not used: the sampler index carries wrap and filter. Without pixels the texture
  // gets storage without content. Depth textures are refused. A texture that a frame not yet finished has
  // bound takes a fresh slot (the draws recorded so far keep the old picture, later ones see the new one);
  // with no slot free the upload is refused with one line.
  void sendToGPU(unsigned char* pixels, Type type, WrapMode mode);
  // The next upload takes one 8-bit channel per pixel, read as red (R8).
  void setOneChannelFormat();
  // Units 0 to 5: points the unit's texture table at the slot's view and, when the unit's sampler
  // changes, the sampler table at the texture's sampler. Needs an open frame.
  void bind(int unit);
  // Selects the linear (on) or point (off) sampler of the same wrap; the next bind uses it.
  void smooth(bool on);
  // Selects the sampler of this wrap with the current filtering; a mode outside 0..3 changes nothing.
  void setWrapMode(WrapMode mode);
  void acquireID();
  // Gives the slot back (its resource stays until the slot is used again).
  void unloadFromGPU();
};
