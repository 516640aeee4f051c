
float4x4 first : World;
row_major float4x4 second : WORLD;
float third : World;
float early : time;
float late : TIME;
float fade : Dissolve;
float4 eye : EyePos;
float4x4 bones[20] : WorldMatrixArray;
technique t {
  pass a < string layer = "opaque"; > { TextureFactor = 1; }
  pass b { TextureFactor = 2; }
  pass c < string layer = "Transparent"; > { TextureFactor = 3; }
}
