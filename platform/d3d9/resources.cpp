// Surfaces, textures, buffers, declarations and shaders.
#include <algorithm>
#include <cstring>
#include <unordered_map>

#include <squish.h>

#include "d3d9/d3d9_local.h"
#include "d3d9/d3dx9.h"

namespace d3d9_detail {

namespace {

// A null rectangle stands for the whole surface. The sign tests come before the casts to UINT, so
// a negative edge cannot turn into a huge unsigned one. Empty and inverted rectangles fail.
bool ValidRect(const RECT* _rect, UINT _width, UINT _height) {
  return !_rect || (_rect->left >= 0 && _rect->top >= 0 && _rect->left < _rect->right && _rect->top < _rect->bottom &&
                    UINT(_rect->right) <= _width && UINT(_rect->bottom) <= _height);
}

// Whatever is neither DXT1 nor DXT3 comes out as DXT5, so call it for compressed formats alone, as
// Define() does.
int SquishKind(D3DFORMAT _format) {
  return _format == D3DFMT_DXT1 ? squish::kDxt1 : _format == D3DFMT_DXT3 ? squish::kDxt3 : squish::kDxt5;
}

// Decodes a level's blocks into rgba, a block at a time on this thread: the library's own whole-image decode runs an
// OpenMP team whose threads spin between the levels and take the processor from the rest of the program.
void DecodeBlocks(uint8_t* _rgba, int _width, int _height, const uint8_t* _blocks, int _kind) {
  const size_t block_bytes = _kind == squish::kDxt1 ? 8 : 16;
  uint8_t texels[16 * 4];
  // The blocks are read as one packed run, row after row, with partial blocks at the right and
  // bottom counted whole. A 6x6 level takes 2x2 blocks, the same number LevelBytes() reckons with.
  for (int y = 0; y < _height; y += 4)
    for (int x = 0; x < _width; x += 4, _blocks += block_bytes) {
      squish::Decompress(texels, _blocks, _kind);
      // A block always decodes to 4x4 texels, so the copy is clipped to the level. At width 6 the
      // block at x = 4 gives 2 texels, 8 bytes a row; without the clip it would write past the row
      // and, at the end, past the buffer.
      for (int row = 0; row < 4 && y + row < _height; ++row)
        std::memcpy(_rgba + (size_t(y + row) * size_t(_width) + size_t(x)) * 4, texels + row * 16,
                    size_t(std::min(4, _width - x)) * 4);
    }
}

// Offset of a locked rectangle's first byte (blocks for compressed formats).
size_t RectOffset(const format_info_t& _f, UINT _pitch, const RECT* _rect) {
  if (!_rect) return 0;
  // The corner is rounded down to the block that holds it. In a DXT1 level 16 texels wide the
  // pitch is 32 bytes, so left 8, top 4 gives 1 * 32 + 2 * 8 = 48.
  if (_f.compressed) return size_t(_rect->top / 4) * _pitch + size_t(_rect->left / 4) * _f.bytes;
  return size_t(_rect->top) * _pitch + size_t(_rect->left) * _f.bytes;
}

}  // namespace

// ---- surfaces

surface_c::surface_c(device_c* _device, role_e _role, const D3DSURFACE_DESC& _desc)
    : IDirect3DSurface9(d3d9_kind_surface), device_(_device), role_(_role), desc_(_desc) {
  // This reference is given back by the destructor, or earlier by MarkOwnedByDevice().
  device_->AddRef();
  if (role_ == role_memory) {
    const format_info_t* f = FindFormat(desc_.Format);
    memory_.assign(f ? LevelBytes(*f, desc_.Width, desc_.Height) : 0, 0);
  }
  // Texture levels are not counted here, because their texture store counts itself once for all
  // its levels.
  if (desc_.Pool == D3DPOOL_DEFAULT && role_ != role_texture_level) device_->AddDefaultPool(1);
}

surface_c::~surface_c() {
  // The device has to drop its bindings to this surface before the GL objects behind them go.
  device_->ForgetBound(this);
  if (target_.framebuffer) glDeleteFramebuffers(1, &target_.framebuffer);
  if (target_.renderbuffer) glDeleteRenderbuffers(1, &target_.renderbuffer);
  // MarkOwnedByDevice() has already given back the pool count and the device reference; going on
  // would give them back twice.
  if (owned_by_device_) return;
  if (desc_.Pool == D3DPOOL_DEFAULT && role_ != role_texture_level) device_->AddDefaultPool(-1);
  if (parent_) {
    // The store must forget the surface before the owner is released, since that release may
    // destroy the texture and the store with it.
    parent_->ForgetSurface(this);
    parent_->Owner()->Release();
  }
  // This comes last: the steps above still use the device, and this may be its final reference.
  device_->Release();
}

// For a surface the device itself holds: a reference back to the device would be a cycle that
// keeps both alive. Call it once, and on a surface the constructor counted, as the pool count is
// taken back here without a look at the role.
void surface_c::MarkOwnedByDevice() {
  owned_by_device_ = true;
  if (desc_.Pool == D3DPOOL_DEFAULT) device_->AddDefaultPool(-1);
  device_->Release();
}

HRESULT surface_c::GetDevice(IDirect3DDevice9** _device) {
  if (!_device) return D3DERR_INVALIDCALL;
  // The caller receives a reference of its own and has to release it.
  device_->AddRef();
  *_device = device_;
  return S_OK;
}

HRESULT surface_c::GetDesc(D3DSURFACE_DESC* _desc) {
  if (!_desc) return D3DERR_INVALIDCALL;
  *_desc = desc_;
  return S_OK;
}

// Ties a fresh surface to one face and level of a texture. The reference goes to the owning
// texture, so the store outlives the surface, while the store's own pointer back is uncounted and
// is cleared through ForgetSurface().
void surface_c::SetTextureLevel(texture_store_c* _store, UINT _face, UINT _level) {
  parent_ = _store;
  face_ = _face;
  level_ = _level;
  parent_->Owner()->AddRef();
  target_.texture = _store->GlName();  // drawn into only as a render target, whose levels have storage
  target_.texture_target = _store->FaceTarget(_face);
  target_.level = GLint(_level);
}

// Gives the surface a renderbuffer as storage. It is the counterpart of SetTextureLevel(), which
// points the target at a texture's level instead.
bool surface_c::CreateGl() {
  const format_info_t* f = FindFormat(desc_.Format);
  if (!f) return false;
  GLsizei samples = 0;
  if (desc_.MultiSampleType == D3DMULTISAMPLE_NONMASKABLE) {
    // Quality picks a power of two: 0 gives 2 samples, 1 gives 4, 2 gives 8, and 3 or more gives
    // 16.
    samples = GLsizei(2u << std::min<DWORD>(desc_.MultiSampleQuality, 3));
  } else if (desc_.MultiSampleType >= 2) {
    // The other multisample types have their sample count as their value. Types 0 and 1 leave
    // samples at 0, which makes an ordinary single-sampled renderbuffer.
    samples = GLsizei(desc_.MultiSampleType);
  }
  GLint max_samples = 0;
  glGetIntegerv(GL_MAX_SAMPLES, &max_samples);
  // GL refuses a count above its maximum, so a larger request is lowered to it rather than
  // failing.
  target_.samples = std::min<GLsizei>(samples, max_samples);
  glGenRenderbuffers(1, &target_.renderbuffer);
  glBindRenderbuffer(GL_RENDERBUFFER, target_.renderbuffer);
  glRenderbufferStorageMultisample(GL_RENDERBUFFER, target_.samples, f->internal, GLsizei(desc_.Width),
                                   GLsizei(desc_.Height));
  return glGetError() == GL_NO_ERROR;
}

// Returns the framebuffer that draws into this surface and leaves it bound, or returns 0 and binds
// nothing when the surface is no render target. _depth is the name of a depth renderbuffer, 0 for
// none.
GLuint surface_c::Framebuffer(GLuint _depth) {
  if (role_ != role_target && !(role_ == role_texture_level && (desc_.Usage & D3DUSAGE_RENDERTARGET))) return 0;
  // The framebuffer is made on first use and kept. Its colour attachment is set just this once, as
  // the surface's storage stays the same.
  if (!target_.framebuffer) {
    glGenFramebuffers(1, &target_.framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, target_.framebuffer);
    if (target_.renderbuffer) {
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, target_.renderbuffer);
    } else {
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target_.texture_target, target_.texture,
                             target_.level);
    }
  } else {
    glBindFramebuffer(GL_FRAMEBUFFER, target_.framebuffer);
  }
  // The attached depth buffer is remembered, so repeated calls with the same one change no
  // framebuffer state.
  if (target_.attached_depth != _depth) {
    // Both the depth and the stencil point are emptied first. Going from a depth-stencil buffer to
    // a depth-only one would otherwise leave the old stencil attached beside the new depth.
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
    if (_depth) {
      // The attachment point follows the format of the device's current depth surface, so _depth
      // has to be that surface's renderbuffer.
      const format_info_t* f = device_->depth ? FindFormat(device_->depth->Desc().Format) : nullptr;
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, f && f->stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                                GL_RENDERBUFFER, _depth);
    }
    target_.attached_depth = _depth;
  }
  return target_.framebuffer;
}

