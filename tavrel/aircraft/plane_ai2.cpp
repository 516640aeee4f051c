#include "aircraft/plane_ai2.h"

#include <cmath>
#include <cstdio>

#include "core/matrix.h"
#include "core/random.h"
#include "core/script_loader.h"
#include "core/vector_functions.h"
#include "world/event_scheduler.h"
#include "world/gom.h"
#include "world/world_level.h"
#include "z3k/aggregate.h"

namespace {

bool IsNonZero(const vector3_c& _v) {
  constexpr float k_zero = 1.1920929e-07f;
  return std::fabs(_v.x) >= k_zero || std::fabs(_v.y) >= k_zero || std::fabs(_v.z) >= k_zero;
}

}  // namespace

basic_game_object_c* CreatePlaneAi2(const object_init_t* _init) {
  return CreateGameObject<game_object_plane_ai2_c>(_init);
}

game_object_plane_ai2_c::game_object_plane_ai2_c()
    : direction_history_(k_direction_history, vector3_c(0.0f, 0.0f, 0.0f)) {
  max_speed_ = 50.0f;
  SetSide(1);
}

game_object_plane_ai2_c::~game_object_plane_ai2_c() = default;

void game_object_plane_ai2_c::CreateResources(const object_init_t* _init) {
  // A pooled aircraft keeps its tracker (and its debug objects) and starts it afresh.
  if (tracker_)
    tracker_->Reset();
  else
    tracker_ = std::make_unique<flight_tracker_c>(this);
  ClearTargets();
  attackers_.clear();
  nearby_.clear();
  nearby_aircraft_.clear();
  known_enemies_.clear();
  max_speed_ = 50.0f;
  max_acceleration_ = 30.0f;
  scanning_radius_ = 600.0f;
  game_object_plane_c::CreateResources(_init);
  ReserveResources(1);
  nearby_.reserve(k_nearby_room);
}

void game_object_plane_ai2_c::ReadParam(const script_command_c& _command, const string_c& _word) {
  game_object_plane_c::ReadParam(_command, _word);
  const char* word = _word.GetData();
  auto is = [word](const char* _key) { return CompareNoCase(word, _key) == 0; };
  if (is("max_speed")) {
    max_speed_ = _command.GetFloat(1u);
  } else if (is("max_acceleration")) {
    max_acceleration_ = _command.GetFloat(1u);
  } else if (is("scanning_radius")) {
    scanning_radius_ = _command.GetFloat(1u);
  } else if (is("min_altitude")) {
    tracker_->SetMinAltitude(_command.GetFloat(1u));
  } else if (is("maneuverability")) {
    tracker_->SetManeuverability(_command.GetFloat(1u), _command.GetFloat(2u));
  } else if (is("banking_control")) {
    tracker_->SetBankingControl(_command.GetFloat(1u), _command.GetFloat(2u));
  }
}

void game_object_plane_ai2_c::OnInitFromParams(const object_init_t* _init) {
  state_ = k_free;
  killer_.Reset();
  game_object_plane_c::OnInitFromParams(_init);
  // A pool's reserve copy is not placed: its timers would run for nothing.
  if (_init->scale > 0.0f) {
    ScheduleTimer(RandomRange(0.0f, 1.0f), 0.0f);
    ScheduleTimer(RandomRange(0.1f, 0.3f), 1.0f);
    ScheduleTimer(RandomRange(0.1f, 0.2f), 2.0f);
  }
  world_level_c* level = GetWorldLevel();
  last_process_time_ = level ? level->GetLevelTime() : 0.0f;
  last_enemy_hit_time_ = 0.0f;
  vector3_c d;
  d.SetDirection(vector2_c(_init->orientation.heading, _init->orientation.pitch));
  direction_history_.assign(k_direction_history, d);
  frame_.SetIdentity();
  frame_.position = GetPosition();
  frame_.SetForward(d);
  SetVelocity(frame_.forward * (max_speed_ * 0.25f));
  if (auto* aggregate = dynamic_cast<aggregate_c*>(model_))
    for (rotor_anim_t& rotor : rotor_anims_) rotor.entity = FindObject(aggregate, rotor.name.GetData());
  known_enemies_.clear();
  tracker_->BuildProbeRays();
}

void game_object_plane_ai2_c::SetFlightDirection(const vector3_c& _direction) {
  frame_.SetForward(_direction);
  vector3_c a = frame_.forward;
  int n = 0;
  for (const vector3_c& entry : direction_history_)
    if (IsNonZero(entry)) {
      a += entry;
      ++n;
    }
  if (n > 0) a = a / float(n + 1);
  a = Normalized(a);
  local_space_c turned = frame_;
  turned.SetForward(a);
  const local_space_c level(vector3_c(0.0f, 1.0f, 0.0f), a, vector3_c(0.0f, 0.0f, 0.0f));
  const vector3_c u = level.ToLocalDirection(turned.up);
  euler_c orientation(a);
  orientation.bank = u.y == 0.0f ? 0.0f : -std::atan2(u.x, u.y);
  SetOrientation(orientation);
  direction_history_.pop_back();
  direction_history_.push_front(_direction);
}

