// The effect object: parameters with their values, techniques whose passes set states, programs, constants and
// textures on the device.
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <unordered_map>

#include "d3d9/d3d9_local.h"
#include "d3d9/d3dx9.h"
#include "d3d9/effect_compiler.h"
#include "d3d9/effect_parser.h"

using namespace d3dx9;

namespace {

// Owns its bytes, so the pointer it gives out is valid until the last Release. The size is fixed
// at construction.
class buffer_c final : public ID3DXBuffer {
 public:
  explicit buffer_c(std::vector<uint8_t> _bytes) : ID3DXBuffer(d3d9_kind_buffer), bytes_(std::move(_bytes)) {}
  void* GetBufferPointer() override { return bytes_.data(); }
  DWORD GetBufferSize() override { return DWORD(bytes_.size()); }

 private:
  std::vector<uint8_t> bytes_;
};

// A message buffer holds the text with its terminating zero.
ID3DXBuffer* TextBuffer(const std::string& _text) {
  // The size counts the zero as well: "abc" makes a buffer of 4 bytes and an empty text one of 1
  // byte.
  std::vector<uint8_t> bytes(_text.begin(), _text.end());
  bytes.push_back(0);
  return new buffer_c(std::move(bytes));
}

// Takes over the buffer's reference: it goes to the caller, or is released here when the caller
// passed no place for it. Without that release, each message nobody asked for would leak.
void Put(ID3DXBuffer** _out, ID3DXBuffer* _buffer) {
  if (_out)
    *_out = _buffer;
  else if (_buffer)
    _buffer->Release();
}

// Names of state values, by the kind of state.
enum value_kind_e {
  k_value_number,
  k_value_bool,
  k_value_blend,
  k_value_compare,
  k_value_cull,
  k_value_blend_op,
  k_value_fill,
  k_value_shade,
  k_value_filter,
  k_value_address,
  k_value_op,
  k_value_argument,
  k_value_colour_write,
  k_value_stencil_op
};

// The kind is part of the key because the same word has different values. "None" is 1 for culling
// but 0 for a filter, and "Add" is 1 as a blend operation but 7 as a texture operation.
struct value_name_t {
  value_kind_e kind;
  const char* name;
  DWORD value;
};
// The values are those the device's state setters take, so StateValue's result goes to the device
// without further mapping.
const value_name_t k_value_names[] = {
    {k_value_bool, "true", 1},
    {k_value_bool, "false", 0},
    {k_value_blend, "Zero", 1},
    {k_value_blend, "One", 2},
    {k_value_blend, "SrcColor", 3},
    {k_value_blend, "InvSrcColor", 4},
    {k_value_blend, "SrcAlpha", 5},
    {k_value_blend, "InvSrcAlpha", 6},
    {k_value_blend, "DestAlpha", 7},
    {k_value_blend, "InvDestAlpha", 8},
    {k_value_blend, "DestColor", 9},
    {k_value_blend, "InvDestColor", 10},
    {k_value_blend, "SrcAlphaSat", 11},
    {k_value_compare, "Never", 1},
    {k_value_compare, "Less", 2},
    {k_value_compare, "Equal", 3},
    {k_value_compare, "LessEqual", 4},
    {k_value_compare, "Greater", 5},
    {k_value_compare, "NotEqual", 6},
    {k_value_compare, "GreaterEqual", 7},
    {k_value_compare, "Always", 8},
    {k_value_cull, "None", 1},
    {k_value_cull, "CW", 2},
    {k_value_cull, "CCW", 3},
    {k_value_blend_op, "Add", 1},
    {k_value_blend_op, "Subtract", 2},
    {k_value_blend_op, "RevSubtract", 3},
    {k_value_blend_op, "Min", 4},
    {k_value_blend_op, "Max", 5},
    {k_value_fill, "Point", 1},
    {k_value_fill, "Wireframe", 2},
    {k_value_fill, "Solid", 3},
    {k_value_shade, "Flat", 1},
    {k_value_shade, "Gouraud", 2},
    {k_value_filter, "None", 0},
    {k_value_filter, "Point", 1},
    {k_value_filter, "Linear", 2},
    {k_value_filter, "Anisotropic", 3},
    {k_value_address, "Wrap", 1},
    {k_value_address, "Mirror", 2},
    {k_value_address, "Clamp", 3},
    {k_value_address, "Border", 4},
    {k_value_op, "Disable", 1},
    {k_value_op, "SelectArg1", 2},
    {k_value_op, "SelectArg2", 3},
    {k_value_op, "Modulate", 4},
    {k_value_op, "Modulate2x", 5},
    {k_value_op, "Modulate4x", 6},
    {k_value_op, "Add", 7},
    {k_value_op, "AddSigned", 8},
    {k_value_op, "MultiplyAdd", 25},
    {k_value_op, "Lerp", 26},
    {k_value_argument, "Diffuse", 0},
    {k_value_argument, "Current", 1},
    {k_value_argument, "Texture", 2},
    {k_value_argument, "TFactor", 3},
    {k_value_argument, "Specular", 4},
    {k_value_colour_write, "Red", 1},
    {k_value_colour_write, "Green", 2},
    {k_value_colour_write, "Blue", 4},
    {k_value_colour_write, "Alpha", 8},
    {k_value_stencil_op, "Keep", 1},
    {k_value_stencil_op, "Zero", 2},
    {k_value_stencil_op, "Replace", 3},
    {k_value_stencil_op, "IncrSat", 4},
    {k_value_stencil_op, "DecrSat", 5},
    {k_value_stencil_op, "Invert", 6},
    {k_value_stencil_op, "Incr", 7},
    {k_value_stencil_op, "Decr", 8},
};

// Decides which device setter Pass uses. Only sampler states are accepted inside a sampler_state
// block.
enum state_target_e { k_render_state, k_stage_state, k_sampler_state };
struct state_name_t {
  const char* name;
  state_target_e target;
  DWORD state;
  value_kind_e kind;
};
// The kind in each row picks the names StateValue will accept, so a new state needs a row here
// and, when its names are new, rows in the table above.
const state_name_t k_state_names[] = {
    {"ZEnable", k_render_state, D3DRS_ZENABLE, k_value_bool},
    {"ZWriteEnable", k_render_state, D3DRS_ZWRITEENABLE, k_value_bool},
    {"ZFunc", k_render_state, D3DRS_ZFUNC, k_value_compare},
    {"FillMode", k_render_state, D3DRS_FILLMODE, k_value_fill},
    {"ShadeMode", k_render_state, D3DRS_SHADEMODE, k_value_shade},
    {"AlphaTestEnable", k_render_state, D3DRS_ALPHATESTENABLE, k_value_bool},
    {"AlphaRef", k_render_state, D3DRS_ALPHAREF, k_value_number},
    {"AlphaFunc", k_render_state, D3DRS_ALPHAFUNC, k_value_compare},
    {"AlphaBlendEnable", k_render_state, D3DRS_ALPHABLENDENABLE, k_value_bool},
    {"SrcBlend", k_render_state, D3DRS_SRCBLEND, k_value_blend},
    {"DestBlend", k_render_state, D3DRS_DESTBLEND, k_value_blend},
    {"BlendOp", k_render_state, D3DRS_BLENDOP, k_value_blend_op},
    {"CullMode", k_render_state, D3DRS_CULLMODE, k_value_cull},
    {"FogEnable", k_render_state, D3DRS_FOGENABLE, k_value_bool},
    {"SpecularEnable", k_render_state, D3DRS_SPECULARENABLE, k_value_bool},
    {"Lighting", k_render_state, D3DRS_LIGHTING, k_value_bool},
    {"StencilEnable", k_render_state, D3DRS_STENCILENABLE, k_value_bool},
    {"StencilFunc", k_render_state, D3DRS_STENCILFUNC, k_value_compare},
    {"StencilPass", k_render_state, D3DRS_STENCILPASS, k_value_stencil_op},
    {"StencilFail", k_render_state, D3DRS_STENCILFAIL, k_value_stencil_op},
    {"StencilZFail", k_render_state, D3DRS_STENCILZFAIL, k_value_stencil_op},
    {"StencilRef", k_render_state, D3DRS_STENCILREF, k_value_number},
    {"TextureFactor", k_render_state, D3DRS_TEXTUREFACTOR, k_value_number},
    {"ColorWriteEnable", k_render_state, D3DRS_COLORWRITEENABLE, k_value_colour_write},
    {"ColorOp", k_stage_state, D3DTSS_COLOROP, k_value_op},
    {"ColorArg1", k_stage_state, D3DTSS_COLORARG1, k_value_argument},
    {"ColorArg2", k_stage_state, D3DTSS_COLORARG2, k_value_argument},
    {"AlphaOp", k_stage_state, D3DTSS_ALPHAOP, k_value_op},
    {"AlphaArg1", k_stage_state, D3DTSS_ALPHAARG1, k_value_argument},
    {"AlphaArg2", k_stage_state, D3DTSS_ALPHAARG2, k_value_argument},
    {"TexCoordIndex", k_stage_state, D3DTSS_TEXCOORDINDEX, k_value_number},
    {"AddressU", k_sampler_state, D3DSAMP_ADDRESSU, k_value_address},
    {"AddressV", k_sampler_state, D3DSAMP_ADDRESSV, k_value_address},
    {"AddressW", k_sampler_state, D3DSAMP_ADDRESSW, k_value_address},
    {"BorderColor", k_sampler_state, D3DSAMP_BORDERCOLOR, k_value_number},
    {"MagFilter", k_sampler_state, D3DSAMP_MAGFILTER, k_value_filter},
    {"MinFilter", k_sampler_state, D3DSAMP_MINFILTER, k_value_filter},
    {"MipFilter", k_sampler_state, D3DSAMP_MIPFILTER, k_value_filter},
};

// A linear search without regard to case. It runs while an effect is built and not per pass, since
// passes keep the found target and state number.
const state_name_t* FindState(const std::string& _name) {
  for (const state_name_t& s : k_state_names)
    if (strcasecmp(s.name, _name.c_str()) == 0) return &s;
  return nullptr;
}

// The value of a state: a number, or names of its kind joined by '|'; false when a name is unknown.
bool StateValue(const effect_state_t& _state, value_kind_e _kind, DWORD* _value) {
  const effect_value_t& v = _state.value;
  if (!v.is_name) {
    // A vector such as four numbers is no state value. The conversion goes through a 64-bit
    // integer, so that -1 wraps to 0xFFFFFFFF; a negative number converted straight to an unsigned
    // type would be undefined.
    if (v.numbers.size() != 1) return false;
    // Colours and references are written as integers; float states are not set by effects here.
    *_value = DWORD(int64_t(v.numbers[0]));
    return true;
  }
  *_value = 0;
  size_t at = 0;
  // The <= lets an empty text, or one ending in '|', yield one empty name, which matches nothing
  // and makes the value invalid. After the last name, at is one past the size and the loop ends.
  while (at <= v.text.size()) {
    const size_t bar = std::min(v.text.find('|', at), v.text.size());
    const std::string name = v.text.substr(at, bar - at);
    bool found = false;
    // "true" and "false" are accepted for every kind but plain numbers. Names are joined by OR, so
    // "Red|Green|Blue" becomes 1 | 2 | 4 = 7. Spaces around the bar are not trimmed here.
    for (const value_name_t& n : k_value_names)
      if ((n.kind == _kind || (n.kind == k_value_bool && _kind != k_value_number)) &&
          strcasecmp(n.name, name.c_str()) == 0) {
        *_value |= n.value;
        found = true;
        break;
      }
    if (!found) return false;
    at = bar + 1;
  }
  return true;
}

// A state already resolved to numbers, ready for the device. The index is the stage for stage and
// sampler states; render states do not use it.
struct applied_state_t {
  state_target_e target;
  DWORD index, state, value;
};

// A compiled function with what a pass needs to feed it. MakeProgram fills it once; afterwards
// only parameter values change, and Upload reads those through the copies.
struct program_t {
  compiled_program_t compiled;
  // Kept after the shader is made, because GetPassDesc hands out pointers to these words.
  std::vector<DWORD> container;
  d3d9_com::IUnknown* shader = nullptr;  // the device's vertex or pixel shader
  // Runs parallel to compiled.globals, entry for entry, so a global without a parameter must keep
  // its place as -1.
  std::vector<int> globals;    // the parameter of each global, -1 for none
  struct sampler_t {
    // Left at -1, it makes BindSampler clear the texture of the stage.
    int texture = -1;  // the texture parameter
    std::vector<std::pair<DWORD, DWORD>> states;
  };
  std::vector<sampler_t> sampler_states;  // of each stage, read once from the sampler's sampler_state
  // Where each value read lands in the register file, in the order written: laid out once, copied every pass.
  struct copy_t {
    uint32_t at, parameter, value;  // float of the registers, parameter, float of its values
  };
  // Upload walks this list without bounds checks. LayOut is what guarantees that each position
  // lies inside the registers and each value inside its parameter.
  std::vector<copy_t> copies;
};

// Programs and textures are held as indices and not as pointers, because programs_ still grows
// while passes are built.
struct pass_t {
  const effect_pass_t* text = nullptr;
  // Three cases: 0 and above is a place in programs_, -1 leaves the device's program as it is, and
  // -2 sets a null program.
  int vertex = -1, pixel = -1;  // programs; -2 names none (NULL)
  std::vector<applied_state_t> states;
  std::vector<std::pair<DWORD, int>> textures;  // stage, texture parameter
};

struct technique_t {
  const effect_technique_t* text = nullptr;
  std::vector<pass_t> passes;
  // Cleared by a program that fails or a texture that names no parameter, and never set again. An
  // unknown state only warns and leaves it true.
  bool compiled = true;
  // The highest versions among the passes, since a technique is usable only if the device can run
  // each of its passes. 0 means that no such program is used and passes any check.
  uint32_t vertex_version = 0, pixel_version = 0;
};

// The current value of a parameter; the text it points to holds the declaration and stays
// unchanged. Numbers of every type are stored as floats.
struct parameter_t {
  const effect_parameter_t* text = nullptr;
  std::vector<float> values;  // rows x columns of each element, row after row
  IDirect3DBaseTexture9* texture = nullptr;
  // A parameter that is no array has 0 elements and still needs room for one: a 4x4 matrix takes
  // 16 floats, an array of ten 4x3 matrices 120.
  UINT Size() const { return UINT(text->rows * text->columns * std::max(1, text->elements)); }
};

// Runs from parsed text to device calls. The constructor copies initial values, Build makes
// programs and resolves states, then the caller picks a technique and goes through Begin, Pass and
// End. A handle is the address of a name's characters inside text_, so text_ must not change once
// the constructor has run. Setters only store values; the device sees them at the next Pass.
class effect_c final : public ID3DXEffect {
 public:
  effect_c(IDirect3DDevice9* _device, effect_text_t _text)
      : ID3DXEffect(d3d9_kind_effect), device_(_device), text_(std::move(_text)) {
    device_->AddRef();
    // Walks the member and not the argument, which has been moved from. The pointers kept in
    // q.text have to lead into text_, which lives as long as the effect.
    for (const effect_parameter_t& p : text_.parameters) {
      parameter_t q;
      q.text = &p;
      q.values.assign(q.Size(), 0.0f);
      // Missing initial numbers stay zero and surplus ones are dropped.
      for (size_t i = 0; i < p.value.numbers.size() && i < q.values.size(); ++i) q.values[i] = p.value.numbers[i];
      by_name_[p.name] = int(parameters_.size());
      parameters_.push_back(std::move(q));
    }
  }

