/*
 * Builds a Direct3D 9 texture from a texture definition and fills it from an image or a
 * texture-shader function. Load settles size and format, calls Create for the one object that fits
 * (2-D, cube or volume), then fills it through Upload or FillFromTextureShader; a failed step
 * releases everything. Image data goes level by level, and face by face for cubes, through
 * CopyImageToSurface. The stored device, format and definition let a render target be dropped on
 * device loss and made again on reset.
 */
#include "d3d9/d3d_texture.h"

#include "d3d9/d3d_setup.h"
#include "d3d9/d3dx9.h"

#include <cstring>

#include "image/texture_image.h"

const D3DFORMAT texture_format_table[15] = {
    D3DFMT_UNKNOWN, D3DFMT_L8,       D3DFMT_A8,       D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8,
    D3DFMT_R5G6B5,  D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5, D3DFMT_X4R4G4B4, D3DFMT_A4R4G4B4,
    D3DFMT_DXT1,    D3DFMT_DXT3,     D3DFMT_DXT5,     D3DFMT_V8U8,     D3DFMT_Q8W8V8U8,
};

bool IsCopyPair(format_e _image, D3DFORMAT _format) {
  // The two single-channel formats also accept D3DFMT_P8, which is one byte per pixel as well, so
  // the bytes can be copied unchanged.
  if (_image == grayscale) return _format == D3DFMT_L8 || _format == D3DFMT_P8;
  if (_image == alpha) return _format == D3DFMT_A8 || _format == D3DFMT_P8;
  const int index = int(_image);
  // Formats numbered above alpha must match their own table entry; the bounds are tested first, so
  // the table is never read outside its 15 entries.
  return index > int(alpha) && index < 15 && texture_format_table[index] == _format;
}

bool CopyImageToSurface(const image_c& _image, D3DFORMAT _format, IDirect3DSurface9* _surface) {
  if (!_surface || !IsCopyPair(_image.Format(), _format) || _image.Modulo() != 0 || !_image.Data()) return false;
  D3DLOCKED_RECT locked;
  if (FAILED(_surface->LockRect(&locked, nullptr, 0))) return false;
  const size_t row = _image.Pitch();
  const size_t total = _image.Size();
  uint8_t* destination = static_cast<uint8_t*>(locked.pBits);
  const uint8_t* source = _image.Data();
  // Direct3D may pad surface rows, so one block copy is right only when both pitches agree.
  // Otherwise rows go one at a time, counted from bytes: a Size of 48 with a Pitch of 12 gives 4
  // rows.
  if (size_t(locked.Pitch) == row) {
    std::memcpy(destination, source, total);
  } else {
    for (size_t y = 0; y < total / row; ++y) {
      std::memcpy(destination, source, row);
      destination += locked.Pitch;
      source += row;
    }
  }
  return SUCCEEDED(_surface->UnlockRect());
}

namespace {

bool UploadTextureLevels(IDirect3DTexture9* _texture, const texture_image_c& _image, D3DFORMAT _format) {
  for (int level = 0; level < _image.Levels(); ++level) {
    IDirect3DSurface9* surface = nullptr;
    if (FAILED(_texture->GetSurfaceLevel(UINT(level), &surface))) return false;
    const bool copied = CopyImageToSurface(_image.Image(level), _format, surface);
    // GetSurfaceLevel added a reference, so it is dropped before the result is tested and both
    // outcomes leave the count balanced.
    surface->Release();
    if (!copied) return false;
  }
  return true;
}

bool UploadCubeLevels(IDirect3DCubeTexture9* _texture, const texture_image_c& _image, D3DFORMAT _format) {
  for (int face = 0; face < 6; ++face) {
    for (int level = 0; level < _image.Levels(); ++level) {
      IDirect3DSurface9* surface = nullptr;
      if (FAILED(_texture->GetCubeMapSurface(D3DCUBEMAP_FACES(face), UINT(level), &surface))) return false;
      const bool copied = CopyImageToSurface(_image.Image(level, face), _format, surface);
      surface->Release();
      if (!copied) return false;
    }
  }
  return true;
}

}  // namespace

d3d_texture_c::d3d_texture_c(const string_c& _key) : texture_res_c(_key), texture_def(nullptr, unspecified, true) {}

d3d_texture_c::~d3d_texture_c() { Release(); }

