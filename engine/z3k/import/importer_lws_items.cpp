// The items of a LightWave scene file (objects, bones, lights, cameras), their comment scripts, and their addition
// to the scene with the parent and target references resolved.
#include <cstdio>
#include <iostream>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "core/file_error.h"
#include "core/ifs_file.h"
#include "z3k/aggregate.h"
#include "z3k/bone.h"
#include "z3k/camera.h"
#include "z3k/crc32.h"
#include "z3k/emitter.h"
#include "z3k/flare.h"
#include "z3k/geom_object.h"
#include "z3k/import/import_path.h"
#include "z3k/import/importer_lws.h"
#include "z3k/import/lwo_file.h"
#include "z3k/import/this_script.h"
#include "z3k/light.h"
#include "z3k/scene.h"
#include "z3k/scene_file.h"
#include "z3k/sprite.h"
#include "z3k/terrain.h"
#include "z3k/trail.h"

namespace {

// Acts on one item keyword at a time to build engine objects and records, then hands them to the
// scene in a separate step. ReadItemKeyword looks the word up in a table, checks that the item it
// needs is current, and reads its arguments from the importer's word stream. The state between
// calls is in current_t: a load or name line makes an item current, and later lines change that
// item. Parents and targets are kept as numeric ids, since they may name items further on, so
// ResolveItems must run after the last keyword. FindItem takes ids as positions in file order, so
// the lists must keep that order.
enum lws_item_keyword_e {
  k_lws_load_object_layer,
  k_lws_add_null_object,
  k_lws_object_motion,
  k_lws_pivot_position,
  k_lws_pivot_rotation,
  k_lws_h_controller,
  k_lws_p_controller,
  k_lws_h_limits,
  k_lws_p_limits,
  k_lws_b_limits,
  k_lws_path_align_look_ahead,
  k_lws_parent_item,
  k_lws_target_object,
  k_lws_target_item,
  k_lws_object_dissolve,
  k_lws_distance_dissolve,
  k_lws_max_dissolve_distance,
  k_lws_unaffected_by_fog,
  k_lws_unseen_by_rays,
  k_lws_unseen_by_camera,
  k_lws_add_bone,
  k_lws_bone_name,
  k_lws_bone_rest_position,
  k_lws_bone_rest_direction,
  k_lws_bone_rest_length,
  k_lws_bone_weight_map_name,
  k_lws_bone_motion,
  k_lws_add_light,
  k_lws_light_name,
  k_lws_light_motion,
  k_lws_light_color,
  k_lws_light_intensity,
  k_lws_affect_diffuse,
  k_lws_affect_specular,
  k_lws_light_type,
  k_lws_light_falloff_type,
  k_lws_light_range,
  k_lws_light_cone_angle,
  k_lws_light_edge_angle,
  k_lws_shadow_type,
  k_lws_shadow_color,
  k_lws_add_camera,
  k_lws_camera_name,
  k_lws_camera_motion,
  k_lws_zoom_factor,
};

// What a keyword needs to be current before it acts.
enum lws_need_e { k_need_none, k_need_entity, k_need_item, k_need_object, k_need_bone, k_need_light, k_need_camera };

// One table entry. ReadItemKeyword checks the need before it dispatches, and most cases then use
// the matching current pointer without a test of their own, so a new entry whose case does that
// must name the right need here.
struct item_keyword_t {
  lws_item_keyword_e keyword;
  lws_need_e need;
};

// The keys are views of string literals, which live as long as the program, so they cannot dangle.
// The lookup compares bytes, unlike string_c's own comparison: "addbone" is not found. The table
// is built once, on the first call.
const std::unordered_map<std::string_view, item_keyword_t>& ItemKeywords() {
  static const std::unordered_map<std::string_view, item_keyword_t> keywords = {
      {"LoadObjectLayer", {k_lws_load_object_layer, k_need_none}},
      {"AddNullObject", {k_lws_add_null_object, k_need_none}},
      {"ObjectMotion", {k_lws_object_motion, k_need_object}},
      {"PivotPosition", {k_lws_pivot_position, k_need_entity}},
      {"PivotRotation", {k_lws_pivot_rotation, k_need_entity}},
      {"HController", {k_lws_h_controller, k_need_item}},
      {"PController", {k_lws_p_controller, k_need_item}},
      {"HLimits", {k_lws_h_limits, k_need_entity}},
      {"PLimits", {k_lws_p_limits, k_need_entity}},
      {"BLimits", {k_lws_b_limits, k_need_entity}},
      {"PathAlignLookAhead", {k_lws_path_align_look_ahead, k_need_entity}},
      {"ParentItem", {k_lws_parent_item, k_need_item}},
      {"TargetObject", {k_lws_target_object, k_need_item}},
      {"TargetItem", {k_lws_target_item, k_need_item}},
      {"ObjectDissolve", {k_lws_object_dissolve, k_need_object}},
      {"DistanceDissolve", {k_lws_distance_dissolve, k_need_object}},
      {"MaxDissolveDistance", {k_lws_max_dissolve_distance, k_need_object}},
      {"UnaffectedByFog", {k_lws_unaffected_by_fog, k_need_object}},
      {"UnseenByRays", {k_lws_unseen_by_rays, k_need_object}},
      {"UnseenByCamera", {k_lws_unseen_by_camera, k_need_object}},
      {"AddBone", {k_lws_add_bone, k_need_none}},
      {"BoneName", {k_lws_bone_name, k_need_none}},
      {"BoneRestPosition", {k_lws_bone_rest_position, k_need_bone}},
      {"BoneRestDirection", {k_lws_bone_rest_direction, k_need_bone}},
      {"BoneRestLength", {k_lws_bone_rest_length, k_need_bone}},
      {"BoneWeightMapName", {k_lws_bone_weight_map_name, k_need_none}},
      {"BoneMotion", {k_lws_bone_motion, k_need_bone}},
      {"AddLight", {k_lws_add_light, k_need_none}},
      {"LightName", {k_lws_light_name, k_need_none}},
      {"LightMotion", {k_lws_light_motion, k_need_light}},
      {"LightColor", {k_lws_light_color, k_need_light}},
      {"LightIntensity", {k_lws_light_intensity, k_need_light}},
      {"AffectDiffuse", {k_lws_affect_diffuse, k_need_light}},
      {"AffectSpecular", {k_lws_affect_specular, k_need_light}},
      {"LightType", {k_lws_light_type, k_need_light}},
      {"LightFalloffType", {k_lws_light_falloff_type, k_need_light}},
      {"LightRange", {k_lws_light_range, k_need_light}},
      {"LightConeAngle", {k_lws_light_cone_angle, k_need_none}},
      {"LightEdgeAngle", {k_lws_light_edge_angle, k_need_none}},
      {"ShadowType", {k_lws_shadow_type, k_need_light}},
      {"ShadowColor", {k_lws_shadow_color, k_need_light}},
      {"AddCamera", {k_lws_add_camera, k_need_none}},
      {"CameraName", {k_lws_camera_name, k_need_none}},
      {"CameraMotion", {k_lws_camera_motion, k_need_camera}},
      {"ZoomFactor", {k_lws_zoom_factor, k_need_camera}},
  };
  return keywords;
}

constexpr float k_degrees_to_radians = 0.017453292519943295f;
// Nine channels are three each for position, angles and scale, and serve objects and bones. Lights
// and cameras stop at six, so ReadMotion skips scale channels found in their motion.
constexpr uint32_t k_object_motion_channels = 9;
constexpr uint32_t k_light_motion_channels = 6;

// "[class]rest": the class name when the brackets hold one and something follows them, else empty.
string_c BracketedClass(const string_c& _name) {
  const int length = static_cast<int>(_name.GetLength());
  // The length test comes first, so that an empty name is never indexed. Three characters is also
  // the shortest form that could hold a bracket pair and something after it.
  if (length < 3 || _name.GetData()[0] != '[') return string_c();
  const int close = _name.Find(']');
  // For "[sprite]x" the length is 9 and the bracket closes at 7, so Mid(1, 6) gives "sprite". For
  // "[sprite]" the bracket closes at 7, the last index, and the name counts as having no class.
  // "[]x" passes this test but gives an empty class, which the caller treats the same way.
  if (close <= 0 || close >= length - 1) return string_c();
  return _name.Mid(1, close - 1);
}

// The object gets the whole name, brackets included; only the choice of class uses the part
// between them. An unknown class gives null, and the caller decides what to make instead.
null_object_c* NewObjectOfClass(const string_c& _class, const string_c& _name, renderer_c* _renderer) {
  // string_c compares ignoring letter case.
  if (_class == "null_object") return new null_object_c(_name);
  if (_class == "aggregate") return new aggregate_c(_name, _renderer);
  if (_class == "scene") return new scene_c(_name, _renderer);
  if (_class == "geom_object") return new geom_object_c(_name, _renderer);
  if (_class == "sprite") return new sprite_c(_name, _renderer);
  if (_class == "anim_sprite") return new anim_sprite_c(_name, _renderer);
  if (_class == "flare") return new flare_c(_name, _renderer);
  if (_class == "emitter") return new emitter_c(_name, _renderer);
  if (_class == "trail") return new trail_c(_name, _renderer);
  if (_class == "terrain") return new terrain_c(_name, _renderer);
  return nullptr;
}

}  // namespace

