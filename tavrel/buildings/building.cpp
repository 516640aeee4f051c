/*
 * This code carries a building from its script to its death: it loads models, collision, weapons
 * and physics, runs them each frame and swaps the intact model for the destroyed one.
 * SetModelState is the centre of it, as model, weapons and active collision object change together
 * there. ApplyDamage lowers the energy, Process waits out the destruction delay, and OnDestroyed
 * then brings in the destroyed state, its effects and debris. Buildings are reused, so OnKill
 * resets the state and OnInitFromParams builds up each new life. Scheduled events start target
 * scans and the final fade.
 */
#include "buildings/building.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/random.h"
#include "core/script_loader.h"
#include "physics/tokamak.h"
#include "units/ragdoll.h"
#include "units/weapon.h"
#include "world/collision_object.h"
#include "world/collision_system.h"
#include "world/effect_instance.h"
#include "world/effect_spawner.h"
#include "world/event_scheduler.h"
#include "world/gom.h"
#include "world/octree.h"
#include "world/param_registry.h"
#include "world/physics_piece.h"
#include "world/rigid_motion_controller.h"
#include "world/world_level.h"
#include "world/world_systems.h"
#include "z3k/aggregate.h"
#include "z3k/camera.h"
#include "z3k/crc32.h"
#include "z3k/geom_object.h"

namespace {

constexpr float k_degrees = 0.017453292519943295f;
// FrozenNow lets the model freeze this much before the end time, so an end time of 0 already
// counts as passed at level time 0.
constexpr float k_frozen_margin = 0.01f;
// Added to the level time as a freeze offset, this is more than eleven days in seconds, so the
// model stays animated for the whole level.
constexpr float k_free_animation = 1000000.0f;

world_level_c* Level() { return GetWorldLevel(); }

// Without a level the time reads as zero, so a building can be made and destroyed outside one.
float Now() {
  world_level_c* level = Level();
  return level ? level->GetLevelTime() : 0.0f;
}

neSimulator* Simulator() {
  world_level_c* level = Level();
  return level ? level->GetPhysicsSimulator() : nullptr;
}

bool Is(const string_c& _word, const char* _key) { return CompareNoCase(_word.GetData(), _key) == 0; }

// A key given as key=value or as a bare word after the name.
bool HasKey(const script_command_c& _command, const char* _key) {
  if (_command.FindValue(_key)) return true;
  // The search starts at the second token, so a model whose own name equals the key is not taken
  // for the key.
  for (uint32_t i = 2; i <= _command.GetParameterCount(); ++i)
    if (CompareNoCase(_command.GetToken(i), _key) == 0) return true;
  return false;
}

// Evaluates the model's animation once and leaves it frozen.
void AnimateOnce(null_object_c* _model) {
  // A frozen model does not follow a new pose by itself, so it is released for one update and
  // frozen again. The setters below use this after each move of a frozen building.
  _model->SetEntityFlag(k_entity_frozen, false);
  _model->UpdateTransform();
  if (auto* aggregate = dynamic_cast<aggregate_c*>(_model)) aggregate->UpdateAll();
  _model->SetEntityFlag(k_entity_frozen, true);
}

}  // namespace

basic_game_object_c* CreateBuilding(const object_init_t* _init) { return CreateGameObject<building_c>(_init); }

building_c::building_c() {
  // The number is taken from a shared counter, so two objects at different times can be told apart
  // even when an id comes back.
  serial_number_ = int32_t(GetObjectSerialCounter()++);
  SetTargetKind(2);
}

building_c::~building_c() {
  // Ends the life first: events, weapons and collision are gone before the model and the ragdoll
  // are given up.
  OnKill();
  ReleaseModel();
  FreeRigidBody();
  DiscardRagdoll();
  DestroyCollisionObject(intact_collision_);
  DestroyCollisionObject(destroyed_collision_);
  intact_collision_ = destroyed_collision_ = nullptr;
  collision_object_ = nullptr;
}

// ---- parameters

void building_c::ClearParamLists() {
  // Only the lists are emptied here, since reading the script again would add to them; single
  // values are simply overwritten.
  game_object_c::ClearParamLists();
  explosion_sounds_.GetRecords().clear();
  explosion_effects_.clear();
  hit_sounds_list_.GetRecords().clear();
  hit_effects_.clear();
  weapon_slot_lines_.clear();
  weapon_entries_.clear();
  gun_layer_names_.clear();
}

