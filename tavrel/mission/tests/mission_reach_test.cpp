#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <sstream>
#include <string>

#include "mission_hud_fixture.h"
#include "mission_objects_fixture.h"

namespace mission_reach_test {
namespace {

using mission_test::mission_objects_test_c;

// Every function the mission reaches, found by walking its globals and tables, called under pcall with each extreme
// number (and a vector of three of them) in each of nine positions, the others filled from a few argument lists
// that let a call get past its first checks. A call must give results or raise a string (error and assert raise the
// value they are given); sweep(i, list) sweeps the i-th function with the list-th argument list, one entry each.
const char k_sweep[] = R"(
-- The sweep's own globals are locals: a call of setfenv may change the environment of a level the sweep stands at.
local G, pairs, ipairs, pcall, unpack, rawget, rawequal, setfenv, getfenv, select, type, tostring, audio =
      _G, pairs, ipairs, pcall, unpack, rawget, rawequal, setfenv, getfenv, select, type, tostring, audio
local function pass(...) return ... end
local function pack(...) return {n = select('#', ...), ...} end
local found = {}
local function add(name, f, method) if type(f) == 'function' then found[#found + 1] = {name, f, method} end end
for k, v in pairs(_G) do add(k, v) end
for _, t in ipairs({'coroutine', 'math', 'audio'}) do for k, v in pairs(_G[t]) do add(t .. '.' .. k, v) end end
sound = audio.load('shot.wav')
for k, v in pairs(sound) do add('sound.' .. k, v, true) end
add('ipairs iterator', (ipairs({})))
add('pairs iterator', (pairs({})))

-- What ends the mission or its objects goes last, after the host has stepped over what the others left.
local last = {RemoveObject = 1, EndMission = 2, StopScript = 3}
reach = {}
for _, entry in ipairs(found) do if not last[entry[1]] then reach[#reach + 1] = entry end end
first_last = #reach + 1
for _, entry in ipairs(found) do if last[entry[1]] then reach[#reach + 1] = entry end end
reach_count = #reach
swept = {}

function Tick() ticks = (ticks or 0) + 1 end

local numbers = {2^31, -2^31, 2^31 - 1, -2^31 - 1, 2^32 + 1, 2^53, -2^53, 2^63, 1e308, -1e308, 1/0, -1/0, 0/0,
                 0, -1, 0.5, -0.5, 1e-300}
local object = ids[2]
local lists = {
  function() return {n = 0} end,
  function() return pack(1, 1, 1, 1, 1, 1, 1, 1, 1) end,
  function() return pack(object, object, 1, {1, 2, 3}, 1, 'shot.wav', 1, 1, 1) end,
}
local own = {
  unpack = function() return pack({1, 2, 3}, 1, 3) end,
  select = function() return pack(1, 'a', 'b') end,
  error = function() return pack('x', 1) end,
  getfenv = function() return pack(1) end,
  setfenv = function() return pack(1, _G) end,
  tonumber = function() return pack('10', 16) end,
  ['ipairs iterator'] = function() return pack({1, 2, 3}, 0) end,
  ['pairs iterator'] = function() return pack({1, 2, 3}, 1) end,
  rawset = function() return pack({}, 1, 2) end,
  setmetatable = function() return pack({}, {}) end,
  collectgarbage = function() return pack('step', 0) end,
  loadstring = function() return pack('return ...', 'chunk') end,
  pcall = function() return pack(pass, 1, 2) end,
  xpcall = function() return pack(pass, pass) end,
  newproxy = function() return pack(true) end,
  ['coroutine.create'] = function() return pack(pass) end,
  ['coroutine.wrap'] = function() return pack(pass) end,
  ['coroutine.resume'] = function() return pack(coroutine.create(pass), 1, 2) end,
  ['math.random'] = function() return pack(1, 6) end,
  ['audio.load'] = function() return pack('shot.ogg', true, false, 1) end,
  ['audio.delete'] = function() return pack(sound) end,
  ['audio.clone'] = function() return pack(sound) end,
  Timer = function() return pack('Tick', 1, 2) end,
  Event = function() return pack('Tick', 1) end,
  KillTimer = function() return pack('Tick') end,
  RegisterEventReceiver = function() return pack('Tick') end,
  ShowMessage = function() return pack('player', 0, 0, {255, 255, 255}, 0, '', 1, 0, 0) end,
  AddMissionTargetIcon = function() return pack(0, 'icon_proto', 1, {object}, '1') end,
  ChangeMissionTargetIcon = function() return pack('1', 'icon_proto') end,
  RemoveMissionTargetIcon = function() return pack('1') end,
  AddTarget = function() return pack(1, ids, object, 100) end,
  CreateObject = function() return pack('units/hut.txt', {0, 0, 0}, {0, 0, 0}, 1, 'hut') end,
  CreateBullet = function() return pack('bull', 'set1', {0, 0, 0}, {0, 0, 1}, object) end,
  CreateVisual = function() return pack('units/hut.z3k', {0, 0, 0}, 1) end,
  CreateConvoy = function() return pack(ids, 10) end,
  PlayFX = function() return pack(object, 'null', 'fx.txt', 1, false, 'shot.wav', 1, 1, 0) end,
  Music = function() return pack('music.ogg', 1, 1) end,
}

-- A sound a call made is let go at once: the table holds only so many.
local function release(results)
  for i = 2, results.n do
    local r = results[i]
    if type(r) == 'table' and r ~= sound and rawget(r, 'this') and rawget(r, 'frequency') then audio.delete(r) end
  end
end

-- Whether e is one of the arguments.
local function given(e, args, count)
  for i = 1, count > args.n and count or args.n do
    if rawequal(e, args[i]) or (e ~= e and args[i] ~= args[i]) then return true end
  end
  return false
end

failures = ''
function sweep(index, list)
  local name, f, method = reach[index][1], reach[index][2], reach[index][3]
  swept[name] = true
  local make = lists[list]
  if list > #lists then make = own[name] or (method and function() return pack(sound, 1, 1, 1) end) end
  if not make then return end
  for position = 1, 9 do
    for v = 1, 2 * #numbers do
      if not rawget(sound, 'this') then sound = audio.load('shot.wav') end
      local args = make()
      local value = numbers[(v - 1) % #numbers + 1]
      if v > #numbers then value = {value, value, value} end
      args[position] = value
      local results = pack(pcall(f, unpack(args, 1, position > args.n and position or args.n)))
      if getfenv(1) ~= G then setfenv(1, G) end
      local e = results[2]
      if results[1] then
        release(results)
      elseif type(e) ~= 'string' and not ((name == 'error' or name == 'assert') and given(e, args, position)) then
        failures = failures .. name .. '(#' .. position .. ' = ' .. tostring(value) .. ') raised a ' .. type(e) .. '\n'
      end
    end
  end
end
)";

// The level of the object commands' tests with a real HUD, an icon prototype, a unit's files and one object of each
// game class.
class MissionReach : public mission_test::with_hud_c<mission_objects_test_c> {
 protected:
  void SetUp() override {
    with_hud_c::SetUp();
    SaveIconPrototype();
    Unit("hut", "class buil\n");
  }
  // One object of each class; their ids as the Lua list "ids".
  std::string MakeObjects() {
    std::string ids = "ids = {";
    for (const char* name : {"buil", "robo", "bigp", "aipl", "tank", "usrp"}) ids += std::to_string(Make(name)) + ", ";
    return ids + "}\n";
  }
};

TEST_F(MissionReach, EveryFunctionAMissionReachesGivesAResultOrAnErrorForAnyNumber) {
  Start(MakeObjects() + k_sweep + "Wait(1000)");
  const int count = static_cast<int>(Number("reach_count"));
  const int first_last = static_cast<int>(Number("first_last"));
  // What print and the commands' log lines write is of no interest here, and the standard output is taken while the
  // sweep runs: its own failures are gathered and told after it. Standard error stays, for the sanitizers' reports.
  std::ostringstream log;
  std::streambuf* const clog = std::clog.rdbuf(log.rdbuf());
  testing::internal::CaptureStdout();
  std::string errors;
  const auto run = [&](const std::function<void()>& _run) {
    const std::string thrown = Thrown(_run);
    if (thrown != "(nothing thrown)") errors += thrown + "\n";
  };
  // Each sweep is a frame of its own. The sweeps run far over the host's step budget, which in the game would end
  // the mission; here only their results count, so the frame's end of the mission is let pass.
  const auto frame = [&] {
    const std::string thrown = Thrown([&] { level_->holder.BeginMissionFrame(); });
    if (thrown != "(nothing thrown)" && thrown.find("s over its") == std::string::npos) errors += thrown + "\n";
  };
  for (int index = 1; index <= count; ++index) {
    if (index == first_last) {
      // What the calls left the host and the HUD to keep: timers, events, targets, convoys, messages.
      for (int step = 0; step <= 20; ++step) {
        const float time = 0.02f * static_cast<float>(step);
        level_->level_time = time;
        frame();
        run([&] { level_->holder.RunMissionScript(time); });
        hud_->ProcessMessages(time);
      }
      hud_->ProcessMessages(1e6f);
    }
    for (int list = 1; list <= 4; ++list) {
      frame();
      run([&] { Do("sweep(" + std::to_string(index) + ", " + std::to_string(list) + ")"); });
    }
  }
  testing::internal::GetCapturedStdout();
  std::clog.rdbuf(clog);
  EXPECT_EQ(errors, "");
  EXPECT_EQ(Global("failures"), "");
  std::string missing;
  for (const std::string& name : Host()->GetRegisteredNames()) {
    Do("covered = swept['" + name + "'] == true");
    if (Global("covered") != "true") missing += name + " ";
  }
  EXPECT_EQ(missing, "");
  Do("covered = swept.unpack and swept['math.random'] and swept['coroutine.wrap'] and swept['audio.load'] and "
     "swept['sound.pitch'] and swept.noise and swept['ipairs iterator']");
  EXPECT_EQ(Global("covered"), "true");
}

// Each way of nesting one call in another ends with Lua's error, not by running out of the native stack: coroutines
// resumed inside coroutines, handlers, metamethods, files that run themselves.
TEST_F(MissionReach, DeepNestingEndsWithLuasError) {
  test_support::WriteText(dir_ + "/self.lua", "dofile2('self.lua')");
  Start("Wait(1000)");
  const struct {
    const char* lua;
    const char* error;
  } rows[] = {
      {"local function f() coroutine.wrap(f)() end f()", "C stack overflow"},
      {"local function f() local ok, e = coroutine.resume(coroutine.create(f)) if not ok then error(e, 0) end end f()",
       "C stack overflow"},
      {"local function f() local ok, e = pcall(f) if not ok then error(e, 0) end end f()", "C stack overflow"},
      {"local function f() local ok, e = xpcall(f, function(e) return e end) if not ok then error(e, 0) end end f()",
       "C stack overflow"},
      {"local function f() return f() + 1 end f()", "stack overflow"},
      {"local t = setmetatable({}, {}) getmetatable(t).__index = function(s, k) return s[k] end local x = t.a",
       "C stack overflow"},
      {"local t = setmetatable({}, {}) getmetatable(t).__tostring = function(s) return tostring(s) end tostring(t)",
       "C stack overflow"},
      // The loader counts its syntax levels on the same count.
      {"dofile2('self.lua')", "chunk has too many syntax levels"},
  };
  for (const auto& row : rows) {
    const std::string thrown = Thrown([&] { Do(row.lua); });
    EXPECT_NE(thrown.find(row.error), std::string::npos) << row.lua << ": " << thrown.substr(0, 300);
  }
}

using MissionTimes = mission_test::mission_test_c;

// A record due at NaN fired as often as a step let it, and a wait until NaN never ended.
TEST_F(MissionTimes, ATimeThatIsNotANumberIsRefused) {
  Start("function Tick() ticks = ticks + 1 end ticks = 0 Wait(1000)");
  // The first draw after this seed is 0, and 0 times an infinite period is NaN.
  level_->random.SetSeed(20057);
  const struct {
    const char* lua;
    const char* error;
  } calls[] = {
      {"Timer('Tick', 0, 1/0)", "Timer(): the period is not a finite number"},
      {"Timer('Tick', 0/0)", "Timer(): the period is not a finite number"},
      {"Timer('Tick', 0/0, 1)", "Timer(): the period is not a finite number"},
      {"Timer('Tick', 1, 0/0)", "Timer(): the period is not a finite number"},
      {"Timer('Tick', 1/0)", "Timer(): the period is not a finite number"},
      {"Timer('Tick', -1/0, 1)", "Timer(): the period is not a finite number"},
      {"Event('Tick', 0/0)", "Event(): the time is not a number"},
      {"Event('Tick', 1/0)", ""},
  };
  for (const auto& call : calls) {
    const std::string thrown = Thrown([&] { Do(call.lua); });
    if (*call.error)
      EXPECT_NE(thrown.find(call.error), std::string::npos) << call.lua << ": " << thrown;
    else
      EXPECT_EQ(thrown, "(nothing thrown)") << call.lua;
  }
  for (int step = 1; step <= 5; ++step) Step(0.02f * static_cast<float>(step));
  EXPECT_EQ(Global("ticks"), "0");

  for (const char* wait : {"Wait(0/0)", "WaitMessage(1, 0/0)"}) {
    const std::string thrown = Thrown([&] { Start(wait); });
    EXPECT_NE(thrown.find("the time is not a number"), std::string::npos) << wait << ": " << thrown;
  }
}

}  // namespace
}  // namespace mission_reach_test