// The bracket form is tried first and is final: "[unknown]x" returns null without a look at the
// file form. The caller owns the object returned.
null_object_c* CreateObjectByName(renderer_c* _renderer, const string_c& _name) {
  const string_c class_name = BracketedClass(_name);
  if (!class_name.IsEmpty()) return NewObjectOfClass(class_name, _name, _renderer);
  const int length = static_cast<int>(_name.GetLength());
  // At least one character must stand between the angle brackets: "<a>" has length 3 and gives the
  // file name "a", while "<>" is refused. The first test also keeps the index length - 1 from
  // going below zero.
  if (length < 3 || _name.GetData()[0] != '<' || _name.GetData()[length - 1] != '>') return nullptr;
  const string_c file_name = _name.Mid(1, length - 2);
  try {
    // A relative name is looked up in the current directory, which is the scene file's folder
    // while an importer lives. Both opening and loading are inside the try, so a file error from
    // either ends as a log entry and null.
    ifs_file_c file(file_name.GetData());
    return LoadObject(file, _renderer);
  } catch (const file_error_c& _error) {
    std::cerr << _error;
    return nullptr;
  }
}

geom_object_c* importer_lws_c::LoadObjectLayer(renderer_c* _renderer, const char* _file, uint32_t _layer) {
  try {
    ifs_file_c file(_file);
    lwo_file_c lwo(file);
    if (!lwo.IsLwo2()) return nullptr;
    // The smart pointer owns the object while the layer loads. If LoadLayer throws, the partly
    // filled object is deleted before the handler returns null; release() passes ownership to the
    // caller only after a complete load.
    std::unique_ptr<geom_object_c> object(new geom_object_c("(Unnamed)", _renderer));
    lwo.LoadLayer(object.get(), _layer, _renderer);
    return object.release();
  } catch (const file_error_c& _error) {
    std::cerr << _error;
    return nullptr;
  }
}

