#include "units/bullet.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <typeinfo>

#include "core/euler.h"
#include "core/script_loader.h"
#include "shell/state_game.h"
#include "units/rocket.h"
#include "world/effect_instance.h"
#include "world/effect_spawner.h"
#include "world/gom.h"
#include "world/octree.h"
#include "world/param_registry.h"
#include "world/sound_emitter.h"
#include "world/world_level.h"
#include "world/world_systems.h"
#include "z3k/light.h"
#include "z3k/null_object.h"
#include "z3k/scene.h"
#include "z3k/surface.h"

namespace {

constexpr float k_gravity_acceleration = 9.81f;
// Ray tests against objects run without a length limit; only the nearest hit counts.
constexpr float k_unlimited = 3.4028235e38f;
// How many candidates' models, and how many links of the chain each one's ray test reads, are asked for ahead.
constexpr size_t k_candidates_ahead = 8;
constexpr unsigned k_ray_test_steps_ahead = 4;

null_object_c* Planet() {
  world_level_c* level = GetWorldLevel();
  if (!level) return nullptr;
  // Every bullet asks, and the answer to the cast is the same for every level of one type: it is found once.
  static thread_local const std::type_info* checked_type = nullptr;
  static thread_local bool is_game = false;
  const std::type_info& type = typeid(*level);
  if (&type != checked_type) {
    is_game = dynamic_cast<state_game_c*>(level) != nullptr;
    checked_type = &type;
  }
  return is_game ? static_cast<state_game_c*>(level)->planet : nullptr;
}

// The text between "[" and a later "]" of a material's name: its start and its end, or null.
const char* BracketedName(const surface_c* _surface, const char*& _end) {
  if (!_surface) return nullptr;
  const char* text = _surface->GetName().GetData();
  const char* open = std::strchr(text, '[');
  _end = open ? std::strchr(open + 1, ']') : nullptr;
  return _end ? open + 1 : nullptr;
}

// The Euler angles of the basis whose forward axis is _normal.
vector3_c DecalRotation(const vector3_c& _normal) {
  vector3_c side, up, temp;
  if (std::fabs(_normal.Dot(vector3_c(0.0f, 1.0f, 0.0f))) < 0.9999999f) {
    temp.Cross(_normal, vector3_c(1.0f, 0.0f, 0.0f));
    side.Cross(temp, _normal);
    side.Normalize();
    up.Cross(_normal, side);
  } else {
    temp.Cross(_normal, vector3_c(0.0f, 0.0f, 1.0f));
    up.Cross(temp, _normal);
    side.Cross(_normal, up);
  }
  const vector3_c forward = _normal.Normalized();
  const float r0[3] = {side.x, side.y, side.z};
  const float r1[3] = {up.x, up.y, up.z};
  const float r2[3] = {forward.x, forward.y, forward.z};
  euler_c angles;
  angles.SetFromRows(r0, r1, r2);
  return vector3_c(angles.heading, angles.pitch, angles.bank);
}

}  // namespace

effect_instance_c* SpawnEffectAndSound(const std::vector<effect_params_t>& _effects, const sound_params_c& _sounds,
                                       const char* _name, const vector3_c& _position, const vector3_c& _velocity) {
  world_level_c* level = GetWorldLevel();
  effect_spawner_c* spawner = level ? level->GetEffectSpawner() : nullptr;
  if (!spawner) return nullptr;
  effect_instance_c* instance = spawner->SpawnExplosion(*FindEffectParams(_effects, _name), _position, _velocity);
  spawner->PlaySound(*_sounds.Find(_name), _position, _velocity);
  return instance;
}

shot_info_t::shot_info_t(game_object_c* _owner, const vector3_c& _direction) : owner(_owner) {
  const euler_c angles(_direction);
  orientation[0] = angles.heading;
  orientation[1] = angles.pitch;
  orientation[2] = angles.bank;
}

basic_game_object_c* CreateBullet(const object_init_t* _init) { return CreateGameObject<bullet_c>(_init); }

bullet_c::bullet_c() = default;

bullet_c::~bullet_c() {
  world_level_c* level = GetWorldLevel();
  if (bullet_light_) {
    if (level && level->GetMainScene()) level->GetMainScene()->RemoveLight(bullet_light_);
    delete bullet_light_;
  }
  if (!model_) return;
  if (level) level->RemoveFromMainScene(model_);
  if (world_systems_c* systems = GetWorldSystems()) systems->ReleaseResource(model_);
}

