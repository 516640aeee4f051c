#include <algorithm>
#include <iostream>

#include "z3k/effect_ref.h"
#include "z3k/font_def.h"
#include "z3k/geometry_def.h"
#include "z3k/renderer.h"
#include "z3k/texture_def.h"

void ReleaseShaderResource(shader_res_c* _resource) { renderer_res_c::Release(_resource); }
void ReleaseGeometryResource(geometry_res_c* _resource) { renderer_res_c::Release(_resource); }
void ReleaseTextureResource(texture_res_c* _resource) { renderer_res_c::Release(_resource); }
void ReleaseFontResource(font_res_c* _resource) { renderer_res_c::Release(_resource); }

namespace {

// The first registered resource under the key (letter case ignored), its reference taken; null when none.
template <typename R>
R* Share(std::vector<R*>& _registry, uint32_t& _uses, const string_c& _key) {
  for (R* resource : _registry) {
    if (resource->GetName() == _key) {
      resource->AddReference(_uses++);
      return resource;
    }
  }
  return nullptr;
}

template <typename R>
R* Register(std::vector<R*>& _registry, uint32_t& _uses, R* _resource) {
  _registry.push_back(_resource);
  _resource->AddReference(_uses++);
  return _resource;
}

// Releases the least recently requested unreferenced resources until at most _keep of them remain.
template <typename R, typename F>
void Purge(std::vector<R*>& _registry, uint32_t _keep, F _release) {
  uint32_t unreferenced = 0;
  for (const R* resource : _registry)
    if (resource->GetReferenceCount() < 1) ++unreferenced;
  if (unreferenced <= _keep) return;
  std::stable_sort(_registry.begin(), _registry.end(), [](const R* _a, const R* _b) { return *_a < *_b; });
  uint32_t to_release = unreferenced - _keep;
  for (size_t i = 0; i < _registry.size() && to_release > 0;) {
    R* resource = _registry[i];
    if (resource->GetReferenceCount() < 1) {
      _registry.erase(_registry.begin() + static_cast<std::ptrdiff_t>(i));
      _release(resource);
      --to_release;
    } else {
      ++i;
    }
  }
}

void LogFailure(const char* _kind, const string_c& _key) {
  std::cout << string_c("Could not define %s [%s]\n", _kind, _key.GetData());
}

}  // namespace

shader_res_c* renderer_c::DefineShader(const effect_ref_c& _effect, bool _share) {
  const string_c key = _effect.GetDescription();
  if (_share) {
    if (shader_res_c* shared = Share(shaders, shader_uses, key)) return shared;
  }
  effect_ref_c effect(_effect);
  effect.LoadSource();
  if (!effect.IsLoaded()) return nullptr;
  PurgeShaders(16);
  shader_res_c* resource = CreateShader(key);
  if (!resource) return nullptr;
  string_c errors;
  if (!LoadShader(resource, effect, errors)) LogFailure("shader", key);
  if (!errors.IsEmpty()) std::cout << errors;
  return Register(shaders, shader_uses, resource);
}

geometry_res_c* renderer_c::DefineGeometry(const geometry_def_c& _geometry, bool _share, bool _dynamic,
                                           bool _needs_vertex_shader) {
  const string_c key = _geometry.GetDescription();
  if (_share) {
    if (geometry_res_c* shared = Share(geometries, geometry_uses, key)) return shared;
  }
  const geometry_def_c geometry(_geometry);
  if (!geometry.IsValid()) return nullptr;
  PurgeShaders(16);
  geometry_res_c* resource = CreateGeometry(key);
  if (!resource) return nullptr;
  if (!LoadGeometry(resource, geometry, _dynamic, _needs_vertex_shader)) LogFailure("geometry", key);
  return Register(geometries, geometry_uses, resource);
}

texture_res_c* renderer_c::DefineTexture(const texture_def_c& _texture, bool _share) {
  const string_c key = _texture.GetDescription();
  if (_share) {
    if (texture_res_c* shared = Share(textures, texture_uses, key)) return shared;
  }
  texture_def_c texture(_texture);
  texture.LoadImage();
  if (!texture.IsLoaded()) return nullptr;
  PurgeShaders(16);
  texture_res_c* resource = CreateTexture(key);
  if (!resource) return nullptr;
  if (!LoadTexture(resource, texture)) LogFailure("texture", key);
  return Register(textures, texture_uses, resource);
}

font_res_c* renderer_c::DefineFont(const font_def_c& _font, bool _share) {
  const string_c key = _font.GetDescription();
  if (_share) {
    if (font_res_c* shared = Share(fonts, font_uses, key)) return shared;
  }
  const font_def_c font(_font);
  if (!font.IsValid()) return nullptr;
  PurgeShaders(16);
  font_res_c* resource = CreateFont(key);
  if (!resource) return nullptr;
  if (!LoadFont(resource, font)) LogFailure("font", key);
  return Register(fonts, font_uses, resource);
}

void renderer_c::ReloadShader(shader_res_c* _resource) {
  if (!_resource) return;
  effect_ref_c effect(_resource->GetEffectRef());
  effect.LoadSource();
  if (!effect.IsLoaded()) return;
  string_c errors;
  if (!LoadShader(_resource, effect, errors)) LogFailure("shader", _resource->GetName());
  if (!errors.IsEmpty()) std::cout << errors;
}

void renderer_c::ReloadTexture(texture_res_c* _resource) {
  if (!_resource) return;
  texture_def_c texture(_resource->GetTextureDef());
  texture.LoadImage();
  if (!texture.IsLoaded()) return;
  if (!LoadTexture(_resource, texture)) LogFailure("texture", _resource->GetName());
}

void renderer_c::PurgeShaders(uint32_t _keep) {
  Purge(shaders, _keep, [this](shader_res_c* _resource) { ReleaseShader(_resource); });
}

void renderer_c::PurgeGeometries(uint32_t _keep) {
  Purge(geometries, _keep, [this](geometry_res_c* _resource) { ReleaseGeometry(_resource); });
}

void renderer_c::PurgeTextures(uint32_t _keep) {
  Purge(textures, _keep, [this](texture_res_c* _resource) { ReleaseTexture(_resource); });
}

void renderer_c::PurgeFonts(uint32_t _keep) {
  Purge(fonts, _keep, [this](font_res_c* _resource) { ReleaseFont(_resource); });
}