HRESULT surface_c::LockRect(D3DLOCKED_RECT* _locked, const RECT* _rect, DWORD _flags) {
  if (!_locked || locked_ || !ValidRect(_rect, desc_.Width, desc_.Height)) return D3DERR_INVALIDCALL;
  // A texture level has no memory of its own here: the store keeps the bytes and the lock state,
  // and locked_ of this surface stays false.
  if (role_ == role_texture_level) return parent_->Lock(face_, level_, _locked, _rect, _flags);
  const format_info_t* f = FindFormat(desc_.Format);
  if (!f || role_ == role_depth) return D3DERR_INVALIDCALL;
  const UINT pitch = RowPitch(*f, desc_.Width);
  if (role_ == role_target) {
    // Render targets are read back; what is written into the lock is not sent back.
    staging_.assign(LevelBytes(*f, desc_.Width, desc_.Height), 0);
    const RECT whole{0, 0, LONG(desc_.Width), LONG(desc_.Height)};
    // The whole target is read even for a partial lock, so that the offset and pitch are those of
    // the full surface.
    if (!device_->ReadTarget(this, whole, staging_.data(), pitch)) return D3DERR_INVALIDCALL;
    _locked->pBits = staging_.data() + RectOffset(*f, pitch, _rect);
  } else {
    _locked->pBits = memory_.data() + RectOffset(*f, pitch, _rect);
  }
  _locked->Pitch = INT(pitch);
  locked_ = true;
  lock_flags_ = _flags;
  return S_OK;
}

