/*
 * Builds the script-defined gun, enters it in the scene, the octree and the collision system, and
 * takes it out again on death or destruction. OnInitFromParams drives the set-up: SetUp reads the
 * script and obtains the model first, because the pose, the collision object and the named parts
 * that follow depend on it. From then on a timer event that renews itself rebuilds the target
 * list. Damage runs from ApplyDamage through Kill to OnKill, which stops the timer, gives up
 * collision, sounds and weapon and puts the wreck in place of the model. The level and the world
 * systems are fetched at each use and may be null.
 */
#include "units/user_cannon.h"

#include <cfloat>
#include <cstdio>
#include <cstring>

#include "audio/decibel.h"
#include "audio/sound_system.h"
#include "core/matrix.h"
#include "core/random.h"
#include "core/script_loader.h"
#include "input/controllers.h"
#include "shell/game_systems.h"
#include "shell/state_game.h"
#include "units/weapon.h"
#include "world/collision_object.h"
#include "world/collision_system.h"
#include "world/effect_instance.h"
#include "world/effect_spawner.h"
#include "world/event_scheduler.h"
#include "world/gom.h"
#include "world/gom_desc.h"
#include "world/octree.h"
#include "world/param_registry.h"
#include "world/sound_emitter.h"
#include "world/world_level.h"
#include "world/world_systems.h"
#include "z3k/aggregate.h"
#include "z3k/camera.h"
#include "z3k/crc32.h"
#include "z3k/geom_object.h"
#include "z3k/scene.h"

namespace {

// Cleared after each SetRotation on a model here, so that a render transform made from the old
// rotation is not taken as still valid.
constexpr uint32_t k_render_transform_valid = 0x800;

world_level_c* Level() { return GetWorldLevel(); }

// Rebuilds _out in the order of _names, one wheel per name. A runtime_error from the lookup is
// swallowed so that both kinds of failure, thrown or null, end in the same wheel_error_c. That
// type derives from std::exception directly, so a handler for std::runtime_error does not catch
// it.
void FindWheels(aggregate_c* _model, const std::vector<string_c>& _names, std::vector<null_object_c*>& _out,
                const char* _error) {
  _out.clear();
  for (const string_c& name : _names) {
    null_object_c* wheel = nullptr;
    try {
      wheel = FindObject(_model, name.GetData());
    } catch (const std::runtime_error&) {
    }
    if (!wheel) throw wheel_error_c(_error);
    _out.push_back(wheel);
  }
}
world_systems_c* Systems() { return GetWorldSystems(); }

}  // namespace

basic_game_object_c* CreateUserCannon(const object_init_t* _init) { return CreateGameObject<user_cannon_c>(_init); }

user_cannon_c::user_cannon_c() { serial_number_ = int32_t(GetObjectSerialCounter()++); }

// Two kinds of ownership end here. Casings and their template models belong to the cannon and are
// deleted; the main model, the dust object and the marker go back through ReleaseResource.
// Whatever was put in the main scene is taken out before it is deleted or released, so the scene
// keeps no pointer to it.
user_cannon_c::~user_cannon_c() {
  ReleaseSounds();
  sound_layers_.clear();
  for (null_object_c* model : casing_models_) delete model;
  for (shell_casing_t& casing : casings_) {
    if (world_level_c* level = Level()) level->RemoveFromMainScene(casing.object);
    delete casing.object;
  }
  LeaveCollision();
  ReleaseImpactEffects(-1.0f);
  world_level_c* level = Level();
  world_systems_c* systems = Systems();
  if (model_) {
    if (level) level->RemoveFromMainScene(model_);
    if (systems) systems->ReleaseResource(model_);
  }
  if (dust_object_) {
    if (level) level->RemoveFromMainScene(dust_object_);
    if (systems) systems->ReleaseResource(dust_object_);
  }
  if (marker_ && level) level->RemoveFromMainScene(marker_);
  if (marker_ && systems) systems->ReleaseResource(marker_);
}