  ~effect_c() override {
    // Programs and textures go before the device, whose reference is given up last because the
    // programs were made by it.
    for (program_t& p : programs_)
      if (p.shader) p.shader->Release();
    for (parameter_t& p : parameters_)
      if (p.texture) p.texture->Release();
    device_->Release();
  }

  // Compiles every program the passes name; a program that fails makes its techniques not valid.
  bool Build() {
    // Remembers each pair of function and profile, so passes that share one also share its
    // program. Failures are remembered as -1 too, which keeps their messages from being repeated
    // for each pass.
    std::map<std::pair<std::string, std::string>, int> made;
    for (const effect_technique_t& t : text_.techniques) {
      technique_t technique;
      technique.text = &t;
      for (const effect_pass_t& p : t.passes) {
        pass_t pass;
        pass.text = &p;
        for (const effect_state_t& s : p.states) {
          const bool vertex = strcasecmp(s.name.c_str(), "VertexShader") == 0;
          if (vertex || strcasecmp(s.name.c_str(), "PixelShader") == 0) {
            int& slot = vertex ? pass.vertex : pass.pixel;
            // An assignment without a compile profile. Only the exact text NULL is supported;
            // anything else makes the technique unusable.
            if (s.profile.empty()) {
              if (!s.value.is_name || s.value.text != "NULL") technique.compiled = false;
              slot = -2;
              continue;
            }
            bool is_vertex = false;
            uint32_t version = 0;
            // Refuses an unreadable profile, a vertex profile on a pixel program or the reverse, a
            // function given arguments, and profiles starting with 't', which D3DXCompileShader
            // takes for texture functions.
            if (!ReadProfile(s.profile, &is_vertex, &version) || is_vertex != vertex || s.has_arguments ||
                s.profile[0] == 't') {
              messages_ += "(" + std::to_string(s.line) + "," + std::to_string(s.column) +
                           "): error: cannot use profile '" + s.profile + "' here\n";
              technique.compiled = false;
              continue;
            }
            (vertex ? technique.vertex_version : technique.pixel_version) =
                std::max(vertex ? technique.vertex_version : technique.pixel_version, version);
            const auto key = std::make_pair(s.function, s.profile);
            auto found = made.find(key);
            if (found == made.end()) found = made.emplace(key, MakeProgram(s.function, s.profile)).first;
            slot = found->second;
            // A failure marks this technique only. Other techniques stay usable, so
            // FindNextValidTechnique can fall back to them.
            if (slot < 0) technique.compiled = false;
            continue;
          }
          if (strcasecmp(s.name.c_str(), "Texture") == 0) {
            const auto p_index = by_name_.find(s.value.text);
            if (p_index == by_name_.end() || !s.value.is_name) {
              technique.compiled = false;
              continue;
            }
            // Stores which parameter to read and not the texture itself, so a later SetTexture
            // shows at the next Pass without a rebuild.
            pass.textures.push_back({DWORD(s.index), p_index->second});
            continue;
          }
          const state_name_t* name = FindState(s.name);
          DWORD value = 0;
          // An unknown state or value costs only this state: it is reported as a warning and the
          // technique stays valid.
          if (!name || !StateValue(s, name->kind, &value)) {
            messages_ += "(" + std::to_string(s.line) + "," + std::to_string(s.column) + "): warning: state '" +
                         s.name + "' is not known; ignored\n";
            continue;
          }
          pass.states.push_back({name->target, DWORD(s.index), name->state, value});
        }
        technique.passes.push_back(std::move(pass));
      }
      techniques_.push_back(std::move(technique));
    }
    return true;
  }

