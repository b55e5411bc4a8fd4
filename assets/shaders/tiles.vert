// Sprites: the unit quad placed by its model-view matrix in the map camera.
#version 130
in vec3 inVertex;
in vec2 inTexCoord;
uniform mat4 mvMat;
uniform mat4 projMat;
out vec2 uv;
void main() {
  uv = inTexCoord;
  gl_Position = projMat * mvMat * vec4(inVertex, 1.0);
}
