// The cannon's parameter script, one command at a time.
#include <cfloat>
#include <cstdio>
#include <stdexcept>

#include "audio/sound_system.h"
#include "core/script_loader.h"
#include "shell/state_game.h"
#include "shell/game_systems.h"
#include "units/user_cannon.h"
#include "units/weapon.h"
#include "world/gom.h"
#include "world/gom_desc.h"
#include "world/sound_emitter.h"
#include "world/world_level.h"
#include "world/world_systems.h"
#include "z3k/aggregate.h"
#include "z3k/scene.h"

namespace {

bool Is(const char* _word, const char* _key) { return CompareNoCase(_word, _key) == 0; }

// The value of _key, or _fallback when the command lacks it.
float FloatOr(const script_command_c& _command, const char* _key, float _fallback) {
  // Presence is tested, not the value, so a written 0 counts. Callers that pass the member itself
  // as the fallback keep what an earlier command or the default has set.
  return _command.FindValue(_key) ? _command.GetFloat(_key) : _fallback;
}

// The object of a file from the pool, or null when it cannot be read.
null_object_c* ReadObject(world_systems_c* _systems, const char* _file) {
  // The result belongs to the pool and is given back with ReleaseResource, not deleted.
  if (!_systems) return nullptr;
  try {
    return _systems->GetObject(_file, true);
  } catch (const std::exception&) {
    return nullptr;
  }
}

// A copy of the file's object that the caller owns, or null.
null_object_c* ReadOwnedObject(world_systems_c* _systems, const char* _file) {
  null_object_c* pooled = ReadObject(_systems, _file);
  if (!pooled) return nullptr;
  null_object_c* copy = pooled->Clone();
  // The pooled object is needed only as the source of the clone and goes back at once. The clone
  // stays with the caller, who deletes it or hands it on.
  _systems->ReleaseResource(pooled);
  return copy;
}

}  // namespace

