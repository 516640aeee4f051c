/*
 * Starts sounds and visual effects and keeps them until they finish. Both spawn calls first turn
 * down requests that are too far away, then borrow from the resource pools and add to a list.
 * Process, called with the level time, advances both lists, gives back what has ended and tells
 * the owners of ended effects.
 */
#include "world/effect_spawner.h"

#include <cmath>
#include <limits>

#include "audio/decibel.h"
#include "audio/sound_system.h"
#include "core/random.h"
#include "world/effect_params.h"
#include "world/event_scheduler.h"
#include "world/game_object.h"
#include "world/sound_params.h"
#include "world/world_level.h"
#include "world/world_systems.h"
#include "z3k/camera.h"

namespace {

// Effects farther than 400 units need high priority.
constexpr float k_effect_cull_squared = 160000.0f;
// The event an effect's owner receives once the effect's time is over.
constexpr int32_t k_effect_ended = 11;

// The squared distance from the level's camera; without one everything counts as out of reach.
float CameraDistanceSquared(const vector3_c& _position) {
  world_level_c* level = GetWorldLevel();
  const camera_c* camera = level ? level->GetCamera() : nullptr;
  // Infinity fails the distance test of every 3D sound and of effects without high priority; 2D
  // sounds and high priority effects still start.
  if (!camera) return std::numeric_limits<float>::infinity();
  return (camera->GetPosition() - _position).LengthSquared();
}

}  // namespace

effect_spawner_c::effect_spawner_c() : max_sounds_(std::numeric_limits<uint32_t>::max()) {}

effect_spawner_c::~effect_spawner_c() {
  world_systems_c* systems = GetWorldSystems();
  for (sound_source_c* voice : sounds_) {
    // A pooled copy must not go on sounding for its next user.
    if (voice->IsPlaying()) voice->Stop();
    if (systems) systems->ReleaseResourceInstance(voice);
  }
  // Destroying the effects returns their objects to the pool; owners get no event here.
  effects_.clear();
}

// The returned voice stays with the spawner, which releases it in the first Process that finds it
// no longer playing; callers must not use it after that.
sound_source_c* effect_spawner_c::PlaySound(const sound_desc_t& _record, const vector3_c& _position,
                                            const vector3_c& _velocity) {
  world_systems_c* systems = GetWorldSystems();
  if (!systems || !systems->GetSoundSystem() || _record.files.empty()) return nullptr;
  if (sounds_.size() > max_sounds_) return nullptr;
  if (_record.is_3d && !(std::sqrt(CameraDistanceSquared(_position)) < _record.cut_dist)) return nullptr;
  // The check for an empty list above keeps the upper bound from becoming -1.
  const int file = RandomInt(0, int(_record.files.size()) - 1);
  sound_source_c* voice = systems->GetStaticSound(_record.files[size_t(file)].GetData(), _record.priority,
                                                  _record.is_3d ? k_source_3d : 0u, true);
  if (!voice) return nullptr;
  voice->SetDistance(_record.nominal_dist);
  voice->SetPitch(_record.pitch);
  // The record's volume is in decibels, so it becomes a linear gain before the general sound
  // volume scales it.
  voice->SetGain(float(DecibelToGain(_record.volume)) * systems->GetSoundVolume());
  voice->SetPosition(_position);
  voice->SetVelocity(_velocity * _record.doppler_coef);
  sounds_.push_back(voice);
  voice->Play();
  return voice;
}

effect_instance_c* effect_spawner_c::SpawnExplosion(const effect_params_t& _record, const vector3_c& _position,
                                                    const vector3_c& _velocity) {
  if (_record.file.IsEmpty()) return nullptr;
  // Squared distances save the root: at 500 units, 250000 is over the limit and only a high
  // priority effect starts.
  if (CameraDistanceSquared(_position) > k_effect_cull_squared && !_record.high_priority) return nullptr;
  world_systems_c* systems = GetWorldSystems();
  null_object_c* object = systems ? systems->GetObject(_record.file.GetData(), true) : nullptr;
  if (!object) return nullptr;
  effects_.push_back(std::make_unique<effect_instance_c>(object, _position, _velocity, _record));
  return effects_.back().get();
}

void effect_spawner_c::Process(float _time) {
  world_systems_c* systems = GetWorldSystems();
  size_t playing = 0;
  for (sound_source_c* voice : sounds_) {
    voice->Idle();
    // Voices still playing move to the front of the list, and the resize after the loop cuts off
    // the rest.
    if (voice->IsPlaying())
      sounds_[playing++] = voice;
    else if (systems)
      systems->ReleaseResourceInstance(voice);
  }
  sounds_.resize(playing);

  // By index: an owner's OnEvent may spawn further effects.
  size_t kept = 0;
  // The size is read anew each round, so an effect spawned by a handler gets its first Process in
  // this same pass.
  for (size_t i = 0; i < effects_.size(); ++i) {
    if (!effects_[i]->Process(_time)) {
      // Closes the gaps in order: if the second of three effects ends, the third moves into its
      // slot and two remain.
      if (kept != i) effects_[kept] = std::move(effects_[i]);
      ++kept;
      continue;
    }
    // Held in a local, the effect outlives the owner's handler even if a spawn there reallocates
    // the list, and is destroyed right after it.
    std::unique_ptr<effect_instance_c> ended = std::move(effects_[i]);
    if (game_object_c* owner = ended->GetOwner()) owner->OnEvent(event_t{k_effect_ended, 0.0f, nullptr});
  }
  effects_.resize(kept);
}
