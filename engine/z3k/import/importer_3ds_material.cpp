// The 3D Studio importer's materials, their maps and the material "Default".
#include <cctype>

#include "core/file_path.h"
#include "core/matrix.h"
#include "z3k/import/importer_3ds.h"
#include "z3k/import/importer_3ds_local.h"
#include "z3k/import/uv_transform.h"
#include "z3k/map.h"
#include "z3k/material.h"

namespace {

// Turns a material chunk into a material_c and gives faces without a material a fallback.
// ReadMaterial first collects the subchunks into local values, calling ReadMap for nested maps,
// and writes them to the material only after the walk, so the name need not come first. The list
// materials holds the materials, and materials_by_name_ finds them by lower-case name.
// AssignDefaultMaterial belongs after the file's materials have been read, since it looks for one
// named Default there before making its own.
constexpr double k_degrees_to_radians = 0.017453292519943295;

// What one map chunk gave.
struct map_values_t {
  const char* file = nullptr;
  // A fraction, so 30 percent is 0.3; ReadMaterial fills it for the reflection and bump maps
  // alone.
  float amount = 0.0f;
  vector2_c scale{1.0f, 1.0f};
  vector2_c offset{0.0f, 0.0f};
  float angle = 0.0f;
};

std::string NameKey(const char* _name) {
  std::string key(_name);
  // The cast keeps characters above 127 from reaching tolower as negative values, for which it is
  // undefined.
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return key;
}

std::string FullPath(const char* _name) { return GetFullPath(_name).GetData(); }

}  // namespace

material_c* importer_3ds_c::FindMaterial(const char* _name) const {
  const auto it = materials_by_name_.find(NameKey(_name));
  return it != materials_by_name_.end() ? it->second : nullptr;
}

void importer_3ds_c::ReadMaterial(renderer_c* _renderer, const uint8_t* _data, uint32_t _size) {
  material_c* material = nullptr;
  vector3_c ambient(0.0f, 0.0f, 0.0f), diffuse(0.0f, 0.0f, 0.0f), specular(0.0f, 0.0f, 0.0f);
  float shininess = 0.0f, strength = 0.0f, transparency = 0.0f, self_illumination = 0.0f;
  bool two_sided = false, additive = false, smooth = false;
  map_values_t texture1, texture2, reflection, bump;

  ForEachChunk(_data, _size, [&](uint16_t _id, const uint8_t* _payload, uint32_t _length) {
    switch (_id) {
      case 0xA000: {
        uint32_t name_length = 0;
        const char* name = ReadName(_payload, _length, &name_length);
        if (!name) break;
        // A name met before, in upper or lower case, reuses its material, so a later chunk
        // overwrites the earlier one's values and pointers held by faces stay valid.
        material = FindMaterial(name);
        if (!material) {
          materials.emplace_back(new material_c(name, _renderer));
          material = materials.back().get();
          materials_by_name_[NameKey(name)] = material;
        }
        break;
      }
      case 0xA010:
        ambient = ReadColorChunk(_payload, _length);
        break;
      case 0xA020:
        diffuse = ReadColorChunk(_payload, _length);
        break;
      case 0xA030:
        specular = ReadColorChunk(_payload, _length);
        break;
      case 0xA040:
        shininess = float(ReadPercentChunk(_payload, _length));
        break;
      case 0xA041:
        strength = float(ReadPercentChunk(_payload, _length)) * 0.01f;
        break;
      case 0xA050:
        transparency = float(ReadPercentChunk(_payload, _length)) * 0.01f;
        break;
      case 0xA081:
        two_sided = true;
        break;
      case 0xA083:
        additive = true;
        break;
      case 0xA084:
        self_illumination = float(ReadPercentChunk(_payload, _length)) * 0.01f;
        break;
      case 0xA100:
        smooth = ReadS16(_payload, _length) > 1;
        break;
      case 0xA200:
        texture1.file = ReadMap(nullptr, &texture1.scale, &texture1.offset, &texture1.angle, false, _payload, _length);
        break;
      case 0xA33A:
        texture2.file = ReadMap(nullptr, &texture2.scale, &texture2.offset, &texture2.angle, false, _payload, _length);
        break;
      case 0xA220:
        reflection.file = ReadMap(&reflection.amount, nullptr, nullptr, nullptr, false, _payload, _length);
        break;
      case 0xA310:
        // Drops only the file: the amount stays, so the material still gets its reflectivity but
        // no reflection map. A later 0xA220 would set the file again.
        reflection.file = nullptr;
        break;
      case 0xA230:
        bump.file = ReadMap(&bump.amount, &bump.scale, &bump.offset, &bump.angle, true, _payload, _length);
        break;
      default:
        break;
    }
    return true;
  });
  // Without a readable name there is no material to write to, and the collected values are
  // dropped.
  if (!material) return;

  const bool textured = texture1.file || texture2.file;
  const vector3_c white(1.0f, 1.0f, 1.0f);
  // Uses the file's ambient even when a texture turns material->ambient white: 0.2 at 50 percent
  // gives 0.1.
  material->luminosity = ambient * self_illumination;
  material->ambient = textured ? white : ambient;
  material->diffusion = textured ? white : diffuse;
  material->specularity = specular * strength;
  material->shininess = shininess;
  // The material may be a reused one, so these three flags are cleared here and its maps below;
  // otherwise settings of an earlier chunk would survive.
  uint32_t flags =
      material->GetFlags() & ~uint32_t(k_material_double_sided | k_material_smoothing | k_material_additive);
  if (two_sided) flags |= k_material_double_sided;
  if (smooth) flags |= k_material_smoothing;
  if (additive && transparency > 0.0f) flags |= k_material_additive;
  material->SetFlags(flags);
  // Transparency ends up in one place: 40 percent gives 0.4 here or, with additive set, the flag
  // above and 0 here.
  material->transparency = !additive && transparency > 0.0f ? transparency : 0.0f;
  material->reflectivity = 0.0f;
  material->bumpiness = 0.0f;
  material->SetColorMap(0, nullptr);
  material->SetColorMap(1, nullptr);
  material->SetReflectionMap(nullptr);
  material->SetBumpMap(nullptr);

  const map_values_t* textures[2] = {&texture1, &texture2};
  for (int slot = 0; slot < 2; ++slot) {
    const map_values_t& texture = *textures[slot];
    if (!texture.file) continue;
    material->SetColorMap(slot, FullPath(texture.file).c_str());
    // Has to follow SetColorMap, whose map it changes; SetMapTransform returns at once on a null
    // map.
    SetMapTransform(material->GetColorMap(slot), texture.scale, texture.offset, texture.angle);
  }
  if (reflection.amount > 0.0f) {
    material->reflectivity = reflection.amount;
    if (reflection.file) material->SetReflectionMap(FullPath(reflection.file).c_str());
  }
  if (bump.amount > 0.0f) {
    material->bumpiness = bump.amount;
    if (bump.file) {
      material->SetBumpMap(FullPath(bump.file).c_str());
      SetMapTransform(material->GetBumpMap(), bump.scale, bump.offset, bump.angle);
    }
  }
}

