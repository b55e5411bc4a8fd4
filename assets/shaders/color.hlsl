// Flat overlays (heat, water, gauges): the unit quad placed in the map camera, one colour whose alpha
// makes the veil translucent.
cbuffer Constants : register(b0) {
  float4x4 mvMat;
  float4x4 projMat;
  float4 color;
};

struct VertexIn {
  float3 position : POSITION;
  float2 uv : TEXCOORD;
  float3 color : COLOR;
  float3 normal : NORMAL;
};
struct VertexOut {
  float4 position : SV_POSITION;
};

VertexOut VSMain(VertexIn v) {
  VertexOut o;
  o.position = mul(projMat, mul(mvMat, float4(v.position, 1.0)));
  // The projection gives depth from -w to w as OpenGL wants it; Direct3D keeps 0 to w.
  o.position.z = (o.position.z + o.position.w) * 0.5;
  return o;
}

float4 PSMain(VertexOut i) : SV_TARGET { return color; }
