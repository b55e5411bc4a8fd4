// Texture on the real driver: each file path uploads the formats and pixels it should (rows in the right
// place whatever the width), the filtering and wrap policy, depth storage, units and samplers.

#include "tests/render/gl/GLTestFixture.h"
#include "tests/render/gl/TestImages.h"

namespace {

class TextureTest : public GLTest {
 protected:
  // Binds t straight on the active unit, without Texture::bind or its record, then reads one
  // GL_TEXTURE_2D parameter of that texture.
  GLint param(const Texture& t, GLenum name) {
    glBindTexture(GL_TEXTURE_2D, t.id);
    GLint v = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, name, &v);
    return v;
  }
  // Same bind, then queries one mip level; a level that was never allocated reports width 0, which
  // the tests use to show that no mipmap chain exists.
  GLint level(const Texture& t, int lod, GLenum name) {
    glBindTexture(GL_TEXTURE_2D, t.id);
    GLint v = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, lod, name, &v);
    return v;
  }
  // Level 0 read back as RGBA, bottom row first.
  std::vector<uint8_t> texels(const Texture& t) {
    // Four bytes per texel. Pack alignment 1 keeps the rows tight, so glGetTexImage writes exactly
    // width * height * 4 bytes into the buffer.
    std::vector<uint8_t> rgba(size_t(t.width) * t.height * 4);
    glBindTexture(GL_TEXTURE_2D, t.id);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return rgba;
  }
};

// 4 x 2 BMP: the bottom row first, B G R triples.
const std::vector<uint8_t> kBmp = {10, 20, 30, 40, 50, 60, 70, 80, 90, 1, 2, 3,
                                   11, 21, 31, 41, 51, 61, 71, 81, 91, 4, 5, 6};

