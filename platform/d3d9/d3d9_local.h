// Inside the Direct3D 9 layer: the GL context, the profile settings, the format table and the object classes.
#pragma once

#include <epoxy/gl.h>

#include <array>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "d3d9/d3d9.h"
#include "d3d9/d3d9_test.h"

namespace d3d9_detail {

// Makes the process's one context current (created on first use on one EGL display that is never terminated).
// False with the reason when there is no OpenGL 3.3 core context.
bool MakeContextCurrent(std::string* _error);
// True when the context is the display's, so that presents show in windows.
bool DisplayContext();
// Shows the single-sampled framebuffer's frame in the window, scaled to its drawable and through the gamma ramp
// unless that is null; false when the frame stays off screen (headless, or a window without a drawable).
bool PresentToWindow(HWND _window, GLuint _framebuffer, UINT _width, UINT _height, bool _wait,
                     const D3DGAMMARAMP* _ramp);
bool IsIdentityRamp(const D3DGAMMARAMP& _ramp);
bool HasExtension(const char* _name);
const char* RendererName();
// True on a software rasteriser (Mesa's llvmpipe or softpipe), which decodes DXT blocks on every sample: textures
// of those formats are then held decoded, each level as it is uploaded. Fixed by the first context of the run.
bool DecodesBlocks();

struct settings_t {
  D3DCAPS9 caps{};
  D3DFORMAT desktop_format = D3DFMT_X8R8G8B8;
  DWORD non_maskable_levels = 3;
  std::set<DWORD> refused_formats;
  struct failure_t {
    int skip = 0;
    int count = 0;
  };
  std::map<int, failure_t> failures;
  std::string last_error;
  bool gamma_on_grabs = false;
  int live[d3d9_kind_count] = {};
  bool logging = false;
  std::vector<d3d9_test::object_event_t> log;
};
settings_t& Settings();
// True when the seam asked this creation to fail; records _what as the reason.
bool InjectedFailure(d3d9_test::failure_e _kind, const char* _what);
void SetError(const std::string& _error);

struct format_info_t {
  D3DFORMAT format;
  UINT bytes;  // per pixel, or per 4x4 block when compressed
  bool compressed;
  GLenum internal, external, type;
  GLint swizzle[4];
  bool render_target;
  bool depth;
  bool stencil;
};
// Null for formats the layer does not know; formats whose GL extension is missing are unknown too.
const format_info_t* FindFormat(D3DFORMAT _format);
// Bytes of one row of blocks or pixels, and of a level.
UINT RowPitch(const format_info_t& _info, UINT _width);
UINT LevelBytes(const format_info_t& _info, UINT _width, UINT _height);
UINT Rows(const format_info_t& _info, UINT _height);

class device_c;
class texture_store_c;

// The object behind an interface when it is of class object_t, else null: each kind is made by one class alone.
template <class object_t, class interface_t>
object_t* ObjectOf(interface_t* _object) {
  return _object && _object->Kind() == object_t::k_kind ? static_cast<object_t*>(_object) : nullptr;
}

// A colour or depth buffer that can be drawn into: a renderbuffer or a texture level, with its framebuffer.
struct gl_target_t {
  GLuint renderbuffer = 0;
  GLuint texture = 0;  // with its face target and level
  GLenum texture_target = 0;
  GLint level = 0;
  GLuint framebuffer = 0;
  GLuint attached_depth = 0;  // depth renderbuffer attached to framebuffer
  GLsizei samples = 0;
};

class surface_c final : public IDirect3DSurface9 {
 public:
  static constexpr d3d9_kind_e k_kind = d3d9_kind_surface;
  enum role_e { role_memory, role_texture_level, role_target, role_depth };

  surface_c(device_c* _device, role_e _role, const D3DSURFACE_DESC& _desc);
  ~surface_c() override;

  HRESULT GetDevice(IDirect3DDevice9** _device) override;
  HRESULT GetDesc(D3DSURFACE_DESC* _desc) override;
  HRESULT LockRect(D3DLOCKED_RECT* _locked, const RECT* _rect, DWORD _flags) override;
  HRESULT UnlockRect() override;

  role_e Role() const { return role_; }
  const D3DSURFACE_DESC& Desc() const { return desc_; }
  std::vector<uint8_t>& Memory() { return memory_; }
  gl_target_t& Target() { return target_; }
  // Makes the GL buffers of a target or depth surface; false when GL refuses.
  bool CreateGl();
  // The framebuffer to draw into, with the depth renderbuffer attached (0 for none).
  GLuint Framebuffer(GLuint _depth);
  // A level of a texture: the surface holds a reference to the texture while it lives.
  void SetTextureLevel(texture_store_c* _store, UINT _face, UINT _level);
  texture_store_c* Parent() const { return parent_; }
  // The back buffer and depth buffer of a device: they hold no reference to it and count as no default-pool object.
  void MarkOwnedByDevice();

