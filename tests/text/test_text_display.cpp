// The game's end texts laid out at 50 pixels, their atlas pages uploaded through the OpenGL back end and
// drawn with a small text shader under Xvfb: the pages read back as rasterised, and the read-back frame
// shows ink inside the glyph quads and nothing but background outside them.
#include <SDL.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/ClientWindowEventHandler.h"
#include "math/matrixMath.h"
#include "mesh/GPUMesh.h"
#include "platform/GLWindow.h"
#include "render/Renderer.h"
#include "render/Shader.h"
#include "render/Texture.h"
#include "render/gl/gli.h"
#include "text/TextBuilder.h"

// This program has no application behind the window.
void ClientWindowEventHandler::onResize(int, int) {}

namespace {

const char* const kVertexShader = R"(#version 130
in vec3 inVertex;
in vec2 inTexCoord;
in vec3 inColor;
uniform mat4 projMat;
uniform mat4 mvMat;
out vec2 uv;
out vec3 color;
void main() {
  uv = inTexCoord;
  color = inColor;
  gl_Position = projMat * mvMat * vec4(inVertex, 1.0);
}
)";

const char* const kFragmentShader = R"(#version 130
in vec2 uv;
in vec3 color;
uniform sampler2D texture0;
out vec4 fragColor;
void main() { fragColor = vec4(color, texture(texture0, uv).r); }
)";

std::vector<unsigned> codePoints(const std::u32string& s) { return std::vector<unsigned>(s.begin(), s.end()); }

struct Rect {
  float x0, y0, x1, y1;
};

class TextDisplayTest : public testing::Test {
 protected:
  static constexpr int W = 1280;
  static constexpr int H = 240;
  static constexpr float OFFSET_X = 20.0f;  // the texts are moved right by the model-view matrix

  GLWindow window;
  std::string dir;

  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
    if (access(TextBuilder::fontPath, R_OK) != 0) GTEST_SKIP() << "run from the build tree (data/Emberfold)";
    ASSERT_TRUE(window.create(W, H, 32, GLWindow::WINDOWED));
    Renderer::renderer = Renderer();
    Renderer::renderer.window = &window;
    ASSERT_TRUE(Renderer::init()) << Renderer::renderer.initError;
    Renderer::viewPort(0, 0, W, H);
    char pattern[] = "/tmp/ef-text-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
  }

  void TearDown() override {
    if (!dir.empty()) std::system(("rm -rf " + dir).c_str());
    if (window.glContext != nullptr) {
      SDL_GL_MakeCurrent(window.hwnd, nullptr);
      SDL_GL_DeleteContext(window.glContext);
    }
    if (window.hwnd != nullptr) SDL_DestroyWindow(window.hwnd);
    // SDL's video stays up: quitting it unloads the GL driver, and what the driver keeps for the process
    // would then show in leak reports under no library's name.
  }

  // Lays the text out as the game does: a first pass records the missing glyphs, the atlas adds them
  // (rasterised and uploaded), the second pass draws.
  void layOut(FontInfo& font, const std::u32string& text, int top, std::vector<MeshBuilder>& out) {
    const std::vector<unsigned> codes = codePoints(text);
    TextBuilder::TextBox box;
    box.maxWidth = W;
    box.top = top;
    box.font = &font;
    box.color = vec3f(0, 0, 0);
    box.justification = 2;
    out.clear();
    TextBuilder::build(codes.data(), (unsigned)codes.size(), box, out);
    if (!font.missingGlyphs.empty()) {
      FT_Library library;
      ASSERT_EQ(FT_Init_FreeType(&library), 0);
      FT_Face face;
      ASSERT_EQ(FT_New_Face(library, TextBuilder::fontPath, 0, &face), 0);
      FT_Set_Pixel_Sizes(face, font.pixelSize, 0);
      ASSERT_TRUE(font.addMissingGlyphs(face));
      FT_Done_Face(face);
      FT_Done_FreeType(library);
      out.clear();
      TextBuilder::build(codes.data(), (unsigned)codes.size(), box, out);
    }
    ASSERT_TRUE(font.missingGlyphs.empty());
  }

  // Every page texture holds exactly the CPU page: one red channel, no mipmaps.
  void expectPagesUploaded(FontInfo& font) {
    ASSERT_EQ(font.pageTextureCount, font.pageCount);
    for (uint32_t k = 0; k < font.pageCount; ++k) {
      Texture& page = font.pages[k];
      ASSERT_NE(page.id, Texture::NONE);
      EXPECT_EQ(page.width, font.pageImages[k].width);
      EXPECT_EQ(page.height, font.pageImages[k].height);
      page.bind(0);
      GLint internalFormat = 0, minFilter = 0, width = 0;
      glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internalFormat);
      glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
      glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
      EXPECT_EQ(internalFormat, GL_R8);
      EXPECT_EQ(width, font.pageImages[k].width);
      EXPECT_EQ(minFilter, GL_LINEAR);
      std::vector<unsigned char> pixels((size_t)page.width * page.height);
      glPixelStorei(GL_PACK_ALIGNMENT, 1);
      glGetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_UNSIGNED_BYTE, pixels.data());
      EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), font.pageImages[k].pixels)) << "page " << k;
    }
  }

  void loadShader(Shader& shader) {
    std::ofstream(dir + "/text.vert") << kVertexShader;
    std::ofstream(dir + "/text.frag") << kFragmentShader;
    Shader::UniformLayout uniforms[4];
    const char* names[4] = {"projMat", "mvMat", "modelMat", "inverseModelMat"};
    const uint16_t sizes[4] = {16, 16, 16, 9};
    for (int i = 0; i < 4; ++i) {
      uniforms[i].name = names[i];
      uniforms[i].size = sizes[i];
    }
    shader.load(dir + "/text");
    shader.compile();
    shader.setInput(Mesh::POS_UV_COLOR_NORMAL, uniforms, 4);
  }

  // Draws every page's builder with its page texture bound.
  void draw(FontInfo& font, Shader& shader, std::vector<std::vector<MeshBuilder>*> texts) {
    float proj[16] = {2.0f / W, 0, 0, 0, 0, 2.0f / H, 0, 0, 0, 0, -1, 0, -1, -1, 0, 1};
    float mv[16];
    identity(mv);
    translatef(mv, OFFSET_X, 0, 0);
    shader.bind();
    shader.sendMatrix4x4("projMat", proj);
    for (std::vector<MeshBuilder>* text : texts)
      for (uint32_t k = 0; k < text->size(); ++k) {
        MeshBuilder& b = (*text)[k];
        if (b.indices.empty()) continue;
        font.pages[k].bind(0);
        GPUMesh mesh;
        mesh.sendToGPU(b.vertexData.data(), b.getVertexCount(), b.indices.data(), (unsigned)b.indices.size(),
                       b.vertexInputDesc);
        mesh.render(mv);
      }
  }

  static std::vector<Rect> quadRects(std::vector<MeshBuilder>& out) {
    std::vector<Rect> rects;
    for (MeshBuilder& b : out)
      for (unsigned base = 0; base + 3 < b.getVertexCount(); base += 4) {
        const float* p0 = b.getVertex(base);
        const float* p3 = b.getVertex(base + 3);
        rects.push_back({p0[0] + OFFSET_X, p0[1], p3[0] + OFFSET_X, p3[1]});
      }
    return rects;
  }
};

