// The cannon's frame: speed and sounds, movement, artillery, aim, camera, zoom, trigger and the animations that
// follow the firing, then the rotors and the energy gauge.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "audio/sound_system.h"
#include "core/matrix.h"
#include "core/random.h"
#include "core/vector_functions.h"
#include "hud/game_camera_controller.h"
#include "hud/hud.h"
#include "input/controllers.h"
#include "shell/game_systems.h"
#include "shell/state_game.h"
#include "steering/fractal_noise.h"
#include "units/user_cannon.h"
#include "units/weapon.h"
#include "world/effect_instance.h"
#include "world/gom.h"
#include "world/sound_emitter.h"
#include "world/world_level.h"
#include "world/world_systems.h"
#include "z3k/aggregate.h"
#include "z3k/camera.h"
#include "z3k/scene.h"

namespace {

constexpr uint32_t k_render_transform_valid = 0x800;
constexpr float k_pi = 3.14159265358979323846f;

// Null when there is no level or the level is of another type, so callers test the result before
// they reach for the hud or the camera.
state_game_c* State() { return dynamic_cast<state_game_c*>(GetWorldLevel()); }

float Clamp01(float _v) { return std::min(std::max(_v, 0.0f), 1.0f); }

// _value reduced into [0, _period); a period not above 0 or a broken value leaves it alone.
float Wrap(float _value, float _period) {
  // The negated test also catches a NaN period. With a period of 0.5 a value of 0.6 becomes 0.1:
  // the overshoot is kept, so a loop loses no time at its seam.
  if (!(_period > 0.0f) || !std::isfinite(_value) || _value < _period) return _value;
  return std::fmod(_value, _period);
}

// Shows animation time _t on _object at level time _now.
void ShowTime(entity_c* _object, float _now, float _t) {
  // An animation that started at _now - _t has run for _t by now: at level time 100 a _t of 0.5
  // gives a start of 99.5. Calling this each frame with the same _t holds the picture still,
  // because the start moves along with the level time.
  if (_object) SetAnimationStartRecursive(_object, _now - _t);
}

}  // namespace

// weapon_ is handed out only while the manager still knows weapon_id_ as the same object. The
// stored pointer is compared, not followed, so a weapon that has been removed gives null instead
// of a stale pointer.
weapon_c* user_cannon_c::GetWeapon() const {
  if (!weapon_ || weapon_id_ == 0) return nullptr;
  world_level_c* level = GetWorldLevel();
  gom_c* manager = level ? level->GetObjectManager() : nullptr;
  return manager && manager->GetGameObject(weapon_id_) == weapon_ ? weapon_ : nullptr;
}

bool user_cannon_c::InvertX() const { return g_game_systems && g_game_systems->GetSettings().invert_x_axis; }
bool user_cannon_c::InvertY() const { return g_game_systems && g_game_systems->GetSettings().invert_y_axis; }

// An index below 0 or past the controllers' action count reads as 0, so such an action leaves the
// aim where it is.
float user_cannon_c::ActionChange(int _action) const {
  controllers_c* controllers = g_game_systems ? g_game_systems->GetControllers() : nullptr;
  const int index = actions_[_action];
  if (!controllers || index < 0 || index >= controllers->GetActionCount()) return 0.0f;
  return controllers->GetAction(index).input;
}

