// The state cache of d3d_setup_c: plain and compound setters, shader constants by name and the defaults.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "core/vector_functions.h"
#include "d3d9/d3d_setup.h"
#include "image/color.h"

namespace {

// Render and texture stage states take 32-bit integers, so float settings travel as their bit
// pattern: 1.0f goes out as 0x3F800000. memcpy copies the bits without the aliasing trouble of a
// pointer cast.
uint32_t FloatBits(float _f) {
  uint32_t bits;
  std::memcpy(&bits, &_f, 4);
  return bits;
}

D3DCOLORVALUE Colour(const vector3_c& _c, float _a) { return {_c.x, _c.y, _c.z, _a}; }

// Compares and stores any cached record word by word.
template <class T>
bool Changed(T& _copy, const T& _value) {
  // The comparison is by bytes, so T must be trivially copyable and any padding has to be filled
  // the same way each time. 0.0f and -0.0f count as different, which costs only a repeated device
  // call; a NaN with the same bits counts as unchanged.
  if (std::memcmp(&_copy, &_value, sizeof(T)) == 0) return false;
  std::memcpy(&_copy, &_value, sizeof(T));
  return true;
}

D3DMATRIX ToD3d(const matrix4x4_c& _m) {
  D3DMATRIX d;
  std::memcpy(d.m, _m.m, sizeof(d.m));
  return d;
}

// The 4x4 widening (last column 0, 0, 0, 1) written straight into the device's record.
D3DMATRIX ToD3d(const matrix4x3_c& _m) {
  D3DMATRIX d;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 3; ++j) d.m[i][j] = _m.m[i][j];
    // Row 3 holds the translation, so it alone gets the 1; the three axis rows get 0 and leave w
    // untouched.
    d.m[i][3] = i == 3 ? 1.0f : 0.0f;
  }
  return d;
}

}  // namespace

// Each k_states_ table runs parallel to its k_defaults_ table and to the cached render_states_
// copies, and one slot number indexes all three. Inserting or moving an entry in one of them alone
// would send values to the wrong state.
const D3DRENDERSTATETYPE d3d_setup_c::k_states_a[k_group_a] = {D3DRS_CULLMODE, D3DRS_FOGENABLE, D3DRS_FOGCOLOR,
                                                               D3DRS_CLIPPING};
const D3DRENDERSTATETYPE d3d_setup_c::k_states_b[k_group_b] = {
    D3DRS_SPECULARENABLE, D3DRS_FOGSTART,         D3DRS_FOGEND,      D3DRS_FOGDENSITY,
    D3DRS_RANGEFOGENABLE, D3DRS_LIGHTING,         D3DRS_AMBIENT,     D3DRS_FOGVERTEXMODE,
    D3DRS_COLORVERTEX,    D3DRS_NORMALIZENORMALS, D3DRS_VERTEXBLEND, D3DRS_INDEXEDVERTEXBLENDENABLE};
const D3DRENDERSTATETYPE d3d_setup_c::k_states_c[k_group_c] = {D3DRS_ZENABLE,          D3DRS_FILLMODE,
                                                               D3DRS_SHADEMODE,        D3DRS_ZWRITEENABLE,
                                                               D3DRS_ALPHATESTENABLE,  D3DRS_SRCBLEND,
                                                               D3DRS_DESTBLEND,        D3DRS_ZFUNC,
                                                               D3DRS_ALPHAREF,         D3DRS_ALPHAFUNC,
                                                               D3DRS_ALPHABLENDENABLE, D3DRS_STENCILENABLE,
                                                               D3DRS_STENCILFAIL,      D3DRS_STENCILZFAIL,
                                                               D3DRS_STENCILPASS,      D3DRS_STENCILFUNC,
                                                               D3DRS_STENCILREF,       D3DRS_STENCILMASK,
                                                               D3DRS_STENCILWRITEMASK, D3DRS_COLORWRITEENABLE,
                                                               D3DRS_BLENDOP,          D3DRS_TWOSIDEDSTENCILMODE,
                                                               D3DRS_CCW_STENCILFAIL,  D3DRS_CCW_STENCILZFAIL,
                                                               D3DRS_CCW_STENCILPASS,  D3DRS_CCW_STENCILFUNC};
const D3DRENDERSTATETYPE d3d_setup_c::k_states_d[k_group_d] = {D3DRS_TEXTUREFACTOR};
const uint32_t d3d_setup_c::k_defaults_a[k_group_a] = {D3DCULL_CCW, 0, 0, 1};
// Slots 5 and 8 are the two ones: lighting and vertex colours start enabled. The zeros for fog
// start, end and density are float bit patterns and read as 0.0f.
const uint32_t d3d_setup_c::k_defaults_b[k_group_b] = {0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0};
// The 15 in slot 19 is the colour write mask with all four channel bits set, 1 + 2 + 4 + 8. Both
// stencil masks start with every bit set, and SetStencil relies on that because it does not touch
// them.
const uint32_t d3d_setup_c::k_defaults_c[k_group_c] = {1,
                                                       D3DFILL_SOLID,
                                                       D3DSHADE_GOURAUD,
                                                       1,
                                                       0,
                                                       D3DBLEND_ONE,
                                                       D3DBLEND_ZERO,
                                                       D3DCMP_LESSEQUAL,
                                                       0,
                                                       D3DCMP_ALWAYS,
                                                       0,
                                                       0,
                                                       D3DSTENCILOP_KEEP,
                                                       D3DSTENCILOP_KEEP,
                                                       D3DSTENCILOP_KEEP,
                                                       D3DCMP_ALWAYS,
                                                       0,
                                                       0xFFFFFFFF,
                                                       0xFFFFFFFF,
                                                       15,
                                                       D3DBLENDOP_ADD,
                                                       0,
                                                       D3DSTENCILOP_KEEP,
                                                       D3DSTENCILOP_KEEP,
                                                       D3DSTENCILOP_KEEP,
                                                       D3DCMP_ALWAYS};
