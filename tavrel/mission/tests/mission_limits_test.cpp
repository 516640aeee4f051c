// What a mission script can do to the game at most: run away under pcall, copy huge texts, hook the globals,
// leave runaway finalizers, or grow the host's lists. Each case ends quickly, on the mission's failure path (an
// exception out of the host, which the program entry reports as its critical error) or with one logged line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "mission_fixture.h"

namespace mission_test {
namespace {

// Seconds that _run takes.
double LimitsTestSeconds(const std::function<void()>& _run) {
  const auto start = std::chrono::steady_clock::now();
  _run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Standard output goes to /dev/null while it lives.
class limits_test_quiet_stdout_c {
 public:
  limits_test_quiet_stdout_c() : saved_(dup(1)) {
    std::fflush(stdout);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
  }
  ~limits_test_quiet_stdout_c() {
    std::fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
  }
  limits_test_quiet_stdout_c(const limits_test_quiet_stdout_c&) = delete;
  limits_test_quiet_stdout_c& operator=(const limits_test_quiet_stdout_c&) = delete;

 private:
  int saved_;
};

// One row: the mission, the time of the last step (steps come each second from 0; below 0: its first run fails) and
// what the error says.
struct limits_case_t {
  const char* name;
  const char* lua;
  float step;
  const char* error;
};

class MissionLimits : public mission_test_c {
 protected:
  // Each case fails within 5 s with its error.
  void ExpectFailures(const std::vector<limits_case_t>& _cases) {
    for (const limits_case_t& c : _cases) {
      SCOPED_TRACE(c.name);
      level_->level_time = 0.0f;
      std::string message;
      const double seconds = LimitsTestSeconds([&] {
        if (c.step < 0) {
          message = Thrown([&] { Start(c.lua); });
        } else {
          Start(c.lua);
          message = Thrown([&] {
            for (float time = 0.0f; time <= c.step; time += 1.0f) Step(time);
          });
        }
      });
      EXPECT_NE(message.find(c.error), std::string::npos) << message;
      EXPECT_LT(seconds, 5.0);
      level_->holder.DestroyMissionScript();
    }
  }
  // What the host's destruction logs; it must end within 5 s.
  std::string DestroyLog() {
    testing::internal::CaptureStderr();
    EXPECT_LT(LimitsTestSeconds([&] { level_->holder.DestroyMissionScript(); }), 5.0);
    return testing::internal::GetCapturedStderr();
  }
};

const char k_limits_instructions[] = "mission script stopped after 10000000 instructions";

TEST_F(MissionLimits, PassedLimitsHoldUnderPcall) {
  ExpectFailures({
      {"a loop of caught loops", "while true do pcall(function() while true do end end) end", -1,
       k_limits_instructions},
      {"a tree of pcalls", "local function f() pcall(f) pcall(f) end f()", -1, "mission script stopped after"},
      {"caught loops in coroutines", "while true do pcall(coroutine.wrap(function() while true do end end)) end", -1,
       k_limits_instructions},
      {"an error handler that loops", "while true do xpcall(function() while true do end end, function() while true "
                                      "do end end) end",
       -1, k_limits_instructions},
      {"in a timer", "function F() while true do pcall(function() while true do end end) end end Timer('F', 1) "
                     "Wait(100)",
       1.0f, k_limits_instructions},
  });
}

TEST_F(MissionLimits, TimeAndAllocationBoundEachRun) {
  ExpectFailures({
      // Each copy gives the same 16 MB text, which Lua keeps once: only the processor time stops it.
      {"one instruction copying 16 MB",
       "local s = 'x' for i = 1, 24 do s = s .. s end while true do local t = s .. 'y' end", -1,
       "mission script stopped after 2 s of processor time"},
      {"new megabytes", "local s = 'x' for i = 1, 20 do s = s .. s end local i = 0 while true do i = i + 1 local t = "
                        "s .. i end",
       -1, "mission script stopped after allocating 1073741824 bytes"},
      {"in a callback", "function F() local s = 'x' for i = 1, 23 do s = s .. s end while true do local t = s .. 'y' "
                        "end end Timer('F', 1) Wait(100)",
       1.0f, "mission script stopped after 2 s of processor time"},
  });
  std::string message;
  {
    limits_test_quiet_stdout_c quiet;
    message = Thrown([&] { Start("local s = 'x' for i = 1, 20 do s = s .. s end while true do print(s) end"); });
  }
  EXPECT_NE(message.find("mission script stopped after 2 s of processor time"), std::string::npos) << message;
}

TEST_F(MissionLimits, GlobalsAreLookedUpWithoutMetamethods) {
  const char hook[] = "setmetatable(_G, {__index = function(t, k) error('no global ' .. tostring(k)) end}) ";
  const char loop[] = "setmetatable(_G, {__index = function(t, k) while true do end end}) ";
  // The clean-up and the music callback find no function and call nothing.
  for (const char* globals : {hook, loop}) {
    SCOPED_TRACE(globals);
    level_->level_time = 0.0f;
    Start(std::string("function F() end Event('F', 1) Timer('F', 1) F = nil ") + globals + "Wait(100)");
    EXPECT_LT(LimitsTestSeconds([&] {
                Step(1.0f);
                level_->holder.NotifyMissionMusicGain();
              }),
              5.0);
    EXPECT_TRUE(Host()->timers.size() == 1);
    Do("RegisterEventReceiver('Nobody')");
    const event_t event;
    EXPECT_EQ(Thrown([&] { level_->holder.SendMissionEvent(event); }), "Function Nobody not defined in script");
    EXPECT_EQ(DestroyLog(), "");
  }
  // Receivers and callbacks that exist are called as before.
  Start(std::string(hook) + "function R(code) got = code end RegisterEventReceiver('R') Wait(100)");
  event_t event;
  event.code = 7;
  level_->holder.SendMissionEvent(event);
  EXPECT_EQ(LuaGlobalText(Lua(), "got"), "7");
}

TEST_F(MissionLimits, AFullBudgetStillCloses) {
  // The chain fills the 64 MB to its last bytes; even the name "OnClean" cannot be made any more.
  Start("pcall(function() while true do keep = {keep} end end)");
  const std::string log = DestroyLog();
  EXPECT_NE(log.find("OnClean: "), std::string::npos) << log;
  EXPECT_EQ(level_->mission_script, nullptr);
}

TEST_F(MissionLimits, FinalizersRunBounded) {
  const char loop[] = "keep = newproxy(true) getmetatable(keep).__gc = function() while true do end end ";
  // At the close: one line for any number of runaway finalizers, and the game goes on.
  Start(std::string(loop) + "other = newproxy(keep) more = newproxy(true) getmetatable(more).__gc = "
                            "getmetatable(keep).__gc Wait(1)");
  std::string log = DestroyLog();
  EXPECT_EQ(log, std::string("mission script finalizer: mission.lua:1: ") + k_limits_instructions + "\n");
  Start("keep = newproxy(true) getmetatable(keep).__gc = function() local s = 'x' while true do s = s .. 'x' end "
        "end Wait(1)");
  log = DestroyLog();
  EXPECT_NE(log.find("mission script finalizer: mission.lua:1: mission script stopped after"), std::string::npos)
      << log;
  // A finalizer that ends runs as before, with the host's commands.
  Start("keep = newproxy(true) getmetatable(keep).__gc = function(p) GameArea({0, 0, 0}, {1, 1, 1}) end "
        "getmetatable(keep).__index = function(p, k) return k .. '!' end seen = keep.x Wait(1)");
  EXPECT_EQ(Global("seen"), "x!");
  level_->calls.clear();
  EXPECT_EQ(DestroyLog(), "");
  EXPECT_EQ(LevelCalls(), std::vector<std::string>({"GameArea (0,0,0) (1,1,1)"}));
  // While the mission runs, a finalizer that runs away stops the run that collected it.
  ExpectFailures({
      {"collected in the first run",
       "do local p = newproxy(true) getmetatable(p).__gc = function() while true do end end end collectgarbage() "
       "Wait(1)",
       -1, k_limits_instructions},
  });
}

TEST_F(MissionLimits, TheHostsListsAreBounded) {
  ExpectFailures({
      {"targets", "while true do for i = 1, 100000 do AddTarget(0, 5) end Wait(0) end", -1,
       "AddTarget(): too many target objects"},
      {"one target of many ids", "local t = {} for i = 1, 70000 do t[i] = 5 end AddTarget(0, t)", -1,
       "AddTarget(): too many target objects"},
      {"receivers", "while true do for i = 1, 100000 do RegisterEventReceiver('R') end Wait(0) end", -1,
       "RegisterEventReceiver(): too many event receivers"},
      {"a long receiver name", "local s = 'R' for i = 1, 11 do s = s .. s end RegisterEventReceiver(s)", -1,
       "RegisterEventReceiver(): name too long"},
      {"a timer that registers itself again", "function F() Timer('F', 1) end Timer('F', 1) Wait(1000)", 11.0f,
       "Timer(): too many timers and events"},
      {"an event that adds two", "function E() Event('E', 0) Event('E', 0) end Event('E', 0) Wait(30)", 0.0f,
       "Event(): too many timers and events"},
      {"objectives", "while true do for i = 1, 10000 do ShowMessage('player', 0, 0, {255, 255, 255}, 0, nil, 1, 0, "
                     "2) end Wait(0) end",
       -1, "ShowMessage(): too many objectives"},
      // Any file serves as a parameter file: without a "class" line it makes a building.
      {"objects", "while true do for i = 1, 1000 do CreateObject('mission.lua', {0, 0, 0}, {0, 0, 0}) end Wait(0) end",
       5.0f, "CreateObject(): too many objects"},
      {"a bullet among too many objects",
       "while pcall(CreateObject, 'mission.lua', {0, 0, 0}, {0, 0, 0}) do end CreateBullet('bull', 'set1', {0, 0, 0}, "
       "{0, 0, 1})",
       -1, "CreateBullet(): too many objects"},
      {"geometry among too many objects",
       "while pcall(CreateObject, 'mission.lua', {0, 0, 0}, {0, 0, 0}) do end CreateObjectsFromGeometry('none.z3k', "
       "{0, 0, 0}, {0, 0, 0}, 1, 1)",
       -1, "CreateObjectsFromGeometry(): too many objects"},
      {"reserved copies", "while true do for i = 1, 1000 do ReserveObjects('buil', 'set1', 1) end Wait(0) end", 5.0f,
       "ReserveObjects(): too many reserved objects"},
      {"a long object name",
       "local s = 'n' for i = 1, 11 do s = s .. s end CreateObject('mission.lua', {0, 0, 0}, {0, 0, 0}, 1, s)", -1,
       "CreateObject(): name too long"},
      {"a long parameter file name", "local s = 'n' for i = 1, 11 do s = s .. s end CreateObject(s, {0, 0, 0})", -1,
       "CreateObject(): name too long"},
      {"sounds", "keep = {} while true do for i = 1, 100 do keep[#keep + 1] = audio.load('shot.wav') end Wait(0) end",
       3.0f, "audio.load(): too many sounds"},
      {"clones", "local s = audio.load('shot.wav') while true do audio.clone(s) end", -1,
       "audio.clone(): too many sounds"},
      {"HUD definitions", "while true do HUD('hud.txt') end", -1, "HUD(): too many HUD definitions"},
  });
}

TEST_F(MissionLimits, CaughtCapsKeepTheFrameShort) {
  // Under pcall the lists stay at their caps and every step stays short.
  Start("function E() pcall(Event, 'E', 0) pcall(Event, 'E', 0) end Event('E', 0) "
        "function F() pcall(Timer, 'F', 0) end for i = 1, 500 do Timer('F', 0) end Wait(30)");
  const double seconds = LimitsTestSeconds([&] {
    for (int i = 0; i < 10; ++i) Step(0.01f * float(i));
  });
  EXPECT_LE(Host()->timers.size(), mission_script_c::k_max_timers);
  EXPECT_LT(seconds, 5.0);
}

}  // namespace
}  // namespace mission_test
