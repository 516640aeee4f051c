#include "aircraft/plane_user.h"

#include <algorithm>
#include <cfloat>

#include "core/random.h"
#include "core/script_loader.h"
#include "audio/sound_system.h"
#include "hud/hud.h"
#include "input/controllers.h"
#include "units/weapon.h"
#include "shell/game_systems.h"
#include "shell/state_game.h"
#include "world/event_scheduler.h"
#include "world/sound_emitter.h"
#include "world/gom.h"
#include "world/world_level.h"
#include "z3k/null_object.h"

namespace {

constexpr float k_target_refresh = 1.0f;
constexpr float k_segment_check = 0.0f;
constexpr float k_silent_db = -100.0f;
// Nothing moves in the first moments of a level.
constexpr float k_still_time = 0.1f;

event_scheduler_c* Scheduler() {
  world_level_c* level = GetWorldLevel();
  return level ? level->GetScheduler() : nullptr;
}

// The place of _value between _low and _high; equal limits give 0.
float Fraction(float _value, float _low, float _high) {
  return _high != _low ? (_value - _low) / (_high - _low) : 0.0f;
}

}  // namespace

basic_game_object_c* CreatePlaneUser(const object_init_t* _init) {
  return CreateGameObject<game_object_plane_user_c>(_init);
}

game_object_plane_user_c::game_object_plane_user_c() { SetSide(1); }

void game_object_plane_user_c::ReadParam(const script_command_c& _command, const string_c& _word) {
  game_object_plane_c::ReadParam(_command, _word);
  const char* word = _word.GetData();
  auto is = [word](const char* _key) { return CompareNoCase(word, _key) == 0; };
  struct float_key_t {
    const char* key;
    float* field;
    float scale;
  } const floats[] = {
      {"max_turn_slow_down", &max_turn_slow_down_, 1.0f},
      {"steers_sens_x", &steers_sens_[0], 1.0f},
      {"steers_sens_y", &steers_sens_[1], 1.0f},
      {"steers_point_dist", &steers_point_dist_, 1.0f},
      {"steers_follow_speed", &steers_follow_speed_, 1.0f},
      {"steers_bank_treshold_x", &steers_bank_treshold_[0], 1.0f},
      {"steers_bank_treshold_y", &steers_bank_treshold_[1], 1.0f},
      {"steers_bank", &steers_bank_, k_degrees},
      {"steers_bank_back", &steers_bank_back_, k_degrees},
      {"laser_gun_fade_out_time", &laser_fade_time_, 1.0f},
  };
  for (const float_key_t& key : floats)
    if (is(key.key)) {
      *key.field = _command.GetFloat(1u) * key.scale;
      return;
    }
  if (is("steers_type")) {
    steers_type_ = _command.GetInt(1u);
  } else if (is("cockpit")) {
    const vector3_c zero(0.0f, 0.0f, 0.0f);
    const vector2_c none(0.0f, 0.0f);
    cockpit_name_ = _command.GetParameter(1u);
    cockpit_rot_min_ = _command.GetVector3("rot_min", zero) * k_degrees;
    cockpit_rot_max_ = _command.GetVector3("rot_max", zero) * k_degrees;
    cockpit_mov_min_ = _command.GetVector3("mov_min", zero);
    cockpit_mov_max_ = _command.GetVector3("mov_max", zero);
    const vector2_c rot_float = _command.GetVector2("rot_float", none);
    const vector2_c mov_float = _command.GetVector2("mov_float", none);
    cockpit_rot_float_[0] = rot_float.x;
    cockpit_rot_float_[1] = rot_float.y;
    cockpit_mov_float_[0] = mov_float.x;
    cockpit_mov_float_[1] = mov_float.y;
    view_mode_ = k_view_cockpit;
  } else if (is("glasses")) {
    glasses_name_ = _command.GetParameter(1u);
  }
}

