/*
 * Wraps a D3DX effect: it compiles the source, finds the parameters to fill and sorts the
 * technique's passes into drawing layers. Load stores the device, renderer and source and calls
 * BindParameters, which records the handles by semantic and creates the textures that annotations
 * ask for. For drawing, Begin sets the recorded parameters and returns the number of passes in a
 * layer, BeginPass selects one of them by its position within that layer, and End closes the
 * effect. The setters and drawing calls do nothing useful until a load has succeeded, but they
 * tolerate a missing effect.
 */
#include "d3d9/d3d_effect.h"

#include <strings.h>

#include <cstring>

#include "core/file_path.h"
#include "d3d9/d3d_texture.h"
#include "z3k/still_map.h"
#include "z3k/texture_def.h"

namespace {

// Ignores case. The first text may be null and then matches nothing; the second must not be null.
bool Same(const char* _a, const char* _b) { return _a && strcasecmp(_a, _b) == 0; }

D3DXMATRIX ToD3dx(const matrix4x4_c& _m) {
  D3DXMATRIX out;
  std::memcpy(out.m, _m.m, sizeof(out.m));
  return out;
}
D3DXMATRIX ToD3dx(const matrix4x3_c& _m) { return ToD3dx(Matrix4x3To4x4(_m)); }

// Shared by every effect for the program's lifetime.
std::vector<D3DXMATRIX>& MatrixArray() {
  // Keeps its capacity between calls, so that filling the bone matrices does not allocate for each
  // mesh. The contents last only until the next Begin that uses them, of whichever effect.
  static std::vector<D3DXMATRIX> array;
  return array;
}

// The texts are pointers obtained from the effect, not copies, so they are used only while it
// exists. Null or 0 means that the annotation was not given.
struct texture_annotations_t {
  const char* file = nullptr;
  const char* function = nullptr;
  const char* target = nullptr;
  const char* type = nullptr;
  INT width = 0, height = 0, depth = 0;
};

}  // namespace

d3d_effect_c::d3d_effect_c(const string_c& _key) : shader_res_c(_key) {}

d3d_effect_c::~d3d_effect_c() { Release(); }

bool d3d_effect_c::HasLayer(uint32_t _layer) const {
  for (uint32_t layer : pass_layers)
    if (layer == _layer) return true;
  return false;
}

bool d3d_effect_c::SetMatrix(const char* _parameter, const float _matrix[16]) {
  if (!effect) return false;
  D3DXMATRIX m;
  // The 16 floats are copied unchanged, so the caller must supply them in the layout D3DXMATRIX
  // uses.
  std::memcpy(m.m, _matrix, sizeof(m.m));
  return effect->SetMatrix(_parameter, &m) == S_OK;
}

bool d3d_effect_c::SetVector(const char* _parameter, float _x, float _y, float _z, float _w) {
  if (!effect) return false;
  const D3DXVECTOR4 v{_x, _y, _z, _w};
  return effect->SetVector(_parameter, &v) == S_OK;
}

bool d3d_effect_c::SetColor(const char* _parameter, float _r, float _g, float _b, float _a) {
  return SetVector(_parameter, _r, _g, _b, _a);
}

bool d3d_effect_c::SetFloat(const char* _parameter, float _value) {
  return effect && effect->SetFloat(_parameter, _value) == S_OK;
}

bool d3d_effect_c::SetInt(const char* _parameter, int32_t _value) {
  return effect && effect->SetInt(_parameter, _value) == S_OK;
}

bool d3d_effect_c::SetBool(const char* _parameter, bool _value) {
  return effect && effect->SetBool(_parameter, _value ? TRUE : FALSE) == S_OK;
}

// Starts from an empty object, so a failed load does not bring back the previous effect. The
// fields are set before BindParameters because it reads the device, the renderer and the source
// from them.
bool d3d_effect_c::Load(IDirect3DDevice9* _device, renderer_c* _renderer, const effect_ref_c& _effect,
                        bool _software_processing, string_c& _errors) {
  Release();
  _errors.Clear();
  renderer = _renderer;
  device = _device;
  effect_ref = _effect;
  software_processing = _software_processing ? 1 : 0;
  if (BindParameters(_errors)) return true;
  Release();
  return false;
}

