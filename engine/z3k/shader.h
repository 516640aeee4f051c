// The programmable surface: it names an effect file, and the renderer's registry compiles the effect into a resource
// shared by every shader that names the same file. Parameters are set on that resource, so a shader that changes
// one first takes a resource of its own.
#pragma once

#include <cstdint>

#include "z3k/effect_ref.h"
#include "z3k/record.h"
#include "z3k/surface.h"

class matrix3x3_c;
class matrix4x3_c;
class matrix4x4_c;
class shader_res_c;
class vector2_c;
class vector3_c;
class vector4_c;

class shader_c : public surface_c {
 public:
  static constexpr uint32_t k_tag = RecordTag("SHDR");
  static constexpr uint32_t k_version = 1;

  // Defines the shared resource of the effect when a renderer is given.
  shader_c(const char* _name, const effect_ref_c& _effect, renderer_c* _renderer);
  // Takes its own reference to the shared resource; parameter values are not copied.
  shader_c(const shader_c& _other);
  ~shader_c() override;

  float Animate(float _time) override;
  shader_c* Clone() const override;
  void Save(ofs_file_c& _file) const override;
  // The same renderer again rebuilds the resource in place; another one, or none, releases it first.
  void SetRenderer(renderer_c* _renderer) override;
  // Only the passes the effect declares; none without a resource.
  bool IsInPass(int _pass, float _dissolve) const override;
  // Whatever the pass: the caller draws a shader only in the passes it takes part in.
  void Draw(int _pass, float _dissolve) override;

  // A new shader from the SHDR record next in _file; null when another record is next (nothing read) or the version
  // is wrong (the record is skipped and logged).
  static shader_c* Load(ifs_file_c& _file, renderer_c* _renderer);
  // The body block: the surface part, then the effect reference. Reading defines the resource for the name read.
  void SaveBody(ofs_file_c& _file) const;
  void LoadBody(ifs_file_c& _file);

  // Trades a shared resource for one of this shader alone.
  void MakeResourceUnique();

  // Each makes the resource unique first; false without a resource, else the resource's answer.
  bool SetBool(const char* _parameter, bool _value);
  bool SetInt(const char* _parameter, int32_t _value);
  bool SetFloat(const char* _parameter, float _value);
  bool SetColor(const char* _parameter, const vector3_c& _color);
  bool SetColor4(const char* _parameter, float _r, float _g, float _b, float _a);
  bool SetVector2(const char* _parameter, const vector2_c& _value);
  bool SetVector3(const char* _parameter, const vector3_c& _value);
  bool SetVector4(const char* _parameter, const vector4_c& _value);
  bool SetMatrix3x3(const char* _parameter, const matrix3x3_c& _value);
  bool SetMatrix4x3(const char* _parameter, const matrix4x3_c& _value);
  bool SetMatrix4x4(const char* _parameter, const matrix4x4_c& _value);

  const effect_ref_c& GetEffect() const { return effect; }
  shader_res_c* GetResource() const { return resource; }
  renderer_c* GetRenderer() const { return renderer; }
  float GetTime() const { return time; }

 protected:
  // The items of the body block.
  void SaveBodyItems(ofs_file_c& _block) const;
  effect_ref_c effect;
  shader_res_c* resource = nullptr;
  float time = 0.0f;
  renderer_c* renderer = nullptr;
};

ofs_file_c& operator<<(ofs_file_c& _file, const shader_c& _shader);
ifs_file_c& operator>>(ifs_file_c& _file, shader_c& _shader);