 private:
  device_c* device_;
  role_e role_;
  D3DSURFACE_DESC desc_;
  std::vector<uint8_t> memory_;
  gl_target_t target_;
  texture_store_c* parent_ = nullptr;
  UINT face_ = 0;
  UINT level_ = 0;
  bool locked_ = false;
  std::vector<uint8_t> staging_;
  DWORD lock_flags_ = 0;
  bool owned_by_device_ = false;
};

// The levels of a 2D, cube or volume texture. Managed textures keep in memory every level they were given (a reset
// keeps them); default-pool textures live in GL and stage a lock only.
class texture_store_c {
 public:
  // _target is GL_TEXTURE_2D, GL_TEXTURE_CUBE_MAP or GL_TEXTURE_3D; _depth is 1 but for volumes.
  texture_store_c(device_c* _device, IDirect3DBaseTexture9* _owner, GLenum _target, UINT _width, UINT _height,
                  UINT _depth, UINT _levels, DWORD _usage, const format_info_t& _format, D3DPOOL _pool);
  ~texture_store_c();
  bool CreateGl();

  UINT LevelCount() const { return UINT(levels_.size()); }
  HRESULT LevelDesc(UINT _level, D3DSURFACE_DESC* _desc);
  HRESULT Surface(UINT _face, UINT _level, IDirect3DSurface9** _surface);
  HRESULT Lock(UINT _face, UINT _level, D3DLOCKED_RECT* _locked, const RECT* _rect, DWORD _flags);
  HRESULT Unlock(UINT _face, UINT _level);
  HRESULT GetDevice(IDirect3DDevice9** _device);
  HRESULT VolumeDesc(UINT _level, D3DVOLUME_DESC* _desc);
  HRESULT LockBox(UINT _level, D3DLOCKED_BOX* _locked, const D3DBOX* _box, DWORD _flags);
  void ForgetSurface(surface_c* _surface);

  bool IsCube() const { return target_ == GL_TEXTURE_CUBE_MAP; }
  bool IsVolume() const { return target_ == GL_TEXTURE_3D; }
  // The GL texture, every level of it with its storage.
  GLuint Gl();
  GLuint GlName() const { return gl_; }
  GLenum GlTarget() const { return target_; }
  GLenum FaceTarget(UINT _face) const { return IsCube() ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + _face : target_; }
  const format_info_t& Format() const { return format_; }
  D3DPOOL Pool() const { return pool_; }
  DWORD Usage() const { return usage_; }
  device_c* Device() const { return device_; }
  IDirect3DBaseTexture9* Owner() const { return owner_; }

 private:
  struct face_t {
    std::vector<uint8_t> memory;  // managed copy, or the staging of a lock
    bool locked = false;
    DWORD lock_flags = 0;
    surface_c* surface = nullptr;  // the level's surface while it lives
    bool defined = false;          // has its GL storage
  };
  struct level_t {
    UINT width = 0, height = 0, depth = 1;
    face_t faces[6];
  };
  void Upload(UINT _face, UINT _level, const uint8_t* _bytes);
  // Gives a level its GL storage, with _bytes as its contents (null: storage only); the texture is bound.
  void Define(UINT _face, UINT _level, const uint8_t* _bytes);
  void DefineMissingLevels();
  face_t* Face(UINT _face, UINT _level);
  UINT FaceCount() const { return IsCube() ? 6u : 1u; }
  // Bytes of a whole level of one face: all its slices.
  UINT FaceBytes(const level_t& _level) const {
    return LevelBytes(format_, _level.width, _level.height) * _level.depth;
  }

  device_c* device_;
  IDirect3DBaseTexture9* owner_;
  GLenum target_;
  DWORD usage_;
  format_info_t format_;
  D3DPOOL pool_;
  std::vector<level_t> levels_;
  GLuint gl_ = 0;
  bool all_defined_ = false;
};

class texture_c final : public IDirect3DTexture9 {
 public:
  static constexpr d3d9_kind_e k_kind = d3d9_kind_texture;
  texture_c(device_c* _device, UINT _width, UINT _height, UINT _levels, DWORD _usage, const format_info_t& _format,
            D3DPOOL _pool);
  ~texture_c() override;
  HRESULT GetDevice(IDirect3DDevice9** _device) override { return store_.GetDevice(_device); }
  DWORD GetLevelCount() override { return store_.LevelCount(); }
  HRESULT GetLevelDesc(UINT _level, D3DSURFACE_DESC* _desc) override { return store_.LevelDesc(_level, _desc); }
  HRESULT GetSurfaceLevel(UINT _level, IDirect3DSurface9** _surface) override {
    return store_.Surface(0, _level, _surface);
  }
  HRESULT LockRect(UINT _level, D3DLOCKED_RECT* _locked, const RECT* _rect, DWORD _flags) override {
    return store_.Lock(0, _level, _locked, _rect, _flags);
  }
  HRESULT UnlockRect(UINT _level) override { return store_.Unlock(0, _level); }
  texture_store_c& Store() { return store_; }