// Builds everything from effect_ref and the stored device. It returns false when the source is
// missing or empty, when it does not compile, or when no technique is valid on the device; a
// parameter or texture that cannot be bound does not fail the load.
bool d3d_effect_c::BindParameters(string_c& _errors) {
  // Drops only what came from the previous effect; the device and renderer survive this and are
  // needed below.
  ReleaseObjects();
  _errors.Clear();
  const string_c* source = effect_ref.GetSource();
  if (!source || source->IsEmpty() || !device) return false;
  ID3DXBuffer* messages = nullptr;
  if (D3DXCreateEffect(device, source->GetData(), source->GetLength(), nullptr, nullptr, 0, nullptr, &effect,
                       &messages) != S_OK) {
    // The message text belongs to the buffer, so it has to be taken before the release.
    if (messages) {
      _errors = static_cast<const char*>(messages->GetBufferPointer());
      messages->Release();
    }
    ReleaseObjects();
    return false;
  }
  if (messages) messages->Release();
  // The first technique the device can run is used for the effect's whole life; the passes counted
  // below are those of this technique.
  if (effect->GetDesc(&effect_desc) != S_OK || effect->FindNextValidTechnique(nullptr, &technique) != S_OK ||
      !technique || effect->GetTechniqueDesc(technique, &technique_desc) != S_OK ||
      effect->SetTechnique(technique) != S_OK) {
    ReleaseObjects();
    return false;
  }
  for (UINT i = 0; i < effect_desc.Parameters; ++i) {
    const D3DXHANDLE handle = effect->GetParameter(nullptr, i);
    D3DXPARAMETER_DESC desc{};
    if (!handle || effect->GetParameterDesc(handle, &desc) != S_OK) continue;
    if (desc.Semantic) BindSemantic(handle, desc);
    // The texture types are consecutive values, from the untyped texture through 1D, 2D and 3D to
    // cube, so a range test covers them all.
    if (desc.Class == D3DXPC_OBJECT && desc.Type >= D3DXPT_TEXTURE && desc.Type <= D3DXPT_TEXTURECUBE)
      BindTexture(handle, desc, _errors);
  }
  // One entry per pass, at the pass's own index. Passes without a readable or known layer
  // annotation stay opaque.
  pass_layers.assign(technique_desc.Passes, k_layer_opaque);
  // The position in this table is the layer number stored for the pass, so the order must match
  // the layer constants.
  static const char* const k_layers[] = {"opaque", "shadow", "transparent", "fx"};
  for (UINT p = 0; p < technique_desc.Passes; ++p) {
    const D3DXHANDLE pass = effect->GetPass(technique, p);
    D3DXPASS_DESC desc{};
    if (!pass || effect->GetPassDesc(pass, &desc) != S_OK) continue;
    for (UINT a = 0; a < desc.Annotations; ++a) {
      const D3DXHANDLE annotation = effect->GetAnnotation(pass, a);
      D3DXPARAMETER_DESC annotation_desc{};
      const char* value = nullptr;
      if (!annotation || effect->GetParameterDesc(annotation, &annotation_desc) != S_OK ||
          !Same(annotation_desc.Name, "layer") || effect->GetString(annotation, &value) != S_OK)
        continue;
      for (uint32_t layer = 0; layer < 4; ++layer)
        if (Same(value, k_layers[layer])) pass_layers[p] = layer;
    }
  }
  return true;
}

// The parameter's class picks the table, so a vector with the semantic "world" is ignored. If two
// parameters carry the same semantic, the later one takes the slot.
void d3d_effect_c::BindSemantic(D3DXHANDLE _handle, const D3DXPARAMETER_DESC& _desc) {
  static const struct {
    const char* name;
    semantic_e slot;
  } k_matrices[] = {{"worldmatrixarray", k_world_matrix_array},
                    {"world", k_world},
                    {"worldit", k_world_it},
                    {"view", k_view},
                    {"viewit", k_view_it},
                    {"viewinverse", k_view_it},
                    {"projection", k_projection},
                    {"worldview", k_world_view},
                    {"worldviewit", k_world_view_it},
                    {"viewprojection", k_view_projection},
                    {"worldviewprojection", k_world_view_projection}},
    k_vectors[] = {{"camerapos", k_camera_position},
                   {"cameraposition", k_camera_position},
                   {"eyepos", k_camera_position}},
    k_scalars[] = {{"dissolve", k_dissolve}, {"time", k_time}};
  auto bind = [&](const auto& _table) {
    for (const auto& s : _table)
      if (Same(_desc.Semantic, s.name)) {
        semantics[s.slot] = _handle;
        // The element count declared in the effect limits how many matrices Begin uploads.
        if (s.slot == k_world_matrix_array) matrix_array_size = _desc.Elements;
      }
  };
  if (_desc.Class == D3DXPC_MATRIX_ROWS || _desc.Class == D3DXPC_MATRIX_COLUMNS)
    bind(k_matrices);
  else if (_desc.Class == D3DXPC_VECTOR)
    bind(k_vectors);
  else if (_desc.Class == D3DXPC_SCALAR)
    bind(k_scalars);
}

