// The cannon on the move (walk path, hovering, rolling by itself, wheels, dust below) and its artillery: the ground
// marker, the shells in flight to it and the casings thrown out of the gun.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

#include "core/matrix.h"
#include "core/random.h"
#include "core/vector_functions.h"
#include "level/walk_path.h"
#include "shell/game_systems.h"
#include "shell/state_game.h"
#include "steering/fractal_noise.h"
#include "units/user_cannon.h"
#include "world/effect_spawner.h"
#include "world/world_level.h"
#include "world/world_systems.h"
#include "z3k/aggregate.h"
#include "z3k/ray.h"
#include "z3k/scene.h"

namespace {

constexpr float k_pi = 3.14159265358979323846f;
// The longest an impact effect stays on show.
constexpr float k_max_impact_effect_time = 10.0f;

vector3_c Cross(const vector3_c& _a, const vector3_c& _b) {
  vector3_c r;
  r.Cross(_a, _b);
  return r;
}

float FrameTime() {
  world_level_c* level = GetWorldLevel();
  return level ? level->GetFrameTime() : 0.0f;
}

float LevelTime() {
  world_level_c* level = GetWorldLevel();
  return level ? level->GetLevelTime() : 0.0f;
}

void ShowTime(entity_c* _object, float _now, float _t) {
  if (_object) SetAnimationStartRecursive(_object, _now - _t);
}

// The rows are side, up and forward, the same layout the code reads back from a model's matrix.
// Nothing is normalized here, so the caller passes unit vectors at right angles to get a pure
// rotation.
matrix3x3_c Frame(const vector3_c& _side, const vector3_c& _up, const vector3_c& _forward) {
  matrix3x3_c m;
  const vector3_c rows[3] = {_side, _up, _forward};
  for (int i = 0; i < 3; ++i) {
    m[i][0] = rows[i].x;
    m[i][1] = rows[i].y;
    m[i][2] = rows[i].z;
  }
  return m;
}

}  // namespace

// A null path ends the following, since Process tests walk_path_. The cannon is first put at the
// very start; _start_offset, in the units of the path length, takes effect with the next
// FollowPath.
void user_cannon_c::SetWalkPath(walk_path_c* _path, bool _keep_height, float _start_offset) {
  keep_path_height_ = _keep_height;
  walk_path_ = _path;
  path_distance_ = 0.0f;
  path_start_offset_ = _start_offset;
  if (walk_path_) PlaceOnPath(walk_path_, 0.0f);
}

// Needs a path, which Process checks. The place is a share of the length: an offset of 20 and a
// distance of 30 on a path of 200 give 0.25.
void user_cannon_c::FollowPath(float _dt) {
  const float length = walk_path_->path_length;
  // A path without length is over as soon as it starts.
  float fraction = length > 0.0f ? (path_start_offset_ + path_distance_) / length : 2.0f;
  if (fraction > 1.0f) {
    // The script hears of the end once, through a function named after this object, while the
    // cannon stays placed at the last point.
    if (!path_finished_) {
      path_finished_ = true;
      CallScriptFunction(*this, std::string("OnPathFinished") + GetName().GetData(), {double(GetObjectId())});
    }
    fraction = 1.0f;
  } else if (fraction < 0.0f) {
    fraction = 0.0f;
  }
  PlaceOnPath(walk_path_, fraction);
  // The distance grows after the placing, so it shows on the next frame. A cannon without energy
  // stays where it is.
  if (energy_loss_ < 1.0f) path_distance_ += move_speed_ * _dt * speed_factor_ * path_speed_multiplier_;
}

