/*
 * Tests that a playing level owns what it puts on show: the HUD and cut scene a mission asks for,
 * and the overlay scenes and stars object loaded from files. The fixture writes small scene files
 * into the test's directory, a test enters the level and reads its public fields, and leaving must
 * set those fields back to null. Files are saved before Enter, while the main scene is examined
 * only between Enter and Leave.
 */
#include <algorithm>
#include <filesystem>

#include "core/ofs_file.h"
#include "game_fixture.h"
#include "hud/cut_scene.h"
#include "hud/hud.h"
#include "z3k/scene.h"

namespace game_test {
namespace {

class LevelPairings : public game_test_c {
 protected:
  void Save(const std::string& _path, const null_object_c& _object) {
    // The overlay paths have nested folders, which must exist before the file is opened for
    // writing.
    std::filesystem::create_directories(std::filesystem::path(dir_ + "/" + _path).parent_path());
    ofs_file_c file((dir_ + "/" + _path).c_str());
    _object.Save(file);
  }
  void SaveScene(const std::string& _path, float _end) {
    scene_c scene("overlay", nullptr);
    scene.SetTimeRange(0.0f, 0.0f, _end, false);
    // Set before saving; the overlay test expects this flag to read 0 once the level shows the
    // scene.
    scene.SetFlags(4);
    Save(_path, scene);
  }
  bool InMainScene(const null_object_c* _object) const {
    const auto& objects = level_->main_scene->GetObjects();
    return std::find(objects.begin(), objects.end(), _object) != objects.end();
  }
};

TEST_F(LevelPairings, TheMissionsHudAndCutSceneBelongToTheLevel) {
  SaveScene("cut.z3k", 5.0f);
  test_support::WriteText(dir_ + "/cut.txt", "scene cut.z3k\n");
  test_support::WriteText(dir_ + "/hud.txt", "add_font Arial 12 0 0\n");
  Mission("GameArea({-1000, -1000, -1000}, {1000, 1000, 1000})\nHUD(\"hud.txt\")\nPlayCutScene(\"cut.txt\")\n");
  // The second round shows that Leave clears enough for the same mission to be entered again, with
  // one font and not two.
  for (int round = 0; round < 2; ++round) {
    level_->Enter("mission.lua");
    ASSERT_NE(level_->hud, nullptr);
    EXPECT_EQ(level_->hud->GetFonts().size(), 1u);
    EXPECT_EQ(level_->hud->GetSightKey(), 0);
    ASSERT_NE(level_->cut_scene, nullptr);
    EXPECT_TRUE(InMainScene(level_->cut_scene->GetScene()));
    level_->Leave();
    EXPECT_EQ(level_->hud, nullptr);
    EXPECT_EQ(level_->cut_scene, nullptr);
  }
}

TEST_F(LevelPairings, OverlaysComeFromThePoolAndGoBackAtTheEnd) {
  SaveScene("data/fx/halu/halu_lws.vob", 3.0f);
  SaveScene("data/fx/cutscenki/cutscenki_kurtyny_lws.vob", 1.0f);
  Save("stars.z3k", null_object_c("stars"));
  level_->Enter("");

  level_->level_time = 2.0f;
  level_->StartHalu();
  ASSERT_NE(level_->hallucination_scene, nullptr);
  EXPECT_EQ(level_->hallucination_scene->GetFlags(4), 0u);
  // The end is the level time plus the scene's length: 2 + 3 = 5. Starting again at 4 moves it to
  // 7 rather than adding to the old end.
  EXPECT_FLOAT_EQ(level_->hallucination_end, 5.0f);
  level_->level_time = 4.0f;
  level_->StartHalu();
  EXPECT_FLOAT_EQ(level_->hallucination_end, 7.0f);
  level_->StopHalu();
  EXPECT_EQ(level_->hallucination_end, 0.0f);
  // Stopping clears only the end time; the scene stays held until Leave.
  EXPECT_NE(level_->hallucination_scene, nullptr);

  level_->ShowCutSceneCurtains(true);
  ASSERT_NE(level_->curtains_scene, nullptr);
  EXPECT_EQ(level_->curtains_scene->GetFlags(4), 0u);
  EXPECT_TRUE(level_->curtains_on);
  // A reduced view, so that the height of 1 below can only come from taking the curtains away.
  level_->main_scene->SetViewport(0.0f, 0.1f, 1.0f, 0.8f);
  level_->ShowCutSceneCurtains(false);
  EXPECT_FALSE(level_->curtains_on);
  EXPECT_FLOAT_EQ(level_->main_scene->GetViewportHeight(), 1.0f);

  level_->SetStarsEffect("stars.z3k", 500.0f);
  null_object_c* stars = level_->stars_object;
  ASSERT_NE(stars, nullptr);
  EXPECT_TRUE(InMainScene(stars));
  // The same file again changes the distance but must not add a second object to the main scene.
  level_->SetStarsEffect("stars.z3k", 600.0f);
  EXPECT_FLOAT_EQ(level_->stars_distance, 600.0f);
  EXPECT_EQ(level_->main_scene->GetObjectCount(), 1u);

  level_->Leave();
  EXPECT_EQ(level_->hallucination_scene, nullptr);
  EXPECT_EQ(level_->curtains_scene, nullptr);
  EXPECT_EQ(level_->stars_object, nullptr);
  // No resource records may remain once the level has given its scenes back.
  EXPECT_EQ(application_->GetSystems()->GetResources().GetRecordCount(), 0u);
}

}  // namespace
}  // namespace game_test
