/*
 * Checks level objects through the level file, the parameter lists and the entities they drive,
 * with the terrain as the main subject. A terrain object holds plain fields, and
 * OnParametersApplied pushes them into its terrain_c, where the tests read back height map,
 * extent, detail strength and colour maps. Fields arrive by loading a scene, by direct assignment
 * followed by OnParametersApplied, or by CreateParameters with true, which also brings the entity
 * up to date. The fixture supplies a directory for the files and a recording renderer whose counts
 * show geometry being released.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <memory>
#include <string>
#include <vector>

#include "image/image.h"
#include "level/emitter_object.h"
#include "level/flare_object.h"
#include "level/parameter_scene.h"
#include "level/sprite_object.h"
#include "level/terrain_object.h"
#include "level_fixture.h"
#include "vector_check.h"
#include "z3k/emitter.h"
#include "z3k/flare.h"
#include "z3k/map.h"
#include "z3k/ray.h"
#include "z3k/scene.h"
#include "z3k/sprite.h"
#include "z3k/terrain.h"

namespace terrain_object_test {

using test_support::VectorEq;

// Uses EXPECT rather than ASSERT, so one run reports position, rotation and scale even when the
// first is wrong. The labels tell which part failed, since the reported place is inside this
// helper and not at the caller.
void ExpectIdentity(const null_object_c& _entity) {
  EXPECT_TRUE(VectorEq(_entity.GetPosition(), vector3_c(0, 0, 0))) << "position";
  const euler_c r = _entity.GetRotation();
  EXPECT_TRUE(VectorEq(vector3_c(r.heading, r.pitch, r.bank), vector3_c(0, 0, 0))) << "rotation";
  EXPECT_TRUE(VectorEq(_entity.GetScale(), vector3_c(1, 1, 1))) << "scale";
}

// The texture a node's colour-map slot names, "-" for none.
std::string MapName(const terrain_c* _node, int _slot) {
  // A null node and an empty slot both give "-", so tests that mean a child's slot check first
  // that the child exists.
  const map_c* map = _node ? _node->GetColorMap(_slot) : nullptr;
  return map ? std::string(map->GetTextureDef(0.0f)->name.GetData()) : "-";
}

// Keeps the list's order, so a comparison also pins the index at which a parameter sits.
std::vector<std::string> Names(const parameter_list_t& _list) {
  std::vector<std::string> names;
  for (const parameter_c* p : _list) names.push_back(p->name);
  return names;
}

class TerrainObjectTest : public level_test_c {
 protected:
  // A grey height map of _side pixels a side.
  std::string HeightMap(const char* _name, int _side) {
    // One grey of 128 everywhere makes a flat field: a terrain of height 30 has its surface at 30
    // * 128 / 255, about 15.06, above its base.
    image_c image(_side, _side, grayscale);
    image.Fill(bgra_c(128, 128, 128, 255));
    const std::string path = dir + "/" + _name;
    image.Save(path.c_str());
    return path;
  }

  // A terrain object on the recording renderer with an entity that nothing has built yet.
  std::unique_ptr<terrain_object_c> Terrain(const std::string& _heights) {
    // This sets the fields and leaves the building to OnParametersApplied. The entity is a bare
    // pointer that the calling test deletes itself before the object goes.
    std::unique_ptr<terrain_object_c> object(new terrain_object_c());
    object->name = "ground";
    object->renderer = &renderer;
    object->entity = new terrain_c(object->name, &renderer);
    object->height_map = _heights.c_str();
    return object;
  }
};

TEST_F(TerrainObjectTest, LevelFileOfEveryEntityTypeReadsAndWritesTheSameBytes) {
  const std::string path = dir + "/level.sce";
  Writer({"level", path, HeightMap("heights.png", 3)});
  parameter_scene_c scene;
  scene.Load(path.c_str(), &renderer);
  ASSERT_EQ(scene.objects.size(), 5u);
  // Type ids in file order. The casts below tie three of them to classes: 2 is the emitter, 4 the
  // flare and 9 the terrain.
  const uint32_t types[5] = {2, 5, 4, 3, 9};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(scene.objects[i]->GetTypeId(), types[i]);
    EXPECT_NE(scene.objects[i]->entity, nullptr) << i;
  }
  emitter_c* emitter = dynamic_cast<emitter_c*>(scene.objects[0]->entity);
  ASSERT_NE(emitter, nullptr);
  EXPECT_EQ(emitter->GetParticleCount(), 3u);
  EXPECT_EQ(emitter->GetFlags(k_emitter_shape_bits), uint32_t(k_emitter_disc));
  flare_c* flare = dynamic_cast<flare_c*>(scene.objects[2]->entity);
  ASSERT_NE(flare, nullptr);
  EXPECT_EQ(flare->GetFlags(k_render_depth_test), uint32_t(k_render_depth_test));
  EXPECT_EQ(flare->GetNominalDistance(), 1.1920929e-07f);

  terrain_object_c* ground = dynamic_cast<terrain_object_c*>(scene.objects[4]);
  ASSERT_NE(ground, nullptr);
  EXPECT_STREQ(ground->GetTypeName(), "Terrain");
  ASSERT_EQ(ground->envelopes.size(), 9u);
  terrain_c* terrain = dynamic_cast<terrain_c*>(ground->entity);
  ASSERT_NE(terrain, nullptr);
  // The object's position must not reach the entity's transform. It is already part of the extent,
  // so a moved entity would count it twice.
  ExpectIdentity(*terrain);
  EXPECT_TRUE(VectorEq(ground->position, vector3_c(10, 0, -5))) << "object position";
  // Position (10, 0, -5) is the centre in x and z but the base in y. The box spans 200 x 30 x 100,
  // which gives x from 10 - 100 to 10 + 100, y from 0 to 30 and z from -5 - 50 to -5 + 50.
  EXPECT_TRUE(VectorEq(ground->GetBox().GetMin(), vector3_c(-90, 0, -55))) << "box min";
  EXPECT_TRUE(VectorEq(ground->GetBox().GetMax(), vector3_c(110, 30, 45))) << "box max";
  // The terrain squares the box about its centre: x and y as given, z widened to 200.
  EXPECT_TRUE(VectorEq(terrain->GetExtent().GetMin(), vector3_c(-90, 0, -105))) << "extent min";
  // The wider side, 200 in x, sets the square, so z runs from -5 - 100 = -105 to -5 + 100 = 95.
  EXPECT_TRUE(VectorEq(terrain->GetExtent().GetMax(), vector3_c(110, 30, 95))) << "extent max";
  EXPECT_TRUE(VectorEq(terrain->GetDetailStrength(), vector3_c(1, 2, 1))) << "detail strength";
  ASSERT_NE(terrain->GetMesh(), nullptr);
  // 3 x 3 pixels make a single tile: four names find no quads and the root takes none of them.
  EXPECT_EQ(terrain->GetChild(0), nullptr);
  EXPECT_EQ(MapName(terrain, 0), "-");
  EXPECT_EQ(MapName(terrain, 2), "dx.png");
  EXPECT_EQ(MapName(terrain, 1), "-");

  // Drawn and hit by rays where the object stands.
  EXPECT_EQ(terrain->GetFlags(k_render_drawn | k_render_ray_test), uint32_t(k_render_drawn | k_render_ray_test));
  scene_c world("world", nullptr);
  world.AddObject(terrain);
  hit_t hit;
  // Straight down from y 100 over the object's position: the flat surface at about 15.06 is met
  // after about 84.94.
  EXPECT_EQ(world.RayTest(&hit, ray_t(vector3_c(10, 100, -5), vector3_c(0, -1, 0)), false, true, FLT_MAX), terrain);
  EXPECT_NEAR(hit.distance, 100.0f - 30.0f * 128.0f / 255.0f, 0.5f);
  // The terrain is still the entity of a loaded object and is used below, so it leaves world
  // first; world was declared after scene and is destroyed before it.
  world.RemoveObject(terrain);

  // Written back: the same bytes (but "glBO", which "faBO" turned on), and the entity stays at the identity.
  terrain->SetPosition(vector3_c(4, 5, 6));
  terrain->SetScale(vector3_c(2, 2, 2));
  std::vector<uint8_t> file = test_support::ReadBytes(path);
  const uint8_t glow[8] = {'g', 'l', 'B', 'O', 1, 0, 0, 0};
  // Matches the tag and the four bytes after it, so at[8] is the byte that follows. The assert
  // must come before that write, since a failed search returns the end.
  auto at = std::search(file.begin(), file.end(), glow, glow + 8);
  ASSERT_NE(at, file.end());
  at[8] = 1;
  EXPECT_EQ(WriteScene(scene, &renderer), file);
  ExpectIdentity(*terrain);
}

// Runs a table of texture strings through new objects, then covers a missing height map on a built
// and on a new entity, and an object without a renderer. A map of 33 pixels a side gives the root
// four children, which the 3 x 3 map of the test above does not.
TEST_F(TerrainObjectTest, ColourMapsPerNameCountAndMissingHeightMap) {
  const std::string heights = HeightMap("heights33.png", 33);
  struct case_t {
    const char* texture;
    const char* root;
    const char* quads[4];
  };
  // One name goes to the root and the quads, four names go to the quads alone, and the other
  // counts here leave slot 0 bare. With four, the middle two swap places: child 0 gets a, child 1
  // gets c, child 2 gets b and child 3 gets d.
  const case_t cases[] = {
      {"a|b|c|d", "-", {"a", "c", "b", "d"}},   {"one.png", "one.png", {"one.png", "one.png", "one.png", "one.png"}},
      {"a|b", "-", {"-", "-", "-", "-"}},       {"a|b|c", "-", {"-", "-", "-", "-"}},
      {"a|b|c|d|e", "-", {"-", "-", "-", "-"}}, {"", "-", {"-", "-", "-", "-"}},
  };
  for (const case_t& c : cases) {
    // A new object for each case, so a map set by the case before cannot pass for one of this
    // case.
    std::unique_ptr<terrain_object_c> object = Terrain(heights);
    object->texture = c.texture;
    object->OnParametersApplied();
    terrain_c* terrain = static_cast<terrain_c*>(object->entity);
    EXPECT_EQ(MapName(terrain, 0), c.root) << c.texture;
    for (int q = 0; q < 4; ++q) {
      // Needed because MapName gives "-" for a null child too, which would pass in the rows that
      // expect no map.
      ASSERT_NE(terrain->GetChild(q), nullptr);
      EXPECT_EQ(MapName(terrain->GetChild(q), 0), c.quads[q]) << c.texture << " quad " << q;
    }
    delete object->entity;
  }

  // A height map that is not there raises nothing; the field built before stays and the maps still apply.
  std::unique_ptr<terrain_object_c> object = Terrain(heights);
  // Builds the field first, so that the later apply has something to keep.
  object->OnParametersApplied();
  terrain_c* terrain = static_cast<terrain_c*>(object->entity);
  ASSERT_NE(terrain->GetChild(3), nullptr);
  object->height_map = (dir + "/missing.png").c_str();
  object->texture = "late.png";
  object->detail_texture_z = "dz.png";
  EXPECT_NO_THROW(object->OnParametersApplied());
  // 33 is the width from the first build: the failed load must not replace or clear the height
  // map, while the two textures set along with it still reach the root and its quads.
  EXPECT_EQ(terrain->GetHeightMap().Width(), 33);
  EXPECT_EQ(MapName(terrain, 0), "late.png");
  EXPECT_EQ(MapName(terrain->GetChild(3), 3), "dz.png");
  // A new entity stays empty.
  std::unique_ptr<terrain_object_c> fresh = Terrain(dir + "/missing.png");
  EXPECT_NO_THROW(fresh->OnParametersApplied());
  EXPECT_FALSE(static_cast<terrain_c*>(fresh->entity)->GetHeightMap().IsValid());
  delete fresh->entity;
  // Without a renderer nothing is built.
  std::unique_ptr<terrain_object_c> headless = Terrain(heights);
  // The height map exists and the entity was made with the renderer, so it is the object's own
  // null renderer that stops the build.
  headless->renderer = nullptr;
  headless->OnParametersApplied();
  EXPECT_EQ(static_cast<terrain_c*>(headless->entity)->GetChild(0), nullptr);
  EXPECT_FALSE(static_cast<terrain_c*>(headless->entity)->GetHeightMap().IsValid());
  delete headless->entity;
  delete object->entity;
}

TEST_F(TerrainObjectTest, ParametersApplyRebuildsAndClonesKeepTheFields) {
  terrain_object_c declared;
  parameter_list_t list;
  // With false the call fills the list from the object; with true, as further down, it takes the
  // values from the list.
  declared.CreateParameters(list, false);
  EXPECT_EQ(
      Names(list),
      (std::vector<std::string>{"Height map", "Texture#multi", "Accuracy", "Detail Strength X", "Detail Strength Y",
                                "Detail Strength Z", "Detail Size X", "Detail Size Y", "Detail Size Z",
                                "Detail Texture X", "Detail Texture Y", "Detail Texture Z", "Size", "Position"}));
  const parameter_float_c* accuracy = dynamic_cast<const parameter_float_c*>(list[2]);
  ASSERT_NE(accuracy, nullptr);
  EXPECT_EQ(accuracy->minimum, -FLT_MAX);
  EXPECT_EQ(accuracy->maximum, FLT_MAX);
  EXPECT_FLOAT_EQ(dynamic_cast<const parameter_float_c*>(list[6])->value, 50.0f);
  EXPECT_EQ(list[12]->GetTypeId(), uint32_t(k_parameter_vector));
  EXPECT_EQ(list[0]->GetTypeId(), uint32_t(k_parameter_file));
  ClearParameterList(list);

  // Two named fields change; every field is pushed, the old height field's geometry is purged and the new one
  // prepared.
  std::unique_ptr<terrain_object_c> object = Terrain(HeightMap("heights33.png", 33));
  object->detail_texture_x = "dx.png";
  object->OnParametersApplied();
  terrain_c* terrain = static_cast<terrain_c*>(object->entity);
  // Counted before the change, so that releases from the first build cannot satisfy the check
  // below.
  const size_t released = renderer.Count("ReleaseGeometry");
  float size[3] = {40.0f, 10.0f, 40.0f};
  float strength = 3.0f;
  parameter_list_t changes;
  // The list holds two of the fourteen parameters, under the names checked above. They are matched
  // by name and not by index, and fields without an entry keep their values: strength X and Z stay
  // 1 while Y becomes 3.
  BindVectorParameter(changes, "Size", size, false);
  BindFloatParameter(changes, "Detail Strength Y", strength, false, -FLT_MAX, FLT_MAX);
  object->CreateParameters(changes, true);
  ClearParameterList(changes);
  EXPECT_TRUE(VectorEq(object->size, vector3_c(40, 10, 40))) << "size";
  EXPECT_TRUE(VectorEq(object->detail_strength, vector3_c(1, 3, 1))) << "strength";
  EXPECT_TRUE(VectorEq(terrain->GetDetailStrength(), vector3_c(1, 3, 1))) << "entity strength";
  // Half of 40 on either side of the position, still zero here, and the full 10 upwards.
  EXPECT_TRUE(VectorEq(terrain->GetExtent().GetMax(), vector3_c(20, 10, 20))) << "extent max";
  EXPECT_EQ(MapName(terrain, 2), "dx.png");
  EXPECT_GT(renderer.Count("ReleaseGeometry"), released);
  ASSERT_NE(terrain->GetMesh(), nullptr);
  EXPECT_EQ(terrain->GetMesh()->GetGeometryDef().parts.size(), 13u + 5u);

  // The clone's entity is a copy; its fields, position included, are the source's.
  object->position = vector3_c(1, 2, 3);
  object->accuracy = 0.25f;
  object->texture = "a|b|c|d";
  std::unique_ptr<terrain_object_c> clone(static_cast<terrain_object_c*>(object->Clone()));
  ASSERT_NE(clone->entity, nullptr);
  EXPECT_NE(clone->entity, object->entity);
  EXPECT_EQ(static_cast<terrain_c*>(clone->entity)->GetChildCount(), 4u);
  EXPECT_TRUE(VectorEq(clone->position, vector3_c(1, 2, 3))) << "clone position";
  EXPECT_TRUE(VectorEq(clone->size, vector3_c(40, 10, 40))) << "clone size";
  EXPECT_FLOAT_EQ(clone->accuracy, 0.25f);
  EXPECT_STREQ(clone->texture.GetData(), "a|b|c|d");
  EXPECT_STREQ(clone->detail_texture_x.GetData(), "dx.png");
  EXPECT_EQ(clone->renderer, &renderer);
  delete clone->entity;
  delete object->entity;
}

// Applying a list sets the position field of all five types, and for four of them also the value
// of the first envelope key. The terrain, type 9, keeps that key at 0, so its field and its
// envelope may differ.
TEST_F(TerrainObjectTest, FirstKeysFollowAppliedFieldsForEntitiesNotTheTerrain) {
  for (uint32_t type : {2u, 3u, 4u, 5u, 9u}) {
    std::unique_ptr<parameter_object_c> object(CreateParameterObject(type));
    ASSERT_NE(object, nullptr);
    object->name = "o";
    // Made before the list is applied, so that there is a first key for the new position to go
    // into.
    object->CreateEnvelopes();
    float p[3] = {7.0f, 0.0f, 0.0f};
    parameter_list_t changes;
    BindVectorParameter(changes, "Position", p, false);
    object->CreateParameters(changes, true);
    ClearParameterList(changes);
    EXPECT_FLOAT_EQ(object->position.x, 7.0f) << type;
    EXPECT_FLOAT_EQ(object->envelopes[0]->GetKey(0).value, type == 9 ? 0.0f : 7.0f) << type;
  }
}

// Compares two flares with each other rather than with fixed numbers, so the test does not depend
// on what the defaults give. Flags, nominal distance, intensity and offset must come out equal
// although five booleans were set on one of them.
TEST_F(TerrainObjectTest, FlareFlagsWithoutEffectDrawNothingDifferent) {
  flare_object_c plain, flagged;
  for (flare_object_c* object : {&plain, &flagged}) {
    object->entity = new flare_c(string_c("f"), nullptr);
    object->fade_off_screen = true;
  }
  flagged.link_with_others = flagged.first_in_link = flagged.fade_in_fog = flagged.additive = true;
  flagged.second_flag = false;
  plain.OnParametersApplied();
  flagged.OnParametersApplied();
  const flare_c* a = static_cast<const flare_c*>(plain.entity);
  const flare_c* b = static_cast<const flare_c*>(flagged.entity);
  EXPECT_EQ(a->GetFlags(), b->GetFlags());
  EXPECT_EQ(a->GetNominalDistance(), b->GetNominalDistance());
  EXPECT_EQ(a->GetIntensity(), b->GetIntensity());
  EXPECT_EQ(a->GetOffset(), b->GetOffset());
  delete plain.entity;
  delete flagged.entity;
}

// Loads a level whose first object has a definition block that ends early. The reader has to stop
// at the end of that block, keep defaults for what it did not find and go on to the next object,
// the sprite.
TEST_F(TerrainObjectTest, CutDefinitionBlockReadsOnlyItselfAndClearsTextureGeneration) {
  const std::string path = dir + "/level.sce";
  Writer({"level", path, "unused.png"});
  parameter_scene_c scene;
  // The level under test is a second file beside path, with two objects in place of five.
  scene.Load((path + ".broken").c_str(), &renderer);
  ASSERT_EQ(scene.objects.size(), 2u);
  flare_object_c* cut = dynamic_cast<flare_object_c*>(scene.objects[0]);
  ASSERT_NE(cut, nullptr);
  EXPECT_NE(cut->entity, nullptr);
  // The two values the block holds, the rest as they were; "Generate Texture" is cleared.
  flare_def_c expected;
  expected.color[0] = 0.5f;
  expected.color[1] = 0.25f;
  EXPECT_EQ(cut->definition, expected);
  EXPECT_FALSE(cut->generate_texture);
  EXPECT_FLOAT_EQ(cut->intensity, 0.75f);
  // Reading past the cut block would eat into this object; its name, position and threshold show
  // that it was read from the right place.
  sprite_object_c* after = dynamic_cast<sprite_object_c*>(scene.objects[1]);
  ASSERT_NE(after, nullptr);
  EXPECT_STREQ(after->name.GetData(), "after");
  EXPECT_TRUE(VectorEq(after->entity->GetPosition(), vector3_c(7, 8, 9))) << "sprite position";
  EXPECT_FLOAT_EQ(static_cast<sprite_c*>(after->entity)->GetAlphaThreshold(), 0.5f);
}

}  // namespace terrain_object_test
