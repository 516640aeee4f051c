/*
 * Builds, resets and tears down the state world objects share, reads the common keys of their
 * parameter scripts, and keeps the world box derived from place, turn and local box. A life starts
 * with OnInitFromParams, then LoadParams empties the lists and passes each command first to the
 * common key table and then to the derived class's ReadParam. Many virtual methods here are empty
 * defaults for derived classes to replace. The ground level and the serial counter are shared by
 * the whole program, not kept per object or per level.
 */
#include "world/game_object.h"

#include <cmath>

#include "core/matrix.h"
#include "core/random.h"
#include "core/script_loader.h"
#include "world/collision_object.h"
#include "world/event_scheduler.h"
#include "world/octree.h"
#include "world/world_level.h"
#include "z3k/aggregate.h"
#include "z3k/light.h"
#include "z3k/scene.h"

namespace {

// A double, so products with script angles are formed in double precision and rounded to float
// just once, at the end.
constexpr double k_degrees_to_radians = 0.017453292519943295;

float g_ground_level = k_ground_level_unset;

// A bare word such as "heading" counts wherever it stands: as a positional word or as a key.
bool HasWord(const script_command_c& _command, const char* _word) {
  for (uint32_t i = 1; i <= _command.GetParameterCount(); ++i)
    if (CompareNoCase(_command.GetToken(i), _word) == 0) return true;
  // Only the key's presence counts, not its value: "heading" given as a key with value 0 still
  // answers true.
  return _command.FindValue(_word) != nullptr;
}

float Radians(float _degrees) { return float(_degrees * k_degrees_to_radians); }

}  // namespace

// Returned by reference so that callers advance the counter themselves. Being a local static, it
// is ready at the first call, even one made during the start-up of another global.
uint32_t& GetObjectSerialCounter() {
  static uint32_t counter = 0;
  return counter;
}

float GetGlobalGroundLevel() { return g_ground_level; }
void SetGlobalGroundLevel(float _level) { g_ground_level = _level; }

// Each component is drawn on its own, so the vector is a point in a cube, not a unit vector: its
// length can reach about 1.73. OnInitFromParams leaves it alone, so a reused object keeps it.
game_object_c::game_object_c() {
  random_vector_.x = RandomRange(-1.0f, 1.0f);
  random_vector_.y = RandomRange(-1.0f, 1.0f);
  random_vector_.z = RandomRange(-1.0f, 1.0f);
}

game_object_c::~game_object_c() {
  FreeDebrisPieces();
  DestroyCollisionObject(collision_object_);
  collision_object_ = nullptr;
  // The level, its scheduler or its main scene may be absent when an object dies, hence the null
  // checks below.
  world_level_c* level = GetWorldLevel();
  // The scheduler does not own its targets: an object leaving with events queued would be called after its end.
  if (level && level->GetScheduler()) level->GetScheduler()->RemoveEventsOf(this);
  octree_c::Remove(this);
  if (light_) {
    // The scene has to let go of the light before the delete, or it would keep a pointer to freed
    // memory.
    if (level && level->GetMainScene()) level->GetMainScene()->RemoveLight(light_);
    delete light_;
  }
}

// Works from the start values already in the object; a script read afterwards replaces them
// through start_shield and start_energy.
void game_object_c::OnInitFromParams(const object_init_t*) {
  shield_ = start_shield_;
  energy_ = start_energy_;
  destruction_state_ = -1;
  destruction_delay_ = -1.0f;
  energy_loss_ = 0.0f;
  // An object without a shield counts as having lost all of it: start shield 0 gives loss 1, start
  // shield 50 gives loss 0.
  shield_loss_ = start_shield_ <= 0.0f ? 1.0f : 0.0f;
  countdown_running_ = false;
  countdown_start_ = 0.0f;
  countdown_length_ = 0.0f;
}

void game_object_c::OnShot(weapon_c*) {}

// Keeps speed_ equal to the length of velocity_: (3, 0, 4) stores 5. A derived class that writes
// velocity_ directly must update speed_ too.
void game_object_c::SetVelocity(const vector3_c& _velocity) {
  velocity_ = _velocity;
  speed_ = _velocity.Length();
}

void game_object_c::GetTransform(matrix4x3_c& _out) const {
  _out = matrix4x3_c(orientation_);
  _out[3][0] = position_.x;
  _out[3][1] = position_.y;
  _out[3][2] = position_.z;
}

vector3_c game_object_c::GetDirection() const {
  vector3_c direction(0.0f, 0.0f, 1.0f);
  direction.RotateByEuler(orientation_);
  return direction;
}

bool game_object_c::RayTest(const ray_t&, float, hit_t*) { return false; }
void game_object_c::ApplyDamage(const vector3_c&, float, game_object_c*, const hit_desc_t&) {}
void game_object_c::OnEvent(const event_t&) {}
void game_object_c::ReadParam(const script_command_c&, const string_c&) {}
void game_object_c::RestorePosition() {}

