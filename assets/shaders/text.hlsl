// Text on the screen: glyph quads given in pixels, placed at pos + vertex * scale in clip space, on the
// near plane (depth 0) so that the map drawn before it never hides it. The glyph atlas (one red channel)
// is the coverage of the text's colour.
cbuffer Constants : register(b0) {
  float3 pos;
  float3 scale;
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
  float3 color : COLOR;
};

VertexOut VSMain(VertexIn v) {
  VertexOut o;
  float3 p = pos + v.position * scale;
  o.position = float4(p.xy, 0.0, 1.0);
  o.uv = v.uv;
  o.color = v.color;
  return o;
}

float4 PSMain(VertexOut i) : SV_TARGET { return float4(i.color, texture0.Sample(sampler0, i.uv).r); }