// The order of the steps matters. Movement comes before the wheels, which measure the distance
// covered. UpdateAim rewrites aim_ before UpdateRecoil adds the kick to it, TurnGunLayers then
// puts the sum on the gun, and UpdateCamera reads the camera null last. The trigger runs before
// the animations whose times it advances.
float user_cannon_c::Process(float _time) {
  game_object_c::Process(_time);
  weapon_c* weapon = GetWeapon();
  // Completes the add_weapon command, which parks the weapon while its owner does not yet resolve
  // to this cannon. Installing it again sets the owner, and a processing time of 0 wakes it.
  // Install gets a copy of the slot list, not a reference into the weapon it is changing.
  if (weapon && weapon->GetOwner() != this) {
    const std::vector<weapon_slot_c> slots = weapon->GetSlots();
    weapon->Install(this, slots);
    weapon->SetNextProcessingTime(0.0f);
  }
  world_level_c* level = GetWorldLevel();
  state_game_c* state = State();
  const float dt = level ? level->GetFrameTime() : 0.0f;
  UpdateSpeed(dt);
  UpdateSounds(max_move_speed_ != 0.0f ? move_speed_ / max_move_speed_ : 0.0f, 0, 1.0f);
  if (walk_path_) FollowPath(dt);
  if (self_propelled_) MoveSelfPropelled(dt);
  TurnWheels(dt);
  // Open menus stop the marker, the shells in flight and the artillery animations, while the rest
  // of the frame goes on.
  if (!state || !state->menus_open) UpdateArtillery(_time, dt);
  UpdateAim(dt);
  UpdateRecoil(dt);
  // Once the energy is gone the gun keeps its last pose, though the camera and the trigger are
  // still processed.
  if (energy_loss_ < 1.0f) TurnGunLayers();
  UpdateCamera(_time);
  if (state && state->hud) state->hud->UpdateTargets(targets_, 0.0f);
  UpdateZoom(_time, dt);
  UpdateTrigger(_time, dt);
  UpdateAnimations(_time, dt);
  UpdateDust();
  UpdateCasings(_time, dt);
  // fire_anim_time_ advances only in UpdateTrigger while firing, so setting it here each frame
  // also freezes the animation between bursts.
  ShowTime(fire_anim_object_, _time, fire_anim_time_);
  for (rotor_anim_t& rotor : rotor_anims_) rotor.Update();
  if (state && state->hud) state->hud->SetEnergy(1.0f - energy_loss_);
  // The state leaves 0 before OnDestroyed is called, so later frames do not call it again unless
  // the state is put back to 0.
  if (destruction_state_ == 0 && _time - destruction_time_ >= destruction_delay_) {
    destruction_state_ = 1;
    OnDestroyed();
  }
  if (auto* aggregate = dynamic_cast<aggregate_c*>(model_)) aggregate->InvalidateBounds();
  return 0.0f;
}

// Each step covers a share of the remaining gap: from 0 towards 10 at a rate of 0.5 and a _dt of
// 0.1 the speed gains 0.5, and less the nearer it gets. The gap would never quite close, so within
// 0.2 the target is taken over exactly and the early return applies from then on.
void user_cannon_c::UpdateSpeed(float _dt) {
  if (target_move_speed_ == move_speed_) return;
  const float rate = target_move_speed_ > move_speed_ ? move_accel_ : move_decel_;
  move_speed_ += (target_move_speed_ - move_speed_) * rate * _dt;
  if (std::fabs(target_move_speed_ - move_speed_) < 0.2f) move_speed_ = target_move_speed_;
}

