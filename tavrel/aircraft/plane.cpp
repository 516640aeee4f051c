/*
 * Builds an aircraft from its parameter script, keeps its visuals, sounds and terrain checks in
 * step with its movement, and swaps it for a wreck or debris when it is killed. OnInitFromParams
 * drives CreateResources, whose LoadParams call feeds script lines to ReadParam, and then puts a
 * placed aircraft into the scene, octree and collision system. SetPosition and SetOrientation pass
 * each move on to the visuals, while CheckCollisionSegments sweeps from the last checked position
 * to the current one. OnKill undoes the placement and releases the model, and a null model is what
 * makes the next initialisation read the script again. Node pointers found by FindNode point into
 * the model or the engine visual, so they are useful only as long as that visual is held.
 */
#include "aircraft/plane.h"

#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "audio/sound_system.h"
#include "core/matrix.h"
#include "core/random.h"
#include "core/script_loader.h"
#include "shell/state_game.h"
#include "world/collision_context.h"
#include "world/collision_model.h"
#include "world/collision_object.h"
#include "world/collision_system.h"
#include "world/effect_instance.h"
#include "world/effect_spawner.h"
#include "world/gom.h"
#include "world/octree.h"
#include "world/param_registry.h"
#include "world/sound_emitter.h"
#include "world/world_level.h"
#include "world/world_systems.h"
#include "z3k/aggregate.h"
#include "z3k/crc32.h"
#include "z3k/entity.h"
#include "z3k/geom_object.h"
#include "z3k/null_object.h"

namespace {

constexpr double k_degrees_to_radians = 0.017453292519943295;

world_level_c* Level() { return GetWorldLevel(); }

// The level's terrain, when the playing state has loaded one.
null_object_c* Terrain() { return g_current_level ? g_current_level->planet : nullptr; }

// Returns false without touching the hit when no terrain is loaded. Otherwise the hit is reset
// first, so a caller may pass one that was used before.
bool TerrainRayTest(const vector3_c& _origin, const vector3_c& _direction, float _length, hit_t& _hit) {
  null_object_c* terrain = Terrain();
  if (!terrain) return false;
  _hit.Reset();
  return terrain->RayTest(_hit, ray_t(_origin, _direction), true, true, _length);
}

// A text shorter than the prefix fails at its terminator, so nothing is read past its end. A
// length of zero matches every text, which is why FindNode and FindNodes turn empty names away.
// The casts to uint8_t matter because tolower is undefined for negative char values.
bool StartsWithNoCase(const char* _text, const char* _prefix, size_t _length) {
  for (size_t i = 0; i < _length; ++i)
    if (!_text[i] || std::tolower(uint8_t(_text[i])) != std::tolower(uint8_t(_prefix[i]))) return false;
  return true;
}

// Null objects and objects that are not aggregates add nothing. Matches keep the order of the
// entity list, which is what makes FindNode's front() the first match.
void AppendMatching(const null_object_c* _object, const char* _name, std::vector<entity_c*>& _out) {
  const auto* aggregate = dynamic_cast<const aggregate_c*>(_object);
  if (!aggregate) return;
  const size_t length = std::strlen(_name);
  for (entity_c* entity : aggregate->GetEntityList())
    if (StartsWithNoCase(entity->GetName().GetData(), _name, length)) _out.push_back(entity);
}

euler_c ToEuler(const vector3_c& _v) { return euler_c(_v.x, _v.y, _v.z); }

void ShowVisual(null_object_c* _visual, bool _drawn, bool _ray_testable) {
  if (_visual) _visual->SetVisible(_drawn, _ray_testable);
}

// Null means that the line lacks the key, that the world systems are not there, or that no sound
// was obtained. ReadParam then leaves the sound it already has in place.
sound_source_c* TakeGunSound(const script_command_c& _command, const char* _key) {
  const char* file = _command.FindValue(_key);
  world_systems_c* systems = GetWorldSystems();
  if (!file || !systems) return nullptr;
  return systems->GetStaticSound(file, game_object_plane_c::k_gun_sound_priority, 0, true);
}

}  // namespace

// The number comes from a shared counter and goes with each collision record that
// CheckCollisionSegments adds.
game_object_plane_c::game_object_plane_c() { serial_number_ = int32_t(GetObjectSerialCounter()++); }