const uint32_t d3d_setup_c::k_defaults_d[k_group_d] = {0xFFFFFFFF};
const D3DSAMPLERSTATETYPE d3d_setup_c::k_sampler_states[k_sampler_slots] = {
    D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV, D3DSAMP_ADDRESSW, D3DSAMP_MAGFILTER, D3DSAMP_MINFILTER, D3DSAMP_MIPFILTER};
const D3DTEXTURESTAGESTATETYPE d3d_setup_c::k_stage_states[k_stage_slots] = {
    D3DTSS_COLOROP,      D3DTSS_COLORARG1,    D3DTSS_COLORARG2,     D3DTSS_ALPHAOP,
    D3DTSS_ALPHAARG1,    D3DTSS_ALPHAARG2,    D3DTSS_BUMPENVMAT00,  D3DTSS_BUMPENVMAT01,
    D3DTSS_BUMPENVMAT10, D3DTSS_BUMPENVMAT11, D3DTSS_TEXCOORDINDEX, D3DTSS_TEXTURETRANSFORMFLAGS,
    D3DTSS_COLORARG0,    D3DTSS_ALPHAARG0};

namespace {

// These values index k_stage_states, the cached stage_states and the default list in
// ResetTextureStages, so all of them must keep one order. The argument 0 slots stand last, at 12
// and 13, apart from arguments 1 and 2.
enum stage_slot_e {
  k_ts_color_op,
  k_ts_color_arg1,
  k_ts_color_arg2,
  k_ts_alpha_op,
  k_ts_alpha_arg1,
  k_ts_alpha_arg2,
  k_ts_bump_00,
  k_ts_bump_01,
  k_ts_bump_10,
  k_ts_bump_11,
  k_ts_coordinate_index,
  k_ts_transform_flags,
  k_ts_color_arg0,
  k_ts_alpha_arg0,
};
// The order must match k_sampler_states and the default list in ResetSamplers: three address
// modes, then the magnification, minification and mip filters.
enum sampler_slot_e {
  k_ss_address_u,
  k_ss_address_v,
  k_ss_address_w,
  k_ss_mag_filter,
  k_ss_min_filter,
  k_ss_mip_filter
};

}  // namespace

// ---- plain cached setters

void d3d_setup_c::SetViewport(int _x, int _y, int _width, int _height) {
  // The depth range is fixed at 0 to 1 and takes part in the comparison as a constant, so only the
  // rectangle decides whether a call goes out.
  const D3DVIEWPORT9 v{DWORD(_x), DWORD(_y), DWORD(_width), DWORD(_height), 0.0f, 1.0f};
  if (Changed(cache.viewport, v)) device->SetViewport(&v);
}

// For state that SetMaterialStates also sets. A real change clears material_states_current, so the
// next block is sent through the setters again instead of being skipped as already in place. A
// setter for such state that used plain Changed would let a later identical block be skipped while
// the device holds something else.
template <class T>
bool d3d_setup_c::ChangedCovered(T& _copy, const T& _value) {
  if (!Changed(_copy, _value)) return false;
  cache.material_states_current = 0;
  return true;
}

void d3d_setup_c::SetRenderTarget(IDirect3DSurface9* _surface) {
  if (ChangedCovered(cache.render_target, _surface)) device->SetRenderTarget(0, _surface);
}

void d3d_setup_c::SetRenderTarget(IDirect3DSurface9* _surface, bool _red, bool _green, bool _blue, bool _alpha) {
  SetRenderTarget(_surface);
  // One bit per channel: red and blue alone give 1 + 4 = 5. The mask is a cached render state of
  // its own, so it stays in force when the one-argument SetRenderTarget later switches surfaces.
  SetRenderStateC(k_rs_color_write_enable,
                  (_red ? 1u : 0u) | (_green ? 2u : 0u) | (_blue ? 4u : 0u) | (_alpha ? 8u : 0u));
}

void d3d_setup_c::SetLight(int _index, D3DLIGHTTYPE _type, const vector3_c& _diffuse, const vector3_c& _specular,
                           const vector3_c& _position, const vector3_c& _direction, float _range, float _falloff,
                           float _attenuation0, float _attenuation1, float _attenuation2, float _theta, float _phi) {
  // The cache tracks light indices 0 to 7; any other index is ignored without a device call.
  if (_index < 0 || _index > 7) return;
  D3DLIGHT9 l;
  // Clearing the whole record first gives every byte a known value, which the byte comparison in
  // Changed depends on.
  std::memset(&l, 0, sizeof(l));
  l.Type = _type;
  l.Diffuse = Colour(_diffuse, 0.0f);
  l.Specular = Colour(_specular, 0.0f);
  l.Ambient = {0.0f, 0.0f, 0.0f, 0.0f};
  l.Position = {_position.x, _position.y, _position.z};
  l.Direction = {_direction.x, _direction.y, _direction.z};
  l.Range = _range;
  l.Falloff = _falloff;
  l.Attenuation0 = _attenuation0;
  l.Attenuation1 = _attenuation1;
  l.Attenuation2 = _attenuation2;
  l.Theta = _theta;
  l.Phi = _phi;
  if (Changed(cache.lights[_index], l)) device->SetLight(DWORD(_index), &l);
}

void d3d_setup_c::EnableLight(int _index, bool _enable) {
  if (_index < 0 || _index > 7) return;
  if (Changed(cache.light_enables[_index], uint32_t(_enable ? 1 : 0))) device->LightEnable(DWORD(_index), _enable);
}

void d3d_setup_c::SetMaterial(const vector3_c& _emissive, const vector3_c& _ambient, const vector3_c& _diffuse,
                              const vector3_c& _specular, float _power, float _alpha) {
  D3DMATERIAL9 m;
  std::memset(&m, 0, sizeof(m));
  m.Diffuse = Colour(_diffuse, _alpha);
  m.Ambient = Colour(_ambient, 0.0f);
  m.Emissive = Colour(_emissive, 0.0f);
  // Specular colour and power are stored only when both have an effect; otherwise both stay 0. A
  // black specular with power 20 therefore compares equal to one with power 0, and switching
  // between them causes no device call.
  const bool shiny = std::fabs(_specular.x) >= FLT_EPSILON || std::fabs(_specular.y) >= FLT_EPSILON ||
                     std::fabs(_specular.z) >= FLT_EPSILON;
  if (shiny && _power > 0.0f) {
    m.Specular = Colour(_specular, 0.0f);
    m.Power = _power;
  }
  if (ChangedCovered(cache.material, m)) device->SetMaterial(&m);
}

