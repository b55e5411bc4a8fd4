// The glyph atlas on the D3D12 back end: a frame whose atlas grows between its texts (a page uploaded
// again, then a page added, after texts were drawn with it) shows the same pixels as a frame whose atlas
// held every glyph from the start, and no view was written into a descriptor the frame's draws use. D3D12
// reads descriptors when the list executes, so a page view rewritten after a text's draws would show in
// that text on Windows.
#include <unistd.h>

#include <deque>

#include "mesh/GPUMesh.h"
#include "tests/render/d3d12/D3D12TestFixture.h"
#include "text/TextBuilder.h"

namespace {

class D3D12TextAtlas : public D3D12Test {
 protected:
  // Large enough that the third text's letters need a second 256 x 256 page.
  static constexpr uint32_t PIXEL_SIZE = 72;
  Shader shader;

  void SetUp() override {
    D3D12Test::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (access(TextBuilder::fontPath, R_OK) != 0) GTEST_SKIP() << "run from the build tree (data/Emberfold)";
    Shader::UniformLayout uniforms[2] = {uniform("mvMat", 16), uniform("projMat", 16)};
    shader.load("data/Emberfold/basic-fixed-text");
    shader.setInput(Mesh::POS_UV_COLOR_NORMAL, uniforms, 2);
    shader.compile();
    startFrames();
  }

  // Lays `text` out with its first baseline `top` pixels up, adding the glyphs the atlas lacks first.
  void layOut(FontInfo& font, const std::u32string& text, int top, std::vector<MeshBuilder>& out) {
    std::vector<unsigned> codes(text.begin(), text.end());
    TextBuilder::TextBox box;
    box.maxWidth = 4 * W;
    box.top = top;
    box.font = &font;
    box.color = vec3f(0, 0, 0);
    box.justification = 0;
    out.clear();
    TextBuilder::build(codes.data(), unsigned(codes.size()), box, out);
    if (font.missingGlyphs.empty()) return;
    FT_Library library;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face face;
    ASSERT_EQ(FT_New_Face(library, TextBuilder::fontPath, 0, &face), 0);
    FT_Set_Pixel_Sizes(face, font.pixelSize, 0);
    ASSERT_TRUE(font.addMissingGlyphs(face));
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    out.clear();
    TextBuilder::build(codes.data(), unsigned(codes.size()), box, out);
    ASSERT_TRUE(font.missingGlyphs.empty());
  }

  // Draws the builders, each with its page, in pixel coordinates moved by (x, 0).
  void draw(FontInfo& font, std::vector<MeshBuilder>& text, float x, std::deque<GPUMesh>& meshes) {
    float proj[16] = {2.0f / W, 0, 0, 0, 0, 2.0f / H, 0, 0, 0, 0, -1, 0, -1, -1, 0, 1};
    float mv[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, 0, 0, 1};
    shader.bind();
    shader.sendMatrix4x4("projMat", proj);
    for (uint32_t k = 0; k < text.size(); ++k) {
      MeshBuilder& b = text[k];
      if (b.indices.empty()) continue;
      font.pages[k].bind(0);
      meshes.emplace_back();
      meshes.back().sendToGPU(b.vertexData.data(), b.getVertexCount(), b.indices.data(),
                              unsigned(b.indices.size()), b.vertexInputDesc);
      meshes.back().render(mv);
    }
  }

  // One frame of three texts. With `grow` each text's glyphs are added just before it is drawn: the
  // second text's few letters go into the page the first was drawn with (uploaded again), the third's
  // need a second page (every page in a new texture). Otherwise the atlas holds every glyph before
  // anything is drawn.
  FrameImage frame(bool grow) {
    FontInfo font(PIXEL_SIZE);
    const std::u32string texts[3] = {U"Vous", U"ab", U"cdefghijklmnpqrtxyzABCDEFGHIJKLMN0123456789"};
    const int tops[3] = {120, 80, 80};
    const float xs[3] = {4, -10, 60};
    std::vector<MeshBuilder> laidOut[3];
    std::deque<GPUMesh> meshes;
    if (!grow) {
      layOut(font, texts[0] + texts[1] + texts[2], 0, laidOut[0]);
      for (int i = 0; i < 3; ++i) layOut(font, texts[i], tops[i], laidOut[i]);
    }
    Renderer::beginFrame();
    Renderer::clear();
    Renderer::enableDepthTest(false);
    for (int i = 0; i < 3; ++i) {
      if (grow) {
        const uint32_t pagesBefore = font.pageCount;
        layOut(font, texts[i], tops[i], laidOut[i]);
        if (i == 1) {
          EXPECT_EQ(font.pageCount, pagesBefore) << "the second text should fit the first page";
        } else if (i == 2) {
          EXPECT_GT(font.pageCount, pagesBefore) << "the third text should add a page";
        }
      }
      draw(font, laidOut[i], xs[i], meshes);
    }
    return endFrameAndRead();
  }
};

TEST_F(D3D12TextAtlas, AnAtlasGrowingBetweenTheTextsOfAFrameShowsWhatAFullAtlasShows) {
  const FrameImage full = frame(false);
  const FrameImage grown = frame(true);
  EXPECT_EQ(Renderer::renderer.liveViewWritesRefused, 0u);
  ASSERT_EQ(full.rgba.size(), grown.rgba.size());
  int ink = 0, different = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const Rgba want = full.at(x, y), got = grown.at(x, y);
      if (want.r < 128) ++ink;
      if (!closeTo(want, got) && ++different <= 5)
        ADD_FAILURE() << "(" << x << ", " << y << "): " << got << " instead of " << want;
    }
  EXPECT_EQ(different, 0);
  EXPECT_GT(ink, 400) << "the texts should leave ink in the window";
  // The first text's glyphs stand in the upper half, the others in the lower.
  int upper = 0, lower = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      if (grown.at(x, y).r < 128) (y >= 62 ? upper : lower) += 1;
  EXPECT_GT(upper, 100);
  EXPECT_GT(lower, 100);
}

}  // namespace