TEST_F(TextureTest, EachFilePathUploadsItsFormatsAndPixels) {
  // The same BMP bytes go under three names; the cases below expect BGR for .bmp, and BGRA with
  // alpha copied from red for .fnt and the upper-case .PNG.
  ASSERT_TRUE(writeBMP24(path("tile.bmp"), 4, 2, kBmp));
  ASSERT_TRUE(writeBMP24(path("glyphs.fnt"), 4, 2, kBmp));
  ASSERT_TRUE(writeBMP24(path("upper.PNG"), 4, 2, kBmp));
  // Widths of 5 and 3 make rows that are not a multiple of 4 bytes.
  std::vector<uint8_t> rgb, grey, rgba, ga;
  // Byte i is i * 7 + 1, so the first texel of the top row is 1, 8, 15.
  for (int i = 0; i < 5 * 2 * 3; ++i) rgb.push_back(uint8_t(i * 7 + 1));
  for (int i = 0; i < 3 * 3; ++i) grey.push_back(uint8_t(i * 20 + 5));
  // Alpha bytes are 255; the others are i * 3 wrapped to a byte, e.g. i = 100 gives 300 - 256 =
  // 44.
  for (int i = 0; i < 4 * 4 * 4; ++i) rgba.push_back(uint8_t(i % 4 == 3 ? 255 : i * 3));
  ga = {100, 200, 50, 25};
  ASSERT_TRUE(writePNG(path("rgb.png"), 5, 2, PNG_COLOR_TYPE_RGB, rgb));
  ASSERT_TRUE(writePNG(path("grey.png"), 3, 3, PNG_COLOR_TYPE_GRAY, grey));
  ASSERT_TRUE(writePNG(path("rgba.png"), 4, 4, PNG_COLOR_TYPE_RGBA, rgba));
  ASSERT_TRUE(writePNG(path("ga.png"), 2, 1, PNG_COLOR_TYPE_GRAY_ALPHA, ga));

  struct Case {
    const char* file;
    GLint internalFormat, format;
    int width, height;
    // Expected RGBA of texel (x, y), y counted from the bottom.
    std::function<std::array<int, 4>(int x, int y)> texel;
  } cases[] = {
      {"tile.bmp", GL_RGBA, GL_BGR, 4, 2,
       [](int x, int y) {
         // A BMP stores the bottom row first, so y indexes it directly: texel (1, 0) reads 40, 50,
         // 60 as B, G, R and expects 60, 50, 40, 255.
         const uint8_t* p = &kBmp[size_t((y * 4 + x) * 3)];
         return std::array<int, 4>{p[2], p[1], p[0], 255};
       }},
      {"glyphs.fnt", GL_RGBA, GL_BGRA, 4, 2,
       [](int x, int y) {
         const uint8_t* p = &kBmp[size_t((y * 4 + x) * 3)];
         return std::array<int, 4>{p[2], p[1], p[0], p[2]};  // alpha taken from red
       }},
      {"upper.PNG", GL_RGBA, GL_BGRA, 4, 2,
       [](int x, int y) {
         const uint8_t* p = &kBmp[size_t((y * 4 + x) * 3)];
         return std::array<int, 4>{p[2], p[1], p[0], p[2]};
       }},
      {"rgb.png", GL_RGBA, GL_RGB, 5, 2,
       [&](int x, int y) {
         // Bottom texel (0, 0) is file row 1, bytes 15 to 17, which gives 106, 113, 120.
         const uint8_t* p = &rgb[size_t(((1 - y) * 5 + x) * 3)];  // the file lists the top row first
         return std::array<int, 4>{p[0], p[1], p[2], 255};
       }},
      {"grey.png", GL_RED, GL_RED, 3, 3,
       [&](int x, int y) {
         // Grey lands in red only. Texel (0, 0) is grey[6] = 6 * 20 + 5 = 125, with green and blue
         // 0.
         return std::array<int, 4>{grey[size_t((2 - y) * 3 + x)], 0, 0, 255};
       }},
      {"rgba.png", GL_RGBA, GL_RGBA, 4, 4,
       [&](int x, int y) {
         const uint8_t* p = &rgba[size_t(((3 - y) * 4 + x) * 4)];
         return std::array<int, 4>{p[0], p[1], p[2], p[3]};
       }},
      {"ga.png", GL_RGBA, GL_RGBA, 2, 1,
       [&](int x, int) {
         // Grey is repeated into R, G and B, so texel 1 expects 50, 50, 50, 25.
         return std::array<int, 4>{ga[size_t(x * 2)], ga[size_t(x * 2)], ga[size_t(x * 2)], ga[size_t(x * 2 + 1)]};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // SCOPED_TRACE above makes every failure in this pass name the file it came from.
    Texture t(path(c.file).c_str());
    ASSERT_NE(t.id, Texture::NONE);
    EXPECT_EQ(t.internalFormat, c.internalFormat);
    EXPECT_EQ(t.format, c.format);
    EXPECT_EQ(t.width, c.width);
    EXPECT_EQ(t.height, c.height);
    EXPECT_EQ(level(t, 0, GL_TEXTURE_INTERNAL_FORMAT), c.internalFormat);
    std::vector<uint8_t> got = texels(t);
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) {
        std::array<int, 4> want = c.texel(x, y);
        // got follows the same bottom-row-first order that texels() returns.
        const uint8_t* g = &got[size_t((y * c.width + x) * 4)];
        EXPECT_EQ((std::array<int, 4>{g[0], g[1], g[2], g[3]}), want) << "texel " << x << "," << y;
      }
    // Every file is uploaded with a full mipmap chain, trilinear and mirrored.
    EXPECT_EQ(param(t, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    EXPECT_EQ(param(t, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
    EXPECT_EQ(param(t, GL_TEXTURE_WRAP_S), GL_MIRRORED_REPEAT);
    EXPECT_EQ(param(t, GL_TEXTURE_WRAP_T), GL_MIRRORED_REPEAT);
    // Level 1 is half the width, rounded down and at least 1: width 5 gives 2 and width 2 gives 1.
    EXPECT_EQ(level(t, 1, GL_TEXTURE_WIDTH), std::max(1, c.width / 2));
  }
}

TEST_F(TextureTest, FilesThatDoNotDecodeUploadNothing) {
  writeFile("bad.png", "not a picture at all");
  for (const char* name : {"bad.png", "missing.bmp", "ab"}) {
    testing::internal::CaptureStderr();
    // "ab" starts with 'a', so it is passed as a bare relative name; the other names go through
    // the fixture's path().
    Texture t(name[0] == 'a' ? name : path(name).c_str());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(t.id, Texture::NONE) << name;
    // Every refused file must print something containing "image: " on stderr.
    EXPECT_NE(err.find("image: "), std::string::npos) << name << ": " << err;
  }
}

TEST_F(TextureTest, StorageWithoutContentFilteringAndWrap) {
  Texture t;
  t.width = 8;
  t.height = 8;
  t.internalFormat = GL_RGBA;
  t.format = GL_RGBA;
  // With null pixels only storage is made; even with COLOR_MIPMAPPED the test expects a linear min
  // filter and no level 1.
  t.sendToGPU(nullptr, Texture::COLOR_MIPMAPPED, Texture::REPEAT);
  EXPECT_EQ(param(t, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
  EXPECT_EQ(param(t, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
  EXPECT_EQ(param(t, GL_TEXTURE_WRAP_S), GL_REPEAT);
  EXPECT_EQ(level(t, 0, GL_TEXTURE_WIDTH), 8);
  EXPECT_EQ(level(t, 1, GL_TEXTURE_WIDTH), 0);  // no mipmaps

  t.smooth(true);  // trilinear although no mipmap levels exist
  EXPECT_EQ(param(t, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
  t.smooth(false);
  EXPECT_EQ(param(t, GL_TEXTURE_MIN_FILTER), GL_NEAREST);
  EXPECT_EQ(param(t, GL_TEXTURE_MAG_FILTER), GL_NEAREST);
  t.setWrapMode(Texture::CLAMP_TO_EDGE);
  EXPECT_EQ(param(t, GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);
  // Clearing unit 0's record lets the next lines prove that setWrapMode binds t itself.
  Texture::bound[0] = nullptr;
  // For a wrap value outside the enum, the test expects the earlier CLAMP_TO_EDGE to stay.
  t.setWrapMode(Texture::WrapMode(9));
  EXPECT_EQ(param(t, GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);
  EXPECT_EQ(Texture::bound[0], &t);  // the bind still happens

  // Re-uploading keeps the name; type 1 has one level and linear filters.
  uint32_t id = t.id;
  std::vector<uint8_t> pixels(8 * 8 * 4, 128);
  // The 8 x 8 x 4 buffer matches the earlier storage size, and the texture name must survive the
  // upload.
  t.sendToGPU(pixels.data(), Texture::COLOR, Texture::CLAMP_TO_BORDER);
  EXPECT_EQ(t.id, id);
  EXPECT_EQ(param(t, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
  EXPECT_EQ(param(t, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_BORDER);
  EXPECT_EQ(level(t, 1, GL_TEXTURE_WIDTH), 0);

  Texture depth;
  depth.width = 16;
  depth.height = 16;
  // Only width and height are set here; the DEPTH type alone is expected to give 16-bit depth
  // storage with nearest filters.
  depth.sendToGPU(nullptr, Texture::DEPTH, Texture::CLAMP_TO_EDGE);
  EXPECT_EQ(level(depth, 0, GL_TEXTURE_INTERNAL_FORMAT), GL_DEPTH_COMPONENT16);
  EXPECT_EQ(param(depth, GL_TEXTURE_MIN_FILTER), GL_NEAREST);
  EXPECT_EQ(param(depth, GL_TEXTURE_MAG_FILTER), GL_NEAREST);

  t.unloadFromGPU();
  EXPECT_EQ(t.id, Texture::NONE);
  // A false glIsTexture shows that the old name was deleted, not just forgotten.
  EXPECT_FALSE(glIsTexture(id));
  // acquireID must hand out a fresh name without any upload.
  t.acquireID();
  EXPECT_NE(t.id, Texture::NONE);
}

TEST_F(TextureTest, BindAboveUnitZeroSetsTheSamplerAndLeavesUnitZeroActive) {
  // The fragment shader reads sampler texture2, so the program has a uniform whose unit can be
  // checked.
  writeFile("s.vert", "#version 130\nin vec3 inVertex;\nvoid main() { gl_Position = vec4(inVertex, 1.0); }\n");
  writeFile("s.frag",
            "#version 130\nuniform sampler2D texture2;\nout vec4 c;\n"
            "void main() { c = texture(texture2, vec2(0.5)); }\n");
  Shader s;
  s.load(path("s"));
  s.setInput(Mesh::POS_UV_COLOR_NORMAL, nullptr, 0);
  s.compile();
  s.bind();
  Texture t;
  t.width = t.height = 2;
  t.internalFormat = t.format = GL_RGBA;
  t.sendToGPU(nullptr, Texture::COLOR, Texture::REPEAT);

  // bind(2) is expected to set texture2 to 2 on the bound program, bind t on unit 2, record it,
  // and leave unit 0 active again.
  t.bind(2);
  GLint sampler = -1;
  getUniformiv(s.programId(), gli::glGetUniformLocation(s.programId(), "texture2"), &sampler);
  EXPECT_EQ(sampler, 2);
  GLint active = 0;
  glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
  EXPECT_EQ(active, GL_TEXTURE0);
  // The test switches to unit 2 only to read its binding, then restores unit 0 so no later state
  // depends on this query.
  gli::glActiveTexture(GL_TEXTURE2);
  GLint onUnit2 = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &onUnit2);
  gli::glActiveTexture(GL_TEXTURE0);
  EXPECT_EQ(GLuint(onUnit2), t.id);
  EXPECT_EQ(Texture::bound[2], &t);

  // Units outside the 16 the binding record holds are refused.
  for (int unit : {16, -1}) {
    testing::internal::CaptureStderr();
    t.bind(unit);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("refused"), std::string::npos) << unit;
  }
  {
    // gone is destroyed at the closing brace; the check after it expects the destructor to clear
    // bound[3], so no dangling pointer stays in the record.
    Texture gone;
    gone.bind(3);
    EXPECT_EQ(Texture::bound[3], &gone);
  }
  EXPECT_EQ(Texture::bound[3], nullptr);
}

}  // namespace
