/*
 * Flies a projectile from its launch to its explosion and makes it ready for reuse.
 * OnInitFromParams prepares the model and lists the rocket, Launch sets its target and steering,
 * and only after that does Process move it, in one of three ways. At intervals the stretch flown
 * since the last test is checked against objects and then terrain. A hit, the end of its life and
 * Explode all go through ExplodeWith, which ends in Kill, and OnKill clears the flight state so
 * that the same object can be launched again.
 */
#include "units/rocket.h"

#include <algorithm>
#include <cmath>

#include "core/euler.h"
#include "core/script_loader.h"
#include "core/vector_functions.h"
#include "shell/state_game.h"
#include "steering/arbitrator.h"
#include "steering/pursuit_behavior.h"
#include "units/bullet.h"
#include "world/gom.h"
#include "world/octree.h"
#include "world/param_registry.h"
#include "world/sound_emitter.h"
#include "world/world_level.h"
#include "world/world_systems.h"
#include "z3k/null_object.h"

namespace {

constexpr float k_no_segment = 1.1920929e-7f;

null_object_c* Planet() {
  auto* level = dynamic_cast<state_game_c*>(GetWorldLevel());
  return level ? level->planet : nullptr;
}

gom_c* Manager() {
  world_level_c* level = GetWorldLevel();
  return level ? level->GetObjectManager() : nullptr;
}

}  // namespace

basic_game_object_c* CreateRocket(const object_init_t* _init) { return CreateGameObject<rocket_c>(_init); }

// A casualty radius of 0 means no area damage, which ExplodeWith checks, so a plain rocket harms
// only what it hits.
rocket_c::rocket_c() { casualty_radius_ = casualty_damage_ = 0.0f; }

// The manager's list holds plain pointers, so the rocket leaves it first. The model is then taken
// out of the scene before it is released.
rocket_c::~rocket_c() {
  RemoveFromRocketList();
  if (!model_) return;
  if (world_level_c* level = GetWorldLevel()) level->RemoveFromMainScene(model_);
  if (world_systems_c* systems = GetWorldSystems()) systems->ReleaseResource(model_);
}

void rocket_c::OnInitFromParams(const object_init_t* _init) {
  game_object_c::OnInitFromParams(_init);
  const param_set_c* params = GetParamRegistry().GetParams(_init->class_id, _init->params_id);
  world_level_c* level = GetWorldLevel();
  // A pooled rocket keeps its model, its sounds and what its script gave.
  if (!model_) {
    power_ = params->GetFloat(MakeClassId("powr"));
    world_systems_c* systems = GetWorldSystems();
    model_ = systems ? systems->GetObject(params->GetString(MakeClassId("geom")), true) : nullptr;
    if (model_ && level) level->AddToMainScene(model_);
    ComputeBoundingBox(model_);
    radius_ = GetWorldBoundingBox().GetRadius();
    LoadParams(params->GetString(MakeClassId("scr")));
  }
  unit_c::SetPosition(_init->position);
  if (model_) {
    model_->SetPosition(_init->position);
    // The sign of the scale is a switch and only its size scales the model, so 2 and -2 look
    // alike.
    model_->SetScale(*params->GetVector(MakeClassId("scal")) * std::fabs(_init->scale));
    model_->UpdateTransform();
  }
  // Only a positive scale puts the rocket into play. With zero or less the model and sounds are
  // loaded, but the rocket is neither shown nor listed.
  if (_init->scale > 0.0f) {
    if (model_) model_->SetVisible(true, false);
    SetLastProcessTime(0.0f);
    // Zero marks a rocket that has not been tested yet; Process replaces it on the next frame.
    last_test_time_ = 0.0f;
    last_process_time_ = level ? level->GetLevelTime() : 0.0f;
    if (gom_c* manager = Manager()) manager->GetRockets().push_back(this);
  }
}

// Handles one script word, compared without regard to case; a word it does not know is ignored.
// OnInitFromParams loads the script only while there is no model, so the values stay for later
// flights.
void rocket_c::ReadParam(const script_command_c& _command, const string_c& _word) {
  const char* word = _word.GetData();
  const auto is = [word](const char* _key) { return CompareNoCase(word, _key) == 0; };
  if (is("add_fly_sound")) {
    sound_params_c set;
    set.Read(_command);
    fly_sound_.reset(new sound_emitter_c(*set.Find(nullptr)));
  } else if (is("add_shoot_sound")) {
    shoot_sounds_.Read(_command);
  } else if (is("add_shoot_effect")) {
    effect_params_t::Read(shoot_effects_, _command);
  } else if (is("add_explosion_sound")) {
    explosion_sounds_.Read(_command);
  } else if (is("add_explosion")) {
    effect_params_t::Read(explosion_effects_, _command);
  } else if (is("add_terrain_explosion_sound")) {
    terrain_explosion_sounds_.Read(_command);
  } else if (is("add_terrain_explosion")) {
    effect_params_t::Read(terrain_explosion_effects_, _command);
  } else if (is("no_terrain_explosion_anim")) {
    terrain_explosion_anim_ = false;
  } else if (is("no_terrain_explosion_sound")) {
    terrain_explosion_sound_ = false;
  } else if (is("traditional")) {
    traditional_ = _command.GetInt(1u) != 0;
  } else if (is("deviation_factor")) {
    // Kept between 0 and 1, so 1.5 in a script counts as 1.
    deviation_factor_ = std::min(1.0f, std::max(0.0f, _command.GetFloat(1u)));
  } else if (is("deviation_dist")) {
    deviation_distance_ = _command.GetFloat(1u);
  } else if (is("move_algorithm_1")) {
    move_algorithm_1_ = true;
  }
}