  HRESULT GetDesc(D3DXEFFECT_DESC* _desc) override {
    if (!_desc) return D3DERR_INVALIDCALL;
    *_desc = {"effect stand-in", UINT(parameters_.size()), UINT(techniques_.size()), UINT(text_.functions.size())};
    return S_OK;
  }

  // Accepts a parameter or an annotation. The name pointers in the result belong to the effect and
  // must not be used after its last Release.
  HRESULT GetParameterDesc(D3DXHANDLE _handle, D3DXPARAMETER_DESC* _desc) override {
    if (!_desc) return D3DERR_INVALIDCALL;
    if (const parameter_t* p = Parameter(_handle)) {
      const effect_parameter_t& t = *p->text;
      *_desc = {t.name.c_str(),
                t.semantic.empty() ? nullptr : t.semantic.c_str(),
                D3DXPARAMETER_CLASS(t.klass),
                D3DXPARAMETER_TYPE(t.type),
                UINT(t.rows),
                UINT(t.columns),
                UINT(t.elements),
                UINT(t.annotations.size()),
                0,
                0,
                UINT(p->values.size() * 4)};
      return S_OK;
    }
    if (const effect_annotation_t* a = Annotation(_handle)) {
      const bool string = a->type == k_type_string;
      *_desc = {a->name.c_str(),
                nullptr,
                string ? D3DXPC_OBJECT : D3DXPC_SCALAR,
                D3DXPARAMETER_TYPE(a->type),
                1,
                1,
                0,
                0,
                0,
                0,
                string ? UINT(sizeof(char*)) : 4};
      return S_OK;
    }
    return D3DERR_INVALIDCALL;
  }

