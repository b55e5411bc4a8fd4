// Text: the glyph atlas (one red channel) is the coverage of the text's colour.
#version 130
in vec2 uv;
in vec3 textColor;
uniform sampler2D texture0;
out vec4 fragColor;
void main() { fragColor = vec4(textColor, texture(texture0, uv).r); }
