// What places and moves a game object and carries along what hangs on it: position with its light, collision model
// and attached objects, convoy spacing, the ground probe, range, countdown, gun heat, rotors, light and shadows.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "core/matrix.h"
#include "core/random.h"
#include "core/scalar.h"
#include "core/string.h"
#include "world/collision_model.h"
#include "world/collision_object.h"
#include "world/collision_system.h"
#include "world/game_object.h"
#include "world/world_level.h"
#include "world/world_systems.h"
#include "z3k/aggregate.h"
#include "z3k/bone.h"
#include "z3k/camera.h"
#include "z3k/geom_object.h"
#include "z3k/light.h"
#include "z3k/scene.h"

namespace {

constexpr float k_rotor_period = 1.0f / 30.0f;
constexpr float k_ground_ray_length = 100.0f;
constexpr float k_shadow_depth = 1000.0f;

}  // namespace

// Scales by the reciprocal root of the squared length. When that factor is infinite or not a
// number, the vector comes back unscaled, so callers can't count on unit length for a zero vector.
vector3_c FastUnit(const vector3_c& _v) {
  const double r = FastInvSqrt(_v.LengthSquared());
  if (!(r <= FLT_MAX)) return _v;
  return vector3_c(float(_v.x * r), float(_v.y * r), float(_v.z * r));
}

// Switches the model's shadow on or off by its distance from the camera, the alternative camera
// being preferred. The limit is 0.8 of the fog's far distance: with fog ending at 500, shadows
// stop at 400. Models that InitShadows left without shadows are skipped.
float game_object_c::Process(float) {
  null_object_c* model = GetModel();
  world_level_c* level = GetWorldLevel();
  if (!shadows_ || !model || !level) return 0.0f;
  const camera_c* camera = level->GetAlternativeCamera();
  if (!camera) camera = level->GetCamera();
  scene_c* scene = level->GetMainScene();
  // A scene without fog has no distance to measure against: no shadow then.
  const float far = scene ? scene->GetFog().far_distance : 0.0f;
  bool cast = false;
  if (camera && far > 0.0f) cast = (position_ - camera->GetPosition()).Length() / far < 0.8f;
  if (cast)
    model->SetFlags(k_render_shadow);
  else
    model->ClearFlags(k_render_shadow);
  return 0.0f;
}

// The new position is stored first; the light, the collision model and the attached objects then
// follow it in turn.
void game_object_c::SetPosition(const vector3_c& _position) {
  StorePosition(_position);
  if (has_light_ && light_) {
    vector3_c offset = light_offset_;
    offset.RotateByEuler(orientation_);
    // The turned offset is subtracted: lights of stored objects were placed by this rule.
    light_->SetPosition(_position - offset);
  }
  if (following_collision_model_) {
    // Only the translation row is replaced, so the collision model keeps its rotation.
    matrix4x3_c transform = following_collision_model_->GetTransform();
    transform[3][0] = _position.x;
    transform[3][1] = _position.y;
    transform[3][2] = _position.z;
    following_collision_model_->SetTransform(transform);
  }
  // Mounts are parts of an aggregate, so with any other kind of model there is nothing to carry.
  if (!dynamic_cast<aggregate_c*>(GetModel())) return;
  for (const attachment_t& attachment : attachments_) {
    if (!attachment.object || !attachment.mount) continue;
    const matrix4x3_c& mount = attachment.mount->GetMatrix();
    matrix4x3_c placed = mount;
    // Shifting by the part's negated position before applying the mount puts that part, not the
    // child's origin, on the mount. With the part at (0, 1, 0), the child's origin ends up one
    // unit down the mount's own y axis.
    if (attachment.part) {
      matrix4x3_c shift;
      shift.MakeTranslation(vector3_c() - attachment.part->GetPosition());
      placed = shift * mount;
    }
    // This call runs the same steps for the child, so chains of attachments follow along.
    // Attachments must not form a ring, or the calls would never end.
    attachment.object->SetPosition(placed.GetTranslation());
    attachment.object->SetOrientation(euler_c(mount));
  }
}