  HRESULT GetTechniqueDesc(D3DXHANDLE _handle, D3DXTECHNIQUE_DESC* _desc) override {
    const technique_t* t = Technique(_handle);
    if (!t || !_desc) return D3DERR_INVALIDCALL;
    *_desc = {t->text->name.c_str(), UINT(t->passes.size()), UINT(t->text->annotations.size())};
    return S_OK;
  }

  HRESULT GetPassDesc(D3DXHANDLE _handle, D3DXPASS_DESC* _desc) override {
    // The program pointers in the result lead into the effect's own containers. They are null both
    // when the pass leaves a program alone and when it sets none.
    const pass_t* p = PassOf(_handle);
    if (!p || !_desc) return D3DERR_INVALIDCALL;
    *_desc = {p->text->name.c_str(), UINT(p->text->annotations.size()),
              p->vertex >= 0 ? programs_[p->vertex].container.data() : nullptr,
              p->pixel >= 0 ? programs_[p->pixel].container.data() : nullptr};
    return S_OK;
  }

  D3DXHANDLE GetParameter(D3DXHANDLE _parent, UINT _index) override {
    // Only top-level parameters can be listed, so any parent handle is refused.
    if (_parent || _index >= parameters_.size()) return nullptr;
    return parameters_[_index].text->name.c_str();
  }

  D3DXHANDLE GetParameterByName(D3DXHANDLE _parent, const char* _name) override {
    if (_parent || !_name) return nullptr;
    const auto found = by_name_.find(_name);
    // Returns the address of the stored name and not the caller's string, so that later lookups
    // can match it by address.
    return found == by_name_.end() ? nullptr : parameters_[found->second].text->name.c_str();
  }

  D3DXHANDLE GetTechnique(UINT _index) override {
    return _index < techniques_.size() ? techniques_[_index].text->name.c_str() : nullptr;
  }

  D3DXHANDLE GetPass(D3DXHANDLE _technique, UINT _index) override {
    const technique_t* t = Technique(_technique);
    if (!t || _index >= t->passes.size()) return nullptr;
    return t->passes[_index].text->name.c_str();
  }

  D3DXHANDLE GetAnnotation(D3DXHANDLE _object, UINT _index) override {
    const std::vector<effect_annotation_t>* list = nullptr;
    // Parameters are tried first, and they also accept a plain name. Techniques and passes are
    // found only by a handle from this effect.
    if (const parameter_t* p = Parameter(_object))
      list = &p->text->annotations;
    else if (const technique_t* t = Technique(_object))
      list = &t->text->annotations;
    else if (const pass_t* p = PassOf(_object))
      list = &p->text->annotations;
    if (!list || _index >= list->size()) return nullptr;
    return (*list)[_index].name.c_str();
  }

  // Booleans, integers and floats share one float store. Integers are therefore exact only up to
  // 16777216 in size; larger ones may be rounded.
  HRESULT SetBool(D3DXHANDLE _handle, BOOL _value) override { return SetScalar(_handle, _value ? 1.0f : 0.0f); }
  HRESULT SetInt(D3DXHANDLE _handle, INT _value) override { return SetScalar(_handle, float(_value)); }
  HRESULT SetFloat(D3DXHANDLE _handle, float _value) override { return SetScalar(_handle, _value); }

  HRESULT GetInt(D3DXHANDLE _handle, INT* _value) override {
    float f = 0;
    const HRESULT result = GetFloat(_handle, &f);
    // The conversion drops the fraction: 2.7 reads as 2 and -2.7 as -2.
    if (result == S_OK) *_value = INT(f);
    return result;
  }

