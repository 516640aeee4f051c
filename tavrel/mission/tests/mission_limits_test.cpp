// What a mission script can do to the game at most: run away under pcall, copy huge texts, hook the globals,
// leave runaway finalizers, or grow the host's lists. Each case ends quickly, on the mission's failure path (an
// exception out of the host, which the program entry reports as its critical error) or with one logged line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/file_error.h"
#include "core/file_loader.h"
#include "mission_fixture.h"
#include "support.h"
#include "win32/work_account.h"

namespace mission_test {
namespace {

// Seconds of the thread's processor time that _run takes: what the bounds count, however busy the machine is.
double LimitsTestSeconds(const std::function<void()>& _run) {
  const double start = test_support::ThreadCpuSeconds();
  _run();
  return test_support::ThreadCpuSeconds() - start;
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
  void TearDown() override {
    mission_script_c::SetLimitsForTests(nullptr);
    mission_test_c::TearDown();
  }
  // Each case fails within _seconds with its error.
  void ExpectFailures(const std::vector<limits_case_t>& _cases, double _seconds = 5.0) {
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
      EXPECT_LT(seconds, _seconds);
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
  // Each bound alone, the other out of reach: the time within a tenth of its 2 s whatever one instruction costs.
  lua_limits_t limits = mission_script_c::k_limits;
  limits.allocated = size_t{1} << 40;
  mission_script_c::SetLimitsForTests(&limits);
  ExpectFailures(
      {
          // Each copy gives the same 16 MB text, which Lua keeps once: only the processor time stops it.
          {"one instruction copying 16 MB",
           "local s = 'x' for i = 1, 24 do s = s .. s end while true do local t = s .. 'y' end", -1,
           "mission script stopped after 2 s of processor time"},
          {"in a callback", "function F() local s = 'x' for i = 1, 23 do s = s .. s end while true do local t = s .. "
                            "'y' end end Timer('F', 1) Wait(100)",
           1.0f, "mission script stopped after 2 s of processor time"},
          {"comparing long texts", "local s = '\\0' for i = 1, 22 do s = s .. s end while true do local b = s < s end",
           -1, "mission script stopped after 2 s of processor time"},
      },
      2.2);
  limits = mission_script_c::k_limits;
  limits.seconds = 1000.0;
  ExpectFailures({
      {"new megabytes", "local s = 'x' for i = 1, 20 do s = s .. s end local i = 0 while true do i = i + 1 local t = "
                        "s .. i end",
       -1, "mission script stopped after allocating 1073741824 bytes"},
  });
  mission_script_c::SetLimitsForTests(nullptr);
  std::string message;
  {
    limits_test_quiet_stdout_c quiet;
    message = Thrown([&] { Start("local s = 'x' for i = 1, 20 do s = s .. s end while true do print(s) end"); });
  }
  // Past the bytes print may write, each call returns at once: the instructions stop it.
  EXPECT_NE(message.find(k_limits_instructions), std::string::npos) << message;
}

TEST_F(MissionLimits, EveryRunInsideAnEntryDrawsFromItsBudget) {
  test_support::WriteText(dir_ + "/compare.lua",
                          "local s = 'x' for i = 1, 20 do s = s .. s end local u = s .. 'y' "
                          "for i = 1, 50 do local b = s < u end");
  // Each nested run alone stays within the bounds; together they pass them.
  ExpectFailures({
      {"error handlers", "for k = 1, 150 do xpcall(error, function() for i = 1, 3300000 do end end) end", -1,
       k_limits_instructions},
      {"finalizers", "for k = 1, 50 do local p = newproxy(true) getmetatable(p).__gc = function() for i = 1, 1e6 do "
                     "end end end collectgarbage()",
       -1, k_limits_instructions},
      {"coroutines", "for k = 1, 50 do coroutine.wrap(function() for i = 1, 1e6 do end end)() end", -1,
       k_limits_instructions},
      {"files that dofile2 runs", "while true do dofile2('compare.lua') end", -1,
       "mission script stopped after 2 s of processor time"},
  });
  // Callbacks that a command starts: each hit runs "OnHittower" in the resume's budget.
  Start("Wait(0) function OnHittower() for i = 1, 9e5 do end end while true do ApplyDamage(tower, 0) end");
  probe_c* tower = Add("buil");
  tower->SetName("tower");
  tower->SetScriptState(Lua());
  lua_pushnumber(Lua(), tower->GetObjectId());
  lua_setglobal(Lua(), "tower");
  std::string message;
  EXPECT_LT(LimitsTestSeconds([&] { message = Thrown([&] { Step(0.0f); }); }), 5.0);
  EXPECT_NE(message.find(k_limits_instructions), std::string::npos) << message;
}

TEST_F(MissionLimits, ObjectCallbacksAreFoundRawAndFailOnTheMissionsPath) {
  const auto start = [&](const std::string& _lua) {
    Start("Wait(0) " + _lua);
    probe_c* tower = Add("buil");
    tower->SetName("tower");
    tower->SetScriptState(Lua());
    lua_pushnumber(Lua(), tower->GetObjectId());
    lua_setglobal(Lua(), "tower");
    return tower;
  };
  // Guards on the globals do not see the lookup of a callback the mission did not write.
  for (const char* guard : {"setmetatable(_G, {__index = function(t, k) error('undefined global ' .. k, 2) end})",
                            "setmetatable(_G, {__index = function() while true do end end})"}) {
    SCOPED_TRACE(guard);
    start(std::string(guard) + " ApplyDamage(tower, 10) after = 1 Wait(100)");
    Step(0.0f);
    EXPECT_EQ(Global("after"), "1");
    level_->holder.DestroyMissionScript();
  }
  // A callback that fails: its error reaches the script that caused it, and leaves the frame that caused it.
  probe_c* tower = start("function OnHittower() error('broken hit', 0) end "
                         "local ok, e = pcall(ApplyDamage, tower, 1) caught = e Wait(100)");
  Step(0.0f);
  EXPECT_EQ(Global("caught"), "broken hit");
  EXPECT_EQ(Thrown([&] { tower->TakeDamage(nullptr, 1.0f); }), "broken hit");
  level_->holder.DestroyMissionScript();
  // One that runs away from the frame is stopped by the mission's bounds.
  tower = start("function OnHittower() while true do end end Wait(100)");
  Step(0.0f);
  std::string message;
  EXPECT_LT(LimitsTestSeconds([&] { message = Thrown([&] { tower->TakeDamage(nullptr, 1.0f); }); }), 5.0);
  EXPECT_NE(message.find(k_limits_instructions), std::string::npos) << message;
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
      {"clones", "local s = audio.load('shot.wav') keep = {} while true do keep[#keep + 1] = audio.clone(s) end", -1,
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

namespace {

// The game's file layer over a few files in memory, as the content archive serves them: nothing else is there.
class limits_test_files_c : public file_loader_c {
 public:
  explicit limits_test_files_c(std::map<std::string, std::string> _files) : files_(std::move(_files)) {}
  uint32_t GetSize(const char* _path) override { return static_cast<uint32_t>(Find(_path).size()); }
  uint32_t Load(const char* _path, void* _buffer, uint32_t _buffer_size) override {
    const std::string& text = Find(_path);
    const uint32_t count = std::min<uint32_t>(_buffer_size, static_cast<uint32_t>(text.size()));
    std::memcpy(_buffer, text.data(), count);
    return count;
  }

 private:
  const std::string& Find(const char* _path) const {
    auto found = files_.find(_path);
    if (found == files_.end()) throw file_error_c(_path, file_error_c::does_not_exist, "No such file");
    return found->second;
  }
  std::map<std::string, std::string> files_;
};

}  // namespace

TEST_F(MissionLimits, NoPrecompiledCodeAndNoFileOutsideTheGame) {
  const std::string mission =
      "local f, e = loadstring('\\27LuaQ\\0\\1\\4\\8\\4\\8\\0') refused = e "
      "local sent = false f, e = load(function() if not sent then sent = true return '\\27Lua' end end) "
      "refused_load = e "
      "inside = dofile('inside.lua') inside_chunk = loadfile('inside.lua')() "
      "local ok ok, outside = pcall(dofile, '/etc/hostname') outside_chunk = select(2, loadfile('/etc/hostname')) "
      "ok, no_name = pcall(dofile) ok, no_name_chunk = pcall(loadfile) "
      "binary_chunk = select(2, loadfile('binary.lua')) Wait(100)";
  limits_test_files_c files({{"mission.lua", mission},
                             {"inside.lua", "return 'from the game'"},
                             {"binary.lua", std::string("\x1bLuaQ", 5)}});
  level_->holder.CreateMissionScript("mission.lua");
  EXPECT_EQ(Global("refused"), "binary chunks are not accepted");
  EXPECT_EQ(Global("refused_load"), "binary chunks are not accepted");
  EXPECT_EQ(Global("inside"), "from the game");
  EXPECT_EQ(Global("inside_chunk"), "from the game");
  EXPECT_NE(Global("outside").find("No such file"), std::string::npos) << Global("outside");
  EXPECT_NE(Global("outside_chunk").find("No such file"), std::string::npos) << Global("outside_chunk");
  // Without a name the stock loaders would read standard input.
  EXPECT_NE(Global("no_name").find("dofile(): missing name"), std::string::npos) << Global("no_name");
  EXPECT_NE(Global("no_name_chunk").find("loadfile(): missing name"), std::string::npos) << Global("no_name_chunk");
  EXPECT_NE(Global("binary_chunk").find("binary chunks are not accepted"), std::string::npos)
      << Global("binary_chunk");
}

TEST_F(MissionLimits, ATimersNameOutlivesAFinalizerThatClearsTheTimers) {
  Start("function F() fired = (fired or 0) + 1 end Timer('F', 1) "
        "keep = newproxy(true) getmetatable(keep).__gc = function() KillTimersAndEvents() end Wait(100)");
  lua_State* L = Lua();
  // The proxy goes with the first collection step, which the host's pushing of the timer's name starts.
  lua_gc(L, LUA_GCCOLLECT, 0);
  lua_pushnil(L);
  lua_setglobal(L, "keep");
  lua_gc(L, LUA_GCSETPAUSE, 0);
  lua_gc(L, LUA_GCSETSTEPMUL, 1000000);
  lua_gc(L, LUA_GCRESTART, 0);
  Step(1.0f);
  EXPECT_EQ(Host()->timers.size(), 0u);
}

namespace {

// A command that hands its work to two threads and waits for them.
int BurnsOnOtherThreads(lua_State* _state) {
  lua_host_time_c host_time(_state);
  const double seconds = lua_tonumber(_state, 1);
  const auto help = [account = work_account_c::Current(), seconds] {
    work_account_c::helper_c joined(account);
    test_support::BurnCpuSeconds(seconds);
  };
  std::thread first(help), second(help);
  first.join();
  second.join();
  return 0;
}

}  // namespace

TEST_F(MissionLimits, AStepOverItsBudgetLeavesTheRestOfItsFiringsForTheNextInOrder) {
  // Three firings pass the step's 0.02 s.
  Start("fired = '' for i = 1, 9 do _G['T' .. i] = function() fired = fired .. i burn(0.008) end Timer('T' .. i, 1) end "
        "Wait(100)");
  LuaSetGlobalFunction(Lua(), "burn", BurnsAsScript);
  Step(1.0f);
  EXPECT_EQ(Global("fired"), "123");
  Step(1.02f);
  EXPECT_EQ(Global("fired"), "123456");
  Step(1.04f);
  EXPECT_EQ(Global("fired"), "123456789");
}

TEST_F(MissionLimits, TheHostsOwnWorkIsBoundedInEachEntryOnTheThreadsThatDoIt) {
  lua_limits_t limits = mission_script_c::k_limits;
  limits.host_seconds = 0.05;
  mission_script_c::SetLimitsForTests(&limits);
  std::string big;
  for (int i = 0; i < 20000; ++i) big += "x = 1\n";
  test_support::WriteText(dir_ + "/big.lua", big);
  const char error[] = "mission script stopped after 0.05 s of host work";
  // The first run, which places the level, has the same bound: a host reading files without end.
  std::string message;
  EXPECT_LT(LimitsTestSeconds([&] { message = Thrown([&] { Start("while true do IncludeFile('big.lua') end"); }); }),
            1.0);
  EXPECT_NE(message.find(error), std::string::npos) << message;
  level_->holder.DestroyMissionScript();
  const std::pair<const char*, lua_CFunction> works[] = {{"on the script's thread", BurnsAsHost},
                                                         {"on helpers it waits for", BurnsOnOtherThreads}};
  for (const auto& [name, work] : works) {
    SCOPED_TRACE(name);
    Start("Wait(0) for i = 1, 100 do work(0.01) end");
    LuaSetGlobalFunction(Lua(), "work", work);
    message = Thrown([&] { Step(0.0f); });
    EXPECT_NE(message.find(error), std::string::npos) << message;
    level_->holder.DestroyMissionScript();
  }
}

TEST_F(MissionLimits, PrintWritesABoundedNumberOfBytesAStepAndInAll) {
  testing::internal::CaptureStdout();
  Start("line = 'x' for i = 1, 10 do line = line .. line end "
        "for i = 1, 100 do print(line) end Wait(0) for i = 1, 3 do print('next', i) end "
        "while true do for i = 1, 64 do print(line) end Wait(0) end");
  for (int i = 0; i < 80; ++i) Step(0.01f * float(i));
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string line(1024, 'x');
  size_t lines = 0;
  for (size_t at = out.find(line); at != std::string::npos; at = out.find(line, at + 1)) ++lines;
  // 63 lines of 1,025 bytes fill a step's 64 KiB; 4 MiB hold the three short ones and 4,091 of them.
  EXPECT_EQ(lines, 4091u);
  EXPECT_NE(out.find("next\t1\nnext\t2\nnext\t3\n"), std::string::npos);
  const std::string note = "mission script: print output dropped past 65536 bytes a step or 4194304 in all\n";
  EXPECT_EQ(out.find(note), out.rfind(note));
  EXPECT_NE(out.find(note), std::string::npos);
}

TEST_F(MissionLimits, TheCollectorKeepsSettingsThatKeepAStepShort) {
  Start("ok1, e1 = pcall(collectgarbage, 'setpause', 1e300) ok2, e2 = pcall(collectgarbage, 'setstepmul', 0) "
        "before = collectgarbage('setpause', 300) after = collectgarbage('setpause', 200) collectgarbage() "
        "count = type(collectgarbage('count')) Wait(100)");
  EXPECT_EQ(Global("ok1"), "false");
  EXPECT_NE(Global("e1").find("collectgarbage(): setpause takes 100 to 1000"), std::string::npos) << Global("e1");
  EXPECT_NE(Global("e2").find("collectgarbage(): setstepmul takes 100 to 1000"), std::string::npos) << Global("e2");
  EXPECT_EQ(Global("after"), "300");
  EXPECT_EQ(Global("count"), "number");
}

}  // namespace
}  // namespace mission_test