// Only layers of the given _kind are updated, but the gun sounds below run on every call, whatever
// the kind. Call it once per frame, or the fades would run too fast. The flags it reads are set by
// UpdateTrigger later in the frame, so those sounds answer one frame after the trigger.
void user_cannon_c::UpdateSounds(float _speed_ratio, int32_t _kind, float _gain) {
  world_level_c* level = GetWorldLevel();
  const float dt = level ? level->GetFrameTime() : 0.0f;
  for (size_t i = 0; i < sound_layers_.size(); ++i) {
    if (sound_layer_kinds_[i] != _kind) continue;
    sound_emitter_c& layer = *sound_layers_[i];
    layer.gain_offset = _gain;
    layer.SetPosition(GetPosition());
    layer.SetRotation(vector3_c(GetOrientation().heading, GetOrientation().pitch, GetOrientation().bank));
    layer.SetVelocity(velocity_);
    layer.Update(_speed_ratio);
  }
  const float r = barrels_max_spin_ != 0.0f ? barrels_spin_ / barrels_max_spin_ : 0.0f;
  if (gun_sounds_[k_snd1]) gun_sounds_[k_snd1]->SetGain(r);
  if (fire_started_) {
    if (gun_sounds_[k_snd4]) gun_sounds_[k_snd4]->Play();
    fire_started_ = false;
  }
  // A stop at a low spin waits until the barrels are fast again.
  if (fire_stopped_ && r >= snd3_gain_trigger_) {
    if (gun_sounds_[k_snd3]) gun_sounds_[k_snd3]->Play();
    fire_stopped_ = false;
  }
  // The table holds references, so the loop writes the faded levels back into the members. With a
  // fade time of 0.5 and frames of 0.1 a level drops by 0.2 a frame and is silent after five; a
  // fade time of 0 cuts it at once.
  struct {
    float& level;
    float fade;
    sound_source_c* sound;
  } fades[] = {{snd2_level_, snd2_fadeout_time_, gun_sounds_[k_snd2]},
               {snd5_level_, snd5_fadeout_time_, gun_sounds_[k_snd5]}};
  for (auto& f : fades) {
    if (shots_fired_)
      f.level = 1.0f;
    else if (f.level > 0.0f)
      f.level = f.fade > 0.0f ? std::fmax(f.level - dt / f.fade, 0.0f) : 0.0f;
    if (f.sound) f.sound->SetGain(f.level);
  }
}

// aim_h_ and aim_v_ change meaning with the mode. Without fpp_gun_ they are smoothed stick
// positions that are mapped onto the angle limits; with it they are the angles themselves, built
// up from input changes. In both modes the up limit is the smaller pitch and the down limit the
// larger.
void user_cannon_c::UpdateAim(float _dt) {
  const float left = ActionValue(k_left), up = ActionValue(k_up);
  if (!fpp_gun_) {
    const float h = InvertX() ? -left : left;
    const float v = InvertY() ? -up : up;
    // The factor is 1.25 at zoom_min_ and 0.25 at zoom_max_, so the aim follows the stick five
    // times slower when fully zoomed in. The two zoom limits must differ.
    const float f = 1.0f - (zoom_ - zoom_min_) / (zoom_max_ - zoom_min_) + 0.25f;
    aim_h_ += (h - aim_h_) * Clamp01(f * smooth_h_ * _dt);
    aim_v_ += (v - aim_v_) * Clamp01(f * smooth_v_ * _dt);
    // Reduces to aim_h_ * max_heading_delta_ / 2, so here the limit is the whole sweep: 60 degrees
    // allows 30 to each side. The other mode allows the full value to each side.
    aim_.heading = (aim_h_ + 1.0f) * max_heading_delta_ * 0.5f - max_heading_delta_ * 0.5f;
    // A stick value of -1 gives the down limit, 1 the up limit and 0 the middle between them.
    aim_.pitch = (max_pitch_delta_up_ - max_pitch_delta_down_) * (aim_v_ + 1.0f) * 0.5f + max_pitch_delta_down_;
    aim_.bank = 0.0f;
    return;
  }
  float dh = 0.0f, dv = 0.0f, a = 0.0f;
  // On the first frame the input changes are left out, so whatever they hold does not swing the
  // gun.
  if (!first_frame_) {
    dh = ActionChange(k_left);
    dv = InvertY() ? -ActionChange(k_up) : ActionChange(k_up);
    a = -up;
  }
  // Looking through the scope shrinks each movement by the magnification: with zoom_multiply_ at 4
  // the aim turns a quarter as far.
  const float g = sniper_mode_ && sniper_zoomed_ ? 1.0f / zoom_multiply_ : 1.0f;
  aim_h_ += g * fpp_gain_h_ * dh;
  if (!avenger_control_) {
    aim_v_ += g * fpp_gain_v_ * dv;
    const float x = std::max(aim_v_, max_pitch_delta_up_);
    aim_v_ = x >= max_pitch_delta_down_ ? max_pitch_delta_down_ : x;
  } else {
    // Takes the position of the up action, not its change: 0 gives the down limit and 1 the up
    // limit.
    aim_v_ = max_pitch_delta_down_ - (max_pitch_delta_up_ - max_pitch_delta_down_) * a;
  }
  // A negative max_heading_delta_ switches the limit off and the gun may turn all the way round.
  if (max_heading_delta_ >= 0.0f) aim_h_ = std::min(std::max(aim_h_, -max_heading_delta_), max_heading_delta_);
  aim_ = euler_c(aim_h_, aim_v_, 0.0f);
  first_frame_ = false;
}

