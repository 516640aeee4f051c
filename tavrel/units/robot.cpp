/*
 * Sets a robot up, keeps its parts in step and shuts it down; states, movement, weapons and death
 * are only declared with the class. OnInitFromParams drives each life: ReadScript fills names and
 * numbers through ReadParam, StartLife turns them into a model with collision shape and found
 * parts, and only then is the robot placed and, if it belongs in the level, registered and
 * started. The order matters, because placing moves the model and the box put into the octree is
 * in world space. Model parts are plain pointers into model_, so FindParts looks them up again for
 * each life, while run, reload and walk objects are loaded once and kept. OnKill hides and
 * unregisters but leaves the models loaded, so a following life can reuse them.
 */
#include "units/robot.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "audio/decibel.h"
#include "core/random.h"
#include "core/script_loader.h"
#include "level/walk_path.h"
#include "shell/state_game.h"
#include "steering/pathway.h"
#include "units/robot_collision.h"
#include "units/weapon.h"
#include "world/collision_context.h"
#include "world/collision_model.h"
#include "world/collision_object.h"
#include "world/collision_system.h"
#include "world/event_scheduler.h"
#include "world/gom.h"
#include "world/octree.h"
#include "world/param_registry.h"
#include "world/resource_registry.h"
#include "world/sound_emitter.h"
#include "world/world_level.h"
#include "world/world_systems.h"
#include "z3k/aggregate.h"
#include "z3k/bone.h"
#include "z3k/crc32.h"
#include "z3k/geom_object.h"
#include "z3k/material.h"
#include "z3k/null_object.h"
#include "z3k/scene.h"

namespace {

// Pi divided by 180: a script angle of 90 becomes about 1.571.
constexpr float k_degrees_to_radians = 0.017453292519943295f;

world_level_c* Level() { return GetWorldLevel(); }

bool Is(const string_c& _word, const char* _key) { return CompareNoCase(_word.GetData(), _key) == 0; }

bool IsDrawnObject(null_object_c* _object) { return _object && (_object->GetFlags() & k_render_drawn); }

// For parts the script names explicitly: a missing one stops the initialisation with an exception
// instead of leaving a null pointer to be met later.
void Require(const void* _found, const char* _message) {
  if (!_found) throw std::runtime_error(_message);
}

}  // namespace

// Returns the first match in list order. The aggregate is used without a null test, so callers
// check their cast first.
null_object_c* FindPartByName(aggregate_c* _aggregate, const string_c& _name) {
  for (null_object_c* object : _aggregate->GetObjects())
    if (CompareNoCase(object->GetName().GetData(), _name.GetData()) == 0) return object;
  return nullptr;
}

basic_game_object_c* CreateRobot(const object_init_t* _init) { return CreateGameObject<robot_c>(_init); }

robot_c::robot_c() {
  // The handlers are pointers to member functions, so the machine needs the robot they are called
  // on.
  state_machine_.owner = this;
  state_machine_.handlers = k_state_handlers;
  serial_number_ = int32_t(GetObjectSerialCounter()++);
  // Draws of 0 to 50 give side 1, higher ones give -1.
  walk_turn_side_ = RandomInt(0, 100) < 51 ? 1.0f : -1.0f;
  next_ambient_time_ = RandomRange(1.0f, 5.0f);
  ambient_index_ = RandomInt(1, 4);
}

robot_c::~robot_c() {
  if (collision_display_) {
    auto* state = dynamic_cast<state_game_c*>(GetWorldLevel());
    // The display leaves the debug scene before it is deleted, so the scene keeps no pointer to
    // freed memory.
    if (state && state->debug_scene) state->debug_scene->RemoveObject(collision_display_);
    delete collision_display_;
  }
  for (sound_emitter_c* layer : sound_layers_) delete layer;
  if (model_) {
    // The model comes from the shared world systems, so it is taken out of the scene and handed
    // back there rather than deleted.
    if (world_level_c* level = Level()) level->RemoveFromMainScene(model_);
    if (world_systems_c* systems = GetWorldSystems()) systems->ReleaseResource(model_);
  }
  // SetWalkPath creates pathway_ with new, so the robot frees it; walk_path_ is the caller's
  // pointer and is left alone.
  delete pathway_;
}