// Sets speed_factor_ from the gap between the leader's rear and this object's front, taken at the
// z ends of their boxes. Without both models the factor stays as it was.
void game_object_c::KeepConvoyDistance(game_object_c* _leader, float _distance) {
  null_object_c* own_model = GetModel();
  null_object_c* leader_model = _leader ? _leader->GetModel() : nullptr;
  if (!own_model || !leader_model) return;
  world_systems_c* systems = GetWorldSystems();
  const float dt = systems ? systems->GetApplicationFrameTime() : 0.0f;
  const vector3_c rear = vector3_c(0.0f, 0.0f, leader_model->GetBoundingBox().GetMin().z) * leader_model->GetMatrix();
  const vector3_c front = vector3_c(0.0f, 0.0f, own_model->GetBoundingBox().GetMax().z) * own_model->GetMatrix();
  const vector3_c gap_vector = front - rear;
  const float gap = gap_vector.Length();
  // The gap vector points from the leader to this object, so a positive product means that the
  // velocity leads away from the leader.
  const float moving_away = FastUnit(velocity_).Dot(FastUnit(gap_vector));
  float f = speed_factor_;
  if (gap < _distance) {
    // Too close: the factor sinks by 0.2 a second but stays within 0.8 to 1.0, and below 70
    // percent of the distance it becomes 0. For a distance of 20, a gap of 15 slows the object and
    // a gap of 13 stops it.
    f = std::max(std::min(f - 0.2f * dt, 1.0f), 0.8f);
    if (gap < 0.7f * _distance) f = 0.0f;
  } else {
    // Far enough: the factor climbs by 0.2 a second from at least 1.0 up to 1.2, so a stopped
    // object resumes at once. An object heading away from the leader is held at 0 instead.
    f = std::max(f + 0.2f * dt, 1.0f);
    if (moving_away > 0.0f) f = 0.0f;
    f = std::min(f, 1.2f);
  }
  speed_factor_ = f;
}

// A global ground level, once set, replaces the ray test and gives flat ground. Otherwise a ray
// looks for the ground under the object; if it finds none, the last height and normal remain.
void game_object_c::ProbeGround() {
  const float level_height = GetGlobalGroundLevel();
  if (level_height != k_ground_level_unset) {
    ground_height_ = level_height;
    ground_normal_ = vector3_c(0.0f, 1.0f, 0.0f);
    return;
  }
  world_level_c* level = GetWorldLevel();
  scene_c* scene = level ? level->GetMainScene() : nullptr;
  if (!scene) return;
  null_object_c* model = GetModel();
  const uint32_t kept = model ? model->GetFlags(k_render_drawn | k_render_ray_test) : 0;
  // The ray must not find the object itself.
  if (model) model->SetVisible(true, false);
  // The ray starts one unit up, so ground level with the object or slightly above it is still
  // found. It therefore reaches 99 units below the position.
  const ray_t ray(position_ + vector3_c(0.0f, 1.0f, 0.0f), vector3_c(0.0f, -1.0f, 0.0f));
  hit_t hit;
  if (scene->RayTest(&hit, ray, true, true, k_ground_ray_length)) {
    ground_height_ = (ray.origin + ray.direction * hit.distance).y;
    ground_normal_ = hit.normal;
  }
  if (model) {
    // Both bits are cleared before the kept ones are set, so a bit that was off before the probe
    // is off again afterwards.
    model->ClearFlags(k_render_drawn | k_render_ray_test);
    model->SetFlags(kept);
  }
}

bool game_object_c::IsInProcessingRange() const {
  const float range = GetSecondDistance();
  // A negative distance stands for no limit.
  if (range < 0.0f) return true;
  world_level_c* level = GetWorldLevel();
  const game_object_c* player = level ? level->GetPlayerObject() : nullptr;
  // Without a player nothing is out of reach.
  if (!player) return true;
  return (position_ - player->GetPosition()).Length() < range;
}

