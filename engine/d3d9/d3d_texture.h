// The renderer's texture resource: a managed 2-D, cube or volume texture filled from a texture image, or a
// render target in the default pool that a device reset makes again.
#pragma once

#include <cstdint>

#include "d3d9/d3d9.h"
#include "image/image.h"
#include "z3k/renderer_res.h"
#include "z3k/texture_def.h"

class texture_image_c;

// The device format of each image format, by the format's number; 0 where none fits.
extern const D3DFORMAT texture_format_table[15];

// True when an image of that format can be copied byte for byte into a surface of that device format.
bool IsCopyPair(format_e _image, D3DFORMAT _format);
// Copies a tightly packed image into the whole surface; false when the pair is refused or a lock fails.
bool CopyImageToSurface(const image_c& _image, D3DFORMAT _format, IDirect3DSurface9* _surface);

class d3d_texture_c : public texture_res_c {
 public:
  explicit d3d_texture_c(const string_c& _key);
  ~d3d_texture_c() override;

  const texture_def_c& GetTextureDef() const override { return texture_def; }

  // _format 0 takes the image's entry of texture_format_table; _function is a compiled texture-shader function
  // (its tokens) or null. Releases first; every failure leaves the resource released.
  bool Load(IDirect3DDevice9* _device, const texture_def_c& _texture, D3DFORMAT _format, bool _render_target,
            const DWORD* _function);
  IDirect3DBaseTexture9* GetBaseTexture() const;
  void Release();
  // Only render targets live in the default pool.
  void OnLostDevice();
  bool OnResetDevice();

  IDirect3DDevice9* device = nullptr;
  texture_def_c texture_def;
  D3DFORMAT d3d_format = D3DFMT_UNKNOWN;
  uint8_t render_target = 0;
  IDirect3DTexture9* texture = nullptr;
  IDirect3DCubeTexture9* cube_texture = nullptr;
  IDirect3DVolumeTexture9* volume_texture = nullptr;
  IDirect3DSurface9* surfaces[6] = {};

 private:
  bool Create();
  bool Upload(const texture_image_c& _image);
  bool FillFromTextureShader(const DWORD* _function);
  void ReleaseObjects();
};
