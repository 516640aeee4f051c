// The pilot's surroundings checks: probe rays onto the planet ahead, and the aircraft and enemies in a cube around.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "aircraft/plane_ai.h"
#include "aircraft/plane_ai_pilot.h"
#include "shell/state_game.h"
#include "units/weapon.h"
#include "world/event_scheduler.h"
#include "world/gom.h"
#include "world/gom_profiler_block.h"
#include "world/octree.h"
#include "world/world_level.h"
#include "z3k/null_object.h"
#include "z3k/ray.h"

namespace {

// One row of the probe table. The ray runs along forward + up * Y + side * X before normalizing,
// so up and side are slopes against the forward row and not angles. CheckTerrain multiplies yaw
// and pitch by speed over distance.
struct probe_t {
  float up, side;       // shares of the ray direction
  float yaw, pitch;     // avoidance responses
};

// The outer initializer order is up, side, yaw, pitch. The second row, for example, looks down and
// to negative side, and answers a hit with +1 yaw and +1 pitch.
constexpr probe_t k_probes[] = {
    {-0.1f, 0.0f, 1.0f, 0.0f},   {-0.3f, -0.5f, 1.0f, 1.0f}, {0.3f, -0.5f, -1.0f, 1.0f}, {0.3f, 0.5f, -1.0f, -1.0f},
    {-0.3f, 0.5f, 1.0f, -1.0f}, {0.0f, -0.5f, 0.0f, 1.0f},  {0.0f, 0.5f, 0.0f, -1.0f},
};
// Must equal the number of rows above: it bounds the index in ProbeRay and the loop and
// wrap-around in CheckTerrain, so a larger value would read past the table.
constexpr int32_t k_probe_count = 7;
constexpr float k_near_plane = 40.0f;
constexpr float k_push_above = 22.5f;
constexpr float k_push_left = 12.325f;

}  // namespace

// An index outside the table leaves both slopes at 0 and so probes straight ahead. The owner must
// be set, as it is used unchecked here; CheckTerrain tests it first. The distance is written even
// when the result is false.
bool plane_ai_pilot_c::ProbeRay(int32_t _index, const frame_t& _frame, float* _distance) const {
  float up = 0.0f, side = 0.0f;
  if (_index >= 0 && _index < k_probe_count) {
    up = k_probes[_index].up;
    side = k_probes[_index].side;
  }
  const vector3_c d = (_frame.z + _frame.y * up + _frame.x * side).Normalized();
  hit_t hit;
  hit.Reset();
  if (null_object_c* planet = g_current_level ? g_current_level->planet : nullptr)
    planet->RayTest(hit, ray_t(owner_->GetPosition() + d, d), true, true, FLT_MAX);
  *_distance = hit.distance;
  // The reach grows with speed: at speed 8 a hit counts between 1 and 32 units, both ends
  // excluded.
  return hit.distance > 1.0f && hit.distance < 4.0f * owner_->game_object_c::GetSpeed();
}

// While terrain_clear is set, a call casts one ray, which keeps the usual cost low. A hit clears
// the flag and goes on to the full sweep in the same call, and later calls skip the single ray
// until a sweep finds nothing.
bool plane_ai_pilot_c::CheckTerrain() {
  if (!owner_) return false;
  const frame_t m = EulerFrame(owner_->GetOrientation());
  float distance = 0.0f;
  if (terrain_clear) {
    probe_index = (probe_index + 1) % k_probe_count;
    if (!ProbeRay(probe_index, m, &distance)) return false;
    terrain_clear = 0;
  }
  // With a command still flagged as new, the sweep is skipped, so its responses are not added a
  // second time.
  if (new_command) return !terrain_clear;
  const float speed = owner_->game_object_c::GetSpeed();
  bool found = false;
  for (int32_t i = 0; i < k_probe_count; ++i) {
    if (!ProbeRay(i, m, &distance)) continue;
    found = true;
    // The floor of 20 limits the response close to the ground: at speed 8, a hit at 10 units gives
    // 0.4, the same as at 20, and one at 32 gives 0.25.
    const float k = speed / std::max(distance, 20.0f);
    new_command = 1;
    avoid_input[k_pitch] += k * k_probes[i].pitch;
    avoid_input[k_yaw] += 3.5f * k * k_probes[i].yaw;
    // Roll has no per-probe sign: hits on either side lower it, and several hits add up.
    avoid_input[k_roll] -= 2.4f * k;
  }
  terrain_clear = !found;
  return found;
}