const char* importer_3ds_c::ReadMap(float* _amount, vector2_c* _scale, vector2_c* _offset, float* _angle, bool _is_bump,
                                    const uint8_t* _data, uint32_t _size) const {
  // Stands when no percentage chunk comes: a bump map without one gets 0.3, other maps 1.
  int percentage = _is_bump ? 30 : 100;
  vector2_c scale(1.0f, 1.0f), offset(0.0f, 0.0f);
  float angle = 0.0f;
  const char* file = nullptr;
  ForEachChunk(_data, _size, [&](uint16_t _id, const uint8_t* _payload, uint32_t _length) {
    switch (_id) {
      case 0x0030:
      case 0xA252:
        percentage = ReadS16(_payload, _length);
        break;
      case 0xA300: {
        uint32_t name_length = 0;
        const char* name = ReadName(_payload, _length, &name_length);
        // An empty name does not replace one found earlier.
        if (name && *name) file = name;
        break;
      }
      case 0xA354:
        scale.x = ReadFloat(_payload, _length);
        break;
      case 0xA356:
        scale.y = ReadFloat(_payload, _length);
        break;
      case 0xA358:
        offset.x = ReadFloat(_payload, _length);
        break;
      case 0xA35A:
        offset.y = ReadFloat(_payload, _length);
        break;
      case 0xA35C:
        angle = static_cast<float>(ReadFloat(_payload, _length) * k_degrees_to_radians);
        break;
      default:
        break;
    }
    return true;
  });
  if (_amount) *_amount = float(percentage) * 0.01f;
  if (_scale) *_scale = scale;
  if (_offset) *_offset = offset;
  if (_angle) *_angle = angle;
  // At 0 percent or less the map counts as switched off; the colour maps, read without _amount,
  // learn of it only through this null.
  return percentage > 0 ? file : nullptr;
}

void SetMapTransform(map_c* _map, const vector2_c& _scale, const vector2_c& _offset, float _angle) {
  if (!_map) return;
  if (!vector2_c::IsDifferent(_offset, vector2_c(0.0f, 0.0f)) && !vector2_c::IsDifferent(_scale, vector2_c(1, 1)) &&
      _angle == 0.0f) {
    return;
  }
  // 3D Studio stores the reciprocal of the tiling.
  SetCentredUvTransform(*_map, vector2_c(1.0f / _scale.x, 1.0f / _scale.y), _offset, _angle);
}

void importer_3ds_c::AssignDefaultMaterial(renderer_c* _renderer, std::vector<face_3ds_t>& _faces) {
  material_c* fallback = FindMaterial("Default");
  for (face_3ds_t& face : _faces) {
    if (face.material) continue;
    // Made on the first face that needs it, so a file whose faces all have materials gains no
    // extra one; entering it in materials_by_name_ lets the next call find it again.
    if (!fallback) {
      materials.emplace_back(new material_c("Default", _renderer));
      fallback = materials.back().get();
      materials_by_name_[NameKey("Default")] = fallback;
      const float grey = 178.0f / 255.0f;
      fallback->ambient = fallback->diffusion = vector3_c(grey, grey, grey);
      fallback->SetFlags(fallback->GetFlags() | k_material_smoothing);
    }
    face.material = fallback;
  }
}
