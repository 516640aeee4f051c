
texture rock < string name = "..\\tex\\rock.tga"; >;
texture flat < string function = "gradient"; >;
texture cube < string function = "gradient"; string type = "cube"; >;
texture deep < string function = "gradient"; int depth = 8; >;
texture sized < string function = "gradient"; int width = 16; int height = 32; >;
texture broken < string function = "nothing"; >;
float4 gradient(float2 t : POSITION, float2 s : PSIZE) : COLOR { return float4(t, 0, 1); }
technique t { pass { } }
