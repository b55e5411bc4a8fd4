// One 2D OpenGL texture: loaded from a BMP or PNG file (decoder and formats chosen by the file ending),
// uploaded with a fixed filtering and wrap policy, bound to a unit with its "textureN" sampler set.
// Texture::bound remembers the texture last bound on each of 16 units.
#pragma once
#include <cstdint>

class Texture {
 public:
  enum Type : int32_t { COLOR_MIPMAPPED = 0, COLOR = 1, DEPTH = 2 };
  enum WrapMode : int32_t { MIRRORED_REPEAT = 0, REPEAT = 1, CLAMP_TO_EDGE = 2, CLAMP_TO_BORDER = 3 };
  static constexpr uint32_t NONE = 0xFFFFFFFFu;
  static constexpr unsigned UNIT_COUNT = 16;

  uint32_t id = NONE;       // GPU texture name; NONE until one is taken
  uint16_t width = 0;
  uint16_t height = 0;
  int32_t internalFormat = 0;  // format the GPU stores (a GL constant)
  int32_t format = 0;          // layout of the pixels handed over (a GL constant)

  // GL wrap constants by WrapMode, and the formats of the types that carry no image of their own (only
  // entry 2, the 16-bit depth texture, is used).
  static const int32_t glTextureWrapModes[4];
  static const int32_t glTextureInternalFormats[3];
  static const int32_t glTextureFormats[3];
  static Texture* bound[UNIT_COUNT];

  Texture() = default;
  explicit Texture(const char* path);
  ~Texture();
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;

  // Decodes the file and uploads it as COLOR_MIPMAPPED with MIRRORED_REPEAT.
  void load(const char* path);
  // Creates the texture if needed and uploads width x height pixels (null: storage without content).
  void sendToGPU(unsigned char* pixels, Type type, WrapMode wrap);
  // The next upload takes one 8-bit channel per pixel, read as red (GL_R8 from GL_RED).
  void setOneChannelFormat();
  // Binds on `unit` (0..15); above 0 also sets the bound shader's sampler "texture<unit>" to unit and
  // makes unit 0 active again.
  void bind(int unit);
  // Binds on unit 0; on: linear magnification, trilinear minification; off: nearest for both.
  void smooth(bool on);
  // Binds on unit 0 and sets the wrap of both axes; a mode outside 0..3 changes nothing else.
  void setWrapMode(WrapMode mode);
  void acquireID();
  void unloadFromGPU();
};
