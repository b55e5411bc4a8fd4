// Text in the map (the saved count on the rocket): glyph quads placed by the model-view matrix.
#version 130
in vec3 inVertex;
in vec2 inTexCoord;
in vec3 inColor;
uniform mat4 mvMat;
uniform mat4 projMat;
out vec2 uv;
out vec3 textColor;
void main() {
  uv = inTexCoord;
  textColor = inColor;
  gl_Position = projMat * mvMat * vec4(inVertex, 1.0);
}