// The order of script lines matters. The geometry model must come before the weapon slots, which
// are looked up on it, and the slots before the weapons.
void building_c::ReadParam(const script_command_c& _command, const string_c& _word) {
  if (Is(_word, "geometry_model")) {
    geometry_model_ = _command.GetParameter(1u);
  } else if (Is(_word, "destroyed_model")) {
    // The first line wins, and a later one changes neither the model nor the physics flag.
    if (!destroyed_model_.IsEmpty()) return;
    destroyed_model_ = _command.GetParameter(1u);
    no_physics_ = HasKey(_command, "nophysics");
  } else if (Is(_word, "collision_model")) {
    // A new name is ignored once the collision object has been built from the old one.
    if (!intact_collision_) collision_model_ = _command.GetParameter(1u);
  } else if (Is(_word, "destr_coll_model")) {
    if (!destroyed_collision_) destr_coll_model_ = _command.GetParameter(1u);
  } else if (Is(_word, "ne_collision_model")) {
    ne_collision_model_ = _command.GetParameter(1u);
  } else if (Is(_word, "explosion_anim")) {
    effect_params_t::Read(explosion_effects_, _command);
  } else if (Is(_word, "explosion_snd") || Is(_word, "explosion_sound")) {
    explosion_sounds_.Read(_command);
  } else if (Is(_word, "hit_anim")) {
    effect_params_t::Read(hit_effects_, _command);
  } else if (Is(_word, "hit_snd")) {
    hit_sounds_list_.Read(_command);
  } else if (Is(_word, "weapon_slot")) {
    const uint32_t type = uint32_t(_command.GetInt(1u));
    const char* name = _command.GetParameter(2u);
    world_systems_c* systems = GetWorldSystems();
    // The model is taken early, only to find the slot nodes on it. LoadParamsOnce gives it back
    // when the script has been read.
    if (!model_ && systems) model_ = systems->GetObject(geometry_model_.GetData(), true);
    CollectWeaponSlots(model_, type, name, working_slots_);
    weapon_slot_desc_t line;
    line.type = type;
    line.name = name;
    weapon_slot_lines_.push_back(line);
  } else if (Is(_word, "add_weapon")) {
    // Without a slot found so far there is nothing to mount a weapon on, and the line is dropped.
    if (working_slots_.empty()) return;
    weapon_entry_t entry;
    entry.class_id = MakeClassId(_command.GetParameter(1u));
    entry.params_id = MakeClassId(_command.GetParameter(2u));
    weapon_entries_.push_back(entry);
  } else if (Is(_word, "gun_layer")) {
    const char* name = _command.GetParameter(1u);
    // Only the first gun layer is kept.
    if (gun_layer_names_.empty()) gun_layer_names_.push_back(string_c(name));
  } else if (Is(_word, "max_heading_delta")) {
    max_heading_delta_ = _command.GetFloat(1u) * k_degrees;
  } else if (Is(_word, "max_pitch_delta_up")) {
    max_pitch_delta_up_ = _command.GetFloat(1u) * k_degrees;
  } else if (Is(_word, "max_pitch_delta_down")) {
    max_pitch_delta_down_ = _command.GetFloat(1u) * k_degrees;
  } else if (Is(_word, "rotation_speed")) {
    rotation_speed_ = _command.GetFloat(1u) * k_degrees;
  } else if (Is(_word, "can_move")) {
    can_move_ = _command.GetInt(1u) != 0;
    // A building that can move must not freeze, or its model would stop being animated.
    if (can_move_) freeze_offset_ = k_free_animation;
  } else if (Is(_word, "animated")) {
    freeze_offset_ = k_free_animation;
  } else if (Is(_word, "scanning_radius")) {
    scanning_radius_ = _command.GetFloat(1u);
  } else if (Is(_word, "target_detection_angle")) {
    float angle = _command.GetFloat(1u) * k_degrees;
    // The angle is held between 0 and 180 degrees, the range in which the cosine falls steadily,
    // so that a comparison of cosines stands for one of angles. A value of 200 counts as 180 and
    // gives -1.
    if (angle < 0.0f) angle = 0.0f;
    if (angle > 3.1415927f) angle = 3.1415927f;
    target_detection_cosine_ = std::cos(angle);
  } else if (Is(_word, "add_null")) {
    null_point_t point;
    point.name = _command.GetParameter(1u);
    point.first = _command.GetVector3(2u);
    point.second = _command.GetVector3(3u);
    null_points_.push_back(point);
  } else if (Is(_word, "freeze_offset")) {
    freeze_offset_ = _command.GetFloat(1u);
  } else if (Is(_word, "move_explosion")) {
    move_explosion_ = _command.GetInt(1u) != 0;
  } else if (Is(_word, "destr_after")) {
    destr_after_ = _command.GetInt(1u) != 0;
  } else if (Is(_word, "destroy_on_collision")) {
    destroy_on_collision_ = true;
  } else if (Is(_word, "distance_dissolve")) {
    dissolve_start_ = _command.GetFloat(1u);
    dissolve_end_ = _command.GetFloat(2u);
  } else if (Is(_word, "animate_on_distance")) {
    animate_distance_ = _command.GetFloat(1u);
    animate_start_ = _command.GetFloat(2u);
    animate_end_ = _command.GetFloat(3u);
  } else if (Is(_word, "physics_object")) {
    // A physics object is also movable and unfrozen. Its shape is a box unless the type names a
    // cylinder or a sphere, and the mass changes only when it is given.
    can_move_ = true;
    freeze_offset_ = k_free_animation;
    shape_ = k_shape_box;
    if (const char* type = _command.FindValue("type")) {
      if (CompareNoCase(type, "cylinder") == 0) shape_ = k_shape_cylinder;
      if (CompareNoCase(type, "sphere") == 0) shape_ = k_shape_sphere;
    }
    if (_command.FindValue("mass")) physics_mass_ = _command.GetFloat("mass");
  } else if (Is(_word, "ragdoll_visualization")) {
    ragdoll_description_ = _command.GetParameter(1u);
    ragdoll_visual_ = _command.GetParameter(2u);
  } else if (Is(_word, "shake_on_hit")) {
    shake_duration_ = _command.GetFloat("time");
    shake_amplitude_limit_ = _command.GetFloat("ampl");
    shake_frequency_ = _command.GetFloat("freq");
  }
  // "add_sound_layer" and "sound_layer_interval" are accepted as every other key: buildings have no sound layers.
}