// Runs at death and again at destruction: each gun sound is nulled once released, so the second
// run skips it. The layers are only stopped here; their emitters live until sound_layers_ is
// cleared.
void user_cannon_c::ReleaseSounds() {
  for (auto& layer : sound_layers_) layer->Stop();
  world_systems_c* systems = Systems();
  for (sound_source_c*& sound : gun_sounds_) {
    if (!sound) continue;
    sound->Stop();
    if (systems) systems->ReleaseResourceInstance(sound);
    sound = nullptr;
  }
}

// Undoes MakeCollisionObject in reverse: out of the collision system and the octree first, then
// the object itself is destroyed. The context and node tests let it run for a cannon that was
// never entered or has already left.
void user_cannon_c::LeaveCollision() {
  if (collision_object_ && collision_object_->GetContext()) collision_object_->Unregister();
  if (GetOctreeNode()) octree_c::Remove(this);
  DestroyCollisionObject(collision_object_);
  collision_object_ = nullptr;
}

void user_cannon_c::OnInitFromParams(const object_init_t* _init) {
  game_object_c::OnInitFromParams(_init);
  SetUp(_init);
  // Written as a negated comparison so that a NaN scale stops here as well as zero or a negative
  // one. A reserve copy has its script read and its model loaded by now, but gets no pose,
  // collision object or timer.
  if (!(_init->scale > 0.0f)) return;
  world_level_c* level = Level();
  // Only a placed cannon is the player's: a reserve copy of the pool must not take the view.
  if (auto* state = dynamic_cast<state_game_c*>(level)) state->player_object = this;
  if (auto* scene = dynamic_cast<scene_c*>(model_)) scene->SetTimeRange(0.0f, scene->GetTimeStart(), FLT_MAX, false);
  if (model_) model_->SetVisible(true, true);
  SetOrientation(_init->orientation);
  SetPosition(_init->position);
  if (!collision_model_name_.IsEmpty()) MakeCollisionObject();
  // Starts the chain of target scans, which OnEvent then keeps going by scheduling the next one
  // itself.
  if (level && level->GetScheduler()) level->GetScheduler()->Schedule(this, RandomRange(0.1f, 0.5f), 0.0f);
  auto* aggregate = dynamic_cast<aggregate_c*>(model_);
  if (aggregate) {
    for (null_object_c* object : aggregate->GetObjects())
      if (CompareNoCase(object->GetName().GetData(), "dzialo:Layer1") == 0) {
        cannon_layer_ = object;
        break;
      }
  }
  belt_object_ = FindObject(aggregate, belt_name_.GetData());
  barrels_object_ = FindObject(aggregate, barrels_name_.GetData());
  camera_noise_object_ = FindObject(aggregate, camera_noise_name_.GetData());
  firing_effect_object_ = FindObject(aggregate, firing_effect_object_name_.GetData());
  recoil_object_ = FindObject(aggregate, recoil_object_name_.GetData());
  fire_anim_object_ = FindObject(aggregate, fire_anim_name_.GetData());
  pulse_object_ = FindObject(aggregate, pulse_name_.GetData());
  effect_spawner_c* spawner = level ? level->GetEffectSpawner() : nullptr;
  // One instance serves all lives of the cannon: OnKill only hides it, and a later init finds the
  // pointer set and spawns no second one. The transform is refreshed first because the spawn point
  // is read from the matrix.
  if (firing_effect_object_ && spawner && !firing_effect_instance_) {
    firing_effect_object_->UpdateTransform();
    firing_effect_instance_ = spawner->SpawnExplosion(*FindEffectParams(firing_effect_, nullptr),
                                                      firing_effect_object_->GetMatrix().GetTranslation(), vector3_c());
    if (firing_effect_instance_ && firing_effect_instance_->GetObject())
      firing_effect_instance_->GetObject()->SetVisible(false, false);
  }
  if (dust_object_ && level) level->AddToMainScene(dust_object_);
  FindArtilleryAndCasings();
  InitShadows(model_);
  FindWheels(aggregate, rolling_wheel_names_, rolling_wheels_, "Cannot find wheel_object_vert!");
  FindWheels(aggregate, steering_wheel_names_, steering_wheels_, "Cannot find wheel_object_horiz!");
  for (rotor_anim_t& rotor : rotor_anims_) rotor.entity = FindObject(aggregate, rotor.name.GetData());
}

