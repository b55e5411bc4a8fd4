// Readers for the built data files; libpng's simplified API decodes, the header is parsed here.
#include "tests/assets/AssetFiles.h"

#include <png.h>

#include <cstdio>
#include <cstring>

std::string dataPath(const std::string& name) {
  return std::string(EF_DATA_DIR) + "/" + name;
}

bool fileExists(const std::string& path) {
  // Only opening is tested, so an existing file that cannot be opened for reading counts as
  // absent.
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::fclose(f);
  return true;
}

std::vector<unsigned char> readWholeFile(const std::string& path) {
  std::vector<unsigned char> bytes;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  // A file that cannot be opened gives an empty vector, which looks the same as an empty file.
  if (!f) return bytes;
  unsigned char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  std::fclose(f);
  return bytes;
}

// PNG stores its integers most significant byte first.
static uint32_t bigEndian32(const unsigned char* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

PngHeader readPngHeader(const std::string& path) {
  PngHeader h;
  // 33 bytes is the 8-byte signature, the chunk's 4-byte length and 4-byte type, 13 bytes of IHDR
  // data and its 4-byte CRC. The CRC is read but not checked.
  unsigned char b[33];
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return h;
  const size_t n = std::fread(b, 1, sizeof(b), f);
  std::fclose(f);
  static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // On any mismatch, including a short file, h keeps ok false and all fields zero.
  if (n != sizeof(b) || std::memcmp(b, signature, 8) != 0 || bigEndian32(b + 8) != 13 ||
      std::memcmp(b + 12, "IHDR", 4) != 0)
    return h;
  h.width = bigEndian32(b + 16);
  h.height = bigEndian32(b + 20);
  h.bitDepth = b[24];
  h.colorType = b[25];
  h.ok = true;
  return h;
}

Rgba decodePng(const std::string& path) {
  Rgba out;
  png_image image;
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return out;
  // Setting format after begin_read makes libpng convert whatever the file holds to 8-bit RGBA.
  // PNG_IMAGE_SIZE then counts width × height × 4 bytes, for example 4 for a 1×1 picture.
  image.format = PNG_FORMAT_RGBA;
  out.pixels.resize(PNG_IMAGE_SIZE(image));
  // A row stride of 0 packs the rows tightly with the top row first, the layout Rgba::at indexes.
  if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    out.pixels.clear();
    return out;
  }
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.ok = true;
  return out;
}