 private:
  texture_store_c store_;
};

class cube_texture_c final : public IDirect3DCubeTexture9 {
 public:
  static constexpr d3d9_kind_e k_kind = d3d9_kind_cube_texture;
  cube_texture_c(device_c* _device, UINT _edge, UINT _levels, DWORD _usage, const format_info_t& _format,
                 D3DPOOL _pool);
  ~cube_texture_c() override;
  HRESULT GetDevice(IDirect3DDevice9** _device) override { return store_.GetDevice(_device); }
  DWORD GetLevelCount() override { return store_.LevelCount(); }
  HRESULT GetLevelDesc(UINT _level, D3DSURFACE_DESC* _desc) override { return store_.LevelDesc(_level, _desc); }
  HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES _face, UINT _level, IDirect3DSurface9** _surface) override {
    return store_.Surface(_face, _level, _surface);
  }
  HRESULT LockRect(D3DCUBEMAP_FACES _face, UINT _level, D3DLOCKED_RECT* _locked, const RECT* _rect,
                   DWORD _flags) override {
    return store_.Lock(_face, _level, _locked, _rect, _flags);
  }
  HRESULT UnlockRect(D3DCUBEMAP_FACES _face, UINT _level) override { return store_.Unlock(_face, _level); }
  texture_store_c& Store() { return store_; }

 private:
  texture_store_c store_;
};

class volume_texture_c final : public IDirect3DVolumeTexture9 {
 public:
  static constexpr d3d9_kind_e k_kind = d3d9_kind_volume_texture;
  volume_texture_c(device_c* _device, UINT _width, UINT _height, UINT _depth, UINT _levels, DWORD _usage,
                   const format_info_t& _format, D3DPOOL _pool);
  ~volume_texture_c() override;
  HRESULT GetDevice(IDirect3DDevice9** _device) override { return store_.GetDevice(_device); }
  DWORD GetLevelCount() override { return store_.LevelCount(); }
  HRESULT GetLevelDesc(UINT _level, D3DVOLUME_DESC* _desc) override { return store_.VolumeDesc(_level, _desc); }
  HRESULT LockBox(UINT _level, D3DLOCKED_BOX* _locked, const D3DBOX* _box, DWORD _flags) override {
    return store_.LockBox(_level, _locked, _box, _flags);
  }
  HRESULT UnlockBox(UINT _level) override { return store_.Unlock(0, _level); }
  texture_store_c& Store() { return store_; }

 private:
  texture_store_c store_;
};

// The levels behind a texture interface, or null.
texture_store_c* StoreOf(IDirect3DBaseTexture9* _texture);

// Vertex and index buffers: a GL buffer; locks stage in memory and upload on unlock, or map GL's store (see
// WritesIntoGl).
class buffer_c {
 public:
  buffer_c(device_c* _device, UINT _length, DWORD _usage, D3DPOOL _pool);
  ~buffer_c();
  bool CreateGl();
  HRESULT Lock(UINT _offset, UINT _size, void** _data, DWORD _flags);
  HRESULT Unlock();
  // The GL buffer, with its storage made from the memory copy when no unlock has made it yet.
  GLuint Gl() {
    if (!storage_) MakeStorage(memory_.get());
    return gl_;
  }
  D3DPOOL Pool() const { return pool_; }

 private:
  // The GL storage is made by the first unlock that covers the whole buffer, in one upload (by the first lock of a
  // buffer locked into GL).
  void MakeStorage(const uint8_t* _data);
  // Static write-only buffers are locked straight into GL's store: a copy of ours would only be sent on. Dynamic ones
  // keep the copy, so that a lock never waits for draws still reading the store.
  bool WritesIntoGl() const { return (usage_ & (D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC)) == D3DUSAGE_WRITEONLY; }

  device_c* device_;
  UINT length_;
  DWORD usage_;
  D3DPOOL pool_;
  GLuint gl_ = 0;
  bool storage_ = false;
  // The bytes between Lock and Unlock. Direct3D leaves a new or discarded buffer's contents undefined, so the copy
  // is not cleared; a write-only buffer drops it after each unlock, and a static one never has it.
  std::unique_ptr<uint8_t[]> memory_;
  bool locked_ = false;
  bool mapped_ = false;  // the lock is GL's store, mapped
  UINT lock_offset_ = 0, lock_size_ = 0;
};

class vertex_buffer_c final : public IDirect3DVertexBuffer9 {
 public:
  static constexpr d3d9_kind_e k_kind = d3d9_kind_vertex_buffer;
  vertex_buffer_c(device_c* _device, UINT _length, DWORD _usage, D3DPOOL _pool);
  ~vertex_buffer_c() override;
  HRESULT GetDevice(IDirect3DDevice9** _device) override;
  HRESULT Lock(UINT _offset, UINT _size, void** _data, DWORD _flags) override {
    return buffer_.Lock(_offset, _size, _data, _flags);
  }
  HRESULT Unlock() override { return buffer_.Unlock(); }
  buffer_c& Buffer() { return buffer_; }

 private:
  device_c* device_;
  buffer_c buffer_;
};

class index_buffer_c final : public IDirect3DIndexBuffer9 {
 public:
  static constexpr d3d9_kind_e k_kind = d3d9_kind_index_buffer;
  index_buffer_c(device_c* _device, UINT _length, DWORD _usage, D3DFORMAT _format, D3DPOOL _pool);
  ~index_buffer_c() override;
  HRESULT GetDevice(IDirect3DDevice9** _device) override;
  HRESULT Lock(UINT _offset, UINT _size, void** _data, DWORD _flags) override {
    return buffer_.Lock(_offset, _size, _data, _flags);
  }
  HRESULT Unlock() override { return buffer_.Unlock(); }
  buffer_c& Buffer() { return buffer_; }
  D3DFORMAT Format() const { return format_; }

