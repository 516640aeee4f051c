// Every device state of the renderer goes through d3d_setup_c: it keeps a copy of each value it last sent and sends
// a value only when it differs from the copy. It also owns what the renderer makes once per device: a vertex
// declaration for every mesh layout and the built-in shaders with their constant tables and sampler names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/matrix.h"
#include "core/vector.h"
#include "d3d9/d3d9.h"
#include "d3d9/d3d_info.h"
#include "d3d9/d3dx9.h"
#include "d3d9/builtin_shaders.h"
#include "z3k/fog.h"
#include "z3k/light.h"
#include "z3k/vertex_format.h"

// One half (colour or alpha) of a texture stage: a D3DTEXTUREOP and three texture-argument codes.
struct stage_op_t {
  uint32_t operation = D3DTOP_DISABLE;
  uint32_t argument0 = D3DTA_CURRENT;
  uint32_t argument1 = D3DTA_CURRENT;
  uint32_t argument2 = D3DTA_CURRENT;

  static stage_op_t Disable() { return {D3DTOP_DISABLE, D3DTA_CURRENT, D3DTA_CURRENT, D3DTA_CURRENT}; }
  static stage_op_t Current(uint32_t _op) { return {_op, D3DTA_CURRENT, D3DTA_CURRENT, D3DTA_CURRENT}; }
  static stage_op_t Select(uint32_t _argument) { return {D3DTOP_SELECTARG1, D3DTA_CURRENT, _argument, D3DTA_CURRENT}; }
  static stage_op_t Two(uint32_t _op, uint32_t _argument1, uint32_t _argument2) {
    return {_op, D3DTA_CURRENT, _argument1, _argument2};
  }
};

// One stage of a material's cascade as SetTextureStage and SetSampler take it; every field a word, no padding.
struct material_stage_t {
  IDirect3DBaseTexture9* texture = nullptr;
  stage_op_t colour, alpha;
  int32_t coordinate_index = -1;
  float bump_scale = 0.0f;
  uint32_t three_coordinates = 0;
  // The stage's transform is the block's matrix of the same index.
  uint32_t transformed = 0;
  // Above 0: SetTextureFactor with (factor, factor, factor, 0) before the stage.
  float factor = 0.0f;
  uint32_t mip = 0, linear = 0, wrap = 0;
};
static_assert(sizeof(material_stage_t) == 8 + 32 + 8 * 4, "no padding: blocks are compared word by word");

// Everything one material sends: its device states, then its stages in order and the disabled stage after them.
struct material_states_t {
  struct table_t {
    IDirect3DSurface9* target = nullptr;
    uint32_t normalize_normals = 0, clipping = 0, cull_mode = 0;
    uint32_t depth_test = 0, depth_write = 0;
    uint32_t alpha_test = 0;
    float alpha_reference = 0.0f;
    uint32_t blending = 0, source_blend = 0, destination_blend = 0;
    uint32_t smooth = 0, specular = 0;
    uint32_t fog_on = 0, fog_black = 0;
    fog_t fog;
    uint32_t colour_vertex = 0, lighting = 0;
    // Sent only with lighting.
    vector3_c emissive, ambient, diffuse, specular_colour;
    float power = 0.0f, opacity = 0.0f;
    vector3_c ambient_light;
    uint32_t fill_mode = 0;
    uint32_t stage_count = 0;
  } table;
  material_stage_t stages[8];
  matrix4x3_c matrices[8];

  // The bytes that say what is sent, up to the last stage used: the table, then the stages.
  size_t ComparedSize() const {
    return size_t(reinterpret_cast<const char*>(&stages[table.stage_count]) - reinterpret_cast<const char*>(this));
  }
};
static_assert(offsetof(material_states_t, stages) == sizeof(material_states_t::table_t), "the stages follow the table");
static_assert(sizeof(material_states_t::table_t) == 8 + 20 * 4 + sizeof(fog_t) + 5 * 12,
              "no padding: blocks are compared word by word");