// Inside the rectangle, with `margin` pixels to spare, at a pixel centre.
bool inside(const Rect& r, int x, int y, float margin) {
  const float cx = x + 0.5f, cy = y + 0.5f;
  return cx > r.x0 - margin && cx < r.x1 + margin && cy > r.y0 - margin && cy < r.y1 + margin;
}

}  // namespace

TEST_F(TextDisplayTest, EndTextsShowInkInsideTheirGlyphQuadsOnly) {
  FontInfo font(50);
  std::vector<MeshBuilder> saved, retry;
  layOut(font, U"Vous avez sauvé 12 personnes", 220, saved);
  expectPagesUploaded(font);
  // The second text brings new letters: the atlas is rebuilt and every page uploaded again, so the first
  // text is laid out again too.
  layOut(font, U"Appuyez sur Espace pour réessayer", 120, retry);
  layOut(font, U"Vous avez sauvé 12 personnes", 220, saved);
  expectPagesUploaded(font);

  Shader shader;
  loadShader(shader);
  Renderer::clear();
  draw(font, shader, {&saved, &retry});
  std::vector<unsigned char> frame((size_t)W * H * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, frame.data());
  auto red = [&](int x, int y) { return frame[((size_t)y * W + x) * 4]; };

  std::vector<Rect> quads = quadRects(saved);
  const std::vector<Rect> second = quadRects(retry);
  ASSERT_EQ(quads.size(), 28u);  // every character of the first text, spaces as empty quads
  ASSERT_EQ(second.size(), 33u);
  quads.insert(quads.end(), second.begin(), second.end());

  // Ink in every glyph quad that has a size.
  int inked = 0;
  for (const Rect& q : quads) {
    if (q.x1 - q.x0 < 3 || q.y1 - q.y0 < 3) continue;
    int dark = 0;
    for (int y = (int)std::floor(q.y0); y < (int)std::ceil(q.y1); ++y)
      for (int x = (int)std::floor(q.x0); x < (int)std::ceil(q.x1); ++x)
        if (x >= 0 && x < W && y >= 0 && y < H && inside(q, x, y, 0) && red(x, y) < 128) ++dark;
    EXPECT_GT(dark, 0) << "no ink in the quad at (" << q.x0 << ", " << q.y0 << ")";
    ++inked;
  }
  EXPECT_EQ(inked, 28 - 4 + 33 - 4);  // all but the spaces

  // Background everywhere else.
  int stray = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      bool inQuad = false;
      for (const Rect& q : quads) inQuad = inQuad || inside(q, x, y, 1.0f);
      if (!inQuad && (red(x, y) != 255 || frame[((size_t)y * W + x) * 4 + 1] != 255)) ++stray;
    }
  EXPECT_EQ(stray, 0);

  // The accent of the first é stands above the e of "avez" on the same line.
  FontInfo::GlyphLookup e, eAcute;
  ASSERT_TRUE(font.lookup('e', &e));
  ASSERT_TRUE(font.lookup(U'é', &eAcute));
  const std::vector<Rect> first = quadRects(saved);
  const Rect& plainE = first[7];   // V o u s _ a v e
  const Rect& accented = first[14];  // ... z _ s a u v é
  ASSERT_GT(accented.y1, plainE.y1 + 4);
  int accentInk = 0;
  for (int y = (int)std::ceil(plainE.y1) + 1; y < (int)accented.y1; ++y)
    for (int x = (int)accented.x0; x < (int)accented.x1; ++x)
      if (red(x, y) < 128) ++accentInk;
  EXPECT_GT(accentInk, 5);
}