void bullet_c::OnInitFromParams(const object_init_t* _init) {
  damage_multiplier_ = 1.0f;
  if (!script_read_) {
    ReadScript(GetParamRegistry().GetParams(_init->class_id, _init->params_id)->GetString(MakeClassId("scr")));
    script_read_ = true;
  }
  SetPosition(_init->position);
  if (model_) {
    model_->SetRotation(_init->orientation);
    model_->SetScale(scale_ * std::fabs(_init->scale));
  }
  SetDirection(vector3_c(vector2_c(_init->orientation.heading, _init->orientation.pitch)));
  flight_speed_ = speed_limit_ = launch_speed_;
  last_process_time_ = 0.0f;
  owner_.Reset();
  if (model_ && _init->scale > 0.0f) model_->SetVisible(true, false);
}

void bullet_c::ReadScript(const char* _file_name) {
  script_loader_c script(_file_name);
  while (script.ReadCommand()) ReadKey(script);
}

void bullet_c::ReadKey(const script_command_c& _command) {
  const char* word = _command.GetCommand();
  const auto is = [word](const char* _key) { return CompareNoCase(word, _key) == 0; };
  const auto flag = [this](uint8_t _bit, bool _on) { flags_ = uint8_t(_on ? flags_ | _bit : flags_ & ~_bit); };
  if (is("geometry_model")) {
    world_systems_c* systems = GetWorldSystems();
    world_level_c* level = GetWorldLevel();
    if (model_ || !systems) return;
    model_ = systems->GetObject(_command.GetParameter(1u), true);
    if (model_ && level) level->AddToMainScene(model_);
  } else if (is("speed")) {
    launch_speed_ = flight_speed_ = _command.GetFloat(1u);
  } else if (is("life")) {
    life_ = _command.GetFloat(1u);
  } else if (is("power")) {
    power_ = _command.GetFloat(1u);
  } else if (is("scale")) {
    scale_ = _command.GetVector3(1u);
  } else if (is("destruction_range")) {
    destruction_range_ = _command.GetFloat(1u);
  } else if (is("is_explosive")) {
    flag(k_explosive, true);
  } else if (is("obeys_gravity_law")) {
    flag(k_obeys_gravity, _command.GetInt(1u) != 0);
  } else if (is("has_light")) {
    flag(k_has_light, _command.GetInt(1u) != 0);
  } else if (is("can_hit_itself")) {
    flag(k_can_hit_itself, true);
  } else if (is("light_affects_diffuse")) {
    flag(k_affects_diffuse, _command.GetInt(1u) != 0);
  } else if (is("light_affects_specular")) {
    flag(k_affects_specular, _command.GetInt(1u) != 0);
  } else if (is("light_falloff_nominal_distance")) {
    light_falloff_distance_ = _command.GetFloat(1u);
  } else if (is("light_color")) {
    light_colour_ = _command.GetColor(1u);
  } else if (is("light_intensity")) {
    light_intensity_ = _command.GetFloat(1u);
  } else if (is("bank_speed")) {
    bank_speed_ = _command.GetFloat(1u);
  } else if (is("add_fly_sound")) {
    sound_params_c set;
    set.Read(_command);
    fly_sound_.reset(new sound_emitter_c(*set.Find(nullptr)));
  } else if (is("add_shoot_sound")) {
    shoot_sounds_.Read(_command);
  } else if (is("add_explosion_sound")) {
    explosion_sounds_.Read(_command);
  } else if (is("add_shoot_effect")) {
    effect_params_t::Read(shoot_effects_, _command);
  } else if (is("add_explosion")) {
    effect_params_t::Read(explosion_effects_, _command);
  } else if (is("add_decal")) {
    effect_params_t::Read(decals_, _command);
  }
}

void bullet_c::SetPosition(const vector3_c& _position) {
  projectile_c::SetPosition(_position);
  if (!model_) return;
  model_->SetPosition(_position);
  model_->UpdateTransform();
}

void bullet_c::SetDirection(const vector3_c& _direction) {
  projectile_c::SetDirection(_direction);
  if (!model_) return;
  const euler_c angles(direction_);
  model_->SetRotation(euler_c(angles.heading, angles.pitch, 0.0f));
  model_->UpdateTransform();
}

effect_instance_c* bullet_c::Fire(const shot_info_t& _shot) {
  owner_ = object_ref_t(_shot.owner);
  last_test_position_ = GetPosition();
  if (flags_ & k_has_light) {
    if (!bullet_light_) {
      bullet_light_ = new light_c(string_c("blight"));
      world_level_c* level = GetWorldLevel();
      if (level && level->GetMainScene()) level->GetMainScene()->AddLight(bullet_light_);
      bullet_light_->SetType(k_light_point);
      bullet_light_->SetColor(light_colour_);
      bullet_light_->ClearFlags(k_light_shadows);
      bullet_light_->SetFalloffDistance(light_falloff_distance_);
      bullet_light_->SetFalloff(true, true);
      bullet_light_->SetIntensity(light_intensity_);
    }
    bullet_light_->SetPosition(GetPosition());
    bullet_light_->SetFlag(k_light_diffuse, (flags_ & k_affects_diffuse) != 0);
    bullet_light_->SetFlag(k_light_specular, (flags_ & k_affects_specular) != 0);
  }
  return SpawnEffectAndSound(shoot_effects_, shoot_sounds_, nullptr, GetPosition(), direction_ * flight_speed_);
}

