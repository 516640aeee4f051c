#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mission_hud_fixture.h"

namespace mission_test {
namespace {

// The level with a real HUD of one panel and one font.
class MissionHud : public with_hud_c<mission_test_c> {
 protected:
  // Ends every message the HUD shows.
  void Expire(float _time) {
    level_->level_time = _time;
    hud_->ProcessMessages(_time);
  }
  // The speech files started since the last call.
  std::vector<std::string> Speech() {
    std::vector<std::string> files;
    for (const std::string& call : TakeSoundCalls())
      if (call.rfind("CreateOggStream ", 0) == 0) files.push_back(call.substr(16, call.find(' ', 16) - 16));
    return files;
  }
};

const char* const k_objective = "ShowMessage('player', 0, 0, {255, 255, 255}, 0, '%s', 1, 0, 2)";

std::string Objective(const char* _speech) { return string_c(k_objective, _speech).GetData(); }

TEST_F(MissionHud, ObjectiveSpeech) {
  Start("Wait(1000)");
  TakeSoundCalls();
  Do(Objective("a.ogg"));
  EXPECT_EQ(Speech(), std::vector<std::string>({"a.ogg"}));  // the only objective speaks
  Expire(5.0f);
  Do("ShowObjective()");
  EXPECT_EQ(Speech(), std::vector<std::string>({"a.ogg"}));  // and speaks at every showing
  Do(Objective("b.ogg"));
  Do(Objective("c.ogg"));
  EXPECT_EQ(Speech(), std::vector<std::string>({"b.ogg", "c.ogg"}));  // a new last one speaks
  Expire(10.0f);
  Do("ShowObjective()");
  EXPECT_EQ(Speech(), std::vector<std::string>());  // three shown again, silently
  EXPECT_EQ(hud_->GetMessages().size(), 3u);
  Expire(15.0f);
  Do(Objective("d.ogg"));
  EXPECT_EQ(Speech(), std::vector<std::string>({"d.ogg"}));
  EXPECT_EQ(hud_->GetMessages().size(), 4u);
}

TEST_F(MissionHud, RemovingAnObjectiveByItsFirstMessage) {
  Start("a = " + Objective("") + " b = " + Objective("") + " Wait(1000)");
  const int32_t a = hud_c::k_first_message_id, b = a + 1;
  EXPECT_EQ(Global("a") + Global("b"), std::to_string(a) + std::to_string(b));
  Expire(5.0f);
  Do("ShowObjective()");
  ASSERT_EQ(Host()->objectives.back().message_id, b + 2);
  Do("InternalRemoveObjective(" + std::to_string(b) + ")");
  ASSERT_EQ(Host()->objectives.size(), 1u);
  EXPECT_EQ(Host()->objectives.front().first_message_id, a);
  Do("InternalRemoveObjective(999)");
  EXPECT_EQ(Host()->objectives.size(), 1u);
}

TEST_F(MissionHud, MessagesAndTheirWaits) {
  Start("id = ShowMessage('thirty', 0, 0, {255, 255, 255}, 0, '', -1, 0) WaitMessage(id, 1) done = true");
  ASSERT_EQ(hud_->GetMessages().size(), 1u);
  EXPECT_EQ(hud_->GetMessages()[0].duration, 3.0f);  // 30 characters
  const int32_t id = std::stoi(Global("id"));
  for (float t : {1.0f, 3.0f}) {
    Expire(t);
    Step(t);
    EXPECT_TRUE(hud_->IsMessageShown(id));
    EXPECT_EQ(Global("done"), "nil");
  }
  Expire(3.5f);
  Step(3.5f);  // the message is over: one more second from here
  EXPECT_EQ(Global("done"), "nil");
  Step(4.49f);
  EXPECT_EQ(Global("done"), "nil");
  Step(4.5f);
  EXPECT_EQ(Global("done"), "true");
}

TEST_F(MissionHud, MessagesShownAtOnceAreBounded) {
  const std::string message = "ShowMessage('player', 0, 0, {255, 255, 255}, 0, nil, 100)";
  const std::string flood = "while true do for i = 1, 10000 do " + message + " end Wait(0) end";
  EXPECT_NE(Thrown([&] { Start(flood); }).find("ShowMessage(): too many messages"), std::string::npos);
  EXPECT_EQ(hud_->GetMessages().size(), mission_script_c::k_max_messages);
  // The objectives still show on top of a full list.
  Start("Wait(1000)");
  Do(Objective(""));
  EXPECT_EQ(hud_->GetMessages().size(), mission_script_c::k_max_messages + 1);
  // Caught, the refusal keeps the list as it is; once the messages are over there is room again.
  Do("for i = 1, 1000 do pcall(ShowMessage, 'player', 0, 0, {255, 255, 255}, 0, nil, 100) end");
  EXPECT_EQ(hud_->GetMessages().size(), mission_script_c::k_max_messages + 1);
  Expire(200.0f);
  Do(message);
  EXPECT_EQ(hud_->GetMessages().size(), 1u);
}

TEST_F(MissionHud, TargetIcons) {
  SaveIconPrototype();
  probe_c* target = Add("buil");
  Start("a = AddMissionTargetIcon(1, 'pic') b = AddMissionTargetIcon(2, 'pic', 0, {" +
        std::to_string(target->GetObjectId()) + ", 999}) Wait(1000)");
  EXPECT_EQ(Global("a") + " " + Global("b"), "0 1");
  ASSERT_EQ(hud_->GetIcons().size(), 2u);
  EXPECT_EQ(hud_->GetIcons()[0].kind, 1);
  EXPECT_TRUE(hud_->GetIcons()[0].objects.empty());
  EXPECT_EQ(hud_->GetIcons()[1].objects, std::vector<int32_t>({target->GetObjectId()}));
  // A text that is no number names icon 0.
  Do("RemoveMissionTargetIcon('x') RemoveMissionTargetIcon(true)");
  ASSERT_EQ(hud_->GetIcons().size(), 1u);
  EXPECT_EQ(hud_->GetIcons()[0].id, 1);
  // Adding to an icon that exists: by its id as text.
  probe_c* second = Add("buil");
  Do("r = AddMissionTargetIcon(2, 'pic', 0, " + std::to_string(second->GetObjectId()) + ", b)");
  EXPECT_EQ(Global("r"), "1");
  EXPECT_EQ(hud_->GetIcons()[0].objects.size(), 2u);
}

TEST_F(MissionHud, TargetIconsAndTheirObjectsAreBounded) {
  SaveIconPrototype();
  const std::string target = std::to_string(Add("buil")->GetObjectId());
  const std::string icons = std::to_string(mission_script_c::k_max_target_icons);
  EXPECT_NE(Thrown([&] {
              Start("for i = 1, " + icons + " + 1 do AddMissionTargetIcon(1, 'pic') end");
            }).find("AddMissionTargetIcon(): too many target icons"),
            std::string::npos);
  ASSERT_EQ(hud_->GetIcons().size(), mission_script_c::k_max_target_icons);
  // An icon that exists takes more objects. Icon ids run on over the whole program.
  const std::string known = std::to_string(hud_->GetIcons()[3].id);
  Start("r = AddMissionTargetIcon(1, 'pic', 0, " + target + ", '" + known + "') Wait(1000)");
  EXPECT_EQ(Global("r"), known);
  EXPECT_EQ(hud_->GetIcons()[3].objects.size(), 1u);
  EXPECT_NE(Thrown([&] {
              Do("local t = {} for i = 1, 70000 do t[i] = " + target +
                 " end AddMissionTargetIcon(1, 'pic', "
                 "0, t, '" +
                 known + "')");
            }).find("AddMissionTargetIcon(): too many icon objects"),
            std::string::npos);
  EXPECT_EQ(hud_->GetIcons()[3].objects.size(), 1u);
}

}  // namespace
}  // namespace mission_test