 private:
  device_c* device_;
  buffer_c buffer_;
  D3DFORMAT format_;
};

class declaration_c final : public IDirect3DVertexDeclaration9 {
 public:
  explicit declaration_c(std::vector<D3DVERTEXELEMENT9> _elements)
      : IDirect3DVertexDeclaration9(d3d9_kind_declaration), elements_(std::move(_elements)), serial_(NextSerial()) {}
  HRESULT GetDeclaration(D3DVERTEXELEMENT9* _elements, UINT* _count) override;
  const std::vector<D3DVERTEXELEMENT9>& Elements() const { return elements_; }
  // A number no other declaration of the process shares, so that layouts made from it are kept by it.
  uint64_t Serial() const { return serial_; }

 private:
  static uint64_t NextSerial() {
    static uint64_t next = 0;
    return ++next;
  }
  std::vector<D3DVERTEXELEMENT9> elements_;  // with the end marker
  uint64_t serial_;
};

template <class base_t, d3d9_kind_e kind>
class shader_c final : public base_t {
 public:
  explicit shader_c(std::vector<uint8_t> _program);
  HRESULT GetFunction(void* _data, UINT* _size) override;
  // The GLSL body of the program (empty when it has none) and the number of that body, shared by every shader of the
  // process with the same body, so that programs built from it are cached by it.
  const std::string& Body() const { return body_; }
  uint64_t Serial() const { return serial_; }

 private:
  std::vector<uint8_t> program_;
  std::string body_;
  uint64_t serial_;
};
using vertex_shader_c = shader_c<IDirect3DVertexShader9, d3d9_kind_vertex_shader>;
using pixel_shader_c = shader_c<IDirect3DPixelShader9, d3d9_kind_pixel_shader>;

class swap_chain_c final : public IDirect3DSwapChain9 {
 public:
  explicit swap_chain_c(device_c* _device) : IDirect3DSwapChain9(d3d9_kind_swap_chain), device_(_device) {}
  HRESULT Present(const RECT* _source, const RECT* _dest, HWND _window, const void* _dirty, DWORD _flags) override;
  HRESULT GetFrontBufferData(IDirect3DSurface9* _surface) override;
  HRESULT GetBackBuffer(UINT _index, D3DBACKBUFFER_TYPE _type, IDirect3DSurface9** _surface) override;

 private:
  device_c* device_;  // the device owns the chain and holds it while it lives
};

// The values a program's float uniforms hold, by location, so that a draw sends only the ones that changed.
class uniform_cache_c {
 public:
  // True (and _values remembered) when the uniform at _location does not hold _values yet.
  bool Changed(GLint _location, const float* _values, size_t _floats);

 private:
  std::vector<std::vector<float>> held_;
};