// Runs at the start of each life, the first and any later one, so it sets again what a previous
// life may have changed.
void robot_c::OnInitFromParams(const object_init_t* _init) {
  game_object_c::OnInitFromParams(_init);
  // ReadParam has no word for this multiplier, so without the reset a value from
  // SetWeaponDamageMultiplier would carry over into the next life.
  weapon_damage_multiplier_ = 1.0f;
  world_level_c* level = Level();
  // The script must be read before StartLife, which loads the model and looks up the parts by the
  // names read here.
  ReadScript(_init);
  StartLife();
  // Placed after StartLife so that the model and the collision display already exist and move
  // along.
  SetPosition(_init->position);
  SetOrientation(_init->orientation);
  // SetOrientation does not touch the axes of the local space, so the forward axis is derived here
  // from heading and pitch.
  local_space_.SetForward(vector3_c(vector2_c(GetOrientation().heading, GetOrientation().pitch)));
  // The robot starts out moving at three quarters of its top speed: with max_speed_ 20 the
  // velocity has length 15.
  SetVelocity(local_space_.forward * (0.75f * max_speed_));
  ground_height_ = 0.0f;
  smoothed_acceleration_ = vector3_c();
  current_max_force_ = acceleration_;
  current_max_speed_ = max_speed_;
  if (model_) model_->SetVisible(true, true);
  // Stays off unless the block below puts the robot into the level.
  state_machine_.running = false;
  // A scale of zero or less, or no level, leaves the robot prepared but outside: no octree entry,
  // no collision registration, no weapons and no running states.
  if (_init->scale > 0.0f && level) {
    gom_c* manager = level->GetObjectManager();
    // The world bounding box depends on the position, so this insertion has to follow SetPosition.
    if (manager && manager->GetOctree()) manager->GetOctree()->Insert(this, GetWorldBoundingBox());
    if (collision_system_c* collisions = level->GetCollisionSystem())
      if (collision_object_) collisions->AddObject(collision_object_);
    InitWeapons();
    state_machine_.running = true;
    state_machine_.Start(k_robot_patrol);
    // The random delay of up to 0.2 seconds spreads the first timer events of robots that start in
    // the same frame.
    ScheduleEvent(RandomRange(0.0f, 0.2f), 0.0f);
  }
  last_update_time_ = level ? level->GetLevelTime() : 0.0f;
  // Free walking starts from the position and forward axis set above, so these lines must stay
  // below them.
  walk_start_ = GetPosition();
  walk_direction_ = local_space_.forward;
  next_step_time_ = 0.0f;
  FindTracks();
}

// Finds the parameter set by class and parameter id, takes the script name stored under "scr " and
// loads that script.
void robot_c::ReadScript(const object_init_t* _init) {
  const param_set_c* params = GetParamRegistry().GetParams(_init->class_id, _init->params_id);
  LoadParams(params->GetString(MakeClassId("scr ")));
  // ReadParam has no word for the mass; it comes from mass_value_, 1000 by default.
  mass_ = mass_value_;
}

// ReleaseRemains decides which way this goes. After a wreck it leaves model_ null, so the intact
// model is loaded and its collision shape built anew; an intact model from the last life is kept
// along with its collision object.
void robot_c::StartLife() {
  ReleaseRemains();
  if (!model_) {
    world_systems_c* systems = GetWorldSystems();
    const char* file = geometry_model_file_.GetData();
    model_ = systems ? systems->GetObject(file, true) : nullptr;
    // One collision model for every robot of one model file.
    const uint32_t key = Crc32(uint32_t(std::strlen(file)), file);
    // The display and the collision box below both read the bounding box, so it has to be computed
    // first.
    ComputeBoundingBox(model_);
    BuildCollisionDisplay();
    BuildCollisionBox(key);
    if (world_level_c* level = Level(); model_ && level) level->AddToMainScene(model_);
  }
  CollectWeaponSlotsFromList(model_, weapon_slot_defs_, weapon_slots_);
  // The definitions are used up once the slots are found; from here on the list is empty and
  // weapon_slots_ holds the result.
  weapon_slot_defs_.clear();
  // Done for a kept model as well, since the names may have been read again.
  FindParts();
}