// The phase grows by 3 a second, so a shake lasts a third of a second. c starts at 1 and eases to
// 0; halfway, s squared is 0.5 and c is about 0.71. The frame that reaches the end falls through
// to the block below, which puts the object back to rest.
void user_cannon_c::UpdateRecoil(float _dt) {
  if (shaking_) {
    shake_phase_ += 3.0f * _dt;
    if (shake_phase_ >= 1.0f) {
      shaking_ = false;
    } else {
      const float s = std::sin(shake_phase_ * k_pi * 0.5f);
      const float c = std::cos(s * s * k_pi * 0.5f);
      // Subtracting raises the gun. UpdateAim sets aim_ afresh each frame, so the kicks do not add
      // up.
      aim_.pitch -= 0.018f * c;
      if (recoil_object_) {
        vector3_c position = recoil_object_->GetPosition();
        position.z = c * obj_recoil_;
        recoil_object_->SetPosition(position);
        euler_c rotation = recoil_object_->GetRotation();
        const float step = 0.1f * _dt;
        // The random tilt from OnShot unwinds by 0.1 a second towards 0 and stops there without
        // crossing it.
        for (float* angle : {&rotation.heading, &rotation.pitch})
          *angle = *angle > 0.0f ? std::max(*angle - step, 0.0f) : std::min(*angle + step, 0.0f);
        recoil_object_->SetRotation(rotation);
      }
    }
  }
  // Runs on each frame without a shake: offset, heading and pitch return to 0 while the bank stays
  // as it is.
  if (!shaking_ && recoil_object_) {
    vector3_c position = recoil_object_->GetPosition();
    position.z = 0.0f;
    recoil_object_->SetPosition(position);
    const euler_c rotation = recoil_object_->GetRotation();
    recoil_object_->SetRotation(euler_c(0.0f, 0.0f, rotation.bank));
  }
}

void user_cannon_c::TurnGunLayers() {
  const struct {
    null_object_c* layer;
    euler_c rotation;
  } layers[] = {{gun_layer_, aim_},
                {cannon_layer_, aim_},
                {gun_horiz_layer_, euler_c(aim_.heading, 0.0f, 0.0f)},
                {gun_vert_layer_, euler_c(0.0f, aim_.pitch, 0.0f)}};
  // Any of the layers may be absent. The cached transform flag is cleared after the new rotation
  // and before the updates. The camera null comes after the loop, so UpdateCamera reads a matrix
  // that takes in this frame's turn of a layer above it.
  for (const auto& entry : layers) {
    if (!entry.layer) continue;
    entry.layer->SetRotation(entry.rotation);
    entry.layer->ClearFlags(k_render_transform_valid);
    entry.layer->UpdateTransform();
    entry.layer->Update();
  }
  if (camera_null_) camera_null_->Update();
}

void user_cannon_c::UpdateCamera(float _time) {
  euler_c rotation;
  vector3_c position;
  if (camera_null_) {
    rotation = euler_c(camera_null_->GetMatrix());
    position = camera_null_->GetMatrix().GetTranslation();
  }
  // The sway grows with speed: at speed 10 a noise value of 1 adds 0.02 to the heading and pitch.
  // Both share one noise, the bank uses one half as fast, and at the end of the path the sway
  // stops.
  if (camera_noise_object_) {
    const float t = std::max(_time - 0.1f, 0.0f);
    const float a = FractalNoise(3, t), b = FractalNoise(3, t * 0.5f);
    const float s = path_finished_ ? 0.0f : move_speed_;
    rotation.heading += a * s * 0.002f;
    rotation.pitch += a * s * 0.002f;
    rotation.bank += b * s * 0.002f;
  }
  state_game_c* state = State();
  game_camera_controller_c* controller = state ? state->camera_controller : nullptr;
  if (!controller) return;
  controller->mode = game_camera_controller_c::k_attached;
  controller->target_pose.position = position;
  controller->target_pose.angles = rotation;
  controller->target_pose.value = 0.0f;
  // The pose also goes straight to the camera, so it is in place within this frame.
  if (camera_c* camera = controller->camera) {
    camera->SetPosition(position);
    camera->SetRotation(rotation);
    camera->UpdateTransform();
  }
}

