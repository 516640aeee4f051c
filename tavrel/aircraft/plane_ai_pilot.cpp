/*
 * Flies an AI aircraft through a list of commands in which the back entry is the current one.
 * Update turns that command into a direction and a speed, works out turn rates in the aircraft's
 * own axes, rotates its frame and writes the new position, velocity and orientation to the owner.
 * Pushing at the back interrupts the current command; pushing at the front queues behind
 * everything else. Finished commands are popped, and an empty list makes the owner give new
 * orders. The waypoint, cruise speed, smoothed roll and avoid_input carry over between updates.
 * Bomb, TakeOff and UncontrolledSpin read the owner's position, so the owner must be set first.
 */
#include "aircraft/plane_ai_pilot.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "aircraft/plane_ai.h"
#include "aircraft/plane_ai_pilot_local.h"
#include "core/random.h"
#include "crt/crt_rand.h"
#include "shell/state_game.h"
#include "world/event_scheduler.h"
#include "z3k/null_object.h"
#include "z3k/ray.h"

pilot_trace_t* g_pilot_trace = nullptr;

namespace {

constexpr float k_probe_height = 10000.0f;
constexpr float k_never_done_distance = 10000.0f;

// Null without a level; callers then act as if there were no ground to hit.
null_object_c* Planet() { return g_current_level ? g_current_level->planet : nullptr; }

float Clamp(float _v, float _lo, float _hi) { return std::min(_hi, std::max(_lo, _v)); }
// _limit must not be negative, or the two bounds would cross.
float Limit(float _v, float _limit) { return Clamp(_v, -_limit, _limit); }
// Zero counts as positive, so the result is never 0 and can safely scale a minimum.
float Sign(float _v) { return _v >= 0.0f ? 1.0f : -1.0f; }

vector3_c Cross(const vector3_c& _a, const vector3_c& _b) {
  vector3_c r;
  r.Cross(_a, _b);
  return r;
}

// _v in the frame's coordinates (times the transposed rotation).
vector3_c ToLocal(const vector3_c& _v, const frame_t& _frame) {
  // Dot products with the axes invert ToWorld only while the axes are unit length and
  // perpendicular, which is why Update normalizes them.
  return vector3_c(_v.Dot(_frame.x), _v.Dot(_frame.y), _v.Dot(_frame.z));
}

vector3_c ToWorld(const vector3_c& _v, const frame_t& _frame) {
  return _frame.x * _v.x + _frame.y * _v.y + _frame.z * _v.z;
}

// Draws made while flying pass through PilotTraced, and the value it returns is the one used; the
// constructor's draws do not.
float RandomDraw(float _a, float _b) { return PilotTraced(RandomRange(_a, _b)); }
int RandDraw() { return int(PilotTraced(float(crt_rand()))); }

}  // namespace

const char* PilotCommandName(int32_t _type) {
  // Indexed by command type: the order must follow the command values, and the spin must stay the
  // last of them.
  static const char* const names[] = {"NOP",   "GOTO",    "TRACE",      "FOLLOW",           "BOMB",
                                      "DODGE", "LANDING", "TAKING_OFF", "UNCONTROLLED_SPIN"};
  return _type >= 0 && _type <= k_pilot_uncontrolled_spin ? names[_type] : "UNDEFINED";
}

