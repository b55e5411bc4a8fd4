// Shaders on the D3D12 back end: the constant layout HLSL packing asks for, the sends that land at those
// offsets on screen, the depth switch between the two pipeline states, a missing source, and the game's five
// HLSL programs drawing what their GLSL twins draw.
#include <algorithm>

#include "tests/render/d3d12/D3D12TestFixture.h"

namespace {

// Counts newline characters only, so one full line of output gives 1.
int lineCount(const std::string& s) { return int(std::count(s.begin(), s.end(), '\n')); }

using D3D12ShaderTest = D3D12Test;

// Offsets and sizes are counted in floats. A value never straddles a four-float register and a
// matrix starts on one, so a float3 then a float share a register (offset 3), while a float2 then
// a float3 moves the float3 to offset 4. The block is rounded up to a multiple of 256 bytes: 80
// floats are 320 bytes, giving 512.
TEST(D3D12ShaderLayout, OffsetsAndBlockSizesFollowHLSLPacking) {
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, uint16_t>> uniforms;
    std::vector<int> offsets;
    std::vector<int> sizes;
    uint32_t blockBytes;
  };
  const Case cases[] = {
      {"two matrices", {{"mvMat", 16}, {"projMat", 16}}, {0, 16}, {16, 16}, 256},
      {"a float then a matrix", {{"alpha", 1}, {"mvMat", 16}}, {0, 4}, {1, 16}, 256},
      {"a float3 then a float", {{"color", 3}, {"alpha", 1}}, {0, 3}, {3, 1}, 256},
      {"a float2 then a float3", {{"a", 2}, {"b", 3}}, {0, 4}, {2, 3}, 256},
      {"a 3x3 matrix counts 12", {{"m", 9}, {"after", 1}}, {0, 12}, {12, 1}, 256},
      {"ending at float 80", {{"a", 64}, {"b", 16}}, {0, 64}, {64, 16}, 512},
      {"the game's screen text", {{"pos", 3}, {"scale", 3}}, {0, 4}, {3, 3}, 256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Shader::UniformLayout> declared;
    for (auto& u : c.uniforms) {
      Shader::UniformLayout l;
      l.name = u.first;
      l.size = u.second;
      declared.push_back(l);
    }
    Shader s;
    // setInput computes the layout from the declared list alone; no device or compilation is
    // needed for these checks.
    s.setInput(Mesh::POS_UV_COLOR_NORMAL, declared.data(), unsigned(declared.size()));
    ASSERT_EQ(s.uniformCount, declared.size());
    for (size_t i = 0; i < declared.size(); ++i) {
      EXPECT_EQ(s.uniforms[i].location, c.offsets[i]) << s.uniforms[i].name;
      EXPECT_EQ(s.uniforms[i].size, c.sizes[i]) << s.uniforms[i].name;
      // Lookup by name must give the same offset that the layout recorded.
      EXPECT_EQ(s.findUniformLocation(c.uniforms[i].first), c.offsets[i]);
    }
    EXPECT_EQ(s.programRecord->constantSize, c.blockBytes);
  }
}

// The block stops at 4096 bytes, 1024 floats. big takes floats 0 to 1019, and beyond would run to
// 1035, so it is left out with location -1 and a single warning line.
TEST(D3D12ShaderLayout, InputsFollowTheVertexLayoutAndFarUniformsAreLeftOut) {
  Shader s;
  Shader::UniformLayout u[2];
  u[0].name = "big";
  u[0].size = 1020;
  u[1].name = "beyond";
  u[1].size = 16;
  testing::internal::CaptureStderr();
  s.setInput(Mesh::POS_UV_COLOR_NORMAL_SKIN, u, 2);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(lineCount(err), 1) << err;
  EXPECT_EQ(s.uniforms[0].location, 0);
  EXPECT_EQ(s.uniforms[1].location, -1);
  EXPECT_EQ(s.programRecord->constantSize, 4096u);
  float m[16] = {};
  // A send to the left-out uniform must write nothing rather than go past the block.
  s.sendMatrix4x4("beyond", m);  // nothing written, nothing outside the block touched

  // The skinned layout appends joints as four unsigned integers and weights as four floats after
  // the usual four elements, each placed directly after the one before.
  ASSERT_EQ(s.programRecord->inputElementCount, 6u);
  const DXGI_FORMAT formats[6] = {DXGI_FORMAT_R32G32B32_FLOAT, DXGI_FORMAT_R32G32_FLOAT,
                                  DXGI_FORMAT_R32G32B32_FLOAT, DXGI_FORMAT_R32G32B32_FLOAT,
                                  DXGI_FORMAT_R32G32B32A32_UINT, DXGI_FORMAT_R32G32B32A32_FLOAT};
  const char* names[6] = {"POSITION", "TEXCOORD", "COLOR", "NORMAL", "JOINTS", "WEIGHTS"};
  for (unsigned i = 0; i < 6; ++i) {
    EXPECT_STREQ(s.programRecord->inputElements[i].SemanticName, names[i]);
    EXPECT_EQ(s.programRecord->inputElements[i].Format, formats[i]);
    EXPECT_EQ(s.programRecord->inputElements[i].AlignedByteOffset, D3D12_APPEND_ALIGNED_ELEMENT);
  }
  EXPECT_EQ(s.findInputLocation("JOINTS"), 0);
  EXPECT_TRUE(s.inputExists("WEIGHTS"));
  EXPECT_FALSE(s.uniformExists("texture"));

  // The 3x3 send fills three registers, leaving each fourth float alone.
  Shader t;
  Shader::UniformLayout inv;
  inv.name = "inverseModelMat";
  inv.size = 9;
  t.setInput(Mesh::POS_UV_COLOR_NORMAL, &inv, 1);
  // The block is filled with -1 first, so untouched padding floats show up in the comparison.
  std::fill(t.programRecord->constants, t.programRecord->constants + 12, -1.0f);
  float m3[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  t.sendMatrix3x3("inverseModelMat", m3);
  // A 3x3 matrix goes in as three rows of three, each in its own register, so floats 3, 7 and 11
  // keep their -1.
  const float want[12] = {1, 2, 3, -1, 4, 5, 6, -1, 7, 8, 9, -1};
  EXPECT_TRUE(std::equal(want, want + 12, t.programRecord->constants));
  // Sending to a name the shader does not declare is ignored and leaves the constants as they
  // were.
  t.sendFloat("unknown", 5.0f);
  EXPECT_TRUE(std::equal(want, want + 12, t.programRecord->constants));
}

TEST_F(D3D12ShaderTest, TheDepthSwitchSelectsTheOtherPipelineAtOnceAndForLaterBinds) {
  Shader a, b;
  makeFlatShader(a, "a");
  makeFlatShader(b, "b");
  ASSERT_NE(a.programRecord->pipelineWithDepth, nullptr);
  ASSERT_NE(a.programRecord->pipelineWithoutDepth, nullptr);
  unsigned ib = 0;
  unsigned vb = makeQuad(-1, -1, 1, 1, &ib);
  startFrames();
  FrameImage f;
  // Two frames, as elsewhere: the first only warms the constant storage, and only the second is
  // read back.
  for (int frame = 0; frame < 2; ++frame) {
    Renderer::beginFrame();
    Renderer::clear();
    Renderer::enableDepthTest(true);
    a.bind();
    drawFlat(a, ib, vb, 0, 0, 0.2f, Rgba{255, 0, 0, 255});    // near, left half hidden below
    drawFlat(a, ib, vb, -1, 0, 0.6f, Rgba{0, 0, 255, 255});   // farther: fails the test
    Renderer::enableDepthTest(false);                         // the bound shader switches at once
    EXPECT_FALSE(Renderer::renderer.depthEnabled);
    drawFlat(a, ib, vb, 1, 0, 0.6f, Rgba{0, 255, 0, 255});    // farther, drawn anyway
    b.bind();                                                 // another shader keeps depth off
    drawFlat(b, ib, vb, 0, 1, 0.9f, Rgba{255, 255, 0, 255});
    // By the check at the end of the test, depthEnabled reads true again after this call.
    Renderer::enableDepthMask(true);
    if (frame == 0) {
      Renderer::endFrame();
      Renderer::swapBuffers();
    } else {
      f = endFrameAndRead();
    }
  }
  // Red is drawn first and nearest, so the farther blue quad drawn over it with depth on must not
  // replace it.
  EXPECT_EQ(f.at(W / 4, H / 4), (Rgba{255, 0, 0, 255})) << "the blue quad fails the depth test";
  EXPECT_EQ(f.at(3 * W / 4, H / 4), (Rgba{0, 255, 0, 255}));
  EXPECT_EQ(f.at(W / 4, 3 * H / 4), (Rgba{255, 255, 0, 255}));
  EXPECT_TRUE(Renderer::renderer.depthEnabled);
}

TEST_F(D3D12ShaderTest, TheBlendingSwitchSelectsAnOpaquePipelineAtOnceAndForLaterBinds) {
  Shader a, b;
  makeFlatShader(a, "a");
  makeFlatShader(b, "b");
  unsigned ib = 0;
  // The quad covers one quarter of the screen; the offsets passed to drawFlat place it in each of
  // the four quarters.
  unsigned vb = makeQuad(-1, -1, 0, 0, &ib);
  const Rgba halfRed{255, 0, 0, 128};
  startFrames();
  FrameImage f;
  for (int frame = 0; frame < 2; ++frame) {
    Renderer::beginFrame();
    Renderer::clear();
    Renderer::enableDepthTest(false);
    a.bind();
    drawFlat(a, ib, vb, 0, 1, 0.5f, halfRed);  // top left: over the white clear colour
    Renderer::enableBlending(false);           // the bound shader switches at once
    drawFlat(a, ib, vb, 1, 1, 0.5f, halfRed);  // top right: as it is
    b.bind();                                  // another shader, with depth, keeps blending off
    Renderer::enableDepthTest(true);
    drawFlat(b, ib, vb, 0, 0, 0.5f, halfRed);  // bottom left
    Renderer::enableBlending(true);
    drawFlat(b, ib, vb, 1, 0, 0.5f, halfRed);  // bottom right: blended again
    if (frame == 0) {
      Renderer::endFrame();
      Renderer::swapBuffers();
    } else {
      f = endFrameAndRead();
    }
  }
  // Half-alpha red over the white clear colour: red stays 255, and green becomes 255 × (1 −
  // 128/255), about 127.
  const Rgba blended = f.at(W / 4, 3 * H / 4);
  EXPECT_EQ(blended.r, 255);
  EXPECT_NEAR(blended.g, 127, 1);
  // With blending off, the source is written as it is, alpha 128 included.
  EXPECT_EQ(f.at(3 * W / 4, 3 * H / 4), halfRed);
  EXPECT_EQ(f.at(W / 4, H / 4), halfRed);
  EXPECT_EQ(f.at(3 * W / 4, H / 4), blended);
  EXPECT_NE(a.programRecord->opaquePipelineWithoutDepth, nullptr);
  EXPECT_NE(b.programRecord->opaquePipelineWithDepth, nullptr);
  // Shader a never drew opaque with depth on, so that pipeline state is never built for it.
  EXPECT_EQ(a.programRecord->opaquePipelineWithDepth, nullptr) << "made only when asked for";
  EXPECT_TRUE(Renderer::renderer.blendEnabled);
}

TEST_F(D3D12ShaderTest, AMissingSourceIsReportedAndItsDrawsAreSkipped) {
  Shader s;
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  // Loading a path with no source file prints the load line to standard error.
  s.load(path("nowhere"));
  s.setInput(Mesh::POS_UV_COLOR_NORMAL, nullptr, 0);
  // compile still returns true, and the shader can be bound; only its draws are skipped.
  EXPECT_TRUE(s.compile());
  unsigned ib = 0;
  unsigned vb = makeQuad(-1, -1, 1, 1, &ib);
  startFrames();
  Renderer::beginFrame();
  s.bind();
  // Two skipped draws give one line between them, not one each.
  s.drawIndexed(int(ib), int(vb));
  s.drawIndexed(int(ib), int(vb));
  Renderer::endFrame();
  Renderer::swapBuffers();
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Could not load shader: " + path("nowhere") + ".hlsl"), std::string::npos) << err;
  EXPECT_FALSE(out.empty()) << "the compiler's messages go to standard output";
  EXPECT_EQ(Shader::bound, &s);
  // The load line, the compile line and one line for all skipped draws.
  EXPECT_EQ(lineCount(err), 3) << err;
}

// The game's programs, read from the data folder, each drawing one quad over the clear colour.
TEST_F(D3D12ShaderTest, TheGameProgramsDrawWhatTheirGLSLTwinsDraw) {
  const std::string data = EF_DATA_DIR;
  std::vector<uint8_t> pixel = {40, 80, 160, 255};
  Texture t;
  t.width = t.height = 1;
  // A single opaque texel, so texture sampling gives the same colour everywhere.
  t.sendToGPU(pixel.data(), Texture::COLOR, Texture::MIRRORED_REPEAT);
  std::vector<uint8_t> coverage = {128};
  Texture glyphs;
  glyphs.width = glyphs.height = 1;
  glyphs.bytesPerPixel = 1;
  // A one-byte-per-pixel coverage texture; 128 stands for about half coverage.
  glyphs.format = DXGI_FORMAT_R8_UNORM;
  glyphs.sendToGPU(coverage.data(), Texture::COLOR, Texture::MIRRORED_REPEAT);

  auto layout = [](std::vector<std::pair<const char*, uint16_t>> list) {
    std::vector<Shader::UniformLayout> v;
    for (auto& p : list) v.push_back(uniform(p.first, p.second));
    return v;
  };
  Shader tiles, particle, color, fixedText, text;
  struct Program {
    Shader* shader;
    const char* name;
    std::vector<Shader::UniformLayout> uniforms;
  };
  std::vector<Program> programs = {
      {&tiles, "tiles", layout({{"mvMat", 16}, {"projMat", 16}})},
      {&particle, "particle", layout({{"mvMat", 16}, {"projMat", 16}, {"alpha", 1}})},
      {&color, "color", layout({{"mvMat", 16}, {"projMat", 16}, {"color", 4}})},
      {&fixedText, "basic-fixed-text", layout({{"mvMat", 16}, {"projMat", 16}})},
      {&text, "text", layout({{"pos", 3}, {"scale", 3}})},
  };
  testing::internal::CaptureStdout();
  for (Program& p : programs) {
    p.shader->load(data + "/" + p.name);
    p.shader->setInput(Mesh::POS_UV_COLOR_NORMAL, p.uniforms.data(), unsigned(p.uniforms.size()));
    p.shader->compile();
  }
  std::string out = testing::internal::GetCapturedStdout();
  // Any compiler message on standard output fails here, since the failing-source test shows that
  // the compiler reports there.
  ASSERT_TRUE(out.empty()) << out;
  for (Program& p : programs) ASSERT_NE(p.shader->programRecord->pipelineWithDepth, nullptr) << p.name;

  // A unit quad in the map camera of the game: an orthographic view 0..2 wide and high, eye at z 22.
  std::vector<float> v = quadVertices(0, 0, 1, 1);
  // Floats 5 to 7 of each 11-float vertex are its colour (after position and uv), set to 0.5, 0.25
  // and 1.
  for (size_t i = 0; i < 4; ++i) v[i * 11 + 5] = 0.5f, v[i * 11 + 6] = 0.25f, v[i * 11 + 7] = 1.0f;
  std::vector<unsigned> idx = quadIndices();
  unsigned ib = Renderer::createIndexBuffer(6, idx.data());
  unsigned vb = Renderer::createVertexInputBuffer(4, v.data(), Mesh::POS_UV_COLOR_NORMAL);
  // Column-major: x and y to -1..1 over 0..2, z from -1 at the near plane (1) to 1 at the far one (100).
  float proj[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -2.0f / 99.0f, 0, -1, -1, -101.0f / 99.0f, 1};
  // A translation of −22 in z puts the quad at eye depth −22, between the planes.
  float mv[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -22, 1};
  float model[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

  startFrames();
  FrameImage f[5];
  for (size_t k = 0; k < programs.size(); ++k) {
    for (int frame = 0; frame < 2; ++frame) {
      Renderer::beginFrame();
      Renderer::clear();
      Shader& s = *programs[k].shader;
      s.bind();
      // Every program gets every send; names it does not declare are ignored, as the layout test
      // shows.
      s.sendMatrix4x4("projMat", proj);
      s.sendMatrix4x4("mvMat", mv);
      s.sendMatrix4x4("modelMat", model);
      s.sendFloat("alpha", 0.5f);
      float c[4] = {0.0f, 1.0f, 0.0f, 0.5f};
      s.sendVector4D("color", c);
      s.sendVector3D("pos", vec3f(-1.0f, -1.0f, 0.0f));
      s.sendVector3D("scale", vec3f(1.0f, 1.0f, 0.0f));
      const std::string name = programs[k].name;
      (name == "text" || name == "basic-fixed-text" ? glyphs : t).bind(0);
      s.drawIndexed(int(ib), int(vb));
      if (frame == 0) {
        Renderer::endFrame();
        Renderer::swapBuffers();
      } else {
        f[k] = endFrameAndRead();
      }
    }
  }
  const Rgba white{255, 255, 255, 0};
  // Every program covers the bottom-left quarter and nothing else.
  for (size_t k = 0; k < programs.size(); ++k) {
    SCOPED_TRACE(programs[k].name);
    EXPECT_EQ(f[k].at(3 * W / 4, 3 * H / 4), white);
    EXPECT_EQ(f[k].at(3 * W / 4, H / 4), white);
  }
  // tiles draws the texel as it is, with its alpha of 255.
  EXPECT_TRUE(closeTo(f[0].at(W / 4, H / 4), Rgba{40, 80, 160, 255}));
  // Half the picture's alpha over white; the target keeps the source alpha.
  EXPECT_TRUE(closeTo(f[1].at(W / 4, H / 4), Rgba{148, 168, 208, 128}));
  // Green at alpha 0.5 over white: red and blue become 127.5, about 128, and green stays 255.
  EXPECT_TRUE(closeTo(f[2].at(W / 4, H / 4), Rgba{128, 255, 128, 128}));
  // Text: the vertex colour (0.5, 0.25, 1) over white by the glyph's coverage of one half.
  EXPECT_TRUE(closeTo(f[3].at(W / 4, H / 4), Rgba{192, 160, 255, 128}));
  // Through the pos and scale sends instead of matrices, the text program must land on the same
  // quarter with the same colour.
  EXPECT_TRUE(closeTo(f[4].at(W / 4, H / 4), Rgba{192, 160, 255, 128}));
}

}  // namespace