void d3d_setup_c::SetTexture(int _stage, IDirect3DBaseTexture9* _texture) {
  if (_stage < 0 || _stage >= k_stages) return;
  // Textures are compared by address. Writing new contents into the bound texture is not a change
  // here, and null unbinds the stage.
  if (ChangedCovered(cache.textures[_stage], _texture)) device->SetTexture(DWORD(_stage), _texture);
}

// _slot is a sampler_slot_e value, not a Direct3D constant; k_sampler_states translates it.
// Out-of-range samplers and slots are ignored before they can index the cache.
void d3d_setup_c::SetSamplerState(int _sampler, int _slot, uint32_t _value) {
  if (_sampler < 0 || _sampler >= k_samplers || _slot < 0 || _slot >= k_sampler_slots) return;
  if (ChangedCovered(cache.sampler_states[_sampler][_slot], _value))
    device->SetSamplerState(DWORD(_sampler), k_sampler_states[_slot], _value);
}

void d3d_setup_c::SetTextureStageState(int _stage, int _slot, uint32_t _value) {
  if (_stage < 0 || _stage >= k_stages || _slot < 0 || _slot >= k_stage_slots) return;
  if (ChangedCovered(cache.stage_states[_stage][_slot], _value))
    device->SetTextureStageState(DWORD(_stage), k_stage_states[_slot], _value);
}

// The four group setters end here after checking their slot. _copy must be the cached entry that
// belongs to _state, since it alone decides whether the device is called.
void d3d_setup_c::SetRenderState(uint32_t* _copy, D3DRENDERSTATETYPE _state, uint32_t _value) {
  if (ChangedCovered(*_copy, _value)) device->SetRenderState(_state, _value);
}

void d3d_setup_c::SetRenderStateA(int _slot, uint32_t _value) {
  if (_slot >= 0 && _slot < k_group_a) SetRenderState(&cache.render_states_a[_slot], k_states_a[_slot], _value);
}

void d3d_setup_c::SetRenderStateB(int _slot, uint32_t _value) {
  if (_slot >= 0 && _slot < k_group_b) SetRenderState(&cache.render_states_b[_slot], k_states_b[_slot], _value);
}

void d3d_setup_c::SetRenderStateC(int _slot, uint32_t _value) {
  if (_slot >= 0 && _slot < k_group_c) SetRenderState(&cache.render_states_c[_slot], k_states_c[_slot], _value);
}

void d3d_setup_c::SetRenderStateD(int _slot, uint32_t _value) {
  if (_slot >= 0 && _slot < k_group_d) SetRenderState(&cache.render_states_d[_slot], k_states_d[_slot], _value);
}

void d3d_setup_c::SetStreams(IDirect3DIndexBuffer9* _indices, IDirect3DVertexBuffer9* _vertices, uint32_t _stride) {
  // Buffer and stride form one binding: the same buffer with a new stride must be sent again, or
  // vertices would be read at the old spacing. The index buffer is checked separately.
  if (cache.stream != _vertices || cache.stream_stride != _stride) {
    device->SetStreamSource(0, _vertices, 0, _stride);
    cache.stream = _vertices;
    cache.stream_stride = _stride;
  }
  if (Changed(cache.indices, _indices)) device->SetIndices(_indices);
}

void d3d_setup_c::SetSoftwareVertexProcessing(bool _software) {
  // Only a mixed device can switch; the copy is kept on every kind.
  if (Changed(cache.software_vertex_processing, uint32_t(_software ? 1 : 0)) && vertex_processing == k_mixed)
    device->SetSoftwareVertexProcessing(_software);
}

// A vertex format code and a declaration replace each other on the device, so the cache holds at
// most one of them. Setting a code clears the cached declaration; returning to that same
// declaration later then counts as a change and is sent.
void d3d_setup_c::SetFVF(uint32_t _code) {
  if (cache.fvf != _code || cache.declaration != nullptr) device->SetFVF(_code);
  cache.fvf = _code;
  cache.declaration = nullptr;
}

void d3d_setup_c::SetVertexDeclaration(IDirect3DVertexDeclaration9* _declaration) {
  // A nonzero cached code means the device is still using a format code, so the declaration has to
  // be sent even if its pointer matches the cached one.
  if (cache.declaration != _declaration || cache.fvf != 0) device->SetVertexDeclaration(_declaration);
  cache.declaration = _declaration;
  cache.fvf = 0;
}

// Shaders, streams, lights and the viewport use plain Changed: SetMaterialStates does not set
// them, so changing them leaves its record valid.
void d3d_setup_c::SetVertexShader(IDirect3DVertexShader9* _shader) {
  if (Changed(cache.vertex_shader, _shader)) device->SetVertexShader(_shader);
}

void d3d_setup_c::SetPixelShader(IDirect3DPixelShader9* _shader) {
  if (Changed(cache.pixel_shader, _shader)) device->SetPixelShader(_shader);
}

void d3d_setup_c::SetPixelShader(int _builtin) {
  // Index 0 and out-of-range numbers select no pixel shader, which returns pixel processing to the
  // texture stages.
  SetPixelShader(_builtin > 0 && _builtin < k_builtin_pixel_shader_count ? pixel_shaders[_builtin] : nullptr);
}

// ---- uncached

void d3d_setup_c::SetProjection(const matrix4x4_c& _projection) {
  // Transforms have no cached copy and reach the device on every call. SetMaterialStates has to
  // allow for this when it decides whether a block can be skipped.
  const D3DMATRIX m = ToD3d(_projection);
  device->SetTransform(D3DTS_PROJECTION, &m);
}