void robot_c::ReleaseRemains() {
  ragdoll_.Discard();
  ReleaseDebris();
  // State 0 means the intact model, which is kept for the next life; in any other state the
  // current model goes back to the world systems.
  if (model_state_ != 0 && model_) {
    if (world_level_c* level = Level()) level->RemoveFromMainScene(model_);
    if (world_systems_c* systems = GetWorldSystems()) systems->ReleaseResource(model_);
    // The null pointer is what makes StartLife load the intact model again.
    model_ = nullptr;
  }
  model_state_ = 0;
  velocity_at_death_ = hit_direction_ = vector3_c();
}

// Replaces any earlier collision object. The key is the checksum of the model file name, so equal
// files ask the context for a model under the same key.
void robot_c::BuildCollisionBox(uint32_t _key) {
  DestroyCollisionObject(collision_object_);
  collision_object_ = nullptr;
  SetBoundingBox(*GetBoundingBox());
  world_level_c* level = Level();
  collision_system_c* system = level ? level->GetCollisionSystem() : nullptr;
  // Without a collision system or context the robot simply has no collision object, which is why
  // its users test the pointer.
  if (!system || !system->GetContext()) return;
  collision_object_ = new collision_object_c(this);
  collision_model_c* model = system->GetContext()->CreateModel(_key);
  BuildRobotCollisionBox(*model, *GetBoundingBox());
  collision_object_->SetModel(model);
}

void robot_c::BuildCollisionDisplay() {
  auto* state = dynamic_cast<state_game_c*>(GetWorldLevel());
  // An existing display is kept, so a model reloaded for a later life does not add a second one to
  // the debug scene.
  if (!state || !state->debug_scene || collision_display_) return;
  world_systems_c* systems = GetWorldSystems();
  collision_display_ = BuildCollisionModel(*GetBoundingBox(), systems ? systems->GetRenderer() : nullptr);
  state->debug_scene->AddObject(collision_display_);
}

// An empty name means the script did not ask for the part and gives null without complaint; a name
// that cannot be loaded throws _error.
null_object_c* robot_c::LoadPart(const string_c& _file, const char* _error) {
  if (_file.IsEmpty()) return nullptr;
  world_systems_c* systems = GetWorldSystems();
  null_object_c* object = systems ? systems->GetObject(_file.GetData(), false) : nullptr;
  Require(object, _error);
  if (world_level_c* level = Level()) level->AddToMainScene(object);
  return object;
}