void user_cannon_c::PlaceOnPath(walk_path_c* _path, float _fraction) {
  if (!_path) return;
  const float dt = FrameTime(), t = LevelTime();
  vector3_c p0, p1;
  _path->GetPosition(p0, _fraction);
  // k is the share of the path covered in a second, and the second point lies 0.3 seconds ahead:
  // speed 10 on a length of 200 gives 0.05 and a look ahead of 0.015, or 3 units. The minimum
  // speed of 0.1 keeps the two points apart when the cannon stands.
  const float k = _path->path_length > 0.0f ? std::max(move_speed_, 0.1f) / _path->path_length : 0.0f;
  _path->GetPosition(p1, _fraction + 0.3f * k);
  vector3_c direction = p1 - p0;
  if (heli_like_) {
    // The first use takes the direction as it is, so there is no swing from an unset value. After
    // that the heading chases the path: at a frame of 0.02 it closes a tenth of the gap.
    if (!look_ahead_valid_) {
      look_ahead_ = direction;
      look_ahead_valid_ = true;
    } else {
      look_ahead_ += (direction - look_ahead_) * (dt * 5.0f);
    }
    direction = look_ahead_;
  }
  vector3_c forward = Normalized(vector3_c(direction.x, 0.0f, direction.z));
  // Standing still on the path: keep facing where the cannon faces.
  if (forward.LengthSquared() == 0.0f)
    forward = vector3_c(std::sin(GetOrientation().heading), 0.0f, std::cos(GetOrientation().heading));
  const vector3_c up(0.0f, 1.0f, 0.0f);
  const matrix3x3_c frame = Frame(Cross(up, forward), up, forward);
  float wh = 0.0f, wp = 0.0f, wb = 0.0f;
  if (heli_like_) {
    const float full = max_move_speed_ != 0.0f ? max_move_speed_ : 1.0f;
    // The tilt aims at 45 degrees times the missing share of the speed: at 10 of a full 20, with
    // 20 as the target, that is 22.5. It changes sign when slowing down and settles to 0 at the
    // target speed.
    hover_pitch_ += ((target_move_speed_ - move_speed_) / full * 45.0f - hover_pitch_) * dt * 0.3f;
    heading_offset_ += (target_heading_offset_ - heading_offset_) * dt * 0.5f;
    const float change = steadiness_rate_ * dt;
    // This is the strength of the sway. It falls towards 0 while shots are being fired and comes
    // back to 1 afterwards, so the gun hangs calmer during a burst.
    steadiness_ = shots_fired_ ? std::max(steadiness_ - change, 0.0f) : std::min(steadiness_ + change, 1.0f);
    wh = FractalNoise(1, t * 0.4f) * steadiness_ * 0.5f;
    wp = FractalNoise(1, t) * steadiness_ * 0.5f;
    wb = FractalNoise(1, t * 0.5f) * steadiness_ * 0.5f;
  }
  const matrix3x3_c hover(euler_c((wh + heading_offset_) * k_degrees, (wp + hover_pitch_) * k_degrees, wb));
  // The tilt is applied first, in the cannon's own axes, and the path frame then turns the result
  // to face along the path. Swapped, the cannon would tilt about the world's axes.
  const euler_c orientation(hover * frame);
  if (!keep_path_height_) {
    // The new point is stored before the probe, so that the ground height belongs to it and not to
    // last frame's place.
    StorePosition(p0);
    ProbeGround();
    p0.y = ground_height_;
  }
  SetPosition(p0);
  if (camera_noise_object_) {
    const float s = path_finished_ ? 0.0f : move_speed_;
    euler_c rotation = camera_noise_object_->GetRotation();
    rotation.pitch = s * 0.01f * FractalNoise(3, t);
    rotation.bank = s * 0.01f * FractalNoise(3, t * 0.5f);
    camera_noise_object_->SetRotation(rotation);
  }
  SetOrientation(orientation);
  if (model_) model_->UpdateTransform();
}

// The step is the model's forward row times _dt, so the length of that row sets the pace;
// move_speed_ plays no part.
void user_cannon_c::MoveSelfPropelled(float _dt) {
  if (!model_) return;
  model_->UpdateTransform();
  const matrix4x3_c& m = model_->GetMatrix();
  SetPosition(GetPosition() + vector3_c(m[2][0], m[2][1], m[2][2]) * _dt);
}

void user_cannon_c::TurnWheels(float _dt) {
  if (!model_) return;
  if (!rolling_wheels_.empty() || !steering_wheels_.empty()) {
    model_->UpdateTransform();
    // The last position seen from the model is as far from the origin as the cannon has travelled
    // since, which gives the distance without regard to direction.
    const float d = (last_position_ * model_->GetInverseMatrix()).Length();
    if (wheel_radius_ > 0.0f)
      for (null_object_c* wheel : rolling_wheels_) {
        euler_c rotation = wheel->GetRotation();
        rotation.pitch = std::fmod(rotation.pitch + d / (wheel_radius_ * 2.0f * k_pi) * k_pi, 2.0f * k_pi);
        wheel->SetRotation(rotation);
      }
    // Without time passing there is no turn rate to show.
    if (_dt > 0.0f)
      for (null_object_c* wheel : steering_wheels_) {
        euler_c rotation = wheel->GetRotation();
        // The steering angle is half the turn rate: a heading that goes from 0.1 to 0.102 in 0.02
        // seconds turns at 0.1 a second and sets the wheels to 0.05.
        rotation.heading = -(last_model_heading_ - model_->GetRotation().heading) / _dt * 0.5f;
        wheel->SetRotation(rotation);
      }
  }
  // Stored last, after the wheels have read the old values, and also without any wheels, so the
  // next difference covers one frame.
  last_position_ = GetPosition();
  last_model_heading_ = model_->GetRotation().heading;
}