// A sniper's press toggles the scope, except during a reload. Otherwise a press shorter than a
// second latches the zoom and the next release ends it, while a longer hold zooms only until it is
// let go. Pressed at 5.0 and released at 5.3, it latches; released at 7.0, it does not.
void user_cannon_c::UpdateZoom(float _time, float _dt) {
  const bool pressed = actions_[k_fire_secondary] >= 0 && ActionValue(k_fire_secondary) == 1.0f;
  // 1 on the frame the button goes down, -1 on the frame it comes up, 0 otherwise.
  const int edge = pressed && zoom_button_ == 0 ? 1 : !pressed && zoom_button_ == 1 ? -1 : 0;
  zoom_button_ = pressed ? 1 : 0;
  state_game_c* state = State();
  if (sniper_mode_) {
    if (edge == 1 && !reloading_) sniper_zoomed_ = !sniper_zoomed_;
    if (state && state->hud)
      if (null_object_c* layer = hud_c::FindLayer(state->hud->GetScene(), "sniper"))
        layer->SetVisible(sniper_zoomed_, false);
    if (state) state->SetCameraParams(sniper_zoomed_ ? zoom_multiply_ * state->default_zoom : -1.0f, -1.0f, -1.0f);
    return;
  }
  if (edge == 1 && !zoom_latched_ && zoom_press_time_ < 0.0f) zoom_press_time_ = _time;
  if (edge == -1) {
    if (zoom_latched_) {
      zoom_latched_ = false;
      zoom_direction_ = -1;
      zoom_press_time_ = -1.0f;
    } else if (zoom_press_time_ > 0.0f && _time - zoom_press_time_ < 1.0f) {
      zoom_latched_ = true;
      zoom_direction_ = 1;
    } else {
      zoom_press_time_ = -1.0f;
    }
  }
  const float target =
      zoom_latched_ ? (zoom_direction_ == 1 ? zoom_max_ : zoom_min_) : (pressed ? zoom_max_ : zoom_min_);
  const float d = target - zoom_;
  // The cube keeps the sign of the gap and makes the zoom rush when far off and creep when near: a
  // gap of 2 moves at 8 a second, a gap of 0.5 at 0.125. A step falls short of the target as long
  // as d * d * _dt is below 1.
  zoom_ += d * d * d * _dt;
  if (zoom_ != zoom_applied_) {
    if (state) state->SetCameraParams(zoom_, -1.0f, -1.0f);
    zoom_applied_ = zoom_;
  }
}

