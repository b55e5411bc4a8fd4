// Text on the screen: glyph quads given in pixels, placed at pos + vertex * scale in clip space. It lies
// on the near plane so that the map drawn before it never hides it.
#version 130
in vec3 inVertex;
in vec2 inTexCoord;
in vec3 inColor;
uniform vec3 pos;
uniform vec3 scale;
out vec2 uv;
out vec3 textColor;
void main() {
  uv = inTexCoord;
  textColor = inColor;
  vec3 p = pos + inVertex * scale;
  gl_Position = vec4(p.xy, -1.0, 1.0);
}
