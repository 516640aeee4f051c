
float4x4 wvp : WORLDVIEWPROJECTION;
float4 tint = {1, 0.4, 0.2, 1};
texture map < string name = "map.dds"; >;
sampler2D image = sampler_state { Texture = <map>; MinFilter = Point; MagFilter = Point; MipFilter = None; };
struct vo { float4 p : POSITION; float2 t : TEXCOORD0; };
vo vs(float4 p : POSITION, float2 t : TEXCOORD0) { vo o; o.p = mul(p, wvp); o.t = t; return o; }
float4 ps(float2 t : TEXCOORD0) : COLOR { return tex2D(image, t) * tint; }
technique hlsl {
  pass { CullMode = None; ZEnable = false; VertexShader = compile vs_2_0 vs(); PixelShader = compile ps_2_0 ps(); }
}
technique fixed {
  pass { CullMode = None; ZEnable = false; Lighting = false; Texture[0] = <map>; ColorOp[0] = SelectArg1;
         ColorArg1[0] = Texture; MinFilter[0] = Point; MagFilter[0] = Point; }
}