void user_cannon_c::UpdateDust() {
  if (!dust_object_) return;
  ProbeGround();
  // The dust thins out with height: 6 units above the ground dissolve it by 0.4, and from 15 on by
  // the full 1.
  const float h = std::min(std::fabs(GetPosition().y - ground_height_) / 15.0f, 1.0f);
  dust_object_->SetPosition(vector3_c(GetPosition().x, ground_height_, GetPosition().z));
  if (auto* aggregate = dynamic_cast<aggregate_c*>(dust_object_))
    for (null_object_c* object : aggregate->GetObjects()) object->SetDissolve(h);
}

void user_cannon_c::UpdateArtillery(float _time, float _dt) {
  // Held within 0 and 1 so that a long frame lands on the stick position instead of overshooting
  // it.
  const float step = std::min(std::max(_dt, 0.0f), 1.0f);
  const bool alive = energy_loss_ < 1.0f;
  if (horiz_null_ && alive) {
    aim_h_art_ += (ActionValue(k_left) - aim_h_art_) * step;
    euler_c rotation = horiz_null_->GetRotation();
    rotation.heading = aim_h_art_ * 0.4f;
    horiz_null_->SetRotation(rotation);
  }
  // -1 means that no shoot animation has a time to show. The first entry is the clock for all of
  // them: the others show its time from before this frame's step, as it does itself. At its end it
  // stays there until OnShot rewinds it.
  float prev = -1.0f;
  if (!shoot_anims_.empty() && shoot_anims_[0].current >= 0.0f) {
    shoot_anim_t& first = shoot_anims_[0];
    prev = first.current;
    first.current = std::min(first.current + _dt, first.end);
    ShowTime(first.object, _time, prev);
  }
  if (vert_anim_ && alive) {
    const float v = InvertY() ? ActionValue(k_up) : -ActionValue(k_up);
    aim_v_art_ += (v - aim_v_art_) * step;
    // Maps the aim from -1..1 onto the animation's start and end: with 0 and 2, an aim of 0 shows
    // time 1.
    ShowTime(vert_anim_, _time, vert_anim_s_ + (aim_v_art_ + 1.0f) * 0.5f * (vert_anim_e_ - vert_anim_s_));
  }
  if (prev >= 0.0f)
    for (size_t i = 1; i < shoot_anims_.size(); ++i) ShowTime(shoot_anims_[i].object, _time, prev);
  world_level_c* level = GetWorldLevel();
  scene_c* scene = level ? level->GetMainScene() : nullptr;
  if (marker_ && model_ && scene) {
    model_->UpdateTransform();
    const matrix4x3_c& m = model_->GetMatrix();
    const vector3_c forward = Normalized(vector3_c(m[2][0], m[2][1], m[2][2]));
    const vector3_c side = Normalized(vector3_c(m[0][0], m[0][1], m[0][2]));
    // The stick moves the marker around a point ahead of the cannon: with a distance of 100 and a
    // radius of 30, a vertical aim of 0.5 puts it 115 ahead.
    const vector3_c p = GetPosition() + forward * (aim_v_art_ * marker_radius_ + marker_distance_) +
                        side * (aim_h_art_ * marker_radius_);
    const ray_t ray(vector3_c(p.x, p.y + 1000.0f, p.z), vector3_c(0.0f, -1.0f, 0.0f));
    hit_t hit;
    // The ray falls from 1000 above the aimed point. When it hits nothing, the marker and
    // marker_position_ keep their last place, and shots still go there.
    if (scene->RayTest(&hit, ray, true, true, FLT_MAX)) {
      const vector3_c h = ray.origin + ray.direction * hit.distance;
      const vector3_c& n = hit.normal;
      // Lays the marker flat on the surface: on level ground the x axis crossed with the normal
      // gives the z axis as forward, and the side comes out as x again.
      const vector3_c marker_forward = Cross(vector3_c(1.0f, 0.0f, 0.0f), n);
      marker_->SetPosition(h);
      marker_->SetRotation(euler_c(Frame(Cross(n, marker_forward), n, marker_forward)));
      marker_position_ = h;
    }
  }
  for (size_t i = 0; i < pending_impacts_.size();) {
    pending_impact_t& impact = pending_impacts_[i];
    impact.time_left -= _dt;
    if (impact.time_left > 0.0f) {
      ++i;
      continue;
    }
    // Copied because erasing ends the reference. The entry is gone before Explode runs, and i
    // stays put since the next entry has moved into its place.
    const pending_impact_t landed = impact;
    pending_impacts_.erase(pending_impacts_.begin() + std::ptrdiff_t(i));
    Explode(landed, _time);
  }
  ReleaseImpactEffects(_time);
}