// Clears all pointers into the model, then looks them up by the script names. Parts checked with
// Require must exist once they are named; those from FindObject are optional and may stay null.
void robot_c::FindParts() {
  // Nothing found in an earlier model may be kept: a new life may hold another copy.
  rotating_layer_ = noise_object_ = second_gun_ = nullptr;
  two_axis_object_ = horizontal_object_ = vertical_object_ = nullptr;
  view_point_part_ = nullptr;
  vertical_wheels_.clear();
  vertical_wheel_rest_.clear();
  horizontal_wheels_.clear();
  horizontal_bone_ = gun_bone_ = nullptr;
  gun_bone_owner_ = nullptr;
  for (rotor_anim_t& rotor : rotor_anims_) rotor.entity = nullptr;
  auto* aggregate = dynamic_cast<aggregate_c*>(model_);
  // A model that is not an aggregate has no named parts, so everything cleared above stays empty
  // and the separate run, reload and walk objects are not loaded either.
  if (!aggregate) return;
  if (!rotating_layer_name_.IsEmpty()) {
    rotating_layer_ = FindPartByName(aggregate, rotating_layer_name_);
    Require(rotating_layer_, "Cannot find rotating layer!");
    // The pose at rest is kept both as angles and as a matrix, read before anything in this life
    // has turned the layer.
    rotating_layer_rest_orientation_ = rotating_layer_->GetRotation();
    rotating_layer_rest_rotation_ = matrix3x3_c(rotating_layer_rest_orientation_);
  }
  // Loaded once: the robot keeps them from life to life.
  if (!run_object_) run_object_ = LoadPart(run_file_, "Cannot find moving object!");
  if (!reload_object_) reload_object_ = LoadPart(reload_file_, "Cannot find reloading object!");
  for (int i = 0; i < 3; ++i)
    if (!walk_objects_[i]) walk_objects_[i] = LoadPart(walk_files_[i], "Cannot find walk object!");
  // These lookups have no Require, so a name absent from the model does not stop the
  // initialisation.
  two_axis_object_ = FindObject(aggregate, two_axis_object_name_.GetData());
  horizontal_object_ = FindObject(aggregate, horizontal_object_name_.GetData());
  vertical_object_ = FindObject(aggregate, vertical_object_name_.GetData());
  view_point_part_ = FindObject(aggregate, view_point_object_.GetData());
  for (const string_c& name : vertical_wheel_names_) {
    null_object_c* wheel = FindPartByName(aggregate, name);
    Require(wheel, "Cannot find wheel_object_vert!");
    vertical_wheels_.push_back(wheel);
    // Kept at the same index as its wheel in vertical_wheels_; both lists must grow and be cleared
    // together.
    vertical_wheel_rest_.push_back(wheel->GetPosition());
  }
  for (const string_c& name : horizontal_wheel_names_) {
    null_object_c* wheel = FindPartByName(aggregate, name);
    Require(wheel, "Cannot find wheel_object_horiz!");
    horizontal_wheels_.push_back(wheel);
  }
  if (!noise_object_name_.IsEmpty()) {
    noise_object_ = FindPartByName(aggregate, noise_object_name_);
    Require(noise_object_, "Cannot find gangsta_noise_object!");
  }
  if (!second_gun_name_.IsEmpty()) {
    second_gun_ = FindPartByName(aggregate, second_gun_name_);
    Require(second_gun_, "Cannot find gun_rotation_object_2!");
  }
  // The last geometry object of the map holding the bone wins.
  const auto find_bone = [aggregate](const string_c& _name, geom_object_c** _owner) -> bone_c* {
    bone_c* found = nullptr;
    for (null_object_c* object : aggregate->GetObjects()) {
      auto* geometry = dynamic_cast<geom_object_c*>(object);
      if (!geometry) continue;
      for (uint32_t i = 0; i < geometry->GetBoneCount(); ++i) {
        bone_c* bone = geometry->GetBoneByIndex(i);
        if (bone && CompareNoCase(bone->GetName().GetData(), _name.GetData()) == 0) {
          found = bone;
          // Overwritten together with the bone, so the pair belongs together: if objects 1 and 3
          // both hold the name, bone and owner both come from object 3.
          if (_owner) *_owner = geometry;
        }
      }
    }
    return found;
  };
  if (!horizontal_bone_name_.IsEmpty()) {
    horizontal_bone_ = find_bone(horizontal_bone_name_, nullptr);
    Require(horizontal_bone_, "Cannot find gun_rotation_horizontal_bone_name!");
  }
  if (!gun_bone_name_.IsEmpty()) {
    gun_bone_ = find_bone(gun_bone_name_, &gun_bone_owner_);
    Require(gun_bone_, "Cannot find gun_rotation_bone!");
  }
  InitShadows(model_);
  for (rotor_anim_t& rotor : rotor_anims_) rotor.entity = FindObject(aggregate, rotor.name.GetData());
}

// Scrolling needs the tracks object and both material names; if one is missing the tracks stay
// null. Unlike FindParts this does not throw when a name is not found, so either material can be
// null afterwards.
void robot_c::FindTracks() {
  left_track_ = right_track_ = nullptr;
  if (tracks_object_name_.IsEmpty() || left_track_name_.IsEmpty() || right_track_name_.IsEmpty()) return;
  auto* aggregate = dynamic_cast<aggregate_c*>(GetModel());
  if (!aggregate) return;
  auto* tracks = dynamic_cast<geom_object_c*>(FindPartByName(aggregate, tracks_object_name_));
  if (!tracks) return;
  for (uint32_t i = 0; i < tracks->GetSurfaceCount(); ++i) {
    auto* material = dynamic_cast<material_c*>(tracks->GetSurfaceByIndex(i));
    if (!material) continue;
    // Two separate tests rather than an else, so one material can serve both sides when the script
    // gives the same name twice.
    if (CompareNoCase(material->GetName().GetData(), left_track_name_.GetData()) == 0) left_track_ = material;
    if (CompareNoCase(material->GetName().GetData(), right_track_name_.GetData()) == 0) right_track_ = material;
  }
}

