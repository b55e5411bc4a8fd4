// Readers for the built data files: whole files, a PNG's IHDR read by hand, and RGBA pixels via libpng.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

std::string dataPath(const std::string& name);  // EF_DATA_DIR/name
bool fileExists(const std::string& path);
std::vector<unsigned char> readWholeFile(const std::string& path);

struct PngHeader {
  bool ok = false;
  uint32_t width = 0;
  uint32_t height = 0;
  int bitDepth = 0;
  int colorType = 0;
};
// Signature, then the IHDR chunk that must come first.
PngHeader readPngHeader(const std::string& path);

// Pixels as 8-bit RGBA, top row first.
struct Rgba {
  bool ok = false;
  int width = 0;
  int height = 0;
  std::vector<unsigned char> pixels;
  const unsigned char* at(int x, int y) const { return &pixels[(static_cast<size_t>(y) * width + x) * 4]; }
  int alpha(int x, int y) const { return at(x, y)[3]; }
};
Rgba decodePng(const std::string& path);