  HRESULT GetFloat(D3DXHANDLE _handle, float* _value) override {
    if (!_value) return D3DERR_INVALIDCALL;
    // A handle that names a parameter is settled here, even by refusal. The annotation is tried
    // only when no parameter matches.
    if (const parameter_t* p = Parameter(_handle)) {
      if (p->text->klass == k_class_object || p->values.empty()) return D3DERR_INVALIDCALL;
      *_value = p->values[0];
      return S_OK;
    }
    const effect_annotation_t* a = Annotation(_handle);
    if (!a || a->value.numbers.empty()) return D3DERR_INVALIDCALL;
    *_value = a->value.numbers[0];
    return S_OK;
  }

  HRESULT SetVector(D3DXHANDLE _handle, const D3DXVECTOR4* _vector) override {
    parameter_t* p = Parameter(_handle);
    if (!p || !_vector || (p->text->klass != k_class_vector && p->text->klass != k_class_scalar))
      return D3DERR_INVALIDCALL;
    const float v[4] = {_vector->x, _vector->y, _vector->z, _vector->w};
    // Writes as many components as the parameter has room for: a float2 takes x and y, and z and w
    // are ignored.
    for (size_t i = 0; i < 4 && i < p->values.size(); ++i) p->values[i] = v[i];
    return S_OK;
  }

  HRESULT GetVector(D3DXHANDLE _handle, D3DXVECTOR4* _vector) override {
    parameter_t* p = Parameter(_handle);
    if (!p || !_vector || (p->text->klass != k_class_vector && p->text->klass != k_class_scalar))
      return D3DERR_INVALIDCALL;
    // Components the parameter lacks read as 0, so a float3 comes back with w = 0.
    float v[4] = {};
    for (size_t i = 0; i < 4 && i < p->values.size(); ++i) v[i] = p->values[i];
    *_vector = {v[0], v[1], v[2], v[3]};
    return S_OK;
  }

  HRESULT SetMatrix(D3DXHANDLE _handle, const D3DXMATRIX* _matrix) override {
    return SetMatrixArray(_handle, _matrix, 1);
  }

  HRESULT GetMatrix(D3DXHANDLE _handle, D3DXMATRIX* _matrix) override { return GetMatrixArray(_handle, _matrix, 1); }

  HRESULT GetMatrixArray(D3DXHANDLE _handle, D3DXMATRIX* _matrices, UINT _count) override {
    parameter_t* p = Parameter(_handle);
    // A parameter that is no array counts as one element, which is what lets GetMatrix share this
    // code with a count of 1.
    if (!p || !_matrices || !IsMatrix(*p) || _count > UINT(std::max(1, p->text->elements))) return D3DERR_INVALIDCALL;
    const int rows = p->text->rows, columns = p->text->columns;
    for (UINT e = 0; e < _count; ++e) {
      _matrices[e] = {};
      // Values lie row after row within each element. In an array of 4x3 matrices, element 2, row
      // 1, column 2 is float 2 * 12 + 1 * 3 + 2 = 29.
      for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
          _matrices[e].m[r][c] = p->values[size_t(e) * size_t(rows * columns) + size_t(r * columns + c)];
    }
    return S_OK;
  }

  HRESULT SetMatrixArray(D3DXHANDLE _handle, const D3DXMATRIX* _matrices, UINT _count) override {
    parameter_t* p = Parameter(_handle);
    if (!p || !_matrices || !IsMatrix(*p) || _count > UINT(std::max(1, p->text->elements))) return D3DERR_INVALIDCALL;
    const int rows = p->text->rows, columns = p->text->columns;
    // Uses the same layout as GetMatrixArray, for both matrix classes; the order the program wants
    // is dealt with in LayOut. Elements from _count on keep their values.
    for (UINT e = 0; e < _count; ++e)
      for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
          p->values[size_t(e) * size_t(rows * columns) + size_t(r * columns + c)] = _matrices[e].m[r][c];
    return S_OK;
  }

  HRESULT GetString(D3DXHANDLE _handle, const char** _string) override {
    if (!_string) return D3DERR_INVALIDCALL;
    // The string stays the effect's own, and string parameters have no setter here, so the result
    // is the text from the source.
    if (const parameter_t* p = Parameter(_handle)) {
      if (p->text->type != k_type_string) return D3DERR_INVALIDCALL;
      *_string = p->text->value.text.c_str();
      return S_OK;
    }
    const effect_annotation_t* a = Annotation(_handle);
    if (!a || a->type != k_type_string || !a->value.is_string) return D3DERR_INVALIDCALL;
    *_string = a->value.text.c_str();
    return S_OK;
  }

  HRESULT SetTexture(D3DXHANDLE _handle, IDirect3DBaseTexture9* _texture) override {
    parameter_t* p = Parameter(_handle);
    // The range test relies on the texture types standing next to each other in the enumeration.
    if (!p || p->text->type < k_type_texture || p->text->type > k_type_texturecube) return D3DERR_INVALIDCALL;
    // The new reference is taken before the old one is dropped. In the other order, setting the
    // same texture again could destroy it in between.
    if (_texture) _texture->AddRef();
    if (p->texture) p->texture->Release();
    p->texture = _texture;
    return S_OK;
  }

  HRESULT GetTexture(D3DXHANDLE _handle, IDirect3DBaseTexture9** _texture) override {
    parameter_t* p = Parameter(_handle);
    if (!p || !_texture || p->text->type < k_type_texture || p->text->type > k_type_texturecube)
      return D3DERR_INVALIDCALL;
    *_texture = p->texture;
    // The caller gets its own reference and has to release it. An unset texture gives null
    // together with S_OK.
    if (p->texture) p->texture->AddRef();
    return S_OK;
  }