// ---- life cycle

void building_c::LoadParamsOnce(const object_init_t* _init) {
  // A building without a model of its own reads its script at every reuse: the margin is given once.
  near_distance_ = k_near_margin;
  // A building placed from a description file (a scene instance, "CreateObject") reads that file; one made
  // without (the generator, the reserve) reads the script of its parameter set.
  const char* script = _init->text.IsEmpty() ? nullptr : _init->text.GetData();
  // The description text, when there is one, replaces the script of the parameter set; the two are
  // not merged.
  if (!script) {
    const param_set_c* params = GetParamRegistry().GetParams(_init->class_id, _init->params_id);
    script = params ? params->GetString(MakeClassId("scr ")) : nullptr;
  }
  try {
    LoadParams(script);
  } catch (...) {
    // The model taken for the slot check goes back even when the script fails.
    ReleaseModel();
    working_slots_.clear();
    throw;
  }
  // The slot check is over. SetModelState takes its own copy of the model when the building is
  // placed.
  ReleaseModel();
  working_slots_.clear();
  ReserveResources(0);
}

void building_c::OnInitFromParams(const object_init_t* _init) {
  game_object_c::OnInitFromParams(_init);
  // A negative scale only loads the parameters, for a building that is kept in reserve and not
  // placed.
  const bool negative = _init->scale < 0.0f;
  // An empty model name stands for a script not read yet, so a reused building normally skips the
  // loading.
  if (geometry_model_.IsEmpty()) LoadParamsOnce(_init);
  if (negative) return;
  world_level_c* level = Level();
  const float now = Now();
  // A pooled building comes back without its earlier body and without the debris of its last death.
  FreeRigidBody();
  ReleaseDebris();
  // Must come before SetModelState, which decides by this time whether to freeze the new model.
  // Without an offset the end time stays at the 0 left by OnKill, and a reused building freezes at
  // once.
  if (freeze_offset_ > 0.01f) freeze_end_time_ = now + freeze_offset_;
  // Only stored at this point, as there is no model yet; SetModelState reads it to turn the one it
  // loads.
  StoreOrientation(_init->orientation);
  // OnKill left the state at none, so a reused building takes a fresh model and its weapons.
  SetModelState(k_model_intact);
  // Built after the model, because a building without a collision model gets a box from the bounds
  // that SetModelState has just computed. OnKill destroys the object, so each life builds its own.
  if (!intact_collision_) {
    intact_collision_ = BuildCollisionObject(collision_model_);
    collision_object_ = intact_collision_;
  }
  SetOrientation(_init->orientation);
  SetPosition(_init->position);
  if (!ne_collision_model_.IsEmpty()) CreateStaticPhysics(ne_collision_model_.GetData());
  if (intact_collision_) {
    SetCollisionObject(intact_collision_);
    gom_c* manager = level ? level->GetObjectManager() : nullptr;
    if (manager && manager->GetOctree()) manager->GetOctree()->Insert(this, GetWorldBoundingBox());
    collision_system_c* system = level ? level->GetCollisionSystem() : nullptr;
    // SetModelState may have registered the object already; one that has a context is not added
    // twice.
    if (system && !intact_collision_->GetContext()) system->AddObject(intact_collision_);
  }
  // The first scan comes 2 to 4 seconds after placement. The random part spreads the scans of
  // buildings placed together.
  if (HasWeapons()) ScheduleOwnEvent(RandomRange(1.0f, 3.0f) + 1.0f);
  fading_ = false;
  init_time_ = last_near_time_ = last_processing_time_ = now;
  if (dissolve_end_ > 0.0f && model_) {
    model_->SetFlag(k_render_distance_dissolve, true);
    model_->SetDistanceDissolve(dissolve_start_, dissolve_end_);
  }
  // Only a building that can neither move nor be pushed by physics is marked static.
  if (collision_object_) collision_object_->SetStatic(!can_move_ && shape_ == k_shape_none);
  BuildRagdoll();
  if (model_) {
    model_->SetPosition(GetPosition());
    model_->SetRotation(GetOrientation());
  }
  auto* aggregate = dynamic_cast<aggregate_c*>(model_);
  if (aggregate)
    for (rotor_anim_t& rotor : rotor_anims_) rotor.entity = FindObject(aggregate, rotor.name.GetData());
  InitShadows(aggregate);
  // Stands after the model has been placed, since the body takes its position and rotation from
  // the model's matrix.
  if (model_ && shape_ != k_shape_none) CreateRigidBody();
}

