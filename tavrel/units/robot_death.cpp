// A robot's death: the explosion, the destroyed model, and the ragdoll thrown or the debris made of the model.
#include <algorithm>
#include <iostream>
#include <stdexcept>

#include "core/random.h"
#include "units/robot.h"
#include "units/robot_ragdoll.h"
#include "world/effect_params.h"
#include "world/effect_spawner.h"
#include "world/world_level.h"
#include "world/world_systems.h"
#include "z3k/null_object.h"

void robot_c::AgonyEnter() {
  // Saved before the velocity is cleared, because SetModelState further down still needs it to
  // throw the debris.
  velocity_at_death_ = velocity_;
  SetVelocity(vector3_c());
  smoothed_acceleration_ = vector3_c();
  world_level_c* level = GetWorldLevel();
  effect_spawner_c* spawner = level ? level->GetEffectSpawner() : nullptr;
  if (!explosion_sounds_.empty()) {
    const int32_t last = int32_t(explosion_sounds_.size()) - 1;
    // The cap keeps the index inside the list even if the upper bound were exceeded.
    const int32_t i = std::min(RandomInt(0, last), last);
    PlayAt(explosion_sounds_[size_t(i)]);
  }
  if (const effect_params_t* effect = FindEffectParams(explosion_effects_, nullptr))
    if (spawner) spawner->SpawnExplosion(*effect, GetPosition(), vector3_c());
  if (turn_to_player_)
    if (game_object_c* player = level ? level->GetPlayerObject() : nullptr) {
      vector3_c towards = player->GetPosition() - GetPosition();
      // Without the height difference the robot turns in heading alone and does not tilt towards a
      // higher or lower player.
      towards.y = 0.0f;
      SetOrientation(euler_c(euler_c(towards).heading, 0.0f, 0.0f));
    }
  // Must follow the turn towards the player: the destroyed model and the ragdoll both take over
  // the orientation of this moment.
  SetModelState(1);
  ReleaseWeapons();
  // Not through Kill: the robot stays in the manager with its destroyed model.
  OnKill();
}

void robot_c::SetModelState(int32_t _state) {
  // Repeating a state does nothing, so a second call with 1 neither builds another ragdoll nor
  // spawns more debris.
  if (_state == model_state_) return;
  model_state_ = _state;
  const int32_t count = int32_t(destroyed_model_files_.size());
  // With three files i is at most 2. With none it is at most -1, and the count check below keeps
  // it from being used as an index.
  const int32_t i = std::min(RandomInt(0, count - 1), count - 1);
  string_c file;
  if (_state == 0)
    file = geometry_model_file_;
  else if (count > 0)
    file = destroyed_model_files_[size_t(i)];
  world_level_c* level = GetWorldLevel();
  world_systems_c* systems = GetWorldSystems();
  // The old model goes even when no new file is found; model_ then stays null and the debris step
  // is skipped.
  if (model_) {
    if (level) level->RemoveFromMainScene(model_);
    if (systems) systems->ReleaseResource(model_);
    model_ = nullptr;
  }
  if (!file.IsEmpty() && systems) {
    model_ = systems->GetObject(file.GetData(), true);
    if (model_) {
      if (level) level->AddToMainScene(model_);
      model_->SetVisible(true, _state == 0);
      model_->SetPosition(GetPosition());
      model_->SetRotation(GetOrientation());
      model_->SetEntityFlag(k_entity_quaternion, false);
    }
  }
  if (_state != 0) {
    try {
      ragdoll_.Build(ragdoll_file_.GetData(), ragdoll_object_name_.GetData(),
                     GetPosition() + vector3_c(0.0f, 0.1f, 0.0f), GetOrientation());
    } catch (const std::exception& error) {
      // A broken ragdoll file must not end the game: the robot dies without one.
      std::cerr << "Robot " << GetName().GetData() << ": " << error.what() << '\n';
    }
    if (ragdoll_.GetVisualObject()) ThrowRagdoll(ragdoll_, hit_direction_);
  }
  // Debris is the alternative to a ragdoll: it is made when no ragdoll object exists, including
  // after a failed build. Below a speed of 0.1 the factor passed is 0, otherwise 1. Clearing
  // model_ afterwards leaves the model to the debris.
  if (!no_physics_ && _state == 1 && !ragdoll_.GetVisualObject() && model_) {
    SpawnDebris(model_, velocity_at_death_.Length() >= 0.1f ? 1.0f : 0.0f, velocity_at_death_);
    model_ = nullptr;
  }
}