void game_object_plane_user_c::OnInitFromParams(const object_init_t* _init) {
  game_object_plane_c::OnInitFromParams(_init);
  world_level_c* level = GetWorldLevel();
  flight_.Reset(_init->orientation, level ? level->GetLevelTime() : 0.0f);
  BindControls();
  if (event_scheduler_c* scheduler = Scheduler()) scheduler->Schedule(this, RandomRange(1.0f, 3.0f), k_target_refresh);
  laser_levels_[0] = laser_levels_[1] = 0.0f;
}

void game_object_plane_user_c::OnEvent(const event_t& _event) {
  if (_event.code != event_scheduler_c::k_code_timer) return;
  event_scheduler_c* scheduler = Scheduler();
  if (_event.value == k_target_refresh) {
    if (scheduler) scheduler->Schedule(this, RandomRange(0.1f, 0.3f), k_target_refresh);
  } else if (_event.value == k_segment_check) {
    // This chain starts only when a mission sends the first event.
    CheckCollisionSegments(3u, ~0u);
    if (scheduler) scheduler->Schedule(this, RandomRange(0.025f, 0.05f), k_segment_check);
  }
}

void game_object_plane_user_c::ApplyDamage(const vector3_c& _point, float _damage, game_object_c* _attacker,
                                           const hit_desc_t&) {
  SpawnHitEffects(_point);
  const bool was_destroyed = destruction_state_ == 1;
  TakeDamage(_attacker, _damage);
  if (!IsDestroyed() || was_destroyed) return;
  destruction_state_ = 1;
  alive_factor_ = 0.0f;
  OnDestroyed();
  SpawnDeathExplosion();
  OnKill();
}

void game_object_plane_user_c::Pause(bool _paused) {
  if (!_paused) return;
  for (sound_source_c* sound : {gun_sound_loop_, gun_sound_stop_, gun_sound_loop2_})
    if (sound) sound->SetGain(0.0f);
  for (sound_emitter_c* layer : sound_layers_) {
    layer->gain_offset = k_silent_db;
    layer->Update(0.0f);
  }
}

float game_object_plane_user_c::Process(float _time) {
  game_object_plane_c::Process(_time);
  const auto* state = dynamic_cast<state_game_c*>(GetWorldLevel());
  if (_time < k_still_time || (state && state->paused)) return 0.0f;
  // The wreck's pieces follow the physics on their own.
  if (IsDestroyed()) return 0.0f;
  const vector3_c area_min = state ? state->user_game_area_min : vector3_c(-FLT_MAX, -FLT_MAX, -FLT_MAX);
  const vector3_c area_max = state ? state->user_game_area_max : vector3_c(FLT_MAX, FLT_MAX, FLT_MAX);
  flight_.Step(*this, _time, ActionValue(up_action_), ActionValue(left_action_), area_min, area_max);
  UpdateRotors();
  UpdateAilerons();
  CheckCollisionSegments(3u, ~0u);
  if (hud_c* hud = state ? state->hud : nullptr) {
    hud->SetEnergy(1.0f - GetEnergyLoss());
    hud->SetShield(1.0f - GetShieldLoss());
    // The gauge shows the flight speed's place between the limits.
    hud->SetSpeed(std::min(std::max(Fraction(flight_speed_, min_speed_, max_speed_), 0.0f), 1.0f));
    hud->SetBoost(has_boost_ ? 1.0f : 0.0f);
    if (secondary_weapon_ && secondary_weapon_->IsEnabled())
      hud->SetWeaponState(_time, secondary_weapon_->GetAmmoFraction(), secondary_weapon_->GetChargingProgress(_time),
                          secondary_weapon_->GetHudWeaponStateLayersId());
    else
      hud->ClearWeaponState(_time);
  }
  const float engine = EngineValue();
  UpdateSoundLayers(engine, k_layer_speed, 0.0f);
  UpdateMovingUnits(0, engine);
  UpdateMovingUnits(1, TurnUnitValue(turn_input_));
  return 0.0f;
}