HRESULT surface_c::UnlockRect() {
  // Mirrors LockRect(): the store holds the lock, so it must be asked before locked_ is tested.
  if (role_ == role_texture_level) return parent_->Unlock(face_, level_);
  if (!locked_) return D3DERR_INVALIDCALL;
  locked_ = false;
  // The pointer handed out for a render target ends its life here; a memory surface keeps its
  // bytes.
  staging_.clear();
  return S_OK;
}

// ---- textures

texture_store_c::texture_store_c(device_c* _device, IDirect3DBaseTexture9* _owner, GLenum _target, UINT _width,
                                 UINT _height, UINT _depth, UINT _levels, DWORD _usage, const format_info_t& _format,
                                 D3DPOOL _pool)
    : device_(_device), owner_(_owner), target_(_target), usage_(_usage), format_(_format), pool_(_pool) {
  device_->AddRef();
  // One count stands for the texture with all its levels and faces.
  if (pool_ == D3DPOOL_DEFAULT) device_->AddDefaultPool(1);
  UINT full = 1;
  // The full chain halves the largest side down to 1: 256x64 gives 9 levels, 5x5 gives 3 (5, 2,
  // 1).
  for (UINT largest = std::max({_width, _height, _depth}); largest > 1; largest /= 2) ++full;
  // Zero levels asks for the full chain, and a longer request is cut to it, so levels_ holds at
  // least one level.
  const UINT count = _levels == 0 ? full : std::min(_levels, full);
  levels_.resize(count);
  for (UINT l = 0; l < count; ++l) {
    level_t& level = levels_[l];
    // Sides halve independently and stop at 1: level 7 of 256x64 is 2x1, where 64 >> 7 alone would
    // be 0.
    level.width = std::max(1u, _width >> l);
    level.height = std::max(1u, _height >> l);
    level.depth = std::max(1u, _depth >> l);
  }
}

texture_store_c::~texture_store_c() {
  // Bindings name the texture object, not the store, hence owner_. No level surface is left by
  // now, as each one holds a reference on the owner.
  device_->ForgetBound(owner_);
  if (gl_) glDeleteTextures(1, &gl_);
  if (pool_ == D3DPOOL_DEFAULT) device_->AddDefaultPool(-1);
  device_->Release();
}

