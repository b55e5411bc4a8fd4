// Text in the map (the saved count on the rocket): glyph quads placed by the model-view matrix; the glyph
// atlas (one red channel) is the coverage of the text's colour.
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
  float3 color : COLOR;
};

VertexOut VSMain(VertexIn v) {
  VertexOut o;
  o.position = mul(projMat, mul(mvMat, float4(v.position, 1.0)));
  // The projection gives depth from -w to w as OpenGL wants it; Direct3D keeps 0 to w.
  o.position.z = (o.position.z + o.position.w) * 0.5;
  o.uv = v.uv;
  o.color = v.color;
  return o;
}

float4 PSMain(VertexOut i) : SV_TARGET { return float4(i.color, texture0.Sample(sampler0, i.uv).r); }