void game_object_c::StartCountdown(float _seconds) {
  countdown_running_ = true;
  countdown_start_ = -1.0f;
  countdown_length_ = _seconds;
}

void game_object_c::Pause(bool) {}
void game_object_c::OnCameraAttached() {}
void game_object_c::OnCameraDetached() {}
void game_object_c::SetCollisionAngleDeltas(float, float) {}

// For ordinary side numbers only the signs matter: 1 and -2 give -2, enemies; 1 and 2 give 2, not
// enemies; a side of 0 gives 0, so it has no enemies.
bool game_object_c::IsEnemy(const game_object_c* _other) const {
  if (!_other) return false;
  // The product is taken in 64 bits and cut to its low 32, as a 32-bit multiply would give, without the overflow.
  const int64_t product = int64_t(side_) * int64_t(_other->side_);
  return int32_t(uint32_t(uint64_t(product))) < 0;
}

// Needs a non-null octree_node_; WorldBoxInputChanged checks that before calling.
void game_object_c::MarkOctreeBoxStale() { octree_c::MarkStale(*octree_node_, octree_slot_); }

// Const because it changes only the mutable cache. The inputs are stored with the result, since
// IsMadeFrom compares them to decide whether the box can be reused.
void game_object_c::UpdateWorldBoundingBox() const {
  world_box_cache_t& cache = world_box_cache_;
  cache.position = position_;
  cache.orientation = orientation_;
  cache.local_box = local_box_;
  cache.world_box = local_box_;
  // An invalid local box is passed on unturned. Its inputs are already recorded, so the next query
  // does not come back here until one of them changes.
  if (!local_box_.IsValid()) return;
  // Built from the stored fields rather than by the virtual GetTransform: an override of that does
  // not affect the world box.
  matrix4x3_c transform(orientation_);
  transform[3][0] = position_.x;
  transform[3][1] = position_.y;
  transform[3][2] = position_.z;
  cache.world_box.Transform(transform);
}

// A null name is looked up as an empty one. The first match wins, and the pointer leads into
// null_points_, so it is good only until that list grows or is cleared, as LoadParams does.
const null_point_t* game_object_c::FindNull(const char* _name) const {
  const char* name = _name ? _name : "";
  for (const null_point_t& point : null_points_)
    if (CompareNoCase(point.name.GetData(), name) == 0) return &point;
  return nullptr;
}

void game_object_c::LoadParams(const char* _file_name) {
  script_loader_c script(_file_name);
  // Only lists are emptied; a plain value the script does not mention keeps what it had.
  ClearParamLists();
  while (const char* word = script.ReadCommand()) {
    const string_c command_word(word);
    // The result is ignored on purpose of the ReadParam contract: the derived class sees common
    // commands as well and, coming second, can override what was stored here.
    ReadCommonParam(script);
    ReadParam(script, command_word);
  }
}

// An override has to call this version too, or the common lists would pile up each time a pooled
// object reads its script again.
void game_object_c::ClearParamLists() {
  rotor_anims_.clear();
  hit_sounds_.clear();
  collision_sounds_.GetRecords().clear();
  collision_effects_.clear();
  terrain_collision_sounds_.GetRecords().clear();
  terrain_collision_effects_.clear();
  null_points_.clear();
}