// Handles a single command and ignores words it does not know. Parameters count from 1, and a
// missing first one reads as an empty string. Most settings can be repeated and the last one
// holds, but a few commands depend on order: weapon_slot reads the model, and add_weapon uses the
// slots gathered so far.
void user_cannon_c::ReadParam(const script_command_c& _command, const string_c& _word) {
  const char* word = _word.GetData();
  const char* first = _command.GetParameterCount() > 0 ? _command.GetParameter(1u) : "";
  if (Is(word, "geometry_model")) {
    geometry_model_name_ = first;
    SetModelState(1);
  } else if (Is(word, "destroyed_model")) {
    destroyed_model_name_ = first;
  } else if (Is(word, "collision_model")) {
    // Only the first collision model counts. The name is kept before the load, so a failed load
    // also closes the door to later ones.
    if (!collision_model_name_.IsEmpty()) return;
    collision_model_name_ = first;
    world_systems_c* systems = GetWorldSystems();
    auto* state = dynamic_cast<state_game_c*>(GetWorldLevel());
    hit_test_model_ = ReadOwnedObject(systems, first);
    if (hit_test_model_) {
      // The debug scene owns it; without one the cannon cannot show it and lets it go.
      if (state && state->debug_scene) {
        state->debug_scene->AddObject(hit_test_model_);
        hit_test_model_->SetVisible(true, true);
      } else {
        delete hit_test_model_;
        hit_test_model_ = nullptr;
      }
    }
  } else if (Is(word, "camera_null")) {
    camera_null_name_ = first;
  } else if (Is(word, "gun_layer")) {
    // Ignored once the layer itself has been found, since a new name would no longer match it.
    if (!gun_layer_) gun_layer_name_ = first;
  } else if (Is(word, "gun_horiz_layer")) {
    gun_horiz_layer_name_ = first;
  } else if (Is(word, "gun_vert_layer")) {
    gun_vert_layer_name_ = first;
  } else if (Is(word, "max_heading_delta")) {
    // The script gives angles in degrees and the members hold radians. With fpp_gun a negative
    // value here lifts the heading limit.
    max_heading_delta_ = _command.GetFloat(1u) * k_degrees;
  } else if (Is(word, "max_pitch_delta_up")) {
    max_pitch_delta_up_ = _command.GetFloat(1u) * k_degrees;
  } else if (Is(word, "max_pitch_delta_down")) {
    max_pitch_delta_down_ = _command.GetFloat(1u) * k_degrees;
  } else if (Is(word, "max_move_speed")) {
    max_move_speed_ = _command.GetFloat(1u);
  } else if (Is(word, "rotation_speed")) {
    rotation_speed_ = _command.GetFloat(1u) * k_degrees;
  } else if (Is(word, "weapon_slot")) {
    const uint32_t type = uint32_t(_command.GetInt(1u));
    // Searches the model as it is at this moment, so the model has to be in place before this
    // command comes.
    CollectWeaponSlots(model_, type, _command.GetParameter(2u), weapon_slots_);
  } else if (Is(word, "add_weapon")) {
    world_level_c* level = GetWorldLevel();
    gom_c* manager = level ? level->GetObjectManager() : nullptr;
    if (!manager) return;
    game_object_desc_t desc;
    desc.class_id = MakeClassId(first);
    desc.params_id = MakeClassId(_command.GetParameter(2u));
    // An id of 0 means that nothing was created. weapon_ is set only when the new object really is
    // a weapon; GetWeapon needs both the id and the pointer.
    weapon_id_ = manager->AddGameObject(desc, 0);
    if (weapon_id_ == 0) return;
    if (auto* weapon = dynamic_cast<weapon_c*>(manager->GetGameObject(weapon_id_))) {
      // Install sees only the slots collected by earlier weapon_slot commands; later ones do not
      // reach the weapon through this call.
      weapon->Install(this, weapon_slots_);
      weapon_ = weapon;
      // The manager gives the cannon its id only after this set-up, so the weapon's carrier reference is empty
      // until the cannon's first frame installs it again; the weapon waits for that.
      if (weapon->GetOwner() != this) weapon->SetNextProcessingTime(FLT_MAX);
    }
  } else if (Is(word, "smoothness")) {
    // A rate for the stick-driven aim: a larger value follows the stick faster.
    smooth_h_ = smooth_v_ = _command.GetFloat(1u);
  } else if (Is(word, "smoothness_horizontal")) {
    // Despite the similar word, this and the vertical command set the gains of the fpp_gun mode
    // and leave the rates of plain smoothness alone.
    fpp_gain_h_ = _command.GetFloat(1u);
  } else if (Is(word, "smoothness_vertical")) {
    fpp_gain_v_ = _command.GetFloat(1u);
  } else if (Is(word, "fpp_gun")) {
    fpp_gun_ = true;
  } else if (Is(word, "avenger_control")) {
    avenger_control_ = true;
  } else if (Is(word, "sniper_mode")) {
    sniper_mode_ = true;
    zoom_multiply_ = FloatOr(_command, "zoom_multiply", zoom_multiply_);
    reloading_time_ = FloatOr(_command, "reloading_time", reloading_time_);
    reloading_delay_ = FloatOr(_command, "reloading_delay", reloading_delay_);
    reload_timer_ = 0.0f;
  } else if (Is(word, "weapon_locking_on_target")) {
    weapon_locking_on_target_ = true;
  } else if (Is(word, "angle_speed_modifier")) {
    angle_speed_modifier_ = _command.GetFloat(1u);
  } else if (Is(word, "zwalnianie_przy_patrzeniu_w_bok")) {
    slow_when_looking_aside_ = true;
  } else if (Is(word, "move_heli_like")) {
    heli_like_ = true;
  } else if (Is(word, "move_acceleration")) {
    // The slowing rate comes first in the script and the speeding-up rate second.
    move_decel_ = _command.GetFloat(1u);
    move_accel_ = _command.GetFloat(2u);
  } else if (Is(word, "selfpropelled_vehicle")) {
    self_propelled_ = true;
  } else if (Is(word, "wheel_object_vert")) {
    rolling_wheel_names_.push_back(string_c(first));
  } else if (Is(word, "wheel_object_horiz")) {
    steering_wheel_names_.push_back(string_c(first));
  } else if (Is(word, "wheel_radius")) {
    wheel_radius_ = _command.GetFloat(1u);
  } else if (Is(word, "gun_barrels_animation")) {
    barrels_name_ = first;
    // Left-out values give an acceleration of 0 and a maximum of 500 degrees a second. With an
    // acceleration of 0 the barrels never reach that maximum, and UpdateTrigger holds fire while a
    // barrels object exists.
    barrels_turn_time_ = _command.GetFloat(2u, 0.0f);
    barrels_spin_accel_ = _command.GetFloat(3u, 0.0f);
    barrels_max_spin_ = _command.GetFloat(4u, 500.0f);
  } else if (Is(word, "naboje_object")) {
    belt_name_ = first;
    belt_period_ = _command.GetFloat(2u);
  } else if (Is(word, "on_fire_animate")) {
    fire_anim_name_ = first;
    fire_anim_period_ = _command.GetFloat(2u, 2.0f / 3.0f);
  } else if (Is(word, "on_fire_animate_pulse")) {
    pulse_name_ = first;
  } else if (Is(word, "on_fire_shake")) {
    on_fire_shake_ = true;
    // Without obj only the aim is shaken; the recoil object keeps whatever name it had.
    if (const char* object = _command.FindValue("obj")) recoil_object_name_ = object;
    cam_ampl_ = FloatOr(_command, "cam_ampl", cam_ampl_);
    obj_ampl_ = FloatOr(_command, "obj_ampl", obj_ampl_);
    obj_recoil_ = FloatOr(_command, "obj_recoil", obj_recoil_);
  } else if (Is(word, "firing_effect")) {
    effect_params_t::Read(firing_effect_, _command);
  } else if (Is(word, "firing_effect_object")) {
    firing_effect_object_name_ = first;
  } else if (Is(word, "dust_below_effect")) {
    world_systems_c* systems = GetWorldSystems();
    // The first effect that loads is kept. Unlike ReadObject, this call lets a loading error pass
    // on to the caller.
    if (!dust_object_ && systems) dust_object_ = systems->GetObject(first, true);
  } else if (Is(word, "gangsta_noise_object_name")) {
    camera_noise_name_ = first;
  } else if (Is(word, "add_gun_sound")) {
    ReadGunSounds(_command);
  } else if (Is(word, "add_sound_layer")) {
    sound_params_c params;
    params.Read(_command);
    // Kinds and layers are two lists with one index, which UpdateSounds walks together, so each
    // layer needs its kind pushed along with it. Process plays kind 0 with the ratio of speed to
    // maximum speed.
    sound_layers_.push_back(std::make_unique<sound_emitter_c>(*params.Find(nullptr)));
    // Every layer follows the speed, whatever the script says.
    sound_layer_kinds_.push_back(0);
  } else if (Is(word, "sound_layer_interval")) {
    // Belongs to the layer added last; an interval that comes before any layer is dropped.
    if (!sound_layers_.empty())
      sound_layers_.back()->AddInterval(_command.GetFloat(1u), _command.GetFloat(2u), _command.GetFloat(3u));
  } else if (Is(word, "hit_snd")) {
    // Each command adds one more hit sound instead of replacing the last.
    cannon_hit_sounds_.emplace_back();
    cannon_hit_sounds_.back().Read(_command);
  } else if (Is(word, "cannon_control")) {
    ReadCannonControl(_command);
  } else if (Is(word, "cannon_bullet_explosion_sound")) {
    impact_sound_.Read(_command);
  } else if (Is(word, "shells_out_obj")) {
    ReadCasings(_command);
  }
}

