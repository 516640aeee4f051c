/*
 * Runs a level's head-up display: once a frame it turns stored gauge and flight values, the
 * controls and the clock into layer animation, the sight's position and the view model's camera.
 * Setters such as SetFlightData and Shock just store values for the next Process. Process handles
 * gauges, messages, sight, view model, icons and lock-on in turn and the HUD scene last, so that
 * the scene shows the same frame's changes. Reset empties the display, and the destructor starts
 * with it.
 */
#include "hud/hud.h"

#include <algorithm>
#include <cfloat>

#include "audio/sound_system.h"
#include "core/random.h"
#include "hud/hud_systems.h"
#include "input/controllers.h"
#include "world/game_object.h"
#include "world/gom_profiler_block.h"
#include "z3k/camera.h"
#include "z3k/font.h"
#include "z3k/light.h"
#include "z3k/scene.h"

namespace {

float Clamp01(float _value) { return std::min(std::max(_value, 0.0f), 1.0f); }

euler_c Minus(const euler_c& _a, const euler_c& _b) {
  return euler_c(_a.heading - _b.heading, _a.pitch - _b.pitch, _a.bank - _b.bank);
}

// Gives the first match, or -1 without controllers or a match; Process leaves the controls at zero
// for -1.
int32_t FindActionIndex(const char* _name) {
  controllers_c* controllers = hud_systems::Controllers();
  if (!controllers) return -1;
  for (int i = 0; i < controllers->GetActionCount(); ++i)
    if (controllers->GetAction(i).name == _name) return i;
  return -1;
}

// The smoothed controls follow the current ones at their rates; x and z of the result go with the horizontal one.
vector3_c Sway(const vector3_c& _a, const vector3_c& _b, const vector2_c& _rates, vector2_c& _input, float _left,
               float _up, float _dt) {
  // Each call covers the fraction dt * rate of the remaining way: rate 5 and dt 0.1 move the input
  // from 0 to 0.5 on the way to 1, then to 0.75. The clamp keeps a long frame from overshooting.
  _input.x += (_left - _input.x) * Clamp01(_dt * _rates.x);
  _input.y += (_up - _input.y) * Clamp01(_dt * _rates.y);
  // Inputs of -1 to 1 become weights of 0 to 1, so centred controls give the midpoint of _a and
  // _b.
  const float a = (_input.x + 1.0f) * 0.5f, b = (_input.y + 1.0f) * 0.5f;
  return vector3_c(_a.x + (_b.x - _a.x) * a, _a.y + (_b.y - _a.y) * b, _a.z + (_b.z - _a.z) * a);
}

// Deletes every object and camera directly in _aggregate.
void DeleteContents(aggregate_c* _aggregate) {
  while (_aggregate->GetObjectCount()) delete _aggregate->GetObject(_aggregate->GetObjectCount() - 1);
  while (_aggregate->GetCameraCount()) delete _aggregate->GetCamera(_aggregate->GetCameraCount() - 1);
}

}  // namespace

hud_c::hud_c() {
  scene_ = new scene_c("hud_scene", hud_systems::Renderer());
  scene_->ClearFlags(k_render_depth_test);
  scene_->SetTimeRange(scene_->GetTimeOffset(), scene_->GetTimeStart(), FLT_MAX, scene_->IsLooping());
  up_action_ = FindActionIndex("up");
  left_action_ = FindActionIndex("left");
}

// Reset comes first because it moves the live icons out of the scene into the pools, whose objects
// are then deleted on their own. Reset does not delete the views and lock sounds, so they go here.
hud_c::~hud_c() {
  Reset();
  delete scene_;
  for (null_object_c* object : icon_pool_) delete object;
  for (null_object_c* object : border_pool_) delete object;
  for (auto& view : views_) delete view.second;
  delete locking_sound_;
  delete locked_sound_;
}

void hud_c::ForgetSceneReferences() {
  // Everything below points into the HUD scene, whose objects Reset deletes.
  for (auto* list : {&compass_layers, &altitude_layers, &overheat_layers, &speed_layers, &boost_layers, &ammo_layers,
                     &charging_layers})
    list->clear();
  weapon_layers_.clear();
  weapon_charging_layers_.clear();
  for (auto& frame : frames_) DropFrame(frame.second);
  frames_.clear();
  lock_frame_ = nullptr;
  for (mission_target_icon_t& icon : icons_) {
    // The pool owns the object from here on. Left in the scene, it would be deleted by
    // DeleteContents and the pool would hold a dangling pointer.
    scene_->RemoveObject(icon.icon);
    icon_pool_.push_back(icon.icon);
    if (icon.border) {
      scene_->RemoveObject(icon.border);
      border_pool_.push_back(icon.border);
    }
  }
  icons_.clear();
}