// An unknown number falls back to a distant light with a warning. At the end of the input GetInt
// gives 0, which also reads as distant, so the caller checks Exhausted before it uses the result.
uint32_t importer_lws_c::GetLightType() {
  switch (GetInt()) {
    case 0:
      return k_light_distant;
    case 1:
      return k_light_point;
    case 2:
      return k_light_spot;
    default:
      Warn("Unsupported light type");
      return k_light_distant;
  }
}

// The result is a set of flags to add, and 0 means none. Number 1 has no engine counterpart here
// and takes the warning path, so such a light gets no falloff flag.
uint32_t importer_lws_c::GetFalloffType() {
  switch (GetInt()) {
    case 0:
      return 0;
    case 2:
      return k_light_linear_falloff;
    case 3:
      return k_light_squared_falloff;
    default:
      Warn("Unsupported intensity falloff type");
      return 0;
  }
}

// Returning false means that nothing was acted on and that the keyword's arguments are still
// unread in the stream. Each path to false comes before the first read of an argument; a new case
// should keep to that, or the caller would go on from the middle of a line.
bool importer_lws_c::ReadItemKeyword(const string_c& _word, lws_lists_t& _lists, current_t& _current,
                                     renderer_c* _renderer) {
  const auto& keywords = ItemKeywords();
  const auto found = keywords.find(std::string_view(_word.GetData(), _word.GetLength()));
  if (found == keywords.end()) return false;
  const item_keyword_t& keyword = found->second;
  switch (keyword.need) {
    case k_need_none:
      break;
    case k_need_entity:
      if (!_current.entity) return false;
      break;
    case k_need_item:
      if (!_current.item) return false;
      break;
    case k_need_object:
      if (!_current.object) return false;
      break;
    case k_need_bone:
      if (!_current.bone) return false;
      break;
    case k_need_light:
      if (!_current.light) return false;
      break;
    case k_need_camera:
      if (!_current.camera) return false;
      break;
  }

  // Makes a new object the current one under both its general and its own pointer. Two records are
  // kept: the item holds the references resolved later, the object record holds the geometry and
  // bones. A null geometry marks an object to which ResolveItems adds no bones.
  const auto add_object = [&](null_object_c* _object, geom_object_c* _geometry) {
    _lists.items.push_back(lws_item_t());
    _lists.items.back().entity = _object;
    _lists.objects.push_back(lws_object_t());
    lws_object_t& record = _lists.objects.back();
    record.object = _object;
    record.geometry = _geometry;
    _current.entity = _object;
    _current.item = &_lists.items.back();
    _current.object = _object;
    _current.object_record = &record;
  };
  // Limits are read in degrees, as a pair.
  const auto read_limits = [this](float& _min, float& _max) {
    _min = GetAngle();
    _max = GetAngle();
    return !Exhausted();
  };
  // Declared ahead of the switch because three cases share them, and because C++ does not let a
  // jump to a later case label pass an initialised variable in the same scope. That is also why
  // cases with locals have their own braces.
  float min = 0.0f;
  float max = 0.0f;

  switch (keyword.keyword) {
    case k_lws_load_object_layer: {
      const int layer = GetInt() - 1;
      // Slashes are made uniform before the file name is cut off. The folder stored in the scene
      // is dropped, so the object file is looked for beside the scene file.
      string_c path = GetRestOfLine();
      ToBackslashes(path);
      // Layer 0 or less names no layer (index beyond any), which LoadLayer leaves empty.
      geom_object_c* geometry =
          LoadObjectLayer(_renderer, GetFileNamePart(path.GetData()), static_cast<uint32_t>(layer));
      null_object_c* object = geometry;
      // An object that could not be loaded is replaced by a plain one with the file's base name.
      // It must still take a place in the list: ids count objects by position, and leaving it out
      // would shift the references to all later ones.
      if (!object) object = new null_object_c(GetBaseName(path.GetData()));
      add_object(object, geometry);
      break;
    }
    case k_lws_add_null_object: {
      const string_c name = GetRestOfLine();
      null_object_c* object = CreateObjectByName(_renderer, name);
      if (!object) object = new null_object_c(name);
      add_object(object, nullptr);
      break;
    }
    case k_lws_object_motion:
      ReadMotion(*_current.object, k_object_motion_channels);
      break;
    case k_lws_pivot_position: {
      const vector3_c pivot = GetVector();
      // Getters give zeros once the input has run out, so the value is used only if the stream
      // still held it. The same test guards the other setters for which a made-up zero would
      // overwrite a real setting.
      if (!Exhausted()) _current.entity->SetPivotPosition(pivot);
      break;
    }
    case k_lws_pivot_rotation: {
      const vector3_c angles = GetAngles();
      if (!Exhausted()) _current.entity->SetPivotRotation(euler_c(angles.x, angles.y, angles.z));
      break;
    }
    case k_lws_h_controller: {
      const int n = GetInt();
      if (Exhausted()) break;
      // Number 1 turns to the target, 2 follows the path, and others switch both off. Without this
      // line the record's defaults stay, which is to turn to the target. The flags only take
      // effect in ResolveItems, once the target is known.
      _current.item->heading_to_target = n == 1;
      _current.item->heading_to_path = n == 2;
      break;
    }
    case k_lws_p_controller: {
      const int n = GetInt();
      if (Exhausted()) break;
      _current.item->pitch_to_target = n == 1;
      _current.item->pitch_to_path = n == 2;
      break;
    }
    case k_lws_h_limits:
      if (read_limits(min, max)) _current.entity->SetHeadingLimits(min, max);
      break;
    case k_lws_p_limits:
      if (read_limits(min, max)) _current.entity->SetPitchLimits(min, max);
      break;
    case k_lws_b_limits:
      if (read_limits(min, max)) _current.entity->SetBankLimits(min, max);
      break;
    case k_lws_path_align_look_ahead: {
      const float seconds = GetFloat();
      if (Exhausted()) break;
      // Negative times become 0, and 0 means no path alignment: ResolveItems applies the path
      // flags only when the look-ahead is above 0.
      _current.entity->SetPathLookAhead(seconds > 0.0f ? seconds : 0.0f);
      break;
    }
    case k_lws_parent_item: {
      const uint32_t id = GetItemId();
      if (!Exhausted()) _current.item->parent_id = id;
      break;
    }
    case k_lws_target_object: {
      // The n-th object, counted from 1.
      const int n = GetInt();
      // Builds the id that FindItem expects: kind 1 in the top four bits, the position from 0
      // below. For n = 3 this gives 0x10000002. For n = 0 the subtraction sets all bits, so the
      // kind becomes 15, which names nothing, and ResolveItems reports the item as not found.
      if (!Exhausted()) _current.item->target_id = 0x10000000u | static_cast<uint32_t>(n - 1);
      break;
    }
    case k_lws_target_item: {
      const uint32_t id = GetItemId();
      if (!Exhausted()) _current.item->target_id = id;
      break;
    }
    case k_lws_object_dissolve:
      ReadFloatChannel(*_current.object->DissolveAddress(), *_current.object, 1.0f);
      break;
    case k_lws_distance_dissolve:
      // No Exhausted test is needed here, as a missing number reads as 0 and then nothing happens.
      if (GetInt() != 0) _current.object->SetFlag(k_render_distance_dissolve, true);
      break;
    case k_lws_max_dissolve_distance: {
      const float distance = GetFloat();
      if (!Exhausted()) _current.object->SetDistanceDissolve(0.0f, distance);
      break;
    }
    case k_lws_unaffected_by_fog:
      // These keywords are worded in the negative, so a nonzero number clears an engine flag. Zero
      // leaves the flag as it was and does not set it.
      if (GetInt() != 0) _current.object->ClearFlags(k_render_fog);
      break;
    case k_lws_unseen_by_rays:
      if (GetInt() != 0) _current.object->ClearFlags(k_render_ray_test);
      break;
    case k_lws_unseen_by_camera:
      if (GetInt() != 0) _current.object->ClearFlags(k_render_drawn);
      break;

    case k_lws_add_bone:
      // Clears the current item, so that lines before the BoneName cannot change the previous one.
      // The object and its record stay current, because BoneName needs them to know where the bone
      // belongs, and object keywords after the bones still reach the object.
      _current.entity = nullptr;
      _current.item = nullptr;
      _current.bone = nullptr;
      _current.bone_weight = nullptr;
      break;
    case k_lws_bone_name: {
      // A bone needs an object before it. The test comes ahead of GetRestOfLine, so the name is
      // still in the stream when the word is refused.
      if (!_current.object_record) return false;
      lws_object_t& record = *_current.object_record;
      bone_c* bone = new bone_c(GetRestOfLine());
      record.bone_items.push_back(lws_item_t());
      record.bone_items.back().entity = bone;
      record.bone_weights.push_back(lws_bone_weight_t());
      record.bone_weights.back().bone = bone;
      _current.entity = bone;
      // Bones keep their item records with their object and not in the common list, so their
      // position there is the bone number used in ids.
      _current.item = &record.bone_items.back();
      _current.bone = bone;
      _current.bone_weight = &record.bone_weights.back();
      break;
    }
    case k_lws_bone_rest_position: {
      const vector3_c position = GetVector();
      if (!Exhausted()) _current.bone->SetRestPosition(position);
      break;
    }
    case k_lws_bone_rest_direction: {
      const vector3_c angles = GetAngles();
      if (!Exhausted()) _current.bone->SetRestRotation(euler_c(angles.x, angles.y, angles.z));
      break;
    }
    case k_lws_bone_rest_length: {
      const float length = GetFloat();
      if (Exhausted()) break;
      _current.bone->SetRestLength(length > 0.0f ? length : 0.0f);
      break;
    }
    case k_lws_bone_weight_map_name:
      if (!_current.bone_weight) return false;
      _current.bone_weight->weight_map = GetRestOfLine();
      break;
    case k_lws_bone_motion:
      ReadMotion(*_current.bone, k_object_motion_channels);
      break;

    case k_lws_add_light:
      // As with bones, the light itself is made at its name line. An AddLight with no LightName
      // after it adds no record and so uses up no id.
      _current.entity = nullptr;
      _current.item = nullptr;
      _current.light = nullptr;
      _current.light_record = nullptr;
      break;
    case k_lws_light_name: {
      light_c* light = new light_c(GetRestOfLine());
      _lists.items.push_back(lws_item_t());
      _lists.items.back().entity = light;
      _lists.lights.push_back(lws_light_t());
      _lists.lights.back().light = light;
      _current.entity = light;
      _current.item = &_lists.items.back();
      _current.light = light;
      _current.light_record = &_lists.lights.back();
      break;
    }
    case k_lws_light_motion:
      ReadMotion(*_current.light, k_light_motion_channels);
      break;
    case k_lws_light_color:
      ReadColorChannels(_current.light->ColorAddress(), *_current.light);
      break;
    case k_lws_light_intensity:
      ReadFloatChannel(*_current.light->IntensityAddress(), *_current.light, 1.0f);
      break;
    case k_lws_affect_diffuse:
      // Here 0 is the value that acts, so the end of the input must be told apart from a real 0.
      // The read has to stand first, since Exhausted reports on reads already made.
      if (GetInt() == 0 && !Exhausted()) _current.light->ClearFlags(k_light_diffuse);
      break;
    case k_lws_affect_specular:
      if (GetInt() == 0 && !Exhausted()) _current.light->ClearFlags(k_light_specular);
      break;
    case k_lws_light_type: {
      const uint32_t type = GetLightType();
      if (!Exhausted()) _current.light->SetType(type);
      break;
    }
    case k_lws_light_falloff_type:
      // The flags are only added, so a type of 0 does not remove a falloff set before. At the end
      // of the input the result is 0 and nothing changes.
      _current.light->AddFlags(GetFalloffType());
      break;
    case k_lws_light_range: {
      const float range = GetConstFloat();
      if (!Exhausted()) _current.light->SetFalloffDistance(range);
      break;
    }
    case k_lws_light_cone_angle:
      if (!_current.light_record) return false;
      // GetConstFloat does not convert degrees, unlike GetAngle, so it is done here. The angle
      // waits in the record because the engine call needs cone and edge together, and they arrive
      // on separate lines.
      _current.light_record->cone_angle = GetConstFloat() * k_degrees_to_radians;
      break;
    case k_lws_light_edge_angle:
      if (!_current.light_record) return false;
      _current.light_record->edge_angle = GetConstFloat() * k_degrees_to_radians;
      break;
    case k_lws_shadow_type:
      if (GetInt() == 1) _current.light->AddFlags(k_light_shadows);
      break;
    case k_lws_shadow_color: {
      const vector3_c color = GetColor();
      if (!Exhausted()) _current.light->SetShadowColor(color);
      break;
    }

    case k_lws_add_camera:
      _current.entity = nullptr;
      _current.item = nullptr;
      _current.camera = nullptr;
      break;
    case k_lws_camera_name: {
      camera_c* camera = new camera_c(GetRestOfLine());
      _lists.items.push_back(lws_item_t());
      _lists.items.back().entity = camera;
      _lists.cameras.push_back(lws_camera_t());
      _lists.cameras.back().camera = camera;
      _current.entity = camera;
      _current.item = &_lists.items.back();
      _current.camera = camera;
      break;
    }
    case k_lws_camera_motion:
      ReadMotion(*_current.camera, k_light_motion_channels);
      break;
    case k_lws_zoom_factor:
      ReadFloatChannel(*_current.camera->ZoomAddress(), *_current.camera, 1.0f);
      break;
  }
  return true;
}