// Makes a collision object from the named model, or from a box when the name is empty, and leaves
// the building's current one in place. The result is null when there is no collision context for
// the box, or when the named model is missing or is not plain geometry.
collision_object_c* building_c::BuildCollisionObject(const string_c& _name) {
  // CreateCollisionObject replaces the object's collision object: keep the current one aside.
  collision_object_c* current = collision_object_;
  collision_object_ = nullptr;
  collision_object_c* made = nullptr;
  if (_name.IsEmpty()) {
    // A box around the building's own bounds.
    made = new collision_object_c(this);
    MakeCollisionModel(nullptr, made, uint32_t(-1));
    // Without a collision context there is no model to test against.
    if (!made->GetModel()) {
      delete made;
      made = nullptr;
    }
  } else if (world_systems_c* systems = GetWorldSystems()) {
    null_object_c* taken = systems->GetObject(_name.GetData(), true);
    if (auto* geometry = dynamic_cast<geom_object_c*>(taken)) {
      CreateCollisionObject(geometry, Crc32(uint32_t(_name.GetLength()), _name.GetData()));
      made = collision_object_;
    }
    // The model was needed only as the source of the collision shape and goes back at once.
    if (taken) systems->ReleaseResource(taken);
  }
  collision_object_ = current;
  return made;
}

void building_c::ReleaseModel() {
  // The order counts: the controller comes off and the model leaves the scene before the copy is
  // handed back for others to use.
  if (!model_) return;
  // A controller left on the copy would place its next user.
  if (motion_controller_c* controller = model_->DetachMotionController()) delete controller;
  controller_ = nullptr;
  if (world_level_c* level = Level()) level->RemoveFromMainScene(model_);
  if (world_systems_c* systems = GetWorldSystems()) systems->ReleaseResource(model_);
  model_ = nullptr;
}

// With an end time of 10 the building counts as frozen from just after 9.99.
bool building_c::FrozenNow() const { return Now() > freeze_end_time_ - k_frozen_margin; }

void building_c::FreezeModel() {
  if (!model_) return;
  if (FrozenNow())
    AnimateOnce(model_);
  else
    model_->SetEntityFlag(k_entity_frozen, false);
}

void building_c::ShowModel(bool _shown) {
  // A hidden model is also taken out of ray casting, whatever the building's own setting is.
  if (model_) model_->SetVisible(_shown, _shown && ray_casting_);
}