void game_object_plane_ai2_c::SetUpVector(const vector3_c& _up) {
  frame_.up = _up;
  if (std::fabs(frame_.up.LengthSquared() - 1.0f) > 0.0001f) frame_.up.Normalize();
}

void game_object_plane_ai2_c::SetPosition(const vector3_c& _position) {
  frame_.position = _position;
  game_object_plane_c::SetPosition(_position);
}

vector3_c game_object_plane_ai2_c::PredictPosition(float _seconds) const {
  return tracker_ ? tracker_->PredictPosition(_seconds) : game_object_c::PredictPosition(_seconds);
}

void game_object_plane_ai2_c::OnCountdownEnd() {
  const matrix3x3_c m(GetOrientation());
  frame_.side = vector3_c(m.m[0][0], m.m[0][1], m.m[0][2]);
  frame_.up = vector3_c(m.m[1][0], m.m[1][1], m.m[1][2]);
  frame_.forward = vector3_c(m.m[2][0], m.m[2][1], m.m[2][2]);
  direction_history_.assign(k_direction_history, frame_.forward);
  SetFlightDirection(frame_.forward);
  SetVelocity(vector3_c(0.0f, 0.0f, 0.0f));
  game_object_c::OnCountdownEnd();
}

void game_object_plane_ai2_c::OnKill() {
  game_object_plane_c::OnKill();
  world_level_c* level = GetWorldLevel();
  if (event_scheduler_c* scheduler = level ? level->GetScheduler() : nullptr) scheduler->RemoveEventsOf(this);
}

void game_object_plane_ai2_c::ScheduleTimer(float _delay, float _id) {
  world_level_c* level = GetWorldLevel();
  if (event_scheduler_c* scheduler = level ? level->GetScheduler() : nullptr) scheduler->Schedule(this, _delay, _id);
}

string_c game_object_plane_ai2_c::GetDebugText() {
  char text[256];
  std::snprintf(text, sizeof text,
                "Pos: %.3f, %.3f, %.3f, vel: %.3f, %.3f, %.3f, speed: %.3f, alt: %.3f\nShield: %.3f, energy: %.3f\n",
                double(GetPosition().x), double(GetPosition().y), double(GetPosition().z), double(velocity_.x),
                double(velocity_.y), double(velocity_.z), double(speed_), double(height_above_ground_),
                double(1.0f - shield_loss_), double(1.0f - energy_loss_));
  return tracker_ ? string_c(text) + tracker_->GetDebugText() : string_c(text);
}

namespace {

std::vector<game_object_c*> Live(const std::vector<object_ref_t>& _refs) {
  std::vector<game_object_c*> out;
  out.reserve(_refs.size());
  for (const object_ref_t& ref : _refs)
    if (game_object_c* object = ref.Get()) out.push_back(object);
  return out;
}

}  // namespace

std::vector<game_object_c*> game_object_plane_ai2_c::GetNearbyObjects() const { return Live(nearby_); }

std::vector<game_object_c*> game_object_plane_ai2_c::GetNearbyAircraft() const { return Live(nearby_aircraft_); }

std::vector<game_object_c*> game_object_plane_ai2_c::GetTargets() const {
  std::vector<game_object_c*> out;
  for (const object_ref_t& ref : targets_)
    if (game_object_c* object = ref.Get()) out.push_back(object);
  return out;
}

uint64_t game_object_plane_ai2_c::ObjectKey(const game_object_c* _object) {
  const int32_t id =
      _object->GetObjectId() != 0 ? _object->GetObjectId() : -int32_t(_object->GetGeneratorId() & 0x7FFFFFFFu);
  return (uint64_t(uint32_t(id)) << 32) | uint32_t(_object->GetSerialNumber());
}

int32_t game_object_plane_ai2_c::GetKnownCategory(const game_object_c* _object) const {
  if (!_object) return -1;
  const auto found = known_enemies_.find(ObjectKey(_object));
  return found == known_enemies_.end() ? -1 : found->second;
}

bool game_object_plane_ai2_c::IsKnownCloseEnemy(const game_object_c* _object) const {
  return GetKnownCategory(_object) == k_close;
}

void game_object_plane_ai2_c::ClearTargets() { std::vector<object_ref_t>().swap(targets_); }