game_object_plane_c::~game_object_plane_c() {
  for (sound_emitter_c* layer : sound_layers_) delete layer;
  sound_layers_.clear();
  world_level_c* level = Level();
  world_systems_c* systems = GetWorldSystems();
  // The loop runs over the addresses of the members, not their values, so that each pointer can be
  // cleared. A visual leaves the scene before its resource is released, so the scene does not go
  // on listing an object that was given back.
  for (null_object_c** visual : {&model_, &engine_visual_, &shield_visual_, &boost_visual_, &repair_visual_}) {
    if (!*visual) continue;
    if (level) level->RemoveFromMainScene(*visual);
    if (systems) systems->ReleaseResource(*visual);
    *visual = nullptr;
  }
  airscrew_nodes_[0] = airscrew_nodes_[1] = nullptr;
  for (aileron_group_t& group : ailerons_) group.nodes.clear();
  ReleaseGunSound(gun_sound_loop_);
  ReleaseGunSound(gun_sound_stop_);
  ReleaseGunSound(gun_sound_loop2_);
  ReleaseGunSound(overheat_sound_);
}

// The pointer is taken by reference and cleared, so a second call does nothing. That matters
// because OnKill releases three of the gun sounds and the destructor goes over them again.
void game_object_plane_c::ReleaseGunSound(sound_source_c*& _sound) {
  if (!_sound) return;
  _sound->Stop();
  if (world_systems_c* systems = GetWorldSystems()) systems->ReleaseResourceInstance(_sound);
  _sound = nullptr;
}

// ReadParam appends to these lists, so they have to be emptied before a script is read again or
// the entries would double. The sound layers are owned here and must be deleted before their
// pointers are dropped.
void game_object_plane_c::ClearParamLists() {
  game_object_c::ClearParamLists();
  weapon_table_.clear();
  weapon_slots_.clear();
  collision_segments_.clear();
  for (sound_emitter_c* layer : sound_layers_) delete layer;
  sound_layers_.clear();
  sound_layer_types_.clear();
  moving_units_.clear();
  for (aileron_group_t& group : ailerons_) group = aileron_group_t();
  plane_hit_sounds_.clear();
  hit_effects_.clear();
  explosion_effects_.clear();
  // The weapon_slot key looks for the gun node only while this is null, so a stale pointer would
  // survive into the next model.
  gun_node_ = nullptr;
  has_airscrew_ = false;
  airscrew_nodes_[0] = airscrew_nodes_[1] = nullptr;
}

void game_object_plane_c::ReleaseRemains() {
  if (wreck_) {
    if (world_level_c* level = Level()) level->RemoveFromMainScene(wreck_);
    if (world_systems_c* systems = GetWorldSystems()) systems->ReleaseResource(wreck_);
    wreck_ = nullptr;
  }
  ReleaseDebris();
}

// A scale above zero means that the aircraft is being placed in the world. With any other scale
// only the resources are built, so a reserve copy can load early and be placed by a later call,
// which finds the model present and skips the loading.
void game_object_plane_c::OnInitFromParams(const object_init_t* _init) {
  game_object_c::OnInitFromParams(_init);
  ReleaseRemains();
  leaves_wreck_ = _init->scale > 0.0f;
  // The model is missing at the first initialisation and again after OnKill has released it, so
  // both cases rebuild everything from the script.
  if (!model_) {
    CreateResources(_init);
    BuildCollisionObject(collision_model_name_.GetData());
  }
  if (_init->scale > 0.0f) {
    SetPosition(_init->position);
    SetOrientation(_init->orientation);
    // The terrain sweep has to start at the new place. With an older origin the first check would
    // sweep the whole way from there and could report terrain the aircraft never crossed.
    segment_sweep_origin_ = _init->position;
    ShowVisual(model_, true, true);
    world_level_c* level = Level();
    gom_c* manager = level ? level->GetObjectManager() : nullptr;
    // The node test keeps an aircraft that is already in the octree from being inserted twice. The
    // collision object below is guarded the same way by its context, and OnKill takes both out
    // again.
    if (manager && manager->GetOctree() && !GetOctreeNode()) manager->GetOctree()->Insert(this, GetWorldBoundingBox());
    collision_system_c* system = level ? level->GetCollisionSystem() : nullptr;
    if (collision_object_ && system && !collision_object_->GetContext()) system->AddObject(collision_object_);
    CreateLight();
    InitWeapons();
    ShowVisual(shield_visual_, false, false);
    ShowVisual(engine_visual_, true, false);
    for (null_object_c* visual : {boost_visual_, repair_visual_}) {
      if (!visual) continue;
      visual->SetVisible(true, false);
      // Their animation waits for the player to start it.
      visual->SetTimeOffset(INFINITY);
    }
  }
  if (auto* aggregate = dynamic_cast<aggregate_c*>(model_)) InitShadows(aggregate);
}