// Leaves the old state completely before it enters the new one: the model goes back and the
// collision object is unregistered. The intact state makes the weapons and the destroyed state
// releases them. Asking for the present state does nothing, so a caller that wants a fresh model
// must pass through none.
void building_c::SetModelState(int32_t _state) {
  if (_state == model_state_) return;
  model_state_ = _state;
  model_shown_ = true;
  ReleaseModel();
  if (collision_object_ && collision_object_->GetContext()) collision_object_->Unregister();
  // Only a borrowed pointer to the intact or the destroyed object, which stay alive for a later
  // state, so it is cleared and not deleted.
  collision_object_ = nullptr;
  world_level_c* level = Level();
  world_systems_c* systems = GetWorldSystems();
  if (_state == k_model_intact) {
    if (!geometry_model_.IsEmpty() && systems) {
      model_ = systems->GetObject(geometry_model_.GetData(), true);
      if (model_ && level) level->AddToMainScene(model_);
    }
    collision_object_ = intact_collision_;
    // Needs the model loaded above, because the weapons sit on its nodes.
    InitGuns();
  } else if (_state == k_model_destroyed) {
    if (!destroyed_model_.IsEmpty() && systems) {
      model_ = systems->GetObject(destroyed_model_.GetData(), true);
      if (model_ && level) level->AddToMainScene(model_);
      // The wreck stays hidden until OnEvent receives the end of the effect.
      if (destr_after_) model_shown_ = false;
    }
    collision_object_ = destroyed_collision_;
    ReleaseWeapons();
  }
  ComputeBoundingBox(model_);
  // A mass below 1 counts as not given and is derived from the longest side: a building of 4 x 10
  // x 6 gets 2000 x 10 = 20000.
  if (mass_ < 1.0f) {
    const vector3_c size = GetBoundingBox()->GetSize();
    float largest = size.x;
    if (size.y >= largest) largest = size.y;
    if (size.z >= largest) largest = size.z;
    mass_ = 2000.0f * largest;
  }
  if (model_) {
    ShowModel(model_shown_);
    model_->SetPosition(GetPosition());
    model_->SetRotation(GetOrientation());
    // Comes after the pose has been set, since a model frozen here is evaluated for the last time.
    FreezeModel();
  }
  if (_state == k_model_destroyed && model_ && !no_physics_) {
    // The model is consumed by the break-up: its parts become the debris pieces.
    SpawnDebris(model_, 0.0f, vector3_c());
    // The debris now holds the model, so the pointer is dropped without a release; releasing it
    // here too would give it back twice.
    model_ = nullptr;
  }
  if (collision_object_ && !collision_object_->GetContext()) {
    if (collision_system_c* system = level ? level->GetCollisionSystem() : nullptr)
      system->AddObject(collision_object_);
  }
}

void building_c::SetPosition(const vector3_c& _position) {
  game_object_c::SetPosition(_position);
  // With a physics shape the motion controller places the model, so only the object's own position
  // changes here.
  if (model_ && shape_ == k_shape_none) {
    model_->SetPosition(_position);
    if (FrozenNow()) AnimateOnce(model_);
  }
}

void building_c::SetOrientation(const euler_c& _orientation) {
  StoreOrientation(_orientation);
  if (model_ && shape_ == k_shape_none) {
    model_->SetRotation(_orientation);
    if (FrozenNow()) AnimateOnce(model_);
  }
}

// Turns the building and then makes its model again in the new orientation. It goes through the
// empty state because SetModelState ignores a change to the state it is already in. A building
// without a state is only turned.
void building_c::SetOrientationWithPhysics(const euler_c& _orientation) {
  SetOrientation(_orientation);
  const int32_t state = model_state_;
  SetModelState(k_model_none);
  // The weapons are made again with the new model; keeping the old ones would arm the building twice.
  if (state == k_model_intact) ReleaseWeapons();
  if (state != k_model_none) SetModelState(state);
}

void building_c::ScheduleOwnEvent(float _delay) {
  world_level_c* level = Level();
  // The last argument is the value that OnEvent demands of a scan event.
  if (event_scheduler_c* scheduler = level ? level->GetScheduler() : nullptr) scheduler->Schedule(this, _delay, 1.0f);
}

void building_c::CreateRigidBody() {
  neSimulator* simulator = Simulator();
  if (!simulator) return;
  const bounding_box_c& box = model_->GetBoundingBox();
  model_->UpdateTransform();
  const matrix4x3_c& world = model_->GetMatrix();
  const vector3_c size = box.GetSize();
  const float height = 0.5f * size.y;
  // The body sits at the middle of the bounds, which need not be the model's origin, so the middle
  // is taken into world space with the model's matrix.
  const vector3_c centre = ((box.GetMin() + box.GetMax()) * 0.5f) * world;
  neRigidBody* body = simulator->CreateRigidBody();
  if (!body) return;
  neGeometry* geometry = body->AddGeometry();
  neM3 tensor;
  if (shape_ == k_shape_cylinder) {
    geometry->SetCylinder(size.x, height);
    tensor = neCylinderInertiaTensor(size.x, height, physics_mass_);
  } else if (shape_ == k_shape_sphere) {
    geometry->SetSphereDiameter(size.x);
    tensor = neSphereInertiaTensor(size.x, physics_mass_);
  } else {
    geometry->SetBoxSize(size.x, height, size.z);
    tensor = neBoxInertiaTensor(size.x, height, size.z, physics_mass_);
  }
  body->SetInertiaTensor(tensor);
  body->SetMass(physics_mass_);
  body->SetPos(neV3{centre.x, centre.y, centre.z});
  neM3 rotation;
  for (int i = 0; i < 3; ++i) rotation.rows[i] = neV3{world.m[i][0], world.m[i][1], world.m[i][2]};
  body->SetRotation(rotation);
  body->UpdateBoundingInfo();
  body->SetSleepingParameter(0.5f);
  body_ = body;
  // Kept so that FreeRigidBody can tell whether the body belongs to the simulator that is running
  // now.
  body_simulator_ = simulator;
  controller_ = new rigid_motion_controller_c();
  // The controller starts from the body's pose, so the model follows the body from the first frame
  // on.
  controller_->SetFromBody(rotation, body->GetPos());
  model_->SetMotionController(controller_);
}