bool texture_store_c::CreateGl() {
  glGenTextures(1, &gl_);
  const GLenum target = GlTarget();
  glBindTexture(target, gl_);
  glTexParameteri(target, GL_TEXTURE_BASE_LEVEL, 0);
  // GL's default maximum level expects a chain down to 1x1. A shorter chain would count as
  // incomplete and could not be sampled with mipmaps.
  glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, GLint(levels_.size()) - 1);
  // The swizzle is what turns the stored channels into the ones Direct3D promises, for example
  // L8's single red channel into grey with alpha one.
  glTexParameteriv(target, GL_TEXTURE_SWIZZLE_RGBA, format_.swizzle);
  // A managed level gets its storage with its first upload, in one step; other levels now.
  if (pool_ != D3DPOOL_MANAGED) DefineMissingLevels();
  return glGetError() == GL_NO_ERROR;
}

// The name to sample from. A managed texture may have levels that were not uploaded yet, and those
// need storage first, or the texture is incomplete.
GLuint texture_store_c::Gl() {
  if (pool_ == D3DPOOL_MANAGED) DefineMissingLevels();
  return gl_;
}

void texture_store_c::DefineMissingLevels() {
  // Once set, the flag holds for good: a level that has storage keeps it, so later calls cost one
  // test.
  if (all_defined_) return;
  glBindTexture(GlTarget(), gl_);
  for (UINT l = 0; l < levels_.size(); ++l)
    for (UINT face = 0; face < FaceCount(); ++face)
      if (!levels_[l].faces[face].defined) Define(face, l, nullptr);
  all_defined_ = true;
}

// Gives one level of one face its storage, with contents when _bytes is given and undefined texels
// when it is null. The caller must have bound the texture to GlTarget().
void texture_store_c::Define(UINT _face, UINT _level, const uint8_t* _bytes) {
  level_t& level = levels_[_level];
  level.faces[_face].defined = true;
  const GLsizei w = GLsizei(level.width), h = GLsizei(level.height), d = GLsizei(level.depth);
  const GLint internal = GLint(format_.internal);
  if (IsVolume()) {
    glTexImage3D(target_, GLint(_level), internal, w, h, d, 0, format_.external, format_.type, _bytes);
  } else if (format_.compressed && DecodesBlocks()) {
    // A software rasteriser would decode the blocks again on every sample: they are decoded once, here, and the
    // level holds red, green, blue, alpha bytes. Locks read the managed copy, which keeps the blocks. (GL's own
    // decode, read back, is no help: once level 0 holds texels, Mesa reads any other level as level 0's.)
    std::vector<uint8_t> rgba;
    // Without bytes there is nothing to decode, and the level is just allocated as RGBA8.
    if (_bytes) {
      rgba.resize(size_t(w) * size_t(h) * 4);
      DecodeBlocks(rgba.data(), w, h, _bytes, SquishKind(format_.format));
    }
    glTexImage2D(FaceTarget(_face), GLint(_level), GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 _bytes ? rgba.data() : nullptr);
  } else if (format_.compressed) {
    // GL checks the byte count against the size in whole blocks and rejects any other, so it comes
    // from LevelBytes().
    glCompressedTexImage2D(FaceTarget(_face), GLint(_level), format_.internal, w, h, 0,
                           GLsizei(LevelBytes(format_, level.width, level.height)), _bytes);
  } else {
    glTexImage2D(FaceTarget(_face), GLint(_level), internal, w, h, 0, format_.external, format_.type, _bytes);
  }
}

HRESULT texture_store_c::LevelDesc(UINT _level, D3DSURFACE_DESC* _desc) {
  if (_level >= levels_.size() || !_desc || IsVolume()) return D3DERR_INVALIDCALL;
  *_desc = {format_.format,        D3DRTYPE_SURFACE,      usage_, pool_, D3DMULTISAMPLE_NONE, 0,
            levels_[_level].width, levels_[_level].height};
  return S_OK;
}

texture_store_c::face_t* texture_store_c::Face(UINT _face, UINT _level) {
  if (_level >= levels_.size() || _face >= FaceCount()) return nullptr;
  return &levels_[_level].faces[_face];
}

HRESULT texture_store_c::Surface(UINT _face, UINT _level, IDirect3DSurface9** _surface) {
  face_t* face = Face(_face, _level);
  if (!face || !_surface || IsVolume()) return D3DERR_INVALIDCALL;
  // While a level's surface lives, asking again returns the same object with one more reference.
  // The pointer stored here holds no reference.
  if (face->surface) {
    face->surface->AddRef();
  } else {
    D3DSURFACE_DESC desc;
    LevelDesc(_level, &desc);
    face->surface = new surface_c(device_, surface_c::role_texture_level, desc);
    face->surface->SetTextureLevel(this, _face, _level);
  }
  *_surface = face->surface;
  return S_OK;
}