// The order matters: LoadParams supplies the names, the mass and perhaps the model, the bounding
// box is measured on that model, and the default segments take their length from the bounding
// radius.
void game_object_plane_c::CreateResources(const object_init_t* _init) {
  const param_set_c* params = GetParamRegistry().GetParams(_init->class_id, _init->params_id);
  const char* script = params ? params->GetString(MakeClassId("scr ")) : nullptr;
  LoadParams(script ? script : "");
  world_systems_c* systems = GetWorldSystems();
  // The geometry_model line normally loads the model while the script is being read, so this
  // covers a name that is set while the model is still missing.
  if (!model_ && systems && !geometry_model_name_.IsEmpty())
    model_ = systems->GetObject(geometry_model_name_.GetData(), true);
  mass_ = plane_mass_;
  if (world_level_c* level = Level(); level && model_) level->AddToMainScene(model_);
  ComputeBoundingBox(model_);
  if (collision_segments_.empty()) AddDefaultCollisionSegments();
  gun_sound_loop_gain_ = gun_sound_loop2_gain_ = 0.0f;
  // Both loops start playing at once but silent. Firing later changes only their gain, in
  // FadeGunLoop, so they need no restart with each burst.
  if (gun_sound_loop_) {
    gun_sound_loop_->SetGain(0.0f);
    gun_sound_loop_->Play();
  }
  if (gun_sound_stop_) gun_sound_stop_->SetGain(0.0f);
  if (gun_sound_loop2_) {
    gun_sound_loop2_->SetGain(0.0f);
    gun_sound_loop2_->Play();
  }
}

// Stands in for a script without collision_segment lines: six rays from the centre, one each way
// along each axis. With a bounding radius of 4 each ray reaches 4 units.
void game_object_plane_c::AddDefaultCollisionSegments() {
  const float r = GetBoundingRadius();
  const vector3_c extents[] = {{0, 0, r}, {0, 0, -r}, {0, -r, 0}, {0, r, 0}, {-r, 0, 0}, {r, 0, 0}};
  for (const vector3_c& extent : extents) collision_segments_.push_back({vector3_c(0.0f, 0.0f, 0.0f), extent});
}

// The named geometry is tried first. The sphere is used when the name is null or empty, when the
// fetched object is not a geom_object_c, or when no collision object came of it.
void game_object_plane_c::BuildCollisionObject(const char* _name) {
  world_systems_c* systems = GetWorldSystems();
  if (_name && *_name && systems) {
    null_object_c* fetched = systems->GetObject(_name, true);
    if (auto* geometry = dynamic_cast<geom_object_c*>(fetched))
      CreateCollisionObject(geometry, Crc32(uint32_t(std::strlen(_name)), _name));
    if (fetched) systems->ReleaseResource(fetched);
  }
  if (!collision_object_) {
    // Built from the base keys: a sphere of the bounding radius.
    world_level_c* level = Level();
    collision_system_c* system = level ? level->GetCollisionSystem() : nullptr;
    // Without a collision context the aircraft stays without a collision object, so code that uses
    // the pointer must allow for null.
    if (!system || !system->GetContext()) return;
    collision_object_ = new collision_object_c(this);
    collision_object_->SetRadius(GetBoundingRadius());
  }
  collision_object_->SetStatic(false);
}

