// Flat overlays (heat, water, gauges): the unit quad placed in the map camera.
#version 130
in vec3 inVertex;
uniform mat4 mvMat;
uniform mat4 projMat;
void main() { gl_Position = projMat * mvMat * vec4(inVertex, 1.0); }