// Empties the lists that ReadParam appends to. Without this a second reading would add to the
// first: two add_weapon lines would leave four weapon definitions.
void robot_c::ClearParamLists() {
  game_object_c::ClearParamLists();
  weapon_slot_defs_.clear();
  weapon_slots_.clear();
  weapon_defs_.clear();
  explosion_effects_.clear();
  explosion_sounds_.clear();
  destroyed_model_files_.clear();
  vertical_wheel_names_.clear();
  horizontal_wheel_names_.clear();
  for (sound_params_c& sounds : ambient_sounds_) sounds.GetRecords().clear();
  // The emitters are created with new in ReadParam and owned by the list, so they are deleted
  // before it is cleared.
  for (sound_emitter_c* layer : sound_layers_) delete layer;
  sound_layers_.clear();
  sound_layer_kinds_.clear();
}

// Handles one script command: _word selects the branch, letter case ignored, and its values start
// at parameter 1. A word that matches no branch is ignored.
void robot_c::ReadParam(const script_command_c& _command, const string_c& _word) {
  // For values the script gives in degrees: 45 is stored as about 0.785.
  const auto angle = [&_command](uint32_t _index) { return _command.GetFloat(_index) * k_degrees_to_radians; };
  if (Is(_word, "max_speed")) {
    // The steering model's current limit follows the script value, so both start out equal.
    max_speed_ = current_max_speed_ = _command.GetFloat(1u);
  } else if (Is(_word, "weapon_speed_multiplier")) {
    weapon_speed_multiplier_ = _command.GetFloat(1u);
  } else if (Is(_word, "is_a_plane")) {
    plane_ = true;
  } else if (Is(_word, "acceleration")) {
    acceleration_ = current_max_force_ = _command.GetFloat(1u);
  } else if (Is(_word, "attack_area_radius")) {
    attack_area_radius_ = _command.GetFloat(1u);
  } else if (Is(_word, "scanning_radius")) {
    scanning_radius_ = _command.GetFloat(1u);
  } else if (Is(_word, "weapon_slot")) {
    weapon_slot_desc_t slot;
    slot.type = uint32_t(_command.GetInt(1u));
    slot.name = _command.GetParameter(2u);
    weapon_slot_defs_.push_back(slot);
  } else if (Is(_word, "add_weapon")) {
    const char* class_name = _command.GetParameter(1u);
    const char* params_name = _command.GetParameter(2u);
    // A missing parameter becomes an empty string first, so MakeClassId is not given a null
    // pointer.
    weapon_defs_.push_back({MakeClassId(class_name ? class_name : ""), MakeClassId(params_name ? params_name : "")});
  } else if (Is(_word, "explosion_anim")) {
    effect_params_t::Read(explosion_effects_, _command);
  } else if (Is(_word, "explosion_snd") || Is(_word, "explosion_sound")) {
    explosion_sounds_.emplace_back();
    explosion_sounds_.back().Read(_command);
  } else if (Is(_word, "destroyed_model")) {
    destroyed_model_files_.push_back(string_c(_command.GetParameter(1u)));
    const char* word = _command.GetParameterCount() >= 2 ? _command.GetParameter(2u) : nullptr;
    // Set anew by each destroyed_model line, so the last one decides: a first line with
    // "nophysics" followed by one without it leaves the flag false.
    no_physics_ = word && CompareNoCase(word, "nophysics") == 0;
  } else if (Is(_word, "helicopter_fall_down")) {
    helicopter_fall_down_ = true;
  } else if (Is(_word, "fall_down_when_die")) {
    fall_down_when_die_ = _command.GetInt(1u) != 0;
  } else if (Is(_word, "fall_down_pitch_limit")) {
    fall_down_pitch_limit_ = angle(1u);
  } else if (Is(_word, "use_banking")) {
    banking_ = _command.GetInt(1u) != 0;
  } else if (Is(_word, "rotating_layer")) {
    // The first name wins; later lines, also those of a later reading, do not replace it.
    if (rotating_layer_name_.IsEmpty()) rotating_layer_name_ = _command.GetParameter(1u);
  } else if (Is(_word, "max_heading_delta")) {
    max_heading_delta_ = angle(1u);
  } else if (Is(_word, "max_pitch_delta_up")) {
    max_pitch_delta_up_ = angle(1u);
  } else if (Is(_word, "max_pitch_delta_down")) {
    max_pitch_delta_down_ = angle(1u);
  } else if (Is(_word, "rotation_speed")) {
    rotation_speed_ = angle(1u);
  } else if (Is(_word, "geometry_model")) {
    geometry_model_file_ = _command.GetParameter(1u);
  } else if (Is(_word, "gun_rotation_bone")) {
    gun_bone_name_ = _command.GetParameter(1u);
  } else if (Is(_word, "gun_rotation_horizontal_bone_name")) {
    horizontal_bone_name_ = _command.GetParameter(1u);
  } else if (Is(_word, "gun_rotation_object_2_name")) {
    second_gun_name_ = _command.GetParameter(1u);
  } else if (Is(_word, "horiz_rotation_object")) {
    horizontal_object_name_ = _command.GetParameter(1u);
    // The turn rate is the named value "rotspeed", stored as read without conversion to radians,
    // or 0.2 when it is absent.
    horizontal_rate_ = _command.GetFloat("rotspeed", 0.2f);
  } else if (Is(_word, "vert_rotation_object")) {
    vertical_object_name_ = _command.GetParameter(1u);
    vertical_rate_ = _command.GetFloat("rotspeed", 0.2f);
  } else if (Is(_word, "hv_rotation_object")) {
    two_axis_object_name_ = _command.GetParameter(1u);
  } else if (Is(_word, "wheel_object_vert")) {
    vertical_wheel_names_.push_back(string_c(_command.GetParameter(1u)));
  } else if (Is(_word, "wheel_object_horiz")) {
    horizontal_wheel_names_.push_back(string_c(_command.GetParameter(1u)));
  } else if (Is(_word, "wheel_radius")) {
    wheel_radius_ = _command.GetFloat(1u);
  } else if (Is(_word, "gangsta_noise_object")) {
    noise_object_name_ = _command.GetParameter(1u);
  } else if (Is(_word, "disable_steering")) {
    steering_off_ = true;
  } else if (Is(_word, "pitch_angle_min_max")) {
    // Stored as read, unlike the delta limits above, which are converted to radians.
    pitch_min_ = _command.GetFloat(1u);
    pitch_max_ = _command.GetFloat(2u);
  } else if (Is(_word, "heading_angle_min_max")) {
    heading_min_ = _command.GetFloat(1u);
    heading_max_ = _command.GetFloat(2u);
  } else if (Is(_word, "reloading_animation")) {
    reload_file_ = _command.GetParameter(1u);
    reload_length_ = _command.GetFloat(2u);
  } else if (Is(_word, "model_run")) {
    run_file_ = _command.GetParameter(1u);
    run_cycle_length_ = _command.GetFloat(2u);
  } else if (Is(_word, "model_walk")) {
    // Each of the three walk models takes four parameters in a row: file, speed, cycle length and
    // step interval. Model 0 reads parameters 1 to 4, model 1 reads 5 to 8 and model 2 reads 9 to
    // 12.
    for (uint32_t i = 0; i < 3; ++i) {
      walk_files_[i] = _command.GetParameter(1u + 4u * i);
      walk_speeds_[i] = _command.GetFloat(2u + 4u * i);
      walk_cycle_lengths_[i] = _command.GetFloat(3u + 4u * i);
      step_intervals_[i] = _command.GetFloat(4u + 4u * i);
    }
    // The index is -1 by default, so a value of 0 or more shows that the script gave walk models.
    walk_model_index_ = 0;
  } else if (Is(_word, "walk_snd1") || Is(_word, "walk_snd2") || Is(_word, "walk_snd3") || Is(_word, "walk_snd4")) {
    // The ninth character is the digit, so "walk_snd3" gives '3' - '1' = 2, the third entry. The
    // tests above limit it to 0 to 3.
    ambient_sounds_[_word.GetData()[8] - '1'].Read(_command);
  } else if (Is(_word, "on_death_turn_to_user")) {
    turn_to_player_ = true;
  } else if (Is(_word, "move_like_tank")) {
    tank_ = true;
  } else if (Is(_word, "tracks")) {
    tracks_object_name_ = _command.GetParameter(1u);
    left_track_name_ = _command.GetParameter(2u);
    right_track_name_ = _command.GetParameter(3u);
    track_scroll_factor_ = _command.GetFloat(4u, 4.0f);
  } else if (Is(_word, "ragdoll_visualization")) {
    ragdoll_file_ = _command.GetParameter(1u);
    ragdoll_object_name_ = _command.GetParameter(2u);
  } else if (Is(_word, "pochyl_do_przodu_przy_ruchu")) {
    forward_lean_ = _command.GetFloat(1u);
  } else if (Is(_word, "add_sound_layer")) {
    sound_params_c set;
    set.Read(_command);
    const char* kind = _command.FindValue("param_type");
    // A missing or unknown param_type leaves the layer tied to speed.
    int32_t layer_kind = k_layer_speed;
    if (kind && CompareNoCase(kind, "left_laser_gun") == 0) layer_kind = k_layer_left_laser_gun;
    if (kind && CompareNoCase(kind, "right_laser_gun") == 0) layer_kind = k_layer_right_laser_gun;
    sound_layers_.push_back(new sound_emitter_c(*set.Find(nullptr)));
    // Kept at the same index as its emitter in sound_layers_.
    sound_layer_kinds_.push_back(layer_kind);
  } else if (Is(_word, "sound_layer_interval")) {
    // An interval before any layer has nothing to belong to.
    if (!sound_layers_.empty())
      sound_layers_.back()->AddInterval(_command.GetFloat(1u), _command.GetFloat(2u), _command.GetFloat(3u));
  }
}

