// The lookup textures of d3d_renderer_c: addressed by the x and y of a unit vector in a light's space, they give
// z^exponent, that is (N.L)^e or (R.L)^e.
#include <cmath>

#include "d3d9/d3d_renderer.h"
#include "d3d9/d3d_texture.h"
#include "image/texture_image.h"
#include "z3k/texture_def.h"

// Fills a 64 x 64 image with the power curve, adds mipmaps and loads it in the device format
// chosen for lookups. A lookup format outside the switch returns false before anything is
// allocated.
bool d3d_renderer_c::CreateLookupTexture(IDirect3DDevice9* _device, d3d_texture_c* _texture, float _exponent) {
  format_e format;
  switch (lookup_format_) {
    case D3DFMT_L8:
    case D3DFMT_P8:
      format = grayscale;
      break;
    case D3DFMT_X8R8G8B8:
      format = bgr;
      break;
    case D3DFMT_A8R8G8B8:
      format = bgra;
      break;
    default:
      return false;
  }
  constexpr int k_size = 64;
  texture_image_c* image = new texture_image_c(k_size, k_size, format, false, false);
  texture_def_c definition(_texture->GetName().GetData(), format, true);
  definition.SetImage(image);
  image_c& level = image->Image(0);
  const int bpp = image_c::Bpp(format) / 8;
  for (int j = 0; j < k_size; ++j) {
    uint8_t* pixel = level.Data() + size_t(j) * level.Pitch();
    for (int i = 0; i < k_size; ++i, pixel += bpp) {
      const float x = float(i - k_size / 2), y = float(j - k_size / 2);
      const float r2 = (x * x + y * y) / float((k_size / 2) * (k_size / 2));
      // For a unit vector z^2 = 1 - r2, so z^e is (1 - r2) to the power e / 2. At i = 48, j = 32,
      // r2 is 256 / 1024 = 0.25; with exponent 4 that gives 0.75^2 = 0.5625, stored as 143.
      // Outside the unit circle no such z exists and the texel is 0.
      const uint8_t v = r2 < 1.0f ? uint8_t(255.0f * std::pow(1.0f - r2, _exponent * 0.5f)) : 0;
      if (bpp == 1) {
        pixel[0] = v;
      } else {
        pixel[0] = pixel[1] = pixel[2] = v;
        pixel[3] = 255;
      }
    }
  }
  image->CreateMipmaps();
  return _texture->Load(_device, definition, lookup_format_, false, nullptr);
}
