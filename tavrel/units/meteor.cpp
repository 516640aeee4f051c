/*
 * Carries a meteor from spawn to kill. OnInitFromParams loads the model once and resets the motion
 * state, so a pooled meteor starts afresh. Process then does the frame's work: it measures the
 * camera distance, kills a meteor left behind, sets the fade and the collision registration, and
 * moves it with Tumble while the countdown runs or with Drift otherwise. StartCountdown unfreezes
 * the model and switches collisions off, and Drift undoes both when the meteor has slowed down.
 */
#include "units/meteor.h"

#include <cstring>

#include "core/matrix.h"
#include "core/script_loader.h"
#include "world/collision_object.h"
#include "world/collision_system.h"
#include "world/effect_spawner.h"
#include "world/gom.h"
#include "world/octree.h"
#include "world/param_registry.h"
#include "world/world_level.h"
#include "world/world_systems.h"
#include "z3k/camera.h"
#include "z3k/crc32.h"
#include "z3k/entity.h"
#include "z3k/geom_object.h"

namespace {

// Added to the "dist" parameter: a value of 5000 keeps the meteor in range up to 5100.
constexpr float k_processing_margin = 100.0f;
// Drifting stops at this squared speed.
constexpr float k_stop_speed_squared = 0.1f;
constexpr float k_drag = 0.5f;

world_level_c* Level() { return GetWorldLevel(); }

}  // namespace

basic_game_object_c* CreateMeteor(const object_init_t* _init) { return CreateGameObject<meteor_c>(_init); }

// The mass is a default that OnInitFromParams replaces with the "mass" parameter. object_ref_t
// stores the serial number and compares it later, so each construction takes the next value of the
// shared counter.
meteor_c::meteor_c() {
  mass_ = k_mass;
  serial_number_ = int32_t(GetObjectSerialCounter()++);
}

meteor_c::~meteor_c() {
  if (!model_) return;
  // The scene has to let go of the model before its resource is released.
  if (world_level_c* level = Level()) level->RemoveFromMainScene(model_);
  if (world_systems_c* systems = GetWorldSystems()) systems->ReleaseResource(model_);
}

void meteor_c::OnInitFromParams(const object_init_t* _init) {
  game_object_c::OnInitFromParams(_init);
  world_level_c* level = Level();
  // A meteor from the pool keeps its model and what it read with it.
  if (!model_) {
    const param_set_c* params = GetParamRegistry().GetParams(_init->class_id, _init->params_id);
    processing_distance_ = params->GetFloat(MakeClassId("dist")) + k_processing_margin;
    const char* file_name = params->GetString(MakeClassId("geom"));
    dissolve_start_ = params->GetFloat(MakeClassId("dsst"));
    dissolve_end_ = params->GetFloat(MakeClassId("dsed"));
    mass_ = params->GetFloat(MakeClassId("mass"));
    const char* script = params->GetString(MakeClassId("scr "));
    world_systems_c* systems = GetWorldSystems();
    model_ = systems ? systems->GetGeometry(file_name, true) : nullptr;
    ComputeBoundingBox(model_);
    if (model_ && level) level->AddToMainScene(model_);
    LoadParams(script);
  }
  // SetPosition saves the current position as the previous one, so clearing it first keeps a
  // pooled meteor's last place out of previous_position_.
  StorePosition(vector3_c());
  StoreOrientation(euler_c());
  SetPosition(_init->position);
  SetOrientation(_init->orientation);
  if (model_) {
    // OnKill leaves a pooled model frozen, so the flag is lifted for the transform update and then
    // set again. The model stays frozen until StartCountdown clears the flag.
    model_->SetEntityFlag(k_entity_frozen, false);
    model_->UpdateTransform();
    model_->SetEntityFlag(k_entity_frozen, true);
    if (_init->scale > 0.0f) {
      model_->SetVisible(true, true);
      gom_c* manager = level ? level->GetObjectManager() : nullptr;
      if (manager && manager->GetOctree()) manager->GetOctree()->Insert(this, GetWorldBoundingBox());
    }
  }
  SetVelocity(vector3_c());
  heading_rate_ = pitch_rate_ = 0.0f;
  SetCollisionsOn(true);
  // Starting both clocks at the level time gives the first Process a step measured from the spawn
  // and a full linger period.
  last_in_range_ = last_update_ = level ? level->GetLevelTime() : 0.0f;
}

