// Timed events for game objects: an object asks for an event after a delay, and once a frame the playing state runs
// the scheduler, which hands every event that has come due to its target's OnEvent, a limited number per run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class basic_game_object_c;
class game_object_c;

struct event_t {
  // The scheduler's own events have code k_code_timer; scripts send their own codes.
  int32_t code = 0;
  float value = 0.0f;
  basic_game_object_c* sender = nullptr;
  basic_game_object_c* other = nullptr;  // a second object the event is about, if any
};

class event_scheduler_c {
 public:
  static constexpr int32_t k_code_timer = 4;

  event_scheduler_c() = default;

  void SetMaxEventsPerRun(uint32_t _count) { max_per_run_ = _count; }
  // An event of code k_code_timer with _value, due _delay seconds after the last run's time; null targets are
  // ignored.
  void Schedule(game_object_c* _target, float _delay, float _value);
  // A copy of _event, due _delay seconds after the last run's time; it goes behind every event due at the same time.
  void ScheduleEvent(game_object_c* _target, float _delay, const event_t& _event);
  // Delivers the due events in order of due time, then of scheduling, up to the maximum; the rest stay first in
  // line for the next run. An OnEvent may schedule and remove events.
  void Run(float _time);
  // Drops every event of _target; the others keep their order.
  void RemoveEventsOf(const game_object_c* _target);

  float GetTime() const { return now_; }
  size_t GetQueuedCount() const { return queue_.size(); }

 private:
  struct entry_t {
    float due;
    // Ties on the due time go by the order of scheduling.
    uint64_t order;
    game_object_c* target;
    event_t event;
  };
  // Orders the heap so that the earliest entry is on top.
  struct later_t {
    bool operator()(const entry_t& _a, const entry_t& _b) const {
      return _a.due > _b.due || (!(_b.due > _a.due) && _a.order > _b.order);
    }
  };

  float now_ = 0.0f;
  uint32_t max_per_run_ = 0xFFFFFFFFu;
  uint64_t next_order_ = 0;
  // A binary heap by (due time, order): the same delivery order as a sorted queue, without moving the queue's
  // tail on each insertion.
  std::vector<entry_t> queue_;
};