// A negative start means that the clock has not been stamped; the first update stamps it and does
// nothing else. With length 10 and a first update at 50, the end is called on the first update
// past 60. This method doesn't clear countdown_running_, so the call repeats for as long as that
// stays set.
void game_object_c::UpdateCountdown(float _now) {
  if (!countdown_running_) return;
  if (countdown_start_ < 0.0f) {
    countdown_start_ = _now;
    return;
  }
  if (countdown_start_ + countdown_length_ < _now) OnCountdownEnd();
}

// The time left is clamped to the countdown's length, which keeps the result within 0 to 1: with 4
// of 10 seconds left it is 0.6. The length must not be zero.
float game_object_c::GetCountdownProgress(float _now) const {
  const float left = countdown_start_ + countdown_length_ - _now;
  return 1.0f - std::min(std::max(left, 0.0f), countdown_length_) / countdown_length_;
}

// Returns true when the gun may not fire. Heat stays within 0 to 1, rising while firing and
// falling otherwise. A locked gun doesn't cool while the trigger is held, because that path
// returns before the cooling.
bool game_object_c::UpdateOverheating(bool _firing, float _heat_rate, float _cool_rate, float _lock_level,
                                      float _unlock_level, float _frame_time) {
  if (_firing) {
    if (overheat_lock_) return true;
    heat_ = std::min(heat_ + _heat_rate * _frame_time, 1.0f);
    // Above the lock level the lock comes by chance, at roughly one call in five, so the moment
    // varies and depends on how often this is called. The call that sets the lock still allows its
    // shot.
    if (heat_ > _lock_level && RandomInt(0, 1000) > 800) overheat_lock_ = true;
    return false;
  }
  heat_ = std::max(heat_ - _cool_rate * _frame_time, 0.0f);
  // An unlock level below the lock level keeps the gun shut until it has cooled well down.
  if (overheat_lock_ && heat_ < _unlock_level) overheat_lock_ = false;
  return false;
}

void rotor_anim_t::Update() {
  if (!entity) return;
  world_level_c* level = GetWorldLevel();
  elapsed += level ? level->GetFrameTime() : 0.0f;
  if (elapsed < k_rotor_period) return;
  elapsed = 0.0f;
  euler_c rotation = entity->GetRotation();
  if (turn_heading) rotation.heading += step;
  if (turn_pitch) rotation.pitch += step;
  if (turn_bank) rotation.bank += step;
  entity->SetRotation(rotation);
}

// The light is made and configured once. Later calls move it to the object and turn diffuse
// lighting back on, which undoes HideLight.
void game_object_c::CreateLight() {
  if (!has_light_) return;
  if (!light_) {
    // The counter is shared by all objects, so each light gets its own number.
    static uint32_t made = 0;
    char name[32];
    std::snprintf(name, sizeof(name), "objlight_%03u", made++);
    light_ = new light_c(string_c(name));
    world_level_c* level = GetWorldLevel();
    if (level && level->GetMainScene()) level->GetMainScene()->AddLight(light_);
    light_->SetType(k_light_point);
    light_->SetColor(light_color_);
    light_->ClearFlags(k_light_shadows);
    light_->SetFalloffDistance(light_falloff_distance_);
    light_->SetFalloff(true, true);
    light_->SetIntensity(light_intensity_);
  }
  light_->SetPosition(position_);
  light_->AddFlags(k_light_diffuse);
  light_->ClearFlags(k_light_specular);
}

// The light itself is kept, so CreateLight can show it again without building a new one.
void game_object_c::HideLight() {
  if (light_) light_->ClearFlags(k_light_diffuse | k_light_specular);
}

