// Target markers around targets on screen and arrows at the border for the others, and the lock-on frame.
#include <cmath>

#include "audio/sound_system.h"
#include "hud/hud.h"
#include "hud/hud_systems.h"
#include "world/class_id.h"
#include "world/game_object.h"
#include "world/gom.h"
#include "z3k/camera.h"
#include "z3k/renderer.h"
#include "z3k/scene.h"

namespace {

// Measured on the plane at depth 30, where the screen reaches 12 to each side and 9 up and down.
constexpr float k_lock_distance = 0.4f;
// Frame time that must add up near the sight before the lock is complete.
constexpr float k_lock_seconds = 3.0f;

// The projection the renderer's target gives a camera, with the scene's clip distances.
void Project(camera_c* _camera, const scene_c* _scene) {
  renderer_c* renderer = hud_systems::Renderer();
  if (!renderer || !_camera) return;
  _camera->SetProjection(renderer->GetTargetWidth(), renderer->GetTargetHeight(), renderer->GetDisplayAspect(),
                         _scene ? _scene->GetNearClip() : 1.0f, _scene ? _scene->GetFarClip() : FLT_MAX);
}

bool StartsWithNoCase(const string_c& _text, const char* _prefix) {
  const char* text = _text.GetData();
  // A text shorter than the prefix fails at its terminator. The casts matter because tolower is
  // undefined for negative char values.
  for (; *_prefix; ++_prefix, ++text)
    if (!*text || std::tolower(uint8_t(*text)) != std::tolower(uint8_t(*_prefix))) return false;
  return true;
}

}  // namespace

// Id 0 stands for no object. The downcast is made only after IsGameObject, since the manager hands
// out the basic class.
game_object_c* hud_c::ObjectOfId(int32_t _id) const {
  state_game_c* level = hud_systems::Level();
  gom_c* manager = level ? level->GetObjectManager() : nullptr;
  if (!manager || !_id) return nullptr;
  basic_game_object_c* object = manager->GetGameObject(_id);
  return object && object->IsGameObject() ? static_cast<game_object_c*>(object) : nullptr;
}

// The id is looked up anew on each call, so no pointer to the target is held between frames.
game_object_c* hud_c::GetLockedTarget() const { return ObjectOfId(locked_target_); }

// Hides the markers of all living targets, so that afterwards only those PlaceTargetMarker handles
// are seen. It also hides the clone a target leaves behind when it crosses the screen border and
// changes frame.
void hud_c::ResetTargetMarkers() {
  for (auto& frame : frames_) {
    auto& instances = frame.second.instances;
    for (auto it = instances.begin(); it != instances.end();) {
      game_object_c* object = ObjectOfId(it->first);
      if (!object || object->IsDead()) {
        // Gone or dead: pooled objects come back under new ids, so this clone would never be used again.
        DropInstance(it->second);
        if (!it->second.in_main_scene) delete it->second.clone;
        // The loop header does not advance, because erase already returns the next entry; the
        // other path steps on by itself.
        it = instances.erase(it);
        continue;
      }
      it->second.clone->SetVisible(false, false);
      ++it;
    }
  }
}

bool hud_c::SetupTargetProjection() {
  camera_c* hud_camera = scene_->GetCamera(0);
  state_game_c* level = hud_systems::Level();
  camera_c* camera = level ? level->GetCamera() : nullptr;
  if (!hud_camera || !camera) return false;
  // The level camera needs its projection before marker_projection_ is built from it.
  Project(camera, level->GetMainScene());
  // World to clip space in one matrix, so each target costs a single multiplication.
  marker_projection_ = Matrix4x3To4x4(camera->GetInverseMatrix()) * camera->GetProjection();
  Project(hud_camera, scene_);
  const matrix4x3_c& m = camera->GetMatrix();
  // Angles along the third row of the camera matrix, given to on-screen markers so that they line
  // up with the view.
  facing_ = euler_c(vector3_c(m.m[2][0], m.m[2][1], m.m[2][2]));
  camera_position_ = m.GetTranslation();
  return true;
}

void hud_c::UpdateTargets(const std::vector<game_object_c*>& _targets, float) {
  if (!SetupTargetProjection()) return;
  for (game_object_c* target : _targets)
    if (target && target->IsDrawn()) PlaceTargetMarker(target);
}