void d3d_setup_c::SetWorldMatrix(int _index, const matrix4x3_c& _matrix) {
  // Direct3D reserves 256 world matrices, and D3DTS_WORLDMATRIX adds 256 to the index. A larger
  // index would name a transform outside that block.
  if (_index < 0 || _index > 255) return;
  const D3DMATRIX m = ToD3d(_matrix);
  device->SetTransform(D3DTS_WORLDMATRIX(UINT(_index)), &m);
}

void d3d_setup_c::SetTextureMatrix(int _stage, const matrix4x3_c& _matrix) {
  if (_stage < 0 || _stage >= k_stages) return;
  const D3DMATRIX m = ToD3d(_matrix);
  device->SetTransform(D3DTRANSFORMSTATETYPE(D3DTS_TEXTURE0 + _stage), &m);
}

// Looks a top-level constant up by name and returns its first register, or -1 if the table, the
// name or its description is missing. The senders treat -1 as nothing to send, so a constant the
// shader does not have is skipped quietly.
int d3d_setup_c::ConstantRegister(ID3DXConstantTable* _table, const char* _name) {
  if (!_table) return -1;
  D3DXHANDLE handle = _table->GetConstantByName(nullptr, _name);
  if (!handle) return -1;
  D3DXCONSTANT_DESC desc;
  // On input this is the room in desc, one record; the call overwrites it with the number of
  // descriptions returned.
  UINT count = 1;
  if (FAILED(_table->GetConstantDesc(handle, &desc, &count))) return -1;
  return int(desc.RegisterIndex);
}

// _shader only selects the table in which the name is looked up; the shader is not bound here. The
// registers belong to the device, so values sent for one shader are overwritten by another that
// uses the same registers. _registers must hold _count * 4 floats.
void d3d_setup_c::SendVertexConstant(int _shader, const char* _name, const float* _registers, int _count) {
  if (_shader <= 0 || _shader >= k_builtin_vertex_shader_count || _count <= 0) return;
  const int reg = ConstantRegister(vertex_constant_tables[_shader], _name);
  if (reg >= 0) device->SetVertexShaderConstantF(UINT(reg), _registers, UINT(_count));
}

void d3d_setup_c::SendPixelConstant(int _shader, const char* _name, const float* _registers, int _count) {
  if (_shader <= 0 || _shader >= k_builtin_pixel_shader_count || _count <= 0) return;
  const int reg = ConstantRegister(pixel_constant_tables[_shader], _name);
  if (reg >= 0) device->SetPixelShaderConstantF(UINT(reg), _registers, UINT(_count));
}

void d3d_setup_c::SetVertexShaderConstant(int _shader, const char* _name, float _value) {
  // A single float leaves w at 0, unlike the vector2_c and three-argument vector3_c overloads,
  // which set w to 1.
  const float r[4] = {_value, 0.0f, 0.0f, 0.0f};
  SendVertexConstant(_shader, _name, r, 1);
}

void d3d_setup_c::SetVertexShaderConstant(int _shader, const char* _name, const vector3_c& _value, float _w) {
  const float r[4] = {_value.x, _value.y, _value.z, _w};
  SendVertexConstant(_shader, _name, r, 1);
}

void d3d_setup_c::SetVertexShaderConstant(int _shader, const char* _name, const vector2_c& _value) {
  const float r[4] = {_value.x, _value.y, 0.0f, 1.0f};
  SendVertexConstant(_shader, _name, r, 1);
}

void d3d_setup_c::SetVertexShaderConstant(int _shader, const char* _name, const vector3_c& _value) {
  SetVertexShaderConstant(_shader, _name, _value, 1.0f);
}

void d3d_setup_c::SetVertexShaderConstant(int _shader, const char* _name, const vector4_c& _value) {
  const float r[4] = {_value.x, _value.y, _value.z, _value.w};
  SendVertexConstant(_shader, _name, r, 1);
}

void d3d_setup_c::SetVertexShaderConstant(int _shader, const char* _name, const matrix4x4_c& _value) {
  // Transposed on the way out, so each register holds one column of the matrix. The translation x
  // in m[3][0] lands in r[3], the w of the first register, and a shader can transform a row vector
  // with one dot product per register.
  float r[16];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r[i * 4 + j] = _value.m[j][i];
  SendVertexConstant(_shader, _name, r, 4);
}

namespace {

// Constant registers are float4: missing components read 0, the last one 1.
std::vector<float> ToRegisters(const vector3_c* _values, int _count) {
  // _count must not be negative: the conversion to size_t would turn -1 into an enormous size. The
  // public setters return on zero or less before they call this.
  std::vector<float> r(size_t(_count) * 4);
  for (int k = 0; k < _count; ++k) {
    r[k * 4 + 0] = _values[k].x;
    r[k * 4 + 1] = _values[k].y;
    r[k * 4 + 2] = _values[k].z;
    r[k * 4 + 3] = 1.0f;
  }
  return r;
}

std::vector<float> ToRegisters(const vector2_c* _values, int _count) {
  std::vector<float> r(size_t(_count) * 4);
  for (int k = 0; k < _count; ++k) {
    r[k * 4 + 0] = _values[k].x;
    r[k * 4 + 1] = _values[k].y;
    r[k * 4 + 2] = 0.0f;
    r[k * 4 + 3] = 1.0f;
  }
  return r;
}

}  // namespace

void d3d_setup_c::SetVertexShaderConstant(int _shader, const char* _name, const vector3_c* _values, int _count) {
  if (_count <= 0) return;
  // The temporary vector lives until the end of this full expression, so its data stays valid
  // throughout the send.
  SendVertexConstant(_shader, _name, ToRegisters(_values, _count).data(), _count);
}

void d3d_setup_c::SetPixelShaderConstant(int _shader, const char* _name, const vector3_c* _values, int _count) {
  if (_count <= 0) return;
  SendPixelConstant(_shader, _name, ToRegisters(_values, _count).data(), _count);
}

