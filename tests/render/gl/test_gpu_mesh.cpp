// GPU meshes and drawable objects on the real driver: a textured quad placed by an ObjectApp lands on
// the expected pixels, blended and depth-tested by the renderer's fixed state; loading, re-uploading and
// the matrices each draw sends.
#include <cmath>
#include <cstring>

#include "math/Transform.h"
#include "math/World.h"
#include "mesh/GPUMesh.h"
#include "mesh/MeshBuilder.h"
#include "mesh/ObjectApp.h"
#include "tests/render/gl/GLTestFixture.h"
#include "tests/render/gl/TestImages.h"

namespace {

const char* const kVertex = R"(#version 130
in vec3 inVertex;
in vec2 inTexCoord;
in vec3 inColor;
in vec3 inNormal;
uniform mat4 mvMat;
uniform mat4 projMat;
uniform mat4 modelMat;
uniform mat3 inverseModelMat;
out vec2 uv;
out vec3 color;
void main() {
  uv = inTexCoord;
  // Keeps the model matrices active so that the test can read back what each draw sent.
  color = inColor + 0.0001 * (inverseModelMat * inNormal + modelMat[0].xyz);
  gl_Position = projMat * mvMat * vec4(inVertex, 1.0);
}
)";
const char* const kFragment = R"(#version 130
in vec2 uv;
in vec3 color;
uniform sampler2D image;
uniform float alpha;
out vec4 fragColor;
void main() { fragColor = texture(image, uv) * vec4(color, alpha); }
)";

// The unit quad (0..1 in x and y, at z 0), counter-clockwise, white, facing +z.
const float kQuad[4 * 11] = {
    0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 1,  //
    1, 0, 0, 1, 0, 1, 1, 1, 0, 0, 1,  //
    1, 1, 0, 1, 1, 1, 1, 1, 0, 0, 1,  //
    0, 1, 0, 0, 1, 1, 1, 1, 0, 0, 1,  //
};
const unsigned kQuadIndices[6] = {0, 1, 2, 0, 2, 3};

Shader::UniformLayout kUniforms[] = {{"mvMat", 0, 16},          {"projMat", 0, 16}, {"modelMat", 0, 16},
                                     {"inverseModelMat", 0, 9}, {"alpha", 0, 1}};

const Pixel kWhite{{255, 255, 255, 255}};
const Pixel kRed{{255, 0, 0, 255}};
const Pixel kGreen{{0, 255, 0, 255}};
const Pixel kBlue{{0, 0, 255, 255}};
const Pixel kYellow{{255, 255, 0, 255}};

class GPUMeshTest : public GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    writeFile("sprite.vert", kVertex);
    writeFile("sprite.frag", kFragment);
    testing::internal::CaptureStdout();
    shader.load(path("sprite"));
    shader.setInput(Mesh::POS_UV_COLOR_NORMAL, kUniforms, 5);
    shader.compile();
    ASSERT_EQ(testing::internal::GetCapturedStdout(), "");
    shader.bind();
    // One unit a pixel, the origin at the bottom-left corner; larger z is nearer.
    World world;
    world.loadIdentityModelView();
    world.loadIdentityProjection();
    world.orthographicProjection(0, float(W), 0, float(H), -10, 10);
    std::memcpy(mv, world.mvMat, sizeof mv);
    shader.sendMatrix4x4("projMat", world.projMat);
    shader.sendFloat("alpha", 1.0f);
    // 2 x 2 picture: red, green along the bottom row; blue, yellow along the top.
    ASSERT_TRUE(writePNG(path("four.png"), 2, 2, PNG_COLOR_TYPE_RGB, {0, 0, 255, 255, 255, 0, 255, 0, 0, 0, 255, 0}));
    four.load(path("four.png").c_str());
    four.smooth(false);
    ASSERT_TRUE(writePNG(path("white.png"), 1, 1, PNG_COLOR_TYPE_RGB, {255, 255, 255}));
    white.load(path("white.png").c_str());
    quad.sendToGPU(const_cast<float*>(kQuad), 4, const_cast<unsigned*>(kQuadIndices), 6, Mesh::POS_UV_COLOR_NORMAL);
  }

  std::vector<float> uniform(const char* name, int count) {
    std::vector<float> v(size_t(count), -99.0f);
    getUniformfv(shader.programId(), shader.findUniformLocation(name), v.data());
    return v;
  }

  Shader shader;
  float mv[16];
  Texture four, white;
  GPUMesh quad;
};