void hud_c::PlaceTargetMarker(game_object_c* _target) {
  if (!show_frames_) return;
  const vector3_c& p = _target->GetPosition();
  const vector4_c c = vector4_c(p.x, p.y, p.z, 1.0f) * marker_projection_;
  // Compared before any divide: with w 10, x and y must lie above -10 and up to 10. A negative w
  // can never pass, so points behind the camera count as off screen.
  const bool on_screen = -c.w < c.x && c.x <= c.w && -c.w < c.y && c.y <= c.w;
  const bool hidden = !on_screen && c.z > c.w;
  // Two frames for each kind: kind 2 uses key 30 for the border arrow and 31 for the marker on
  // screen. A key without a frame leaves the target unmarked.
  const int32_t key = 10 * _target->GetTargetKind() + 10 + (on_screen ? 1 : 0);
  auto frame = frames_.find(key);
  if (frame == frames_.end()) return;

  state_game_c* level = hud_systems::Level();
  // The lookup creates the entry when the target is new to this frame; a null clone then has it
  // filled below.
  hud_frame_t::instance_t& instance = frame->second.instances[_target->GetObjectId()];
  if (!instance.clone) {
    instance.clone = frame->second.prototype->Clone();
    instance.in_main_scene = on_screen;
    if (on_screen) {
      if (level) level->AddToMainScene(instance.clone);
    } else {
      scene_->AddObject(instance.clone);
      // As a child of the HUD camera, the arrow takes the fixed border positions set below
      // relative to that camera.
      instance.clone->SetParent(scene_->GetCamera(0));
    }
    if (auto* aggregate = dynamic_cast<aggregate_c*>(instance.clone)) {
      instance.shield_bar = FindChild(aggregate, "shield");
      instance.energy_bar = FindChild(aggregate, "energy");
    }
  }
  null_object_c* clone = instance.clone;
  // Must come before UpdateMarkerBars, which hides the clone again when the target's energy is
  // gone.
  clone->SetVisible(!hidden, false);
  UpdateMarkerBars(instance, _target, hud_systems::Now());

  if (on_screen) {
    const float d = (p - camera_position_).Length();
    // Growing with distance cancels the perspective, so the marker keeps its apparent size: at
    // distance 100 the scale is 6.
    clone->SetScale(vector3_c(0.06f * d, 0.06f * d, 0.06f * d));
    clone->SetRotation(facing_);
    clone->SetPosition(p);
    return;
  }
  float x = c.x, y = c.y;
  const float length = std::sqrt(x * x + y * y);
  // A target exactly on the view axis has no direction, and dividing by its zero length would give
  // NaN.
  if (length != 0.0f) {
    x /= length;
    y /= length;
  }
  // The larger component picks the border. Clip x 3, y 4 normalises to 0.6, 0.8, so the arrow goes
  // to the top edge at 7.2, 9 and turns by -atan2(0.6, 0.8), about -0.64 radians.
  if (std::fabs(x) <= std::fabs(y)) {
    clone->SetPosition(vector3_c(12.0f * x, y > 0.0f ? 9.0f : -9.0f, 30.0f));
    clone->SetRotation(euler_c(0.0f, 0.0f, y == 0.0f ? 0.0f : -std::atan2(x, y)));
  } else {
    clone->SetPosition(vector3_c(x > 0.0f ? 12.0f : -12.0f, -9.0f * y, 30.0f));
    clone->SetRotation(euler_c(0.0f, 0.0f, y == 0.0f ? 0.0f : -std::atan2(x, -y)));
  }
}

// Looks at direct children only and returns the first match, ignoring case.
null_object_c* hud_c::FindChild(const aggregate_c* _aggregate, const char* _prefix) {
  for (null_object_c* object : _aggregate->GetObjects())
    if (StartsWithNoCase(object->GetName(), _prefix)) return object;
  return nullptr;
}

// Both values are losses, 0 for untouched and 1 for used up, so the bars show one minus the loss:
// a shield loss of 0.25 leaves a bar 0.75 wide.
void hud_c::UpdateMarkerBars(const hud_frame_t::instance_t& _marker, const game_object_c* _target, float _now) {
  const float energy = _target->GetEnergyLoss(), shield = _target->GetShieldLoss();
  if (energy >= 1.0f) {
    _marker.clone->SetVisible(false, false);
    return;
  }
  if (null_object_c* bar = _marker.shield_bar) {
    bar->SetDissolve(0.0f);
    bar->SetVisible(shield < 1.0f, false);
    bar->SetScale(vector3_c(1.0f - shield, 1.0f, 1.0f));
  }
  if (null_object_c* bar = _marker.energy_bar) {
    bar->SetDissolve(0.0f);
    bar->SetVisible(energy < 1.0f, false);
    bar->SetScale(vector3_c(1.0f - energy, 1.0f, 1.0f));
    bar->SetTimeOffset(_now - energy);
  }
}

