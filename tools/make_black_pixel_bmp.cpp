// Build tool: writes blackpixel.bmp, a 24-bit 1x1 black BMP (54-byte header, pixel row right after it).
// Used as the game's backdrop texture.
#include <cstdint>
#include <cstdio>

namespace {

void putU16(unsigned char* out, uint16_t v) {
  out[0] = static_cast<unsigned char>(v & 0xFF);
  out[1] = static_cast<unsigned char>(v >> 8);
}

void putU32(unsigned char* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "make_black_pixel_bmp: usage: make_black_pixel_bmp <output.bmp>\n");
    return 2;
  }
  const char* path = argv[1];

  // One row of one BGR pixel, padded to four bytes.
  const uint32_t rowBytes = 4;
  unsigned char bytes[54 + rowBytes] = {};
  bytes[0] = 'B';
  bytes[1] = 'M';
  putU32(bytes + 2, sizeof(bytes));  // file size
  putU32(bytes + 10, 54);            // offset of the pixels
  putU32(bytes + 14, 40);            // BITMAPINFOHEADER
  putU32(bytes + 18, 1);             // width
  putU32(bytes + 22, 1);             // height, positive: bottom row first
  putU16(bytes + 26, 1);             // planes
  putU16(bytes + 28, 24);            // bits per pixel
  putU32(bytes + 30, 0);             // no compression
  putU32(bytes + 34, rowBytes);      // image size
  putU32(bytes + 38, 2835);          // 72 dpi
  putU32(bytes + 42, 2835);
  // Pixel (0, 0, 0) and its padding are already zero.

  std::FILE* file = std::fopen(path, "wb");
  if (!file) {
    std::fprintf(stderr, "make_black_pixel_bmp: %s: cannot open for writing\n", path);
    return 1;
  }
  const size_t written = std::fwrite(bytes, 1, sizeof(bytes), file);
  const bool closed = std::fclose(file) == 0;
  if (written != sizeof(bytes) || !closed) {
    std::fprintf(stderr, "make_black_pixel_bmp: %s: write failed\n", path);
    std::remove(path);
    return 1;
  }
  return 0;
}
