// The ASCII export importer's materials, sub-materials, texture maps and their transforms.
#include "core/file_error.h"
#include "core/file_path.h"
#include "z3k/import/import_path.h"
#include "z3k/import/importer_ase.h"
#include "z3k/import/importer_ase_local.h"
#include "z3k/import/uv_transform.h"
#include "z3k/map.h"

// Material numbers must come as 0, 1, 2 and so on, and lie below the count read before them. With
// a count of 3 and blocks 0, 2, 1, block 2 is refused because 1 is due, and block 1 is then taken.
// A block ahead of *MATERIAL_COUNT is refused too, as the count is still 0.
void importer_ase_c::ReadMaterialList(renderer_c* _renderer) {
  int32_t count = 0;
  int32_t next = 0;
  ReadBlock([&](std::string_view _token) {
    if (_token == "*MATERIAL_COUNT") {
      count = ReadInt();
    } else if (_token == "*MATERIAL") {
      const int32_t number = ReadInt();
      if (number != next || number >= count) {
        // Just the number has been read here, so the refused block's braces come back to
        // ReadBlock, whose depth count passes over the contents.
        Warn("Invalid material number - material definition ignored");
        return;
      }
      materials.push_back(std::make_shared<material_ase_c>(_renderer));
      ReadMaterial(materials.back().get(), _renderer, 0);
      ++next;
    }
  });
}