void building_c::FreeRigidBody() {
  // The level's simulator may have gone with the level; a body of another simulator is not ours to free.
  if (body_ && body_simulator_ && body_simulator_ == Simulator()) body_simulator_->FreeRigidBody(body_);
  body_ = nullptr;
  body_simulator_ = nullptr;
}

void building_c::BuildRagdoll() {
  // A building handed out again by the pool shows one figure, not one per life.
  DiscardRagdoll();
  if (ragdoll_description_.IsEmpty()) return;
  ragdoll_ = std::make_unique<ragdoll_c>();
  ragdoll_simulator_ = Simulator();
  ragdoll_->Build(ragdoll_description_.GetData(), ragdoll_visual_.GetData(), GetPosition(), GetOrientation());
}

void building_c::DiscardRagdoll() {
  if (!ragdoll_) return;
  world_level_c* level = Level();
  // Bodies of a simulator that went with an earlier level went with it.
  if (ragdoll_simulator_ && ragdoll_simulator_ == Simulator())
    for (int i = 0; i < ragdoll_c::k_part_count; ++i)
      if (neRigidBody* body = ragdoll_->GetBody(i)) ragdoll_simulator_->FreeRigidBody(body);
  if (null_object_c* visual = ragdoll_->GetVisualObject()) {
    if (level) level->RemoveFromMainScene(visual);
    delete visual;
  }
  ragdoll_.reset();
  ragdoll_simulator_ = nullptr;
}

// ---- per frame

void building_c::AdoptWeapons() {
  // A new building has no id while it initialises, so the weapons it made then could not name it as their owner;
  // it runs before them, so they are installed again before their first frame.
  for (weapon_c* weapon : weapons_)
    if (!weapon->GetOwner() && !weapon->IsDead() && GetObjectId() != 0) {
      // The slots are copied because the list belongs to the same weapon that Install is about to
      // set up.
      const std::vector<weapon_slot_c> slots = weapon->GetSlots();
      weapon->Install(this, slots);
    }
}

