// Sprites: the unit quad placed by its model-view matrix in the map camera; the picture as it is, its
// transparency blended by the pipeline. The matrices are the engine's column-major floats, so mul(M, v).
cbuffer Constants : register(b0) {
  float4x4 mvMat;
  float4x4 projMat;
};
Texture2D texture0 : register(t0);
SamplerState sampler0 : register(s0);

struct VertexIn {
  float3 position : POSITION;
  float2 uv : TEXCOORD;
  float3 color : COLOR;
  float3 normal : NORMAL;
};
struct VertexOut {
  float4 position : SV_POSITION;
  float2 uv : TEXCOORD;
};

VertexOut VSMain(VertexIn v) {
  VertexOut o;
  o.position = mul(projMat, mul(mvMat, float4(v.position, 1.0)));
  // The projection gives depth from -w to w as OpenGL wants it; Direct3D keeps 0 to w.
  o.position.z = (o.position.z + o.position.w) * 0.5;
  o.uv = v.uv;
  return o;
}

float4 PSMain(VertexOut i) : SV_TARGET { return texture0.Sample(sampler0, i.uv); }