// The generated program of the fixed-function state: pre-transformed vertices, or vertices through the transforms and
// lighting.
struct ff_program_t {
  GLuint program = 0;
  UINT stages = 0;    // texture stages whose coordinates the vertex stage writes
  UINT captured = 0;  // coordinate sets the seam captures after the vertex stage
  GLint vertex_registers = -1, pixel_registers = -1;
  GLsizei vertex_register_count = 0, pixel_register_count = 0;  // the registers the program reads
  GLint viewport = -1, texture_factor = -1, fog_colour = -1, alpha_reference = -1;
  GLint world = -1, projection = -1, clip_scale = -1, clip_offset = -1;  // world: world-view and normal matrices
  GLint bump = -1, luminance = -1;
  GLint material = -1, power = -1, ambient = -1, fog = -1, texture_matrix = -1;
  GLint light_diffuse = -1, light_specular = -1, light_ambient = -1, light_position = -1, light_direction = -1,
        light_range = -1, light_attenuation = -1, light_spot = -1;
  // The products of material colours and light colours (the base: emissive + ambient material * ambient light),
  // made once a state rather than per vertex.
  GLint lit_base = -1, ambient_products = -1, diffuse_products = -1, specular_products = -1;
  uniform_cache_c held;
  // The device's state and register serials when the uniforms that do not follow the world matrices, and the
  // registers, were last sent.
  uint64_t sent_serial = ~uint64_t(0), registers_serial = ~uint64_t(0);
  // The device's transform serial when the world-view and normal matrices were last sent.
  uint64_t world_serial = ~uint64_t(0);
};
// Geometry moves this fraction of a pixel up and left so that pixel centres on an edge follow Direct3D's top-left
// fill rule.
constexpr float k_fill_bias = 1.0f / 128.0f;
// Words of the key: 0 the vertex format as an FVF code, 1-16 the stage operations and arguments, 17 coordinate sets,
// 18 texture kinds (2 bits a stage: none, 2D, cube, volume), 19 pixel flags, 20 vertex flags, 21 light types, 22
// coordinate generation, 23 transform counts (3 bits a stage) and projected stages (bit 24 + stage).
// With shaders, their serials stand for the stage they replace.
struct ff_key_t {
  std::array<DWORD, 24> words{};
  uint64_t vertex_shader = 0, pixel_shader = 0;
  // A program for the seam that captures the vertex stage's outputs; drawing programs leave unread outputs out.
  bool capture = false;
  bool operator==(const ff_key_t& _other) const {
    return words == _other.words && vertex_shader == _other.vertex_shader && pixel_shader == _other.pixel_shader &&
           capture == _other.capture;
  }
  bool operator<(const ff_key_t& _other) const {
    if (words != _other.words) return words < _other.words;
    if (vertex_shader != _other.vertex_shader) return vertex_shader < _other.vertex_shader;
    if (pixel_shader != _other.pixel_shader) return pixel_shader < _other.pixel_shader;
    return capture < _other.capture;
  }
};
enum ff_vertex_flag_e : DWORD {
  ff_lighting = 1,
  ff_normalize = 2,
  ff_local_viewer = 4,
  ff_range_fog = 8,
  ff_fog_shift = 4,       // 2 bits: fog mode computed per vertex
  ff_sources_shift = 6,   // 2 bits each: diffuse, specular, ambient, emissive source
  ff_weights_shift = 14,  // 2 bits: blend weights read from the vertex
  ff_blend = 1 << 16,
  ff_indexed = 1 << 17,
  ff_grey = 1 << 18,  // every colour lighting reads is grey: one channel is lit for all three
};
// Pixel flags beyond the alpha test (bits 0-4), flat shading (5), specular (6), fog (7) and the stage count (8-11).
enum ff_pixel_flag_e : DWORD {
  ff_pixel_fog_shift = 12,  // 2 bits: fog mode computed per pixel
  ff_w_fog = 1 << 14,       // pixel fog from w rather than depth
};
constexpr UINT k_palette_size = 256;
// The texture unit left active between draws: above the eight the stages sample.
constexpr UINT k_spare_unit = 15;
// A shader's GLSL body takes the place of the generated stage it replaces (empty bodies: none). A vertex body reads
// the attributes of the fixed-function locations and the registers vec4 vc[256], writes gl_Position in Direct3D's
// clip space, v_diffuse, v_specular and v_coord0-7; a pixel body reads those, the registers vec4 pc[32] and the
// samplers s0-s7 it declares, and writes o_colour.
// The arguments a stage operation reads: bit 0 for argument 0, bit 1 for argument 1, bit 2 for argument 2.
DWORD StageArgumentsRead(DWORD _op);
bool BuildFfProgram(const ff_key_t& _key, ff_program_t* _program, std::string* _error,
                    const std::string& _vertex_body = {}, const std::string& _pixel_body = {});
// The programs of released devices by key, kept for the next device on the process's one context; and how many
// programs the process has built.
std::map<ff_key_t, ff_program_t>& ProgramPool();
uint64_t& ProgramsBuilt();

class device_c final : public IDirect3DDevice9 {
 public:
  device_c(DWORD _behaviour, const D3DCAPS9& _caps);
  ~device_c() override;
  // Makes the back buffer, front copy and depth buffer of the parameters; false with the reason set.
  bool CreateChain(const D3DPRESENT_PARAMETERS& _parameters);

  HRESULT TestCooperativeLevel() override;
  HRESULT EvictManagedResources() override { return S_OK; }
  HRESULT GetDeviceCaps(D3DCAPS9* _caps) override;
  HRESULT GetSwapChain(UINT _index, IDirect3DSwapChain9** _chain) override;
  HRESULT Reset(D3DPRESENT_PARAMETERS* _parameters) override;
  HRESULT Present(const RECT* _source, const RECT* _dest, HWND _window, const void* _dirty) override;
  HRESULT GetBackBuffer(UINT _chain, UINT _index, D3DBACKBUFFER_TYPE _type, IDirect3DSurface9** _surface) override;
  void SetGammaRamp(UINT _chain, DWORD _flags, const D3DGAMMARAMP* _ramp) override;
  void GetGammaRamp(UINT _chain, D3DGAMMARAMP* _ramp) override;

  HRESULT CreateTexture(UINT _width, UINT _height, UINT _levels, DWORD _usage, D3DFORMAT _format, D3DPOOL _pool,
                        IDirect3DTexture9** _texture, HANDLE* _shared) override;
  HRESULT CreateCubeTexture(UINT _edge, UINT _levels, DWORD _usage, D3DFORMAT _format, D3DPOOL _pool,
                            IDirect3DCubeTexture9** _texture, HANDLE* _shared) override;
  HRESULT CreateVolumeTexture(UINT _width, UINT _height, UINT _depth, UINT _levels, DWORD _usage, D3DFORMAT _format,
                              D3DPOOL _pool, IDirect3DVolumeTexture9** _texture, HANDLE* _shared) override;
  HRESULT CreateVertexBuffer(UINT _length, DWORD _usage, DWORD _fvf, D3DPOOL _pool, IDirect3DVertexBuffer9** _buffer,
                             HANDLE* _shared) override;
  HRESULT CreateIndexBuffer(UINT _length, DWORD _usage, D3DFORMAT _format, D3DPOOL _pool,
                            IDirect3DIndexBuffer9** _buffer, HANDLE* _shared) override;
  HRESULT CreateRenderTarget(UINT _width, UINT _height, D3DFORMAT _format, D3DMULTISAMPLE_TYPE _samples, DWORD _quality,
                             BOOL _lockable, IDirect3DSurface9** _surface, HANDLE* _shared) override;
  HRESULT CreateOffscreenPlainSurface(UINT _width, UINT _height, D3DFORMAT _format, D3DPOOL _pool,
                                      IDirect3DSurface9** _surface, HANDLE* _shared) override;
  HRESULT StretchRect(IDirect3DSurface9* _source, const RECT* _source_rect, IDirect3DSurface9* _dest,
                      const RECT* _dest_rect, DWORD _filter) override;
  HRESULT GetFrontBufferData(UINT _chain, IDirect3DSurface9* _surface) override;