// Takes its candidates from a cube reaching lose_radius along each axis. Close aircraft add to the
// avoidance inputs; enemies are listed for the secondary weapon and may raise events. The enemies
// list is rebuilt per call, while enemy_classes lasts between calls so that changes can be
// noticed.
bool plane_ai_pilot_c::CheckPlanes() {
  if (!owner_) return false;
  const frame_t m = EulerFrame(owner_->GetOrientation());
  bool result = false;
  gom_profiler_block_t block("Check planes");
  const vector3_c& position = owner_->GetPosition();
  const vector3_c reach(lose_radius, lose_radius, lose_radius);
  std::vector<game_object_c*> candidates;
  candidates.reserve(128);
  world_level_c* level = GetWorldLevel();
  gom_c* manager = level ? level->GetObjectManager() : nullptr;
  if (octree_c* octree = manager ? manager->GetOctree() : nullptr) {
    const bounding_box_c box(position - reach, position + reach);
    octree->Query(box, candidates, nullptr);
  }
  enemies.clear();
  block.End();
  gom_profiler_block_t testcolls("Testcolls");
  for (game_object_c* other : candidates) {
    if (other == owner_) continue;
    const ai_pilot_command_t cmd = GetCurrentCommand();
    const vector3_c offset = other->GetPosition() - position;
    const float r = offset.Length();
    const vector3_c n = offset.Normalized();
    // The -0.2 limit also takes in aircraft beside the owner and up to about 11.5 degrees behind
    // abeam.
    if (r < k_near_plane && n.Dot(m.z) > -0.2f) {
      const float u = n.Dot(m.y);
      // The push is strongest when the other is level with the owner and fades to 0 straight above
      // or below: u = 0.5 gives -11.25, u = -0.5 gives +11.25.
      const float lift = k_push_above * (1.0f - std::fabs(u));
      avoid_input[k_pitch] += u < 0.0f ? lift : -lift;
      const float s = n.Dot(m.x);
      // The sides are unequal, and s = 0 takes the negative branch, so an aircraft dead ahead
      // still gets the full -22.5 instead of no push.
      const float push = (s >= 0.0f ? -k_push_above : k_push_left) * (1.0f - std::fabs(s));
      avoid_input[k_yaw] += push;
      avoid_input[k_roll] += push;
      result = true;
    }
    if (other->GetEnergyLoss() < 1.0f && owner_->IsEnemy(other)) {
      enemies.push_back(other);
      // Class 0 is possible because the cube's corners lie about 1.73 times lose_radius away.
      const int32_t distance_class = r <= detect_radius ? 2 : r <= lose_radius ? 1 : 0;
      // A new entry starts at 0, so an enemy first met inside detect_radius is reported at once.
      // After that, only a change into class 2 reports it again.
      int32_t& stored = enemy_classes[other->GetObjectId()];
      const int32_t previous = stored;
      stored = distance_class;
      event_t event;
      event.value = r;
      event.sender = other;
      if (previous != 2 && distance_class == 2) {
        event.code = k_event_enemy_detected;
        owner_->OnEvent(event);
      } else if (distance_class == 0 && cmd.type == k_pilot_trace && cmd.object.Get() == other) {
        event.code = k_event_enemy_lost;
        owner_->OnEvent(event);
      }
    }
  }
  testcolls.End();
  if (weapon_c* secondary = owner_->GetSecondaryWeapon())
    secondary->SelectTargets(enemies, level ? level->GetLevelTime() : 0.0f);
  return result;
}
