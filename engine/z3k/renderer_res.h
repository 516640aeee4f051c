#pragma once

#include <cstdint>

#include "core/string.h"

class texture_def_c;
class geometry_def_c;
class effect_ref_c;
class font_def_c;

// The part every device resource shares: the registry key it was created under, how many owners hold it and the
// registry's use stamp of its last request. The registry never owns a resource; only its release slot destroys it.
class renderer_res_c {
 public:
  explicit renderer_res_c(const string_c& _name) : name(_name) {}
  renderer_res_c(const renderer_res_c&) = delete;
  renderer_res_c& operator=(const renderer_res_c&) = delete;
  virtual ~renderer_res_c() = default;

  const string_c& GetName() const { return name; }
  int32_t GetReferenceCount() const { return reference_count; }
  uint32_t GetLastUse() const { return last_use; }

  void AddReference(uint32_t _stamp) {
    ++reference_count;
    last_use = _stamp;
  }
  void RemoveReference() { --reference_count; }
  void SetLastUse(uint32_t _stamp) { last_use = _stamp; }

  // Orders by last use, oldest first.
  bool operator<(const renderer_res_c& _other) const { return last_use < _other.last_use; }

  // Drops one reference of a resource or nothing for null; the resource stays registered until a purge.
  static void Release(renderer_res_c* _resource) {
    if (_resource) _resource->RemoveReference();
  }

 private:
  string_c name;
  int32_t reference_count = 0;
  uint32_t last_use = 0;
};

class shader_res_c : public renderer_res_c {
 public:
  using renderer_res_c::renderer_res_c;
  virtual const effect_ref_c& GetEffectRef() const = 0;
  virtual bool HasLayer(uint32_t _layer) const = 0;
  virtual bool SetMatrix(const char* _parameter, const float _matrix[16]) = 0;
  virtual bool SetVector(const char* _parameter, float _x, float _y, float _z, float _w) = 0;
  virtual bool SetColor(const char* _parameter, float _r, float _g, float _b, float _a) = 0;
  virtual bool SetFloat(const char* _parameter, float _value) = 0;
  virtual bool SetInt(const char* _parameter, int32_t _value) = 0;
  virtual bool SetBool(const char* _parameter, bool _value) = 0;
};

class geometry_res_c : public renderer_res_c {
 public:
  using renderer_res_c::renderer_res_c;
  virtual const geometry_def_c& GetGeometryDef() const = 0;
  // Rebuilds the device buffers after the description's content changed.
  virtual bool Update() = 0;
};

class texture_res_c : public renderer_res_c {
 public:
  using renderer_res_c::renderer_res_c;
  virtual const texture_def_c& GetTextureDef() const = 0;
};

class font_res_c : public renderer_res_c {
 public:
  using renderer_res_c::renderer_res_c;
  virtual const font_def_c& GetFontDef() const = 0;
  // Pixel extent of a wide text.
  virtual void GetTextExtent(int& _width, int& _height, const char16_t* _text) = 0;
};

void ReleaseShaderResource(shader_res_c* _resource);
void ReleaseGeometryResource(geometry_res_c* _resource);
void ReleaseTextureResource(texture_res_c* _resource);
void ReleaseFontResource(font_res_c* _resource);