  HRESULT SetRenderTarget(DWORD _index, IDirect3DSurface9* _surface) override;
  HRESULT GetRenderTarget(DWORD _index, IDirect3DSurface9** _surface) override;
  HRESULT GetDepthStencilSurface(IDirect3DSurface9** _surface) override;
  HRESULT BeginScene() override;
  HRESULT EndScene() override;
  HRESULT Clear(DWORD _count, const void* _rects, DWORD _flags, D3DCOLOR _colour, float _z, DWORD _stencil) override;
  HRESULT SetTransform(D3DTRANSFORMSTATETYPE _state, const D3DMATRIX* _matrix) override;
  HRESULT GetTransform(D3DTRANSFORMSTATETYPE _state, D3DMATRIX* _matrix) override;
  HRESULT SetViewport(const D3DVIEWPORT9* _viewport) override;
  HRESULT GetViewport(D3DVIEWPORT9* _viewport) override;
  HRESULT SetMaterial(const D3DMATERIAL9* _material) override;
  HRESULT SetLight(DWORD _index, const D3DLIGHT9* _light) override;
  HRESULT LightEnable(DWORD _index, BOOL _enable) override;
  HRESULT SetRenderState(D3DRENDERSTATETYPE _state, DWORD _value) override;
  HRESULT GetRenderState(D3DRENDERSTATETYPE _state, DWORD* _value) override;
  HRESULT SetTexture(DWORD _stage, IDirect3DBaseTexture9* _texture) override;
  HRESULT SetTextureStageState(DWORD _stage, D3DTEXTURESTAGESTATETYPE _state, DWORD _value) override;
  HRESULT SetSamplerState(DWORD _sampler, D3DSAMPLERSTATETYPE _state, DWORD _value) override;
  HRESULT SetPaletteEntries(UINT _palette, const PALETTEENTRY* _entries) override;
  HRESULT SetCurrentTexturePalette(UINT _palette) override;
  HRESULT SetSoftwareVertexProcessing(BOOL _software) override;
  BOOL GetSoftwareVertexProcessing() override { return software_; }