// Lines take effect in script order. Keys that name nodes search the model at once, so
// geometry_model has to come before the airscrew, aileron and moving unit lines, or their nodes
// are not found in it.
void game_object_plane_c::ReadParam(const script_command_c& _command, const string_c& _word) {
  const char* word = _word.GetData();
  auto is = [word](const char* _key) { return CompareNoCase(word, _key) == 0; };
  if (is("weapon_slot")) {
    AddWeaponSlots(uint32_t(_command.GetInt(1u)), _command.GetParameter(2u));
    if (!gun_node_) gun_node_ = FindNode("gun");
  } else if (is("add_weapon")) {
    weapon_entry_t entry;
    entry.class_id = MakeClassId(_command.GetParameter(1u));
    entry.params_id = MakeClassId(_command.GetParameter(2u));
    entry.active = _command.GetInt("active", 1) != 0 ? 1 : 0;
    weapon_table_.push_back(entry);
  } else if (is("collision_segment")) {
    collision_segments_.push_back({_command.GetVector3(1u), _command.GetVector3(2u)});
  } else if (is("add_sound_layer")) {
    sound_params_c sounds;
    sounds.Read(_command);
    const char* type = _command.FindValue("param_type");
    // A missing or unknown param_type leaves the layer driven by speed.
    int32_t layer_type = k_layer_speed;
    if (type && CompareNoCase(type, "left_laser_gun") == 0) layer_type = k_layer_left_laser;
    if (type && CompareNoCase(type, "right_laser_gun") == 0) layer_type = k_layer_right_laser;
    // The emitter and its type go into two parallel vectors that are matched by index, so they
    // must be filled and cleared together.
    sound_layers_.push_back(new sound_emitter_c(*sounds.Find(nullptr)));
    sound_layer_types_.push_back(layer_type);
  } else if (is("sound_layer_interval")) {
    // An interval belongs to the layer added last; one that comes before any layer is ignored.
    if (!sound_layers_.empty())
      sound_layers_.back()->AddInterval(_command.GetFloat(1u), _command.GetFloat(2u), _command.GetFloat(3u));
  } else if (is("explosion_anim")) {
    effect_params_t::Read(explosion_effects_, _command);
  } else if (is("explosion_snd") || is("explosion_sound")) {
    explosion_sound_.Read(_command);
  } else if (is("hit_anim")) {
    effect_params_t::Read(hit_effects_, _command);
  } else if (is("hit_snd")) {
    sound_params_c sounds;
    sounds.Read(_command);
    plane_hit_sounds_.push_back(std::move(sounds));
  } else if (is("collision_model")) {
    collision_model_name_ = _command.GetParameter(1u);
  } else if (is("max_speed")) {
    max_speed_ = _command.GetFloat(1u);
  } else if (is("min_speed")) {
    min_speed_ = _command.GetFloat(1u);
  } else if (is("max_altitude")) {
    max_altitude_ = _command.GetFloat(1u);
  } else if (is("min_altitude")) {
    min_altitude_ = _command.GetFloat(1u);
  } else if (is("set_airscrew")) {
    airscrew_nodes_[0] = FindNode(_command.GetParameter(1u));
    airscrew_nodes_[1] = FindNode(_command.GetParameter(2u));
    airscrew_values_[0] = _command.GetFloat(3u);
    airscrew_values_[1] = _command.GetFloat(4u);
    // Both nodes must be found; a single one does not count as an airscrew.
    has_airscrew_ = airscrew_nodes_[0] && airscrew_nodes_[1];
  } else if (is("ailerons_left") || is("ailerons_right") || is("ailerons_tail") || is("ailerons_fin")) {
    aileron_group_t& group = ailerons_[is("ailerons_left")    ? k_ailerons_left
                                       : is("ailerons_right") ? k_ailerons_right
                                       : is("ailerons_tail")  ? k_ailerons_tail
                                                              : k_ailerons_fin];
    // The last two parameters are the rotations and the ones before them are node names. With five
    // parameters, 1 to 3 are nodes, 4 is the negative rotation and 5 the positive one.
    const uint32_t count = _command.GetParameterCount();
    // The rotations are read first: a line without them raises before any node is added.
    const vector3_c negative = _command.GetVector3(count >= 2 ? count - 1 : 1u);
    const vector3_c positive = _command.GetVector3(count >= 2 ? count : 2u);
    for (uint32_t i = 1; i + 2 <= count; ++i)
      if (entity_c* node = FindNode(_command.GetParameter(i))) group.nodes.push_back(node);
    // A second line for the same group adds its nodes to the earlier ones but replaces the
    // rotations for all of them.
    group.negative = negative;
    group.positive = positive;
  } else if (is("add_moving_unit")) {
    const int32_t type = _command.GetInt("param_type", 0);
    const vector3_c min = _command.GetVector3("min", vector3_c(-45.0f, 0.0f, 0.0f));
    const vector3_c max = _command.GetVector3("max", vector3_c(45.0f, 0.0f, 0.0f));
    if (entity_c* node = FindNode(_command.GetParameter(1u))) {
      // The script gives degrees and the unit stores radians, so the default limits of -45 and 45
      // become about -0.785 and 0.785.
      const float k = float(k_degrees_to_radians);
      moving_units_.push_back({node, type, min * k, max * k});
    }
  } else if (is("destroyed_model")) {
    destroyed_model_name_ = _command.GetParameter(1u);
    // The mere presence of the key counts; its value is not looked at.
    no_physics_ = _command.FindValue("nophysics") != nullptr;
  } else if (is("geometry_model")) {
    geometry_model_name_ = _command.GetParameter(1u);
    world_systems_c* systems = GetWorldSystems();
    if (systems && !model_) model_ = systems->GetObject(geometry_model_name_.GetData(), true);
  } else if (is("mass")) {
    plane_mass_ = _command.GetFloat(1u);
  } else if (is("add_gun_sound")) {
    struct gun_sound_t {
      const char* key;
      sound_source_c** sound;
      bool loop;
    };
    const gun_sound_t sounds[] = {{"snd2", &gun_sound_loop_, true},
                                  {"snd3", &gun_sound_stop_, false},
                                  {"snd5", &gun_sound_loop2_, true},
                                  {"lock_snd", &overheat_sound_, false}};
    for (const gun_sound_t& s : sounds) {
      sound_source_c* taken = TakeGunSound(_command, s.key);
      if (!taken) continue;
      // The sound held so far goes back first, so a repeated key does not leave it without an
      // owner. Keys that are absent from the line were skipped above and keep their sound.
      ReleaseGunSound(*s.sound);
      *s.sound = taken;
      taken->SetLooping(s.loop);
    }
    // Each current value serves as the default, so a line without these keys changes nothing.
    gun_sound_loop_fadeout_ = _command.GetFloat("snd2_fadeout_time", gun_sound_loop_fadeout_);
    gun_sound_stop_trigger_ = _command.GetFloat("snd3_gain_trigger", gun_sound_stop_trigger_);
    gun_sound_loop2_fadeout_ = _command.GetFloat("snd5_fadeout_time", gun_sound_loop2_fadeout_);
  }
}