void rocket_c::ReserveResources(uint32_t) {}

// Returns the effect of the shot, or null when the launch is refused. An existing arbitrator_
// means the rocket is already in flight, and OnKill must remove it before the next launch.
effect_instance_c* rocket_c::Launch(const rocket_launch_t& _launch) {
  if (arbitrator_ || !_launch.owner) return nullptr;
  game_object_c* owner = _launch.owner;
  SetSide(owner->GetSide());
  CreateLight();
  if (_launch.characteristics) GetTracker().SetCharacteristics(*_launch.characteristics);
  target_ = object_ref_t(_launch.target);
  game_object_c* target = target_.Get();
  arbitrator_.reset(new arbitrator_c());
  auto* seek = new seek_behavior_tmpl_c<still_target_predictor_c>(still_target_predictor_c());
  auto* pursuit = new pursuit_behavior_c(_launch.max_prediction_time, seek);
  pursuit->SetTarget(target);
  arbitrator_->SetBehavior(0, pursuit, 1.0f);
  GetTracker().SetBehavior(arbitrator_.get());
  vector3_c direction = _launch.direction;
  // Beyond deviation_distance_ the rocket starts straight at its target. Nearer, without a target
  // or in traditional mode, it keeps the direction the launcher gave.
  if (target && !traditional_ && (target->GetPosition() - GetPosition()).Length() > deviation_distance_) {
    const vector3_c aim = target->GetModel() ? target->GetWorldBoundingBox().GetCenter() : target->GetPosition();
    direction = (aim - GetPosition()).Normalized();
  }
  ResetDirection(direction);
  SetSpeed(owner->GetSpeed());
  const vector3_c position = GetPosition();
  unit_c::SetPosition(position);
  // The first tested stretch begins at the launch point, not where the previous flight ended.
  last_test_position_ = GetPosition();
  last_test_time_ = 0.0f;
  end_of_life_ = _launch.end_of_life;
  flying_ = true;
  spin_ = 0.0f;
  owner_ = object_ref_t(owner);
  return SpawnEffectAndSound(shoot_effects_, shoot_sounds_, nullptr, GetPosition(), owner->GetVelocity());
}

float rocket_c::Process(float _time) {
  // Dates the last test one interval back, so that the first test comes without waiting.
  if (last_test_time_ == 0.0f) last_test_time_ = _time - k_test_interval;
  const float dt = std::min(_time - last_process_time_, k_max_step);
  last_process_time_ = _time;
  if (!flying_) return 0.0f;
  // end_of_life_ is a point in level time, not a duration.
  if (_time >= end_of_life_) {
    ExplodeWith(explosion_effects_, explosion_sounds_, GetPosition(), velocity_);
    return 0.0f;
  }
  game_object_c* target = target_.Get();
  if (move_algorithm_1_) {
    vector3_c direction = GetFrame().forward;
    // This mode heads for the target's present position and can turn by any angle in a single
    // frame.
    if (target) direction = (target->GetPosition() - GetPosition()).Normalized();
    SetPosition(GetPosition() + direction * dt * k_chase_speed);
    if (model_) {
      model_->SetPosition(GetPosition());
      model_->SetRotation(euler_c(direction));
    }
  } else if (traditional_) {
    const vector3_c forward = GetFrame().forward;
    vector3_c direction = forward;
    if (target) {
      // Looks ahead by a hundredth of the distance, at most 1: a target 40 away is predicted 0.4
      // ahead, one beyond 100 by the full 1.
      const float ahead = std::min(1.0f, (target->GetPosition() - GetPosition()).Length() * 0.01f);
      const vector3_c desired = (target->PredictPosition(ahead) - GetPosition()).Normalized();
      // A target more than about 84 degrees off the nose is no longer followed, so a rocket that
      // has flown past goes straight on.
      if (desired.Dot(forward) > 0.1f)
        direction = Interpolate(forward, desired, std::min(1.0f, dt * 50.0f)).Normalized();
    }
    game_object_c::SetPosition(GetPosition() + direction * dt * k_homing_speed);
    StoreOrientation(euler_c(direction));
    if (model_) {
      model_->SetRotation(GetOrientation());
      model_->SetPosition(GetPosition());
    }
  } else {
    unit_c::Process(_time);
    if (model_) {
      const euler_c& shown = GetDisplayOrientation();
      // The bank is replaced by the rocket's own spin, which only turns the model and does not
      // affect the flight.
      model_->SetRotation(euler_c(shown.heading, shown.pitch, spin_));
      model_->SetPosition(GetPosition());
    }
    spin_ += k_spin_rate * dt;
  }
  if (model_) model_->UpdateTransform();
  if (last_test_time_ + k_test_interval <= _time) {
    radius_ = GetWorldBoundingBox().GetRadius();
    // Objects come first. If one is hit the rocket is dead afterwards, and the terrain test
    // returns without a second explosion.
    HitTestObjects();
    HitTestTerrain();
    last_test_time_ = _time;
    last_test_position_ = GetPosition();
  }
  if (!IsDead() && fly_sound_) {
    fly_sound_->SetPosition(GetPosition());
    fly_sound_->SetVelocity(velocity_);
    fly_sound_->Update(0.0f);
  }
  return 0.0f;
}