void meteor_c::ReadParam(const script_command_c& _command, const string_c& _word) {
  const char* word = _word.GetData();
  if (CompareNoCase(word, "collision_model") == 0) {
    if (collision_object_) return;
    const char* file_name = _command.GetParameter(1u);
    world_systems_c* systems = GetWorldSystems();
    null_object_c* fetched = systems ? systems->GetObject(file_name, true) : nullptr;
    if (auto* geometry = dynamic_cast<geom_object_c*>(fetched)) {
      CreateCollisionObject(geometry, Crc32(uint32_t(std::strlen(file_name)), file_name));
      SetCollisionsOn(true);
    }
    // Given back even when the resource is no geometry, which is why the uncast pointer is kept.
    // It can only be set if systems was.
    if (fetched) systems->ReleaseResource(fetched);
  } else if (CompareNoCase(word, "explosion_anim") == 0) {
    effect_params_t::Read(explosion_effects_, _command);
  } else if (CompareNoCase(word, "explosion_snd") == 0 || CompareNoCase(word, "explosion_sound") == 0) {
    explosion_sound_.Read(_command);
  }
}

void meteor_c::SetCollisionsOn(bool _on) {
  // A collision object that is switched off is left out of the moving objects' tests.
  if (collision_object_) collision_object_->SetStatic(!_on);
}

// The model is hidden and kept rather than released, since a reused meteor takes it up again in
// OnInitFromParams.
void meteor_c::OnKill() {
  if (model_) {
    model_->SetVisible(false, false);
    model_->SetEntityFlag(k_entity_frozen, true);
  }
  if (collision_object_ && collision_object_->GetContext()) collision_object_->Unregister();
  if (GetOctreeNode()) octree_c::Remove(this);
  if (countdown_running_) OnCountdownEnd();
  SetGeneratorId(0);
}

void meteor_c::ReserveResources(uint32_t) {}

void meteor_c::SetPosition(const vector3_c& _position) {
  previous_position_ = GetPosition();
  game_object_c::SetPosition(_position);
  if (model_) model_->SetPosition(_position);
}

// Of the two setters only this one updates the model's transform, so callers that change both set
// the position first.
void meteor_c::SetOrientation(const euler_c& _orientation) {
  StoreOrientation(_orientation);
  if (model_) {
    model_->SetRotation(_orientation);
    model_->UpdateTransform();
  }
}

bool meteor_c::RayTest(const ray_t&, float, hit_t*) { return false; }

void meteor_c::OnEvent(const event_t&) {}

null_object_c* meteor_c::GetModel() { return model_; }

void meteor_c::RestorePosition() {
  // A copy: SetPosition overwrites the previous position first.
  const vector3_c previous = previous_position_;
  // This saves the place just left as the previous position: after a move from A to B, one call
  // returns to A and a second goes back to B.
  SetPosition(previous);
}

void meteor_c::StartCountdown(float _seconds) {
  if (model_) model_->SetEntityFlag(k_entity_frozen, false);
  game_object_c::StartCountdown(_seconds);
  SetCollisionsOn(false);
}

// Collisions are not switched on here; that waits until Drift finds the squared speed at 0.1 or
// less.
void meteor_c::OnCountdownEnd() { game_object_c::OnCountdownEnd(); }

void meteor_c::SetCollisionAngleDeltas(float _heading_rate, float _pitch_rate) {
  heading_rate_ = _heading_rate;
  pitch_rate_ = _pitch_rate;
}

float meteor_c::DissolveAt(float _distance) const {
  // Without a fade band the meteor is drawn short of it and gone from it.
  if (!(dissolve_end_ != dissolve_start_)) return _distance < dissolve_end_ ? 0.0f : 1.0f;
  // With a band from 1000 to 2000, distance 1500 gives 0.5, while 1050 gives 0.05 and is cut to 0.
  // Distances short of the band come out negative and end as 0 too.
  const float f = (_distance - dissolve_start_) / (dissolve_end_ - dissolve_start_);
  if (f < 0.1f) return 0.0f;
  if (f > 1.0f) return 1.0f;
  return f;
}

