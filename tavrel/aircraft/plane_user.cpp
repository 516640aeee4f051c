/*
 * Flies the player's aircraft: it turns script settings, control actions and timer events into
 * flight, weapons, sounds and HUD values. Script words fill the settings and load extra visuals;
 * OnInitFromParams then resets the flight, binds the controls and starts the target timer. Process
 * reads the inputs, steps flight_ and only then updates what depends on the new position and
 * speed. Once ApplyDamage has destroyed the aircraft, Process moves nothing but the debris. The
 * level, its playing state and the HUD may be absent, so they are looked up when needed and tested
 * before use.
 */
#include "aircraft/plane_user.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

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
#include "world/world_systems.h"
#include "world/physics_piece.h"
#include "z3k/aggregate.h"
#include "z3k/font.h"
#include "z3k/font_def.h"
#include "z3k/null_object.h"
#include "z3k/scene.h"

namespace {

// This and k_segment_check are tags carried in a timer event's value, not delays. OnEvent compares
// them exactly, so the two must stay different.
constexpr float k_target_refresh = 1.0f;
constexpr float k_segment_check = 0.0f;
constexpr float k_silent_db = -100.0f;
// Nothing moves in the first moments of a level.
constexpr float k_still_time = 0.1f;
constexpr float k_shield_shown_for = 3.0f;
// The dust is gone 15 units above the ground.
constexpr float k_dust_fade = 0.06666667f;
constexpr float k_text_size = 7.0f;

event_scheduler_c* Scheduler() {
  world_level_c* level = GetWorldLevel();
  return level ? level->GetScheduler() : nullptr;
}

// The place of _value between _low and _high; equal limits give 0.
float Fraction(float _value, float _low, float _high) {
  // The result is not clamped: a value of 12 between 4 and 8 gives 2. Callers that need 0 to 1
  // must limit it themselves.
  return _high != _low ? (_value - _low) / (_high - _low) : 0.0f;
}

}  // namespace

basic_game_object_c* CreatePlaneUser(const object_init_t* _init) {
  return CreateGameObject<game_object_plane_user_c>(_init);
}

game_object_plane_user_c::game_object_plane_user_c() {
  SetSide(1);
  world_systems_c* systems = GetWorldSystems();
  text_font_.reset(new font_c(font_def_c("Arial", k_text_size), systems ? systems->GetRenderer() : nullptr));
}

game_object_plane_user_c::~game_object_plane_user_c() {
  text_font_.reset();
  world_level_c* level = GetWorldLevel();
  // Only these two visuals are deleted here, being loaded outside the pool. The shield, engine,
  // boost and repair visuals come from the pool and are left alone.
  for (null_object_c** visual : {&ground_target_visual_, &dust_effect_}) {
    if (!*visual) continue;
    // Has to come before the delete, or the scene would keep a pointer to freed memory.
    if (level) level->RemoveFromMainScene(*visual);
    delete *visual;
    *visual = nullptr;
  }
}

// One extra visual from the resource pool, in the main scene; a visual already loaded stays.
static void LoadPooledVisual(null_object_c*& _visual, const char* _file, bool _scene_file) {
  world_systems_c* systems = GetWorldSystems();
  // The test of _visual keeps a repeated script word from loading a second visual and adding it to
  // the scene again.
  if (_visual || !systems || !_file) return;
  if (_scene_file)
    _visual = systems->GetScene(_file, true);
  else
    _visual = systems->GetObject(_file, true);
  world_level_c* level = GetWorldLevel();
  if (_visual && level) level->AddToMainScene(_visual);
}