// Visibility and the distance animation run in each call. The rest is skipped while the player is
// beyond the processing distance or the next processing time has not come, and guns, freezing and
// fading also need the camera to be near.
float building_c::Process(float _time) {
  AdoptWeapons();
  game_object_c::Process(_time);
  world_level_c* level = Level();
  const float frame_time = level ? level->GetFrameTime() : 0.0f;
  if (model_) model_->SetVisible(IsInProcessingRange() && visible_ && model_shown_, ray_casting_ && model_shown_);
  game_object_c* player = level ? level->GetPlayerObject() : nullptr;
  // Without a player the distance is measured from the world's origin.
  const float player_distance = (GetPosition() - (player ? player->GetPosition() : vector3_c())).Length();
  if (animate_distance_ >= 0.0f && player_distance < animate_distance_) {
    if (model_) {
      // The model's clock runs from start to end and wraps; without a positive period it stays at 0.
      model_->SetEntityFlag(k_entity_frozen, false);
      model_->Animate(_time - (animate_start_ + animate_clock_));
    }
    const float period = animate_end_ - animate_start_;
    if (period > 0.0f) {
      animate_clock_ += frame_time;
      while (animate_clock_ >= period) animate_clock_ -= period;
    } else {
      animate_clock_ = 0.0f;
    }
  }
  // A negative processing distance means no limit.
  if (GetProcessingDistance() >= 0.0f && !(player_distance < GetProcessingDistance())) return 0.0f;
  if (GetNextProcessingTime() > _time) return 0.0f;
  // The step is limited so that the guns do not swing through a large angle after a long time
  // without processing.
  const float step = std::min(_time - last_processing_time_, k_max_step);
  last_processing_time_ = _time;
  camera_c* camera = level ? level->GetCamera() : nullptr;
  const float camera_distance = camera ? (GetPosition() - camera->GetMatrix().GetTranslation()).Length() : 0.0f;
  SetNextProcessingTime(_time + 0.001f);
  if (camera_distance <= near_distance_) last_near_time_ = _time;
  // Equal only when the line above has just stored this frame's time, so this asks whether the
  // camera is near now.
  if (last_near_time_ == _time) {
    if (HasWeapons()) ProcessGuns(_time, step);
    if (_time > freeze_end_time_ - k_frozen_margin && model_) AnimateOnce(model_);
    if (fading_) {
      // The progress comes from the clock and not from a count of frames. A building whose camera
      // was away for the whole fade is killed as soon as the camera is near again.
      const float t = (Now() - fade_start_) / k_fade_time;
      if (t >= 1.0f) {
        Kill();
        // OnKill has already freed the body and the weapons, so the rest of the frame must not
        // run.
        return 0.0f;
      }
      if (model_) model_->SetDissolve(t);
    }
  }
  for (rotor_anim_t& rotor : rotor_anims_) rotor.Update();
  if (ragdoll_) ragdoll_->Update();
  for (physics_piece_t* piece : debris_pieces_) piece->Update();
  // The body leads: its pose goes to the controller, which moves the model, and its position to
  // the object, so that distances and collision follow.
  if (shape_ != k_shape_none && body_ && controller_) {
    const neV3 p = body_->GetPos();
    controller_->SetFromBody(body_->GetRotation(), p);
    SetPosition(vector3_c(p.x, p.y, p.z));
  }
  if (shake_time_left_ != 0.0f) {
    // The rest share r falls from 1 to 0, so the frequency is the number of swings in the whole
    // shake and the swing dies away evenly. With a frequency of 1 and r at 0.75, a quarter of a
    // swing has passed, the sine is 1 and the offset is 0.75 of the amplitude.
    const float r = shake_time_left_ / shake_duration_;
    const float offset = std::sin((1.0f - r) * shake_frequency_ * 6.2831855f) * shake_amplitude_ * r;
    if (model_)
      model_->SetRotation(
          euler_c(GetOrientation().heading + offset, GetOrientation().pitch, GetOrientation().bank + offset));
    shake_time_left_ -= frame_time;
    if (shake_time_left_ < 0.0f) shake_time_left_ = 0.0f;
  }
  // State 0 is the countdown between the loss of all energy and the visible destruction. Moving on
  // to 1 makes OnDestroyed run once.
  if (destruction_state_ == 0 && Now() - destruction_time_ >= destruction_delay_) {
    destruction_state_ = 1;
    OnDestroyed();
  }
  if (constant_movement_.Length() > 0.01f) SetPosition(GetPosition() + constant_movement_ * frame_time);
  return GetNextProcessingTime();
}

// ---- damage and destruction

void building_c::ApplyDamage(const vector3_c& _point, float _damage, game_object_c* _attacker, const hit_desc_t& _hit) {
  if (energy_loss_ >= 1.0f || destruction_state_ == 0) return;
  if (shake_duration_ != 0.0f) {
    shake_time_left_ = shake_duration_;
    shake_amplitude_ = RandomRange(0.0f, shake_amplitude_limit_);
  }
  // A hit that carries no direction has no description.
  const bool described = _hit.direction.LengthSquared() > 0.0f;
  if (model_ && shape_ != k_shape_none && body_ && described) {
    // Kind 1 pushes ten times harder than the others: 40 damage gives an impulse of 40 instead of
    // 4. The push uses the damage as given, before the rules below change it.
    const float k = _hit.kind == 1 ? 1.0f : 0.1f;
    const vector3_c impulse = _hit.direction * (_damage * k);
    body_->ApplyImpulse(neV3{impulse.x, impulse.y, impulse.z});
  }
  float damage = _damage;
  // A hit without an attacker counts as a collision.
  if (!_attacker && destroy_on_collision_) damage = 10000.0f;
  // Comes after the collision rule and overrides it: a building with this much energy takes no
  // damage, not even from a collision.
  if (energy_ >= 100000.0f) damage = 0.0f;
  // A hit of kind 0 does nothing when its attacker is not an enemy, except for attackers of the
  // two classes named here. The hit effect and sound still play.
  if (_hit.kind == 0 && _attacker && !IsEnemy(_attacker) && _attacker->GetClassId() != MakeClassId("usrp") &&
      _attacker->GetClassId() != MakeClassId("usrc"))
    damage = 0.0f;
  world_level_c* level = Level();
  if (effect_spawner_c* spawner = level ? level->GetEffectSpawner() : nullptr) {
    spawner->SpawnExplosion(*FindEffectParams(hit_effects_, nullptr), _point, vector3_c());
    spawner->PlaySound(*hit_sounds_list_.Find(nullptr), _point, vector3_c());
  }
  TakeDamage(_attacker, damage);
  // Must follow TakeDamage, since a big plane works out its own loss from the energy its parts
  // have left. The empty hit description keeps the push from being applied to the parent as well.
  if (parent_) parent_->ApplyDamage(_point, damage, _attacker, hit_desc_t());
}