TEST_F(GPUMeshTest, ObjectAppPlacesTheTexturedQuadAboutItsAnchor) {
  // The quad's centre on (160, 120), 100 by 60, turned a quarter turn anticlockwise: it covers x 130..190
  // and y 70..170, and the picture's bottom edge now runs up its right side.
  ObjectApp sprite(160, 120, 0, &quad, &four);
  sprite.setAnchor(0.5f, 0.5f, 0);
  sprite.setScale(100, 60, 1);
  float s = std::sin(float(M_PI) / 4), c = std::cos(float(M_PI) / 4);
  sprite.rotation = Quaternion(0, 0, s, c);
  Renderer::clear();
  sprite.render(mv);
  EXPECT_EQ(Texture::bound[0], &four);

  struct Probe {
    int x, y;
    Pixel want;
  } probes[] = {
      {185, 75, kRed},     {185, 165, kGreen},  {135, 75, kBlue},   {135, 165, kYellow},
      {127, 120, kWhite},  {193, 120, kWhite},  {160, 67, kWhite},  {160, 173, kWhite},
  };
  for (const Probe& p : probes) EXPECT_EQ(pixel(p.x, p.y), p.want) << p.x << "," << p.y;

  // What the draw sent: the model matrix, its inverse upper block, and mv * model.
  float model[16];
  sprite.computeModelMatrix(model);
  std::vector<float> sent = uniform("modelMat", 16);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(sent[size_t(i)], model[i], 1e-4) << i;
  std::vector<float> inverse = uniform("inverseModelMat", 9);
  EXPECT_NEAR(inverse[1], -1.0f / 60, 1e-5);  // (R S)^-1 = S^-1 R^T
  EXPECT_NEAR(inverse[3], 1.0f / 100, 1e-5);
}

TEST_F(GPUMeshTest, BlendingAndDepthFollowTheFixedState) {
  Texture red, green;
  ASSERT_TRUE(writePNG(path("red.png"), 1, 1, PNG_COLOR_TYPE_RGB, {255, 0, 0}));
  ASSERT_TRUE(writePNG(path("green.png"), 1, 1, PNG_COLOR_TYPE_RGB, {0, 255, 0}));
  red.load(path("red.png").c_str());
  green.load(path("green.png").c_str());
  ObjectApp nearGreen(100, 100, 1, &quad, &green), farRed(100, 100, -1, &quad, &red), nearRed(100, 100, 1, &quad, &red);
  for (ObjectApp* o : {&nearGreen, &farRed, &nearRed}) o->setScale(50, 50, 1);

  // Source alpha over what is there.
  Renderer::clear();
  shader.sendFloat("alpha", 0.5f);
  farRed.render(mv);
  EXPECT_TRUE(closeTo(pixel(125, 125), Pixel{{255, 128, 128, 255}})) << pixel(125, 125);
  // Without blending the colour lands as it is, whatever its alpha.
  Renderer::clear();
  Renderer::enableBlending(false);
  farRed.render(mv);
  Renderer::enableBlending(true);
  EXPECT_EQ(pixel(125, 125)[1], 0);
  EXPECT_EQ(pixel(125, 125)[2], 0);
  shader.sendFloat("alpha", 1.0f);

  // Less-or-equal: the farther quad loses, one at the same depth wins.
  Renderer::clear();
  nearGreen.render(mv);
  farRed.render(mv);
  EXPECT_EQ(pixel(125, 125), kGreen);
  nearRed.render(mv);
  EXPECT_EQ(pixel(125, 125), kRed);

  // Without depth writes the near quad leaves nothing to hide the far one behind; without the test
  // everything lands in drawing order.
  Renderer::clear();
  Renderer::enableDepthMask(false);
  nearGreen.render(mv);
  farRed.render(mv);
  EXPECT_EQ(pixel(125, 125), kRed);
  Renderer::enableDepthMask(true);
  Renderer::clear();
  Renderer::enableDepthTest(false);
  nearGreen.render(mv);
  farRed.render(mv);
  EXPECT_EQ(pixel(125, 125), kRed);
  Renderer::enableDepthTest(true);
}