float meteor_c::Process(float _time) {
  world_level_c* level = Level();
  const camera_c* camera = level ? level->GetCamera() : nullptr;
  const vector3_c at = model_ ? model_->GetPosition() : GetPosition();
  // Without a camera the distance is 0, which counts as near for the fade and the collision
  // registration.
  const float d = camera ? (at - camera->GetMatrix().GetTranslation()).Length() : 0.0f;
  if (!(d > processing_distance_)) last_in_range_ = _time;
  // Last in range at 12 s, the meteor is killed in the first step after 15 s.
  if (last_in_range_ + k_linger < _time) {
    Kill();
    return 0.0f;
  }
  if (model_) model_->SetDissolve(DissolveAt(d));
  if (collision_object_) {
    collision_system_c* system = level ? level->GetCollisionSystem() : nullptr;
    const bool registered = collision_object_->GetContext() != nullptr;
    // Between 3000 and 4000 the registration stays as it is, so a meteor hovering around one limit
    // is not added and removed every frame.
    if (d < k_register_distance && !registered && system)
      system->AddObject(collision_object_);
    else if (d > k_unregister_distance && registered)
      collision_object_->Unregister();
  }
  const float dt = _time - last_update_;
  last_update_ = _time;
  // Updated before the flag is read, so the choice between tumbling and drifting uses this frame's
  // state.
  UpdateCountdown(_time);
  if (countdown_running_)
    Tumble(_time, dt);
  else
    Drift(dt);
  return 0.0f;
}

void meteor_c::Tumble(float _time, float _dt) {
  // The spin weakens as the countdown advances, while the velocity stays undamped. At progress
  // 0.25, a step of 0.02 and a heading rate of 2, k is 0.015: heading gains 0.03 and bank loses
  // 0.03.
  const float k = (1.0f - GetCountdownProgress(_time)) * _dt;
  SetPosition(GetPosition() + velocity_ * _dt);
  euler_c o = GetOrientation();
  o.heading += k * heading_rate_;
  o.pitch += k * pitch_rate_;
  o.bank -= k * heading_rate_;
  SetOrientation(o);
}

void meteor_c::Drift(float _dt) {
  if (velocity_.LengthSquared() > k_stop_speed_squared) {
    SetPosition(GetPosition() + velocity_ * _dt);
    // Drag takes half the velocity per second: 10 becomes 9.9 after a step of 0.02.
    SetVelocity(velocity_ - velocity_ * k_drag * _dt);
  }
  // Tested again after the drag, so the meteor stops in the same frame in which it falls to the
  // limit. A resting meteor passes here every frame too.
  if (velocity_.LengthSquared() <= k_stop_speed_squared) {
    SetCollisionsOn(true);
    SetVelocity(vector3_c());
    if (model_) {
      model_->UpdateTransform();
      model_->SetEntityFlag(k_entity_frozen, true);
    }
  }
}

void meteor_c::ApplyDamage(const vector3_c&, float _damage, game_object_c* _attacker, const hit_desc_t&) {
  // A meteor explodes once.
  if (IsDead()) return;
  // The fatal hit itself already answers 0.999, the dying state's value: the energy tells.
  if (TakeDamage(_attacker, _damage) < 1.0f && !IsDestroyed()) return;
  world_level_c* level = Level();
  if (effect_spawner_c* spawner = level ? level->GetEffectSpawner() : nullptr) {
    spawner->PlaySound(*explosion_sound_.Find(nullptr), GetPosition(), velocity_);
    spawner->SpawnExplosion(*FindEffectParams(explosion_effects_, nullptr), GetPosition(), velocity_);
  }
  gom_c* manager = level ? level->GetObjectManager() : nullptr;
  // Has to come before Kill, because OnKill sets the generator id to 0.
  if (manager && GetGeneratorId() != 0) manager->RetireGenerated(GetGeneratorId());
  Kill();
}