void building_c::OnEvent(const event_t& _event) {
  switch (_event.code) {
    case k_event_scan:
      if (_event.value != 1.0f || !HasWeapons()) return;
      ScanForTargets();
      // Each scan plans the next one, so the chain ends once a scan finds the building without
      // weapons. With several candidates the wait may be up to 2 s instead of 1 s.
      ScheduleOwnEvent(candidates_.size() > 1 ? RandomRange(0.5f, 2.0f) : RandomRange(0.5f, 1.0f));
      return;
    case k_event_pause_guns:
      guns_pause_time_ = last_processing_time_;
      return;
    case k_event_fade:
      // A second fade event must not move the start time, or the fade would begin again.
      if (fading_) return;
      fading_ = true;
      fade_start_ = Now();
      // Clears the waiting time, so that the next call of Process is not turned away before it
      // reaches the fade.
      SetNextProcessingTime(0.0f);
      return;
    case k_event_effect_ended:
      // A killed or pooled building stays hidden.
      if (model_ && !IsDead()) {
        model_shown_ = true;
        ShowModel(true);
      }
      return;
    default:
      return;
  }
}

void building_c::OnDestroyed() {
  game_object_c::OnDestroyed();
  // The pose is read before SetModelState, which releases the intact model it may come from.
  vector3_c place = GetPosition();
  euler_c rotation = GetOrientation();
  // Without a model the object's own pose stands for the model's.
  if (!move_explosion_ && model_) {
    place = model_->GetPosition();
    rotation = model_->GetRotation();
  }
  SetModelState(k_model_destroyed);
  world_level_c* level = Level();
  // The destroyed collision object is built only when it is first needed, after the state change
  // has set the bounds. SetModelState found none to register, so it is added to the system here.
  if (!destroyed_collision_ && !destr_coll_model_.IsEmpty()) {
    destroyed_collision_ = BuildCollisionObject(destr_coll_model_);
    if (destroyed_collision_) {
      SetCollisionObject(destroyed_collision_);
      if (collision_system_c* system = level ? level->GetCollisionSystem() : nullptr)
        system->AddObject(destroyed_collision_);
    }
  }
  // The effect moves on with the parent, so the explosion of a part does not stay behind a flying
  // plane.
  const vector3_c velocity = parent_ ? parent_->GetVelocity() : vector3_c();
  effect_spawner_c* spawner = level ? level->GetEffectSpawner() : nullptr;
  if (!spawner) return;
  if (effect_instance_c* effect =
          spawner->SpawnExplosion(*FindEffectParams(explosion_effects_, nullptr), place, velocity)) {
    effect->SetRotation(vector3_c(rotation.heading, rotation.pitch, rotation.bank));
    if (destr_after_) effect->AttachToParent(this, nullptr);
  }
  spawner->PlaySound(*explosion_sounds_.Find(nullptr), place, vector3_c());
}

// Ends a life but keeps the model, only hidden; the next SetModelState or the destructor gives it
// back. The destructor calls this too, so it must also work on a building that is already dead.
void building_c::OnKill() {
  if (model_) model_->SetVisible(false, false);
  world_level_c* level = Level();
  // Without this a scan or fade planned in this life could reach the building in its next one.
  if (event_scheduler_c* scheduler = level ? level->GetScheduler() : nullptr) scheduler->RemoveEventsOf(this);
  ReleaseWeapons();
  if (collision_object_ && collision_object_->GetContext()) collision_object_->Unregister();
  if (GetOctreeNode()) octree_c::Remove(this);
  // The pointer refers to one of the two objects destroyed next, so it is cleared first.
  collision_object_ = nullptr;
  DestroyCollisionObject(intact_collision_);
  DestroyCollisionObject(destroyed_collision_);
  intact_collision_ = destroyed_collision_ = nullptr;
  OnCountdownEnd();
  if (fading_) {
    // The model is shared through the resource pool, and its next user must not get it half
    // dissolved.
    if (model_) model_->SetDissolve(0.0f);
    fading_ = false;
  }
  freeze_end_time_ = 0.0f;
  // Hidden, and entered afresh when the pool hands the building out again.
  model_state_ = k_model_none;
  FreeRigidBody();
}

// Switches all weapons that match both the class and the parameter set, so two guns of the same
// kind change together.
void building_c::EnableWeapon(uint32_t _class_id, uint32_t _params_id, bool _enable) {
  for (weapon_c* weapon : weapons_)
    if (weapon->GetClassId() == _class_id && weapon->GetParamsId() == _params_id) weapon->SetEnabled(_enable);
}

void building_c::EnableAllWeapons(bool _enable) {
  for (weapon_c* weapon : weapons_) weapon->SetEnabled(_enable);
}