// Called by a dying level surface. The next Surface() call for that face and level then makes a
// new one instead of touching a freed object.
void texture_store_c::ForgetSurface(surface_c* _surface) {
  for (level_t& level : levels_)
    for (face_t& face : level.faces)
      if (face.surface == _surface) face.surface = nullptr;
}

HRESULT texture_store_c::Lock(UINT _face, UINT _level, D3DLOCKED_RECT* _locked, const RECT* _rect, DWORD _flags) {
  face_t* face = Face(_face, _level);
  if (!face || !_locked || face->locked || IsVolume()) return D3DERR_INVALIDCALL;
  const level_t& level = levels_[_level];
  if (!ValidRect(_rect, level.width, level.height)) return D3DERR_INVALIDCALL;
  // Default-pool textures are lockable only when dynamic, as on Direct3D.
  if (pool_ == D3DPOOL_DEFAULT && !(usage_ & D3DUSAGE_DYNAMIC)) return D3DERR_INVALIDCALL;
  // A managed level's copy is made, zeroed, by its first lock: just before the caller fills it.
  if (pool_ == D3DPOOL_DEFAULT || face->memory.empty())
    face->memory.assign(LevelBytes(format_, level.width, level.height), 0);
  // The pitch is that of the whole level, also for a partial lock, and for compressed formats it
  // spans one row of blocks.
  const UINT pitch = RowPitch(format_, level.width);
  _locked->Pitch = INT(pitch);
  _locked->pBits = face->memory.data() + RectOffset(format_, pitch, _rect);
  face->locked = true;
  // Unlock() reads the flags again to decide whether anything is uploaded.
  face->lock_flags = _flags;
  return S_OK;
}

HRESULT texture_store_c::GetDevice(IDirect3DDevice9** _device) {
  if (!_device) return D3DERR_INVALIDCALL;
  device_->AddRef();
  *_device = device_;
  return S_OK;
}

HRESULT texture_store_c::VolumeDesc(UINT _level, D3DVOLUME_DESC* _desc) {
  if (_level >= levels_.size() || !_desc || !IsVolume()) return D3DERR_INVALIDCALL;
  const level_t& level = levels_[_level];
  *_desc = {format_.format, D3DRTYPE_VOLUME, usage_, pool_, level.width, level.height, level.depth};
  return S_OK;
}

HRESULT texture_store_c::LockBox(UINT _level, D3DLOCKED_BOX* _locked, const D3DBOX* _box, DWORD _flags) {
  // A volume has a single face, numbered 0.
  face_t* face = Face(0, _level);
  if (!face || !_locked || face->locked || !IsVolume()) return D3DERR_INVALIDCALL;
  const level_t& level = levels_[_level];
  // The box edges are unsigned, so order and upper bounds are all there is to test. A null box
  // stands for the whole level.
  if (_box && (_box->Left >= _box->Right || _box->Top >= _box->Bottom || _box->Front >= _box->Back ||
               _box->Right > level.width || _box->Bottom > level.height || _box->Back > level.depth))
    return D3DERR_INVALIDCALL;
  if (pool_ == D3DPOOL_DEFAULT && !(usage_ & D3DUSAGE_DYNAMIC)) return D3DERR_INVALIDCALL;
  if (pool_ == D3DPOOL_DEFAULT || face->memory.empty()) face->memory.assign(FaceBytes(level), 0);
  const UINT pitch = RowPitch(format_, level.width);
  const UINT slice = LevelBytes(format_, level.width, level.height);
  // Slices, then rows, then texels. In a 16x16 A8R8G8B8 level with pitch 64 and slice 1024, front
  // 1, top 2, left 3 gives 1024 + 128 + 12 = 1164.
  const size_t offset =
      _box ? size_t(_box->Front) * slice + size_t(_box->Top) * pitch + size_t(_box->Left) * format_.bytes : 0;
  _locked->RowPitch = INT(pitch);
  _locked->SlicePitch = INT(slice);
  _locked->pBits = face->memory.data() + offset;
  face->locked = true;
  face->lock_flags = _flags;
  return S_OK;
}

HRESULT texture_store_c::Unlock(UINT _face, UINT _level) {
  face_t* face = Face(_face, _level);
  if (!face || !face->locked) return D3DERR_INVALIDCALL;
  face->locked = false;
  // No rectangle is kept from the lock, so the whole level is sent. A read-only lock sends
  // nothing.
  if (!(face->lock_flags & D3DLOCK_READONLY)) Upload(_face, _level, face->memory.data());
  // The swap frees the allocation, which clear() would keep. It must follow the upload, which
  // reads these bytes. Managed textures keep their copy for later locks.
  if (pool_ == D3DPOOL_DEFAULT) std::vector<uint8_t>().swap(face->memory);
  return S_OK;
}

