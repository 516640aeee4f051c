// Construction, release and the per-device objects of d3d_setup_c.
#include "d3d9/d3d_setup.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Builds and tears down what a device needs before the renderer can draw, and keeps the state
// cache honest while objects come and go. CreateBuiltinShaders releases the old set, reads the
// device's abilities, makes each object and finishes by sending default states; a failure on the
// way releases everything again. The static helpers return null or false on failure, which is what
// it tests. Live setups register in a shared list, through which ForgetReleased reaches their
// caches when a texture or target is about to go.
template <class T>
void ReleaseAndNull(T*& _object) {
  if (_object) _object->Release();
  _object = nullptr;
}

// The byte every word of the cache holds while unknown.
constexpr int k_unknown_byte = 0x55;

// The setups alive, for ForgetReleased; the renderer runs on one thread.
std::vector<d3d_setup_c*>& LiveSetups() {
  // Being a local static, the list is built by the first constructor that asks for it, and is
  // therefore destroyed after a setup that has static lifetime too.
  static std::vector<d3d_setup_c*> setups;
  return setups;
}

}  // namespace

d3d_setup_c::d3d_setup_c() : device(nullptr), vertex_processing(k_hardware) {
  LiveSetups().push_back(this);
  ForgetCache();
  // The pointer arrays must be null before the first Release, which tests each pointer and would
  // otherwise call through garbage.
  std::memset(declarations, 0, sizeof(declarations));
  std::memset(vertex_shaders, 0, sizeof(vertex_shaders));
  std::memset(vertex_constant_tables, 0, sizeof(vertex_constant_tables));
  std::memset(pixel_shaders, 0, sizeof(pixel_shaders));
  std::memset(pixel_constant_tables, 0, sizeof(pixel_constant_tables));
}

d3d_setup_c::~d3d_setup_c() {
  // Leaving the list comes first, so that ForgetReleased cannot reach a setup being torn down.
  std::vector<d3d_setup_c*>& setups = LiveSetups();
  setups.erase(std::remove(setups.begin(), setups.end(), this), setups.end());
  Release();
  for (auto& names : pixel_sampler_names) std::vector<const char*>().swap(names);
  d3d_info_c::Reset();
}

void d3d_setup_c::ForgetCache() { std::memset(&cache, k_unknown_byte, sizeof(cache)); }

void d3d_setup_c::ForgetReleased(const void* _object) {
  // Null is also the cached value for no texture, so letting it through would forget slots that
  // are still right.
  if (!_object) return;
  for (d3d_setup_c* setup : LiveSetups()) {
    cache_t& cache = setup->cache;
    bool forgot = false;
    // A slot forgotten holds the same unknown bytes as a cache forgotten whole.
    const auto forget = [&](auto& _slot) {
      // Only the address is compared; the object itself is not touched.
      if (static_cast<const void*>(_slot) != _object) return;
      std::memset(&_slot, k_unknown_byte, sizeof(_slot));
      forgot = true;
    };
    for (IDirect3DBaseTexture9*& texture : cache.textures) forget(texture);
    forget(cache.render_target);
    // A material block covers textures and target. Were it still current, repeating it would skip
    // the setters and the forgotten slot would not be sent again.
    if (forgot) cache.material_states_current = 0;
  }
}

// Can be called repeatedly, since each pointer is nulled once released.
void d3d_setup_c::Release() {
  for (auto& names : pixel_sampler_names) std::vector<const char*>().swap(names);
  for (auto& table : pixel_constant_tables) ReleaseAndNull(table);
  for (auto& shader : pixel_shaders) ReleaseAndNull(shader);
  for (auto& table : vertex_constant_tables) ReleaseAndNull(table);
  for (auto& variants : vertex_shaders)
    for (auto& shader : variants) ReleaseAndNull(shader);
  // The five-dimensional array is walked as one run of 4 * 2 * 2 * 3 * 9 = 432 pointers, so
  // k_declaration_count must follow its dimensions.
  IDirect3DVertexDeclaration9** all = &declarations[0][0][0][0][0];
  for (int i = 0; i < k_declaration_count; ++i) ReleaseAndNull(all[i]);
  device = nullptr;
  vertex_processing = k_hardware;
  // A later device has received none of the cached values, so keeping them would suppress states
  // it still needs.
  ForgetCache();
  d3d_info_c::Reset();
}

// Elements are packed in the order added, each at the running offset. Two weights, indices, a
// normal, one colour and one texture set give offsets 0, 12, 20, 24, 36 and 40, in a vertex of 48
// bytes.
IDirect3DVertexDeclaration9* d3d_setup_c::MakeVertexDeclaration(IDirect3DDevice9* _device, uint32_t _blend_weights,
                                                                uint32_t _colors, uint32_t _uv_sets,
                                                                bool _blend_indices, bool _normals) {
  if (!_device || _blend_weights >= 4 || _colors >= 3 || _uv_sets >= 9) return nullptr;
  std::vector<D3DVERTEXELEMENT9> elements;
  WORD offset = 0;
  auto add = [&](BYTE _type, BYTE _usage, BYTE _index, WORD _size) {
    elements.push_back({0, offset, _type, D3DDECLMETHOD_DEFAULT, _usage, _index});
    offset = WORD(offset + _size);
  };
  add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0, 12);
  // The float types have consecutive codes, so 3 weights give FLOAT3 and 12 bytes.
  if (_blend_weights > 0)
    add(BYTE(D3DDECLTYPE_FLOAT1 + _blend_weights - 1), D3DDECLUSAGE_BLENDWEIGHT, 0, WORD(4 * _blend_weights));
  if (_blend_indices) add(D3DDECLTYPE_UBYTE4, D3DDECLUSAGE_BLENDINDICES, 0, 4);
  if (_normals) add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0, 12);
  for (uint32_t i = 0; i < _colors; ++i) add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, BYTE(i), 4);
  for (uint32_t i = 0; i < _uv_sets; ++i) add(D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, BYTE(i), 8);
  // Direct3D is given no element count and finds the end by this marker.
  elements.push_back(D3DDECL_END());
  IDirect3DVertexDeclaration9* declaration = nullptr;
  if (FAILED(_device->CreateVertexDeclaration(elements.data(), &declaration))) return nullptr;
  return declaration;
}

