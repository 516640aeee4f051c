/*
 * Checks when the scheduler hands events to objects, in which order, and what becomes of events
 * whose object goes away. Listeners append their name and value to a shared log, and the test
 * closes a run with " |", so one string shows both the order and the run that delivered an event.
 * A listener's reaction may schedule or remove events while the scheduler is still delivering. The
 * remaining tests look at the copied event record and at an object destroyed with events queued.
 */
#include "world/event_scheduler.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "world/game_object.h"
#include "world/testing/fixture_level.h"

namespace {

// Writes "<name><value>" into a shared log for each event and then runs the test's own reaction.
class listener_c : public game_object_c {
 public:
  listener_c(char _name, std::string& _log) : name(_name), log(_log) {}
  void OnEvent(const event_t& _event) override {
    log += ' ';
    log += name;
    log += std::to_string(int(_event.value));
    if (on_event) on_event(_event);
  }

  char name;
  std::string& log;
  std::function<void(const event_t&)> on_event;
};

struct world_t {
  std::string log;
  event_scheduler_c scheduler;
  listener_c a{'a', log}, b{'b', log}, c{'c', log};
};

TEST(EventScheduler, DeliveryOrder) {
  struct case_t {
    const char* name;
    uint32_t max;
    std::function<void(world_t&)> setup;
    std::vector<float> runs;
    // The events of each run, the runs closed by " |".
    const char* expected;
  };
  const case_t cases[] = {
      {"equal times keep the scheduling order",
       0xFFFFFFFFu,
       [](world_t& _w) {
         _w.scheduler.Schedule(&_w.b, 1, 1);
         _w.scheduler.Schedule(&_w.a, 1, 2);
         _w.scheduler.Schedule(&_w.c, 1, 3);
         _w.scheduler.Schedule(&_w.a, 0.5f, 0);
       },
       {0.9f, 1.0f},
       " a0 | b1 a2 c3 |"},
      {"the maximum holds back due events ahead of later ones",
       3,
       [](world_t& _w) {
         // c is scheduled first but due at 1.5, so the run at time 2 takes a4 and a5, left over
         // from time 1, before it. That fills the three places and leaves the third run empty.
         _w.scheduler.Schedule(&_w.c, 1.5f, 9);
         for (int i = 1; i <= 5; ++i) _w.scheduler.Schedule(&_w.a, 1, float(i));
       },
       {1, 2, 3},
       " a1 a2 a3 | a4 a5 c9 | |"},
      {"a delay-0 event from OnEvent comes in the same run",
       3,
       [](world_t& _w) {
         // Events a1 and a2 each schedule one for b, making four due at time 1; the maximum of 3
         // also counts b6, so b7 waits.
         _w.a.on_event = [&_w](const event_t& _e) {
           if (_e.value < 3) _w.scheduler.Schedule(&_w.b, 0, _e.value + 5);
         };
         _w.scheduler.Schedule(&_w.a, 1, 1);
         _w.scheduler.Schedule(&_w.a, 1, 2);
       },
       {1, 1},
       " a1 a2 b6 | b7 |"},
      {"removing one object keeps the others' order",
       0xFFFFFFFFu,
       [](world_t& _w) {
         // Odd i go to a, 2 and 4 to b, 6 to c. The delay 7 - i reverses the order: c6 is due at
         // 1, b4 at 3, b2 at 5.
         for (int i = 1; i <= 6; ++i)
           _w.scheduler.Schedule(i % 2 ? &_w.a : i % 3 ? &_w.b : &_w.c, float(7 - i), float(i));
         _w.scheduler.RemoveEventsOf(&_w.a);
       },
       {10},
       " c6 b4 b2 |"},
      {"maximum 0 delivers nothing", 0, [](world_t& _w) { _w.scheduler.Schedule(&_w.a, 0, 1); }, {0, 5}, " | |"},
      {"an object removing its own events leaves the next object's event",
       0xFFFFFFFFu,
       [](world_t& _w) {
         _w.a.on_event = [&_w](const event_t&) { _w.scheduler.RemoveEventsOf(&_w.a); };
         _w.scheduler.Schedule(&_w.a, 1, 1);
         _w.scheduler.Schedule(&_w.b, 1, 2);
         _w.scheduler.Schedule(&_w.a, 1, 3);
         _w.scheduler.Schedule(&_w.c, 2, 4);
       },
       {2},
       " a1 b2 c4 |"},
      {"delays count from the last run's time; null targets are ignored",
       0xFFFFFFFFu,
       [](world_t& _w) {
         // This run moves the clock to 10 and leaves no bar in the log, so the delay of 1 falls
         // due at 11.
         _w.scheduler.Run(10);
         _w.scheduler.Schedule(nullptr, 0, 1);
         _w.scheduler.ScheduleEvent(nullptr, 0, event_t{});
         _w.scheduler.Schedule(&_w.a, 1, 1);
       },
       {10.5f, 11},
       " | a1 |"},
      {"a positive delay lost in a large clock's rounding waits for the next run",
       0xFFFFFFFFu,
       [](world_t& _w) {
         // Floats near 2e7 lie 2 apart, so 2e7 + 0.1 is 2e7 again. Judged by time alone, a2 would
         // be due in the same run.
         _w.a.on_event = [&_w](const event_t& _e) {
           if (_e.value < 3) _w.scheduler.Schedule(&_w.a, 0.1f, _e.value + 1);
         };
         _w.scheduler.Schedule(&_w.a, 0, 1);
       },
       {2e7f, 20000002.0f},
       " a1 | a2 |"},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    world_t world;
    world.scheduler.SetMaxEventsPerRun(c.max);
    c.setup(world);
    for (float time : c.runs) {
      world.scheduler.Run(time);
      world.log += " |";
    }
    EXPECT_EQ(world.log, c.expected);
  }
}

TEST(EventScheduler, ScheduleEventCopiesTheRecordAndRunOnEmptySetsTime) {
  std::string log;
  listener_c target('a', log), sender('s', log);
  event_t seen;
  target.on_event = [&seen](const event_t& _e) { seen = _e; };
  event_scheduler_c scheduler;
  scheduler.Run(3);
  EXPECT_FLOAT_EQ(scheduler.GetTime(), 3.0f);
  event_t event{11, 2.0f, &sender};
  scheduler.ScheduleEvent(&target, 0, event);
  event.code = 0;
  scheduler.Schedule(&target, 0, 1.0f);
  scheduler.Run(3);
  EXPECT_EQ(log, " a2 a1");
  EXPECT_EQ(seen.code, event_scheduler_c::k_code_timer);
  EXPECT_EQ(seen.sender, nullptr);
  // The temporary is gone by the time Run delivers, so code 11 and the sender must come from the
  // scheduler's own copy.
  scheduler.ScheduleEvent(&target, 0, event_t{11, 2.0f, &sender});
  scheduler.Run(3);
  EXPECT_EQ(seen.code, 11);
  EXPECT_EQ(seen.sender, &sender);
}

TEST(EventScheduler, DestroyedObjectIsNeverCalled) {
  std::string log;
  fixture_level_c level;
  event_scheduler_c scheduler;
  level.scheduler = &scheduler;
  auto doomed = std::make_unique<listener_c>('d', log);
  listener_c other('o', log);
  scheduler.Schedule(doomed.get(), 1, 1);
  scheduler.Schedule(&other, 1, 2);
  scheduler.Schedule(doomed.get(), 2, 3);
  // Destroying the object takes its two events out of the queue; only the one for other stays.
  doomed.reset();
  EXPECT_EQ(scheduler.GetQueuedCount(), 1u);
  scheduler.Run(5);
  EXPECT_EQ(log, " o2");

  // Without a scheduler in the level an object still goes quietly.
  level.scheduler = nullptr;
  listener_c('x', log);
}

}  // namespace