void texture_store_c::Upload(UINT _face, UINT _level, const uint8_t* _bytes) {
  // The next draw that samples the texture calls Gl() again, which may have levels to define.
  device_->TouchDrawState();
  const level_t& level = levels_[_level];
  const GLsizei w = GLsizei(level.width), h = GLsizei(level.height), d = GLsizei(level.depth);
  // Declared out here because _bytes points into it until the GL call at the end.
  std::vector<uint8_t> bgra;
  glBindTexture(GlTarget(), gl_);
  if (format_.format == D3DFMT_P8) {
    // The palette is applied now, so the texels keep the colours current at this upload; a palette
    // changed later shows after the next upload of the level.
    const PALETTEENTRY* palette = device_->CurrentPalette();
    const size_t pixels = size_t(w) * size_t(h) * size_t(d);
    bgra.resize(pixels * 4);
    for (size_t i = 0; i < pixels; ++i) {
      const PALETTEENTRY& e = palette[_bytes[i]];
      bgra[i * 4 + 0] = e.peBlue;
      bgra[i * 4 + 1] = e.peGreen;
      bgra[i * 4 + 2] = e.peRed;
      bgra[i * 4 + 3] = 255;  // palettes carry no alpha on this device
    }
    _bytes = bgra.data();
  }
  // The first upload of a level gives it its storage and contents at once; blocks a software rasteriser decodes
  // replace the level's texels.
  if (!level.faces[_face].defined || (format_.compressed && DecodesBlocks())) {
    Define(_face, _level, _bytes);
  } else if (IsVolume()) {
    // The level already has storage, so its texels are replaced in place.
    glTexSubImage3D(target_, GLint(_level), 0, 0, 0, w, h, d, format_.external, format_.type, _bytes);
  } else if (format_.compressed) {
    glCompressedTexSubImage2D(FaceTarget(_face), GLint(_level), 0, 0, w, h, format_.internal,
                              GLsizei(LevelBytes(format_, level.width, level.height)), _bytes);
  } else {
    glTexSubImage2D(FaceTarget(_face), GLint(_level), 0, 0, w, h, format_.external, format_.type, _bytes);
  }
}

// The store receives this while the texture is still being built, which works because its
// constructor just keeps the pointer.
texture_c::texture_c(device_c* _device, UINT _width, UINT _height, UINT _levels, DWORD _usage,
                     const format_info_t& _format, D3DPOOL _pool)
    : IDirect3DTexture9(d3d9_kind_texture),
      store_(_device, this, GL_TEXTURE_2D, _width, _height, 1, _levels, _usage, _format, _pool) {}

// The store member's destructor does the work: it unbinds the texture, deletes the GL name and
// releases the device.
texture_c::~texture_c() = default;

// One edge serves as width and height, since cube faces are square; depth is 1.
cube_texture_c::cube_texture_c(device_c* _device, UINT _edge, UINT _levels, DWORD _usage, const format_info_t& _format,
                               D3DPOOL _pool)
    : IDirect3DCubeTexture9(d3d9_kind_cube_texture),
      store_(_device, this, GL_TEXTURE_CUBE_MAP, _edge, _edge, 1, _levels, _usage, _format, _pool) {}

cube_texture_c::~cube_texture_c() = default;

volume_texture_c::volume_texture_c(device_c* _device, UINT _width, UINT _height, UINT _depth, UINT _levels,
                                   DWORD _usage, const format_info_t& _format, D3DPOOL _pool)
    : IDirect3DVolumeTexture9(d3d9_kind_volume_texture),
      store_(_device, this, GL_TEXTURE_3D, _width, _height, _depth, _levels, _usage, _format, _pool) {}

volume_texture_c::~volume_texture_c() = default;

texture_store_c* StoreOf(IDirect3DBaseTexture9* _texture) {
  // A null texture takes the kind d3d9_kind_count, which no case matches, so it ends in nullptr.
  // The casts are unchecked and rely on each class passing its own kind to its base.
  switch (_texture ? _texture->Kind() : d3d9_kind_count) {
    case d3d9_kind_texture:
      return &static_cast<texture_c*>(_texture)->Store();
    case d3d9_kind_cube_texture:
      return &static_cast<cube_texture_c*>(_texture)->Store();
    case d3d9_kind_volume_texture:
      return &static_cast<volume_texture_c*>(_texture)->Store();
    default:
      return nullptr;
  }
}