IDirect3DVertexShader9* d3d_setup_c::CreateBuiltinVertexShader(IDirect3DDevice9* _device, const DWORD* _program) {
  IDirect3DVertexShader9* shader = nullptr;
  if (FAILED(_device->CreateVertexShader(_program, &shader))) return nullptr;
  return shader;
}

IDirect3DPixelShader9* d3d_setup_c::CreateBuiltinPixelShader(IDirect3DDevice9* _device, const DWORD* _program) {
  IDirect3DPixelShader9* shader = nullptr;
  if (FAILED(_device->CreatePixelShader(_program, &shader))) return nullptr;
  return shader;
}

ID3DXConstantTable* d3d_setup_c::GetShaderConstantTable(const DWORD* _program) {
  ID3DXConstantTable* table = nullptr;
  if (FAILED(D3DXGetShaderConstantTable(_program, &table))) return nullptr;
  return table;
}

// Position in the list serves as the sampler number in SetPixelShaderSampler. A program without
// samplers gives an empty list and still succeeds.
bool d3d_setup_c::ReadSamplerNames(const DWORD* _program, std::vector<const char*>& _names) {
  _names.assign(16, nullptr);
  UINT count = 0;
  // Count first, so that a program can never write past the 16 entries.
  if (FAILED(D3DXGetShaderSamplers(_program, nullptr, &count)) || count > 16 ||
      FAILED(D3DXGetShaderSamplers(_program, _names.data(), &count))) {
    std::vector<const char*>().swap(_names);
    return false;
  }
  _names.resize(count);
  return true;
}

bool d3d_setup_c::CreateBuiltinShaders(IDirect3DDevice9* _device, uint32_t _vertex_processing,
                                       IDirect3DSurface9* _back_buffer, int _width, int _height) {
  Release();
  // The version checks below depend on the device information filled in here, which Release has
  // just reset.
  Init(_device, _vertex_processing);
  vertex_processing = _vertex_processing;
  device = _device;
  auto fail = [this] {
    Release();
    return false;
  };
  // Index order is weights, indices, normals, colours, texture sets, which differs from the
  // parameter order of MakeVertexDeclaration.
  for (uint32_t w = 0; w < 4; ++w)
    for (uint32_t i = 0; i < 2; ++i)
      for (uint32_t n = 0; n < 2; ++n)
        for (uint32_t c = 0; c < 3; ++c)
          for (uint32_t uv = 0; uv < 9; ++uv)
            if (!(declarations[w][i][n][c][uv] = MakeVertexDeclaration(_device, w, c, uv, i != 0, n != 0)))
              return fail();
  uint32_t major, minor;
  for (int n = 0; n < k_builtin_vertex_shader_count; ++n) {
    for (int v = 0; v < 2; ++v) {
      const DWORD* program = builtin_vertex_shaders[n][v];
      if (!program) continue;
      ProgramVersion(program, &major, &minor);
      // A program the device cannot run leaves its entry null and is no failure; only a refused
      // creation is.
      if (!SupportsVertexShader(major, minor, true)) continue;
      if (!(vertex_shaders[n][v] = CreateBuiltinVertexShader(_device, program))) return fail();
    }
  }
  // Both variants of a shader share the constant table read from variant 0. Tables come from the
  // program itself, so they are read even where the shader was not created.
  for (int n = 0; n < k_builtin_vertex_shader_count; ++n)
    if (builtin_vertex_shaders[n][0] &&
        !(vertex_constant_tables[n] = GetShaderConstantTable(builtin_vertex_shaders[n][0])))
      return fail();
  for (int n = 0; n < k_builtin_pixel_shader_count; ++n) {
    const DWORD* program = builtin_pixel_shaders[n];
    if (!program) continue;
    ProgramVersion(program, &major, &minor);
    if (SupportsPixelShader(major, minor) && !(pixel_shaders[n] = CreateBuiltinPixelShader(_device, program)))
      return fail();
  }
  for (int n = 0; n < k_builtin_pixel_shader_count; ++n)
    if (builtin_pixel_shaders[n] && !(pixel_constant_tables[n] = GetShaderConstantTable(builtin_pixel_shaders[n])))
      return fail();
  for (int n = 0; n < k_builtin_pixel_shader_count; ++n)
    if (builtin_pixel_shaders[n] && !ReadSamplerNames(builtin_pixel_shaders[n], pixel_sampler_names[n])) return fail();
  // Comes last, with the cache still unknown since Release, so the defaults really reach the new
  // device.
  ResetStates(_back_buffer, _width, _height);
  return true;
}

// Shader 0 means none and is rejected with other numbers out of range. An unknown name changes
// nothing; a name found at index 2 sets sampler 2.
void d3d_setup_c::SetPixelShaderSampler(int _shader, const char* _name, bool _mip, bool _linear, bool _wrap) {
  if (_shader <= 0 || _shader >= k_builtin_pixel_shader_count || !_name) return;
  const std::vector<const char*>& names = pixel_sampler_names[_shader];
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] && std::strcmp(names[i], _name) == 0) {
      SetSampler(int(i), _mip, _linear, _wrap);
      return;
    }
  }
}
