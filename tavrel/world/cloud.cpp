/*
 * Runs a cloud from its set-up to its kill. Initialisation reads the parameters and loads the
 * model once, then places it; Process measures the depth from the camera, and either kills the
 * cloud or lets it drift and sets the dissolve of the model's objects. A kill only hides the
 * model, so a revived cloud can show it again; the destructor takes it out of the scene and
 * releases it.
 */
#include "world/cloud.h"

#include "core/matrix.h"
#include "world/gom.h"
#include "world/param_registry.h"
#include "world/world_level.h"
#include "world/world_systems.h"
#include "z3k/aggregate.h"
#include "z3k/camera.h"

namespace {

// Clouds fade out as the camera comes within this many units of them.
constexpr float k_near_fade = 100.0f;
// The floor of DissolveAt, so no object is set to exactly 0.
constexpr float k_min_dissolve = 0.0001f;
// Seconds a cloud lives on after it was last within its visible depth.
constexpr float k_linger = 3.0f;

float LevelTime() {
  world_level_c* level = GetWorldLevel();
  return level ? level->GetLevelTime() : 0.0f;
}

}  // namespace

basic_game_object_c* CreateCloud(const object_init_t* _init) { return CreateGameObject<cloud_c>(_init); }

cloud_c::~cloud_c() {
  if (!model_) return;
  if (world_level_c* level = GetWorldLevel()) level->RemoveFromMainScene(model_);
  if (world_systems_c* systems = GetWorldSystems()) systems->ReleaseResource(model_);
}

void cloud_c::OnInitFromParams(const object_init_t* _init) {
  game_object_c::OnInitFromParams(_init);
  // A cloud from the pool keeps its model and the values read with it.
  if (!model_) {
    const param_set_c* params = GetParamRegistry().GetParams(_init->class_id, _init->params_id);
    // The near fade is added on top: a "dist" of 900 gives a visible depth of 1000.
    visible_depth_ = params->GetFloat(MakeClassId("dist")) + k_near_fade;
    const char* file_name = params->GetString(MakeClassId("geom"));
    dissolve_start_ = params->GetFloat(MakeClassId("dsst"));
    dissolve_end_ = params->GetFloat(MakeClassId("dsed"));
    wind_direction_ = *params->GetVector(MakeClassId("wdir"));
    wind_speed_ = params->GetFloat(MakeClassId("wspd"));
    world_systems_c* systems = GetWorldSystems();
    model_ = systems ? systems->GetAggregate(file_name, true) : nullptr;
    if (model_)
      if (world_level_c* level = GetWorldLevel()) level->AddToMainScene(model_);
  }
  SetPosition(_init->position);
  SetOrientation(_init->orientation);
  if (model_) {
    model_->SetRotation(_init->orientation);
    // Only the sign of the scale counts here; at 0 or below the visibility stays as it was.
    if (_init->scale > 0.0f) {
      world_systems_c* systems = GetWorldSystems();
      const bool shown = systems && systems->GetLodQuality() > 0;
      model_->SetVisible(shown, shown);
    }
  }
  // Both times start at the present, else a revived cloud could be killed at once for its old
  // last-seen time.
  last_process_time_ = last_seen_time_ = LevelTime();
}

void cloud_c::OnKill() {
  if (model_) model_->SetVisible(false, false);
}

void cloud_c::SetPosition(const vector3_c& _position) {
  game_object_c::SetPosition(_position);
  if (model_) model_->SetPosition(_position);
}

// Near the camera a depth of 25 gives 0.75. Further out, a band from 200 to 600 gives 0.25 at
// depth 300, and depths past the band's end are clamped to 1.
float cloud_c::DissolveAt(float _depth) const {
  float d;
  if (_depth < k_near_fade)
    d = 1.0f - _depth * 0.01f;
  else if (dissolve_end_ == dissolve_start_)
    // No fade band: drawn short of the depth, gone from it.
    d = _depth < dissolve_end_ ? k_min_dissolve : 1.0f;
  else
    d = (_depth - dissolve_start_) / (dissolve_end_ - dissolve_start_);
  if (d < k_min_dissolve) d = k_min_dissolve;
  if (d > 1.0f) d = 1.0f;
  return d;
}

float cloud_c::Process(float _time) {
  world_level_c* level = GetWorldLevel();
  const camera_c* camera = level ? level->GetCamera() : nullptr;
  const vector3_c& at = model_ ? model_->GetPosition() : GetPosition();
  float depth = 0.0f;
  if (camera) {
    // A cloud behind the camera counts as depth 0, which DissolveAt turns into fully dissolved.
    const float z = (at * camera->GetInverseMatrix()).z;
    depth = z < 0.0f ? 0.0f : z;
  }
  last_process_time_ = _time;
  if (depth <= visible_depth_) last_seen_time_ = _time;
  if (last_seen_time_ + k_linger < _time) {
    Kill();
    return 0.0f;
  }
  const float d = DissolveAt(depth);
  const float frame_time = level ? level->GetFrameTime() : 0.0f;
  SetPosition(GetPosition() + wind_direction_ * frame_time * wind_speed_);
  if (model_)
    for (null_object_c* object : model_->GetObjects()) object->SetDissolve(d);
  return 0.0f;
}
