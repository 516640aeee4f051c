#include <algorithm>
#include <iostream>
#include <optional>

#include "crt/text.h"
#include "z3k/effect_ref.h"
#include "z3k/font_def.h"
#include "z3k/geometry_def.h"
#include "z3k/renderer.h"
#include "z3k/texture_def.h"

void ReleaseShaderResource(shader_res_c* _resource) { renderer_res_c::Release(_resource); }
void ReleaseGeometryResource(geometry_res_c* _resource) { renderer_res_c::Release(_resource); }
void ReleaseTextureResource(texture_res_c* _resource) { renderer_res_c::Release(_resource); }
void ReleaseFontResource(font_res_c* _resource) { renderer_res_c::Release(_resource); }

size_t registry_key_hash_t::operator()(const string_c& _key) const {
  // FNV-1a over the letters folded as the comparison folds them.
  size_t hash = 14695981039346656037u;
  for (const char* c = _key.GetData(); c && *c; ++c) {
    hash ^= static_cast<size_t>(crt_tolower(static_cast<unsigned char>(*c)));
    hash *= 1099511628211u;
  }
  return hash;
}

namespace {

// The first registered resource under the key (letter case ignored), its reference taken; null when none.
template <typename R>
R* Share(registry_index_t<R>& _index, uint32_t& _uses, const string_c& _key) {
  const auto found = _index.find(_key);
  if (found == _index.end()) return nullptr;
  found->second->AddReference(_uses++);
  return found->second;
}

template <typename R>
void Reindex(const std::vector<R*>& _registry, registry_index_t<R>& _index) {
  _index.clear();
  for (R* resource : _registry) _index.emplace(resource->GetName(), resource);
}

void LogFailure(const char* _kind, const string_c& _key) {
  std::cout << string_c("Could not define %s [%s]\n", _kind, _key.GetData());
}

// Define: share a registered resource under the key, or prepare a working copy (made only then, so that sharing
// copies nothing) and, when that succeeds, create and load a new resource. A failed load is logged and the resource
// registered all the same. Every Define first purges the shader registry to 16.
template <typename R, typename P, typename C, typename L>
R* Define(renderer_c& _renderer, std::vector<R*>& _registry, registry_index_t<R>& _index, uint32_t& _uses,
          const string_c& _key, bool _share, const char* _kind, P _prepare, C _create, L _load) {
  if (_share) {
    if (R* shared = Share(_index, _uses, _key)) return shared;
  }
  if (!_prepare()) return nullptr;
  _renderer.PurgeShaders(16);
  R* resource = _create();
  if (!resource) return nullptr;
  if (!_load(resource)) LogFailure(_kind, _key);
  _registry.push_back(resource);
  _index.emplace(_key, resource);
  resource->AddReference(_uses++);
  return resource;
}

// Releases the least recently requested unreferenced resources until at most _keep of them remain. One pass that
// keeps the others in their order; a resource that an earlier release left unreferenced may go too.
template <typename R, typename F>
void Purge(std::vector<R*>& _registry, registry_index_t<R>& _index, uint32_t _keep, F _release) {
  uint32_t unreferenced = 0;
  for (const R* resource : _registry)
    if (resource->GetReferenceCount() < 1) ++unreferenced;
  if (unreferenced <= _keep) return;
  std::stable_sort(_registry.begin(), _registry.end(), [](const R* _a, const R* _b) { return *_a < *_b; });
  uint32_t to_release = unreferenced - _keep;
  size_t kept = 0;
  for (size_t i = 0; i < _registry.size(); ++i) {
    R* resource = _registry[i];
    if (to_release > 0 && resource->GetReferenceCount() < 1) {
      _release(resource);
      --to_release;
    } else {
      _registry[kept++] = resource;
    }
  }
  _registry.resize(kept);
  // The sort may have changed which of equal keys comes first.
  Reindex(_registry, _index);
}

}  // namespace

shader_res_c* renderer_c::DefineShader(const effect_ref_c& _effect, bool _share) {
  const string_c key = _effect.GetDescription();
  std::optional<effect_ref_c> effect;
  return Define(
      *this, shaders, shader_index, shader_uses, key, _share, "shader",
      [&] {
        effect.emplace(_effect).LoadSource();
        return effect->IsLoaded();
      },
      [&] { return CreateShader(key); },
      [&](shader_res_c* _resource) {
        string_c errors;
        const bool loaded = LoadShader(_resource, *effect, errors);
        if (!loaded) LogFailure("shader", key);
        // Compiler messages reach the log whether the load succeeded or not, after the failure line.
        if (!errors.IsEmpty()) std::cout << errors;
        return true;
      });
}

geometry_res_c* renderer_c::DefineGeometry(const geometry_def_c& _geometry, bool _share, bool _dynamic,
                                           bool _needs_vertex_shader) {
  const string_c key = _geometry.GetDescription();
  std::optional<geometry_def_c> geometry;
  return Define(
      *this, geometries, geometry_index, geometry_uses, key, _share, "geometry",
      [&] { return geometry.emplace(_geometry).IsValid(); }, [&] { return CreateGeometry(key); },
      [&](geometry_res_c* _resource) { return LoadGeometry(_resource, *geometry, _dynamic, _needs_vertex_shader); });
}

texture_res_c* renderer_c::DefineTexture(const texture_def_c& _texture, bool _share) {
  const string_c key = _texture.GetDescription();
  std::optional<texture_def_c> texture;
  return Define(
      *this, textures, texture_index, texture_uses, key, _share, "texture",
      [&] {
        texture.emplace(_texture).LoadImage();
        return texture->IsLoaded();
      },
      [&] { return CreateTexture(key); }, [&](texture_res_c* _resource) { return LoadTexture(_resource, *texture); });
}

font_res_c* renderer_c::DefineFont(const font_def_c& _font, bool _share) {
  const string_c key = _font.GetDescription();
  std::optional<font_def_c> font;
  return Define(
      *this, fonts, font_index, font_uses, key, _share, "font", [&] { return font.emplace(_font).IsValid(); },
      [&] { return CreateFont(key); }, [&](font_res_c* _resource) { return LoadFont(_resource, *font); });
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
  Purge(shaders, shader_index, _keep, [this](shader_res_c* _resource) { ReleaseShader(_resource); });
}

void renderer_c::PurgeGeometries(uint32_t _keep) {
  Purge(geometries, geometry_index, _keep, [this](geometry_res_c* _resource) { ReleaseGeometry(_resource); });
}

void renderer_c::PurgeTextures(uint32_t _keep) {
  Purge(textures, texture_index, _keep, [this](texture_res_c* _resource) { ReleaseTexture(_resource); });
}

void renderer_c::PurgeFonts(uint32_t _keep) {
  Purge(fonts, font_index, _keep, [this](font_res_c* _resource) { ReleaseFont(_resource); });
}