void d3d_setup_c::SetPixelShaderConstant(int _shader, const char* _name, const vector2_c* _values, int _count) {
  if (_count <= 0) return;
  SendPixelConstant(_shader, _name, ToRegisters(_values, _count).data(), _count);
}

// ---- compound setters

void d3d_setup_c::SetCullMode(uint32_t _mode) { SetRenderStateA(k_rs_cull_mode, _mode); }
void d3d_setup_c::SetClipping(bool _on) { SetRenderStateA(k_rs_clipping, _on ? 1 : 0); }
void d3d_setup_c::SetFillMode(uint32_t _mode) { SetRenderStateC(k_rs_fill_mode, _mode); }
void d3d_setup_c::SetShading(bool _gouraud) {
  SetRenderStateC(k_rs_shade_mode, _gouraud ? D3DSHADE_GOURAUD : D3DSHADE_FLAT);
}
void d3d_setup_c::SetSpecular(bool _on) { SetRenderStateB(k_rs_specular_enable, _on ? 1 : 0); }
void d3d_setup_c::SetLighting(bool _on) { SetRenderStateB(k_rs_lighting, _on ? 1 : 0); }
void d3d_setup_c::SetAmbient(const vector3_c& _colour) {
  // Packed as 0x00RRGGBB with the top byte left at 0: red 255, green 128, blue 0 gives 0x00FF8000.
  const bgra_c c = ColorToBgra(_colour);
  SetRenderStateB(k_rs_ambient, uint32_t(c.red) << 16 | uint32_t(c.green) << 8 | c.blue);
}
void d3d_setup_c::SetColourVertex(bool _on) { SetRenderStateB(k_rs_color_vertex, _on ? 1 : 0); }
void d3d_setup_c::SetNormalizeNormals(bool _on) { SetRenderStateB(k_rs_normalize_normals, _on ? 1 : 0); }
void d3d_setup_c::SetTextureFactor(const vector3_c& _colour, float _alpha) {
  SetRenderStateD(k_rs_texture_factor, ColorToARGB(_colour, _alpha));
}

void d3d_setup_c::SetFogEnable(bool _on, const vector3_c& _colour) {
  SetRenderStateA(k_rs_fog_enable, _on ? 1 : 0);
  // The colour goes out only with fog on. Switching fog off keeps the last colour, so turning it
  // on again with that colour costs one state change instead of two.
  if (_on) SetRenderStateA(k_rs_fog_color, ColorToARGB(_colour, 0.0f));
}

// A null _fog switches fog off. _black keeps the fog's type and distances but replaces its colour
// with black.
void d3d_setup_c::SetFog(const fog_t* _fog, bool _black) {
  const vector3_c colour = _fog && !_black ? vector3_c(_fog->red, _fog->green, _fog->blue) : vector3_c(0, 0, 0);
  SetFogEnable(_fog != nullptr, colour);
  // Range-based fog measures the distance from the eye instead of the depth, so fog does not shift
  // as the view turns. It is set before the early returns and so holds for every type.
  SetRenderStateB(k_rs_range_fog_enable, 1);
  if (!_fog) {
    SetRenderStateB(k_rs_fog_vertex_mode, D3DFOG_NONE);
    return;
  }
  if (_fog->type == 1 || _fog->type == 2) {
    SetRenderStateB(k_rs_fog_vertex_mode, _fog->type == 1 ? D3DFOG_EXP : D3DFOG_EXP2);
    // The density is the record's last value.
    const float density = _fog->last > 0.0f ? std::min(_fog->last, 1.0f) : 0.0f;
    // The density is limited to 0 to 1, and a NaN fails the comparison above and becomes 0.
    SetRenderStateB(k_rs_fog_density, FloatBits(density));
    return;
  }
  // Every other type is linear and gets its start and end, never stale ones.
  SetRenderStateB(k_rs_fog_vertex_mode, D3DFOG_LINEAR);
  // Start is kept at or above 0 and end at or above start. Near -5 and far 100 give 0 and 100;
  // near 10 and far 5 give 10 and 10.
  const float start = _fog->near_distance > 0.0f ? _fog->near_distance : 0.0f;
  const float end = _fog->far_distance > start ? _fog->far_distance : start;
  SetRenderStateB(k_rs_fog_start, FloatBits(start));
  SetRenderStateB(k_rs_fog_end, FloatBits(end));
}

void d3d_setup_c::SetDepth(bool _test, bool _write, int _function) {
  SetRenderStateC(k_rs_z_enable, _test ? 1 : 0);
  // Writing is enabled only together with the test. With the test off, the comparison function
  // keeps its cached value, as it has no effect then.
  SetRenderStateC(k_rs_z_write_enable, _write && _test ? 1 : 0);
  if (_test) SetRenderStateC(k_rs_z_func, uint32_t(_function));
}

void d3d_setup_c::SetStencil(bool _on, uint32_t _reference, uint32_t _function, uint32_t _pass, uint32_t _fail,
                             uint32_t _z_fail, bool _two_sided, uint32_t _ccw_function, uint32_t _ccw_pass,
                             uint32_t _ccw_fail, uint32_t _ccw_z_fail) {
  SetRenderStateC(k_rs_stencil_enable, _on ? 1 : 0);
  // With stencil off the other settings have no effect and keep their cached values. When it is
  // on, _reference is compared under whatever read mask is set, because the masks are not
  // parameters here.
  if (!_on) return;
  SetRenderStateC(k_rs_stencil_ref, _reference);
  SetRenderStateC(k_rs_stencil_func, _function);
  SetRenderStateC(k_rs_stencil_pass, _pass);
  SetRenderStateC(k_rs_stencil_fail, _fail);
  SetRenderStateC(k_rs_stencil_z_fail, _z_fail);
  SetRenderStateC(k_rs_two_sided_stencil_mode, _two_sided ? 1 : 0);
  // The counter-clockwise settings count only in two-sided mode. Without it, the first set applies
  // to both windings and the second keeps its old values.
  if (!_two_sided) return;
  SetRenderStateC(k_rs_ccw_stencil_func, _ccw_function);
  SetRenderStateC(k_rs_ccw_stencil_pass, _ccw_pass);
  SetRenderStateC(k_rs_ccw_stencil_fail, _ccw_fail);
  SetRenderStateC(k_rs_ccw_stencil_z_fail, _ccw_z_fail);
}