  HRESULT FindNextValidTechnique(D3DXHANDLE _after, D3DXHANDLE* _next) override {
    if (!_next) return D3DERR_INVALIDCALL;
    *_next = nullptr;
    size_t from = 0;
    if (_after) {
      const technique_t* t = Technique(_after);
      if (!t) return D3DERR_INVALIDCALL;
      // The distance from the start of the vector is the technique's index, and the search goes on
      // behind it. Passing each result back in thus visits the valid techniques in the order of
      // the text.
      from = size_t(t - techniques_.data()) + 1;
    }
    for (size_t i = from; i < techniques_.size(); ++i)
      if (ValidateTechnique(techniques_[i].text->name.c_str()) == S_OK) {
        *_next = techniques_[i].text->name.c_str();
        return S_OK;
      }
    // Reached when no further technique is valid. The build messages are printed at most once per
    // effect, as callers commonly loop until this failure.
    if (!messages_.empty() && !told_) {
      std::cerr << messages_;
      told_ = true;
    }
    return E_FAIL;
  }

  HRESULT ValidateTechnique(D3DXHANDLE _handle) override {
    const technique_t* t = Technique(_handle);
    if (!t) return D3DERR_INVALIDCALL;
    if (!t->compiled) return E_FAIL;
    D3DCAPS9 caps{};
    if (device_->GetDeviceCaps(&caps) != S_OK) return E_FAIL;
    // Software vertex processing runs every vertex program version.
    const uint32_t vertex = device_->GetSoftwareVertexProcessing() ? 0x300 : caps.VertexShaderVersion & 0xFFFF;
    // Versions compare as plain numbers, major in the high byte: a pixel program of 2.0 (0x0200)
    // fails on a device of 1.3 (0x0103). The result depends on the device's vertex processing mode
    // at this moment, so it can change later.
    if (t->vertex_version > vertex || t->pixel_version > (caps.PixelShaderVersion & 0xFFFF)) return E_FAIL;
    return S_OK;
  }

  // Selects without validating; a caller who wants to know whether the technique can run asks
  // ValidateTechnique first. The pointer stays good because techniques_ does not grow after Build.
  HRESULT SetTechnique(D3DXHANDLE _handle) override {
    technique_t* t = Technique(_handle);
    if (!t) return D3DERR_INVALIDCALL;
    current_ = t;
    return S_OK;
  }

  D3DXHANDLE GetCurrentTechnique() override { return current_ ? current_->text->name.c_str() : nullptr; }

  // Falls back to the first technique when none was set. Touches no device state itself; it only
  // decides whether Pass saves old render states, and forgets any left from an earlier Begin.
  HRESULT Begin(UINT* _passes, DWORD _flags) override {
    if (!current_ && !techniques_.empty()) current_ = &techniques_[0];
    if (!current_) return D3DERR_INVALIDCALL;
    saving_ = !(_flags & D3DXFX_DONOTSAVESTATE);
    saved_.clear();
    if (_passes) *_passes = UINT(current_->passes.size());
    return S_OK;
  }

  HRESULT Pass(UINT _pass) override {
    if (!current_ || _pass >= current_->passes.size()) return D3DERR_INVALIDCALL;
    const pass_t& pass = current_->passes[_pass];
    for (const applied_state_t& s : pass.states) {
      if (s.target == k_render_state) {
        const auto state = D3DRENDERSTATETYPE(s.state);
        const auto first = [&s](const std::pair<DWORD, DWORD>& _saved) { return _saved.first == s.state; };
        // Only the value from before the first change is kept. If pass 0 and pass 1 both set
        // ZEnable, saving again in pass 1 would store pass 0's value, and End would restore that
        // one.
        if (saving_ && std::none_of(saved_.begin(), saved_.end(), first)) {
          DWORD old = 0;
          if (device_->GetRenderState(state, &old) == S_OK) saved_.push_back({s.state, old});
        }
        device_->SetRenderState(state, s.value);
      } else if (s.target == k_stage_state) {
        // Stage and sampler states are not saved, nor are textures and programs: they stay on the
        // device after End.
        device_->SetTextureStageState(s.index, D3DTEXTURESTAGESTATETYPE(s.state), s.value);
      } else {
        device_->SetSamplerState(s.index, D3DSAMPLERSTATETYPE(s.state), s.value);
      }
    }
    // Done before the programs are bound, so a sampler of the pixel program on the same stage has
    // the last word.
    for (const auto& t : pass.textures) device_->SetTexture(t.first, parameters_[size_t(t.second)].texture);
    if (pass.vertex == -2) device_->SetVertexShader(nullptr);
    if (pass.pixel == -2) device_->SetPixelShader(nullptr);
    // Values are uploaded at every Pass, so parameters set between two passes count from the
    // second on. A change after Pass needs another Pass before it is seen.
    if (pass.vertex >= 0) {
      program_t& p = programs_[size_t(pass.vertex)];
      device_->SetVertexShader(static_cast<IDirect3DVertexShader9*>(p.shader));
      Upload(p);
    }
    if (pass.pixel >= 0) {
      program_t& p = programs_[size_t(pass.pixel)];
      device_->SetPixelShader(static_cast<IDirect3DPixelShader9*>(p.shader));
      Upload(p);
      // The position in the list is the stage. Samplers are bound for the pixel program alone.
      for (size_t stage = 0; stage < p.sampler_states.size(); ++stage)
        BindSampler(DWORD(stage), p.sampler_states[stage]);
    }
    return S_OK;
  }

  HRESULT End() override {
    // Each state appears once in the list, so the order of restoring does not matter. With
    // D3DXFX_DONOTSAVESTATE the list is empty and nothing is set back.
    for (const auto& s : saved_) device_->SetRenderState(D3DRENDERSTATETYPE(s.first), s.second);
    saved_.clear();
    return S_OK;
  }

  // Programs and textures of the effect live in the managed pool: nothing to drop or remake.
  HRESULT OnLostDevice() override { return S_OK; }
  HRESULT OnResetDevice() override { return S_OK; }

  const std::string& Messages() const { return messages_; }

 private:
  static bool IsMatrix(const parameter_t& _p) {
    return _p.text->klass == k_class_matrix_rows || _p.text->klass == k_class_matrix_columns;
  }

  HRESULT SetScalar(D3DXHANDLE _handle, float _value) {
    parameter_t* p = Parameter(_handle);
    // Writes the first value only: on a vector this sets x and leaves the rest.
    if (!p || p->text->klass == k_class_object || p->values.empty()) return D3DERR_INVALIDCALL;
    // Booleans are stored as exactly 0 or 1, whatever number was given.
    p->values[0] = p->text->type == k_type_bool ? (_value != 0 ? 1.0f : 0.0f) : _value;
    return S_OK;
  }

