// 10,000 timed events scheduled for 16 objects with delays spread over 10 seconds, then drained by runs 0.1 s apart,
// through event_scheduler_c and through a std::multimap queue doing the same (equal times kept in order). Both queues
// live across the iterations, as a level's scheduler does, and the clock goes on from one round to the next.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <vector>

#include "world/event_scheduler.h"
#include "world/game_object.h"

namespace {

constexpr int k_events = 10000, k_targets = 16, k_runs = 101;
constexpr float k_step = 0.1f;

class counter_c : public game_object_c {
 public:
  void OnEvent(const event_t& _event) override { sum += _event.value; }
  float sum = 0.0f;
};

std::vector<float> Delays() {
  std::vector<float> delays(k_events);
  uint32_t seed = 1;
  for (float& delay : delays) {
    seed = seed * 214013u + 2531011u;
    delay = float((seed >> 16) & 0x7FFF) / 32767.0f * 10.0f;
  }
  return delays;
}

void BM_SchedulerScheduleAndDrain(benchmark::State& _state) {
  const std::vector<float> delays = Delays();
  std::vector<counter_c> targets(k_targets);
  event_scheduler_c scheduler;
  float base = 0.0f;
  for (auto _ : _state) {
    for (int i = 0; i < k_events; ++i) scheduler.Schedule(&targets[i % k_targets], delays[i], 1.0f);
    for (int r = 1; r <= k_runs; ++r) scheduler.Run(base + float(r) * k_step);
    base = scheduler.GetTime();
    benchmark::DoNotOptimize(scheduler.GetQueuedCount());
  }
  benchmark::DoNotOptimize(targets[0].sum);
  _state.SetItemsProcessed(_state.iterations() * k_events);
}
BENCHMARK(BM_SchedulerScheduleAndDrain);

void BM_MultimapScheduleAndDrain(benchmark::State& _state) {
  struct entry_t {
    game_object_c* target;
    event_t event;
  };
  const std::vector<float> delays = Delays();
  std::vector<counter_c> targets(k_targets);
  std::multimap<float, entry_t> queue;
  float now = 0.0f;
  for (auto _ : _state) {
    for (int i = 0; i < k_events; ++i) {
      event_t event;
      event.code = event_scheduler_c::k_code_timer;
      event.value = 1.0f;
      queue.emplace(now + delays[i], entry_t{&targets[i % k_targets], event});
    }
    float time = now;
    for (int r = 1; r <= k_runs; ++r) {
      time = now + float(r) * k_step;
      while (!queue.empty() && queue.begin()->first <= time) {
        const entry_t entry = queue.begin()->second;
        queue.erase(queue.begin());
        entry.target->OnEvent(entry.event);
      }
    }
    now = time;
    benchmark::DoNotOptimize(queue.size());
  }
  benchmark::DoNotOptimize(targets[0].sum);
  _state.SetItemsProcessed(_state.iterations() * k_events);
}
BENCHMARK(BM_MultimapScheduleAndDrain);

}  // namespace

BENCHMARK_MAIN();