void d3d_setup_c::SetBlending(bool _on, uint32_t _source, uint32_t _destination, uint32_t _operation) {
  SetRenderStateC(k_rs_alpha_blend_enable, _on ? 1 : 0);
  // Factors and operation stay cached while blending is off, so turning it on again with the same
  // values sends one state.
  if (!_on) return;
  SetRenderStateC(k_rs_src_blend, _source);
  SetRenderStateC(k_rs_dest_blend, _destination);
  SetRenderStateC(k_rs_blend_op, _operation);
}

void d3d_setup_c::SetAlphaTest(bool _on, float _reference) {
  SetRenderStateC(k_rs_alpha_test_enable, _on ? 1 : 0);
  if (!_on) return;
  // Clamped in float first, so that no out-of-range value reaches the conversion.
  const float scaled = _reference * 255.0f;
  // The conversion truncates: 0.5 gives 127.5 and then 127, while 1.0 and above give 255. Pixels
  // pass at or above the reference, so 0 lets every pixel through. A NaN also ends as 0.
  const uint32_t reference = scaled > 0.0f ? (scaled >= 255.0f ? 255u : uint32_t(scaled)) : 0u;
  SetRenderStateC(k_rs_alpha_ref, reference);
  SetRenderStateC(k_rs_alpha_func, D3DCMP_GREATEREQUAL);
}

void d3d_setup_c::SetVertexBlend(bool _indexed, int _weights) {
  if (_indexed) {
    const int w = std::min(_weights, 3);
    // D3DVBF_1WEIGHTS to D3DVBF_3WEIGHTS have the values 1 to 3, so the count can be passed as it
    // is; 5 weights are cut to 3. Zero needs its own constant, because a plain 0 is
    // D3DVBF_DISABLE, whereas D3DVBF_0WEIGHTS still uses one matrix chosen by index.
    SetRenderStateB(k_rs_vertex_blend, w <= 0 ? D3DVBF_0WEIGHTS : uint32_t(w));
    SetRenderStateB(k_rs_indexed_vertex_blend_enable, 1);
  } else {
    SetRenderStateB(k_rs_vertex_blend, D3DVBF_DISABLE);
    SetRenderStateB(k_rs_indexed_vertex_blend_enable, 0);
  }
}

void d3d_setup_c::SetSampler(int _sampler, bool _mip, bool _linear, bool _wrap) {
  if (_sampler < 0 || _sampler >= k_samplers) return;
  const uint32_t filter = _linear ? D3DTEXF_LINEAR : D3DTEXF_POINT;
  SetSamplerState(_sampler, k_ss_mag_filter, filter);
  SetSamplerState(_sampler, k_ss_min_filter, filter);
  // D3DTEXF_NONE keeps sampling on the top mip level. With mips on, linear filtering also blends
  // between levels and point filtering picks the nearest one.
  SetSamplerState(_sampler, k_ss_mip_filter, _mip ? filter : D3DTEXF_NONE);
  const uint32_t address = _wrap ? D3DTADDRESS_WRAP : D3DTADDRESS_CLAMP;
  SetSamplerState(_sampler, k_ss_address_u, address);
  SetSamplerState(_sampler, k_ss_address_v, address);
  SetSamplerState(_sampler, k_ss_address_w, address);
}

// Sets up one fixed-function stage: texture, optional matrix, colour and alpha operations,
// coordinate source and bump scale. An out-of-range stage is refused before anything is sent.
// Arguments that an operation does not read are left as they were, which saves calls but means
// that the cache may still hold values from earlier use.
void d3d_setup_c::SetTextureStage(int _stage, const stage_op_t& _colour, const stage_op_t& _alpha,
                                  IDirect3DBaseTexture9* _texture, int _coordinate_index, const matrix4x3_c* _matrix,
                                  float _bump_scale, bool _three_coordinates) {
  if (_stage < 0 || _stage >= k_stages) return;
  SetTexture(_stage, _texture);
  if (_matrix) SetTextureMatrix(_stage, *_matrix);
  // The arguments an operation reads: 0 for multiply-add and lerp, 1 unless select-2, 2 unless select-1.
  auto arguments = [&](const stage_op_t& _op, int _slot0, int _slot1, int _slot2) {
    if (_op.operation == D3DTOP_MULTIPLYADD || _op.operation == D3DTOP_LERP)
      SetTextureStageState(_stage, _slot0, _op.argument0);
    if (_op.operation != D3DTOP_SELECTARG2) SetTextureStageState(_stage, _slot1, _op.argument1);
    if (_op.operation != D3DTOP_SELECTARG1) SetTextureStageState(_stage, _slot2, _op.argument2);
  };
  SetTextureStageState(_stage, k_ts_color_op, _colour.operation);
  if (_colour.operation != D3DTOP_DISABLE && _colour.operation != D3DTOP_BUMPENVMAP &&
      _colour.operation != D3DTOP_BUMPENVMAPLUMINANCE)
    arguments(_colour, k_ts_color_arg0, k_ts_color_arg1, k_ts_color_arg2);
  SetTextureStageState(_stage, k_ts_alpha_op, _alpha.operation);
  if (_alpha.operation != D3DTOP_DISABLE) arguments(_alpha, k_ts_alpha_arg0, k_ts_alpha_arg1, k_ts_alpha_arg2);
  // A negative index means that the stage reads the coordinate set with its own number, the same
  // default that ResetTextureStages uses.
  SetTextureStageState(_stage, k_ts_coordinate_index, uint32_t(_coordinate_index < 0 ? _stage : _coordinate_index));
  // The flag decides whether the stage matrix is applied at all. Without _matrix it is disabled,
  // so a matrix left on the device by an earlier user of the stage has no effect.
  SetTextureStageState(_stage, k_ts_transform_flags,
                       _matrix ? (_three_coordinates ? D3DTTFF_COUNT3 : D3DTTFF_COUNT2) : D3DTTFF_DISABLE);
  // The 2x2 bump matrix is a plain scale: _bump_scale on the diagonal and 0 elsewhere, so an
  // offset read from the map is scaled equally in both directions without being turned.
  if (_texture && _colour.operation == D3DTOP_BUMPENVMAP) {
    SetTextureStageState(_stage, k_ts_bump_00, FloatBits(_bump_scale));
    SetTextureStageState(_stage, k_ts_bump_01, FloatBits(0.0f));
    SetTextureStageState(_stage, k_ts_bump_10, FloatBits(0.0f));
    SetTextureStageState(_stage, k_ts_bump_11, FloatBits(_bump_scale));
  }
}