// Shadows need an aggregate with at least one mesh object whose name contains "shadow_", and a
// detail quality above 0. Those parts are hidden from view and serve as shadow casters. The
// resulting shadows_ decides whether Process does anything.
void game_object_c::InitShadows(null_object_c* _model) {
  shadows_ = false;
  auto* aggregate = dynamic_cast<aggregate_c*>(_model);
  if (!_model) return;
  if (aggregate) {
    world_systems_c* systems = GetWorldSystems();
    for (null_object_c* child : aggregate->GetObjects()) {
      auto* geometry = dynamic_cast<geom_object_c*>(child);
      if (!geometry || !strstr(child->GetName().GetData(), "shadow_")) continue;
      shadows_ = systems && systems->GetLodQuality() > 0;
      geometry->SetVisible(false, false);
      if (shadows_)
        geometry->SetFlags(k_render_shadow);
      else
        geometry->ClearFlags(k_render_shadow);
      geometry->SetShadowDepth(k_shadow_depth);
    }
  }
  if (shadows_) _model->SetFlags(k_render_shadow);
}

// Without a model the object gets a cube 20 units wide, so its box is still valid.
void game_object_c::ComputeBoundingBox(null_object_c* _model) {
  if (!_model) {
    SetBoundingBox(bounding_box_c(vector3_c(-10.0f, -10.0f, -10.0f), vector3_c(10.0f, 10.0f, 10.0f)));
    return;
  }
  auto* aggregate = dynamic_cast<aggregate_c*>(_model);
  if (!aggregate) {
    SetBoundingBox(_model->GetBoundingBox());
    return;
  }
  // Parts that are not meshes stand in as a small box at the origin.
  static const bounding_box_c k_marker(vector3_c(-0.1f, -0.1f, -0.1f), vector3_c(0.1f, 0.1f, 0.1f));
  bounding_box_c box;
  for (null_object_c* child : aggregate->GetObjects())
    box.Union(box, dynamic_cast<geom_object_c*>(child) ? child->GetBoundingBox() : k_marker);
  SetBoundingBox(box);
}

// Half the diagonal of the box after turning it by the orientation, so the value can change as the
// object turns. An unturned box of 6 by 0 by 8 gives 5. Any offset of the box from the origin is
// not counted.
float game_object_c::GetBoundingRadius() const {
  bounding_box_c box = local_box_;
  if (!box.IsValid()) return 0.0f;
  box.Transform(matrix4x3_c(orientation_));
  return 0.5f * (box.GetMax() - box.GetMin()).Length();
}

void game_object_c::CreateCollisionObject(geom_object_c* _geometry, uint32_t _key) {
  DestroyCollisionObject(collision_object_);
  // Cleared before the early return below, so the member doesn't keep pointing at the destroyed
  // object.
  collision_object_ = nullptr;
  world_level_c* level = GetWorldLevel();
  collision_system_c* system = level ? level->GetCollisionSystem() : nullptr;
  if (!system || !system->GetContext()) return;
  collision_object_ = new collision_object_c(this);
  collision_object_->Create(_key, _geometry, system->GetContext());
}

// An empty name means that no part is wanted and gives null, while a name that matches nothing
// throws. Case is ignored and the first match wins. AttachObjectToObject relies on this for its
// mount and part.
null_object_c* FindObject(aggregate_c* _aggregate, const char* _name) {
  if (!_aggregate || !_name || !*_name) return nullptr;
  for (null_object_c* object : _aggregate->GetObjects())
    if (CompareNoCase(object->GetName().GetData(), _name) == 0) return object;
  char message[300];
  std::snprintf(message, sizeof(message), "Cannot find object %s!", _name);
  throw std::runtime_error(message);
}

// Follows the same rules as FindObject: null for an empty name, an exception for an unknown one.
bone_c* FindBone(geom_object_c* _object, const char* _name) {
  if (!_object || !_name || !*_name) return nullptr;
  for (uint32_t i = 0; i < _object->GetBoneCount(); ++i) {
    bone_c* bone = _object->GetBoneByIndex(i);
    if (bone && CompareNoCase(bone->GetName().GetData(), _name) == 0) return bone;
  }
  char message[300];
  std::snprintf(message, sizeof(message), "Cannot find bone %s!", _name);
  throw std::runtime_error(message);
}
