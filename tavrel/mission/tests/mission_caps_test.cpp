// The counts behind the host's caps go down when what they count is gone: each mission here stays far below a cap
// at any one time and passes it only in total, so it must run to its end.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "mission_objects_fixture.h"

namespace mission_test {
namespace {

// A mission of "steps" steps, each running "step" and then waiting a frame; "after" runs at its end. A step may
// keep what the end checks in the table "kept".
struct caps_case_t {
  const char* name;
  int steps;
  std::string step;
  std::string after;
};

// A probe's or a robot's id as "id", and "ids" of 10,000 copies of it.
const std::string k_caps_id = "local id = CreateObject('probe.txt', {0, 0, 0}, {0, 0, 0}) ";
const std::string k_caps_robot = "local id = CreateObject('robot.txt', {0, 0, 0}, {0, 0, 0}) ";
const std::string k_caps_copies = "local ids = {} for i = 1, 10000 do ids[i] = id end ";
const std::string k_caps_all_achived = "for i = 1, #kept do assert(Achived(kept[i]), 'target ' .. i) end";

const std::vector<caps_case_t> k_caps_cases = {
    {"destroy targets of objects removed", 7,
     k_caps_id + k_caps_copies + "kept[step] = AddTarget(0, ids) RemoveObject(id)", k_caps_all_achived},
    {"reach targets whose mover is gone", 7,
     "local mover = CreateObject('probe.txt', {0, 0, 0}, {0, 0, 0}) " + k_caps_id + k_caps_copies +
         "kept[step] = AddTarget(1, ids, mover) RemoveObject(mover)",
     k_caps_all_achived},
    {"convoys of killed robots", 6, k_caps_robot + "for c = 1, 200 do CreateConvoy({id}, 2) end RemoveObject(id)", ""},
    {"convoy members killed", 7, k_caps_robot + k_caps_copies + "CreateConvoy(ids, 2) RemoveObject(id)", ""},
    {"a reservation after many deaths", 5,
     "local ids = {} for i = 1, 1000 do ids[i] = CreateObject('probe' .. step .. '.txt', {0, 0, 0}, {0, 0, 0}) end "
     "RemoveObject(ids)",
     "ReserveObjects('tank', 'set1')"},
    {"reserved copies that creations take", 5,
     "local ids = {} for i = 1, 1000 do ReserveObjects('tank', 'set1') "
     "ids[i] = CreateObject('probe.txt', {0, 0, 0}, {0, 0, 0}) end RemoveObject(ids)",
     ""},
    {"sound tables collected", 3, "for i = 1, 100 do local sound = audio.load('shot.wav') end collectgarbage()", ""},
};

class MissionCaps : public mission_objects_test_c {
 protected:
  void SetUp() override {
    mission_objects_test_c::SetUp();
    test_support::WriteText(dir_ + "/robot.txt", "class robo\n");
    test_support::WriteText(dir_ + "/probe.txt", "class tank\nsubtype set1\n");
    for (int kind = 1; kind <= 5; ++kind)
      test_support::WriteText(dir_ + "/probe" + std::to_string(kind) + ".txt",
                              "class tank\nsubtype kin" + std::to_string(kind) + "\n");
  }
  // Frames of a tenth of a second, the host's step and then the manager's, as the game runs them, until the
  // mission is done: "", or what was thrown.
  std::string Play(const caps_case_t& _case) {
    const std::string lua = "local kept = {} for step = 1, " + std::to_string(_case.steps) + " do " + _case.step +
                            " Wait(0) end Wait(0) " + _case.after + " done = true";
    const std::string message = Thrown([&] {
      Start(lua);
      float time = 0.0f;
      for (int frame = 0; frame < 100 && Global("done") != "true"; ++frame, time += 0.1f) {
        Step(time);
        Objects()->Process(time);
      }
      if (Global("done") != "true") throw std::runtime_error("not done");
    });
    return message == "(nothing thrown)" ? "" : message;
  }
};

TEST_F(MissionCaps, CountsGoDownWhenWhatTheyCountIsGone) {
  for (const caps_case_t& c : k_caps_cases) {
    SCOPED_TRACE(c.name);
    level_->level_time = 0.0f;
    EXPECT_EQ(Play(c), "");
    level_->holder.DestroyMissionScript();
  }
}

}  // namespace
}  // namespace mission_test