// A file annotation takes precedence over a function annotation; with neither, the parameter is
// left unset. Reading each annotation both as text and as a number means that one of the wrong
// kind is simply not used.
void d3d_effect_c::BindTexture(D3DXHANDLE _handle, const D3DXPARAMETER_DESC& _desc, string_c& _errors) {
  texture_annotations_t a;
  for (UINT i = 0; i < _desc.Annotations; ++i) {
    const D3DXHANDLE annotation = effect->GetAnnotation(_handle, i);
    D3DXPARAMETER_DESC desc{};
    if (!annotation || effect->GetParameterDesc(annotation, &desc) != S_OK) continue;
    const char* text = nullptr;
    INT number = 0;
    const bool is_text = effect->GetString(annotation, &text) == S_OK;
    const bool is_number = effect->GetInt(annotation, &number) == S_OK;
    if (is_text && (Same(desc.Name, "name") || Same(desc.Name, "filename"))) a.file = text;
    if (is_text && Same(desc.Name, "function")) a.function = text;
    if (is_text && Same(desc.Name, "target")) a.target = text;
    if (is_text && Same(desc.Name, "type")) a.type = text;
    if (is_number && Same(desc.Name, "width")) a.width = number;
    if (is_number && Same(desc.Name, "height")) a.height = number;
    if (is_number && Same(desc.Name, "depth")) a.depth = number;
  }
  if (a.file) {
    // A relative texture name is resolved against a base made from the effect's own name, not
    // against the working directory.
    file_path_c base(effect_ref.name);
    base.KeepParts(true, true, false, false);
    file_path_c name(a.file);
    name.Resolve(base.GetData());
    auto* map = new still_map_c(texture_def_c(name.GetData(), unspecified, true), renderer);
    // Keeps the map for as long as the effect's objects live; ReleaseObjects drops it.
    textures.emplace_back(map);
    if (const auto* resource = dynamic_cast<const d3d_texture_c*>(map->GetTexture(0)))
      if (IDirect3DBaseTexture9* base_texture = resource->GetBaseTexture()) effect->SetTexture(_handle, base_texture);
    return;
  }
  if (!a.function) return;
  // Can be dereferenced without a test because BindParameters has already refused a missing
  // source.
  const string_c& source = *effect_ref.GetSource();
  ID3DXBuffer* code = nullptr;
  ID3DXBuffer* messages = nullptr;
  // The texture's content is computed by a function in the effect's own source, compiled here as a
  // texture shader, with tx_1_0 as the target when none is given.
  if (D3DXCompileShader(source.GetData(), source.GetLength(), nullptr, nullptr, a.function,
                        a.target ? a.target : "tx_1_0", 0, &code, &messages, nullptr) == S_OK) {
    texture_def_c definition(nullptr, bgra, false);
    // A size that is absent, zero or negative becomes 64.
    definition.width = a.width > 0 ? uint32_t(a.width) : 64;
    definition.height = a.height > 0 ? uint32_t(a.height) : 64;
    // Volume is decided before cube: any positive depth makes a volume texture, even if the
    // annotation says "cube".
    if (Same(a.type, "volume") || a.depth > 0 || _desc.Type == D3DXPT_TEXTURE3D)
      definition.depth = a.depth > 0 ? uint32_t(a.depth) : 64;
    else if (Same(a.type, "cube") || _desc.Type == D3DXPT_TEXTURECUBE)
      definition.cubic = 1;
    d3d_texture_c procedural(string_c(""));
    if (procedural.Load(device, definition, D3DFMT_A8R8G8B8, false,
                        static_cast<const DWORD*>(code->GetBufferPointer())))
      effect->SetTexture(_handle, procedural.GetBaseTexture());
  }
  if (messages) _errors = static_cast<const char*>(messages->GetBufferPointer());
  if (messages) messages->Release();
  if (code) code->Release();
}