// The two tables follow the order of the gun sound indices, so a new sound needs an entry in both
// at its own index. The looping ones, snd1, snd2 and snd5, are steered by their gain in
// UpdateSounds; the others are played once per event.
void user_cannon_c::ReadGunSounds(const script_command_c& _command) {
  static const char* const k_keys[k_gun_sound_count] = {"snd1", "snd2", "snd3", "snd4", "snd5", "lock_snd"};
  static const bool k_loops[k_gun_sound_count] = {true, true, false, false, true, false};
  world_systems_c* systems = GetWorldSystems();
  for (int i = 0; i < k_gun_sound_count; ++i) {
    const char* file = _command.FindValue(k_keys[i]);
    // A key that is absent keeps the sound already loaded, so a second command can replace single
    // sounds.
    if (!file || !systems) continue;
    // The old instance is given back before its slot is overwritten, or nothing would be left to
    // release it by.
    if (gun_sounds_[i]) systems->ReleaseResourceInstance(gun_sounds_[i]);
    gun_sounds_[i] = systems->GetStaticSound(file, 0.5f, 0, true);
    if (gun_sounds_[i]) gun_sounds_[i]->SetLooping(k_loops[i]);
  }
  snd2_fadeout_time_ = FloatOr(_command, "snd2_fadeout_time", snd2_fadeout_time_);
  snd3_gain_trigger_ = FloatOr(_command, "snd3_gain_trigger", snd3_gain_trigger_);
  snd5_fadeout_time_ = FloatOr(_command, "snd5_fadeout_time", snd5_fadeout_time_);
}

