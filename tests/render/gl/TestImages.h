// Image files made by the tests themselves: uncompressed 24-bit BMP and PNG through libpng's writer.
#pragma once
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// A 24-bit BMP from B, G, R triples listed bottom row first; rows are padded to 4 bytes as stored.
inline bool writeBMP24(const std::string& path, int width, int height, const std::vector<uint8_t>& bgr) {
  int row = (width * 3 + 3) & ~3;
  uint32_t imageSize = uint32_t(row * height);
  std::vector<uint8_t> f(54 + imageSize, 0);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + i] = uint8_t(v >> (8 * i));
  };
  f[0] = 'B';
  f[1] = 'M';
  put32(2, uint32_t(f.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, uint32_t(width));
  put32(22, uint32_t(height));
  f[26] = 1;
  f[28] = 24;
  put32(34, imageSize);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width * 3; ++x) f[54 + size_t(y * row + x)] = bgr[size_t((y * width) * 3 + x)];
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  bool ok = std::fwrite(f.data(), 1, f.size(), out) == f.size();
  std::fclose(out);
  return ok;
}

// An 8-bit PNG of the colour type (PNG_COLOR_TYPE_GRAY, _GA, _RGB, _RGBA) from samples listed top row first.
inline bool writePNG(const std::string& path, int width, int height, int colorType, const std::vector<uint8_t>& samples) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(out);
    return false;
  }
  png_init_io(png, out);
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, colorType, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  size_t rowBytes = png_get_rowbytes(png, info);
  for (int y = 0; y < height; ++y) png_write_row(png, samples.data() + size_t(y) * rowBytes);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(out);
  return true;
}
