// Texture file endings and the grey-and-alpha widening, shared by both render back ends.
#include "render/TextureFile.h"

#include <cstddef>
#include <cstring>

// A null path reads as length 0. "a.png" has n = 5 and '.' at index 1, so "png" is compared;
// "a.PNG" and "a.jpeg" fall through to the font decoder.
TextureFileKind textureFileKind(const char* path) {
  size_t n = path ? std::strlen(path) : 0;
  if (n < 4 || path[n - 4] != '.') return TEXTURE_FILE_FONT;
  const char* ending = path + n - 3;
  if (std::strcmp(ending, "bmp") == 0) return TEXTURE_FILE_BMP;
  if (std::strcmp(ending, "png") == 0) return TEXTURE_FILE_PNG;
  return TEXTURE_FILE_FONT;
}

unsigned char* expandGreyAlphaToRGBA(unsigned char* pixels, unsigned width, unsigned height) {
  // Multiplied in size_t, so a large width times height is not cut down to unsigned first.
  size_t count = size_t(width) * height;
  unsigned char* rgba = new unsigned char[count * 4];
  for (size_t i = 0; i < count; ++i) {
    rgba[i * 4 + 0] = pixels[i * 2];
    rgba[i * 4 + 1] = pixels[i * 2];
    rgba[i * 4 + 2] = pixels[i * 2];
    rgba[i * 4 + 3] = pixels[i * 2 + 1];
  }
  delete[] pixels;
  return rgba;
}