// Builds the ray for the stretch since the last test, longer by the radius at both ends: 10 flown
// with a radius of 1 starts 1 behind and measures 12. Without movement there is no direction, so
// it returns false and leaves both outputs untouched.
bool rocket_c::TestSegment(ray_t& _ray, float& _length) const {
  const vector3_c segment = GetPosition() - last_test_position_;
  const float length = segment.Length();
  if (length <= k_no_segment) return false;
  const vector3_c unit = segment / length;
  _ray = ray_t(last_test_position_ - unit * radius_, unit);
  _length = length + 2.0f * radius_;
  return true;
}

void rocket_c::HitTestObjects() {
  gom_c* manager = Manager();
  if (!manager || !manager->GetOctree()) return;
  const float d = (GetPosition() - last_test_position_).Length();
  // The box lies around the present position and reaches twice the flown distance, so it includes
  // the point of the last test: 5 flown gives 10 each way.
  const vector3_c reach(2.0f * d, 2.0f * d, 2.0f * d);
  std::vector<game_object_c*> candidates;
  manager->GetOctree()->Query(bounding_box_c(GetPosition() - reach, GetPosition() + reach), candidates, nullptr);
  ray_t ray;
  float length = 0.0f;
  if (!TestSegment(ray, length)) return;
  game_object_c* owner = owner_.Get();
  game_object_c* nearest_object = nullptr;
  float nearest = 0.0f;
  vector3_c point;
  for (game_object_c* candidate : candidates) {
    // The owner is skipped because the rocket starts out close to it and would otherwise hit it at
    // launch.
    if (candidate == owner || candidate->IsDead() || candidate->IsDestroyed()) continue;
    null_object_c* model = candidate->GetVisibleModel();
    if (!model) continue;
    hit_t hit;
    if (!model->RayTest(hit, ray, false, true, length)) continue;
    // Keeps the hit nearest to the start of the ray; of equal ones the first found stays.
    if (nearest_object && !(hit.distance < nearest)) continue;
    nearest = hit.distance;
    nearest_object = candidate;
    point = ray.origin + ray.direction * hit.distance;
  }
  if (!nearest_object) return;
  // Damage is dealt before the explosion, which kills the rocket. The owner may be null here if it
  // no longer exists.
  nearest_object->ApplyDamage(point, power_, owner, hit_desc_t());
  ExplodeWith(explosion_effects_, explosion_sounds_, point, nearest_object->GetVelocity());
}

void rocket_c::HitTestTerrain() {
  null_object_c* planet = Planet();
  if (IsDead() || !planet) return;
  ray_t ray;
  float length = 0.0f;
  if (!TestSegment(ray, length)) return;
  hit_t hit;
  if (!planet->RayTest(hit, ray, false, true, length)) return;
  ExplodeWith(terrain_explosion_effects_, terrain_explosion_sounds_, ray.origin + ray.direction * hit.distance,
              vector3_c());
}

void rocket_c::Explode() { ExplodeWith(explosion_effects_, explosion_sounds_, GetPosition(), vector3_c()); }

void rocket_c::ExplodeWith(const std::vector<effect_params_t>& _effects, const sound_params_c& _sounds,
                           const vector3_c& _position, const vector3_c& _velocity) {
  // The victims are told who fired: the rocket itself goes back to the pool at once.
  if (casualty_radius_ != 0.0f) ApplyAreaDamage(_position, owner_.Get(), casualty_radius_, casualty_damage_, {});
  SpawnEffectAndSound(_effects, _sounds, nullptr, _position, _velocity);
  // Comes last because it runs OnKill; callers should return afterwards or check IsDead before
  // going on.
  Kill();
}

// Does nothing if the rocket is not listed, so OnKill and the destructor can both call it.
void rocket_c::RemoveFromRocketList() {
  gom_c* manager = Manager();
  if (!manager) return;
  std::vector<game_object_c*>& rockets = manager->GetRockets();
  rockets.erase(std::remove(rockets.begin(), rockets.end(), static_cast<game_object_c*>(this)), rockets.end());
}

void rocket_c::OnKill() {
  RemoveFromRocketList();
  flying_ = false;
  if (model_) model_->SetVisible(false, false);
  // The tracker was given a plain pointer to the arbitrator, so it lets go before the arbitrator
  // is destroyed. Clearing arbitrator_ is also what allows the next Launch.
  GetTracker().SetBehavior(nullptr);
  arbitrator_.reset();
  if (fly_sound_) fly_sound_->Stop();
  HideLight();
}