void importer_lws_c::RunComment(scene_c& _scene, const current_t& _current) {
  // The line is read before anything is decided, so its text is consumed even when no script runs
  // and cannot be taken for keywords.
  const string_c text = GetRestOfLine();
  // This test must come before the comparisons. Between AddCamera and CameraName both the entity
  // and the camera are null and would compare equal, and the message below would then use a null
  // name.
  if (!_current.entity) return;
  null_object_c* target = nullptr;
  const name_c* named = nullptr;
  // After a camera the script works on the scene, but a message still shows the camera's name, to
  // point to the place in the file. With a bone or a light current, no script runs.
  if (_current.entity == _current.camera) {
    target = &_scene;
    named = _current.camera;
  } else if (_current.entity == _current.object) {
    target = _current.object;
    named = _current.object;
  } else {
    return;
  }
  if (const char* message = RunThisScript(text.GetData(), *target)) {
    std::printf("[%s] [%s] [%s] %s\n", _scene.GetName().GetData(), named->GetName().GetData(), text.GetData(), message);
  }
}

entity_c* importer_lws_c::FindItem(uint32_t _id, const std::deque<lws_object_t>& _objects,
                                   const std::deque<lws_light_t>& _lights, const std::deque<lws_camera_t>& _cameras) {
  const uint32_t index = _id & 0x0FFFFFFFu;
  // The top four bits are the kind: 1 object, 2 light, 3 camera, 4 bone. For the first three the
  // other 28 bits are the position from 0, so 0x20000001 is the second light.
  switch (_id >> 28) {
    case 1:
      return index < _objects.size() ? _objects[index].object : nullptr;
    case 2:
      return index < _lights.size() ? _lights[index].light : nullptr;
    case 3:
      return index < _cameras.size() ? _cameras[index].camera : nullptr;
    case 4: {
      // A bone id holds two positions: the object in the low 16 bits and the bone in the 12 bits
      // above. 0x40020001 is the third bone of the second object. A bone is found only if its
      // object has geometry.
      const uint32_t object = _id & 0xFFFFu;
      const uint32_t bone = (_id >> 16) & 0x0FFFu;
      if (object >= _objects.size() || !_objects[object].geometry) return nullptr;
      const auto& bones = _objects[object].bone_weights;
      return bone < bones.size() ? bones[bone].bone : nullptr;
    }
    default:
      return nullptr;
  }
}

