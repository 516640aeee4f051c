// The pilot of the first AI aircraft: a stack of flight commands (go to, trace, follow, bomb, dodge, land, take off,
// spin down) flown once a frame by turning the aircraft's frame in small steps and placing it directly, and the
// checks of the terrain ahead and the aircraft around it, which feed its avoidance inputs.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <vector>

#include "core/euler.h"
#include "core/vector.h"
#include "units/object_ref.h"

class game_object_c;
class game_object_plane_ai_c;

enum ai_pilot_command_e : int32_t {
  k_pilot_nop = 0,
  k_pilot_goto,
  k_pilot_trace,
  k_pilot_follow,
  k_pilot_bomb,
  k_pilot_dodge,
  k_pilot_landing,
  k_pilot_taking_off,
  k_pilot_uncontrolled_spin,
};

// "UNDEFINED" for a value outside the list.
const char* PilotCommandName(int32_t _type);

struct ai_pilot_command_t {
  int32_t type = k_pilot_nop;
  vector3_c point;
  object_ref_t object;
};

// The rows of a rotation: side X, up Y, forward Z, in world coordinates.
struct frame_t {
  vector3_c x, y, z;
};

class plane_ai_pilot_c {
 public:
  // Avoidance input indices.
  enum { k_pitch = 0, k_yaw = 1, k_roll = 2 };
  static constexpr float k_goto_clearance = 50.0f;

  // Draws its random fields; see the field list.
  plane_ai_pilot_c();

  void SetOwner(game_object_plane_ai_c* _owner) { owner_ = _owner; }
  void SetCurvable(float _curvable) { curvable = _curvable; }
  void SetStamina(float _stamina);
  void Reset();
  ai_pilot_command_t GetCurrentCommand() const;
  int32_t GetCurrentCommandType() const { return commands.empty() ? int32_t(k_pilot_nop) : commands.back().type; }
  void SetCurrentCommandPoint(const vector3_c& _point);
  // An empty stack then asks the owner for orders at once.
  void PopCommand();

  void GoTo(const vector3_c& _point);
  void PushFrontGoTo(const vector3_c& _point);
  void Trace(game_object_c* _object);
  void Follow(game_object_c* _object);
  // Replaces any earlier dodge.
  void Dodge(vector3_c _point);
  void Bomb(const vector3_c& _point);
  void Land(const vector3_c& _touch_down, const vector3_c& _roll_end);
  void TakeOff(const vector3_c& _point);
  void UncontrolledSpin();
  void Stop();
  void Jolt(float _strength);

  // Raises the point to _clearance above the planet; false without a planet or when it is high enough already.
  bool KeepAboveGround(vector3_c& _point, float _clearance) const;
  // False when the planet lies between the two points; the outputs are then the hit.
  bool IsPathClear(const vector3_c& _start, const vector3_c& _end, vector3_c* _hit_point = nullptr,
                   vector3_c* _hit_normal = nullptr) const;
  bool IsGoodBombingPosition(const vector3_c& _target) const;

  // One frame of flight.
  void Update(float _dt);

  // Surroundings checks; true when they changed the avoidance inputs.
  bool ProbeRay(int32_t _index, const frame_t& _frame, float* _distance) const;
  bool CheckTerrain();
  bool CheckPlanes();

  const std::list<ai_pilot_command_t>& GetCommands() const { return commands; }
  game_object_plane_ai_c* GetOwner() const { return owner_; }

  // Fields in the order they are drawn and kept; the tests read them.
  std::list<ai_pilot_command_t> commands;  // the back is the top
  // Keyed by object id: never iterated for a result.
  std::map<int32_t, int32_t> enemy_classes;
  std::vector<game_object_c*> enemies;
  float avoid_input[3] = {0.0f, 0.0f, 0.0f};
  float noise_phase[3] = {0.0f, 0.0f, 0.0f};
  vector3_c waypoint;
  vector3_c follow_offset;
  uint8_t new_command = 0;
  uint8_t terrain_clear = 1;
  int32_t probe_index = 0;
  float smoothed_roll = 0.0f;
  float curvable = 1.0f;
  float cruise_speed = 8.0f;
  float lose_radius = 0.0f;
  float detect_radius = 0.0f;
  float negated_stamina = -1.0f;
  float trace_distance = 0.0f;
  float lead_bias = 0.0f;

 private:
  bool IsCommandDone(const ai_pilot_command_t& _command, const frame_t& _frame) const;
  void SendToOwner(int32_t _code) const;

  game_object_plane_ai_c* owner_ = nullptr;
};

// The rotation of heading, pitch and bank as rows.
frame_t EulerFrame(const euler_c& _orientation);
// Heading and pitch of the forward row, bank of the up row about it.
euler_c MatrixToEuler(const frame_t& _frame);