void d3d_setup_c::SetVertexFormat(int _shader, const vertex_format_t& _format, bool _software) {
  SetSoftwareVertexProcessing(_software);
  if (_format.declaration) {
    // Each property is clamped to its dimension of the table: up to 3 weights, indices or none,
    // normals or none, up to 2 colours and up to 8 coordinate sets. Four weights and three colours
    // therefore select the entry for 3 and 2.
    SetVertexDeclaration(declarations[std::min<uint32_t>(_format.blend_weights, 3)][_format.blend_indices != 0 ? 1 : 0]
                                     [_format.normals ? 1 : 0][std::min<uint32_t>(_format.colors, 2)]
                                     [std::min<uint32_t>(_format.uv_sets, 8)]);
  } else if (!_format.normals) {
    const uint32_t uv_sets = std::min<uint32_t>(_format.uv_sets, 8);
    // The coordinate set count is a number stored from bit 8 of the code, and D3DFVF_TEX1 is
    // 0x100, so multiplying gives the right field. Pretransformed positions with one colour and
    // two sets make 0x004 + 0x040 + 0x200 = 0x244.
    SetFVF(D3DFVF_XYZRHW | (_format.colors >= 1 ? D3DFVF_DIFFUSE : 0) | (_format.colors >= 2 ? D3DFVF_SPECULAR : 0) |
           uv_sets * D3DFVF_TEX1);
  } else {
    SetVertexDeclaration(nullptr);
  }
  IDirect3DVertexShader9* shader = nullptr;
  if (_shader > 0 && _shader < k_builtin_vertex_shader_count) {
    // Entry 1 is used if it exists and vertex shader 2.0 is supported for the chosen processing
    // mode; otherwise entry 0 is. The _software flag takes part because a mixed device can support
    // different versions in software and hardware.
    shader = vertex_shaders[_shader][1] && SupportsVertexShader(2, 0, _software) ? vertex_shaders[_shader][1]
                                                                                 : vertex_shaders[_shader][0];
  }
  SetVertexShader(shader);
}

void d3d_setup_c::SetLightFromLight(int _index, const light_c* _light) {
  // A null light only switches the index off. Its cached settings stay, so enabling an unchanged
  // light again needs no new SetLight call on the device.
  EnableLight(_index, _light != nullptr);
  if (!_light) return;
  const uint32_t type = _light->GetType();
  // The type is tested as bits, spot first, so a light with both the spot and the point bit
  // becomes a spot. With neither bit it is directional.
  const D3DLIGHTTYPE d3d_type = (type & k_light_spot)    ? D3DLIGHT_SPOT
                                : (type & k_light_point) ? D3DLIGHT_POINT
                                                         : D3DLIGHT_DIRECTIONAL;
  const vector3_c black(0, 0, 0);
  const vector3_c diffuse = _light->GetFlags(k_light_diffuse) ? _light->GetColor() : black;
  const vector3_c specular = _light->GetFlags(k_light_specular) ? _light->GetColor() : black;
  const matrix4x3_c& view = _light->GetViewMatrix();
  // Row 3 of the matrix is taken as the light's position and row 2, its z axis, as the direction
  // it shines in.
  const vector3_c position(view[3][0], view[3][1], view[3][2]);
  const vector3_c direction(view[2][0], view[2][1], view[2][2]);
  const float d = _light->GetFalloffDistance();
  const float a0 = _light->HasFalloff() ? 0.0f : 1.0f;
  // Direct3D divides the light by a0 + a1 * D + a2 * D * D at distance D. With a falloff distance
  // of 10, linear falloff gives a1 = 0.1: full strength at 10 and half at 20. Squared falloff
  // gives a2 = 0.01 and a quarter at 20. A light without falloff has only a0 = 1 and stays
  // constant.
  const float a1 = _light->HasLinearFalloff() ? 1.0f / d : 0.0f;
  const float a2 = _light->HasSquaredFalloff() ? 1.0f / (d * d) : 0.0f;
  const bool spot = d3d_type == D3DLIGHT_SPOT;
  SetLight(_index, d3d_type, diffuse, specular, position, direction, _light->GetRange(), spot ? 1.0f : 0.0f, a0, a1, a2,
           spot ? _light->GetInnerConeAngle() : 0.0f, spot ? _light->GetOuterConeAngle() : 0.0f);
}