class d3d_setup_c : public d3d_info_c {
 public:
  // Render-state groups and their sizes.
  static constexpr int k_group_a = 4, k_group_b = 12, k_group_c = 26, k_group_d = 1;
  static constexpr int k_samplers = 16, k_sampler_slots = 6, k_stages = 8, k_stage_slots = 14;
  static constexpr int k_declaration_count = 4 * 2 * 2 * 3 * 9;

  d3d_setup_c();
  ~d3d_setup_c();
  d3d_setup_c(const d3d_setup_c&) = delete;
  d3d_setup_c& operator=(const d3d_setup_c&) = delete;

  // Releases, then makes the declarations, shaders, constant tables and sampler lists on the device and ends with
  // ResetStates; false (everything released) when any of them fails.
  bool CreateBuiltinShaders(IDirect3DDevice9* _device, uint32_t _vertex_processing, IDirect3DSurface9* _back_buffer,
                            int _width, int _height);
  void Release();
  // An object the engine is about to release: every live cache that holds it as a texture or the render target
  // forgets that slot, since the next object made may come at the same address and must still reach the device.
  static void ForgetReleased(const void* _object);

  static IDirect3DVertexDeclaration9* MakeVertexDeclaration(IDirect3DDevice9* _device, uint32_t _blend_weights,
                                                            uint32_t _colors, uint32_t _uv_sets, bool _blend_indices,
                                                            bool _normals);
  static IDirect3DVertexShader9* CreateBuiltinVertexShader(IDirect3DDevice9* _device, const DWORD* _program);
  static IDirect3DPixelShader9* CreateBuiltinPixelShader(IDirect3DDevice9* _device, const DWORD* _program);
  static ID3DXConstantTable* GetShaderConstantTable(const DWORD* _program);
  static bool ReadSamplerNames(const DWORD* _program, std::vector<const char*>& _names);

  // Plain cached setters.
  void SetViewport(int _x, int _y, int _width, int _height);
  void SetRenderTarget(IDirect3DSurface9* _surface);
  void SetRenderTarget(IDirect3DSurface9* _surface, bool _red, bool _green, bool _blue, bool _alpha);
  void SetLight(int _index, D3DLIGHTTYPE _type, const vector3_c& _diffuse, const vector3_c& _specular,
                const vector3_c& _position, const vector3_c& _direction, float _range, float _falloff,
                float _attenuation0, float _attenuation1, float _attenuation2, float _theta, float _phi);
  void EnableLight(int _index, bool _enable);
  void SetMaterial(const vector3_c& _emissive, const vector3_c& _ambient, const vector3_c& _diffuse,
                   const vector3_c& _specular, float _power, float _alpha);
  void SetTexture(int _stage, IDirect3DBaseTexture9* _texture);
  void SetSamplerState(int _sampler, int _slot, uint32_t _value);
  void SetTextureStageState(int _stage, int _slot, uint32_t _value);
  void SetRenderStateA(int _slot, uint32_t _value);
  void SetRenderStateB(int _slot, uint32_t _value);
  void SetRenderStateC(int _slot, uint32_t _value);
  void SetRenderStateD(int _slot, uint32_t _value);
  void SetStreams(IDirect3DIndexBuffer9* _indices, IDirect3DVertexBuffer9* _vertices, uint32_t _stride);
  void SetSoftwareVertexProcessing(bool _software);
  void SetFVF(uint32_t _code);
  void SetVertexDeclaration(IDirect3DVertexDeclaration9* _declaration);
  void SetVertexShader(IDirect3DVertexShader9* _shader);
  void SetPixelShader(IDirect3DPixelShader9* _shader);
  // Built-in pixel shader n (0 none).
  void SetPixelShader(int _builtin);