  HRESULT DrawPrimitive(D3DPRIMITIVETYPE _type, UINT _start_vertex, UINT _count) override;
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE _type, INT _base_vertex, UINT _min_index, UINT _vertices,
                               UINT _start_index, UINT _count) override;
  HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE _type, UINT _count, const void* _data, UINT _stride) override;
  HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE _type, UINT _min_index, UINT _vertices, UINT _count,
                                 const void* _indices, D3DFORMAT _index_format, const void* _data,
                                 UINT _stride) override;

  HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* _elements,
                                  IDirect3DVertexDeclaration9** _declaration) override;
  HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* _declaration) override;
  HRESULT SetFVF(DWORD _fvf) override;
  HRESULT CreateVertexShader(const DWORD* _program, IDirect3DVertexShader9** _shader) override;
  HRESULT SetVertexShader(IDirect3DVertexShader9* _shader) override;
  HRESULT SetVertexShaderConstantF(UINT _register, const float* _data, UINT _count) override;
  HRESULT CreatePixelShader(const DWORD* _program, IDirect3DPixelShader9** _shader) override;
  HRESULT SetPixelShader(IDirect3DPixelShader9* _shader) override;
  HRESULT SetPixelShaderConstantF(UINT _register, const float* _data, UINT _count) override;
  HRESULT SetStreamSource(UINT _stream, IDirect3DVertexBuffer9* _buffer, UINT _offset, UINT _stride) override;
  HRESULT SetIndices(IDirect3DIndexBuffer9* _buffer) override;

  // Used by the resources and the seam.
  void AddDefaultPool(int _delta) { default_pool_live_ += _delta; }
  const PALETTEENTRY* CurrentPalette() const { return palettes_[current_palette_ & 255].data(); }
  const D3DCAPS9& Caps() const { return caps_; }
  void ForgetBound(d3d9_com::IUnknown* _object);
  void ForgetGlState() {
    held_.valid = false;
    held_.vertex_array = false;
    held_.index_buffer = 0;
  }
  // Counts the changes of what the draws bind and set beyond the program and its uniforms: the textures (their
  // contents too), sampler states, render target, viewport and the render states of the raster, depth, stencil,
  // blend and colour-mask states.
  void TouchDrawState() { ++draw_serial_; }

  struct seam_t {
    enum loss_e { loss_none, loss_lost, loss_resettable } loss = loss_none;
    int still_drawing = 0;
    int calls[d3d9_test::call_count] = {};
    d3d9_test::draw_t last_draw;
    int program_hits = 0;
    int program_switches = 0;
    // Off unless a test asks: the distinct (program, draw state) pairs drawn, each a shader variant a software
    // rasteriser compiles at that first draw.
    bool count_draw_states = false;
    std::set<std::vector<DWORD>> draw_states;
    bool grey_lighting = true;  // off: grey lighting is worked out channel by channel like any other
  } seam;
  DWORD render_states[k_d3d_render_state_count] = {};
  DWORD sampler_states[16][k_d3d_sampler_state_count] = {};
  DWORD stage_states[8][k_d3d_stage_state_count] = {};
  IDirect3DBaseTexture9* textures[8] = {};
  D3DVIEWPORT9 viewport{};
  D3DLIGHT9 lights[8]{};
  bool light_enabled[8] = {};
  D3DMATERIAL9 material{};
  // By transform state: the view, projection and texture matrices at their numbers, world matrix i at 256 + i.
  static constexpr DWORD k_transform_states = 512;
  std::vector<D3DMATRIX> transforms;
  DWORD fvf = 0;
  IDirect3DVertexDeclaration9* declaration = nullptr;
  IDirect3DVertexShader9* vertex_shader = nullptr;
  IDirect3DPixelShader9* pixel_shader = nullptr;
  std::vector<float> vertex_constants = std::vector<float>(256 * 4);
  std::vector<float> pixel_constants = std::vector<float>(32 * 4);
  IDirect3DVertexBuffer9* stream = nullptr;
  UINT stream_offset = 0, stream_stride = 0;
  IDirect3DIndexBuffer9* indices = nullptr;
  surface_c* render_target = nullptr;
  surface_c* back_buffer = nullptr;
  surface_c* depth = nullptr;
  gl_target_t front;
  // The ramp the present pass applies to the window, null for the identity (an exact copy).
  const D3DGAMMARAMP* PresentRamp() const { return IsIdentityRamp(gamma_) ? nullptr : &gamma_; }
  UINT width = 0, height = 0;
  D3DFORMAT back_format = D3DFMT_X8R8G8B8;
  // Where presents show: the parameters' device window, else the focus window; and whether they wait for the refresh.
  HWND focus_window = nullptr, present_window = nullptr;
  bool present_waits = true;

  // Binds the current render target's framebuffer; the draws' held state is forgotten.
  void BindTarget();
  // The vertex stage of the current states on vertices in memory, captured per vertex as GL position, diffuse,
  // specular and the coordinates of _stages stages; false when the format or the program fails.
  bool RunVertexStage(const void* _vertices, UINT _count, UINT _stride, std::vector<float>* _out, UINT* _stages);
  size_t ProgramCount() const { return programs_.size(); }
  // For the seam: notes the pair of the program and the draw state a draw is about to use.
  void NoteDrawState(const ff_program_t& _program);
  // For the seam: grey lighting in one channel, or in three like other colours; the next draw keys its program anew.
  void SetGreyLighting(bool _on) {
    seam.grey_lighting = _on;
    TouchKey();
  }
  // The step from Direct3D's clip space to GL's of the last draw that transformed vertices: gl = c * scale + c.w *
  // offset.
  std::array<float, 4> clip_scale{1, 1, 1, 1}, clip_offset{};
  // Reads the render target's pixels (blue, green, red, alpha, rows top first).
  bool ReadTarget(surface_c* _surface, const RECT& _rect, uint8_t* _out, UINT _pitch);

 private:
  void DefaultStates();
  void ReleaseChain();
  bool Lost() const { return seam.loss != seam_t::loss_none; }
  HRESULT Draw(D3DPRIMITIVETYPE _type, UINT _count, const void* _vertices, UINT _vertex_bytes, UINT _stride,
               GLuint _buffer, size_t _buffer_offset, const void* _indices, GLenum _index_type, GLuint _index_buffer,
               size_t _index_offset, GLint _base_vertex);
  // Attribute locations of the generated programs.
  enum attribute_e : GLuint {
    k_position = 0,
    k_diffuse = 1,
    k_specular = 2,
    k_tex0 = 3,
    k_normal = 11,
    k_weights = 12,
    k_indices = 13,
    k_attribute_count = 14
  };
  struct vertex_layout_t;
  // False for vertex formats the fixed-function path cannot draw.
  bool VertexLayout(vertex_layout_t* _layout) const;
  // The layout of the current declaration or FVF code, made again when either changes; null when it cannot be drawn.
  const vertex_layout_t* CurrentLayout();
  // Its slow path, apart so that draws of one layout take the check alone.
  void MakeLayout(const std::array<uint64_t, 2>& _source);
  bool ApplyFfState(DWORD _fvf, ff_program_t** _program);
  // Binds the textures and samplers of the first _stages stages and sets the target, viewport, raster, depth,
  // stencil, blend and colour-mask states GL holds for draws.
  void ApplyDrawState(UINT _stages);
  // Makes the key of the states and the vertex format, and finds or builds its program as the last one.
  bool FindFfProgram(DWORD _fvf);
  // Points the attributes at the buffer in the current layout, unless the last draw's layout and place were these.
  void BindVertices(GLuint _buffer, size_t _offset, UINT _stride);
  void PointAttributes(GLuint _buffer, size_t _offset, UINT _stride);
  // The uniforms that follow the world matrices, and the others.
  void SetWorldUniforms(ff_program_t& _program, const ff_key_t& _key);
  // The world-view matrices of vertex blending into the palette's buffer.
  void SendBlendPalette(DWORD _vertex_flags);
  void SetVertexUniforms(ff_program_t& _program, const ff_key_t& _key);
  void SendUniforms(ff_program_t& _program);
  void SendRegisters(ff_program_t& _program);
  // Count the changes of the states that uniforms other than the world matrices and the registers are made from, of
  // those the program key is made from, of the registers, and of those the first two are.
  void TouchUniforms() { ++state_serial_; }
  void TouchKey() { ++key_serial_; }
  void TouchRegisters() { ++registers_serial_; }
  void Touch() {
    TouchUniforms();
    TouchKey();
  }
  const D3DMATRIX& TransformOf(DWORD _state) const { return transforms[_state]; }
  // The depth renderbuffer that goes with the render target (0 for none).
  GLuint TargetDepth() const;

  DWORD behaviour_;
  D3DCAPS9 caps_;
  bool software_ = false;
  int default_pool_live_ = 0;
  swap_chain_c* chain_ = nullptr;
  D3DGAMMARAMP gamma_{};
  std::vector<std::array<PALETTEENTRY, 256>> palettes_ = std::vector<std::array<PALETTEENTRY, 256>>(256);
  UINT current_palette_ = 0;
  GLuint vao_ = 0;
  GLuint stream_buffer_ = 0;
  GLuint index_stream_buffer_ = 0;
  GLuint samplers_[8] = {};
  // The GL state the draws left, so that a draw sends only what changed. Whatever else sets that state (clears,
  // copies, presents, GL calls of others between frames) makes it forgotten.
  struct held_state_t {
    bool valid = false;
    bool vertex_array = false;  // ours is bound
    GLuint index_buffer = 0;    // bound to our vertex array (0: not known)
    GLuint program = 0;
    // Render target, its depth buffer, its size and the viewport: the framebuffer, GL viewport and scissor.
    std::array<size_t, 8> target{};
    // Per stage: the target and name bound to its unit, and its sampler object.
    std::array<std::array<GLuint, 2>, 8> textures{};
    std::array<GLuint, 8> samplers{};
    std::array<GLuint, 2> raster{}, depth{};
    std::array<GLuint, 12> stencil{};
    std::array<GLuint, 3> blend{};
    std::array<GLuint, 1> colour_mask{};
    // Per attribute of our vertex array: size (0: disabled), type, normalised, stride, buffer, offset. Only the
    // release of a vertex buffer makes them forgotten: GL may give its name to the next buffer.
    bool attributes_valid = false;
    std::array<std::array<size_t, 6>, k_attribute_count> attributes{};
    // True (and _now held) when the state differs from what GL holds.
    template <class state_t>
    static bool Changed(bool _valid, state_t& _held, const state_t& _now) {
      if (_valid && _held == _now) return false;
      _held = _now;
      return true;
    }
    template <class state_t>
    bool Changed(state_t& _held, const state_t& _now) {
      return Changed(valid, _held, _now);
    }
  } held_;
  // The sampler states each sampler object's parameters were made from (all ones: not made yet).
  std::array<DWORD, 7> sampler_held_[8];
  GLuint blend_buffer_ = 0;
  std::map<ff_key_t, ff_program_t> programs_;
  // The program of the last draw and its key: runs of draws in one state skip the search.
  ff_key_t last_key_;
  ff_program_t* last_program_ = nullptr;
  // The counts of Touch and TouchKey, and the key count the last program was found at.
  uint64_t state_serial_ = 0, key_serial_ = 0, keyed_serial_ = 0;
  bool capturing_ = false;  // RunVertexStage's draw: its program captures the outputs
  uint64_t registers_serial_ = 0;
  uint64_t transform_serial_ = 0;  // counts the changes of the transforms
  // The draw-state count and stage count the held state was last made at.
  uint64_t draw_serial_ = 0, drawn_serial_ = 0;
  UINT drawn_stages_ = 0;
  uint64_t vertex_shader_serial_ = 0, pixel_shader_serial_ = 0;  // of the shaders set
  std::unique_ptr<vertex_layout_t> layout_;
  bool layout_drawable_ = false;
  std::array<uint64_t, 2> layout_source_{};   // declaration serial, FVF code
  std::array<uint64_t, 5> vertices_bound_{};  // the layout source, buffer, offset and stride of the attributes
  // The lights in camera space as the programs take them, and what they were made from.
  struct camera_lights_t {
    bool valid = false;
    D3DLIGHT9 lights[8];
    D3DMATRIX view;
    D3DCOLORVALUE diffuse[8], specular[8], ambient[8];
    float position[8][3], direction[8][3], attenuation[8][3], spot[8][3], range[8];
  } camera_lights_;
};

}  // namespace d3d9_detail