// Works in two passes: the block is first gathered into locals, as its keywords may come in any
// order, and the material is filled afterwards, where one result may need several of them. The map
// records live in this stack frame, so the pointers AssignMap hands out are good until the method
// returns.
void importer_ase_c::ReadMaterial(material_ase_c* _material, renderer_c* _renderer, int _depth) {
  vector3_c ambient, diffuse, specular;
  float shine = 0.0f, shine_strength = 0.0f, transparency = 0.0f, self_illumination = 0.0f;
  bool smooth = false, two_sided = false, filter_transparency = false, additive_transparency = false;
  map_ase_t diffuse_map, reflection_map, bump_map;
  // A bump block without *MAP_AMOUNT gives a bumpiness of 0.3 instead of the record's usual 1.0.
  bump_map.amount = 0.3f;
  int32_t sub_count = 0;
  int32_t next_sub = 0;

  ReadBlock([&](std::string_view _token) {
    if (_token == "*MATERIAL_NAME") {
      _material->SetName(ReadQuotedString().c_str());
    } else if (_token == "*MATERIAL_AMBIENT") {
      ambient = ReadVector();
    } else if (_token == "*MATERIAL_DIFFUSE") {
      diffuse = ReadVector();
    } else if (_token == "*MATERIAL_SPECULAR") {
      specular = ReadVector();
    } else if (_token == "*MATERIAL_SHINE") {
      shine = ReadFloat() * 100.0f;
    } else if (_token == "*MATERIAL_SHINESTRENGTH") {
      shine_strength = ReadFloat();
    } else if (_token == "*MATERIAL_TRANSPARENCY") {
      transparency = ReadFloat();
    } else if (_token == "*MATERIAL_SHADING") {
      // Any word but "Constant" turns smoothing on; without the keyword it stays off.
      if (!SameText(ReadToken(), "Constant")) smooth = true;
    } else if (_token == "*MATERIAL_SELFILLUM") {
      self_illumination = ReadFloat();
    } else if (_token == "*MATERIAL_TWOSIDED") {
      two_sided = true;
    } else if (_token == "*MATERIAL_XP_TYPE") {
      // A type other than these two leaves both switches off, and the transparency value then has
      // no effect.
      const std::string_view type = ReadToken();
      if (SameText(type, "Filter")) filter_transparency = true;
      if (SameText(type, "Additive")) additive_transparency = true;
    } else if (_token == "*MAP_DIFFUSE") {
      ReadMap(diffuse_map, 0);
    } else if (_token == "*MAP_BUMP") {
      ReadMap(bump_map, 0);
    } else if (_token == "*MAP_REFLECT") {
      ReadMap(reflection_map, 0);
    } else if (_token == "*NUMSUBMTLS") {
      sub_count = ReadInt();
    } else if (_token == "*SUBMATERIAL") {
      const int32_t number = ReadInt();
      if (number != next_sub || number >= sub_count) {
        Warn("Invalid sub-material number - sub-material definition ignored");
      } else if (_depth >= k_max_nesting) {
        // Left to this block's depth count, which passes over everything inside.
        LogError(file_error_c::invalid_data);
      } else {
        _material->sub_materials.push_back(std::make_shared<material_ase_c>(_renderer));
        // The nested call reads up to and including the sub-block's closing brace, so this block
        // is still at depth 1 when it goes on.
        ReadMaterial(_material->sub_materials.back().get(), _renderer, _depth + 1);
        ++next_sub;
      }
    }
  });

  const map_ase_t *color0 = nullptr, *color1 = nullptr, *reflection = nullptr, *reflect_refract = nullptr;
  const map_ase_t *vertex_color = nullptr, *multiply = nullptr, *bump = nullptr, *unread = nullptr;
  // A null slot marks a map kind that this position does not take, for which AssignMap warns. A
  // map without a block has an empty class and passes silently.
  AssignMap(&color0, nullptr, &vertex_color, &multiply, &diffuse_map);
  AssignMap(&reflection, &reflect_refract, nullptr, nullptr, &reflection_map);
  AssignMap(&bump, nullptr, nullptr, nullptr, &bump_map);
  if (multiply) {
    const auto& subs = multiply->sub_maps;
    // The first factor fills colour slot 0 or the vertex colour, and the second takes what is
    // left: two bitmaps become colour maps 0 and 1, while "Vertex Color" times "Bitmap" gives
    // vertex colours and colour map 0. A second vertex colour lands in a slot that is not used,
    // which spares the warning. A missing factor is passed as null and warned about.
    AssignMap(&color0, nullptr, &vertex_color, nullptr, subs.size() > 0 ? subs[0].get() : nullptr);
    AssignMap(color0 ? &color1 : &color0, nullptr, vertex_color ? &unread : &vertex_color, nullptr,
              subs.size() > 1 ? subs[1].get() : nullptr);
  }

  const vector3_c white(1.0f, 1.0f, 1.0f);
  // Uses the file's ambient colour even when a colour map turns the material's own to white:
  // ambient 0.2 with self-illumination 0.5 gives 0.1.
  _material->luminosity = ambient * self_illumination;
  _material->ambient = color0 ? white : ambient;
  _material->diffusion = color0 ? white : diffuse;
  _material->specularity = specular * shine_strength;
  _material->shininess = shine;
  // Clears just the four flags decided here; the others keep the state the constructor gave them.
  uint32_t flags = _material->GetFlags() & ~uint32_t(k_material_double_sided | k_material_smoothing |
                                                     k_material_vertex_diffusion | k_material_additive);
  if (two_sided) flags |= k_material_double_sided;
  if (smooth) flags |= k_material_smoothing;
  if (vertex_color) flags |= k_material_vertex_diffusion;
  if (additive_transparency && transparency > 0.0f) flags |= k_material_additive;
  _material->SetFlags(flags);
  _material->transparency = filter_transparency ? transparency : 0.0f;
  _material->reflectivity = 0.0f;
  _material->bumpiness = 0.0f;
  _material->SetColorMap(0, nullptr);
  _material->SetColorMap(1, nullptr);
  _material->SetReflectionMap(nullptr);
  _material->SetBumpMap(nullptr);

  // The record holds a bare file name, which is resolved in the imported file's folder while the
  // importer lives.
  const auto full_path = [](const map_ase_t* _map) { return GetFullPath(_map->bitmap.GetData()); };
  if (color0) {
    _material->SetColorMap(0, full_path(color0).GetData());
    // The map is fetched back and tested, as setting a path need not leave a map in the slot.
    if (map_c* map = _material->GetColorMap(0)) map->SetFiltered(color0->filter != 0);
    SetUvwTransform(_material->GetColorMap(0), color0);
  }
  if (color1) {
    _material->SetColorMap(1, full_path(color1).GetData());
    if (map_c* map = _material->GetColorMap(1)) {
      map->SetBlendMode(1);
      map->SetFiltered(color1->filter != 0);
    }
    SetUvwTransform(_material->GetColorMap(1), color1);
  }
  // "Reflect/Refract" has no bitmap to load, so it sets the reflectivity and leaves the reflection
  // map null.
  if (reflection || reflect_refract) {
    _material->reflectivity = reflection_map.amount;
    if (reflection) {
      _material->SetReflectionMap(full_path(reflection).GetData());
      if (map_c* map = _material->GetReflectionMap()) map->SetFiltered(reflection->filter != 0);
    }
  }
  if (bump) {
    _material->bumpiness = bump_map.amount;
    _material->SetBumpMap(full_path(bump).GetData());
    if (map_c* map = _material->GetBumpMap()) map->SetFiltered(bump->filter != 0);
    SetUvwTransform(_material->GetBumpMap(), bump);
  }
}