  // A parameter by its handle, or by its name given as a handle.
  parameter_t* Parameter(D3DXHANDLE _handle) {
    if (!_handle) return nullptr;
    // Compares addresses, not text, which settles a handle from GetParameter without reading it as
    // a string.
    for (parameter_t& p : parameters_)
      if (p.text->name.c_str() == _handle) return &p;
    // A handle of something else must not be read as a name: a technique called like a parameter
    // would otherwise find that parameter. Only what is no handle of this effect is looked up as
    // text.
    if (Annotation(_handle) || Technique(_handle) || PassOf(_handle)) return nullptr;
    const auto found = by_name_.find(_handle);
    return found == by_name_.end() ? nullptr : &parameters_[size_t(found->second)];
  }

  const effect_annotation_t* Annotation(D3DXHANDLE _handle) const {
    // Searches one list by address. The lists of parameters, techniques and passes are gone
    // through in turn, and null matches none of them.
    auto in = [&](const std::vector<effect_annotation_t>& _list) -> const effect_annotation_t* {
      for (const effect_annotation_t& a : _list)
        if (a.name.c_str() == _handle) return &a;
      return nullptr;
    };
    for (const effect_parameter_t& p : text_.parameters)
      if (const effect_annotation_t* a = in(p.annotations)) return a;
    for (const effect_technique_t& t : text_.techniques) {
      if (const effect_annotation_t* a = in(t.annotations)) return a;
      for (const effect_pass_t& p : t.passes)
        if (const effect_annotation_t* a = in(p.annotations)) return a;
    }
    return nullptr;
  }

  technique_t* Technique(D3DXHANDLE _handle) {
    if (!_handle) return nullptr;
    for (technique_t& t : techniques_)
      if (t.text->name.c_str() == _handle) return &t;
    return nullptr;
  }

  pass_t* PassOf(D3DXHANDLE _handle) {
    if (!_handle) return nullptr;
    for (technique_t& t : techniques_)
      for (pass_t& p : t.passes)
        if (p.text->name.c_str() == _handle) return &p;
    return nullptr;
  }

  // Compiles one function and makes its device program; -1 when that fails (the messages kept).
  int MakeProgram(const std::string& _function, const std::string& _profile) {
    program_t p;
    std::string messages;
    if (!CompileProgram(text_.program_text, text_.functions, _function, _profile, &p.compiled, &messages)) {
      messages_ += messages;
      return -1;
    }
    // Messages are kept on success as well, so warnings reach the caller of D3DXCreateEffect.
    messages_ += messages;
    // The high word tells the kind of program, the low word its version: a vertex program of
    // version 0x0101 gets 0xFFFE0101.
    const DWORD version = (p.compiled.vertex ? 0xFFFE0000u : 0xFFFF0000u) | p.compiled.version;
    p.container = BuildProgram(version, {}, p.compiled.samplers, p.compiled.body);
    HRESULT result;
    if (p.compiled.vertex) {
      IDirect3DVertexShader9* shader = nullptr;
      result = device_->CreateVertexShader(p.container.data(), &shader);
      p.shader = shader;
    } else {
      IDirect3DPixelShader9* shader = nullptr;
      result = device_->CreatePixelShader(p.container.data(), &shader);
      p.shader = shader;
    }
    if (result != S_OK) {
      messages_ += "error: the device refused the program of " + _function + "\n";
      return -1;
    }
    // Globals the program does not read stay out of its registers, so that their changes touch nothing.
    for (const program_global_t& g : p.compiled.globals) {
      const auto found = by_name_.find(g.name);
      p.globals.push_back(found == by_name_.end() || !g.read ? -1 : found->second);
    }
    // Needs p.globals complete, since it walks that list beside compiled.globals.
    LayOut(&p);
    // An entry is added even for a sampler without a parameter, because the position in the list
    // is the stage; leaving one out would shift those after it.
    for (const std::string& s : p.compiled.samplers) {
      const auto found = by_name_.find(s);
      program_t::sampler_t sampler;
      if (found != by_name_.end())
        for (const effect_state_t& state : parameters_[size_t(found->second)].text->states) {
          if (strcasecmp(state.name.c_str(), "Texture") == 0) {
            const auto texture = by_name_.find(state.value.text);
            if (texture != by_name_.end()) sampler.texture = texture->second;
            continue;
          }
          // States that are unknown, or no sampler states, are passed over here without a message.
          const state_name_t* name = FindState(state.name);
          DWORD value = 0;
          if (name && name->target == k_sampler_state && StateValue(state, name->kind, &value))
            sampler.states.push_back({name->state, value});
        }
      p.sampler_states.push_back(std::move(sampler));
    }
    programs_.push_back(std::move(p));
    return int(programs_.size() - 1);
  }

  // The parameters' values into the program's register file, laid out as its block has them.
  void Upload(const program_t& _program) {
    // Each register holds four floats. Zeroing them all first means that registers without a
    // parameter do not keep values from the program uploaded before.
    registers_.assign(size_t(_program.compiled.registers) * 4, 0.0f);
    for (const program_t::copy_t& c : _program.copies) registers_[c.at] = parameters_[c.parameter].values[c.value];
    // A program without constants must not reach the setters with a count of 0.
    if (registers_.empty()) return;
    if (_program.compiled.vertex)
      device_->SetVertexShaderConstantF(0, registers_.data(), _program.compiled.registers);
    else
      device_->SetPixelShaderConstantF(0, registers_.data(), _program.compiled.registers);
  }