// Applies a whole material block with two levels of saving. A block whose bytes equal the last one
// sent is skipped at once if no covered state has changed since. Otherwise every setter runs, and
// each drops the values that the device already has.
void d3d_setup_c::SetMaterialStates(const material_states_t& _states) {
  const material_states_t::table_t& t = _states.table;
  const size_t compared = _states.ComparedSize();
  // The flag is tested first because equal bytes prove nothing once another setter has changed
  // covered state. Textures and the render target take part as pointers, so a block with equal
  // settings but another texture is sent.
  if (cache.material_states_current == 1 && std::memcmp(&sent_material_, &_states, compared) == 0) return;
  SetRenderTarget(t.target, true, true, true, true);
  SetNormalizeNormals(t.normalize_normals != 0);
  SetClipping(t.clipping != 0);
  // Material blocks do not use stencil, so a stencil pass that ran before must not leak into them.
  // Likewise the depth function and blend operation here are constants, not block fields.
  SetStencil(false, 0, 0, 0, 0, 0, false, 0, 0, 0, 0);
  SetCullMode(t.cull_mode);
  SetDepth(t.depth_test != 0, t.depth_write != 0, D3DCMP_LESSEQUAL);
  SetAlphaTest(t.alpha_test != 0, t.alpha_reference);
  SetBlending(t.blending != 0, t.source_blend, t.destination_blend, D3DBLENDOP_ADD);
  SetShading(t.smooth != 0);
  SetSpecular(t.specular != 0);
  SetFog(t.fog_on ? &t.fog : nullptr, t.fog_black != 0);
  SetColourVertex(t.colour_vertex != 0);
  SetLighting(t.lighting != 0);
  // With lighting off, material and ambient light have no effect, so their old values remain until
  // a lit block sets them.
  if (t.lighting) {
    SetMaterial(t.emissive, t.ambient, t.diffuse, t.specular_colour, t.power, t.opacity);
    SetAmbient(t.ambient_light);
  }
  SetFillMode(t.fill_mode);
  bool transformed = false;
  for (uint32_t i = 0; i < t.stage_count; ++i) {
    const material_stage_t& s = _states.stages[i];
    // The device has one texture factor for all stages, so the last stage with a positive factor
    // decides it. A factor of 0 leaves the current value alone.
    if (s.factor > 0.0f) SetTextureFactor(vector3_c(s.factor, s.factor, s.factor), 0.0f);
    SetTextureStage(int(i), s.colour, s.alpha, s.texture, s.coordinate_index,
                    s.transformed ? &_states.matrices[i] : nullptr, s.bump_scale, s.three_coordinates != 0);
    SetSampler(int(i), s.mip != 0, s.linear != 0, s.wrap != 0);
    transformed = transformed || s.transformed;
  }
  // Texture processing ends at the first disabled stage, so turning off the one after the last
  // cuts off leftovers from longer blocks: with 2 stages in use, stage 2 is disabled. If every
  // stage is in use, the range check in SetTextureStage makes this do nothing.
  SetTextureStage(int(t.stage_count), stage_op_t::Disable(), stage_op_t::Disable(), nullptr, -1, nullptr, 0.0f, false);
  // Transforms are not cached: a block with one is sent whole every time.
  std::memcpy(static_cast<void*>(&sent_material_), &_states, compared);
  // This must come last, since the setters above clear the flag whenever they change something.
  // Setting it earlier would lose it on nearly any new block.
  cache.material_states_current = transformed ? 0 : 1;
}

// ---- defaults

void d3d_setup_c::ResetMaterial() {
  const vector3_c black(0, 0, 0);
  SetMaterial(black, black, black, black, 0.0f, 0.0f);
}

void d3d_setup_c::ResetLights() {
  const vector3_c zero(0, 0, 0);
  for (int i = 0; i < 8; ++i)
    SetLight(i, D3DLIGHT_POINT, zero, zero, zero, zero, std::sqrt(FLT_MAX), 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f);
}

void d3d_setup_c::DisableLights() {
  for (int i = 0; i < 8; ++i) EnableLight(i, false);
}

// Like the other resets, this goes through the cached setters, so only values that differ from the
// cache reach the device. The cache must therefore already match the device; a reset does not
// repair one that does not.
void d3d_setup_c::ResetRenderStates() {
  for (int i = 0; i < k_group_a; ++i) SetRenderStateA(i, k_defaults_a[i]);
  for (int i = 0; i < k_group_b; ++i) SetRenderStateB(i, k_defaults_b[i]);
  for (int i = 0; i < k_group_c; ++i) SetRenderStateC(i, k_defaults_c[i]);
  for (int i = 0; i < k_group_d; ++i) SetRenderStateD(i, k_defaults_d[i]);
}

void d3d_setup_c::ResetSamplers() {
  // Listed in sampler_slot_e order: wrapping on all three axes, point filtering and no mip levels.
  static const uint32_t k_defaults[k_sampler_slots] = {D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP,
                                                       D3DTEXF_POINT,    D3DTEXF_POINT,    D3DTEXF_NONE};
  for (int s = 0; s < k_samplers; ++s)
    for (int i = 0; i < k_sampler_slots; ++i) SetSamplerState(s, i, k_defaults[i]);
}

void d3d_setup_c::ResetTextures() {
  for (int i = 0; i < k_stages; ++i) SetTexture(i, nullptr);
}

void d3d_setup_c::ResetTextureStages() {
  for (int s = 0; s < k_stages; ++s) {
    // Listed in stage_slot_e order. Every stage starts disabled, including stage 0, so nothing is
    // textured until SetTextureStage runs. The list is built inside the loop because the
    // coordinate index depends on the stage: stage 3 reads set 3.
    const uint32_t defaults[k_stage_slots] = {
        D3DTOP_DISABLE, D3DTA_TEXTURE,   D3DTA_CURRENT, D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_CURRENT, 0, 0, 0, 0,
        uint32_t(s),    D3DTTFF_DISABLE, D3DTA_CURRENT, D3DTA_CURRENT};
    for (int i = 0; i < k_stage_slots; ++i) SetTextureStageState(s, i, defaults[i]);
  }
}

// Brings all cached state to a known start for the given surface. World, texture and projection
// matrices are not reset here, so whoever needs them must set them afterwards.
void d3d_setup_c::ResetStates(IDirect3DSurface9* _surface, int _width, int _height) {
  SetRenderTarget(_surface);
  SetViewport(0, 0, _width, _height);
  ResetMaterial();
  ResetLights();
  DisableLights();
  ResetRenderStates();
  ResetSamplers();
  ResetTextures();
  ResetTextureStages();
  SetStreams(nullptr, nullptr, 0);
  // Software processing is chosen only for a device made for it; a mixed device starts in hardware
  // mode and switches later through SetVertexFormat.
  SetSoftwareVertexProcessing(vertex_processing == k_software);
  SetVertexDeclaration(nullptr);
  SetVertexShader(nullptr);
  SetPixelShader(static_cast<IDirect3DPixelShader9*>(nullptr));
}
