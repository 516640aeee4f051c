// Starts and looks after a level's short-lived sounds and visual effects: culls them by the distance to the camera
// and by a limit of simultaneous sounds, updates them once a frame, gives finished sounds back to the pool and
// destroys finished effects, telling their owners.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/vector.h"
#include "world/effect_instance.h"

class sound_source_c;
struct effect_params_t;
struct sound_desc_t;

class effect_spawner_c {
 public:
  effect_spawner_c();
  // Gives every live sound back and destroys every live effect without telling the owners.
  ~effect_spawner_c();
  effect_spawner_c(const effect_spawner_c&) = delete;
  effect_spawner_c& operator=(const effect_spawner_c&) = delete;

  // A new sound is refused while more than _limit are live, so _limit + 1 can run at once.
  void SetMaxSounds(uint32_t _limit) { max_sounds_ = _limit; }
  uint32_t GetMaxSounds() const { return max_sounds_; }

  // A one-shot voice of a file of the record, or null: no sound system, no file, too many sounds, or a 3-D
  // record at its cut distance or farther.
  sound_source_c* PlaySound(const sound_desc_t& _record, const vector3_c& _position, const vector3_c& _velocity);
  // A new effect the spawner keeps, or null: no file, or farther than 400 units without high priority.
  effect_instance_c* SpawnExplosion(const effect_params_t& _record, const vector3_c& _position,
                                    const vector3_c& _velocity);

  // Drops the sounds that stopped and the effects whose time is over at level time _time; an ended effect's owner
  // gets the event {11, 0, 0}.
  void Process(float _time);

  const std::vector<sound_source_c*>& GetSounds() const { return sounds_; }
  const std::vector<std::unique_ptr<effect_instance_c>>& GetEffects() const { return effects_; }

 private:
  std::vector<sound_source_c*> sounds_;
  std::vector<std::unique_ptr<effect_instance_c>> effects_;
  uint32_t max_sounds_;
};
