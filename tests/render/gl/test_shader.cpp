// Shader on the real driver: compile and link reports, missing files, declared inputs and uniforms
// (undeclared and inactive names ignored), attribute arrays across binds, and indexed draws.
#include <cstring>

#include "tests/render/gl/GLTestFixture.h"

namespace {

const char* const kVertex = R"(#version 130
in vec3 inVertex;
in vec2 inTexCoord;
in vec3 inColor;
in vec3 inNormal;
uniform mat4 mvMat;
uniform mat4 projMat;
out vec3 color;
out vec2 uv;
void main() {
  color = inColor + inNormal * 0.001;
  uv = inTexCoord;
  gl_Position = projMat * mvMat * vec4(inVertex, 1.0);
}
)";
const char* const kFragment = R"(#version 130
in vec3 color;
in vec2 uv;
uniform vec4 tint;
uniform float mixTex;
uniform float unused;
uniform sampler2D texture2;
out vec4 fragColor;
void main() { fragColor = mix(vec4(color, 1.0) * tint, texture(texture2, uv), mixTex); }
)";
// Uses the position only: its other inputs are inactive.
const char* const kPositionOnly = R"(#version 130
in vec3 inVertex;
void main() { gl_Position = vec4(inVertex, 1.0); }
)";
const char* const kWhite = R"(#version 130
out vec4 fragColor;
void main() { fragColor = vec4(1.0); }
)";

Shader::UniformLayout kUniforms[] = {
    {"mvMat", 0, 16}, {"projMat", 0, 16}, {"tint", 0, 4}, {"mixTex", 0, 1}, {"unused", 0, 1},
};

class ShaderTest : public GLTest {
 protected:
  // Writes <name>.vert and <name>.frag and returns the base path.
  std::string sources(const std::string& name, const char* vertex, const char* fragment) {
    writeFile(name + ".vert", vertex);
    writeFile(name + ".frag", fragment);
    return path(name);
  }
  // Loads, declares and compiles; returns what compile wrote on standard output.
  std::string build(Shader& s, const std::string& base) {
    testing::internal::CaptureStdout();
    EXPECT_TRUE(s.load(base));
    s.setInput(Mesh::POS_UV_COLOR_NORMAL, kUniforms, 5);
    EXPECT_TRUE(s.compile());
    return testing::internal::GetCapturedStdout();
  }
  // Binds the standard program with identity matrices and a neutral tint.
  void bindStandard(Shader& s) {
    s.bind();
    float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float tint[4] = {1, 1, 1, 1};
    s.sendMatrix4x4("mvMat", identity);
    s.sendMatrix4x4("projMat", identity);
    s.sendVector4D("tint", tint);
    s.sendFloat("mixTex", 0.0f);
  }
  // A quad over the whole view in `layout`, of one colour; the handles it got.
  void quad(Mesh::VertexInputDesc layout, float r, float g, float b, unsigned* vertexHandle, unsigned* indexHandle) {
    unsigned size = Mesh::vertexLayoutSizes[layout];
    std::vector<float> v(4 * size, 0.0f);
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int i = 0; i < 4; ++i) {
      v[i * size + 0] = corners[i][0];
      v[i * size + 1] = corners[i][1];
      int c = Mesh::colorPositionInLayout[layout];
      if (c >= 0) {
        v[i * size + c] = r;
        v[i * size + c + 1] = g;
        v[i * size + c + 2] = b;
      }
    }
    unsigned indices[6] = {0, 1, 2, 0, 2, 3};
    *vertexHandle = Renderer::createVertexInputBuffer(4, v.data(), layout);
    *indexHandle = Renderer::createIndexBuffer(6, indices);
  }
};

bool starts(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

TEST_F(ShaderTest, SyntaxErrorIsReportedWithItsLogAndTheProgramGoesOn) {
  Shader s;
  std::string out = build(s, sources("broken", "#version 130\nvoid main() { gl_Position = vec4(1.0) }\n", kWhite));
  EXPECT_TRUE(starts(out, "Could not compile vertexShader 35633:\n")) << out;
  EXPECT_GT(out.size(), std::strlen("Could not compile vertexShader 35633:\n") + 2);  // the driver's log
  EXPECT_EQ(out.find("fragmentShader"), std::string::npos) << out;
  EXPECT_EQ(s.programRecord->vertexShader, 0u);
  EXPECT_NE(s.programRecord->fragmentShader, 0u);
  // Binding and drawing with what resulted does no harm.
  s.bind();
  s.sendFloat("tint", 1.0f);
  EXPECT_EQ(Shader::bound, &s);

  Shader f;
  out = build(f, sources("brokenFragment", kVertex, "#version 130\nvoid main() { undefinedCall(); }\n"));
  EXPECT_TRUE(starts(out, "Could not compile fragmentShader 35632:\n")) << out;
}

TEST_F(ShaderTest, MissingFilesAndLinkFailuresAreReportedButReturnTrue) {
  Shader s;
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  EXPECT_TRUE(s.load(path("nothing")));
  EXPECT_TRUE(s.compile());
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "Could not load shader: " + path("nothing.vert") + "\nCould not load shader: " +
                     path("nothing.frag") + "\n");
  // The empty sources then fail to compile; the program that results is whatever the driver makes of it.
  EXPECT_TRUE(starts(out, "Could not compile vertexShader 35633:\n")) << out;
  EXPECT_NE(out.find("Could not compile fragmentShader 35632:\n"), std::string::npos) << out;

  // Both stages compile but the program cannot be linked: a function declared and never defined.
  Shader l;
  out = build(l, sources("unresolved", kPositionOnly,
                         "#version 130\nvec4 shade();\nout vec4 c;\nvoid main() { c = shade(); }\n"));
  EXPECT_EQ(out, "programme non linke\n");
}

