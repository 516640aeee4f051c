// Where the mission's entries meet: the entries of one frame share one allowance whatever starts them, time over
// the step's budget is a debt that only unused time pays back, deferred timers go first in the next step, the close
// is one entry in all, and a command's host work is the time of the threads that do it.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "level/control_point_object.h"
#include "mission_fixture.h"
#include "support.h"
#include "win32/work_account.h"
#include "world/event_scheduler.h"

namespace mission_test {
namespace mission_frames_test {

double CpuSeconds(const std::function<void()>& _run) {
  const double start = test_support::ThreadCpuSeconds();
  _run();
  return test_support::ThreadCpuSeconds() - start;
}

// A command that a callback can name directly: it takes the callback's arguments.
int BurnHostTwentieth(lua_State* _state) {
  lua_host_time_c host_time(_state);
  test_support::BurnCpuSeconds(0.05);
  return 0;
}

class MissionFrames : public mission_test_c {
 protected:
  void TearDown() override {
    mission_script_c::SetLimitsForTests(nullptr);
    mission_test_c::TearDown();
  }
  void StartBurning(const std::string& _lua) {
    Start(_lua);
    LuaSetGlobalFunction(Lua(), "burn", BurnsAsScript);
    LuaSetGlobalFunction(Lua(), "host", BurnsAsHost);
    LuaSetGlobalFunction(Lua(), "host_twentieth", BurnHostTwentieth);
  }
  // A building whose callbacks go to the mission.
  probe_c* Tower(const char* _name = "tower") {
    probe_c* tower = Add("buil");
    tower->SetName(_name);
    tower->SetScriptState(Lua());
    return tower;
  }
  // A frame of the level without the mission's step (a cut scene's, or the world's update after the step).
  void Frame() { level_->holder.BeginMissionFrame(); }
};

// Bounds small enough to reach quickly; the frame's allowance is the same.
lua_limits_t SmallLimits() {
  lua_limits_t limits = mission_script_c::k_limits;
  limits.seconds = 0.3;
  limits.host_seconds = 0.3;
  return limits;
}

TEST_F(MissionFrames, EveryEntryOfAFrameDrawsFromOneAllowance) {
  const lua_limits_t limits = SmallLimits();
  mission_script_c::SetLimitsForTests(&limits);
  // Each source calls a function that alone stays within an entry's bounds: a few times a frame are fine,
  // eight times in one frame are not.
  struct source_t {
    const char* name;
    const char* lua;  // the callbacks, each spending a fifth of the bounds or less
    int spread;       // calls a frame within the allowance
    std::function<void(int)> call;
    const char* error;
  };
  const char script_error[] = "mission script stopped after 0.3 s of processor time in one frame";
  const char host_error[] = "mission script stopped after 0.3 s of host work in one frame";
  const auto hits = [this](int _count) {
    probe_c* tower = Tower();
    for (int i = 0; i < _count; ++i) tower->TakeDamage(nullptr, 0.0f);
  };
  const std::vector<source_t> sources = {
      {"hits", "function OnHittower() burn(0.06) end", 4, hits, script_error},
      {"hits running commands", "function OnHittower() host(0.06) end", 4, hits, host_error},
      {"a command named as the callback", "OnHittower = host_twentieth", 4, hits, host_error},
      {"destroyed buildings", "function OnDestroyedtower() burn(0.06) end", 4,
       [this](int _count) {
         for (int i = 0; i < _count; ++i) Tower()->OnDestroyed();
       },
       script_error},
      {"event receivers", "function R() burn(0.06) end RegisterEventReceiver('R')", 4,
       [this](int _count) {
         const event_t event;
         for (int i = 0; i < _count; ++i) level_->holder.SendMissionEvent(event);
       },
       script_error},
      {"the music", "function NewMusicGain() burn(0.06) end", 4,
       [this](int _count) {
         for (int i = 0; i < _count; ++i) level_->holder.NotifyMissionMusicGain();
       },
       script_error},
      {"a timer's step, then hits", "function T() burn(0.2) end Timer('T', 1) function OnHittower() burn(0.06) end",
       1,
       [this, hits](int _count) {
         const float time = level_->level_time + 1.0f;
         level_->level_time = time;
         level_->holder.RunMissionScript(time);
         hits(_count);
       },
       script_error},
  };
  for (const source_t& source : sources) {
    SCOPED_TRACE(source.name);
    level_->level_time = 0.0f;
    StartBurning("Wait(0) " + std::string(source.lua) + " Wait(1000)");
    Step(0.0f);
    for (int i = 0; i < 2; ++i) {
      Frame();
      source.call(source.spread);
    }
    Frame();
    std::string message;
    const double seconds = CpuSeconds([&] { message = Thrown([&] { source.call(8); }); });
    EXPECT_NE(message.find(source.error), std::string::npos) << message;
    // The frame carries no more than the allowance, and a little for the instruction that passes it.
    EXPECT_LT(seconds, 0.3 + 0.1);
    level_->holder.DestroyMissionScript();
  }
}

TEST_F(MissionFrames, TimeOverTheStepsBudgetIsADebtOnlyUnusedTimePaysBack) {
  const char error[] = "mission script stopped after running 4 s over its 0.02 s a step";
  struct case_t {
    const char* name;
    const char* lua;
    int steps;
    bool ended;
  };
  const case_t cases[] = {
      // About 0.2 s a step on average, however it is spread: ended within the 4 s it may owe.
      {"heavy and light steps", "Wait(0) while true do burn(0.45) Wait(0) Wait(0) end", 30, true},
      {"a heavy callback every fifth frame", "function OnHittower() host(1.0) end Wait(0) "
                                             "while true do ApplyDamage(tower, 0) for i = 1, 5 do Wait(0) end end",
       30, true},
      // Long steps now and then with light ones between, and steps just under the budget, are paid for.
      {"long loads", "Wait(0) host(1.0) for i = 1, 60 do Wait(0) end host(1.0) while true do Wait(0) end", 80, false},
      {"just under the budget", "Wait(0) while true do burn(0.015) Wait(0) end", 100, false},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    level_->level_time = 0.0f;
    StartBurning(c.lua);
    lua_pushnumber(Lua(), Tower()->GetObjectId());
    lua_setglobal(Lua(), "tower");
    int steps = 0;
    const std::string message = Thrown([&] {
      for (; steps < c.steps; ++steps) Step(0.02f * float(steps));
    });
    if (c.ended) {
      EXPECT_EQ(message, error);
      EXPECT_LT(steps, c.steps);
    } else {
      EXPECT_EQ(message, "(nothing thrown)");
    }
    level_->holder.DestroyMissionScript();
  }
}

TEST_F(MissionFrames, FiringsThatWaitedGoFirstInTheNextStep) {
  // A timer over the step's budget alone, made first, and a light timer and an event after it.
  StartBurning("light, once = 0, 0 function Heavy() burn(0.025) end function Light() light = light + 1 end "
               "function Once() once = once + 1 end Timer('Heavy', 0) Timer('Light', 0.1) Event('Once', 0.3) "
               "Wait(1000)");
  testing::internal::CaptureStdout();
  for (int i = 0; i <= 50; ++i) Step(0.02f * float(i));
  const std::string out = testing::internal::GetCapturedStdout();
  // Due at each tenth of a second up to 1 s: at most a step late.
  EXPECT_GE(std::stoi(Global("light")), 9);
  EXPECT_EQ(Global("once"), "1");
  // The mission's maker hears of it once.
  EXPECT_EQ(out, "mission script: timers and events deferred to the next step past 0.02 s a step\n");
}

TEST_F(MissionFrames, TheCloseIsOneEntryInAll) {
  lua_limits_t limits = SmallLimits();
  limits.instructions = INT32_MAX;
  mission_script_c::SetLimitsForTests(&limits);
  // A vector whose reading never ends: host work of the command that reads it, until its bound stops it.
  const std::string endless = "v = setmetatable({}, {__index = function() while true do end end}) ";
  const std::string close = "function OnClean() CameraMove(v, v, 1) end "
                            "keep = newproxy(true) getmetatable(keep).__gc = function() CameraMove(v, v, 1) end ";
  const char stopped[] = "OnClean: mission.lua:1: mission script stopped after 0.3 s of host work";
  // After a win, OnClean and the finalizer share one entry's host time.
  Start(endless + close + "Wait(1)");
  Step(0.0f);
  Frame();
  testing::internal::CaptureStderr();
  EXPECT_LT(CpuSeconds([&] { level_->holder.DestroyMissionScript(); }), 0.45);
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find(stopped), std::string::npos) << log;
  // After an error that used the frame's allowance, the close has nothing left.
  Start(endless + close + "function T() CameraMove(v, v, 1) end Timer('T', 1) Wait(100)");
  EXPECT_NE(Thrown([&] { Step(1.0f); }).find("stopped after 0.3 s of host work"), std::string::npos);
  testing::internal::CaptureStderr();
  EXPECT_LT(CpuSeconds([&] { level_->holder.DestroyMissionScript(); }), 0.1);
  log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("OnClean: "), std::string::npos) << log;
}

}  // namespace mission_frames_test
}  // namespace mission_test