void user_cannon_c::Explode(const pending_impact_t& _impact, float _time) {
  world_level_c* level = GetWorldLevel();
  world_systems_c* systems = GetWorldSystems();
  if (!impact_effect_name_.IsEmpty() && systems && level) {
    null_object_c* effect = nullptr;
    try {
      // An effect that cannot be loaded costs only the picture; the sound and the damage still
      // follow.
      effect = systems->GetObject(impact_effect_name_.GetData(), true);
    } catch (const std::exception&) {
      effect = nullptr;
    }
    if (effect) {
      // Pooled and given back when its animation has run: one object per shot would fill the scene.
      float duration = k_max_impact_effect_time;
      // An effect that is a scene stays for its own length, cut to 10 seconds; any other object
      // stays for the full 10.
      if (auto* scene = dynamic_cast<scene_c*>(effect))
        duration = std::min(std::max(scene->GetTimeEnd() - scene->GetTimeStart(), 0.0f), duration);
      effect->SetPosition(_impact.point);
      SetAnimationStartRecursive(effect, _time);
      level->AddToMainScene(effect);
      impact_effects_.push_back({effect, _time + duration});
    }
  }
  if (effect_spawner_c* spawner = level ? level->GetEffectSpawner() : nullptr)
    spawner->PlaySound(*impact_sound_.Find(nullptr), _impact.point, vector3_c());
  if (damage_radius_ > 0.0f) ApplyAreaDamage(_impact.point, this, damage_radius_, damage_, {});
}

// A negative _time releases each effect whatever its expiry. An effect leaves the main scene
// before it goes back to the pool that Explode took it from.
void user_cannon_c::ReleaseImpactEffects(float _time) {
  world_level_c* level = GetWorldLevel();
  world_systems_c* systems = GetWorldSystems();
  for (size_t i = 0; i < impact_effects_.size();) {
    if (_time >= 0.0f && impact_effects_[i].expiry > _time) {
      ++i;
      continue;
    }
    if (level) level->RemoveFromMainScene(impact_effects_[i].object);
    if (systems) systems->ReleaseResource(impact_effects_[i].object);
    impact_effects_.erase(impact_effects_.begin() + std::ptrdiff_t(i));
  }
}

// Position and velocity are kept in the space of casing_origin_, so casings in flight move and
// turn along with the gun. The cannon owns these clones: when one expires, or there is no origin,
// it leaves the scene first and is then deleted.
void user_cannon_c::UpdateCasings(float _time, float _dt) {
  if (casing_origin_) casing_origin_->Update();
  world_level_c* level = GetWorldLevel();
  for (size_t i = 0; i < casings_.size();) {
    shell_casing_t& casing = casings_[i];
    if (casing.expiry > _time && casing_origin_) {
      casing.position += casing.velocity * _dt;
      const matrix4x3_c& m = casing_origin_->GetMatrix();
      casing.object->SetPosition(casing.position * m);
      casing.object->SetRotation(euler_c(m));
      // Gravity is added after the move, so the first step uses the launch velocity alone.
      casing.velocity += vector3_c(0.0f, -9.81f, 0.0f) * _dt;
      ++i;
      continue;
    }
    if (level) level->RemoveFromMainScene(casing.object);
    delete casing.object;
    casings_.erase(casings_.begin() + std::ptrdiff_t(i));
  }
}

void user_cannon_c::EjectCasings(float _time) {
  world_level_c* level = GetWorldLevel();
  // The first two models, one casing each; a single model throws one.
  const float speeds[2] = {2.0f, 1.0f};
  for (size_t i = 0; i < casing_models_.size() && i < 2; ++i) {
    shell_casing_t casing;
    // A clone per casing leaves the model free for the next shot; UpdateCasings deletes it after 3
    // seconds.
    casing.object = casing_models_[i]->Clone();
    casing.velocity = vector3_c(speeds[i], RandomRange(-0.3f, 0.3f), 0.0f);
    casing.expiry = _time + 3.0f;
    if (level) level->AddToMainScene(casing.object);
    casings_.push_back(casing);
  }
}