void game_object_plane_user_c::BindControls() {
  controllers_c* controllers = g_game_systems ? g_game_systems->GetControllers() : nullptr;
  const struct {
    const char* name;
    int32_t* index;
  } actions[] = {{"up", &up_action_},
                 {"left", &left_action_},
                 {"fire", &fire_action_},
                 {"fire_secondary", &fire_secondary_action_}};
  for (const auto& action : actions) *action.index = controllers ? controllers->FindAction(action.name) : -1;
}

float game_object_plane_user_c::ActionValue(int32_t _action) const {
  controllers_c* controllers = g_game_systems ? g_game_systems->GetControllers() : nullptr;
  if (!controllers || _action < 0 || _action >= controllers->GetActionCount()) return 0.0f;
  return controllers->GetValue(_action);
}

void game_object_plane_user_c::OnKill() {
  if (event_scheduler_c* scheduler = Scheduler()) scheduler->RemoveEventsOf(this);
  game_object_plane_c::OnKill();
}

void game_object_plane_user_c::OnCameraAttached() {
  auto* state = dynamic_cast<state_game_c*>(GetWorldLevel());
  if (hud_c* hud = state ? state->hud : nullptr) {
    const vector3_c zero(0.0f, 0.0f, 0.0f);
    const vector2_c none(0.0f, 0.0f);
    if (view_mode_ == k_view_cockpit && !cockpit_name_.IsEmpty())
      hud->SetViewModel(cockpit_name_.GetData(), cockpit_rot_min_, cockpit_rot_max_,
                        vector2_c(cockpit_rot_float_[0], cockpit_rot_float_[1]), cockpit_mov_min_, cockpit_mov_max_,
                        vector2_c(cockpit_mov_float_[0], cockpit_mov_float_[1]));
    else if (view_mode_ == k_view_glasses && !glasses_name_.IsEmpty())
      hud->SetViewModel(glasses_name_.GetData(), zero, zero, none, zero, zero, none);
    else
      hud->SetViewModel("", zero, zero, none, zero, zero, none);
  }
  ShowModels(view_mode_ == k_view_outside);
}

void game_object_plane_user_c::OnCameraDetached() {
  auto* state = dynamic_cast<state_game_c*>(GetWorldLevel());
  if (hud_c* hud = state ? state->hud : nullptr)
    hud->SetViewModel("", cockpit_rot_min_, cockpit_rot_max_, vector2_c(cockpit_rot_float_[0], cockpit_rot_float_[1]),
                      cockpit_mov_min_, cockpit_mov_max_, vector2_c(cockpit_mov_float_[0], cockpit_mov_float_[1]));
  ShowModels(true);
}

void game_object_plane_user_c::ShowModels(bool _shown) {
  if (model_) model_->SetVisible(_shown, true);
  for (null_object_c* visual : {engine_visual_, boost_visual_, repair_visual_})
    if (visual) visual->SetVisible(_shown, false);
}

vector3_c game_object_plane_user_c::GetCameraOffset() const {
  return view_mode_ == k_view_outside ? game_object_plane_c::GetCameraOffset() : vector3_c(0.0f, 0.0f, 0.0f);
}

vector3_c game_object_plane_user_c::GetCameraFreeParams() const {
  return view_mode_ == k_view_outside ? game_object_plane_c::GetCameraFreeParams() : vector3_c(0.0f, 0.0f, 0.0f);
}

float game_object_plane_user_c::EngineValue() const {
  const float value = 0.5f * Fraction(reference_altitude_, min_altitude_, max_altitude_) +
                      Fraction(flight_speed_, min_speed_, max_speed_);
  return std::min(std::max(value, 0.1f), 1.0f);
}

float game_object_plane_user_c::TurnUnitValue(float _turn) {
  return std::min(std::max(0.5f * _turn + 1.0f, 0.0f), 1.0f);
}