// Covers the models the robot may change to when destroyed; empty names are skipped and the
// renderer comes from the world systems.
void robot_c::ReserveResources(uint32_t _count) {
  world_systems_c* systems = GetWorldSystems();
  if (!systems) return;
  for (const string_c& file : destroyed_model_files_)
    if (!file.IsEmpty()) systems->GetResources().ReserveNullObject(file.GetData(), systems->GetRenderer(), _count);
}

// Only asks for the agony state; the state machine enters it on its next step, not inside this
// call.
void robot_c::OnDestroyed() {
  game_object_c::OnDestroyed();
  RequestState(k_robot_agony);
}

// Acts on the main model alone; the run, reload and walk objects keep their own visibility.
void robot_c::SetVisible(bool _visible) {
  visible_ = _visible;
  if (model_) model_->SetVisible(_visible, _visible);
}

// Any of the six objects that can stand for the robot is enough: the model, the run and reload
// objects and the three walk objects.
bool robot_c::IsDrawn() {
  if (IsDrawnObject(model_) || IsDrawnObject(run_object_) || IsDrawnObject(reload_object_)) return true;
  for (null_object_c* walk : walk_objects_)
    if (IsDrawnObject(walk)) return true;
  return false;
}

// The base position, the model, the collision display and the local space must agree, so moves
// should go through here rather than set one of them.
void robot_c::SetPosition(const vector3_c& _position) {
  game_object_c::SetPosition(_position);
  if (model_) model_->SetPosition(_position);
  if (collision_display_) collision_display_->SetPosition(_position);
  local_space_.position = _position;
}