void bullet_c::PrefetchForProcess(unsigned _step) const {
  if (_step == 0) {
    // The position, the octree link each move reads, and the two lines that start with the direction.
    __builtin_prefetch(&GetPosition());
    PrefetchOctreeLink();
    __builtin_prefetch(&direction_);
    __builtin_prefetch(reinterpret_cast<const char*>(&direction_) + 64);
  } else if (model_) {
    // Every flight moves the model.
    model_->PrefetchTransform();
  }
}

float bullet_c::Process(float _time) {
  if (last_process_time_ == 0.0f) {
    last_process_time_ = _time;
    last_test_time_ = _time - 1.0f / 15.0f;
    end_of_life_ = _time + life_;
  }
  const float dt = std::min(_time - last_process_time_, k_max_step);
  last_process_time_ = _time;
  if (end_of_life_ < _time) {
    if (flags_ & k_explosive)
      SpawnEffectAndSound(explosion_effects_, explosion_sounds_, nullptr, GetPosition(), direction_ * flight_speed_);
    Kill();
    return 0.0f;
  }
  Fly(_time, dt);
  if (!IsDead() && fly_sound_) {
    fly_sound_->SetPosition(GetPosition());
    fly_sound_->SetVelocity(direction_ * flight_speed_);
    fly_sound_->Update(_time);
  }
  return 0.0f;
}

void bullet_c::Fly(float _time, float _dt) {
  vector3_c velocity = direction_ * flight_speed_;
  if (flags_ & k_obeys_gravity) velocity += vector3_c(0.0f, -k_gravity_acceleration, 0.0f) * _dt;
  const float speed = std::min(velocity.Length(), speed_limit_);
  velocity.Normalize();
  const vector3_c before = direction_;
  projectile_c::SetDirection(velocity);
  const vector3_c position = GetPosition() + direction_ * speed * _dt;
  flight_speed_ = speed;
  projectile_c::SetPosition(position);
  // One transform update for the turn and the move; the angles are worked out again only for a new direction.
  if (model_) {
    if (direction_.x != before.x || direction_.y != before.y || direction_.z != before.z) {
      const euler_c angles(direction_);
      model_->SetRotation(euler_c(angles.heading, angles.pitch, 0.0f));
    }
    model_->SetPosition(position);
    model_->UpdateTransform();
  }
  if (bullet_light_ && (flags_ & k_has_light)) bullet_light_->SetPosition(position);
  if (last_test_time_ + k_test_interval <= _time) {
    HitTest(last_test_position_, position);
    last_test_time_ = _time;
    last_test_position_ = position;
  }
}