// Takes the words that ReadParam did not match itself. Words unknown here too are ignored.
void game_object_plane_user_c::ReadVisualParam(const script_command_c& _command, const char* _word) {
  auto is = [_word](const char* _key) { return CompareNoCase(_word, _key) == 0; };
  world_systems_c* systems = GetWorldSystems();
  world_level_c* level = GetWorldLevel();
  if (is("shield")) {
    // Only index 0 is read, and only until a shield visual exists; a later shield line changes
    // neither the visual nor the shield strengths.
    if (_command.GetInt("ix", 0) != 0 || shield_visual_) return;
    LoadPooledVisual(shield_visual_, _command.GetValue("vob"), false);
    if (shield_visual_) shield_visual_->SetVisible(false, false);
    start_shield_ = _command.GetFloat("start_shield", start_shield_);
    shield_ = start_shield_;
    // Without a starting shield the loss is 1, that is, wholly lost, instead of a full shield of
    // size 0.
    shield_loss_ = start_shield_ > 0.0f ? 0.0f : 1.0f;
    shield_growth_rate_ = _command.GetFloat("shield_growth_rate", shield_growth_rate_);
  } else if (is("engine")) {
    if (_command.GetInt("ix", 0) != 0) return;
    LoadPooledVisual(engine_visual_, _command.GetValue("vob"), false);
  } else if (is("boost") || is("r2d2")) {
    const bool boost = is("boost");
    // Set before the visual is loaded, so the aircraft counts as having a boost even if the load
    // gives nothing.
    if (boost) has_boost_ = true;
    null_object_c*& visual = boost ? boost_visual_ : repair_visual_;
    LoadPooledVisual(visual, _command.GetParameter(1u), true);
    // They wait for the player to start them.
    if (visual) visual->SetTimeOffset(INFINITY);
  } else if (is("ground_target_visual")) {
    // Read anew; a pooled aircraft reading its script again keeps the first.
    if (ground_target_visual_ || !systems) return;
    ground_target_visual_ = systems->GetObject(k_ground_target_file, false);
    if (!ground_target_visual_) return;
    ground_target_visual_->SetVisible(true, false);
    if (level) level->AddToMainScene(ground_target_visual_);
  } else if (is("dust_below_effect")) {
    if (dust_effect_ || !systems) return;
    // Only loaded here; OnInitFromParams adds it to the scene.
    dust_effect_ = systems->GetObject(_command.GetParameter(1u), false);
  }
}

// The base class sees the word first, and the word is still tested here afterwards. Plain numbers
// go through the table, which returns on a match; what is left over goes to ReadVisualParam.
void game_object_plane_user_c::ReadParam(const script_command_c& _command, const string_c& _word) {
  game_object_plane_c::ReadParam(_command, _word);
  const char* word = _word.GetData();
  auto is = [word](const char* _key) { return CompareNoCase(word, _key) == 0; };
  // The scale converts script units to stored ones: a steers_bank of 15 degrees is kept as about
  // 0.262 radians.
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
    // Rotation limits are given in degrees and kept in radians, while the movement limits below
    // are stored as read. A missing limit becomes zero.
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
    // Naming a cockpit also makes it the current view; naming glasses only stores the name.
    view_mode_ = k_view_cockpit;
  } else if (is("glasses")) {
    glasses_name_ = _command.GetParameter(1u);
  } else {
    ReadVisualParam(_command, word);
  }
}

void game_object_plane_user_c::OnInitFromParams(const object_init_t* _init) {
  game_object_plane_c::OnInitFromParams(_init);
  world_level_c* level = GetWorldLevel();
  flight_.Reset(_init->orientation, level ? level->GetLevelTime() : 0.0f);
  BindControls();
  // Starts the target refresh chain. The first delay is 1 to 3, and OnEvent then repeats it at 0.1
  // to 0.3; the random spread keeps refreshes from falling into a fixed rhythm.
  if (event_scheduler_c* scheduler = Scheduler()) scheduler->Schedule(this, RandomRange(1.0f, 3.0f), k_target_refresh);
  aggregate_c* aggregate = dynamic_cast<aggregate_c*>(model_);
  // The entities are parts of the current model, so they are looked up by name again at each
  // initialization.
  for (rotor_anim_t& rotor : rotor_anims_) rotor.entity = FindObject(aggregate, rotor.name.GetData());
  laser_levels_[0] = laser_levels_[1] = 0.0f;
  // The flag keeps a repeated initialization from adding the same dust effect to the scene twice.
  if (dust_effect_ && level && !dust_in_scene_) {
    level->AddToMainScene(dust_effect_);
    dust_in_scene_ = true;
  }
}