// ---- buffers

buffer_c::buffer_c(device_c* _device, UINT _length, DWORD _usage, D3DPOOL _pool)
    : device_(_device),
      length_(_length),
      usage_(_usage),
      pool_(_pool),
      memory_(WritesIntoGl() ? nullptr : new uint8_t[_length]) {
  device_->AddRef();
  if (pool_ == D3DPOOL_DEFAULT) device_->AddDefaultPool(1);
}

buffer_c::~buffer_c() {
  // Deleting a buffer that is still mapped also unmaps it.
  if (gl_) glDeleteBuffers(1, &gl_);
  if (pool_ == D3DPOOL_DEFAULT) device_->AddDefaultPool(-1);
  device_->Release();
}

// Makes the name alone. The store follows with the first lock or unlock that needs it, through
// MakeStorage().
bool buffer_c::CreateGl() {
  glGenBuffers(1, &gl_);
  return glGetError() == GL_NO_ERROR;
}

void buffer_c::MakeStorage(const uint8_t* _data) {
  // Index buffers go through GL_ARRAY_BUFFER too: the element array binding belongs to the bound
  // vertex array object and would be changed by it.
  glBindBuffer(GL_ARRAY_BUFFER, gl_);
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(length_), _data,
               (usage_ & D3DUSAGE_DYNAMIC) ? GL_STREAM_DRAW : GL_STATIC_DRAW);
  storage_ = true;
}

HRESULT buffer_c::Lock(UINT _offset, UINT _size, void** _data, DWORD _flags) {
  // The offset is tested first so that length_ - _offset below cannot wrap around.
  if (!_data || locked_ || _offset > length_) return D3DERR_INVALIDCALL;
  // Size 0 means up to the end: in a 100-byte buffer, offset 40 and size 0 lock 60 bytes, while
  // size 70 is refused. Comparing with the remainder avoids an offset plus size that could
  // overflow.
  const UINT size = _size == 0 ? length_ - _offset : _size;
  if (size > length_ - _offset) return D3DERR_INVALIDCALL;
  // GL does not map empty ranges, so a lock of 0 bytes takes the path through our own copy.
  if (WritesIntoGl() && size != 0) {
    // What a write lock covers is the caller's to fill, as with a copy of ours that the unlock would send.
    GLbitfield access = GL_MAP_READ_BIT;
    if (!(_flags & D3DLOCK_READONLY))
      access = GL_MAP_WRITE_BIT | (size == length_ ? GL_MAP_INVALIDATE_BUFFER_BIT : GL_MAP_INVALIDATE_RANGE_BIT);
    // A new store for a whole write lock: GL need not wait for draws that still read the old one.
    if (!storage_ || access == (GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT)) MakeStorage(nullptr);
    glBindBuffer(GL_ARRAY_BUFFER, gl_);
    void* mapped = glMapBufferRange(GL_ARRAY_BUFFER, GLintptr(_offset), GLsizeiptr(size), access);
    if (!mapped) return D3DERR_INVALIDCALL;
    // mapped_ tells Unlock() that there is a mapping to end and no copy to send.
    locked_ = mapped_ = true;
    *_data = mapped;
    return S_OK;
  }
  if (!memory_) {
    memory_.reset(new uint8_t[length_]);
    // A write-only buffer gave its copy up; reading it back comes from GL.
    if ((_flags & D3DLOCK_READONLY) && storage_) {
      glBindBuffer(GL_ARRAY_BUFFER, gl_);
      // Just the locked range is fetched; the rest of the new copy is not filled.
      glGetBufferSubData(GL_ARRAY_BUFFER, GLintptr(_offset), GLsizeiptr(size), memory_.get() + _offset);
    }
  }
  locked_ = true;
  lock_offset_ = _offset;
  // A read-only lock records size 0, by which Unlock() knows there is nothing to send.
  lock_size_ = (_flags & D3DLOCK_READONLY) ? 0 : size;
  *_data = memory_.get() + _offset;
  return S_OK;
}

