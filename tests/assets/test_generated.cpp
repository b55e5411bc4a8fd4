// The generated data files: the unit-square quad mesh, the black and white pixels, and the font.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "tests/assets/AssetFiles.h"

namespace {

// The mesh and BMP files are little-endian, unlike the PNG header.
uint32_t u32(const std::vector<unsigned char>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// memcpy reinterprets the bits without breaking aliasing rules, giving the IEEE single the file
// holds.
float f32(const std::vector<unsigned char>& b, size_t at) {
  const uint32_t bits = u32(b, at);
  float f;
  std::memcpy(&f, &bits, sizeof(f));
  return f;
}

TEST(QuadMesh, IsTheUnitSquareFacingTheCamera) {
  const std::vector<unsigned char> b = readWholeFile(dataPath("quad.mesh"));
  // Layout 0 (position, uv, colour, normal: 11 floats), 4 vertices, 6 indices, nothing after them.
  ASSERT_EQ(b.size(), 10u + 4 * 4 * 11 + 6 * 4);
  // The header is a 2-byte layout number, a 4-byte vertex count at offset 2 and a 4-byte index
  // count at offset 6. Vertices start at byte 10, so the size is 10 + 176 + 24 = 210.
  EXPECT_EQ(b[0] | b[1] << 8, 0);
  ASSERT_EQ(u32(b, 2), 4u);
  ASSERT_EQ(u32(b, 6), 6u);
  float v[4][11];
  bool corner[2][2] = {};
  for (int i = 0; i < 4; ++i) {
    // Component k of vertex i lies at 10 + (i × 11 + k) × 4. For example, vertex 1's u is at 10 +
    // 14 × 4 = 66.
    for (int k = 0; k < 11; ++k) v[i][k] = f32(b, 10 + (i * 11 + k) * 4);
    SCOPED_TRACE(i);
    const float x = v[i][0], y = v[i][1];
    ASSERT_TRUE((x == 0 || x == 1) && (y == 0 || y == 1));
    corner[int(x)][int(y)] = true;
    EXPECT_EQ(v[i][2], 0.0f);
    // The picture lies upright over the square: uv (0, 0) at the bottom-left corner, (1, 1) at the top-right.
    EXPECT_EQ(v[i][3], x);
    EXPECT_EQ(v[i][4], y);
    // Components 5 to 7 are a white colour; 8 to 10 are the normal (0, 0, 1), pointing along +z.
    for (int k = 5; k < 8; ++k) EXPECT_EQ(v[i][k], 1.0f);
    EXPECT_EQ(v[i][8], 0.0f);
    EXPECT_EQ(v[i][9], 0.0f);
    EXPECT_EQ(v[i][10], 1.0f);
  }
  EXPECT_TRUE(corner[0][0] && corner[0][1] && corner[1][0] && corner[1][1]);
  // Two counter-clockwise triangles (seen from +z) that together cover the square once.
  float area = 0;
  for (int t = 0; t < 2; ++t) {
    uint32_t idx[3];
    for (int k = 0; k < 3; ++k) {
      // Indices follow the 176 bytes of vertices, starting at byte 186.
      idx[k] = u32(b, 10 + 4 * 4 * 11 + (t * 3 + k) * 4);
      ASSERT_LT(idx[k], 4u);
    }
    const float* a = v[idx[0]];
    const float* p = v[idx[1]];
    const float* q = v[idx[2]];
    // This is the z of the cross product of edges a→p and a→q. A positive value means
    // counter-clockwise seen from +z, and half of it is the area: (0,0), (1,0), (1,1) gives 1, an
    // area of 0.5.
    const float cross = (p[0] - a[0]) * (q[1] - a[1]) - (p[1] - a[1]) * (q[0] - a[0]);
    EXPECT_GT(cross, 0.0f) << "triangle " << t << " faces away from the camera";
    area += cross / 2;
  }
  EXPECT_FLOAT_EQ(area, 1.0f);
}

TEST(PixelFiles, BlackBmpAndWhitePngHoldOneOpaquePixel) {
  const std::vector<unsigned char> bmp = readWholeFile(dataPath("blackpixel.bmp"));
  // 57 bytes is the 14-byte file header, the 40-byte info header and 3 bytes for one 24-bit pixel.
  ASSERT_GE(bmp.size(), 57u);
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[1], 'M');
  EXPECT_EQ(u32(bmp, 2), bmp.size());
  EXPECT_EQ(u32(bmp, 10), 54u);  // pixels right after the header
  EXPECT_EQ(u32(bmp, 14), 40u);
  EXPECT_EQ(u32(bmp, 18), 1u);
  EXPECT_EQ(u32(bmp, 22), 1u);
  EXPECT_EQ(bmp[28] | bmp[29] << 8, 24);
  EXPECT_EQ(u32(bmp, 30), 0u);
  // The image size may be 0 for uncompressed data, or 4 for one 3-byte row padded to a 4-byte
  // boundary.
  EXPECT_TRUE(u32(bmp, 34) == 0 || u32(bmp, 34) == 4);
  // Blue, green and red are all zero, so the pixel is black.
  EXPECT_EQ(bmp[54] | bmp[55] | bmp[56], 0);

  const PngHeader h = readPngHeader(dataPath("whitepixel.png"));
  ASSERT_TRUE(h.ok);
  EXPECT_EQ(h.width, 1u);
  EXPECT_EQ(h.height, 1u);
  const Rgba white = decodePng(dataPath("whitepixel.png"));
  ASSERT_TRUE(white.ok);
  for (int c = 0; c < 4; ++c) EXPECT_EQ(white.at(0, 0)[c], 255);
}

TEST(Font, HoldsEveryCharacterTheGamePrints) {
  FT_Library library;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  FT_Face face;
  ASSERT_EQ(FT_New_Face(library, dataPath("PatuaOne-Regular.ttf").c_str(), 0, &face), 0);
  // FT_Get_Char_Index returns 0 for a character the font lacks. The string is ASCII, so the
  // accented e is checked by its code point below.
  const char* texts = "Vous avez sauv personnes0123456789Appuyez sur Espace pour reessayer";
  for (const char* c = texts; *c; ++c) EXPECT_NE(FT_Get_Char_Index(face, FT_ULong(*c)), 0u) << *c;
  EXPECT_NE(FT_Get_Char_Index(face, 0xE9), 0u) << "e acute";
  FT_Done_Face(face);
  FT_Done_FreeType(library);
}

}  // namespace
