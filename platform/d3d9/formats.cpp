// Direct3D formats as GL formats: swizzles stand in for the channel orders GL lacks, P8 is expanded on upload and DXT
// blocks are uploaded as they are (decoded on upload for a software rasteriser).
#include "d3d9/d3d9_local.h"

namespace d3d9_detail {
namespace {

constexpr GLint R = GL_RED, G = GL_GREEN, B = GL_BLUE, A = GL_ALPHA, Z = GL_ZERO, O = GL_ONE;

// Every colour target format is fixed-point: the generated pixel stages leave the last clamp to the write.
const format_info_t k_formats[] = {
    {D3DFMT_A8R8G8B8, 4, false, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, {R, G, B, A}, true, false, false},
    {D3DFMT_X8R8G8B8, 4, false, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, {R, G, B, O}, true, false, false},
    {D3DFMT_R5G6B5, 2, false, GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, {R, G, B, O}, true, false, false},
    {D3DFMT_X1R5G5B5, 2, false, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, {R, G, B, O}, true, false, false},
    {D3DFMT_A1R5G5B5, 2, false, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, {R, G, B, A}, true, false, false},
    {D3DFMT_A4R4G4B4, 2, false, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, {R, G, B, A}, false, false, false},
    {D3DFMT_X4R4G4B4, 2, false, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, {R, G, B, O}, false, false, false},
    {D3DFMT_A8, 1, false, GL_R8, GL_RED, GL_UNSIGNED_BYTE, {Z, Z, Z, R}, false, false, false},
    {D3DFMT_L8, 1, false, GL_R8, GL_RED, GL_UNSIGNED_BYTE, {R, R, R, O}, false, false, false},
    {D3DFMT_A8L8, 2, false, GL_RG8, GL_RG, GL_UNSIGNED_BYTE, {R, R, R, G}, false, false, false},
    // Signed formats read (u, v, 1, 1) and (u, v, w, q).
    {D3DFMT_V8U8, 2, false, GL_RG8_SNORM, GL_RG, GL_BYTE, {R, G, O, O}, false, false, false},
    {D3DFMT_Q8W8V8U8, 4, false, GL_RGBA8_SNORM, GL_RGBA, GL_BYTE, {R, G, B, A}, false, false, false},
    // Indices into the current palette, expanded to blue, green, red, alpha bytes.
    {D3DFMT_P8, 1, false, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, {R, G, B, A}, false, false, false},
    {D3DFMT_DXT1, 8, true, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, {R, G, B, A}, false, false, false},
    {D3DFMT_DXT3, 16, true, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, {R, G, B, A}, false, false, false},
    {D3DFMT_DXT5, 16, true, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, {R, G, B, A}, false, false, false},
    {D3DFMT_D16, 2, false, GL_DEPTH_COMPONENT16, 0, 0, {R, G, B, A}, false, true, false},
    {D3DFMT_D24X8, 4, false, GL_DEPTH_COMPONENT24, 0, 0, {R, G, B, A}, false, true, false},
    {D3DFMT_D32, 4, false, GL_DEPTH_COMPONENT32, 0, 0, {R, G, B, A}, false, true, false},
    {D3DFMT_D24S8, 4, false, GL_DEPTH24_STENCIL8, 0, 0, {R, G, B, A}, false, true, true},
    {D3DFMT_D24X4S4, 4, false, GL_DEPTH24_STENCIL8, 0, 0, {R, G, B, A}, false, true, true},
};

// Asked once the process's one context exists: GL's answer walks its whole extension list, and every texture
// creation asks.
bool HasBlockFormats() {
  static int known = -1;
  if (known < 0) {
    if (!MakeContextCurrent(nullptr)) return false;
    known = HasExtension("GL_EXT_texture_compression_s3tc") ? 1 : 0;
  }
  return known == 1;
}

}  // namespace

const format_info_t* FindFormat(D3DFORMAT _format) {
  for (const format_info_t& f : k_formats) {
    if (f.format != _format) continue;
    if (f.compressed && !HasBlockFormats()) return nullptr;
    return &f;
  }
  return nullptr;
}

UINT RowPitch(const format_info_t& _info, UINT _width) {
  return _info.compressed ? (_width + 3) / 4 * _info.bytes : _width * _info.bytes;
}

UINT Rows(const format_info_t& _info, UINT _height) { return _info.compressed ? (_height + 3) / 4 : _height; }

UINT LevelBytes(const format_info_t& _info, UINT _width, UINT _height) {
  return RowPitch(_info, _width) * Rows(_info, _height);
}

}  // namespace d3d9_detail