  // Uncached.
  void SetProjection(const matrix4x4_c& _projection);
  void SetWorldMatrix(int _index, const matrix4x3_c& _matrix);
  void SetTextureMatrix(int _stage, const matrix4x3_c& _matrix);
  // Constants of built-in shader n by name, one register of four floats per value.
  void SetVertexShaderConstant(int _shader, const char* _name, float _value);
  void SetVertexShaderConstant(int _shader, const char* _name, const vector3_c& _value, float _w);
  void SetVertexShaderConstant(int _shader, const char* _name, const vector2_c& _value);
  void SetVertexShaderConstant(int _shader, const char* _name, const vector3_c& _value);
  void SetVertexShaderConstant(int _shader, const char* _name, const vector4_c& _value);
  void SetVertexShaderConstant(int _shader, const char* _name, const matrix4x4_c& _value);
  void SetVertexShaderConstant(int _shader, const char* _name, const vector3_c* _values, int _count);
  void SetPixelShaderConstant(int _shader, const char* _name, const vector3_c* _values, int _count);
  void SetPixelShaderConstant(int _shader, const char* _name, const vector2_c* _values, int _count);

  // Compound setters.
  void SetCullMode(uint32_t _mode);
  void SetClipping(bool _on);
  void SetFillMode(uint32_t _mode);
  void SetShading(bool _gouraud);
  void SetSpecular(bool _on);
  void SetLighting(bool _on);
  void SetAmbient(const vector3_c& _colour);
  void SetColourVertex(bool _on);
  void SetNormalizeNormals(bool _on);
  void SetTextureFactor(const vector3_c& _colour, float _alpha);
  void SetFogEnable(bool _on, const vector3_c& _colour);
  void SetFog(const fog_t* _fog, bool _black);
  void SetDepth(bool _test, bool _write, int _function);
  void SetStencil(bool _on, uint32_t _reference, uint32_t _function, uint32_t _pass, uint32_t _fail, uint32_t _z_fail,
                  bool _two_sided, uint32_t _ccw_function, uint32_t _ccw_pass, uint32_t _ccw_fail,
                  uint32_t _ccw_z_fail);
  void SetBlending(bool _on, uint32_t _source, uint32_t _destination, uint32_t _operation);
  void SetAlphaTest(bool _on, float _reference);
  void SetVertexBlend(bool _indexed, int _weights);
  void SetSampler(int _sampler, bool _mip, bool _linear, bool _wrap);
  void SetTextureStage(int _stage, const stage_op_t& _colour, const stage_op_t& _alpha, IDirect3DBaseTexture9* _texture,
                       int _coordinate_index, const matrix4x3_c* _matrix, float _bump_scale, bool _three_coordinates);
  void SetVertexFormat(int _shader, const vertex_format_t& _format, bool _software);
  // Camera-space position and direction from the light's view matrix: world matrix 0 is object to camera.
  void SetLightFromLight(int _index, const light_c* _light);
  // The states and stages of a material in the order listed. Repeating the block that was sent last, with none of
  // the cached values it covers changed since and no stage transform, sends nothing and skips the setters.
  void SetMaterialStates(const material_states_t& _states);
  // The sampler of built-in pixel shader n with that exact name gets SetSampler.
  void SetPixelShaderSampler(int _shader, const char* _name, bool _mip, bool _linear, bool _wrap);

  // Defaults.
  void ResetMaterial();
  void ResetLights();
  void DisableLights();
  void ResetRenderStates();
  void ResetSamplers();
  void ResetTextures();
  void ResetTextureStages();
  void ResetStates(IDirect3DSurface9* _surface, int _width, int _height);

  IDirect3DDevice9* device;
  uint32_t vertex_processing;

  // The copies of what the device was last sent; every word 0x55555555 while unknown.
  struct cache_t {
    IDirect3DSurface9* render_target;
    D3DVIEWPORT9 viewport;
    D3DLIGHT9 lights[8];
    uint32_t light_enables[8];
    D3DMATERIAL9 material;
    uint32_t render_states_a[k_group_a];
    uint32_t render_states_b[k_group_b];
    uint32_t render_states_c[k_group_c];
    uint32_t render_states_d[k_group_d];
    uint32_t sampler_states[k_samplers][k_sampler_slots];
    IDirect3DBaseTexture9* textures[k_stages];
    uint32_t stage_states[k_stages][k_stage_slots];
    IDirect3DVertexBuffer9* stream;
    uint32_t stream_stride;
    IDirect3DIndexBuffer9* indices;
    uint32_t software_vertex_processing;
    uint32_t fvf;
    IDirect3DVertexDeclaration9* declaration;
    IDirect3DVertexShader9* vertex_shader;
    IDirect3DPixelShader9* pixel_shader;
    // 1 while the material block sent last is current: no render state, sampler, texture, stage state, material or
    // render target it covers has changed since.
    uint32_t material_states_current;
  } cache;