void bullet_c::HitTest(const vector3_c& _start, const vector3_c& _end) {
  const float length = (_end - _start).Length() * 1.1f;
  if (length < k_min_test_length) return;
  const ray_t ray(_start, direction_);
  enum { k_none, k_terrain, k_object } kind = k_none;
  float nearest = length;
  vector3_c point, normal;
  game_object_c* hit_object = nullptr;
  // The surface name is "terrain" after a terrain hit, else empty, until a hit material names one in brackets; the
  // last such name is kept, as a range of its material's name, and copied once.
  const char* plain_surface = "";
  const char *named = nullptr, *named_end = nullptr;
  hit_t hit;
  world_level_c* level = GetWorldLevel();
  gom_c* manager = level ? level->GetObjectManager() : nullptr;
  octree_c* octree = manager ? manager->GetOctree() : nullptr;
  // A buffer kept between tests saves an allocation per bullet; taken out while in use, as a hit may fire again.
  static thread_local std::vector<game_object_c*> spare;
  std::vector<game_object_c*> candidates;
  if (octree) {
    const vector3_c margin(k_candidate_margin, k_candidate_margin, k_candidate_margin);
    const vector3_c low(std::min(_start.x, _end.x), std::min(_start.y, _end.y), std::min(_start.z, _end.z));
    const vector3_c high(std::max(_start.x, _end.x), std::max(_start.y, _end.y), std::max(_start.z, _end.z));
    candidates.swap(spare);
    candidates.clear();
    octree->Query(bounding_box_c(low - margin, high + margin), candidates, nullptr);
    // The candidates' models lie far apart in memory, each a chain of parts: the terrain test runs while what the
    // ray tests of the first few read arrives, asked for link by link.
    null_object_c* ahead[k_candidates_ahead];
    size_t count = 0;
    for (size_t i = 0; i < candidates.size() && count < k_candidates_ahead; ++i)
      if (null_object_c* model = candidates[i]->GetVisibleModel()) ahead[count++] = model;
    for (unsigned step = 0; step < k_ray_test_steps_ahead; ++step)
      for (size_t i = 0; i < count; ++i) ahead[i]->PrefetchRayTest(step);
  }
  if (null_object_c* planet = Planet()) {
    if (planet->RayTest(hit, ray, false, true, length)) {
      nearest = hit.distance;
      kind = k_terrain;
      point = _start + direction_ * hit.distance;
      plain_surface = "terrain";
    }
  }
  game_object_c* owner = owner_.Get();
  const bool can_hit_itself = (flags_ & k_can_hit_itself) != 0;
  if (octree) {
    for (game_object_c* candidate : candidates) {
      const bool is_owner = owner && candidate == owner;
      if ((is_owner && !can_hit_itself) || candidate->IsDead() || candidate->IsDestroyed()) continue;
      null_object_c* model = candidate->GetVisibleModel();
      if (!model) continue;
      hit.Reset();
      if (!model->RayTest(hit, ray, true, true, k_unlimited) || !(hit.distance < nearest)) continue;
      const hit_t model_hit = hit;
      if (!(can_hit_itself && is_owner)) {
        nearest = hit.distance;
        kind = k_object;
        point = _start + direction_ * hit.distance;
        hit_object = candidate;
        normal = direction_.Negated();
      }
      null_object_c* display = candidate->GetModel();
      if (display && display != model) {
        hit.Reset();
        if (display->RayTest(hit, ray, true, true, k_unlimited)) {
          nearest = hit.distance;
          kind = k_object;
          point = _start + direction_ * hit.distance;
          hit_object = candidate;
          normal = hit.normal;
        } else if (can_hit_itself) {
          continue;
        }
      }
      const char* end = nullptr;
      if (const char* name = BracketedName(model_hit.surface, end)) {
        named = name;
        named_end = end;
      }
    }
    candidates.swap(spare);
  }
  if (kind == k_object) {
    const std::string bracketed = named ? std::string(named, named_end) : std::string();
    const char* surface = named ? bracketed.c_str() : plain_surface;
    float damage = power_;
    if (owner) {
      if (owner->GetDamageBoost()) damage *= 100.0f;
      if (owner->GetShotPower() != -1.0f) damage = owner->GetShotPower();
    }
    if (hit_object != owner) {
      hit_desc_t record;
      record.point = _start;
      record.direction = _end - _start;
      record.kind = 0;
      hit_object->ApplyDamage(point, damage * damage_multiplier_, owner, record);
    }
    ExplodeAt(surface, point, hit_object->GetVelocity());
    effect_spawner_c* spawner = level ? level->GetEffectSpawner() : nullptr;
    if (spawner) {
      effect_instance_c* decal =
          spawner->SpawnExplosion(*FindEffectParams(decals_, surface), point - direction_ * k_decal_lift, vector3_c());
      if (decal) decal->SetRotation(DecalRotation(normal));
    }
    if (destruction_range_ != 0.0f) ApplyAreaDamage(_start, owner, destruction_range_, power_, {hit_object});
    Kill();
  } else if (kind == k_terrain) {
    if (destruction_range_ != 0.0f) ApplyAreaDamage(_start, owner, destruction_range_, power_, {});
    ExplodeAt("terrain", point, vector3_c());
    Kill();
  }
  ShootDownRockets();
}

void bullet_c::ExplodeAt(const char* _surface, const vector3_c& _point, const vector3_c& _velocity) {
  SpawnEffectAndSound(explosion_effects_, explosion_sounds_, _surface, _point, _velocity);
}

void bullet_c::ShootDownRockets() {
  world_level_c* level = GetWorldLevel();
  gom_c* manager = level ? level->GetObjectManager() : nullptr;
  if (!manager) return;
  const float limit = k_rocket_shoot_down_distance * k_rocket_shoot_down_distance;
  std::vector<game_object_c*>& rockets = manager->GetRockets();
  // An explosion takes the rocket out of the list, so the walk starts again after each one.
  for (bool exploded = true; exploded;) {
    exploded = false;
    for (game_object_c* object : rockets) {
      auto* rocket = static_cast<rocket_c*>(object);
      if (rocket->IsDead() || rocket->GetSide() == 1 || !rocket->IsVulnerable()) continue;
      if ((rocket->GetPosition() - GetPosition()).LengthSquared() >= limit) continue;
      rocket->Explode();
      exploded = true;
      break;
    }
  }
}

void bullet_c::OnKill() {
  if (fly_sound_) fly_sound_->Stop();
  if (bullet_light_) bullet_light_->ClearFlags(k_light_diffuse | k_light_specular);
  if (model_) model_->SetVisible(false, false);
}