entity_c* game_object_plane_c::FindNode(const char* _name) const {
  if (!_name || !*_name) return nullptr;
  std::vector<entity_c*> found;
  AppendMatching(model_, _name, found);
  if (found.empty()) AppendMatching(engine_visual_, _name, found);
  return found.empty() ? nullptr : found.front();
}

// Unlike FindNode, this searches the engine visual even when the model has matches. Matches are
// added behind what the list already holds, and the result counts just the new ones.
uint32_t game_object_plane_c::FindNodes(const char* _name, std::vector<entity_c*>& _out) const {
  if (!_name || !*_name) return 0;
  const size_t before = _out.size();
  AppendMatching(model_, _name, _out);
  AppendMatching(engine_visual_, _name, _out);
  return uint32_t(_out.size() - before);
}

// The old position is saved before the base class moves the aircraft, since RestorePosition goes
// back to it. The height comes last because it is measured from the new position, at the cost of a
// terrain ray for each move.
void game_object_plane_c::SetPosition(const vector3_c& _position) {
  previous_position_ = GetPosition();
  game_object_c::SetPosition(_position);
  for (null_object_c* visual : {model_, engine_visual_, shield_visual_, boost_visual_, repair_visual_})
    if (visual) visual->SetPosition(_position);
  UpdateHeightAboveGround();
}

void game_object_plane_c::SetOrientation(const euler_c& _orientation) {
  StoreOrientation(_orientation);
  for (null_object_c* visual : {model_, engine_visual_, shield_visual_, boost_visual_, repair_visual_}) {
    if (!visual) continue;
    visual->SetRotation(_orientation);
    visual->UpdateTransform();
  }
}

