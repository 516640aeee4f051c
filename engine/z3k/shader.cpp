/*
 * Ties a surface to an effect resource that a renderer compiles and may share, and hands parameter
 * values to that resource. Constructors, destructor and LoadBody take and give up the resource
 * through SetRenderer, while the parameter setters pass through MakeResourceUnique first. Draw
 * uses the time stored by the last Animate.
 */
#include "z3k/shader.h"

#include "core/ifs_file.h"
#include "core/matrix.h"
#include "core/ofs_file.h"
#include "core/vector.h"
#include "z3k/record.h"
#include "z3k/renderer.h"

shader_c::shader_c(const char* _name, const effect_ref_c& _effect, renderer_c* _renderer)
    : surface_c(_name), effect(_effect), renderer(_renderer) {
  // With a renderer given, the member already equals the argument, so SetRenderer takes its first
  // branch; the resource is still null there and is defined rather than reloaded.
  SetRenderer(_renderer);
}

shader_c::shader_c(const shader_c& _other)
    : surface_c(_other), effect(_other.effect), time(_other.time), renderer(_other.renderer) {
  // The resource pointer starts null and is not copied, so a copy of a shader with a resource of
  // its own goes back to the shared one.
  SetRenderer(renderer);
}

shader_c::~shader_c() { SetRenderer(nullptr); }

float shader_c::Animate(float _time) {
  time = surface_c::Animate(_time);
  return time;
}

shader_c* shader_c::Clone() const { return new shader_c(*this); }

void shader_c::SetRenderer(renderer_c* _renderer) {
  if (renderer && _renderer == renderer) {
    if (resource)
      renderer->ReloadShader(resource);
    else
      resource = renderer->DefineShader(effect, true);
  } else {
    if (renderer) {
      ReleaseShaderResource(resource);
      resource = nullptr;
    }
    if (_renderer) resource = _renderer->DefineShader(effect, true);
  }
  renderer = _renderer;
}

bool shader_c::IsInPass(int _pass, float) const {
  // A negative pass is ruled out before the cast, which would turn -1 into 4294967295.
  return resource && _pass >= 0 && resource->HasLayer(static_cast<uint32_t>(_pass));
}

void shader_c::Draw(int, float) {
  if (renderer) renderer->RenderShader(this, time);
}

// A count of 1 means this shader already has the resource to itself. Otherwise it gives up its
// reference and asks, with false, for an unshared resource built from the effect; parameter values
// set on the old one are not carried over.
void shader_c::MakeResourceUnique() {
  if (!renderer || !resource || resource->GetReferenceCount() <= 1) return;
  ReleaseShaderResource(resource);
  resource = renderer->DefineShader(effect, false);
}

void shader_c::Save(ofs_file_c& _file) const {
  ofs_file_c body;
  SaveBodyItems(body);
  WriteRecord(_file, k_tag, k_version, body);
}

shader_c* shader_c::Load(ifs_file_c& _file, renderer_c* _renderer) {
  if (ReadRecordHead(_file, k_tag, k_version) != record_head_read) return nullptr;
  // The renderer goes in at construction because LoadBody binds the effect it reads to the
  // renderer the shader already has.
  shader_c* shader = new shader_c("(Unnamed)", effect_ref_c(), _renderer);
  shader->LoadBody(_file);
  return shader;
}

void shader_c::SaveBody(ofs_file_c& _file) const {
  ofs_file_c block;
  SaveBodyItems(block);
  _file << block;
}

// Save and SaveBody share these items and differ in the wrapping: a tagged record or a bare block.
// LoadBody must read them in this order.
void shader_c::SaveBodyItems(ofs_file_c& _block) const {
  surface_c::SaveBody(_block);
  _block << effect;
}

void shader_c::LoadBody(ifs_file_c& _file) {
  // The old reference is released before the resource is forgotten, so no count is left behind.
  renderer_c* previous = renderer;
  SetRenderer(nullptr);
  time = 0.0f;
  ifs_file_c block;
  ReadRecordBody(_file, k_tag, block);
  surface_c::LoadBody(block);
  block >> effect;
  SetRenderer(previous);
}

ofs_file_c& operator<<(ofs_file_c& _file, const shader_c& _shader) {
  _shader.SaveBody(_file);
  return _file;
}

ifs_file_c& operator>>(ifs_file_c& _file, shader_c& _shader) {
  _shader.LoadBody(_file);
  return _file;
}

namespace {

// The 4x4 parameter of a 3x3 part and an optional translation row.
void WidenMatrix(const float (*_rows)[3], const float* _translation, float _out[16]) {
  // Row r fills elements 4r to 4r + 3, so _rows[1][2] lands in _out[6]; the translation fills the
  // last row, its y in _out[13].
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) _out[r * 4 + c] = _rows[r][c];
    _out[r * 4 + 3] = 0.0f;
  }
  for (int c = 0; c < 3; ++c) _out[12 + c] = _translation ? _translation[c] : 0.0f;
  _out[15] = 1.0f;
}

}  // namespace

// The resource is made unique before the parameter is tried, so the shader stops sharing even when
// the call then returns false.
bool shader_c::SetBool(const char* _parameter, bool _value) {
  MakeResourceUnique();
  return resource && resource->SetBool(_parameter, _value);
}

bool shader_c::SetInt(const char* _parameter, int32_t _value) {
  MakeResourceUnique();
  return resource && resource->SetInt(_parameter, _value);
}

bool shader_c::SetFloat(const char* _parameter, float _value) {
  MakeResourceUnique();
  return resource && resource->SetFloat(_parameter, _value);
}

bool shader_c::SetColor(const char* _parameter, const vector3_c& _color) {
  return SetColor4(_parameter, _color.x, _color.y, _color.z, 1.0f);
}

bool shader_c::SetColor4(const char* _parameter, float _r, float _g, float _b, float _a) {
  MakeResourceUnique();
  return resource && resource->SetColor(_parameter, _r, _g, _b, _a);
}

// (3, 4) is sent as (3, 4, 0, 1).
bool shader_c::SetVector2(const char* _parameter, const vector2_c& _value) {
  return SetVector4(_parameter, vector4_c(_value.x, _value.y, 0.0f, 1.0f));
}

bool shader_c::SetVector3(const char* _parameter, const vector3_c& _value) {
  return SetVector4(_parameter, vector4_c(_value.x, _value.y, _value.z, 1.0f));
}

bool shader_c::SetVector4(const char* _parameter, const vector4_c& _value) {
  MakeResourceUnique();
  return resource && resource->SetVector(_parameter, _value.x, _value.y, _value.z, _value.w);
}

bool shader_c::SetMatrix3x3(const char* _parameter, const matrix3x3_c& _value) {
  float m[16];
  WidenMatrix(_value.m, nullptr, m);
  MakeResourceUnique();
  return resource && resource->SetMatrix(_parameter, m);
}

bool shader_c::SetMatrix4x3(const char* _parameter, const matrix4x3_c& _value) {
  return SetMatrix4x4(_parameter, Matrix4x3To4x4(_value));
}

bool shader_c::SetMatrix4x4(const char* _parameter, const matrix4x4_c& _value) {
  MakeResourceUnique();
  return resource && resource->SetMatrix(_parameter, _value.GetData());
}
