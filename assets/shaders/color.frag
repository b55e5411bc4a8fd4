// Flat overlays: one colour, its alpha making the veil translucent.
#version 130
uniform vec4 color;
out vec4 fragColor;
void main() { fragColor = color; }