void user_cannon_c::ReadCannonControl(const script_command_c& _command) {
  if (const char* v = _command.FindValue("horiz_null")) horiz_null_name_ = v;
  if (const char* v = _command.FindValue("vert_anim")) vert_anim_name_ = v;
  vert_anim_s_ = FloatOr(_command, "vert_anim_s", vert_anim_s_);
  vert_anim_e_ = FloatOr(_command, "vert_anim_e", vert_anim_e_);
  char key[32], start[32], end[32];
  // The round with -1 reads the unnumbered shoot_anim, the others shoot_anim_0 to shoot_anim_9,
  // and gaps are allowed. The first one found leads: UpdateArtillery shows all the others at its
  // time.
  for (int i = -1; i < 10; ++i) {
    if (i < 0) {
      std::snprintf(key, sizeof key, "shoot_anim");
      std::snprintf(start, sizeof start, "shoot_anim_s");
      std::snprintf(end, sizeof end, "shoot_anim_e");
    } else {
      std::snprintf(key, sizeof key, "shoot_anim_%d", i);
      std::snprintf(start, sizeof start, "shoot_anim_s_%d", i);
      std::snprintf(end, sizeof end, "shoot_anim_e_%d", i);
    }
    const char* name = _command.FindValue(key);
    if (!name) continue;
    shoot_anim_t anim;
    anim.name = name;
    // A missing start or end reads 0.
    anim.start = FloatOr(_command, start, 0.0f);
    anim.end = FloatOr(_command, end, 0.0f);
    // Starting at the end means at rest: nothing plays until OnShot sets the time back to the
    // start.
    anim.current = anim.end;
    shoot_anims_.push_back(anim);
  }
  if (const char* v = _command.FindValue("shooting_area_object")) marker_name_ = v;
  marker_distance_ = FloatOr(_command, "shooting_area_distance", marker_distance_);
  marker_radius_ = FloatOr(_command, "shooting_area_radius", marker_radius_);
  if (const char* v = _command.FindValue("bullet_explosion_effect")) impact_effect_name_ = v;
  damage_radius_ = FloatOr(_command, "damage_area_radius", damage_radius_);
  damage_ = FloatOr(_command, "damage_area_damage", damage_);
}

void user_cannon_c::ReadCasings(const script_command_c& _command) {
  const char* origin = _command.FindValue("null");
  const char* model = _command.FindValue("shell_model");
  // Both the origin and the first model are required; without either, the numbered models in the
  // same command are ignored as well.
  if (!origin || !model) return;
  casing_origin_name_ = origin;
  casing_model_names_.push_back(string_c(model));
  char key[32];
  // Numbering goes on from 2 because shell_model itself is the first. Up to nine names are kept
  // per command, while EjectCasings throws only the first two models.
  for (int i = 2; i <= 9; ++i) {
    std::snprintf(key, sizeof key, "shell_model%d", i);
    if (const char* v = _command.FindValue(key)) casing_model_names_.push_back(string_c(v));
  }
}

// Looks up the named parts in the present model, so a repeated call picks up the parts of a
// changed one. The casing models and the marker are loaded only if they are not there yet.
void user_cannon_c::FindArtilleryAndCasings() {
  auto* aggregate = dynamic_cast<aggregate_c*>(model_);
  world_systems_c* systems = GetWorldSystems();
  world_level_c* level = GetWorldLevel();
  if (!casing_origin_name_.IsEmpty()) {
    try {
      casing_origin_ = FindObject(aggregate, casing_origin_name_.GetData());
    } catch (const std::runtime_error&) {
      // Turned into null so that a lookup that throws and one that finds nothing end in the same
      // message below.
      casing_origin_ = nullptr;
    }
    if (!casing_origin_) throw std::runtime_error("Cannot find shells_out_object!");
  }
  if (casing_models_.empty())
    for (const string_c& name : casing_model_names_) {
      // These are clones owned by the cannon, kept as patterns from which each thrown casing is
      // copied.
      null_object_c* model = ReadOwnedObject(systems, name.GetData());
      if (!model) throw std::runtime_error("Cannot find shell_model!");
      casing_models_.push_back(model);
    }
  horiz_null_ = FindObject(aggregate, horiz_null_name_.GetData());
  vert_anim_ = FindObject(aggregate, vert_anim_name_.GetData());
  for (shoot_anim_t& anim : shoot_anims_) anim.object = FindObject(aggregate, anim.name.GetData());
  if (!marker_name_.IsEmpty() && !marker_) {
    // The marker comes from the pool, unlike the casing models, so it must not be deleted.
    marker_ = ReadObject(systems, marker_name_.GetData());
    if (!marker_) throw std::runtime_error("Cannot load shooting_area_object");
    marker_->SetVisible(true, false);
    if (level) level->AddToMainScene(marker_);
    // Gives shots a target straight ahead until the first ray in UpdateArtillery meets the ground.
    marker_position_ = GetPosition() + GetDirection() * marker_distance_;
  }
}