// Leaves the axes of the local space as they are; code that steers by them has to update them
// itself.
void robot_c::SetOrientation(const euler_c& _orientation) {
  StoreOrientation(_orientation);
  if (model_) model_->SetRotation(_orientation);
  if (collision_display_) collision_display_->SetRotation(_orientation);
}

bool robot_c::RayTest(const ray_t&, float, hit_t*) { return false; }

// Adds the half a t squared term to the base prediction: an acceleration of 4 over 2 seconds adds
// 0.5 * 2 * 2 * 4 = 8 along its direction.
vector3_c robot_c::PredictPosition(float _seconds) const {
  return game_object_c::PredictPosition(_seconds) + smoothed_acceleration_ * (0.5f * _seconds * _seconds);
}

// Silences the sound layers by giving them the decibel offset of gain zero; the update with a zero
// step applies it at once. Resuming does nothing here.
void robot_c::Pause(bool _paused) {
  if (!_paused) return;
  for (sound_emitter_c* layer : sound_layers_) {
    layer->gain_offset = float(GainToDecibel(0.0f));
    layer->Update(0.0f);
  }
}

null_object_c* robot_c::GetVisibleModel() {
  if (IsDrawnObject(run_object_)) return run_object_;
  if (IsDrawnObject(reload_object_)) return reload_object_;
  return GetModel();
}