// Fills the record in place, so a keyword that is absent leaves the default set by the caller.
// Sub-maps are kept in file order, on which ReadMaterial relies when it takes the first two as the
// factors of a multiply.
void importer_ase_c::ReadMap(map_ase_t& _map, int _depth) {
  ReadBlock([&](std::string_view _token) {
    if (_token == "*MAP_CLASS") {
      _map.map_class = ReadQuotedString().c_str();
    } else if (_token == "*MAP_AMOUNT") {
      _map.amount = ReadFloat();
    } else if (_token == "*BITMAP") {
      // The folder written in the file is dropped; the name is looked up beside the imported file
      // instead.
      _map.bitmap = StripDirectory(ReadQuotedString().c_str());
    } else if (_token == "*UVW_U_OFFSET") {
      _map.u_offset = ReadFloat();
    } else if (_token == "*UVW_V_OFFSET") {
      _map.v_offset = ReadFloat();
    } else if (_token == "*UVW_U_TILING") {
      _map.u_tiling = ReadFloat();
    } else if (_token == "*UVW_V_TILING") {
      _map.v_tiling = ReadFloat();
    } else if (_token == "*UVW_ANGLE") {
      _map.angle = ReadFloat();
    } else if (_token == "*BITMAP_FILTER") {
      _map.filter = SameText(ReadToken(), "None") ? 0 : 1;
    } else if (_token == "*MAP_GENERIC") {
      if (_depth >= k_max_nesting) {
        LogError(file_error_c::invalid_data);
        // Leaves the nested block unread, for this block's depth count to pass over.
        return;
      }
      _map.sub_maps.push_back(std::make_shared<map_ase_t>());
      ReadMap(*_map.sub_maps.back(), _depth + 1);
    }
  });
}

void importer_ase_c::AssignMap(const map_ase_t** _bitmap, const map_ase_t** _reflect, const map_ase_t** _vertex_color,
                               const map_ase_t** _multiply, const map_ase_t* _map) const {
  if (!_map) {
    Warn("Map not defined");
    return;
  }
  // An amount of zero, below zero or NaN switches the map off without a warning, as does a missing
  // class.
  if (!(_map->amount > 0.0f) || _map->map_class.IsEmpty()) return;
  const char* kind = _map->map_class.GetData();
  const map_ase_t** slot = nullptr;
  if (SameText(kind, "Bitmap")) {
    slot = _bitmap;
  } else if (SameText(kind, "Reflect/Refract")) {
    slot = _reflect;
  } else if (SameText(kind, "Vertex Color")) {
    slot = _vertex_color;
  } else if (SameText(kind, "RGB Multiply")) {
    slot = _multiply;
  }
  if (slot) {
    *slot = _map;
  } else {
    Warn("Unsupported map type");
  }
}

void SetUvwTransform(map_c* _map, const map_ase_t* _record) {
  if (!_map || !_record) return;
  const vector2_c offset(_record->u_offset, _record->v_offset);
  const vector2_c tiling(_record->u_tiling, _record->v_tiling);
  // A record with untouched defaults ends here, so the map keeps the transform it has.
  if (!vector2_c::IsDifferent(offset, vector2_c(0.0f, 0.0f)) && !vector2_c::IsDifferent(tiling, vector2_c(1, 1)) &&
      _record->angle == 0.0f) {
    return;
  }
  SetCentredUvTransform(*_map, tiling, offset, _record->angle);
}