const char* importer_lws_c::ResolveItems(scene_c& _scene, lws_lists_t& _lists, int _current_camera,
                                         renderer_c* _renderer) {
  (void)_renderer;
  for (size_t i = 0; i < _lists.cameras.size(); ++i) {
    _scene.AddCamera(_lists.cameras[i].camera);
    // The camera number is a position counted from 0. A negative number or one past the end
    // matches no camera, and then none is made current here.
    if (static_cast<int>(i) == _current_camera) _scene.SetCurrentCamera(_lists.cameras[i].camera);
  }
  for (const lws_light_t& record : _lists.lights) {
    _scene.AddLight(record.light);
    // The file gives the full cone and the width of its soft edge, while the engine call takes two
    // cones. A cone of 30 degrees with an edge of 5 gives 25 and 30, in radians. Lights without
    // these lines get 0 for both.
    record.light->SetConeAngles(record.cone_angle - record.edge_angle, record.cone_angle);
  }
  for (const lws_object_t& record : _lists.objects) _scene.AddObject(record.object);
  for (lws_object_t& record : _lists.objects) {
    if (!record.geometry) continue;
    for (const lws_bone_weight_t& weight : record.bone_weights) {
      record.geometry->AddBone(weight.bone);
      const string_c& name = weight.weight_map;
      // The bone carries only a checksum of the weight map's name, taken over the bytes as read,
      // so letter case counts.
      weight.bone->SetBlendId(Crc32(name.GetLength(), name.GetData()));
    }
  }

  static const char* const k_not_found = "Could not find item";
  // By now all items exist, so a reference may point forward as well as back. An id of 0 means no
  // reference. The first id not found ends the whole step: items before it keep their links, and
  // those after it get none.
  for (const lws_item_t& item : _lists.items) {
    if (item.parent_id != 0) {
      entity_c* parent = FindItem(item.parent_id, _lists.objects, _lists.lights, _lists.cameras);
      if (!parent) return k_not_found;
      item.entity->SetParent(parent);
    }
    if (item.target_id != 0) {
      entity_c* target = FindItem(item.target_id, _lists.objects, _lists.lights, _lists.cameras);
      if (!target) return k_not_found;
      item.entity->SetTarget(target);
      item.entity->SetTargetAlignment(item.heading_to_target != 0, item.pitch_to_target != 0);
    }
    // Separate from the target, since an item may follow its path without having one.
    if (item.entity->GetPathLookAhead() > 0.0f) {
      item.entity->SetPathAlignment(item.heading_to_path != 0, item.pitch_to_path != 0);
    }
  }
  // Bones are not in the common list, so their parents need a pass of their own. It is reached
  // only when the references of all other items were found.
  for (const lws_object_t& record : _lists.objects) {
    if (!record.geometry) continue;
    for (const lws_item_t& bone : record.bone_items) {
      if (bone.parent_id == 0) continue;
      entity_c* parent = FindItem(bone.parent_id, _lists.objects, _lists.lights, _lists.cameras);
      if (!parent) return k_not_found;
      bone.entity->SetParent(parent);
    }
  }
  return nullptr;
}