string_c robot_c::GetDebugText() {
  static const char* const k_names[4] = {"Patrol", "Attack", "", "Agony"};
  const int32_t state = state_machine_.current;
  // The range test keeps an unexpected state from reading past the table; the dying state has an
  // empty name.
  const char* name = state >= 0 && state < 4 ? k_names[state] : "";
  game_object_c* target = GetTarget();
  const float distance = target ? (target->GetPosition() - GetPosition()).Length() : 0.0f;
  char text[512];
  // Output longer than the buffer is cut off at 511 characters and still ends with a zero.
  std::snprintf(text, sizeof(text), "State: %s. Target: %s, Distance to target: %f", name,
                target ? target->GetName().GetData() : "", double(distance));
  return string_c(text);
}

void robot_c::SetMovementSpeed(float _speed) { max_speed_ = current_max_speed_ = _speed; }

void robot_c::SetRunToPoint(const vector3_c& _point) {
  run_to_point_on_ = true;
  run_to_point_ = _point;
}

// A null path changes nothing. Otherwise the flags are stored for both kinds, and _walk_path
// decides whether the path is only remembered or turned into a pathway the robot owns.
void robot_c::SetWalkPath(walk_path_c* _path, bool _walk_path, bool _ground_follow, float _start_distance, bool _loop) {
  if (!_path) return;
  loop_ = _loop;
  ground_follow_ = _ground_follow;
  path_start_distance_ = _start_distance;
  if (_walk_path) {
    walk_path_ = _path;
    return;
  }
  delete pathway_;
  auto* pathway = new polyline_pathway_c(*_path, 0.75f, false, 60.0f);
  pathway_ = pathway;
  vector3_c sum;
  for (const vector3_c& point : pathway->GetPoints()) sum += point;
  // The home point is the mean of the pathway points: (0, 0, 0) and (10, 0, 4) give (5, 0, 2). The
  // test avoids dividing by zero and keeps the former home point for an empty pathway.
  if (!pathway->GetPoints().empty()) home_point_ = sum * (1.0f / float(pathway->GetPoints().size()));
  vector3_c tangent;
  float outside = 0.0f;
  vector3_c towards = pathway->MapPointToPath(GetPosition(), tangent, outside) - GetPosition();
  // Dropping the height difference keeps the new direction level even if the path runs above or
  // below the robot.
  towards.y = 0.0f;
  // Turns the robot towards its pathway: the velocity passed on points at the mapped path point
  // and has the length of the current speed.
  RegenerateLocalSpace(towards.Normalized() * speed_, 0.0f);
}

void robot_c::SetFollowPathwayInAttack(bool _follow) {
  pathway_in_attack_ = _follow;
  auto* pathway = dynamic_cast<polyline_pathway_c*>(pathway_);
  // Switching this on moves the robot to the first pathway point at once, so the pathway must have
  // been set before; without one only the flag changes.
  if (_follow && pathway && !pathway->GetPoints().empty()) SetPosition(pathway->GetPoints().front());
}

// Takes the robot out of the level but keeps the object and its models, so OnInitFromParams can
// start another life with them.
void robot_c::OnKill() {
  // Pending timer events are dropped so that none arrives for a robot that is no longer in play.
  if (world_level_c* level = Level())
    if (event_scheduler_c* scheduler = level->GetScheduler()) scheduler->RemoveEventsOf(this);
  for (sound_emitter_c* layer : sound_layers_) delete layer;
  // Cleared after the deletion, since the destructor and ClearParamLists delete whatever the list
  // still holds.
  sound_layers_.clear();
  sound_layer_kinds_.clear();
  for (null_object_c* object :
       {model_, run_object_, reload_object_, walk_objects_[0], walk_objects_[1], walk_objects_[2], collision_display_})
    if (object) object->SetVisible(false, false);
  delete pathway_;
  // Null so that neither the destructor nor SetWalkPath deletes it again.
  pathway_ = nullptr;
  ReleaseWeapons();
  if (GetOctreeNode()) octree_c::Remove(this);
  // The collision object is only unregistered, not destroyed; the next start in the level adds it
  // to the collision system again.
  if (collision_object_ && collision_object_->GetContext()) collision_object_->Unregister();
}
