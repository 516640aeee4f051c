#include "world/event_scheduler.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "world/game_object.h"

void event_scheduler_c::Schedule(game_object_c* _target, float _delay, float _value) {
  event_t event;
  event.code = k_code_timer;
  event.value = _value;
  ScheduleEvent(_target, _delay, event);
}

void event_scheduler_c::ScheduleEvent(game_object_c* _target, float _delay, const event_t& _event) {
  if (!_target) return;
  float due = _delay + now_;
  // Late in a long level a small delay is lost in the clock's rounding; an event that reschedules itself would then
  // be due again in the same run, for ever.
  if (_delay > 0.0f && !(due > now_)) due = std::nextafter(now_, FLT_MAX);
  queue_.push_back(entry_t{due, next_order_++, _target, _event});
  std::push_heap(queue_.begin(), queue_.end(), later_t());
}

void event_scheduler_c::Run(float _time) {
  now_ = _time;
  for (uint32_t delivered = 0; !queue_.empty() && delivered < max_per_run_; ++delivered) {
    if (queue_.front().due > now_) break;
    // Out of the queue before the call, so that the target may schedule or remove events meanwhile.
    std::pop_heap(queue_.begin(), queue_.end(), later_t());
    const entry_t entry = queue_.back();
    queue_.pop_back();
    entry.target->OnEvent(entry.event);
  }
}

void event_scheduler_c::RemoveEventsOf(const game_object_c* _target) {
  const auto end = std::remove_if(queue_.begin(), queue_.end(),
                                  [_target](const entry_t& _entry) { return _entry.target == _target; });
  if (end == queue_.end()) return;
  queue_.erase(end, queue_.end());
  std::make_heap(queue_.begin(), queue_.end(), later_t());
}