TEST_F(GPUMeshTest, GPUModelDrawsByTransformAndRepeatsPreviousTextureAndBuffers) {
  Texture red;
  ASSERT_TRUE(writePNG(path("red.png"), 1, 1, PNG_COLOR_TYPE_RGB, {255, 0, 0}));
  red.load(path("red.png").c_str());
  // One triangle: the lower-right half of the unit square.
  GPUMesh triangle;
  triangle.sendToGPU(const_cast<float*>(kQuad), 3, const_cast<unsigned*>(kQuadIndices), 3, Mesh::POS_UV_COLOR_NORMAL);

  Transform t;
  t.scale = vec3f(40, 40, 1);
  Renderer::clear();
  t.translation = vec3f(200, 50, 0);
  GPUModel(&quad, &red).render(t, mv);
  EXPECT_EQ(pixel(205, 85), kRed);
  EXPECT_EQ(Texture::bound[0], &red);

  // The white texture is not bound: the red one stays in use.
  t.translation = vec3f(20, 20, 0);
  GPUModel(&triangle, &white).renderWithPreviousTexture(t, mv);
  EXPECT_EQ(pixel(55, 25), kRed);
  EXPECT_EQ(pixel(25, 55), kWhite);  // outside the triangle

  // The triangle's model, but the previous draw's buffers: the triangle's own, so half a square again.
  t.translation = vec3f(260, 150, 0);
  GPUModel(&quad, &white).renderWithPreviousTextureAndPreviousModel(t, mv);
  EXPECT_EQ(pixel(295, 155), kRed);
  EXPECT_EQ(pixel(265, 185), kWhite);
  std::vector<float> model = uniform("modelMat", 16);
  EXPECT_EQ(model[12], 260.0f);

  // The identity-model draw of a GPUModel: the unit quad at the origin.
  Renderer::clear();
  GPUModel(&quad, &red).render(mv);
  EXPECT_EQ(pixel(0, 0), kRed);
  EXPECT_EQ(pixel(1, 1), kWhite);
}

TEST_F(GPUMeshTest, SingularModelBlockIsSentAsIs) {
  ObjectApp flat(10, 10, 0, &quad, &white);
  flat.setScale(2, 4, 0);
  flat.render(mv);
  std::vector<float> block = uniform("inverseModelMat", 9);
  const float expected[9] = {2, 0, 0, 0, 4, 0, 0, 0, 0};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(block[size_t(i)], expected[i]) << i;
}

TEST_F(GPUMeshTest, LoadUploadsWholeTrianglesAndReuploadsRecycleHandles) {
  auto writeMesh = [&](const std::string& name, unsigned indexCount) {
    std::string bytes;
    auto put = [&](const void* p, size_t n) { bytes.append(static_cast<const char*>(p), n); };
    uint16_t layout = Mesh::POS_UV_COLOR_NORMAL;
    uint32_t vertexCount = 4;
    put(&layout, 2);
    put(&vertexCount, 4);
    put(&indexCount, 4);
    put(kQuad, sizeof kQuad);
    const unsigned indices[7] = {0, 1, 2, 0, 2, 3, 1};
    put(indices, 4 * indexCount);
    writeFile(name, bytes);
  };
  writeMesh("quad.mesh", 6);
  writeMesh("seven.mesh", 7);

  GPUMesh loaded;
  loaded.load(path("quad.mesh").c_str());
  ASSERT_TRUE(Renderer::validIndexHandle(unsigned(loaded.indexHandle)));
  EXPECT_EQ(Renderer::renderer.indexBuffers[unsigned(loaded.indexHandle)].count, 6u);
  ObjectApp o(100, 100, 0, &loaded, &white);
  o.setScale(20, 20, 1);
  Renderer::clear();
  shader.sendFloat("alpha", 1.0f);
  four.bind(0);
  o.renderWithPreviousTexture(mv);
  EXPECT_NE(pixel(110, 110), kWhite);

  // Seven indices: never more than whole triangles go up.
  GPUMesh seven;
  testing::internal::CaptureStderr();
  seven.load(path("seven.mesh").c_str());
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(Renderer::renderer.indexBuffers[unsigned(seven.indexHandle)].count, 6u);
  EXPECT_NE(seven.vertexHandle, loaded.vertexHandle);

  // Releasing and re-uploading reuses the same handles and buffer names.
  int32_t v = loaded.vertexHandle, i = loaded.indexHandle;
  unsigned name = Renderer::renderer.vertexInputs[unsigned(v)].buffer;
  loaded.removeFromGPU();
  EXPECT_EQ(loaded.vertexHandle, v);
  loaded.sendToGPU(const_cast<float*>(kQuad), 4, const_cast<unsigned*>(kQuadIndices), 6, Mesh::POS_UV_COLOR_NORMAL);
  EXPECT_EQ(loaded.vertexHandle, v);
  EXPECT_EQ(loaded.indexHandle, i);
  EXPECT_EQ(Renderer::renderer.vertexInputs[unsigned(v)].buffer, name);
}

TEST_F(GPUMeshTest, DrawingWithNoShaderBoundIsRefused) {
  ObjectApp sprite(50, 50, 0, &quad, &four);
  sprite.setScale(10, 10, 1);
  Shader::bound = nullptr;
  Renderer::clear();
  testing::internal::CaptureStderr();
  sprite.render(mv);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("no shader bound"), std::string::npos) << err;
  EXPECT_EQ(pixel(55, 55), kWhite);
}

}  // namespace