  // The copies of a program whose globals are found.
  void LayOut(program_t* _program) const {
    const program_t& program = *_program;
    // The size of the register file in floats, the limit for the positions below.
    const size_t floats = size_t(program.compiled.registers) * 4;
    for (size_t i = 0; i < program.globals.size(); ++i) {
      if (program.globals[i] < 0) continue;
      const program_global_t& g = program.compiled.globals[i];
      const parameter_t& p = parameters_[size_t(program.globals[i])];
      const UINT rows = UINT(p.text->rows), columns = UINT(p.text->columns);
      // The smaller of the two array lengths counts, and at least one: a parameter of 10 elements
      // read by a program that declares 4 copies 4. This keeps the value index inside the
      // parameter.
      const UINT elements =
          std::max<UINT>(1, std::min<UINT>(UINT(std::max(1, p.text->elements)), std::max<UINT>(1, g.elements)));
      for (UINT e = 0; e < elements; ++e)
        for (UINT r = 0; r < rows; ++r)
          for (UINT c = 0; c < columns; ++c) {
            // A matrix's SPIR-V columns are its rows here; a vector's components lie side by side.
            size_t at = g.offset + size_t(e) * g.array_stride;
            // Offsets are in bytes. For a 4x4 matrix at offset 64 with stride 16, row 2, column 1
            // lands at 64 + 2 * 16 + 1 * 4 = 100, which is float 25, or at 64 + 16 + 2 * 4 = 88,
            // float 22, when row_major is set. The value read is float 2 * 4 + 1 = 9 either way.
            if (g.columns > 1)
              at += g.row_major ? size_t(c) * g.matrix_stride + size_t(r) * 4 : size_t(r) * g.matrix_stride + c * 4;
            else
              at += size_t(r * columns + c) * 4;
            // Drops what would fall behind the last register, for instance the tail of an array
            // the program uses only in part. Upload relies on this.
            if (at / 4 < floats)
              _program->copies.push_back(
                  {uint32_t(at / 4), uint32_t(program.globals[i]), uint32_t(e * rows * columns + r * columns + c)});
          }
    }
  }

  // A sampler's texture and states on its stage.
  void BindSampler(DWORD _stage, const program_t::sampler_t& _sampler) {
    // States the sampler does not name are left as the device has them.
    for (const auto& state : _sampler.states)
      device_->SetSamplerState(_stage, D3DSAMPLERSTATETYPE(state.first), state.second);
    device_->SetTexture(_stage, _sampler.texture >= 0 ? parameters_[size_t(_sampler.texture)].texture : nullptr);
  }

  IDirect3DDevice9* device_;
  // Must stay in place and unchanged: handles and the text pointers of parameters, techniques and
  // passes lead into it, and a short string keeps its characters inside itself, so even a move
  // would change its handle.
  effect_text_t text_;
  std::vector<parameter_t> parameters_;
  // Filled by the constructor alone. When a name is declared twice, the later parameter wins.
  std::map<std::string, int> by_name_;
  std::vector<program_t> programs_;
  std::vector<technique_t> techniques_;
  technique_t* current_ = nullptr;
  std::string messages_;
  bool told_ = false;
  bool saving_ = true;
  std::vector<std::pair<DWORD, DWORD>> saved_;  // a pass sets a few states: kept in the order first set
  // Scratch space for Upload, kept between calls so that its memory is reused from pass to pass.
  std::vector<float> registers_;
};

}  // namespace

HRESULT D3DXCreateEffect(IDirect3DDevice9* _device, const void* _source, UINT _length, const void* _defines,
                         void* _include, DWORD, void* _pool, ID3DXEffect** _effect, ID3DXBuffer** _errors) {
  // The outputs are cleared before the checks that follow, so a caller can test them after a
  // failure.
  if (_errors) *_errors = nullptr;
  if (!_effect) return D3DERR_INVALIDCALL;
  *_effect = nullptr;
  // Macros, includes and parameter pools are not supported; passing any of them is refused and not
  // silently ignored.
  if (!_device || !_source || _defines || _include || _pool) return D3DERR_INVALIDCALL;
  effect_text_t text;
  std::string error;
  if (!ParseEffect(static_cast<const char*>(_source), _length, &text, &error)) {
    Put(_errors, TextBuffer(error));
    return D3DXERR_INVALIDDATA;
  }
  auto* effect = new effect_c(_device, std::move(text));
  // Programs that fail do not fail the creation. They only make their techniques invalid, which
  // the caller learns from FindNextValidTechnique or ValidateTechnique.
  effect->Build();
  // Messages can accompany S_OK, so a filled error buffer is no sign of failure; the result is.
  // The caller has to release the buffer in either case.
  if (!effect->Messages().empty()) Put(_errors, TextBuffer(effect->Messages()));
  *_effect = effect;
  return S_OK;
}

HRESULT D3DXCompileShader(const char* _source, UINT _length, const void* _defines, void* _include,
                          const char* _function, const char* _profile, DWORD, ID3DXBuffer** _shader,
                          ID3DXBuffer** _errors, ID3DXConstantTable** _table) {
  if (_shader) *_shader = nullptr;
  if (_errors) *_errors = nullptr;
  // Stays null: no constant table is made, so callers have to cope without one.
  if (_table) *_table = nullptr;
  // The place for the shader is required, while those for errors and the table are optional.
  if (!_source || !_function || !_profile || !_shader || _defines || _include) return D3DERR_INVALIDCALL;
  effect_text_t text;
  std::string error;
  if (!ParseEffect(_source, _length, &text, &error)) {
    Put(_errors, TextBuffer(error));
    return D3DXERR_INVALIDDATA;
  }
  compiled_program_t program;
  if (!CompileProgram(text.program_text, text.functions, _function, _profile, &program, &error)) {
    Put(_errors, TextBuffer(error));
    return D3DXERR_INVALIDDATA;
  }
  // A profile starting with 't' gets its own version word in place of the vertex or pixel marker,
  // which sets a texture function apart from a program for the device.
  const DWORD version =
      _profile[0] == 't' ? k_texture_function_version : (program.vertex ? 0xFFFE0000u : 0xFFFF0000u) | program.version;
  const std::vector<DWORD> words = BuildProgram(version, {}, program.samplers, program.body);
  // The buffer holds bytes, so the words are copied in the machine's byte order, four bytes each.
  std::vector<uint8_t> bytes(words.size() * 4);
  std::memcpy(bytes.data(), words.data(), bytes.size());
  *_shader = new buffer_c(std::move(bytes));
  // What the compiler left in the text although it succeeded is passed on, as with effects.
  if (!error.empty()) Put(_errors, TextBuffer(error));
  return S_OK;
}
