// The example models of the four formats quillmesh imports, saved into the game's content by content.lua, read
// back as the level reads them: a model that imports wrong, or a scene that names a texture the content lacks,
// fails here and not in a whole game.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/ifs_file.h"
#include "image/image.h"
#include "level/parameter_scene.h"
#include "level/vob_object.h"
#include "support.h"
#include "z3k/aggregate.h"
#include "z3k/geom_object.h"
#include "z3k/map.h"
#include "z3k/material.h"
#include "z3k/mesh.h"
#include "z3k/scene_file.h"
#include "z3k/texture_def.h"

namespace content_import_test {

const std::string k_script = std::string(TAVREL_GAME_TEST_DIR) + "/../../../examples/game/make_content.py";

struct part_t {
  const char* name;
  uint32_t triangles;
  const char* texture;  // of its first surface; empty for none
};

struct imported_t {
  const char* file;  // under data\models\imported, without ".z3k"
  const char* class_name;
  const char* name;
  vector3_c position;
  float scale;
  uint32_t lights_and_cameras;  // one of each, or none
  std::vector<part_t> parts;
};

const char* const k_wood = "data\\models\\imported\\wood.png";
const char* const k_stone = "data\\models\\imported\\stone.png";

std::string ImportedFile(const char* _name) { return std::string("data\\models\\imported\\") + _name + ".z3k"; }

uint32_t Triangles(const geom_object_c& _object) {
  uint32_t count = 0;
  for (uint32_t i = 0; i < _object.GetMeshCount(); ++i)
    count += _object.GetMeshByIndex(i)->GetGeometryDef().GetPrimitiveCount(3);
  return count;
}

std::string Texture(const geom_object_c& _object) {
  const auto* material = dynamic_cast<const material_c*>(_object.GetSurfaceByIndex(0));
  const map_c* map = material ? material->GetColorMap(0) : nullptr;
  return map ? map->GetTextureDef(0)->name.GetData() : "";
}

TEST(ContentImportTest, EachImportedSceneLoadsWithItsPartsTexturesAndPlaceWhereTheLevelPutsIt) {
  const std::string dir = test_support::ScratchDir();
  ASSERT_EQ(test_support::RunPython(k_script, {"--only", "level", dir, QUILLMESH_PROGRAM}), 0);
  const std::filesystem::path old_dir = std::filesystem::current_path();
  std::filesystem::current_path(dir);

  // The crate's two layers; the tower, the table and the yard with the light and camera their files hold. The
  // table's export names its image in a map of no class, so content.lua gives it the wood itself.
  const imported_t cases[] = {
      {"crate", "aggregate_c", "crate_lwo", {55, 0, 420}, 10, 0, {{"Crate", 12, k_wood}, {"Lid", 2, ""}}},
      {"tower", "scene_c", "tower_3ds", {-65, 0, 450}, 8, 1, {{"Tower", 12, k_stone}}},
      {"table", "scene_c", "table_ase", {70, 0, 500}, 10, 1, {{"Top", 12, k_wood}}},
      {"yard", "scene_c", "yard_lws", {-55, 0, 390}, 10, 1, {{"crate:Crate", 12, k_wood}, {"crate:Lid", 2, ""}}},
  };
  for (const imported_t& c : cases) {
    SCOPED_TRACE(c.file);
    std::unique_ptr<null_object_c> loaded;
    {
      ifs_file_c file(ImportedFile(c.file).c_str());
      loaded.reset(LoadObject(file, nullptr));
    }
    auto* holder = dynamic_cast<aggregate_c*>(loaded.get());
    ASSERT_NE(holder, nullptr);
    EXPECT_STREQ(holder->GetClassName(), c.class_name);
    EXPECT_STREQ(holder->GetName().GetData(), c.name);
    EXPECT_EQ(holder->GetPosition(), c.position);
    EXPECT_EQ(holder->GetScale(), vector3_c(c.scale, c.scale, c.scale));
    EXPECT_EQ(holder->GetLightCount(), c.lights_and_cameras);
    EXPECT_EQ(holder->GetCameraCount(), c.lights_and_cameras);
    ASSERT_EQ(holder->GetObjectCount(), c.parts.size());
    for (uint32_t i = 0; i < holder->GetObjectCount(); ++i) {
      const auto* part = dynamic_cast<const geom_object_c*>(holder->GetObject(i));
      ASSERT_NE(part, nullptr) << i;
      EXPECT_STREQ(part->GetName().GetData(), c.parts[i].name);
      EXPECT_EQ(Triangles(*part), c.parts[i].triangles) << c.parts[i].name;
      EXPECT_EQ(Texture(*part), c.parts[i].texture) << c.parts[i].name;
    }
  }
  // The textures the scenes name are in the content.
  for (const char* texture : {k_wood, k_stone}) {
    image_c image;
    EXPECT_EQ(image.Load(texture), image_base_c::png) << texture;
    EXPECT_EQ(image.Width(), 32) << texture;
  }

  // The level places each scene, which gives the placed object its name and position.
  parameter_scene_c level;
  level.Load("data\\level\\level.sce", nullptr);
  for (const imported_t& c : cases) {
    const parameter_object_c* placed = level.FindObject(c.name);
    ASSERT_NE(placed, nullptr) << c.name;
    ASSERT_EQ(placed->GetTypeId(), 6u) << c.name;
    EXPECT_EQ(static_cast<const vob_object_c*>(placed)->file_name.GetData(), ImportedFile(c.file));
    EXPECT_EQ(placed->position, c.position) << c.name;
  }
  std::filesystem::current_path(old_dir);
}

}  // namespace content_import_test
