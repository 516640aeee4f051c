// Texture images over arbitrary bytes, uploaded through the renderer's texture resource on one shared headless
// device: whatever the reader accepts must upload whole or fail cleanly.
#include <cstdint>
#include <cstdlib>

#include "core/file_error.h"
#include "core/ifs_file.h"
#include "d3d9/d3d9_test.h"
#include "d3d9/d3d_texture.h"
#include "image/texture_image.h"
#include "z3k/texture_def.h"

namespace {

// Made once and kept for the whole run.
IDirect3D9* direct3d = nullptr;
IDirect3DDevice9* device = nullptr;

IDirect3DDevice9* SharedDevice() {
  if (!device) {
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    direct3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS p = d3d9_test::WindowedParameters(16, 16);
    if (!direct3d ||
        FAILED(direct3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device)))
      std::abort();
  }
  return device;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _data, size_t _size) {
  if (_size > (1u << 20)) return 0;
  SharedDevice();
  texture_def_c definition("fuzz", unspecified, false);
  texture_image_c* image = new texture_image_c();
  definition.SetImage(image);
  try {
    ifs_file_c file(_data, uint32_t(_size));
    image->Load(file);
  } catch (const file_error_c&) {
    return 0;
  }
  d3d_texture_c texture{string_c("fuzz")};
  const bool loaded = texture.Load(device, definition, D3DFMT_UNKNOWN, false, nullptr);
  // Either fully loaded or empty; the resource never keeps the image.
  if (loaded != (texture.GetBaseTexture() != nullptr) || loaded != (texture.device != nullptr)) std::abort();
  if (texture.GetTextureDef().GetImage() != nullptr) std::abort();
  if (loaded && texture.texture && texture.texture->GetLevelCount() < DWORD(image->Levels())) std::abort();
  return 0;
}