// The return value counts only the passes of _layer, and BeginPass takes numbers below it. The
// effect is begun even when that count is 0, so End is needed in that case too.
int d3d_effect_c::Begin(uint32_t _layer, const std::vector<const matrix4x3_c*>& _bones, const matrix4x3_c& _world,
                        const matrix4x3_c& _inverse_world, const matrix4x3_c& _view, const matrix4x3_c& _inverse_view,
                        const matrix4x4_c& _projection, const matrix4x3_c& _world_view,
                        const matrix4x4_c& _view_projection, const matrix4x4_c& _world_view_projection,
                        const vector3_c& _camera_position, float _dissolve, float _time) {
  if (!effect) return 0;
  if (semantics[k_world_matrix_array] && matrix_array_size > 0) {
    std::vector<D3DXMATRIX>& array = MatrixArray();
    // Every element starts as the world matrix and bones replace them from index 1, so element 0
    // stays the world matrix. With 4 elements and 3 bones of which the last is null, the result is
    // world, bone 1, world, world. Bones beyond the array are ignored.
    array.assign(matrix_array_size, ToD3dx(_world));
    for (uint32_t i = 1; i < matrix_array_size && i < _bones.size(); ++i)
      if (_bones[i]) array[i] = ToD3dx(*_bones[i]);
    effect->SetMatrixArray(semantics[k_world_matrix_array], array.data(), matrix_array_size);
  }
  // Only the matrices the effect binds are made: this runs for every mesh drawn.
  const matrix4x3_c* const affine[] = {&_world,      &_inverse_world, &_view,  &_inverse_view, nullptr,
                                       &_world_view, nullptr,         nullptr, nullptr};
  // Both tables are indexed by slot minus k_world and must follow the order of the enum. Each slot
  // has an entry in one of them, except k_world_view_it, which is null in both and computed in the
  // loop.
  const matrix4x4_c* const projective[] = {
      nullptr, nullptr, nullptr, nullptr, &_projection, nullptr, nullptr, &_view_projection, &_world_view_projection};
  for (int slot = k_world; slot <= k_world_view_projection; ++slot) {
    if (!semantics[slot]) continue;
    const size_t i = size_t(slot - k_world);
    matrix4x3_c inverse;
    // The only matrix not passed in ready-made, so the inversion is paid for only by effects that
    // use it.
    if (slot == k_world_view_it) inverse.SetInverse(_world_view);
    const D3DXMATRIX m = slot == k_world_view_it ? ToD3dx(inverse)
                         : affine[i]             ? ToD3dx(*affine[i])
                                                 : ToD3dx(*projective[i]);
    effect->SetMatrix(semantics[slot], &m);
  }
  if (semantics[k_camera_position]) {
    const D3DXVECTOR4 camera{_camera_position.x, _camera_position.y, _camera_position.z, 1.0f};
    effect->SetVector(semantics[k_camera_position], &camera);
  }
  if (semantics[k_dissolve]) effect->SetFloat(semantics[k_dissolve], _dissolve);
  if (semantics[k_time]) effect->SetFloat(semantics[k_time], _time);
  UINT passes = 0;
  // The flag tells D3DX not to save the shader state, so End does not restore the shaders that
  // were set before.
  effect->Begin(&passes, D3DXFX_DONOTSAVESHADERSTATE);
  int count = 0;
  for (uint32_t layer : pass_layers)
    if (layer == _layer) ++count;
  return count;
}

// Must come between Begin and End. A number past the layer's last pass selects nothing.
void d3d_effect_c::BeginPass(uint32_t _layer, int _n) {
  if (!effect) return;
  int seen = 0;
  for (size_t i = 0; i < pass_layers.size(); ++i)
    if (pass_layers[i] == _layer && seen++ == _n) {
      effect->Pass(UINT(i));
      return;
    }
}

void d3d_effect_c::End() {
  if (effect) effect->End();
}

void d3d_effect_c::OnLostDevice() {
  if (effect) effect->OnLostDevice();
}

// Having no effect counts as success, as there is nothing to restore.
bool d3d_effect_c::OnResetDevice() { return !effect || effect->OnResetDevice() == S_OK; }

// Leaves effect_ref as it is, but clears the device, so BindParameters fails until Load sets a new
// one.
void d3d_effect_c::Release() {
  ReleaseObjects();
  device = nullptr;
  renderer = nullptr;
  software_processing = 0;
}

// Also runs on a partly built object, so each step accepts empty members. The technique and
// semantic handles belong to the effect and mean nothing once it is released, hence the reset.
void d3d_effect_c::ReleaseObjects() {
  if (effect) effect->Release();
  effect = nullptr;
  effect_desc = {};
  technique = nullptr;
  technique_desc = {};
  for (D3DXHANDLE& h : semantics) h = nullptr;
  matrix_array_size = 0;
  pass_layers.clear();
  pass_layers.shrink_to_fit();
  textures.clear();
  textures.shrink_to_fit();
}
