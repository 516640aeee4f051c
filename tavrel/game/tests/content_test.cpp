// The game's own content, as examples/game/make_content.py writes it, read back by the readers the game uses.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "game/level_params.h"
#include "image/image.h"
#include "support.h"
#include "world/class_id.h"
#include "world/param_registry.h"

namespace {

const std::string k_script = std::string(TAVREL_GAME_TEST_DIR) + "/../../../examples/game/make_content.py";

// Writes one part of the content into a scratch folder and works there, as the game does in its folder.
class content_test_c : public ::testing::Test {
 protected:
  void Write(const std::string& _part) {
    dir_ = test_support::ScratchDir();
    ASSERT_EQ(test_support::RunPython(k_script, {"--only", _part, dir_}), 0);
    old_dir_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    GetParamRegistry().Clear();
    if (!old_dir_.empty()) std::filesystem::current_path(old_dir_);
  }

  std::string dir_;
  std::filesystem::path old_dir_;
};

TEST_F(content_test_c, ParameterFiles) {
  Write("params");
  level_params_t params;
  level_setup_params_t setup;
  ReadLevelParams("data\\common\\common_params.txt", params, setup);
  EXPECT_FLOAT_EQ(params.restitution_coeff, 0.6f);
  EXPECT_FLOAT_EQ(params.max_destruction, 40.0f);  // on a continued line
  EXPECT_FLOAT_EQ(params.glow_intensity, 2.5f);    // quoted
  EXPECT_EQ(setup.max_simultaneous_sounds, 12);

  param_registry_c& registry = GetParamRegistry();
  registry.Load("data\\common\\weapon_params.txt");
  const param_set_c* shell = registry.GetParams(MakeClassId("bull"), MakeClassId("bul1"));
  EXPECT_FLOAT_EQ(shell->GetFloat(MakeClassId("sped")), 450.0f);
  EXPECT_FLOAT_EQ(shell->GetFloat(MakeClassId("dmg")), 12.5f);
  EXPECT_STREQ(shell->GetString(MakeClassId("name")), "cannon shell");
  EXPECT_FLOAT_EQ(shell->GetColor(MakeClassId("trcl"))->y, 200.0f / 255.0f);
  EXPECT_EQ(shell->GetCount(), 4u);
  EXPECT_FLOAT_EQ(registry.GetDefaults(MakeClassId("bull"))->GetFloat(MakeClassId("sped")), 300.0f);
  // The included file's types.
  const param_set_c* rocket = registry.GetParams(MakeClassId("rock"), MakeClassId("roc1"));
  EXPECT_EQ(rocket->GetInt(MakeClassId("ammo")), 8);
  EXPECT_FLOAT_EQ(rocket->GetVector(MakeClassId("offs"))->y, -1.5f);

  // The mission's own type file adds to what the level loaded.
  registry.Load("data\\common\\mission_types.txt");
  EXPECT_STREQ(registry.GetParams(MakeClassId("buil"), MakeClassId("towr"))->GetString(MakeClassId("name")),
               "radio tower");
  EXPECT_EQ(registry.GetParams(MakeClassId("rock"), MakeClassId("roc1"))->GetInt(MakeClassId("ammo")), 8);
}

TEST_F(content_test_c, TexturesOfEveryKind) {
  Write("textures");
  const struct {
    const char* path;
    image_base_c::type_e type;
  } cases[] = {
      {"data\\textures\\ground.png", image_base_c::png}, {"data\\textures\\rock.jpg", image_base_c::jpeg},
      {"data\\textures\\wall.bmp", image_base_c::bmp},   {"data\\textures\\roof.psd", image_base_c::psd},
      {"data\\textures\\metal.dds", image_base_c::dds},
  };
  for (const auto& c : cases) {
    image_c image;
    EXPECT_EQ(image.Load(c.path), c.type) << c.path;
    EXPECT_EQ(image.Width(), 64) << c.path;
  }
}

}  // namespace