void hud_c::Reset() {
  secondary_layer_ = nullptr;
  energy_layers.clear();
  shield_layers.clear();
  energy_ = shield_ = speed_ = 1.0f;
  ForgetSceneReferences();
  DeleteContents(scene_);
  sight_key_ = -1;
  DeleteSpeech(speech_);
  DeleteSpeech(previous_speech_);
  for (scene_c* head : talking_heads_) delete head;
  talking_heads_.clear();
  head_index_ = -1;
  messages_.clear();
  for (font_c* font : fonts_) delete font;
  fonts_.clear();
  panels_.clear();
  if (view_model_) {
    // The view model belongs to the resource pool, so it is released rather than deleted.
    if (world_systems_c* systems = GetWorldSystems()) systems->ReleaseResource(view_model_);
    view_model_ = nullptr;
  }
}

void hud_c::SelectSight(int32_t _key) {
  auto frame = frames_.find(_key);
  if (frame != frames_.end()) frame->second.prototype->SetVisible(true, false);
  sight_key_ = _key;
}

void hud_c::Shock(float _duration, float _strength) {
  const float now = hud_systems::Now();
  // While a shock runs, a weaker one is dropped and an equal or stronger one takes its place from
  // the start. The initial duration of -1 means that none runs at first.
  const bool running = now >= shock_start_ && now <= shock_start_ + shock_duration_;
  if (running && _strength < shock_strength_) return;
  shock_start_ = now;
  shock_duration_ = _duration;
  shock_strength_ = _strength;
}

void hud_c::SetFlightData(float _x, float _y, float _z, float _heading, float _pitch, float _bank) {
  flight_position_ = vector3_c(_x, _y, _z);
  flight_orientation_ = euler_c(_heading, _pitch, _bank);
}

