/*
 * Runs the enabled children in index order and adds up their weighted answers. The entries own
 * their children, so replacing one or destroying the arbitrator deletes it, and one pointer must
 * not sit in two entries.
 */
#include "steering/arbitrator.h"

#include <cfloat>
#include <cmath>

#include "core/random.h"

arbitrator_c::~arbitrator_c() {
  for (entry_t& entry : entries_) delete entry.behavior;
}

void arbitrator_c::SetBehavior(uint32_t _index, steering_behavior_c* _behavior, float _weight) {
  if (_index >= entries_.size()) entries_.resize(size_t(_index) + 1);
  entry_t& entry = entries_[_index];
  if (entry.behavior != _behavior) delete entry.behavior;
  entry = {_behavior, _weight, 1};
}

steering_behavior_c* arbitrator_c::GetBehavior(uint32_t _index) const {
  return _index < entries_.size() ? entries_[_index].behavior : nullptr;
}

void arbitrator_c::SetBehaviorEnabled(uint32_t _index, uint8_t _enabled) {
  if (_index < entries_.size()) entries_[_index].enabled = _enabled;
}

uint8_t arbitrator_c::IsBehaviorEnabled(uint32_t _index) const {
  return _index < entries_.size() ? entries_[_index].enabled : 0;
}

bool arbitrator_c::HasBehavior(uint32_t _index) const { return GetBehavior(_index) != nullptr; }

float arbitrator_c::GetBehaviorWeight(uint32_t _index) const {
  return _index < entries_.size() ? entries_[_index].weight : 0.0f;
}

vector3_c arbitrator_c::Compute(const steering_vehicle_c& _vehicle) {
  vector3_c sum(0.0f, 0.0f, 0.0f);
  // A child may change the entries, so the count is read again for every entry.
  for (uint32_t i = 0; i < entries_.size(); ++i) {
    // A copy, because a child that grows the entries moves them during its own Compute, and the
    // weight is read after that call.
    const entry_t entry = entries_[i];
    if (!entry.enabled || !entry.behavior) continue;
    const bool prioritised = IsPrioritised(i);
    vector3_c result(0.0f, 0.0f, 0.0f);
    // Only prioritised entries use up a draw; one that loses it adds zero, and the next entry gets
    // its turn.
    if (!prioritised || Random() > 0.1f) result = entry.behavior->Compute(_vehicle);
    result = result * entry.weight;
    sum = sum + result;
    // Entries before a prioritised one are prioritised too and added less than FLT_EPSILON per
    // axis, so the sum returned is in effect this answer.
    if (prioritised && (std::fabs(result.x) >= FLT_EPSILON || std::fabs(result.y) >= FLT_EPSILON ||
                        std::fabs(result.z) >= FLT_EPSILON))
      return sum;
  }
  return sum;
}