bool game_object_plane_c::RayTest(const ray_t&, float, hit_t*) { return false; }

// The position being left becomes the previous one in turn, so a second call in a row moves the
// aircraft forward again.
void game_object_plane_c::RestorePosition() {
  // A copy: SetPosition overwrites the previous position first.
  const vector3_c previous = previous_position_;
  SetPosition(previous);
}

void game_object_plane_c::ReserveResources(uint32_t) {}

void game_object_plane_c::SetCollisionAngleDeltas(float _a, float _b) {
  collision_angle_deltas_[0] = _a;
  collision_angle_deltas_[1] = _b;
}

// The ray falls from a fixed height, so the ground lies at that height minus the hit distance. For
// an aircraft at y 120 and a hit after 9970, the ground is at 30 and the result is 90. If the ray
// misses, the ground counts as height 0; with no terrain at all a fixed value is stored.
void game_object_plane_c::UpdateHeightAboveGround() {
  if (!Terrain()) {
    height_above_ground_ = k_no_terrain_height;
    return;
  }
  hit_t hit;
  const vector3_c origin(GetPosition().x, k_ground_probe_height, GetPosition().z);
  if (TerrainRayTest(origin, vector3_c(0.0f, -1.0f, 0.0f), FLT_MAX, hit))
    height_above_ground_ = GetPosition().y - (k_ground_probe_height - hit.distance);
  else
    height_above_ground_ = GetPosition().y;
}

// Only layers of the given type are updated, but the gun sounds below are handled on each call
// whatever the type, and their fade advances by one frame time per call.
void game_object_plane_c::UpdateSoundLayers(float _value, int32_t _type, float _attenuation) {
  const vector3_c rotation(GetOrientation().heading, GetOrientation().pitch, GetOrientation().bank);
  for (size_t i = 0; i < sound_layers_.size(); ++i) {
    if (sound_layer_types_[i] != _type) continue;
    sound_emitter_c* layer = sound_layers_[i];
    layer->gain_offset = _attenuation;
    layer->SetPosition(GetPosition());
    layer->SetRotation(rotation);
    layer->SetVelocity(velocity_);
    layer->Update(_value);
  }
  // Plays the stop sound once after a burst. Firing clears the flag, the first update after firing
  // ends plays the sound and sets it again. The flag starts out true, so an aircraft that has not
  // fired yet stays quiet.
  if (!firing_ && !stop_sound_played_ && gun_sound_stop_) {
    gun_sound_stop_->SetGain(1.0f);
    gun_sound_stop_->Play();
    stop_sound_played_ = true;
  }
  if (firing_) stop_sound_played_ = false;
  world_level_c* level = Level();
  const float dt = level ? level->GetFrameTime() : 0.0f;
  FadeGunLoop(gun_sound_loop_, gun_sound_loop_gain_, gun_sound_loop_fadeout_, dt);
  FadeGunLoop(gun_sound_loop2_, gun_sound_loop2_gain_, gun_sound_loop2_fadeout_, dt);
}

// Firing sets full gain at once, and afterwards the gain falls in a straight line. With a fadeout
// of 0.2 seconds and steps of 0.05 each step takes off 0.25, so silence comes after about four
// steps. A fadeout of zero or less silences the loop immediately and avoids the division.
void game_object_plane_c::FadeGunLoop(sound_source_c* _sound, float& _gain, float _fadeout, float _dt) {
  if (firing_) {
    _gain = 1.0f;
  } else if (_gain > 0.0f) {
    _gain = _fadeout > 0.0f ? _gain - _dt / _fadeout : 0.0f;
    if (_gain < 0.0f) _gain = 0.0f;
  }
  if (_sound) _sound->SetGain(_gain);
}

void game_object_plane_c::StopSoundLayers(int32_t _type) {
  for (size_t i = 0; i < sound_layers_.size(); ++i)
    if (sound_layer_types_[i] == _type) sound_layers_[i]->Stop();
}