HRESULT buffer_c::Unlock() {
  if (!locked_) return D3DERR_INVALIDCALL;
  locked_ = false;
  if (mapped_) {
    // Both flags are cleared before the unmapping, so the buffer can be locked again even when
    // that reports a loss.
    mapped_ = false;
    glBindBuffer(GL_ARRAY_BUFFER, gl_);
    // False when GL lost the store's contents while it was mapped.
    return glUnmapBuffer(GL_ARRAY_BUFFER) ? S_OK : D3DERR_INVALIDCALL;
  }
  if (lock_size_ != 0) {
    // The first upload has to create the store, and a full rewrite gets a new one so that GL need
    // not wait for draws using the old. Other locks send just their range.
    if (!storage_ || (lock_offset_ == 0 && lock_size_ == length_)) {
      MakeStorage(memory_.get());
    } else {
      glBindBuffer(GL_ARRAY_BUFFER, gl_);
      glBufferSubData(GL_ARRAY_BUFFER, GLintptr(lock_offset_), GLsizeiptr(lock_size_), memory_.get() + lock_offset_);
    }
  }
  // What GL holds is the buffer now; a write-only buffer needs no copy between locks.
  if ((usage_ & D3DUSAGE_WRITEONLY) && storage_) memory_.reset();
  return S_OK;
}

// device_ is a plain pointer here: the reference that keeps the device alive is the one buffer_
// takes.
vertex_buffer_c::vertex_buffer_c(device_c* _device, UINT _length, DWORD _usage, D3DPOOL _pool)
    : IDirect3DVertexBuffer9(d3d9_kind_vertex_buffer), device_(_device), buffer_(_device, _length, _usage, _pool) {}

// The buffer member holds the device, so it outlives this body.
vertex_buffer_c::~vertex_buffer_c() { device_->ForgetBound(this); }

HRESULT vertex_buffer_c::GetDevice(IDirect3DDevice9** _device) {
  if (!_device) return D3DERR_INVALIDCALL;
  device_->AddRef();
  *_device = device_;
  return S_OK;
}

// The buffer treats indices as bare bytes; their width is known from format_ alone.
index_buffer_c::index_buffer_c(device_c* _device, UINT _length, DWORD _usage, D3DFORMAT _format, D3DPOOL _pool)
    : IDirect3DIndexBuffer9(d3d9_kind_index_buffer),
      device_(_device),
      buffer_(_device, _length, _usage, _pool),
      format_(_format) {}

index_buffer_c::~index_buffer_c() { device_->ForgetBound(this); }

HRESULT index_buffer_c::GetDevice(IDirect3DDevice9** _device) {
  if (!_device) return D3DERR_INVALIDCALL;
  device_->AddRef();
  *_device = device_;
  return S_OK;
}

// ---- declarations and shaders

HRESULT declaration_c::GetDeclaration(D3DVERTEXELEMENT9* _elements, UINT* _count) {
  if (!_count) return D3DERR_INVALIDCALL;
  // Callers ask twice: first with null elements for the count, then with an array of at least that
  // many elements, whose size is not checked here.
  if (_elements) std::copy(elements_.begin(), elements_.end(), _elements);
  *_count = UINT(elements_.size());
  return S_OK;
}

template <class base_t, d3d9_kind_e kind>
shader_c<base_t, kind>::shader_c(std::vector<uint8_t> _program) : base_t(kind), program_(std::move(_program)) {
  d3dx9::program_view_t view;
  // When the program cannot be read, body_ stays as constructed and the number below is given to
  // that.
  if (d3dx9::ReadProgram(reinterpret_cast<const DWORD*>(program_.data()), &view)) body_ = view.body;
  // Programs are built from the body alone: a shader made again with a body seen before (the next level's copy of
  // the same effect) shares its number and so finds the programs built for it. The table grows only with bodies
  // not seen yet.
  static std::unordered_map<std::string, uint64_t> serials;
  // emplace leaves an existing entry alone and returns it, so bodies X, Y, X get 1, 2, 1. The
  // table is static in a template, so vertex and pixel shaders are numbered apart.
  serial_ = serials.emplace(body_, serials.size() + 1).first->second;
}

template <class base_t, d3d9_kind_e kind>
HRESULT shader_c<base_t, kind>::GetFunction(void* _data, UINT* _size) {
  if (!_size) return D3DERR_INVALIDCALL;
  // The bytes returned are the program as it was passed in, not the body. _data must have room for
  // all of them, the size a first call with null _data reports.
  if (_data) std::memcpy(_data, program_.data(), program_.size());
  *_size = UINT(program_.size());
  return S_OK;
}

// The member definitions above are visible in this file alone, so both kinds are instantiated here
// for other files to link against.
template class shader_c<IDirect3DVertexShader9, d3d9_kind_vertex_shader>;
template class shader_c<IDirect3DPixelShader9, d3d9_kind_pixel_shader>;

}  // namespace d3d9_detail