TEST_F(ShaderTest, UndeclaredAndInactiveNamesAreIgnoredSilently) {
  Shader s;
  ASSERT_EQ(build(s, sources("standard", kVertex, kFragment)), "");
  s.bind();
  EXPECT_TRUE(s.inputExists("inNormal"));
  EXPECT_FALSE(s.inputExists("innormal"));
  EXPECT_TRUE(s.uniformExists("unused"));
  EXPECT_FALSE(s.uniformExists("unknown"));
  EXPECT_EQ(s.findInputLocation("nope"), 0);
  EXPECT_EQ(s.findUniformLocation("unknown"), -1);
  EXPECT_EQ(s.findUniformLocation("unused"), -1);  // declared, but removed by the compiler
  EXPECT_GE(s.findUniformLocation("tint"), 0);
  EXPECT_GE(s.findInputLocation("inColor"), 0);

  while (glGetError() != GL_NO_ERROR) {
  }
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  s.sendFloat("unknown", 1.0f);
  s.sendFloat("unused", 1.0f);
  s.sendMatrix4x4("notDeclared", nullptr);
  std::string printed = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  EXPECT_EQ(printed, "");
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

  float tint[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  s.sendVector4D("tint", tint);
  float back[4] = {};
  getUniformfv(s.programId(), s.findUniformLocation("tint"), back);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(back[i], tint[i]);

  // Another layout without a table of its own leaves the declared inputs as they were.
  s.setInput(Mesh::POS_UV, kUniforms, 2);
  EXPECT_EQ(s.inputCount, 4u);
  EXPECT_EQ(s.uniformCount, 2u);
}

TEST_F(ShaderTest, BindingAnotherShaderDisablesTheFirstShadersArrays) {
  Shader a, b;
  ASSERT_EQ(build(a, sources("a", kVertex, kFragment)), "");
  ASSERT_EQ(build(b, sources("b", kPositionOnly, kWhite)), "");
  auto enabled = [&](int location) {
    GLint on = 0;
    getVertexAttribiv(GLuint(location), GL_VERTEX_ATTRIB_ARRAY_ENABLED, &on);
    return on != 0;
  };
  a.bind();
  std::vector<int> aLocations;
  for (unsigned i = 0; i < a.inputCount; ++i) {
    ASSERT_GE(a.inputs[i].location, 0) << a.inputs[i].name;
    aLocations.push_back(a.inputs[i].location);
    EXPECT_TRUE(enabled(a.inputs[i].location));
  }
  b.bind();
  EXPECT_EQ(Shader::bound, &b);
  int bVertex = b.findInputLocation("inVertex");
  EXPECT_EQ(b.findInputLocation("inColor"), -1);  // declared but inactive
  for (int location : aLocations) EXPECT_EQ(enabled(location), location == bVertex) << location;
  // unbind leaves the program and the bound record alone.
  b.unbind();
  EXPECT_FALSE(enabled(bVertex));
  EXPECT_EQ(Shader::bound, &b);
}

TEST_F(ShaderTest, DrawIndexedDrawsTheWholeBufferAndRepeatsIt) {
  Shader s;
  ASSERT_EQ(build(s, sources("standard", kVertex, kFragment)), "");
  bindStandard(s);
  unsigned v, i;
  quad(Mesh::POS_UV_COLOR_NORMAL, 1, 0, 0, &v, &i);

  Renderer::clear();
  s.drawIndexed(int(i), int(v));
  EXPECT_EQ(s.programRecord->lastIndexBuffer, int(i));
  EXPECT_TRUE(closeTo(pixel(1, 1), {255, 0, 0, 255})) << pixel(1, 1);
  EXPECT_TRUE(closeTo(pixel(W - 2, H - 2), {255, 0, 0, 255})) << pixel(W - 2, H - 2);
  Renderer::clear();
  s.drawIndexed();
  EXPECT_TRUE(closeTo(pixel(W / 2, H / 2), {255, 0, 0, 255})) << pixel(W / 2, H / 2);

  // A layout with more fields than the shader declared: only the declared inputs are pointed, at the
  // layout's own stride.
  unsigned sv, si;
  quad(Mesh::POS_UV_COLOR_NORMAL_SKIN, 0, 0, 1, &sv, &si);
  Renderer::clear();
  s.drawIndexed(int(si), int(sv));
  EXPECT_TRUE(closeTo(pixel(W / 2, H / 2), {0, 0, 255, 255})) << pixel(W / 2, H / 2);

  // Handles outside the tables are refused and nothing is drawn.
  Renderer::clear();
  testing::internal::CaptureStderr();
  s.drawIndexed(int(i), 77);
  s.drawIndexed(-1, int(v));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
  EXPECT_EQ(pixel(W / 2, H / 2), (Pixel{{255, 255, 255, 255}}));
  EXPECT_EQ(s.programRecord->lastIndexBuffer, int(si));
}

// Joint indices reach the shader as integers. Each quad's four indices give its colour by integer
// arithmetic, so indices converted on the way (pointed with glVertexAttribPointer as GL_INT), read as a
// narrower type or from the wrong offset of the vertex show magenta. (A GL_FLOAT pointer is undefined for
// an integer input; Mesa passes its bits through unchanged, so only other drivers would show it.)
const char* const kJointsVertex = R"(#version 130
in vec3 inVertex;
in ivec4 inJoints;
flat out ivec4 joints;
void main() {
  joints = inJoints;
  gl_Position = vec4(inVertex, 1.0);
}
)";
const char* const kJointsFragment = R"(#version 130
flat in ivec4 joints;
out vec4 fragColor;
void main() {
  // The fourth index is the same large number in every vertex; magenta if it came through otherwise.
  if (joints.w != 70000)
    fragColor = vec4(1.0, 0.0, 1.0, 1.0);
  else
    fragColor = vec4(vec3(joints.xyz & 255) / 255.0, 1.0);
}
)";