// The trigger counts as held only at exactly 1. A block or overheating while it is held takes the
// same path as letting go, so the barrels slow down and the stop sound is requested.
void user_cannon_c::UpdateTrigger(float _time, float _dt) {
  weapon_c* weapon = GetWeapon();
  state_game_c* state = State();
  bool blocked = energy_loss_ >= 1.0f;
  if (weapon_locking_on_target_) {
    game_object_c* locked = state && state->hud ? state->hud->GetLockedTarget() : nullptr;
    // A null target is passed on as well, so the weapon does not keep an old one.
    if (weapon) weapon->SetLockedTarget(locked);
    if (!locked) blocked = true;
  }
  if (sniper_mode_ && reloading_) blocked = true;
  const float fire = ActionValue(k_fire);
  bool overheated = false;
  // Called with the trigger up and during a block too, so the heat is brought up to date on each
  // frame.
  if (overheating_) overheated = UpdateOverheating(fire == 1.0f, 0.1f, 0.2f, 0.85f, 0.6f, _dt);
  if (fire == 1.0f) {
    // The warning sounds once per pull; letting go of the trigger arms it again.
    if (overheated && !overheat_warned_) {
      if (sound_source_c* lock = gun_sounds_[k_lock_snd]) {
        world_systems_c* systems = GetWorldSystems();
        lock->SetGain(systems ? systems->GetSoundVolume() : 1.0f);
        lock->Play();
      }
      overheat_warned_ = true;
    }
  } else {
    overheat_warned_ = false;
  }
  null_object_c* effect = firing_effect_instance_ ? firing_effect_instance_->GetObject() : nullptr;
  if (actions_[k_fire] >= 0 && fire == 1.0f && !blocked && !overheated) {
    if (sniper_mode_) {
      // This shot still goes through, since blocked was worked out above. The following frames are
      // blocked until UpdateAnimations ends the reload.
      reloading_ = true;
      reload_timer_ = 0.0f;
      if (weapon) weapon->SetState(1);
      reload_anim_started_ = false;
    }
    if (fire_anim_object_) fire_anim_time_ = Wrap(fire_anim_time_ + _dt, fire_anim_period_);
    fire_held_ = true;
    // Only a start from standstill asks for the start sound; pulling again while the barrels run
    // down does not.
    if (barrels_spin_ == 0.0f) fire_started_ = true;
    barrels_spin_ = std::min(barrels_spin_ + barrels_spin_accel_ * _dt, barrels_max_spin_);
    // With barrels the shots wait for full spin: a maximum of 500 and an acceleration of 1000 give
    // half a second of run-up. Without a barrels object the weapon fires at once.
    if (weapon && (barrels_spin_ >= barrels_max_spin_ || !barrels_object_)) {
      weapon->SetAimPoint(ComputeAimPoint(weapon));
      if (weapon->GetState() == 0) weapon->SetState(1);
      weapon->Fire(_time);
      if (effect) effect->SetVisible(true, false);
      if (belt_object_) {
        // The belt time runs on unwrapped after the trigger is released, so a pause that took it
        // past 2 starts the belt from the beginning.
        if (belt_time_ > 2.0f) belt_time_ = 0.0f;
        belt_time_ = Wrap(belt_time_ + _dt, belt_period_);
      }
      shots_fired_ = true;
    }
    return;
  }
  if (fire_held_) fire_stopped_ = true;
  fire_held_ = false;
  if (effect) effect->SetVisible(false, false);
  // Slowing takes four times as long as speeding up: barrels that need half a second to reach full
  // spin need two to stop.
  barrels_spin_ = std::max(barrels_spin_ - barrels_spin_accel_ * 0.25f * _dt, 0.0f);
  if (belt_object_) belt_time_ += _dt;
  shots_fired_ = false;
}