// Empties the lists filled from the script, since each life reads it again and old entries would
// otherwise stay beside the new ones. Clearing sound_layers_ also destroys the emitters it owns.
void user_cannon_c::ClearParamLists() {
  game_object_c::ClearParamLists();
  rolling_wheel_names_.clear();
  steering_wheel_names_.clear();
  firing_effect_.clear();
  weapon_slots_.clear();
  sound_layers_.clear();
  sound_layer_kinds_.clear();
  cannon_hit_sounds_.clear();
  shoot_anims_.clear();
  impact_sound_.GetRecords().clear();
  casing_model_names_.clear();
}

// Throws std::runtime_error when the script yields no model, or names a camera or gun layer the
// model lacks; an empty name means the part is not wanted and is passed over. The transform is
// updated before the bounding box is computed from the model.
void user_cannon_c::SetUp(const object_init_t* _init) {
  const param_set_c* params = GetParamRegistry().GetParams(_init->class_id, _init->params_id);
  LoadParams(params->GetString(MakeClassId("scr ")));
  if (!model_) throw std::runtime_error("No geometry_model in cannon script!");
  world_level_c* level = Level();
  if (level) level->AddToMainScene(model_);
  model_->UpdateTransform();
  ComputeBoundingBox(model_);
  // The box as the placed model sees it: turned, refitted, turned back.
  const matrix4x3_c rotation(_init->orientation);
  matrix4x3_c inverse;
  inverse.SetInverse(rotation);
  bounding_box_c box = *GetBoundingBox();
  box.Transform(rotation);
  // Both turns refit the box to the axes, so it can grow but not shrink. A square of half-width 1
  // turned by 45 degrees becomes 1.41, and 2 after turning back; at 90 degrees it stays 1.
  box.Transform(inverse);
  SetBoundingBox(box);
  auto* aggregate = dynamic_cast<aggregate_c*>(model_);
  if (!camera_null_name_.IsEmpty()) {
    camera_null_ = nullptr;
    if (aggregate)
      for (camera_c* camera : aggregate->GetCameras())
        if (CompareNoCase(camera->GetName().GetData(), camera_null_name_.GetData()) == 0) camera_null_ = camera;
    if (!camera_null_) throw std::runtime_error("Cannot find camera!");
  }
  // The entries hold references to the members, so the loop below writes each layer it finds
  // straight into its field.
  struct {
    const string_c& name;
    null_object_c*& layer;
    const char* error;
  } const layers[] = {{gun_layer_name_, gun_layer_, "Cannot find gun layer!"},
                      {gun_horiz_layer_name_, gun_horiz_layer_, "Cannot find horiz gun layer!"},
                      {gun_vert_layer_name_, gun_vert_layer_, "Cannot find vert gun layer!"}};
  for (const auto& entry : layers) {
    if (entry.name.IsEmpty()) continue;
    try {
      entry.layer = FindObject(aggregate, entry.name.GetData());
    } catch (const std::runtime_error&) {
      entry.layer = nullptr;
    }
    if (!entry.layer) throw std::runtime_error(entry.error);
  }
  weapon_slots_.clear();
  BindActions();
  // These three start playing muted, so raising the gain is enough to make them heard. The other
  // two get full gain but are not started here.
  for (int i : {k_snd1, k_snd2, k_snd5})
    if (gun_sounds_[i]) {
      gun_sounds_[i]->SetGain(0.0f);
      gun_sounds_[i]->Play();
    }
  for (int i : {k_snd3, k_snd4})
    if (gun_sounds_[i]) gun_sounds_[i]->SetGain(1.0f);
}