// The flag is cleared even without a sound, so that the next approach may start it again.
void hud_c::StopLockSound(sound_source_c* _sound, bool& _started) {
  _started = false;
  if (_sound && _sound->IsPlaying()) _sound->Stop();
}

// Picks the living enemy nearest the sight, gathers frame time while it stays close, and sets
// locked_target_ once k_lock_seconds are reached. Sounds and the lock frame follow that progress.
void hud_c::ProcessLockOn() {
  state_game_c* level = hud_systems::Level();
  auto sight_frame = frames_.find(sight_key_);
  camera_c* camera = level ? level->GetCamera() : nullptr;
  gom_c* manager = level ? level->GetObjectManager() : nullptr;
  if (sight_frame == frames_.end() || !camera || !manager) return;
  const vector3_c sight = sight_frame->second.prototype->GetPosition();
  game_object_c* player = level->GetPlayerObject();

  std::vector<game_object_c*> candidates;
  manager->GetGameObjectsOfClass(MakeClassId("aipl"), candidates);
  manager->GetGameObjectsOfClass(MakeClassId("robo"), candidates);
  game_object_c* best = nullptr;
  float best_distance = 0.0f, best_x = 0.0f, best_y = 0.0f;
  for (game_object_c* candidate : candidates) {
    // Without a player nobody can be an enemy, so no candidate remains.
    if (candidate->GetEnergyLoss() >= 1.0f || !player || !candidate->IsEnemy(player)) continue;
    const vector3_c p = candidate->GetPosition() * camera->GetInverseMatrix();
    const vector4_c c = vector4_c(p.x, p.y, p.z, 1.0f) * camera->GetProjection();
    float x = c.x, y = c.y;
    if (c.w != 1.0f) {
      x /= c.w;
      y /= c.w;
    }
    if (c.w < 0.0f) continue;
    const float distance = (vector3_c(4.0f * x, 3.0f * y, 30.0f) - sight).Length();
    if (!best || distance < best_distance) {
      best = candidate;
      best_distance = distance;
      best_x = x;
      best_y = y;
    }
  }

  // Cleared on each pass and set again below only while the lock is complete, so GetLockedTarget
  // gives null during the approach.
  locked_target_ = 0;
  if (!best) {
    lock_frame_->SetVisible(false, false);
    StopLockSound(locking_sound_, locking_sound_started_);
    StopLockSound(locked_sound_, locked_sound_started_);
    return;
  }
  lock_frame_->SetPosition(vector3_c(4.0f * best_x, 3.0f * best_y, 1.0f));
  // With the sight at 0, 0, 30, a target at x 0.03, y 0 lies 0.36 away and counts; at x 0.04 it is
  // 0.48 away and does not.
  if ((sight - vector3_c(12.0f * best_x, 9.0f * best_y, 30.0f)).Length() <= k_lock_distance) {
    lock_timer_ += hud_systems::FrameTime();
    if (!locking_sound_started_) {
      locking_sound_started_ = true;
      if (locking_sound_ && !locking_sound_->IsPlaying()) {
        locking_sound_->SetLooping(true);
        locking_sound_->Play();
        locking_sound_->SetLooping(true);
      }
    }
  } else {
    lock_timer_ = 0.0f;
    StopLockSound(locking_sound_, locking_sound_started_);
    StopLockSound(locked_sound_, locked_sound_started_);
  }
  // Progress of the lock: 1.5 seconds give 0.5, and 1 or more means locked.
  const float r = lock_timer_ * (1.0f / k_lock_seconds);
  if (r >= 1.0f) {
    locked_target_ = best->GetObjectId();
    locked_ = true;
    StopLockSound(locking_sound_, locking_sound_started_);
    // The flag keeps a sound that has played to its end from starting again on each locked frame.
    if (!locked_sound_started_) {
      locked_sound_started_ = true;
      if (locked_sound_ && !locked_sound_->IsPlaying()) locked_sound_->Play();
    }
  } else {
    locked_ = false;
  }
  lock_frame_->SetVisible(true, false);
  // The offset falls behind the clock as the lock proceeds, by 1 second at half progress and 2 at
  // the full lock.
  lock_frame_->SetTimeOffset(hud_systems::Now() - 2.0f * r);
}
