// Smoke puffs: the picture with its transparency scaled by the puff's fading alpha.
#version 130
in vec2 uv;
uniform sampler2D texture0;
uniform float alpha;
out vec4 fragColor;
void main() {
  vec4 c = texture(texture0, uv);
  fragColor = vec4(c.rgb, c.a * alpha);
}