// A zero vector means no aim point: auto targeting is off or the active slot has no node.
// Otherwise the point lies 100 units from the muzzle node, straight ahead or towards the predicted
// position of the chosen target.
vector3_c user_cannon_c::ComputeAimPoint(weapon_c* _weapon) const {
  if (auto_targeting_cosine_ == 0.0f || !_weapon) return vector3_c();
  null_object_c* node = _weapon->GetSlots().empty() ? nullptr : _weapon->GetActiveSlot().GetNode();
  if (!node) return vector3_c();
  node->Update();
  const matrix4x3_c& m = node->GetMatrix();
  const vector3_c origin = m.GetTranslation();
  const vector3_c forward(m[2][0], m[2][1], m[2][2]);
  static const class_id_t k_robot = MakeClassId("robo"), k_aircraft = MakeClassId("aipl");
  float best_cosine = auto_targeting_cosine_, best_distance = FLT_MAX;
  game_object_c* best = nullptr;
  for (game_object_c* target : targets_) {
    if (target->GetClassId() != k_robot && target->GetClassId() != k_aircraft) continue;
    const vector3_c offset = target->GetPosition() - origin;
    const float r = offset.Length();
    const float c = Normalized(offset).Dot(forward);
    // A later target must be both better centred and nearer than the best so far, so the order of
    // targets_ counts: after one at cosine 0.95 and distance 50, one at 0.97 and distance 80 is
    // passed over.
    if (c > best_cosine && r < best_distance) {
      best_cosine = c;
      best_distance = r;
      best = target;
    }
  }
  if (!best) return origin + forward * 100.0f;
  const vector3_c p = best->GetModel() ? best->GetWorldBoundingBox().GetCenter() : best->GetPosition();
  const float speed = _weapon->GetProjectileSpeed();
  // A projectile without speed cannot lead: it aims where the target is.
  const float t = speed > 0.0f ? (p - origin).Length() / speed : 0.0f;
  // The flight time is measured to where the target is now, for example 60 units at speed 120
  // gives 0.5, and the target is then predicted that far ahead. The lead is held to the same cone
  // that admitted the target.
  const vector3_c q = best->PredictPosition(t);
  const vector3_c direction = Normalized(ClampToCone(Normalized(q - origin), auto_targeting_cosine_, forward));
  return origin + direction * 100.0f;
}

void user_cannon_c::UpdateAnimations(float _time, float _dt) {
  if (pulse_object_) {
    pulse_time_ += _dt;
    ShowTime(pulse_object_, _time, pulse_time_);
  }
  if (sniper_mode_ && reloading_) {
    // With a delay of 1 and a reloading time of 2 the scope drops and the model's animation starts
    // at 1, and the next shot is allowed at 3.
    reload_timer_ += _dt;
    if (reload_timer_ >= reloading_delay_) {
      if (!reload_anim_started_ && model_) {
        SetAnimationStartRecursive(model_, _time);
        reload_anim_started_ = true;
      }
      sniper_zoomed_ = false;
    }
    if (reload_timer_ >= reloading_delay_ + reloading_time_) reloading_ = false;
  }
  if (barrels_object_) {
    // Turns the angle into animation time: 90 degrees of a turn lasting 2 shows the picture at
    // 0.5. The angle advances afterwards, so new spin shows on the next frame.
    barrels_object_->SetTimeOffset(_time - barrels_angle_ / 360.0f * barrels_turn_time_);
    barrels_angle_ = std::fmod(barrels_angle_ + barrels_spin_ * _dt, 360.0f);
  }
  ShowTime(belt_object_, _time, belt_time_);
  if (firing_effect_instance_ && firing_effect_object_) {
    firing_effect_object_->UpdateTransform();
    firing_effect_instance_->SetPosition(firing_effect_object_->GetMatrix().GetTranslation());
  }
}

// Rewinds what follows a shot: the shake, the pulse and the shoot animations start over, casings
// are thrown, and the recoil object gets a random tilt that UpdateRecoil unwinds.
void user_cannon_c::OnShot(weapon_c*) {
  shaking_ = on_fire_shake_;
  pulse_time_ = 0.0f;
  shake_phase_ = 0.0f;
  if (recoil_object_) {
    euler_c rotation = recoil_object_->GetRotation();
    rotation.pitch = float(RandomInt(-1, 1)) * obj_ampl_;
    rotation.heading = float(RandomInt(-1, 1)) * obj_ampl_;
    recoil_object_->SetRotation(rotation);
  }
  world_level_c* level = GetWorldLevel();
  const float now = level ? level->GetLevelTime() : 0.0f;
  EjectCasings(now);
  for (shoot_anim_t& anim : shoot_anims_)
    if (anim.object) anim.current = anim.start;
  if (marker_) {
    pending_impact_t impact;
    // The point is copied at the shot, so moving the marker later does not steer a shell in
    // flight. A shell covers 60 units a second: a marker 120 away is hit after 2 seconds, counted
    // down by UpdateArtillery.
    impact.point = marker_position_;
    impact.time_left = (marker_position_ - GetPosition()).Length() / 60.0f;
    pending_impacts_.push_back(impact);
  }
}
