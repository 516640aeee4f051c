#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "mission_fixture.h"

namespace mission_test {
namespace {

using MissionTargets = mission_test_c;

TEST_F(MissionTargets, AddTargetGivesIdsFromOne) {
  Start("none = AddTarget(0, {}) a = AddTarget(0, 12) b = AddTarget(1, {12, 13}, 7) unknown = Achived(999) "
        "Wait(1000)");
  EXPECT_EQ(Global("none") + Global("a") + Global("b") + Global("unknown"), "012true");
  ASSERT_EQ(Host()->targets.size(), 2u);
  const mission_target_t& reach = Host()->targets.at(2);
  EXPECT_EQ(reach.moving_object, 7);
  EXPECT_EQ(reach.radius, 100.0f);
  EXPECT_EQ(reach.objects, std::vector<int32_t>({12, 13}));
  EXPECT_EQ(Thrown([&] { Do("AddTarget(0, 'x')"); }), "[string \"AddTarget(0, 'x')\"]:1: AddTarget(): expected an id or a table of ids");
}

TEST_F(MissionTargets, DestroyTargets) {
  probe_c* damaged = Add("buil");
  probe_c* gone = Add("buil");
  probe_c* destroyed = Add("buil");
  damaged->SetDestroyedRatio(0.99f);
  destroyed->SetDestroyedRatio(1.0f);
  Start("a = AddTarget(0, " + std::to_string(damaged->GetObjectId()) + ") b = AddTarget(0, {" +
        std::to_string(gone->GetObjectId()) + ", " + std::to_string(destroyed->GetObjectId()) +
        "}) function Check() t = tostring(Achived(a)) .. tostring(Achived(b)) end Wait(1000)");
  gone->Kill();
  level_->object_manager->Process(0.0f);
  // Tested every 0.1 s of mission time only.
  Step(0.0f);
  Do("Check()");
  EXPECT_EQ(Global("t"), "falsetrue");
  // A target settled for good holds nothing any more.
  EXPECT_EQ(Host()->target_objects, 1u);
  damaged->SetDestroyedRatio(1.0f);
  Step(0.05f);
  Do("Check()");
  EXPECT_EQ(Global("t"), "falsetrue");
  Step(0.1f);
  Do("Check()");
  EXPECT_EQ(Global("t"), "truetrue");
}

TEST_F(MissionTargets, ReachTargets) {
  probe_c* goal = Add("buil", vector3_c(0, 0, 0));
  probe_c* runner = Add("tank", vector3_c(-150, 0, 1));
  probe_c* walker = Add("tank", vector3_c(-150, 0, 50));
  const std::string g = std::to_string(goal->GetObjectId());
  Start("fast = AddTarget(1, " + g + ", " + std::to_string(runner->GetObjectId()) + ") slow = AddTarget(1, " + g +
        ", " + std::to_string(walker->GetObjectId()) + ", 10) Wait(1000)");
  Step(0.0f);
  // Between two tests the runner passes through the sphere, 300 units in one go; the walker passes beside its
  // smaller one.
  runner->Place(vector3_c(150, 0, 1));
  walker->Place(vector3_c(150, 0, 50));
  Step(0.2f);
  const std::string achived = "t = tostring(Achived(fast)) .. tostring(Achived(slow))";
  Do(achived);
  EXPECT_EQ(Global("t"), "truefalse");
  // Settled stays settled, so the host lets go of the target; a destroyed mover settles its target.
  EXPECT_EQ(Host()->targets.count(1), 0u);
  runner->Place(vector3_c(1000, 0, 0));
  walker->SetDestroyedRatio(1.0f);
  Step(0.4f);
  Do(achived);
  EXPECT_EQ(Global("t"), "truetrue");
  EXPECT_TRUE(Host()->targets.empty());
}

TEST_F(MissionTargets, SpecialTargetsLoseDeadObjects) {
  probe_c* a = Add("buil");
  probe_c* b = Add("buil");
  Start("Wait(1000)");
  Host()->special_targets = {a->GetObjectId(), b->GetObjectId()};
  b->SetDestroyedRatio(1.0f);
  Step(0.0f);
  EXPECT_EQ(Host()->special_targets, std::vector<int32_t>({a->GetObjectId(), 0}));
  a->Kill();
  EXPECT_EQ(level_->holder.GetMissionSpecialTargets(), std::vector<game_object_c*>({nullptr, nullptr}));
}

// The career as the result moves it: four missions, the player on the second one.
class MissionResult : public mission_test_c {
 protected:
  void SetUp() override {
    mission_test_c::SetUp();
    application_->missions.clear();
    for (const char* film : {"one.mpg", "two.mpg", "", "four.mpg"}) {
      auto mission = std::make_unique<mission_info_t>();
      mission->postmovie = film;
      application_->missions.push_back(std::move(mission));
    }
    player_profiles_c& profiles = application_->profiles;
    profiles.records.assign(2, player_record_t{});
    profiles.records[0].name[0] = u'A';
    profiles.records[0].scores[0] = 2;
    profiles.records[1].name[0] = u'B';
    profiles.records[1].selected_mission = 1;
    profiles.records[1].last_mission = 1;
    profiles.current_index = 1;
    profiles.score_table = {{string_c("kills"), 1.7f}, {string_c("time"), 2.6f}};
    application_->film_queue = {string_c("earlier.mpg")};
  }
  player_record_t& Player() { return application_->profiles.records[size_t(application_->profiles.current_index)]; }
};

TEST_F(MissionResult, EveryEndingAppliesTheRulesAgainToTheMissionPlayed) {
  Start("EndMission(0, 5) Wait(0) EndMission(0, 7) Wait(0) EndMission(1, 2) Wait(0) EndMission(0, 4)");
  EXPECT_EQ(application_->profiles.current_index, 0);  // sorted by score: B's 3 beats A's 2
  EXPECT_EQ(Player().selected_mission, 2u);
  EXPECT_EQ(Player().last_mission, 2u);
  EXPECT_EQ(Player().scores[1], 3u);
  EXPECT_EQ(application_->film_queue, std::vector<string_c>({string_c("earlier.mpg"), string_c("two.mpg")}));
  EXPECT_EQ(level_->steering_disabled, 1);
  EXPECT_EQ(Host()->mission_result, 0);
  EXPECT_EQ(Host()->end_delay, 5.0f);
  // A second win overwrites result and delay and is still a win of the second mission: the player does not skip
  // a mission, and its film is queued once.
  Host()->mission_result = -1;
  Step(0.0f);
  EXPECT_EQ(Host()->end_delay, 7.0f);
  EXPECT_EQ(Player().selected_mission, 2u);
  EXPECT_EQ(Player().scores[1], 3u);
  EXPECT_EQ(application_->film_queue, std::vector<string_c>({string_c("earlier.mpg"), string_c("two.mpg")}));
  // A loss after it empties the queue; the win after that queues the film again.
  Host()->mission_result = -1;
  Step(0.0f);
  EXPECT_EQ(Host()->mission_result, 1);
  EXPECT_TRUE(application_->film_queue.empty());
  EXPECT_EQ(Player().selected_mission, 2u);
  Host()->mission_result = -1;
  Step(0.0f);
  EXPECT_EQ(Host()->end_delay, 4.0f);
  EXPECT_EQ(Player().selected_mission, 2u);
  EXPECT_EQ(application_->film_queue, std::vector<string_c>({string_c("two.mpg")}));
  // What was saved reads back.
  player_profiles_c saved;
  saved.Load();
  ASSERT_EQ(saved.records.size(), 2u);
  EXPECT_EQ(saved.records[0].name[0], u'B');
  EXPECT_EQ(saved.records[0].scores[1], 3u);
  EXPECT_EQ(saved.records[0].selected_mission, 2u);
}

TEST_F(MissionResult, AWinAfterALossMovesTheCareerOn) {
  Start("EndMission(1, 3) Wait(0) EndMission(0, 1)");
  EXPECT_TRUE(application_->film_queue.empty());
  EXPECT_EQ(Player().selected_mission, 1u);
  Host()->mission_result = -1;
  Step(0.0f);
  EXPECT_EQ(Host()->mission_result, 0);
  EXPECT_EQ(Host()->end_delay, 1.0f);
  EXPECT_EQ(Player().selected_mission, 2u);
  EXPECT_EQ(Player().last_mission, 2u);
  EXPECT_EQ(Player().scores[1], 3u);
  EXPECT_EQ(application_->film_queue, std::vector<string_c>({string_c("two.mpg")}));
}

TEST_F(MissionResult, ScoresOnlyRise) {
  struct case_t {
    uint32_t selected;
    uint32_t old_score;
    uint32_t selected_after;
    uint32_t score_after;
  };
  const std::vector<case_t> cases = {
      {1, 4, 2, 4},  // a lower score keeps the old one
      {3, 0, 3, 3},  // the last mission moves nothing but records the score
      {20, 0, 20, 0},  // past the sixteen scores nothing is written
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.selected);
    application_->profiles.current_index = 1;
    Player() = player_record_t{};
    Player().selected_mission = c.selected;
    if (c.selected < 16) Player().scores[c.selected] = c.old_score;
    Start("EndMission(0, 5)");
    EXPECT_EQ(Player().selected_mission, c.selected_after);
    if (c.selected < 16) {
      EXPECT_EQ(Player().scores[c.selected], c.score_after);
    }
  }
}

TEST_F(MissionResult, FailureEmptiesTheFilmQueue) {
  Start("EndMission(1, 5)");
  EXPECT_TRUE(application_->film_queue.empty());
  EXPECT_EQ(Player().selected_mission, 1u);
  EXPECT_EQ(Player().scores[1], 0u);
  EXPECT_EQ(level_->holder.GetMissionResult(), 1);
  EXPECT_EQ(level_->holder.GetMissionEndDelay(), 5.0f);
}

}  // namespace
}  // namespace mission_test