void hud_c::Process(float _time, bool _sight_allowed) {
  gom_profiler_block_t block("hud_c::Process()");
  UpdateAnimLayers(energy_layers, 1.0f - energy_, _time);
  UpdateAnimLayers(shield_layers, 1.0f - shield_, _time);
  UpdateAnimLayers(speed_layers, 1.0f - speed_, _time);
  UpdateAnimLayers(boost_layers, 1.0f - boost_, _time);

  // This iterator is used again further down for the sight's flags and position, so its frame must
  // not be erased in between, ProcessMessages included.
  auto sight = frames_.find(sight_key_);
  if (sight_key_ >= 0 && sight != frames_.end())
    sight->second.prototype->SetVisible(cursor_shown_ && _sight_allowed, false);

  UpdateCompass();
  if (light_) light_->SetRotation(Minus(euler_c(light_direction_), flight_orientation_));

  for (auto& view : views_)
    if (auto* scene = dynamic_cast<scene_c*>(view.second)) scene->Prepare();

  const float altitude = std::min(std::max(flight_position_.y, 0.0f), 1500.0f);
  // The height is inverted over 0 to 1500: at 300 the layers get 0.8, at 1500 and above 0.
  UpdateAnimLayers(altitude_layers, (1500.0f - altitude) * (1.0f / 1500.0f), _time);
  state_game_c* level = hud_systems::Level();
  game_object_c* player = level ? level->GetPlayerObject() : nullptr;
  UpdateAnimLayers(overheat_layers, player ? player->GetHeat() : 0.0f, _time);

  ProcessMessages(_time);

  // The controls, for the sight and the view model's sway.
  float up = 0.0f, left = 0.0f;
  if (up_action_ >= 0 && left_action_ >= 0 && sight_key_ >= 0) {
    controllers_c* controllers = hud_systems::Controllers();
    const game_settings_c& settings = hud_systems::Settings();
    up = controllers ? controllers->GetValue(up_action_) : 0.0f;
    left = controllers ? controllers->GetValue(left_action_) : 0.0f;
    if (settings.invert_y_axis) up = -up;
    if (settings.invert_x_axis) left = -left;
    if (sight != frames_.end()) sight->second.prototype->ClearFlags(k_render_depth_test);
    const bool no_aircraft = !level || !level->player_aircraft;
    if ((no_aircraft && !avenger_control_) || centre_cursor_) up = left = 0.0f;
    if (avenger_control_) {
      left = 0.0f;
      // Squeezes up from -1..1 into -1..0, which keeps the sight in the upper half: centred
      // controls give -0.5 and so y = 4.5. As this follows the centring above, centre_cursor_
      // leads to the same point.
      up = (up + 1.0f) * 0.5f - 1.0f;
    }
    if (sight != frames_.end()) sight->second.prototype->SetPosition(vector3_c(12.0f * left, -9.0f * up, 30.0f));
  }

  if (view_model_) {
    view_model_->Process(_time, true);
    const float dt = hud_systems::FrameTime();
    const vector3_c turn = Sway(rotation_a_, rotation_b_, rotation_rates_, rotation_input_, left, up, dt);
    euler_c rotation(turn.x, turn.y, turn.z);
    vector3_c position = Sway(position_a_, position_b_, position_rates_, position_input_, left, up, dt);
    if (camera_c* camera = view_model_->GetCamera(0)) {
      // The shake is added to values worked out afresh each frame, so it does not build up; a
      // frame of no length has none.
      if (dt > 0.0f) {
        const float now = hud_systems::Now();
        float amp = dt * 0.004f;
        if (shock_start_ <= now && now <= shock_start_ + shock_duration_) {
          const float f = Clamp01((now - shock_start_) / shock_duration_);
          // The shock fades with the square of the time left. Halfway through, strength 1 gives
          // 0.0275 * dt, about seven times the steady tremble of 0.004 * dt.
          amp = (1.0f - f) * (1.0f - f) * shock_strength_ * dt * 0.11f;
        }
        rotation.heading += RandomRange(-1.0f, 1.0f) * amp;
        rotation.pitch += RandomRange(-1.0f, 1.0f) * amp;
        rotation.bank += RandomRange(-1.0f, 1.0f) * amp;
        // Drawn in separate statements because C++ leaves the order of evaluating function
        // arguments open.
        const float x = RandomRange(-1.0f, 1.0f) * amp;
        const float y = RandomRange(-1.0f, 1.0f) * amp;
        const float z = RandomRange(-1.0f, 1.0f) * amp;
        position += vector3_c(x, y, z) * 3.0f;
      }
      camera->SetRotation(rotation);
      camera->SetPosition(position);
      scene_c* main = level ? level->GetMainScene() : nullptr;
      light_c* main_light = main ? main->GetLight(0) : nullptr;
      if (main_light) {
        // Light and ambient are copied from the level when the view model has no light. After that
        // just the rotation follows, less the aircraft's orientation, since the model's own scene
        // does not turn with the aircraft.
        if (!view_model_->GetLightCount()) {
          view_model_->AddLight(new light_c(*main_light));
          view_model_->SetAmbientColor(main->GetAmbientColor());
          view_model_->SetAmbientIntensity(main->GetAmbientIntensity());
        }
        view_model_->GetLight(0)->SetRotation(Minus(main_light->GetRotation(), flight_orientation_));
      }
    }
    view_model_->Prepare();
  }

  UpdateMissionTargetIcons(_time);
  if (lock_frame_) ProcessLockOn();
  // Comes after the sight, icons and lock frame have been placed for this frame.
  scene_->Process(_time, true);
  scene_->Prepare();
}

void hud_c::SetViewModel(const char* _name, const vector3_c& _rotation_a, const vector3_c& _rotation_b,
                         const vector2_c& _rotation_rates, const vector3_c& _position_a, const vector3_c& _position_b,
                         const vector2_c& _position_rates) {
  world_systems_c* systems = GetWorldSystems();
  if (view_model_) {
    // The pool may hand the same model out again, and base_position_ is read from its camera
    // below. Left swayed, the camera would give a shifted base next time.
    if (camera_c* camera = view_model_->GetCamera(0)) {
      camera->SetPosition(base_position_);
      camera->SetRotation(euler_c(0.0f, 0.0f, 0.0f));
    }
    if (systems) systems->ReleaseResource(view_model_);
    view_model_ = nullptr;
    base_position_ = vector3_c(0.0f, 0.0f, 0.0f);
  }
  // The aircraft's outside view names no model with an empty text.
  if (_name && *_name && systems) {
    view_model_ = systems->GetScene(_name, true);
    if (view_model_) {
      view_model_->SetTimeRange(hud_systems::Now(), view_model_->GetTimeStart(), FLT_MAX, view_model_->IsLooping());
      if (camera_c* camera = view_model_->GetCamera(0)) base_position_ = camera->GetPosition();
    }
  }
  rotation_a_ = _rotation_a;
  rotation_b_ = _rotation_b;
  rotation_rates_ = _rotation_rates;
  position_a_ = base_position_ + _position_a;
  position_b_ = base_position_ + _position_b;
  position_rates_ = _position_rates;
  // The sway starts from centred controls, not from where it stood with the previous model.
  rotation_input_ = position_input_ = vector2_c(0.0f, 0.0f);
}

void hud_c::RenderViewModel() {
  if (hidden_ || !view_model_) return;
  view_model_->Render();
}