void game_object_plane_c::UpdateAilerons() {
  for (int g = 0; g < k_aileron_groups; ++g) {
    aileron_group_t& group = ailerons_[g];
    if (group.nodes.empty()) continue;
    // The tail group follows the pitch input; the left, right and fin groups follow the turn
    // input.
    const float v = g == k_ailerons_tail ? pitch_input_ : turn_input_;
    // The sign picks the rotation and the size scales it: an input of -0.5 gives half the negative
    // rotation, and 0 gives no rotation at all.
    const euler_c rotation = ToEuler(v < 0.0f ? group.negative * -v : group.positive * v);
    for (entity_c* node : group.nodes) {
      node->SetRotation(rotation);
      node->UpdateTransform();
    }
  }
}

// Blends linearly between the two limits. With limits of -45 and 45 degrees a value of 0.25 gives
// -22.5 degrees. The value is not clamped, so anything outside 0 to 1 turns the node past its
// limits.
void game_object_plane_c::UpdateMovingUnits(int32_t _type, float _value) {
  for (moving_unit_t& unit : moving_units_)
    if (unit.type == _type) unit.node->SetRotation(ToEuler(unit.min + (unit.max - unit.min) * _value));
}

void game_object_plane_c::UpdateRotors() {
  for (rotor_anim_t& rotor : rotor_anims_) rotor.Update();
}

// Returns whether a hit was kept. Without terrain or in mode 0 it returns before the sweep origin
// moves, so the next real check also covers the distance flown in between.
bool game_object_plane_c::CheckCollisionSegments(uint32_t _mode, uint32_t _max_count) {
  if (!Terrain() || _mode == 0) return false;
  const vector3_c motion = GetPosition() - segment_sweep_origin_;
  if (collision_segments_.empty()) {
    // The origin moves on even with nothing to test, so that segments added later do not sweep old
    // motion.
    segment_sweep_origin_ = GetPosition();
    return false;
  }
  matrix4x3_c transform;
  if (model_) {
    transform = model_->GetMatrix();
  } else {
    GetTransform(transform);
  }
  // The segments start where the last check ended but use the current rotation. Vectors are
  // multiplied from the left, so the translation sits in the fourth row.
  transform[3][0] = segment_sweep_origin_.x;
  transform[3][1] = segment_sweep_origin_.y;
  transform[3][2] = segment_sweep_origin_.z;
  // Extents are directions and must be turned without being moved, hence a copy with no
  // translation.
  matrix4x3_c rotation = transform;
  rotation[3][0] = rotation[3][1] = rotation[3][2] = 0.0f;

  bool kept = false;
  float best = FLT_MAX;
  vector3_c kept_point;
  vector3_c kept_normal;
  uint32_t tested = 0;
  for (const collision_segment_t& segment : collision_segments_) {
    if (tested++ >= _max_count) break;
    const vector3_c origin = segment.start * transform;
    // Adding the motion stretches the ray over the whole way since the last check, so a fast
    // aircraft cannot skip through terrain between two checks. An extent of 4 straight ahead plus
    // a motion of 6 the same way gives a ray of length 10.
    vector3_c direction = segment.extent * rotation + motion;
    const float length = direction.Length();
    if (length > 0.0f) direction = direction * (1.0f / length);
    hit_t hit;
    if (!TerrainRayTest(origin, direction, length, hit)) continue;
    // Rays differ in length, so hits are compared by the share of the ray covered and not by
    // distance. A hit at 5 of 10 gives 0.5 and beats one at 3 of 4, which gives 0.75.
    const float fraction = length > 0.0f ? hit.distance / length : 0.0f;
    if (_mode == 3) {
      if (kept && !(fraction < best)) continue;
    }
    kept = true;
    best = fraction;
    kept_point = origin + direction * hit.distance;
    kept_normal = hit.normal;
    if (_mode != 3) break;
  }
  if (kept) {
    world_level_c* level = Level();
    collision_system_c* system = level ? level->GetCollisionSystem() : nullptr;
    // The record is added only when there is a collision context; the return value reports the hit
    // either way. The terrain side has no collision object, so the second one is null and both
    // normals are the terrain's.
    if (system && system->GetContext()) {
      collision_hit_t record;
      record.first = collision_object_;
      record.second = nullptr;
      record.point = kept_point;
      record.first_normal = record.second_normal = kept_normal;
      system->GetContext()->AddSegment(record, uint32_t(serial_number_));
    }
  }
  segment_sweep_origin_ = GetPosition();
  return kept;
}