frame_t EulerFrame(const euler_c& _orientation) {
  frame_t frame{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  frame.x.RotateByEuler(_orientation);
  frame.y.RotateByEuler(_orientation);
  frame.z.RotateByEuler(_orientation);
  return frame;
}

// Inverse of EulerFrame. Heading and pitch come from the nose axis alone; bank is the angle
// between the actual up axis and that of an unbanked frame with the same nose.
euler_c MatrixToEuler(const frame_t& _frame) {
  const vector3_c& z = _frame.z;
  euler_c e;
  // The arctangent keeps the heading exact near straight ahead, where an arccosine loses it.
  e.heading = std::atan2(z.x, z.z);
  // The clamp keeps a rounding excess such as 1.0000001 from making asin return NaN. A raised nose
  // has negative pitch: z.y = 0.5 gives about -0.52.
  e.pitch = std::asin(Clamp(-z.y, -1.0f, 1.0f));
  // s0 and u0 are the side and up axes the aircraft would have with level wings, so an up axis
  // equal to u0 gives a bank of 0.
  const vector3_c s0 = Cross(vector3_c(0, 1, 0), z).Normalized();
  const vector3_c u0 = Cross(z, s0).Normalized();
  const vector3_c u = ToLocal(_frame.y, frame_t{s0, u0, z});
  e.bank = std::atan2(-u.x, u.y);
  return e;
}

// Random traits make aircraft under the same orders fly differently; follow_offset, for instance,
// spreads out several followers of one leader.
plane_ai_pilot_c::plane_ai_pilot_c() {
  probe_index = crt_rand() % 40;
  follow_offset.x = RandomRange(-50.0f, 50.0f);
  follow_offset.y = RandomRange(-10.0f, 10.0f);
  follow_offset.z = RandomRange(-50.0f, 50.0f);
  noise_phase[2] = Random() * 256.0f;
  noise_phase[1] = Random() * 256.0f;
  noise_phase[0] = Random() * 256.0f;
  trace_distance = RandomRange(40.0f, 120.0f);
  detect_radius = RandomRange(500.0f, 900.0f);
  lose_radius = detect_radius + 200.0f;
  lead_bias = RandomRange(0.0f, 0.5f);
}

// Stamina shows in the flying: at 1, Trace leads by an extra 0.5 seconds and the roll gain rises
// to 30, as negated_stamina passes the -0.95 test in Update. This replaces the random lead_bias.
void plane_ai_pilot_c::SetStamina(float _stamina) {
  negated_stamina = -_stamina;
  lead_bias = 0.5f * _stamina;
}

// Sends no event itself; the next Update finds the list empty and asks for orders.
void plane_ai_pilot_c::Reset() { commands.clear(); }

// Returns a copy, so whoever changes the list must fetch the command again, as Update does after
// Dodge and GoTo. An empty list gives a default command.
ai_pilot_command_t plane_ai_pilot_c::GetCurrentCommand() const {
  return commands.empty() ? ai_pilot_command_t() : commands.back();
}

void plane_ai_pilot_c::SetCurrentCommandPoint(const vector3_c& _point) {
  if (!commands.empty()) commands.back().point = _point;
}

void plane_ai_pilot_c::SendToOwner(int32_t _code) const {
  if (!owner_) return;
  event_t event;
  event.code = _code;
  owner_->OnEvent(event);
}

void plane_ai_pilot_c::PopCommand() {
  if (commands.empty()) return;
  commands.pop_back();
  // The owner's handler runs inside this call and may already have pushed new commands when
  // PopCommand returns. Popping an empty list sends nothing.
  if (commands.empty()) SendToOwner(k_event_need_some_orders);
}

// Takes over at once and leaves the interrupted command beneath it; new_command makes the next
// Update check the way for obstacles.
void plane_ai_pilot_c::GoTo(const vector3_c& _point) {
  vector3_c p = _point;
  KeepAboveGround(p, k_goto_clearance);
  commands.push_back({k_pilot_goto, p, object_ref_t()});
  new_command = 1;
}

// Queued to be flown after everything already in the list, so the current command and new_command
// are left alone.
void plane_ai_pilot_c::PushFrontGoTo(const vector3_c& _point) {
  vector3_c p = _point;
  KeepAboveGround(p, k_goto_clearance);
  commands.push_front({k_pilot_goto, p, object_ref_t()});
}

void plane_ai_pilot_c::Trace(game_object_c* _object) {
  commands.push_back({k_pilot_trace, vector3_c(), object_ref_t(_object)});
}

void plane_ai_pilot_c::Follow(game_object_c* _object) {
  commands.push_back({k_pilot_follow, vector3_c(), object_ref_t(_object)});
}

// At most one dodge is kept, so repeated obstacles do not stack up. Points above 1000 are lowered
// by 100, so 1050 becomes 950.
void plane_ai_pilot_c::Dodge(vector3_c _point) {
  commands.remove_if([](const ai_pilot_command_t& _c) { return _c.type == k_pilot_dodge; });
  if (_point.y > 1000.0f) _point.y -= 100.0f;
  // Setting the waypoint directly makes the aircraft turn to the new point at once, without
  // waiting for the waypoint to drift there in Update.
  waypoint = _point;
  commands.push_back({k_pilot_dodge, _point, object_ref_t()});
  new_command = 1;
}

// As each push goes to the front, the calls stand in the order of flight: approach 50 above the
// target, bomb, then leave to a point 150 beyond and 150 up. The direction is that from the
// position at the time of the order.
void plane_ai_pilot_c::Bomb(const vector3_c& _point) {
  vector3_c d = _point - owner_->GetPosition();
  d.y = 0.0f;
  d.Normalize();
  PushFrontGoTo(_point + vector3_c(0.0f, 50.0f, 0.0f));
  commands.push_front({k_pilot_bomb, _point, object_ref_t()});
  PushFrontGoTo(_point + d * 150.0f + vector3_c(0.0f, 150.0f, 0.0f));
}

// For a touch-down at the origin and a roll end at (0, 0, 400), the approach point is (0, 60,
// -200); the touch-down and the roll end follow as two landing commands.
void plane_ai_pilot_c::Land(const vector3_c& _touch_down, const vector3_c& _roll_end) {
  const vector3_c d = (_roll_end - _touch_down).Normalized();
  PushFrontGoTo(_touch_down - d * 200.0f + vector3_c(0.0f, 60.0f, 0.0f));
  commands.push_front({k_pilot_landing, _touch_down, object_ref_t()});
  commands.push_front({k_pilot_landing, _roll_end, object_ref_t()});
}

void plane_ai_pilot_c::TakeOff(const vector3_c& _point) {
  // The ground run starts from rest; Update then raises cruise_speed by 2.5 per second while
  // taking off.
  cruise_speed = 0.0f;
  const vector3_c d = (_point - owner_->GetPosition()).Normalized();
  commands.push_front({k_pilot_taking_off, _point, object_ref_t()});
  PushFrontGoTo(_point + d * 100.0f + vector3_c(0.0f, 60.0f, 0.0f));
}

// IsCommandDone has no case for the spin, so it goes on until another command covers it or the
// list is cleared.
void plane_ai_pilot_c::UncontrolledSpin() {
  waypoint = owner_->GetPosition();
  commands.push_back({k_pilot_uncontrolled_spin, vector3_c(), object_ref_t()});
}

void plane_ai_pilot_c::Stop() {
  smoothed_roll = 0.0f;
  avoid_input[0] = avoid_input[1] = avoid_input[2] = 0.0f;
  cruise_speed = 0.0f;
}

// Adds a kick to the inputs that Update applies within the curvable limit and lets decay, so a
// strong jolt is not sharper at first but lasts longer.
void plane_ai_pilot_c::Jolt(float _strength) {
  avoid_input[k_pitch] += RandomDraw(2.0f, 4.0f) * _strength;
  const float yaw_sign = (RandDraw() & 1) ? 1.0f : -1.0f;
  avoid_input[k_yaw] += yaw_sign * RandomDraw(0.5f, 0.7f) * _strength;
  const float roll_sign = (RandDraw() & 1) ? 1.0f : -1.0f;
  avoid_input[k_roll] += roll_sign * RandomDraw(4.0f, 6.0f) * _strength;
}

// Raises the point to the ground height plus the clearance and tells whether it had to. A hit 9700
// below the probe height means ground at 300; with a clearance of 20, a point at 310 moves to 320
// and one at 400 stays.
bool plane_ai_pilot_c::KeepAboveGround(vector3_c& _point, float _clearance) const {
  null_object_c* planet = Planet();
  if (!planet) return false;
  hit_t hit;
  hit.Reset();
  const ray_t ray(vector3_c(_point.x, k_probe_height, _point.z), vector3_c(0.0f, -1.0f, 0.0f));
  if (!planet->RayTest(hit, ray, true, true, FLT_MAX)) return false;
  const float g = k_probe_height - hit.distance + _clearance;
  if (g < _point.y) return false;
  _point.y = g;
  return true;
}

// The ray runs on past _end, and the path counts as clear when the hit lies farther than _end:
// with an end 100 away and a hit at 150 it is clear. The outputs are filled for any hit, so they
// mean an obstacle only when the result is false.
bool plane_ai_pilot_c::IsPathClear(const vector3_c& _start, const vector3_c& _end, vector3_c* _hit_point,
                                   vector3_c* _hit_normal) const {
  null_object_c* planet = Planet();
  if (!planet) return true;
  const vector3_c d = (_end - _start).Normalized();
  hit_t hit;
  hit.Reset();
  if (!planet->RayTest(hit, ray_t(_start, d), true, true, FLT_MAX)) return true;
  if (_hit_normal) *_hit_normal = hit.normal;
  if (_hit_point) *_hit_point = _start + d * hit.distance;
  return (_end - _start).Length() < hit.distance;
}

bool plane_ai_pilot_c::IsGoodBombingPosition(const vector3_c& _target) const {
  // The fall time below ignores vertical speed, so it holds only for fairly level flight.
  if (std::fabs(owner_->GetOrientation().pitch) > 0.5f) return false;
  const vector3_c& p = owner_->GetPosition();
  const vector3_c& v = owner_->GetVelocity();
  // Time of free fall, the root of 2h/g with g = 9.81: from 100 above the target about 4.5
  // seconds. Below the target the root is NaN, and the comparisons at the end then give false.
  const float t = std::sqrt((p.y - _target.y) * 0.20387359f);
  const vector3_c horizontal(v.x, 0.0f, v.z);
  const vector3_c impact(p.x + v.x * t, _target.y, p.z + v.z * t);
  const vector3_c miss = _target - impact;
  // A negative dot product means that the bomb would come down past the target along the flight
  // path, and by less than 100.
  return miss.Length() < 100.0f && miss.Dot(horizontal.Normalized()) < 0.0f;
}

// Called after the aircraft has been moved, so _frame has to be the newly turned one to match the
// owner's position.
bool plane_ai_pilot_c::IsCommandDone(const ai_pilot_command_t& _command, const frame_t& _frame) const {
  const vector3_c& position = owner_->GetPosition();
  const vector3_c offset = _command.point - position;
  const float distance = offset.Length();
  switch (_command.type) {
    case k_pilot_nop:
      return true;
    case k_pilot_goto:
      if (distance < 16.0f) return true;
      if (distance >= k_never_done_distance) return false;
      // Also done when the point lies within about 37 degrees of straight above the aircraft,
      // where it would have to loop to reach it.
      return offset.Normalized().Dot(_frame.y) > 0.8f;
    case k_pilot_trace: {
      const game_object_c* object = _command.object.Get();
      return !object || object->IsDestroyed();
    }
    case k_pilot_follow: {
      const game_object_c* object = _command.object.Get();
      // A leader slower than 10 ends the following, since the follower cannot fly that slowly
      // beside it for long.
      return !object || object->IsDestroyed() || object->GetVelocity().Length() < 10.0f;
    }
    case k_pilot_bomb: {
      const vector3_c horizontal(offset.x, 0.0f, offset.z);
      // The point has passed behind when its offset points backwards in the aircraft's frame.
      return horizontal.Length() < 50.0f && offset.Dot(_frame.z) < 0.0f;
    }
    case k_pilot_dodge:
      return distance < 30.0f;
    case k_pilot_landing:
      return distance < 5.0f || owner_->game_object_c::GetSpeed() < 0.1f;
    case k_pilot_taking_off:
      return owner_->GetHeightAboveGround() > 10.0f;
    default:
      return false;
  }
}

void plane_ai_pilot_c::Update(float _dt) {
  if (!owner_) return;
  const float dt = std::min(_dt, 1.0f);
  // The wrap keeps the phases within the range the constructor draws from and stops them from
  // growing until small steps are lost in rounding.
  for (float& phase : noise_phase) phase = std::fmod(phase + dt, 256.0f);
  ai_pilot_command_t cmd = GetCurrentCommand();
  if (cmd.type == k_pilot_nop) {
    // Without a command the aircraft is not moved in this step, and the request is repeated at
    // each Update until a command arrives.
    SendToOwner(k_event_need_some_orders);
    return;
  }
  game_object_plane_ai_c& owner = *owner_;
  // The frame before the turn. Directions are converted into it below, and step 11 builds its
  // small rotations in it, so it must not change in between.
  const frame_t m = EulerFrame(owner.GetOrientation());
  vector3_c position = owner.GetPosition();
  const float speed = owner.game_object_c::GetSpeed();
  const float min_speed = owner.GetMinSpeed();
  const float max_speed = owner.GetMaxSpeed();
  const float height = owner.GetHeightAboveGround();
  const float c = curvable;

  // 3. A fresh command first looks at the way ahead and the way to its point.
  if (new_command && cmd.type != k_pilot_uncontrolled_spin) {
    // A landing heads for the ground on purpose, so the check for obstacles would turn it away.
    if (cmd.type != k_pilot_landing) {
      const vector3_c n = position + m.z * 100.0f;
      const vector3_c q = position + (cmd.point - position).Normalized() * 100.0f;
      vector3_c hit;
      const bool ahead_clear = IsPathClear(position, n, &hit);
      const bool way_clear = IsPathClear(position, q, &hit);
      if (!ahead_clear || !way_clear) {
        Dodge(hit + vector3_c(0.0f, 50.0f, 0.0f));
        cmd = GetCurrentCommand();
      }
    }
    // Dodge has set the flag again; clearing it here keeps the detour itself from being checked at
    // the next step.
    new_command = 0;
  }

  // 4.
  float s = cruise_speed;
  vector3_c d = (cmd.point - position).Normalized();
  bool no_steering = false;

  // 5. Stalling nose up: a detour through a random point beside the way.
  if (m.z.y > 0.75f && speed < 0.4f * max_speed + 2.0f && d.Dot(m.z) > 0.965f) {
    const float l = (position - cmd.point).Length();
    const float up = RandomDraw(-2.0f * l, 2.0f * l);
    const float side = RandomDraw(-2.0f * l, 2.0f * l);
    const vector3_c detour = (position + cmd.point) * 0.5f + m.y * up + m.x * side;
    // Both legs must be clear. Otherwise the aircraft carries on, and the next step tries another
    // random point.
    if (IsPathClear(position, detour) && IsPathClear(detour, cmd.point)) {
      if (cmd.type == k_pilot_dodge)
        SetCurrentCommandPoint(detour);
      else
        Dodge(detour);
      new_command = 0;
      cmd = GetCurrentCommand();
    }
  }

  // 6. The waypoint chases the command's point.
  if (cmd.type != k_pilot_trace && cmd.type != k_pilot_follow && cmd.type != k_pilot_landing) {
    // Taken before the waypoint moves, so the aircraft steers for where it was at the end of the
    // last step.
    d = (waypoint - position).Normalized();
    vector3_c e = cmd.point - waypoint;
    const float gap = e.Length();
    if (gap > 1000.0f) {
      waypoint = cmd.point;
    } else {
      // The waypoint moves at up to 100 per second and eases in at the end: a gap of 500 closes at
      // 100 per second, a gap of 40 at 40. This turns a sudden change of goal into a gradual one.
      if (gap > 100.0f) e = e.Normalized() * 100.0f;
      waypoint += e * dt;
    }
  }

  // 7.
  switch (cmd.type) {
    case k_pilot_goto:
    case k_pilot_dodge:
    case k_pilot_uncontrolled_spin:
      s = max_speed;
      break;
    case k_pilot_taking_off:
      no_steering = true;
      break;
    case k_pilot_landing:
      // Slows down with height: at 60 above ground 0.7 of the cruise speed, at touch-down 0.4.
      s = (height * 0.005f + 0.4f) * cruise_speed;
      no_steering = height < 4.0f;
      break;
    case k_pilot_bomb:
      // Keeps the aim 50 above the target, the height of the approach point set by Bomb.
      d = (waypoint + vector3_c(0.0f, 50.0f, 0.0f) - position).Normalized();
      break;
    case k_pilot_trace: {
      const game_object_c* target = cmd.object.Get();
      // A target that is gone leaves the direction as it was; IsCommandDone then pops the command
      // at the end of this step.
      if (!target) break;
      const vector3_c& tp = target->GetPosition();
      const vector3_c& tv = target->GetVelocity();
      const float r = (tp - position).Length();
      // Leads the target by r / 300 seconds plus lead_bias: at a distance of 300 and a bias of
      // 0.25, by 1.25 seconds of its motion.
      waypoint = tp + tv * (r * 0.0033333334f + lead_bias);
      d = (waypoint - position).Normalized();
      const float target_speed = tv.Length();
      if (d.Dot(m.z) > 0.0f) {
        // The speed is matched to the target at trace_distance and rises beyond it: with a
        // distance of 80, a target 130 away is chased at 3 times v, within the limits of the
        // clamp.
        const float v = target_speed > min_speed ? target_speed : min_speed;
        if (v <= 0.4f * cruise_speed)
          s = cruise_speed;
        else
          s = Clamp(((r - trace_distance) * 0.04f + 1.0f) * v, 0.4f * cruise_speed, cruise_speed);
      } else if (0.4f * cruise_speed > target_speed && r < 100.0f) {
        // A slow target just overflown: fly on and come back.
        vector3_c ahead(m.z.x, 0.0f, m.z.z);
        // The trace stays beneath this point and resumes once it is reached. The break skips
        // SetCurrentCommandPoint, which would otherwise overwrite the new point with the target's
        // position.
        GoTo(position + ahead.Normalized() * 200.0f);
        cmd = GetCurrentCommand();
        break;
      }
      // Gives the obstacle check and the stall detour of the next step a point to work with, since
      // Trace pushes none.
      SetCurrentCommandPoint(tp);
      no_steering = r < 20.0f;
      break;
    }
    case k_pilot_follow: {
      const game_object_c* target = cmd.object.Get();
      if (!target) break;
      waypoint = target->GetPosition() + follow_offset;
      const float r = (position - waypoint).Length();
      d = (waypoint - position).Normalized();
      // Within 200 the follower takes the leader's speed; farther off it keeps to its cruise
      // speed. If the spot is already behind, it slows by another 4 and lets the leader catch up.
      if (r < 200.0f) s = target->GetVelocity().Length();
      if (d.Dot(m.z) < 0.0f) s = Clamp(s - 4.0f, 0.4f * cruise_speed, cruise_speed);
      SetCurrentCommandPoint(waypoint);
      no_steering = r < 20.0f;
      break;
    }
    default:
      break;
  }

  // 8. Turn commands in the aircraft's frame.
  const vector3_c dl = ToLocal(d, m);
  const vector3_c ul = ToLocal(vector3_c(0.0f, 1.0f, 0.0f), m);
  const float abeam = dl.x * dl.x + dl.y * dl.y;
  // Grows with the turn still needed: 0 for a goal dead ahead, 1 abeam, 2 dead astern.
  const float q = dl.z >= 0.0f ? abeam : 2.0f - abeam;
  float bank_gain = 0.4f, turn_share = q, yaw_gain = 0.9f;
  // Near the ground, levelling the wings gains weight over turning: at a height of 25 the turn
  // share is halved and bank_gain is 5, at 0 they are 0 and 10.
  if (height < 50.0f) {
    turn_share = q * 0.02f * height;
    bank_gain = 10.0f - 0.2f * height;
    if (cmd.type == k_pilot_landing || cmd.type == k_pilot_bomb) yaw_gain = 2.0f;
  }
  float pitch = dl.y * c * 1.2f;
  // ul.x is 0 with level wings, so the first term rolls the aircraft level and the second banks it
  // towards the goal.
  float roll = (ul.x * bank_gain + dl.x) * c * 4.0f;
  float yaw = yaw_gain * c * dl.x;
  const float noise_gain = 0.5f + turn_share;
  float roll_gain = turn_share;
  switch (cmd.type) {
    case k_pilot_uncontrolled_spin: {
      const float t = std::min(1.0f, (1.0f - m.z.z) * 0.5f);
      yaw = (-ul.x >= 0.0f ? 1.54f : -1.54f) * c * (1.0f - t) + t * -ul.x;
      // Takes its sign from the roll already under way, so the spin does not reverse.
      roll = (smoothed_roll >= 0.0f ? 5.0f : -5.0f) * (1.0f - t);
      pitch = c * (1.0f - t) + t * -ul.y;
      roll_gain = 1.0f;
      break;
    }
    case k_pilot_landing:
      if (std::fabs(roll) < 0.5f && ul.y < 0.5f) {
        roll = roll + (1.0f - 2.0f * std::fabs(roll)) * ul.x;
        roll_gain = 2.0f;
      }
      break;
    case k_pilot_trace:
    case k_pilot_dodge:
    case k_pilot_goto:
      roll_gain = negated_stamina <= -0.95f ? 30.0f : 8.0f;
      break;
    default:
      break;
  }
  roll *= roll_gain;
  // Lifts weak roll commands to a minimum that has an effect: 0.05 becomes 0.2, while anything up
  // to 0.02 is left alone so that level flight does not twitch.
  if (std::fabs(roll) > 0.02f && std::fabs(roll) < 0.2f) roll = Sign(roll) * 0.2f;
  roll = Limit(roll, 3.0f * c);
  pitch = Limit(pitch, 2.0f * c);
  // Clears the steering only. Turbulence, jolts and the pull towards level added below still act.
  if (no_steering) yaw = pitch = roll = 0.0f;

  // 9. Turbulence, or the ground run's own inputs.
  if (cmd.type != k_pilot_landing && cmd.type != k_pilot_taking_off) {
    // One sample moves all three axes in fixed proportion, and more strongly in a hard turn
    // through noise_gain.
    const float n = PilotTraced(Noise1Octaves(noise_phase[0], 3));
    pitch += 0.6f * n * noise_gain;
    yaw += 0.3f * n * noise_gain;
    roll += n * noise_gain;
  } else {
    // Drops what is left of any jolt, so that nothing but the ground run's own pitch reaches the
    // controls.
    avoid_input[0] = avoid_input[1] = avoid_input[2] = 0.0f;
    if (cmd.type == k_pilot_taking_off) {
      // Positive pitch lifts the nose, here once the speed passes 1.5 times min_speed. Before that
      // the nose is pressed down harder the faster it rolls: -0.26 at a speed of 40.
      if (speed > 1.5f * min_speed)
        avoid_input[k_pitch] = 1.0f;
      else if (speed > 5.0f)
        avoid_input[k_pitch] = -0.0065f * speed;
    }
  }

  // 10.
  smoothed_roll += (roll - smoothed_roll) * (1.0f - std::exp2(-8.0f * dt));

  // 11. Turn the frame by small rotations in its own coordinates.
  vector3_c x(1, 0, 0), y(0, 1, 0), z(0, 0, 1);
  // Besides the steering, the nose drifts towards the lowered wing, so a bank alone already turns
  // the aircraft.
  z += x * ((Limit(avoid_input[k_yaw], c) + yaw - 0.2f * ul.x) * dt * 0.8f);
  // Within about 2.6 degrees of the goal a direct correction takes over, and stamina sets how
  // quickly it closes the rest.
  const bool fine_aim = (cmd.type == k_pilot_goto || cmd.type == k_pilot_trace) && dl.Dot(z) > 0.999f;
  const float aim_gain = owner.GetStamina() * 5.0f * dt;
  if (fine_aim) z += x * (dl.x * aim_gain);
  // Each small rotation tilts one axis only, so the others are rebuilt by cross products to stay
  // perpendicular before the next one: yaw, then pitch, then roll.
  x = Cross(y, z);
  // The term with ul pulls the nose up in a bank, which tightens the turn.
  y -= z * ((Limit(avoid_input[k_pitch], c) + 0.25f * std::fabs(ul.Dot(x)) + pitch) * dt);
  if (fine_aim) y -= z * (dl.y * aim_gain);
  z = Cross(x, y);
  y += x * ((Limit(avoid_input[k_roll], c) + smoothed_roll) * dt);
  x = Cross(y, z);
  x.Normalize();
  y.Normalize();
  z.Normalize();
  const frame_t turned{ToWorld(x, m), ToWorld(y, m), ToWorld(z, m)};

  // 12. Speed.
  float e = Clamp((0.7f - 0.4f * turned.z.y) * max_speed - cruise_speed, -1.0f, 1.0f);
  if (cmd.type == k_pilot_landing && height < 2.0f) e = -2.5f;
  if (cmd.type == k_pilot_taking_off) e = 2.5f;
  cruise_speed = Clamp(cruise_speed + e * dt, 0.0f, max_speed);
  // dt is at most 1, so the speed closes in on s without overshooting it.
  float v = std::min(speed + (s - speed) * dt, max_speed);
  float drift = 0.0f;
  if (cmd.type != k_pilot_landing && cmd.type != k_pilot_taking_off) {
    // In the air the speed is held at min_speed or more; landing and take-off are exempt, as they
    // must be able to stand still.
    v = std::max(v, min_speed);
    cruise_speed = std::max(cruise_speed, min_speed);
    if (cmd.type == k_pilot_uncontrolled_spin) drift = 3.0f;
  } else if (v < min_speed) {
    // Too slow to fly, the aircraft sinks: 10 below min_speed gives 4.8 per second.
    drift = std::min(3.0f, -0.38f * (min_speed - v) - 1.0f);
  }

  // 13. Place the aircraft.
  position.y += drift * dt;
  // Raises a banked aircraft by up to 7 per second when it lies on its side, against the height
  // lost in a turn.
  const vector3_c lift = vector3_c(0.0f, 7.0f, 0.0f) * std::fabs(ul.Dot(turned.x));
  owner.SetPosition(position + (turned.z * v + lift) * dt);
  owner.SetVelocity(turned.z * v);
  owner.SetOrientation(MatrixToEuler(turned));
  // The guns aim from where the aircraft now is.
  owner.UpdateWeaponSlotNodes();

  // 14.
  const float decay = std::exp2(-5.0f * dt);
  // Halves the inputs every 0.2 seconds whatever the step length, as powers of two multiply up to
  // the same total.
  for (float& input : avoid_input) input *= decay;

  // 15, 16.
  if (IsCommandDone(cmd, turned)) {
    // Enemies in range are announced again for the next command.
    enemy_classes.clear();
    PopCommand();
    // Set after the pop, so that the next command is checked for obstacles even if it was pushed
    // without the flag, as Trace and the front pushes do.
    new_command = 1;
    return;
  }
  // Sent at every step on which the position is good, not just once, so the owner has to cope with
  // repeats.
  if (cmd.type == k_pilot_bomb && IsGoodBombingPosition(waypoint)) SendToOwner(k_event_good_bombing_position);
}