bool game_object_c::ReadCommonParam(const script_command_c& _command) {
  using reader_t = void (*)(game_object_c&, const script_command_c&);
  // The readers capture nothing, so they convert to plain function pointers and the static table
  // is built once for all objects. Written inside a member function, they may reach protected and
  // private fields.
  struct key_t {
    const char* word;
    reader_t read;
  };
  // Matched in this order; the first match is the one handled.
  static const key_t k_keys[] = {
      {"collision_sound", [](game_object_c& _o, const script_command_c& _c) { _o.collision_sounds_.Read(_c); }},
      {"punktacja",
       [](game_object_c& _o, const script_command_c& _c) {
         _o.score_category_ = _c.GetParameter(1u);
         _o.score_value_ = _c.GetFloat(2u);
       }},
      {"view_point_object",
       [](game_object_c& _o, const script_command_c& _c) { _o.view_point_object_ = _c.GetParameter(1u); }},
      {"collision_anim",
       [](game_object_c& _o, const script_command_c& _c) { effect_params_t::Read(_o.collision_effects_, _c); }},
      {"terrain_collision_sound",
       [](game_object_c& _o, const script_command_c& _c) { _o.terrain_collision_sounds_.Read(_c); }},
      {"auto_targeting",
       [](game_object_c& _o, const script_command_c& _c) {
         // Without an angle the stored cosine stays. A wider angle gives a smaller value: 0
         // degrees stores 1, 60 stores 0.5, 90 about 0.
         if (_c.FindValue("angle"))
           _o.auto_targeting_cosine_ = float(std::cos(_c.GetFloat("angle") * k_degrees_to_radians));
       }},
      {"terrain_collision_anim",
       [](game_object_c& _o, const script_command_c& _c) { effect_params_t::Read(_o.terrain_collision_effects_, _c); }},
      {"start_shield",
       [](game_object_c& _o, const script_command_c& _c) {
         _o.start_shield_ = _o.shield_ = _c.GetFloat(1u);
         // Worked out again because OnInitFromParams derived the loss from the previous start
         // shield.
         _o.shield_loss_ = _o.start_shield_ <= 0.0f ? 1.0f : 0.0f;
       }},
      {"start_energy",
       [](game_object_c& _o, const script_command_c& _c) { _o.start_energy_ = _o.energy_ = _c.GetFloat(1u); }},
      {"shield_growth_rate",
       [](game_object_c& _o, const script_command_c& _c) { _o.shield_growth_rate_ = _c.GetFloat(1u); }},
      {"has_light", [](game_object_c& _o, const script_command_c& _c) { _o.has_light_ = _c.GetInt(1u) != 0; }},
      {"light_falloff_nominal_distance",
       [](game_object_c& _o, const script_command_c& _c) { _o.light_falloff_distance_ = _c.GetFloat(1u); }},
      {"light_color", [](game_object_c& _o, const script_command_c& _c) { _o.light_color_ = _c.GetColor(1u); }},
      {"light_affects_diffuse",
       [](game_object_c& _o, const script_command_c& _c) { _o.light_affects_diffuse_ = _c.GetInt(1u) != 0; }},
      {"light_affects_specular",
       [](game_object_c& _o, const script_command_c& _c) { _o.light_affects_specular_ = _c.GetInt(1u) != 0; }},
      {"light_intensity", [](game_object_c& _o, const script_command_c& _c) { _o.light_intensity_ = _c.GetFloat(1u); }},
      {"light_offset", [](game_object_c& _o, const script_command_c& _c) { _o.light_offset_ = _c.GetVector3(1u); }},
      {"camera_offset", [](game_object_c& _o, const script_command_c& _c) { _o.camera_offset_ = _c.GetVector3(1u); }},
      {"camera_free_params",
       [](game_object_c& _o, const script_command_c& _c) { _o.camera_free_params_ = _c.GetVector3(1u); }},
      {"destruction_casualty",
       [](game_object_c& _o, const script_command_c& _c) {
         _o.casualty_radius_ = _c.GetFloat(1u);
         _o.casualty_damage_ = _c.GetFloat(2u);
       }},
      {"destruction_delay",
       [](game_object_c& _o, const script_command_c& _c) { _o.destruction_delay_ = _c.GetFloat(1u); }},
      {"processing_lod",
       [](game_object_c& _o, const script_command_c& _c) { _o.SetProcessingDistance(_c.GetFloat(1u)); }},
      {"disable_ray_casting", [](game_object_c& _o, const script_command_c&) { _o.ray_casting_ = false; }},
      {"hit_sound",
       [](game_object_c& _o, const script_command_c& _c) {
         // Every hit_sound command adds a separate set, while collision_sound commands all read
         // into one.
         sound_params_c sounds;
         sounds.Read(_c);
         _o.hit_sounds_.push_back(std::move(sounds));
       }},
      {"rotor_anim",
       [](game_object_c& _o, const script_command_c& _c) {
         rotor_anim_t rotor;
         if (const char* name = _c.FindValue("obj")) rotor.name = name;
         // Degrees in the script, radians in the record: 12 becomes about 0.209, which at thirty
         // steps a second is one full turn per second. Without the key the step stays 0 and
         // nothing turns.
         if (_c.FindValue("step")) rotor.step = Radians(_c.GetFloat("step"));
         rotor.turn_heading = HasWord(_c, "heading");
         rotor.turn_pitch = HasWord(_c, "pitch");
         // The script's word for the bank axis is "bend".
         rotor.turn_bank = HasWord(_c, "bend");
         _o.rotor_anims_.push_back(std::move(rotor));
       }},
      {"overheating", [](game_object_c& _o, const script_command_c&) { _o.overheating_ = true; }},
  };
  const char* word = _command.GetCommand();
  for (const key_t& key : k_keys) {
    if (CompareNoCase(word, key.word) == 0) {
      key.read(*this, _command);
      return true;
    }
  }
  return false;
}

// Walks the tree depth first; a null object ends its branch, so callers need not check.
void SetAnimationStartRecursive(entity_c* _object, float _start) {
  if (!_object) return;
  _object->SetTimeOffset(_start);
  for (entity_c* child : _object->GetChildren()) SetAnimationStartRecursive(child, _start);
  // An aggregate's objects are a list apart from its children. One reached through both simply
  // gets the same start twice.
  if (auto* aggregate = dynamic_cast<aggregate_c*>(_object))
    for (null_object_c* object : aggregate->GetObjects()) SetAnimationStartRecursive(object, _start);
}