bool d3d_texture_c::Load(IDirect3DDevice9* _device, const texture_def_c& _texture, D3DFORMAT _format,
                         bool _render_target, const DWORD* _function) {
  // Must come before the assignments below, since Release clears the device, format and
  // render-target flag.
  Release();
  device = _device;
  texture_def = _texture;
  // The copy leaves the image's ring at once, so the resource never keeps the image alive.
  texture_def.SetImage(nullptr);
  d3d_format = _format;
  render_target = _render_target ? 1 : 0;

  // Read from the parameter because the stored copy has just lost its image. A valid image
  // overrides the definition's size, format, mipmap and cube settings.
  const texture_image_c* image = _texture.GetImage();
  if (image && image->IsValid()) {
    texture_def.width = uint32_t(image->Width());
    texture_def.height = uint32_t(image->Height());
    texture_def.format = image->Format();
    texture_def.mipmaps = image->Levels() > 1 ? 1 : 0;
    texture_def.cubic = image->Faces() == 6 ? 1 : 0;
  }
  // A format passed by the caller wins; otherwise the image format's number is the index, so 5
  // gives D3DFMT_R5G6B5.
  if (d3d_format == D3DFMT_UNKNOWN) {
    const int index = int(texture_def.format);
    d3d_format = index >= 0 && index < 15 ? texture_format_table[index] : D3DFMT_UNKNOWN;
  }
  if (d3d_format == D3DFMT_UNKNOWN || !Create()) {
    Release();
    return false;
  }
  bool filled = true;
  // A shader function takes precedence over an image. With neither, the texture stays created but
  // unfilled and Load succeeds.
  if (_function)
    filled = FillFromTextureShader(_function);
  else if (image)
    filled = Upload(*image);
  if (!filled) Release();
  return filled;
}

IDirect3DBaseTexture9* d3d_texture_c::GetBaseTexture() const {
  // Create makes at most one of the three objects, so the order of these tests does not matter;
  // null comes back when there is none.
  if (volume_texture) return volume_texture;
  if (cube_texture) return cube_texture;
  return texture;
}

void d3d_texture_c::Release() {
  ReleaseObjects();
  device = nullptr;
  d3d_format = D3DFMT_UNKNOWN;
  render_target = 0;
}

void d3d_texture_c::OnLostDevice() {
  // Default-pool objects must be gone before the device can be reset. Device, format and
  // definition are kept, because OnResetDevice calls Create with them; the target's old contents
  // are not restored.
  if (render_target) ReleaseObjects();
}

bool d3d_texture_c::OnResetDevice() { return render_target ? Create() : true; }

bool d3d_texture_c::Create() {
  ReleaseObjects();
  if (!device || d3d_format == D3DFMT_UNKNOWN || texture_def.width < 1 || texture_def.height < 1) return false;
  // Zero levels asks Direct3D for the full chain down to 1x1: a 64x64 texture gets 7 levels.
  const UINT levels = texture_def.mipmaps ? 0 : 1;
  const DWORD usage = render_target ? D3DUSAGE_RENDERTARGET : 0;
  const D3DPOOL pool = render_target ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED;
  bool made = false;
  // A depth of 1 or more selects a volume texture, even when cubic is set.
  if (texture_def.depth < 1 && !texture_def.cubic) {
    made = SUCCEEDED(device->CreateTexture(texture_def.width, texture_def.height, levels, usage, d3d_format, pool,
                                           &texture, nullptr)) &&
           (!render_target || SUCCEEDED(texture->GetSurfaceLevel(0, &surfaces[0])));
  } else if (texture_def.depth < 1) {
    made = SUCCEEDED(
        device->CreateCubeTexture(texture_def.width, levels, usage, d3d_format, pool, &cube_texture, nullptr));
    // Each face's top-level surface is held for rendering; made stops the loop at the first
    // failure.
    for (int face = 0; made && render_target && face < 6; ++face)
      made = SUCCEEDED(cube_texture->GetCubeMapSurface(D3DCUBEMAP_FACES(face), 0, &surfaces[face]));
  } else {
    made = SUCCEEDED(device->CreateVolumeTexture(texture_def.width, texture_def.height, texture_def.depth, levels,
                                                 usage, d3d_format, pool, &volume_texture, nullptr));
  }
  // Also cleans up a half-finished result, such as a texture whose surface could not be fetched.
  if (!made) ReleaseObjects();
  return made;
}

bool d3d_texture_c::Upload(const texture_image_c& _image) {
  // Volume textures are refused here; only the shader path fills them.
  if (d3d_format == D3DFMT_UNKNOWN || (!texture && !cube_texture) || !_image.IsValid()) return false;
  if (cube_texture) return UploadCubeLevels(cube_texture, _image, d3d_format);
  return UploadTextureLevels(texture, _image, d3d_format);
}

bool d3d_texture_c::FillFromTextureShader(const DWORD* _function) {
  if (!d3d_format) return false;
  if (volume_texture) return D3DXFillVolumeTextureTX(volume_texture, _function, nullptr, 0) == S_OK;
  if (cube_texture) return D3DXFillCubeTextureTX(cube_texture, _function, nullptr, 0) == S_OK;
  if (texture) return D3DXFillTextureTX(texture, _function, nullptr, 0) == S_OK;
  return false;
}

void d3d_texture_c::ReleaseObjects() {
  for (IDirect3DSurface9*& surface : surfaces) {
    // The setup is told while the pointer still names a live object, hence before Release.
    d3d_setup_c::ForgetReleased(surface);
    if (surface) surface->Release();
    surface = nullptr;
  }
  d3d_setup_c::ForgetReleased(volume_texture);
  d3d_setup_c::ForgetReleased(cube_texture);
  d3d_setup_c::ForgetReleased(texture);
  if (volume_texture) volume_texture->Release();
  if (cube_texture) cube_texture->Release();
  if (texture) texture->Release();
  volume_texture = nullptr;
  cube_texture = nullptr;
  texture = nullptr;
}