// Looks the actions up once per object; later lives keep the indices. The names must stay in the
// order of action_e, as the position in the table is the slot in actions_. Should two actions
// share a name, the last one wins.
void user_cannon_c::BindActions() {
  if (actions_bound_) return;
  actions_bound_ = true;
  controllers_c* controllers = g_game_systems ? g_game_systems->GetControllers() : nullptr;
  if (!controllers) return;
  static const char* const k_names[k_action_count] = {"up", "left", "fire", "fire_secondary"};
  for (int a = 0; a < controllers->GetActionCount(); ++a)
    for (int i = 0; i < k_action_count; ++i)
      if (CompareNoCase(controllers->GetAction(a).name.GetData(), k_names[i]) == 0) actions_[i] = a;
}

// An unbound action reads as 0, like one at rest. The upper bound is tested at each call because
// the index was stored earlier than the action count used here.
float user_cannon_c::ActionValue(int _action) const {
  controllers_c* controllers = g_game_systems ? g_game_systems->GetControllers() : nullptr;
  const int index = actions_[_action];
  if (!controllers || index < 0 || index >= controllers->GetActionCount()) return 0.0f;
  return controllers->GetAction(index).value;
}

// State 1 shows the intact model, any other the wreck. The new model takes over the pose of the
// old one, read before that is released, or the cannon's own pose if there was none. With an empty
// name the present model stays on show and only the state changes. Pointers to parts such as
// gun_layer_ are not looked up again here; that is left to SetUp and OnInitFromParams.
void user_cannon_c::SetModelState(int32_t _state) {
  if (_state == model_state_) return;
  const string_c& name = _state == 1 ? geometry_model_name_ : destroyed_model_name_;
  if (!name.IsEmpty()) {
    vector3_c position = GetPosition();
    euler_c rotation = GetOrientation();
    world_level_c* level = Level();
    world_systems_c* systems = Systems();
    if (model_) {
      position = model_->GetPosition();
      rotation = model_->GetRotation();
      if (level) level->RemoveFromMainScene(model_);
      if (systems) systems->ReleaseResource(model_);
      model_ = nullptr;
    }
    model_ = systems ? systems->GetObject(name.GetData(), true) : nullptr;
    if (model_) {
      if (level) level->AddToMainScene(model_);
      model_->SetVisible(true, true);
      model_->SetPosition(position);
      model_->SetRotation(rotation);
      model_->ClearFlags(k_render_transform_valid);
    }
  }
  model_state_ = _state;
}

void user_cannon_c::MakeCollisionObject() {
  world_systems_c* systems = Systems();
  null_object_c* fetched = systems ? systems->GetObject(collision_model_name_.GetData(), true) : nullptr;
  if (auto* geometry = dynamic_cast<geom_object_c*>(fetched)) {
    const char* file_name = collision_model_name_.GetData();
    // The world's builder files the triangle meshes, offset per mesh, under the file's key and reuses a built one.
    CreateCollisionObject(geometry, Crc32(uint32_t(std::strlen(file_name)), file_name));
  }
  // The fetched model serves only as the source of the collision object, so it goes back at once,
  // even when it was not of the geometry type. A non-null model implies that systems is not null.
  if (fetched) systems->ReleaseResource(fetched);
  world_level_c* level = Level();
  gom_c* manager = level ? level->GetObjectManager() : nullptr;
  if (!collision_object_) return;
  // The node and context tests keep the cannon from being entered twice in the octree or the
  // collision system.
  if (manager && manager->GetOctree() && !GetOctreeNode()) manager->GetOctree()->Insert(this, bounding_box_c());
  if (level && level->GetCollisionSystem() && !collision_object_->GetContext())
    level->GetCollisionSystem()->AddObject(collision_object_);
}

null_object_c* user_cannon_c::GetHitTestModel() {
  if (hit_test_model_) hit_test_model_->UpdateTransform();
  return hit_test_model_;
}

void user_cannon_c::SetPosition(const vector3_c& _position) {
  game_object_c::SetPosition(_position);
  if (model_) model_->SetPosition(_position);
  if (hit_test_model_) hit_test_model_->SetPosition(_position);
}

void user_cannon_c::SetOrientation(const euler_c& _orientation) {
  StoreOrientation(_orientation);
  for (null_object_c* object : {model_, hit_test_model_}) {
    if (!object) continue;
    object->SetRotation(_orientation);
    object->ClearFlags(k_render_transform_valid);
  }
}

