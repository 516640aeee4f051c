#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "core/file_error.h"
#include "hud_fixture.h"
#include "image/image.h"

namespace {

class hud_icons_test_c : public hud_test_c {
 protected:
  void SetUp() override {
    hud_test_c::SetUp();
    std::filesystem::create_directories("data/hud/ikonki");
    renderer_c* renderer = Renderer();
    {
      aggregate_c icon("icon_proto", renderer);
      auto* layer = new geom_object_c("icon_proto:Layer1", renderer);
      layer->AddSurface(new material_c("icon", renderer));
      icon.AddObject(layer);
      icon.AddObject(new geom_object_c("glass", renderer));
      icon.AddLight(new light_c("lamp"));
      icon.AddCamera(new camera_c("eye"));
      hud_test::SaveObject("data/hud/ikonki/icon_proto.z3k", icon);
    }
    {
      aggregate_c border("border", renderer);
      border.AddObject(new geom_object_c("ring", renderer));
      hud_test::SaveObject("data/hud/ikonki/border.z3k", border);
    }
    for (auto [name, width] : {std::pair<const char*, int>{"icon.png", 64}, {"wide.png", 256}}) {
      image_c image;
      image.Create(width, 64, bgra);
      image.Save(name);
    }
  }

  std::vector<game_object_c*> Group(int _count) {
    std::vector<game_object_c*> out;
    for (int i = 0; i < _count; ++i) out.push_back(Add("buil", vector3_c(float(i), 0, 0), -1));
    return out;
  }
};

TEST_F(hud_icons_test_c, IconsStackInTheirColumns) {
  hud_c& hud = Load("add_hud_layer layers.z3k\nadd_font Arial 12 0 0\n");
  const std::vector<game_object_c*> group = Group(1);
  const int32_t first = hud.AddMissionTargetIcon(0, "icon.png", 0, group, -1);
  hud.AddMissionTargetIcon(0, "icon.png", 0, group, -1);
  hud.AddMissionTargetIcon(0, "icon.png", 0, group, -1);
  hud.AddMissionTargetIcon(2, "icon.png", 0, group, -1);
  hud.AddMissionTargetIcon(1, "icon.png", 0, group, -1);
  const auto& icons = hud.GetIcons();
  ASSERT_EQ(icons.size(), 5u);
  for (size_t i = 1; i < icons.size(); ++i) EXPECT_EQ(icons[i].id, first + int32_t(i));  // the id counter runs on
  // A 64-pixel image is 0.5 wide: x = 4u + (0.5 u 0.5 − 0.9) × 4 = −3.35 on the left.
  const float y[] = {1.2f, 0.6f, 0.0f};
  for (int i = 0; i < 3; ++i) hud_test::Near(icons[size_t(i)].layer->GetPosition(), vector3_c(-3.35f, y[i], 0));
  hud_test::Near(icons[3].layer->GetPosition(), vector3_c(0, 0, 0));
  hud_test::Near(icons[4].layer->GetPosition(), vector3_c((0.89f - 0.0125f) * 4 - 0.2f, 1.2f, 0));
  // The layer's scale: width × u × 2.24, height × u × 1.68; the prototype's light and camera are gone.
  hud_test::Near(icons[0].layer->GetScale(), vector3_c(0.5f * 0.05f * 2.24f, 0.5f * 0.05f * 1.68f, 1));
  // The layout model that the game's checks place the content's icon with agrees, icon by icon.
  std::string model;
  ASSERT_EQ(test_support::RunPython(
                TAVREL_HUD_TEST_DIR "/hud_layout.py",
                {"icons", "0", "64", "64", "0", "64", "64", "0", "64", "64", "2", "64", "64", "1", "64", "64"}, &model),
            0);
  std::istringstream lines(model);
  for (const mission_target_icon_t& icon : icons) {
    float x = 0, y = 0, sx = 0, sy = 0;
    ASSERT_TRUE(lines >> x >> y >> sx >> sy);
    hud_test::Near(icon.layer->GetPosition(), vector3_c(x, y, 0));
    hud_test::Near(icon.layer->GetScale(), vector3_c(sx, sy, 1));
  }
  auto* object = static_cast<aggregate_c*>(icons[0].icon);
  EXPECT_EQ(object->GetLightCount() + object->GetCameraCount(), 0u);
  EXPECT_EQ(object->GetAggregate(), hud.GetScene());

  // A wider image changes the icon, not the layout; removing the first moves the others up.
  hud.ChangeMissionTargetIcon(first, "wide.png");
  EXPECT_FLOAT_EQ(icons[0].width, 2.0f);
  hud_test::Near(icons[1].layer->GetPosition(), vector3_c(-3.35f, 0.6f, 0));
  hud.RemoveMissionTargetIcon(first);
  ASSERT_EQ(icons.size(), 4u);
  hud_test::Near(icons[0].layer->GetPosition(), vector3_c(-3.35f, 1.2f, 0));
  EXPECT_EQ(object->GetAggregate(), nullptr);  // pooled
  // The pooled object comes back for the next icon.
  hud.AddMissionTargetIcon(0, "icon.png", 0, group, -1);
  EXPECT_EQ(icons.back().icon, object);
  hud.RemoveMissionTargetIcon(12345);
  hud.ChangeMissionTargetIcon(12345, "wide.png");
  EXPECT_EQ(icons.size(), 5u);
}

TEST_F(hud_icons_test_c, AnExistingIdAddsOnlyNewObjects) {
  hud_c& hud = Load("add_hud_layer layers.z3k\n");
  const std::vector<game_object_c*> group = Group(3);
  const int32_t id = hud.AddMissionTargetIcon(0, "icon.png", 0, {group[0], group[1]}, -1);
  EXPECT_EQ(hud.AddMissionTargetIcon(1, "wide.png", 0, {group[1], group[2]}, id), id);
  ASSERT_EQ(hud.GetIcons().size(), 1u);
  EXPECT_EQ(hud.GetIcons()[0].objects.size(), 3u);
  EXPECT_EQ(hud.GetIcons()[0].kind, 0);
  EXPECT_NE(hud.AddMissionTargetIcon(0, "icon.png", 0, {group[0], group[1]}, -1), id);
  EXPECT_EQ(hud.GetIcons().size(), 2u);
}

TEST_F(hud_icons_test_c, CountsBlinkAndRemoval) {
  hud_c& hud = Load("add_hud_layer layers.z3k\nadd_font Arial 12 0 0\n");
  std::vector<game_object_c*> group = Group(3);
  hud.AddMissionTargetIcon(0, "icon.png", 2 | 1, group, -1);
  const mission_target_icon_t& icon = hud.GetIcons()[0];
  ASSERT_NE(icon.border, nullptr);
  hud_test::Near(icon.border->GetScale(), vector3_c(0.4f, 0.3f, 1));
  Frame(1.0f, 0.5f);
  hud.Render(true);  // drawn: the blink runs
  hud.Process(1.0f, true);
  EXPECT_EQ(icon.number, 3);
  EXPECT_FLOAT_EQ(icon.blink, 3.0f);
  static_cast<hud_probe_c*>(group[0])->SetDamage(1.0f, 1.0f);
  static_cast<hud_probe_c*>(group[1])->SetDamage(0.5f, 1.0f);
  hud.Process(2.0f, true);
  EXPECT_EQ(icon.number, 2);
  EXPECT_FLOAT_EQ(icon.blink, 3.0f);                           // 3.5 again, less the frame
  EXPECT_FLOAT_EQ(icon.border->GetTimeOffset(), 2.0f - 1.0f);  // twice the mean damage 0.5
  // The dissolve follows the blink on every geometry of both objects: 1 at 3.5 s left (cos(5 × 2π) = 1), then at
  // 3.0 s left cos(3 / 0.7 × 2π) = −0.2225 gives ((−0.2225 + 1) / 2)² = 0.1511.
  auto dissolves = [&](float _expected) {
    for (null_object_c* holder : {icon.icon, icon.border})
      for (null_object_c* child : static_cast<aggregate_c*>(holder)->GetObjects())
        EXPECT_NEAR(child->GetDissolveValue(), _expected, 1e-3f) << child->GetName();
  };
  dissolves(1.0f);
  hud.Process(2.5f, true);
  dissolves(0.1511f);
  for (int i = 0; i < 10; ++i) hud.Process(3.0f + float(i), true);
  EXPECT_EQ(icon.blink, 0.0f);

  // Flags 4: gone in the first frame after the last object is destroyed.
  hud.AddMissionTargetIcon(1, "icon.png", 4, {group[2]}, -1);
  hud.Process(20.0f, true);
  ASSERT_EQ(hud.GetIcons().size(), 2u);
  static_cast<hud_probe_c*>(group[2])->SetDamage(1.0f, 1.0f);
  hud.Process(21.0f, true);
  EXPECT_EQ(hud.GetIcons().size(), 1u);
  hud.AddMissionTargetIcon(1, "icon.png", 4, {}, -1);  // no objects: gone at once
  hud.Process(22.0f, true);
  EXPECT_EQ(hud.GetIcons().size(), 1u);
}

// The icon's objects count toward the mission's cap: one that left the game still counts as destroyed, without
// its id being kept.
TEST_F(hud_icons_test_c, AnObjectThatLeftCountsAsDestroyedWithoutItsId) {
  hud_c& hud = Load("add_hud_layer layers.z3k\nadd_font Arial 12 0 0\n");
  std::vector<game_object_c*> group = Group(4);
  const int32_t left = group[0]->GetObjectId();
  hud.AddMissionTargetIcon(0, "icon.png", 2 | 1, group, -1);
  const mission_target_icon_t& icon = hud.GetIcons()[0];
  static_cast<hud_probe_c*>(group[1])->SetDamage(0.5f, 1.0f);
  group[0]->Kill();
  gom_->Process(0.0f);
  ASSERT_EQ(gom_->GetGameObject(left), nullptr);
  for (float time : {1.0f, 2.0f}) {
    hud.Process(time, true);
    EXPECT_EQ(icon.number, 3);
    EXPECT_FLOAT_EQ(icon.border->GetTimeOffset(), time - 2.0f * (1.5f / 4.0f));  // the mean of 1, 0.5, 0, 0
    EXPECT_EQ(icon.objects.size(), 3u);
    EXPECT_EQ(std::count(icon.objects.begin(), icon.objects.end(), left), 0);
  }
  // Given again, the others are known still.
  hud.AddMissionTargetIcon(0, "icon.png", 0, {group[1], group[2]}, icon.id);
  EXPECT_EQ(icon.objects.size(), 3u);
}

TEST_F(hud_icons_test_c, TheNumberSitsBesideTheIcon) {
  hud_c& hud = Load("add_hud_layer layers.z3k\nadd_font Arial 12 0 0\n");
  hud.AddMissionTargetIcon(0, "icon.png", 2, Group(3), -1);
  Frame(1.0f, 4.0f);  // one long frame ends the blink: the number is drawn opaque
  hud.Render(true);
  hud.Process(1.0f, true);
  // By hand: ((−3.35 × 0.25 + 1) × 0.5 − 0.005, 1 − ((1.2 × 0.37037036 + 1) × 0.5 + 0.01)) = (0.07625, 0.26778),
  // pixels (49, 129) of 640 × 480 when rounded.
  std::string model;
  ASSERT_EQ(test_support::RunPython(TAVREL_HUD_TEST_DIR "/hud_layout.py", {"number", "-3.35", "1.2"}, &model), 0);
  float x = 0, y = 0;
  ASSERT_EQ(std::sscanf(model.c_str(), "%f %f", &x, &y), 2);
  EXPECT_NEAR(x, 0.07625f, 1e-6f);
  EXPECT_NEAR(y, 0.26778f, 1e-5f);
  Renderer()->calls.clear();
  hud.Render(true);
  EXPECT_EQ(Renderer()->Count("DrawText"), 1u);
  bool found = false;
  for (const std::string& line : Renderer()->calls)
    if (line.rfind("DrawText", 0) == 0) {
      found = line.find(" 49 129 ") != std::string::npos && line.find(" 3 (1,1,1)") != std::string::npos;
      EXPECT_TRUE(found) << line;
    }
  EXPECT_TRUE(found);
}

TEST_F(hud_icons_test_c, AMissingIconFileMakesNoRecord) {
  hud_c& hud = Load("add_hud_layer layers.z3k\n");
  std::filesystem::remove("data/hud/ikonki/border.z3k");
  EXPECT_THROW(hud.AddMissionTargetIcon(0, "icon.png", 1, Group(1), -1), file_error_c);
  EXPECT_TRUE(hud.GetIcons().empty());
  std::filesystem::remove("data/hud/ikonki/icon_proto.z3k");
  // The icon object of the failed try waits in the pool; with it taken the border is missing again.
  EXPECT_THROW(hud.AddMissionTargetIcon(0, "icon.png", 1, Group(1), -1), file_error_c);
  EXPECT_NE(hud.AddMissionTargetIcon(0, "icon.png", 0, Group(1), -1), -1);
  EXPECT_THROW(hud.AddMissionTargetIcon(0, "icon.png", 0, Group(1), -1), file_error_c);
  EXPECT_EQ(hud.GetIcons().size(), 1u);
}

}  // namespace