  IDirect3DVertexDeclaration9* declarations[4][2][2][3][9];
  IDirect3DVertexShader9* vertex_shaders[k_builtin_vertex_shader_count][2];
  ID3DXConstantTable* vertex_constant_tables[k_builtin_vertex_shader_count];
  IDirect3DPixelShader9* pixel_shaders[k_builtin_pixel_shader_count];
  ID3DXConstantTable* pixel_constant_tables[k_builtin_pixel_shader_count];
  std::vector<const char*> pixel_sampler_names[k_builtin_pixel_shader_count];

  // The Direct3D state and default of each slot of the render-state groups and of the sampler and stage tables.
  static const D3DRENDERSTATETYPE k_states_a[k_group_a], k_states_b[k_group_b], k_states_c[k_group_c],
      k_states_d[k_group_d];
  static const uint32_t k_defaults_a[k_group_a], k_defaults_b[k_group_b], k_defaults_c[k_group_c],
      k_defaults_d[k_group_d];
  static const D3DSAMPLERSTATETYPE k_sampler_states[k_sampler_slots];
  static const D3DTEXTURESTAGESTATETYPE k_stage_states[k_stage_slots];

 private:
  void ForgetCache();
  void SetRenderState(uint32_t* _copy, D3DRENDERSTATETYPE _state, uint32_t _value);
  // Compares and stores a cached value that a material block covers; a change makes the block stale.
  template <class T>
  bool ChangedCovered(T& _copy, const T& _value);

  // The material block sent last (its transforms are not kept).
  material_states_t sent_material_;
  // The register of a named constant of a table, or -1.
  static int ConstantRegister(ID3DXConstantTable* _table, const char* _name);
  void SendVertexConstant(int _shader, const char* _name, const float* _registers, int _count);
  void SendPixelConstant(int _shader, const char* _name, const float* _registers, int _count);
};

static_assert(sizeof(material_states_t::stages) / sizeof(material_stage_t) == d3d_setup_c::k_stages,
              "a material block holds every stage");

// Slots of the groups, named after their states.
enum render_slot_a_e { k_rs_cull_mode, k_rs_fog_enable, k_rs_fog_color, k_rs_clipping };
enum render_slot_b_e {
  k_rs_specular_enable,
  k_rs_fog_start,
  k_rs_fog_end,
  k_rs_fog_density,
  k_rs_range_fog_enable,
  k_rs_lighting,
  k_rs_ambient,
  k_rs_fog_vertex_mode,
  k_rs_color_vertex,
  k_rs_normalize_normals,
  k_rs_vertex_blend,
  k_rs_indexed_vertex_blend_enable,
};
enum render_slot_c_e {
  k_rs_z_enable,
  k_rs_fill_mode,
  k_rs_shade_mode,
  k_rs_z_write_enable,
  k_rs_alpha_test_enable,
  k_rs_src_blend,
  k_rs_dest_blend,
  k_rs_z_func,
  k_rs_alpha_ref,
  k_rs_alpha_func,
  k_rs_alpha_blend_enable,
  k_rs_stencil_enable,
  k_rs_stencil_fail,
  k_rs_stencil_z_fail,
  k_rs_stencil_pass,
  k_rs_stencil_func,
  k_rs_stencil_ref,
  k_rs_stencil_mask,
  k_rs_stencil_write_mask,
  k_rs_color_write_enable,
  k_rs_blend_op,
  k_rs_two_sided_stencil_mode,
  k_rs_ccw_stencil_fail,
  k_rs_ccw_stencil_z_fail,
  k_rs_ccw_stencil_pass,
  k_rs_ccw_stencil_func,
};
enum render_slot_d_e { k_rs_texture_factor };
