/*
 * These tests write a small mission script to a scratch file, load it with LoadMissionList and
 * check the entries or the error that come out. The list passed in is emptied before it is filled.
 * Script and map are required on a line, while the voice and the movies may be absent.
 */
#include "shell/mission.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/script_loader.h"
#include "support.h"

namespace {

class MissionList : public ::testing::Test {
 protected:
  void SetUp() override { path_ = test_support::ScratchDir() + "/missions.txt"; }
  std::string path_;
};

TEST_F(MissionList, OneMissionPerAddMissionLine) {
  // The second mission has its command in capitals and its parameters in another order, and must
  // still load; the unknown command between them adds no entry.
  test_support::WriteText(path_,
                          "add_mission script=\"m01.lua\" map=\"m01.sce\" voice=\"v01.ogg\" premovie=\"a.mpg\" "
                          "postmovie=\"b.mpg\"\n"
                          "other script=\"x.lua\"\n"
                          "ADD_MISSION map=\"m02.sce\" script=\"m02.lua\"\n");
  mission_list_t missions;
  missions.push_back(std::make_unique<mission_info_t>());  // emptied first
  LoadMissionList(missions, path_.c_str());
  ASSERT_EQ(missions.size(), 2u);
  const mission_info_t& first = *missions[0];
  EXPECT_STREQ(first.script.GetData(), "m01.lua");
  EXPECT_STREQ(first.map.GetData(), "m01.sce");
  EXPECT_STREQ(first.voice.GetData(), "v01.ogg");
  EXPECT_STREQ(first.premovie.GetData(), "a.mpg");
  EXPECT_STREQ(first.postmovie.GetData(), "b.mpg");
  const mission_info_t& second = *missions[1];
  EXPECT_STREQ(second.script.GetData(), "m02.lua");
  // Parameters left out give empty strings.
  EXPECT_STREQ(second.voice.GetData(), "");
  EXPECT_STREQ(second.premovie.GetData(), "");
  EXPECT_STREQ(second.postmovie.GetData(), "");
}

TEST_F(MissionList, ALineWithoutScriptOrMapRaises) {
  for (const char* line : {"add_mission script=\"m.lua\"\n", "add_mission map=\"m.sce\"\n"}) {
    SCOPED_TRACE(line);
    test_support::WriteText(path_, line);
    mission_list_t missions;
    // Caught by hand instead of with EXPECT_THROW, so that the message can be compared as well.
    try {
      LoadMissionList(missions, path_.c_str());
      FAIL() << "no error";
    } catch (const command_error_c& _error) {
      EXPECT_STREQ(_error.what(), "Parameter not found!");
    }
  }
}

}  // namespace
