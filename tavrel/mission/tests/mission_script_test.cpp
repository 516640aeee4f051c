/*
 * Runs short Lua mission scripts through the script host and checks when they pause, resume, fail
 * and end. A test hands Lua text to Start, which runs it up to its first wait or its end, then
 * moves mission time with Step and reads Lua globals back as text with Global, where an unset one
 * is "nil". Thrown turns an expected exception into its message. The level outlives the hosts it
 * holds, so the tables of timed cases put mission time back to zero before each new script.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/controllers.h"
#include "mission_fixture.h"
#include "world/game_object.h"

namespace mission_test {
namespace {

using MissionScript = mission_test_c;

TEST_F(MissionScript, ConstructionResetsTheGlobalsAndRunsToTheFirstWait) {
  // These start values differ from the expected ones, so the checks after Start show that building
  // the host wrote -1 and 750 and did not merely find them there.
  SetGlobalGroundLevel(12.0f);
  SetQualityFogDistance(300.0f);
  level_->nearby_query_range = 5.0f;
  Start("trace = 'a' Wait(1) trace = trace .. 'b'");
  EXPECT_EQ(GetGlobalGroundLevel(), -1.0f);
  EXPECT_EQ(GetQualityFogDistance(), -1.0f);
  EXPECT_EQ(GetQualityViewDistance(0), -1.0f);
  EXPECT_EQ(level_->nearby_query_range, 750.0f);
  EXPECT_EQ(Global("trace"), "a");
  EXPECT_EQ(level_->mission_script, Host());
  EXPECT_EQ(Host()->mission_result, -1);
  EXPECT_EQ(Host()->next_target_id, 1);
  // The maths and sound bindings and the base library are there; string, table, io and os are not.
  EXPECT_NE(Global("pi"), "nil");
  EXPECT_NE(Global("audio"), "nil");
  EXPECT_NE(Global("coroutine"), "nil");
  EXPECT_EQ(Global("io"), "nil");
  EXPECT_EQ(Global("os"), "nil");
}

// The waits and the resume rule, one row a case: the script, the steps (time, paused) and the trace after each.
TEST_F(MissionScript, WaitsAndResumes) {
  // The time is absolute mission time, not an increment: after a Wait(2) begun at 0, the steps at
  // 1.0 and 1.99 leave "a" and the one at 2.0 resumes.
  struct step_t {
    float time;
    bool paused;
    const char* trace;
  };
  struct case_t {
    const char* name;
    const char* lua;
    std::vector<step_t> steps;
  };
  // In the paused row the wait is due at 1.0, but the step at 1.5 leaves it pending and the step
  // at 1.6 resumes it. Timer repeats, so F runs at 1.0 and again at 2.0. For WaitMessage the two
  // seconds count from the first step, at 1.0, so 2.9 is too early and 3.0 is due. In the last row
  // F still runs in the step that reaches EndMission, and after that neither F nor the script adds
  // to the trace.
  const std::vector<case_t> cases = {
      {"Wait(0) goes on in the next step",
       "trace = 'a' Wait(0) trace = trace .. 'b'",
       {{0.0f, false, "ab"}}},
      {"a timed wait counts mission time",
       "trace = 'a' Wait(2) trace = trace .. 'b'",
       {{1.0f, false, "a"}, {1.99f, false, "a"}, {2.0f, false, "ab"}}},
      {"no resume while paused",
       "trace = 'a' Wait(1) trace = trace .. 'b'",
       {{1.5f, true, "a"}, {1.6f, false, "ab"}}},
      {"StopScript: never resumed, timers still fire",
       "trace = '' function F() trace = trace .. 'F' end Timer('F', 1) StopScript() Wait(0) trace = trace .. 'x'",
       {{1.0f, false, "F"}, {2.0f, false, "FF"}}},
      {"a finished file is never resumed",
       "trace = 'done'",
       {{5.0f, false, "done"}}},
      {"a coroutine.yield is no wait",
       "trace = 'a' coroutine.yield() trace = 'b'",
       {{5.0f, false, "a"}}},
      {"WaitMessage of a message not shown becomes a timed wait from that step",
       "trace = 'a' WaitMessage(7, 2) trace = trace .. 'b'",
       {{1.0f, false, "a"}, {2.9f, false, "a"}, {3.0f, false, "ab"}}},
      {"EndMission stops everything in later steps",
       "trace = '' function F() trace = trace .. 'F' end Timer('F', 1) Wait(1) EndMission(1, 100) Wait(0) trace = "
       "trace .. 'x'",
       {{1.0f, false, "F"}, {2.0f, false, "F"}, {3.0f, false, "F"}}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    // Time must go back before Start, because Start already runs the script into its first wait:
    // begun at 5.0, a Wait(2) would not be due at 2.0.
    level_->level_time = 0.0f;
    Start(c.lua);
    for (const step_t& s : c.steps) {
      level_->paused = s.paused;
      Step(s.time);
      EXPECT_EQ(Global("trace"), s.trace) << "at " << s.time;
    }
    level_->paused = false;
  }
}

TEST_F(MissionScript, ObjectiveActionFiresOncePerPress) {
  controllers_c* controllers = application_->GetSystems()->GetControllers();
  ASSERT_NE(controllers, nullptr);
  input_action_t action;
  action.name = "Objective";
  // The action has to exist before Start, since the host is expected to know its index as soon as
  // it is built.
  controllers->Actions().push_back(action);
  const int index = controllers->GetActionCount() - 1;
  Start("Wait(100)");
  EXPECT_EQ(Host()->objective_action, index);
  // Held, released, a value short of 1.0 counts as released, pressed again.
  const std::vector<std::pair<float, bool>> rows = {{1.0f, true}, {1.0f, true}, {0.0f, false},
                                                     {0.99f, false}, {1.0f, true}};
  for (const auto& [value, held] : rows) {
    controllers->Actions()[size_t(index)].value = value;
    // Mission time stands still here, so the flag follows the value seen at each step and not the
    // clock.
    Step(0.0f);
    EXPECT_EQ(Host()->objective_action_held, held) << value;
  }
}

TEST_F(MissionScript, IncludeFileAndDofile2) {
  test_support::WriteText(dir_ + "/part.lua", "part = (part or 0) + 1 return 'x', 'y'");
  // IncludeFile returns the file as a function without running it, so part is still nil in
  // "before". Calling f makes it 1, and dofile2 runs the file at once, makes it 2 and passes on
  // both return values.
  Start("f = IncludeFile('part.lua') before = part f() a, b = dofile2('part.lua')");
  EXPECT_EQ(Global("before"), "nil");
  EXPECT_EQ(Global("part"), "2");
  EXPECT_EQ(Global("a") + Global("b"), "xy");
  for (const char* lua : {"IncludeFile()", "IncludeFile('part.lua', 2)"})
    EXPECT_EQ(Thrown([&] { Start(lua); }), "mission.lua:1: IncludeFile(): expected 1 argument.") << lua;
}

// Every Lua error reaches the caller as one runtime error "file:line: message", from wherever it started.
TEST_F(MissionScript, ErrorsNameTheirFileAndLine) {
  test_support::WriteText(dir_ + "/bad.lua", "\nlocal x = nil + 1");
  test_support::WriteText(dir_ + "/broken.lua", "x = = 2");
  struct case_t {
    const char* name;
    const char* lua;
    float step;  // < 0: the constructor throws
    const char* expected;
  };
  // A run time error inside an included file carries that file's position alone, while a syntax
  // error there is raised again by dofile2 and gets the caller's position in front. Wait yields
  // the script's coroutine, and Lua 5.1 cannot yield through a C call, so it fails inside a timer
  // function or a file run by dofile2.
  const std::vector<case_t> cases = {
      {"syntax", "x = 1\ny = = 2", -1, "mission.lua:2: unexpected symbol near '='"},
      {"run time at the start", "\n\nerror('boom')", -1, "mission.lua:3: boom"},
      {"run time at a resume", "Wait(1)\nerror('late')", 1, "mission.lua:2: late"},
      {"in a timer", "function F()\n error('tick') end Timer('F', 1) Wait(100)", 1, "mission.lua:2: tick"},
      {"dofile2 of a bad file", "dofile2('bad.lua')", -1, "bad.lua:2: attempt to perform arithmetic on a nil value"},
      {"dofile2 of a broken file", "dofile2('broken.lua')", -1, "mission.lua:1: broken.lua:1: unexpected symbol near '='"},
      {"a command's own error", "Wait(1)\nAddMissionTargetIcon(1)", 1,
       "mission.lua:2: AddMissionTargetIcon(): expected at least 2 arguments."},
      {"Wait in a timer", "function F() Wait(1) end Timer('F', 1) Wait(100)", 1,
       "attempt to yield across metamethod/C-call boundary"},
      {"Wait inside dofile2", "dofile2('wait.lua')", -1, "attempt to yield across metamethod/C-call boundary"},
      {"a missing file", "dofile2('none.lua')", -1, "mission.lua:1: file_error_c: path="},
  };
  test_support::WriteText(dir_ + "/wait.lua", "Wait(1)");
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    level_->level_time = 0.0f;
    std::string message;
    if (c.step < 0) {
      message = Thrown([&] { Start(c.lua); });
      EXPECT_EQ(Host(), nullptr);  // a failed construction leaves the holder empty
    } else {
      Start(c.lua);
      message = Thrown([&] { Step(c.step); });
    }
    // A search instead of a comparison, because some rows give only part of the message, such as
    // the missing file's, which stops at "path=".
    EXPECT_NE(message.find(c.expected), std::string::npos) << message;
    // Each row ends with an empty holder, so the null check of a later constructor row does not
    // depend on the host before it.
    level_->holder.DestroyMissionScript();
  }
}

TEST_F(MissionScript, ReceiverErrorsAndMissingReceivers) {
  Start("function R(code)\n if code == 2 then error('bad code') end end RegisterEventReceiver('R') Wait(100)");
  event_t event;
  event.code = 2;
  EXPECT_EQ(Thrown([&] { level_->holder.SendMissionEvent(event); }), "mission.lua:2: bad code");
  // Registering an unknown name raises no error; the function is looked up when an event is sent.
  // Code 1 lets R return quietly, so the message about Nobody is the one that comes out.
  Do("RegisterEventReceiver('Nobody')");
  event.code = 1;
  EXPECT_EQ(Thrown([&] { level_->holder.SendMissionEvent(event); }), "Function Nobody not defined in script");
}

TEST_F(MissionScript, EndlessLoopsStopAtTheLimit) {
  const std::string limit = "mission script stopped after 10000000 instructions";
  EXPECT_NE(Thrown([&] { Start("while true do end"); }).find(limit), std::string::npos);
  Start("function F() while true do end end Timer('F', 1) Wait(100)");
  EXPECT_NE(Thrown([&] { Step(1.0f); }).find(limit), std::string::npos);
  // An endless "OnClean" is logged by the destructor, which still frees everything.
  Start("function OnClean() while true do end end");
  // The capture must begin before the host is destroyed, since the message is written during
  // destruction and no exception brings it out.
  testing::internal::CaptureStderr();
  level_->holder.DestroyMissionScript();
  EXPECT_NE(testing::internal::GetCapturedStderr().find(limit), std::string::npos);
}

TEST_F(MissionScript, MemoryIsBounded) {
  // The undefined string_of_nothing is nil, so each round builds a new table, and t keeps it from
  // being collected. Memory has to run out before the instruction limit, whose message would fail
  // the check.
  const std::string message =
      Thrown([&] { Start("t = {} for i = 1, 100000000 do t[i] = string_of_nothing or {i, i, i} end"); });
  EXPECT_TRUE(message == "std::bad_alloc" || message.find("not enough memory") != std::string::npos) << message;
  EXPECT_EQ(Host(), nullptr);
}

TEST_F(MissionScript, BinaryChunksAreRefused) {
  // Lua marks precompiled chunks with an escape character followed by "Lua". The zeros are added
  // with an explicit count because a plain literal would end at the first one.
  test_support::WriteText(dir_ + "/mission.lua", std::string("\x1BLua") + std::string(20, '\0'));
  EXPECT_EQ(Thrown([&] { level_->holder.CreateMissionScript("mission.lua"); }),
            "mission.lua: binary chunks are not accepted");
}

TEST_F(MissionScript, CleanUpAndMusicGain) {
  Start("gain = 0 function NewMusicGain() gain = gain + 1 end function OnClean() cleaned = true end Wait(1)");
  level_->holder.NotifyMissionMusicGain();
  EXPECT_EQ(Global("gain"), "1");
  level_->holder.ResetMissionScript();
  EXPECT_EQ(level_->mission_script, nullptr);
  // Without a host the holder's answers are the defaults.
  EXPECT_EQ(level_->holder.GetMissionResult(), -1);
  EXPECT_EQ(level_->holder.GetMissionEndDelay(), 100.0f);
  // With no host these two calls have nothing to act on; they just have to return.
  level_->holder.SetMissionEndDelay(3.0f);
  level_->holder.NotifyMissionMusicGain();
  // A new host replaces the old one, which cleans up first.
  Start("function OnClean() GameArea({0, 0, 0}, {1, 1, 1}) end Wait(1)");
  // Clearing the list after the first Start leaves only what the replacement records, which must
  // be the single GameArea call from the old host's OnClean.
  level_->calls.clear();
  Start("x = 1");
  EXPECT_EQ(level_->calls, std::vector<std::string>({"GameArea (0,0,0) (1,1,1)"}));
}

}  // namespace
}  // namespace mission_test
