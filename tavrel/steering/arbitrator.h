// Combines child behaviours by weight and priority. Entries up to the priority limit are prioritised: each is asked
// only when a random draw is above 0.1, and a non-zero weighted answer from one ends the sum.
#pragma once

#include <cstdint>
#include <vector>

#include "steering/steering_behavior.h"

class arbitrator_c : public steering_behavior_c {
 public:
  arbitrator_c() = default;
  // Deletes every child.
  ~arbitrator_c() override;

  // Grows the entries to _index + 1 (new ones null, weight 0, disabled) and stores an enabled entry; the entry's
  // previous behaviour is deleted unless it is _behavior itself.
  void SetBehavior(uint32_t _index, steering_behavior_c* _behavior, float _weight);
  // Null for an index beyond the entries.
  steering_behavior_c* GetBehavior(uint32_t _index) const;
  // Indexes beyond the entries are ignored.
  void EnableBehavior(uint32_t _index) { SetBehaviorEnabled(_index, 1); }
  void DisableBehavior(uint32_t _index) { SetBehaviorEnabled(_index, 0); }
  void SetBehaviorEnabled(uint32_t _index, uint8_t _enabled);
  uint8_t IsBehaviorEnabled(uint32_t _index) const;
  bool HasBehavior(uint32_t _index) const;
  float GetBehaviorWeight(uint32_t _index) const;
  uint32_t GetBehaviorCount() const { return uint32_t(entries_.size()); }
  // -1, the value after construction, prioritises nothing.
  void SetPriorityLimit(int32_t _limit) { priority_limit_ = _limit; }
  bool IsPrioritised(uint32_t _index) const { return int32_t(_index) <= priority_limit_; }

  vector3_c Compute(const steering_vehicle_c& _vehicle) override;

 private:
  struct entry_t {
    steering_behavior_c* behavior = nullptr;  // owned
    float weight = 0.0f;
    uint8_t enabled = 0;
  };

  std::vector<entry_t> entries_;
  int32_t priority_limit_ = -1;
};