TEST_F(ShaderTest, IntegerJointIndicesReachTheShaderAsIntegers) {
  Shader s;
  writeFile("joints.vert", kJointsVertex);
  writeFile("joints.frag", kJointsFragment);
  testing::internal::CaptureStdout();
  ASSERT_TRUE(s.load(path("joints")));
  s.setInput(Mesh::POS_UV_COLOR_NORMAL_SKIN, nullptr, 0);
  ASSERT_TRUE(s.compile());
  ASSERT_EQ(testing::internal::GetCapturedStdout(), "");
  s.bind();
  ASSERT_GE(s.findInputLocation("inJoints"), 0);

  // Two quads, the left and the right half of the view, each with its own indices; weights of 0.25 after
  // them, as a skinned vertex carries.
  const Mesh::VertexInputDesc layout = Mesh::POS_UV_COLOR_NORMAL_SKIN;
  const unsigned size = Mesh::vertexLayoutSizes[layout];
  const int32_t joints[2][4] = {{3, 200, 17, 70000}, {255, 1, 128, 70000}};
  std::vector<float> v(8 * size, 0.0f);
  for (int q = 0; q < 2; ++q) {
    const float x0 = q == 0 ? -1.0f : 0.0f, x1 = x0 + 1.0f;
    const float corners[4][2] = {{x0, -1}, {x1, -1}, {x1, 1}, {x0, 1}};
    for (int i = 0; i < 4; ++i) {
      float* vertex = &v[(q * 4 + i) * size];
      vertex[0] = corners[i][0];
      vertex[1] = corners[i][1];
      std::memcpy(vertex + Mesh::jointPositionInLayout[layout], joints[q], sizeof joints[q]);
      for (int k = 0; k < 4; ++k) vertex[Mesh::weightPositionInLayout[layout] + k] = 0.25f;
    }
  }
  unsigned indices[12] = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
  const unsigned vertexHandle = Renderer::createVertexInputBuffer(8, v.data(), layout);
  const unsigned indexHandle = Renderer::createIndexBuffer(12, indices);

  Renderer::clear();
  s.drawIndexed(int(indexHandle), int(vertexHandle));
  EXPECT_EQ(pixel(W / 4, H / 2), (Pixel{{3, 200, 17, 255}}));
  EXPECT_EQ(pixel(3 * W / 4, H / 2), (Pixel{{255, 1, 128, 255}}));
}

TEST_F(ShaderTest, DestroyingTheBoundShaderForgetsIt) {
  {
    Shader s;
    build(s, sources("standard", kVertex, kFragment));
    s.bind();
    EXPECT_EQ(Shader::bound, &s);
  }
  EXPECT_EQ(Shader::bound, nullptr);
  Shader next;
  build(next, sources("b", kPositionOnly, kWhite));
  next.bind();  // would otherwise unbind a shader that no longer exists
  EXPECT_EQ(Shader::bound, &next);
}

}  // namespace