// Sound is left to chance but the hit effect comes with each hit. The test for an empty list keeps
// the upper bound of the index from becoming -1. Once IsDead holds, further hits still show and
// sound, but Kill is not called again.
void user_cannon_c::ApplyDamage(const vector3_c& _point, float _damage, game_object_c* _attacker, const hit_desc_t&) {
  world_level_c* level = Level();
  effect_spawner_c* spawner = level ? level->GetEffectSpawner() : nullptr;
  if (!cannon_hit_sounds_.empty() && RandomInt(0, 10) > 5) {
    const sound_params_c& sound = cannon_hit_sounds_[size_t(RandomInt(0, int(cannon_hit_sounds_.size()) - 1))];
    if (spawner) spawner->PlaySound(*sound.Find(nullptr), _point, vector3_c());
  }
  SpawnHitEffect(_point);
  // The fatal hit itself answers the dying state's 0.999: the energy tells.
  if ((TakeDamage(_attacker, _damage) >= 1.0f || IsDestroyed()) && !IsDead()) Kill();
}

void user_cannon_c::OnKill() {
  world_level_c* level = Level();
  // Drops the pending timer, which ends the chain of target scans until the next init starts it
  // anew.
  if (level && level->GetScheduler()) level->GetScheduler()->RemoveEventsOf(this);
  if (firing_effect_instance_ && firing_effect_instance_->GetObject())
    firing_effect_instance_->GetObject()->SetVisible(false, false);
  LeaveCollision();
  ReleaseSounds();
  // The weapon dies with its carrier; left alone it would be processed without an owner.
  if (weapon_c* weapon = GetWeapon()) weapon->Kill();
  weapon_ = nullptr;
  weapon_id_ = 0;
  SetModelState(2);
}

// Acts only when pausing: the sounds are muted rather than stopped, and nothing is restored here
// on resuming. The loop ends at k_snd5, so the lock sound keeps its gain.
void user_cannon_c::Pause(bool _paused) {
  if (!_paused) return;
  for (int i = k_snd1; i <= k_snd5; ++i)
    if (gun_sounds_[i]) gun_sounds_[i]->SetGain(0.0f);
  for (auto& layer : sound_layers_) {
    layer->gain_offset = float(GainToDecibel(0.0f));
    layer->Update(0.0f);
  }
}

void user_cannon_c::OnEvent(const event_t& _event) {
  if (_event.code != event_scheduler_c::k_code_timer || _event.value != 0.0f) return;
  targets_.clear();
  world_level_c* level = Level();
  gom_c* manager = level ? level->GetObjectManager() : nullptr;
  if (manager && manager->GetOctree()) {
    auto* state = dynamic_cast<state_game_c*>(level);
    const float r = state ? state->frames_range : 750.0f;
    // The search covers a box, not a sphere, and no distance test follows. With the default 750 it
    // is 1500 along each side, and an object near a corner is accepted at almost 1299.
    const vector3_c reach(r, r, r);
    std::vector<game_object_c*> found;
    manager->GetOctree()->Query(bounding_box_c(GetPosition() - reach, GetPosition() + reach), found, nullptr);
    for (game_object_c* object : found)
      if (object != this && IsEnemy(object) && object->GetEnergyLoss() < 1.0f) targets_.push_back(object);
  }
  // Outside the octree test on purpose of continuity: a scan that could not search still schedules
  // the next, or the chain would end.
  if (level && level->GetScheduler()) level->GetScheduler()->Schedule(this, RandomRange(0.1f, 0.25f), 0.0f);
}

// A negative speed halts the cannon at once, while zero only sets the target and lets UpdateSpeed
// bring the speed down. At speed 40, -1 gives 0 immediately, whereas 0 leaves move_speed_ at 40
// until the next update.
void user_cannon_c::SetMovementSpeed(float _speed) {
  if (_speed < 0.0f) {
    move_speed_ = target_move_speed_ = 0.0f;
    return;
  }
  target_move_speed_ = _speed;
}