void game_object_plane_c::SpawnHitEffects(const vector3_c& _position) {
  world_level_c* level = Level();
  effect_spawner_c* spawner = level ? level->GetEffectSpawner() : nullptr;
  if (!spawner) return;
  const vector3_c still(0.0f, 0.0f, 0.0f);
  if (const effect_params_t* effect = FindEffectParams(hit_effects_, nullptr))
    spawner->SpawnExplosion(*effect, _position, still);
  // The effect is tried on each call, but the sound depends on a random draw, so only some hits
  // are heard. A second draw picks one of the hit_snd entries.
  if (!plane_hit_sounds_.empty() && RandomInt(0, 10) > 5) {
    const int k = RandomInt(0, int(plane_hit_sounds_.size()) - 1);
    spawner->PlaySound(*plane_hit_sounds_[size_t(k)].Find(nullptr), _position, still);
  }
}

// Uses the aircraft's position, orientation and velocity but not its model, so it does not depend
// on the model still being loaded. The sound plays even if no explosion effect is defined.
void game_object_plane_c::SpawnDeathExplosion() {
  world_level_c* level = Level();
  effect_spawner_c* spawner = level ? level->GetEffectSpawner() : nullptr;
  if (!spawner) return;
  spawner->PlaySound(*explosion_sound_.Find(nullptr), GetPosition(), velocity_);
  if (const effect_params_t* effect = FindEffectParams(explosion_effects_, nullptr))
    if (effect_instance_c* instance = spawner->SpawnExplosion(*effect, GetPosition(), velocity_))
      instance->SetRotation(vector3_c(GetOrientation().heading, GetOrientation().pitch, GetOrientation().bank));
}

void game_object_plane_c::SelfDestruct(float) {
  if (self_destructed_) return;
  // Set before the damage is dealt, so a call made from within the damage handling returns at
  // once.
  self_destructed_ = true;
  // The damage exceeds shield and energy together by 100: with 50 and 200 left it is 350.
  TakeDamage(this, shield_ + energy_ + 100.0f);
}

// Takes the aircraft out of the octree, collision system and scene, and is written to be run more
// than once: each step checks for what is still there. The overheat sound is not released here;
// the destructor does that.
void game_object_plane_c::OnKill() {
  world_level_c* level = Level();
  if (GetOctreeNode()) octree_c::Remove(this);
  if (collision_object_ && collision_object_->GetContext()) collision_object_->Unregister();
  ReleaseGunSound(gun_sound_loop_);
  ReleaseGunSound(gun_sound_stop_);
  ReleaseGunSound(gun_sound_loop2_);
  for (sound_emitter_c* layer : sound_layers_) layer->Stop();
  ShowVisual(model_, false, false);
  HideLight();
  for (null_object_c* visual : {shield_visual_, engine_visual_, boost_visual_, repair_visual_})
    ShowVisual(visual, false, false);
  RemoveWeapons();
  world_systems_c* systems = GetWorldSystems();
  if (model_) {
    if (level) level->RemoveFromMainScene(model_);
    if (systems) systems->ReleaseResource(model_);
    // Clearing the pointer is what tells OnInitFromParams to load the resources again for the next
    // life.
    model_ = nullptr;
  }
  // A destroyed aircraft that the mission removes later is killed again, and must not leave a second wreck.
  if (!leaves_wreck_ || destroyed_model_name_.IsEmpty() || !systems) return;
  // Cleared before the wreck is fetched, so a load that fails is not tried again at a later kill.
  leaves_wreck_ = false;
  null_object_c* wreck = systems->GetObject(destroyed_model_name_.GetData(), true);
  if (!wreck) return;
  if (level) level->AddToMainScene(wreck);
  wreck->SetVisible(true, true);
  // The wreck takes over the orientation and position of the moment of death, and its transform is
  // updated before the pieces are made from it.
  wreck->SetRotation(GetOrientation());
  wreck->SetPosition(GetPosition());
  wreck->UpdateTransform();
  // The pieces go on with the aircraft's velocity.
  if (no_physics_)
    wreck_ = wreck;
  else
    SpawnDebris(wreck, 1.0f, velocity_);
}