// Each handled event schedules its own successor, so one event keeps a chain running until OnKill
// removes it. Sending a second first event would run two chains side by side.
void game_object_plane_user_c::OnEvent(const event_t& _event) {
  if (_event.code != event_scheduler_c::k_code_timer) return;
  event_scheduler_c* scheduler = Scheduler();
  if (_event.value == k_target_refresh) {
    UpdateTargetList();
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
  // Read before the damage is taken, so that only the hit that destroys the aircraft goes on.
  // Later hits on the wreck still show effects and take damage, but return below.
  const bool was_destroyed = destruction_state_ == 1;
  TakeDamage(_attacker, _damage);
  if (!IsDestroyed() || was_destroyed) return;
  // Set before the calls that follow, so a hit arriving while they run already finds the aircraft
  // destroyed and cannot start the sequence again.
  destruction_state_ = 1;
  alive_factor_ = 0.0f;
  OnDestroyed();
  SpawnDeathExplosion();
  OnKill();
}

void game_object_plane_user_c::Pause(bool _paused) {
  // Resuming needs no work here, as Process sets the sounds again.
  if (!_paused) return;
  for (sound_source_c* sound : {gun_sound_loop_, gun_sound_stop_, gun_sound_loop2_})
    if (sound) sound->SetGain(0.0f);
  for (sound_emitter_c* layer : sound_layers_) {
    layer->gain_offset = k_silent_db;
    // Updated here directly because Process returns before UpdateSoundLayers while the game is
    // paused.
    layer->Update(0.0f);
  }
}

// The order matters: flight_ is stepped first, so that weapons, segment checks, HUD, sounds and
// dust work with this frame's position. The early returns for the first moments, a pause and a
// wreck skip all of that.
float game_object_plane_user_c::Process(float _time) {
  game_object_plane_c::Process(_time);
  auto* state = dynamic_cast<state_game_c*>(GetWorldLevel());
  if (_time < k_still_time || (state && state->paused)) return 0.0f;
  if (IsDestroyed()) {
    for (physics_piece_t* piece : debris_pieces_) piece->Update();
    return 0.0f;
  }
  // Without a playing state the flight area has no limits.
  const vector3_c area_min = state ? state->user_game_area_min : vector3_c(-FLT_MAX, -FLT_MAX, -FLT_MAX);
  const vector3_c area_max = state ? state->user_game_area_max : vector3_c(FLT_MAX, FLT_MAX, FLT_MAX);
  const float up = UpInput();
  const float left = TurnInput();
  flight_.Step(*this, _time, up, left, area_min, area_max);
  // This asks only the aircraft's own switch. The playing state's steering_disabled zeroes the
  // inputs through SteeringOff but leaves the weapons working.
  if (!IsSteeringDisabled()) HandleWeapons(_time, AimPoint(up, left));
  UpdateRotors();
  UpdateAilerons();
  CheckCollisionSegments(3u, ~0u);
  // A shield shown at time 10 is hidden once the time passes 13. The shown time then returns to 0,
  // so a later hit has to set it anew to keep the visual up.
  if (shield_visual_ && _time > shield_shown_time_ + k_shield_shown_for) {
    shield_visual_->SetVisible(false, false);
    shield_shown_time_ = 0.0f;
  }
  if (hud_c* hud = state ? state->hud : nullptr) {
    std::vector<game_object_c*> targets;
    GetTargets(targets);
    hud->UpdateTargets(targets, _time);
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
    hud->SetFlightData(GetPosition().x, GetPosition().y, GetPosition().z, GetOrientation().heading,
                       GetOrientation().pitch, GetOrientation().bank);
  }
  // Without a playing state the step is 0, so no time passes for the laser fade.
  UpdateLaserLevels(state ? state->GetFrameTime() : 0.0f);
  const float engine = EngineValue();
  UpdateSoundLayers(engine, k_layer_speed, 0.0f);
  UpdateMovingUnits(0, engine);
  UpdateMovingUnits(1, TurnUnitValue(turn_input_));
  UpdateDust();
  return 0.0f;
}

void game_object_plane_user_c::UpdateDust() {
  if (!dust_effect_) return;
  // Comes first because the position and the dissolve below both use ground_height_.
  ProbeGround();
  dust_effect_->SetPosition(vector3_c(GetPosition().x, ground_height_, GetPosition().z));
  // At 6 units from the ground the dissolve is 0.4, and from 15 units on it stays at 1. The
  // absolute value treats a position below the ground height the same way.
  const float dissolve = std::min(std::fabs(GetPosition().y - ground_height_) * k_dust_fade, 1.0f);
  // The dissolve is set on the children, so an effect that is not an aggregate follows the
  // aircraft without fading.
  if (auto* aggregate = dynamic_cast<aggregate_c*>(dust_effect_))
    for (null_object_c* child : aggregate->GetObjects()) child->SetDissolve(dissolve);
}

float game_object_plane_user_c::UpInput() const {
  if (SteeringOff()) return 0.0f;
  const float value = ActionValue(up_action_);
  return g_game_systems && g_game_systems->GetSettings().invert_y_axis ? -value : value;
}

float game_object_plane_user_c::TurnInput() const {
  if (SteeringOff()) return 0.0f;
  const float value = ActionValue(left_action_);
  return g_game_systems && g_game_systems->GetSettings().invert_x_axis ? -value : value;
}

// Either switch is enough: the aircraft's own, or the one the playing state holds for the level.
bool game_object_plane_user_c::SteeringOff() const {
  const auto* state = dynamic_cast<const state_game_c*>(GetWorldLevel());
  return IsSteeringDisabled() || (state && state->steering_disabled);
}

void game_object_plane_user_c::SetViewMode(int32_t _mode) {
  // Stored before the camera target is set again, because OnCameraAttached and the camera offsets
  // choose by view_mode_.
  view_mode_ = _mode;
  if (auto* state = dynamic_cast<state_game_c*>(GetWorldLevel())) state->SetCameraTarget(this);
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
  // The indices are kept, so this has to run again if the action table changes. ActionValue turns
  // the -1 into a reading of 0.
  for (const auto& action : actions) *action.index = controllers ? controllers->FindAction(action.name) : -1;
}

float game_object_plane_user_c::ActionValue(int32_t _action) const {
  controllers_c* controllers = g_game_systems ? g_game_systems->GetControllers() : nullptr;
  // The upper limit is tested on each read, so an index from a larger table reads 0 instead of
  // going past the end.
  if (!controllers || _action < 0 || _action >= controllers->GetActionCount()) return 0.0f;
  return controllers->GetValue(_action);
}

void game_object_plane_user_c::OnKill() {
  // Ends both timer chains; otherwise the wreck would go on refreshing targets and rescheduling
  // itself.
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
  // Depends on the view mode alone: a cockpit or glasses view without a name still hides the
  // aircraft's models.
  ShowModels(view_mode_ == k_view_outside);
}

void game_object_plane_user_c::OnCameraDetached() {
  auto* state = dynamic_cast<state_game_c*>(GetWorldLevel());
  if (hud_c* hud = state ? state->hud : nullptr)
    hud->SetViewModel("", cockpit_rot_min_, cockpit_rot_max_, vector2_c(cockpit_rot_float_[0], cockpit_rot_float_[1]),
                      cockpit_mov_min_, cockpit_mov_max_, vector2_c(cockpit_mov_float_[0], cockpit_mov_float_[1]));
  // Shown whatever the view mode, since another camera may now look at the aircraft from outside.
  ShowModels(true);
}

void game_object_plane_user_c::ShowModels(bool _shown) {
  if (model_) model_->SetVisible(_shown, true);
  // The shield, ground target and dust visuals are not switched here, so they keep their own
  // visibility in the inside views.
  for (null_object_c* visual : {engine_visual_, boost_visual_, repair_visual_})
    if (visual) visual->SetVisible(_shown, false);
}

vector3_c game_object_plane_user_c::GetCameraOffset() const {
  // The inside views add no offset, so the camera is not moved away from the aircraft.
  // GetCameraFreeParams makes the same choice.
  return view_mode_ == k_view_outside ? game_object_plane_c::GetCameraOffset() : vector3_c(0.0f, 0.0f, 0.0f);
}

vector3_c game_object_plane_user_c::GetCameraFreeParams() const {
  return view_mode_ == k_view_outside ? game_object_plane_c::GetCameraFreeParams() : vector3_c(0.0f, 0.0f, 0.0f);
}

// Speed weighs twice as much as altitude: both halfway between their limits give 0.25 + 0.5 =
// 0.75. Full speed alone reaches 1, where altitude adds nothing more, and the floor of 0.1 holds
// at the lowest speed and altitude.
float game_object_plane_user_c::EngineValue() const {
  const float value = 0.5f * Fraction(reference_altitude_, min_altitude_, max_altitude_) +
                      Fraction(flight_speed_, min_speed_, max_speed_);
  return std::min(std::max(value, 0.1f), 1.0f);
}

float game_object_plane_user_c::TurnUnitValue(float _turn) {
  // A turn of 0 already gives 1, so positive turns change nothing; -1 gives 0.5, and -2 or less
  // gives 0.
  return std::min(std::max(0.5f * _turn + 1.0f, 0.0f), 1.0f);
}
