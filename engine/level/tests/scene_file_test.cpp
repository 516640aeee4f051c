/*
 * Checks how a parameter_scene_c is saved, loaded and managed as a container. The input files come
 * from sce_writer.py, which produces the format independently, so a mistake made alike in reading
 * and writing still shows up. One test compares the bytes of a complete level and reads them back,
 * others load files with odd padding or broken contents, and the last works in memory with an
 * aggregate. The crate file that the fixture saves at (1, 2, 3) serves as the model that scene
 * instances load.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "core/file_error.h"
#include "level/control_point_object.h"
#include "level/parameter_object.h"
#include "level/parameter_scene.h"
#include "level/simcity_geom_object.h"
#include "level/vob_object.h"
#include "level/walk_path.h"
#include "level_fixture.h"
#include "z3k/aggregate.h"

namespace {

// The level the Python writer writes as "golden".
void BuildGolden(parameter_scene_c& _scene, const std::string& _crate) {
  // These values must match what sce_writer.py writes for "golden". The order of the objects
  // counts as well, since the files are compared byte for byte.
  _scene.name = "lvl";
  sim_object_t* sim = new sim_object_t();
  sim->name = "city";
  sim->scale = vector3_c(100.0f, 1.0f, 100.0f);
  sim->map_name = "map.bmp";
  sim->area_width = 2;
  sim->area_height = 1;
  // One value for each cell, 2 * 1 in total, to agree with the width and height.
  sim->area = {1.5f, 2.5f};
  sim->CreateParameters(sim->parameters, false);
  _scene.sim_objects.push_back(sim);

  walk_path_c* path = new walk_path_c();
  path->name = "route";
  path->key_interpolation = 3;
  path->AddKey(vector3_c(0, 0, 0), false);
  path->AddKey(vector3_c(10, 0, 0), false);
  path->AddKey(vector3_c(10, 0, 10), false);
  _scene.objects.push_back(path);

  control_point_object_c* gate = new control_point_object_c();
  gate->name = "gate";
  gate->position = vector3_c(5.0f, 0.0f, 0.0f);
  gate->rotation = euler_c(0.5f, 0.0f, 0.0f);
  gate->shape_type = k_control_point_ring;
  // Called once the shape is set, as the declared parameter copies the field; called earlier, the
  // list would still hold the default shape.
  gate->CreateParameters(gate->parameters, false);
  _scene.objects.push_back(gate);

  vob_object_c* crate = new vob_object_c();
  crate->name = "crate";
  crate->file_name = _crate.c_str();
  crate->CreateEnvelopes();
  _scene.objects.push_back(crate);
}

}  // namespace

using SceneFileTest = level_test_c;

// Saves the golden level and compares it with the Python writer's file, then loads that file into
// a second scene and checks every kind of object in it.
TEST_F(SceneFileTest, WritesTheIndependentWritersBytesAndReadsThemBack) {
  const std::string golden = dir + "/golden.sce";
  Writer({"golden", golden, crate});
  parameter_scene_c scene;
  BuildGolden(scene, crate);
  const std::vector<uint8_t> bytes = Write(scene, &renderer);
  EXPECT_EQ(bytes, test_support::ReadBytes(golden));

  // Saving re-times the keys for the file only.
  walk_path_c* written = static_cast<walk_path_c*>(scene.objects[0]);
  // In memory the keys stay at 1, 2 and 3, while the file holds times from 0 to 1, as the loaded
  // path below shows.
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(written->path[0]->GetKey(i).time, float(i + 1));
  EXPECT_FLOAT_EQ(written->path_length, 19.9f);

  parameter_scene_c read;
  read.Load(golden.c_str(), &renderer);
  EXPECT_STREQ(read.name.GetData(), "lvl");
  ASSERT_EQ(read.sim_objects.size(), 1u);
  const sim_object_t& sim = *read.sim_objects[0];
  EXPECT_STREQ(sim.name.GetData(), "city");
  EXPECT_STREQ(sim.map_name.GetData(), "map.bmp");
  EXPECT_EQ(sim.area_width, 2u);
  EXPECT_EQ(sim.area_height, 1u);
  EXPECT_EQ(sim.area, (std::vector<float>{1.5f, 2.5f}));
  EXPECT_FLOAT_EQ(sim.scale.x, 100.0f);
  ASSERT_EQ(sim.parameters.size(), 1u);
  EXPECT_EQ(sim.parameters[0]->name, "SimCity map");
  // BuildGolden made no display object, and loading does not create one by itself.
  EXPECT_EQ(sim.display, nullptr);

  ASSERT_EQ(read.objects.size(), 3u);
  walk_path_c* path = dynamic_cast<walk_path_c*>(read.objects[0]);
  ASSERT_NE(path, nullptr);
  EXPECT_STREQ(path->name.GetData(), "route");
  EXPECT_FLOAT_EQ(path->path_length, 19.9f);
  EXPECT_EQ(path->key_interpolation, 3u);
  EXPECT_FLOAT_EQ(path->key_scale, 3.0f);
  ASSERT_EQ(path->GetKeyCount(), 3u);
  EXPECT_EQ(path->path[0]->GetKey(0).time, 0.0f);
  // Loaded key times are the share of the path covered so far. The first stretch counts 9.9 of a
  // total of 19.9, so the middle key lies at about 0.497 and the last at 1.
  EXPECT_NEAR(path->path[0]->GetKey(1).time, 9.9f / 19.9f, 1e-6);
  EXPECT_EQ(path->path[2]->GetKey(2).time, 1.0f);
  for (envelope_c* envelope : path->path) EXPECT_EQ(envelope->GetPostBehavior(), envelope_behavior_linear);
  vector3_c beyond;
  // Past the end the path goes on in a straight line at the speed of its last stretch: 10 units in
  // 10 / 19.9 of the time is 19.9 per unit of time, so 0.2 more adds 3.98 to z = 10.
  path->GetPosition(beyond, 1.2f);
  EXPECT_NEAR(beyond.x, 10.0f, 1e-4);
  EXPECT_NEAR(beyond.y, 0.0f, 1e-4);
  EXPECT_NEAR(beyond.z, 13.98f, 1e-4);

  control_point_object_c* gate = dynamic_cast<control_point_object_c*>(read.objects[1]);
  ASSERT_NE(gate, nullptr);
  EXPECT_EQ(gate->shape_type, uint32_t(k_control_point_ring));
  EXPECT_FLOAT_EQ(gate->rotation.heading, 0.5f);
  EXPECT_FLOAT_EQ(gate->position.x, 5.0f);
  EXPECT_EQ(gate->activation_order, -1);
  EXPECT_FLOAT_EQ(gate->activation_speed, -1.0f);
  ASSERT_EQ(gate->parameters.size(), 8u);
  EXPECT_EQ(gate->parameters[0]->GetTypeId(), uint32_t(k_parameter_enum));

  vob_object_c* vob = dynamic_cast<vob_object_c*>(read.objects[2]);
  ASSERT_NE(vob, nullptr);
  ASSERT_NE(vob->entity, nullptr);
  EXPECT_STREQ(vob->name.GetData(), "crate");
  // BuildGolden gives the crate no position; the 3 is the z that SetUp saved in the crate file.
  EXPECT_FLOAT_EQ(vob->position.z, 3.0f);
  EXPECT_EQ(vob->envelopes.size(), 9u);
  EXPECT_EQ(vob->entity->GetFlags(k_render_drawn | k_render_ray_test), uint32_t(k_render_drawn | k_render_ray_test));
}

TEST_F(SceneFileTest, EnvelopesReadTheSameWhateverTheirPadding) {
  Writer({"padding", dir, crate});
  std::vector<std::vector<envelope_key_t>> keys;
  for (const char* name : {"/pad0.sce", "/pad2.sce"}) {
    parameter_scene_c scene;
    scene.Load((dir + name).c_str(), &renderer);
    ASSERT_EQ(scene.objects.size(), 1u);
    const parameter_envelope_c& envelope = *scene.objects[0]->envelopes[0];
    ASSERT_EQ(envelope.GetKeyCount(), 2u);
    EXPECT_EQ(envelope.key_flags.size(), 2u);
    // The keys are copied out because the scene and its envelopes are gone at the end of each
    // pass.
    keys.push_back({envelope.GetKey(0), envelope.GetKey(1)});
  }
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(keys[0][i].value, keys[1][i].value);
    EXPECT_EQ(keys[0][i].time, keys[1][i].time);
    EXPECT_EQ(keys[0][i].shape, 3u);
  }
  // Pins one actual value, since two files misread in the same way would still agree with each
  // other.
  EXPECT_EQ(keys[0][1].value, 4.0f);
}

// The cause every other missing file gives.
TEST_F(SceneFileTest, AMissingFileRaisesFileDoesNotExist) {
  parameter_scene_c scene;
  const std::string path = dir + "/absent.sce";
  // Catching by hand, rather than with EXPECT_THROW, gives access to the path, the cause and the
  // text of the error.
  try {
    scene.Load(path.c_str(), &renderer);
    FAIL() << "no error";
  } catch (const file_error_c& _error) {
    EXPECT_NE(std::string(_error.GetPath().GetData()).find("absent.sce"), std::string::npos);
    EXPECT_EQ(_error.GetCause(), file_error_c::does_not_exist);
    EXPECT_STREQ(_error.what(), "File does not exist");
  }
}

// Damaged or incomplete scene files do not stop the load: what can be read is kept, and the log
// tells of the rest. The exception is an instance whose model file is missing, which throws.
TEST_F(SceneFileTest, MalformedFilesLoadWhatTheyHold) {
  const std::string empty = dir + "/empty.z3k";
  test_support::WriteBytes(empty, {1, 2, 3, 4});
  Writer({"fixtures", dir, crate, empty});
  // Captures standard output during the load and returns it, so that the messages can be checked.
  // If Load throws, the capture is still open and the caller has to end it.
  auto load = [&](const char* _name, parameter_scene_c& _scene) {
    testing::internal::CaptureStdout();
    _scene.Load((dir + "/" + _name).c_str(), &renderer);
    return testing::internal::GetCapturedStdout();
  };
  {
    parameter_scene_c scene;
    load("no_scne.sce", scene);
    EXPECT_TRUE(scene.objects.empty() && scene.sim_objects.empty() && scene.name.GetLength() == 0);
  }
  {
    parameter_scene_c scene;
    load("name_only.sce", scene);
    EXPECT_STREQ(scene.name.GetData(), "only");
    EXPECT_TRUE(scene.objects.empty() && scene.sim_objects.empty());
  }
  {
    parameter_scene_c scene;
    const std::string log = load("objn3.sce", scene);
    EXPECT_EQ(scene.objects.size(), 1u);
    // The count is only compared with what was found; the one object present is kept.
    EXPECT_NE(log.find("\"objN\" gives 3 placed objects, 1 found"), std::string::npos) << log;
  }
  {
    parameter_scene_c scene;
    const std::string log = load("unknown_type.sce", scene);
    // The object of unknown type is dropped without disturbing the two others.
    ASSERT_EQ(scene.objects.size(), 2u);
    EXPECT_STREQ(scene.objects[0]->name.GetData(), "first");
    EXPECT_STREQ(scene.objects[1]->name.GetData(), "second");
    EXPECT_NE(log.find("unknown type 8"), std::string::npos) << log;
  }
  {
    parameter_scene_c scene;
    const std::string log = load("area_overflow.sce", scene);
    ASSERT_EQ(scene.sim_objects.size(), 1u);
    EXPECT_TRUE(scene.sim_objects[0]->area.empty());
    // Width and height are reset together with the values, so that they never describe cells which
    // the empty list lacks.
    EXPECT_EQ(scene.sim_objects[0]->area_width, 0u);
    EXPECT_EQ(scene.sim_objects[0]->area_height, 0u);
    EXPECT_NE(log.find("area left empty"), std::string::npos) << log;
  }
  {
    parameter_scene_c scene;
    load("short_posi.sce", scene);
    ASSERT_EQ(scene.objects.size(), 1u);
    // The data ends early: x is read, and z, for which there is none, is 0.
    EXPECT_EQ(scene.objects[0]->position.x, 7.0f);
    EXPECT_EQ(scene.objects[0]->position.z, 0.0f);
  }
  {
    parameter_scene_c scene;
    load("long_posi.sce", scene);
    ASSERT_EQ(scene.objects.size(), 1u);
    EXPECT_EQ(scene.objects[0]->position.z, 3.0f);
    // Surplus position data must not run over into the field read next, so the heading stays 0.
    EXPECT_FLOAT_EQ(scene.objects[0]->rotation.heading, 0.0f);
  }
  {
    parameter_scene_c scene;
    EXPECT_THROW(load("vob_missing.sce", scene), file_error_c);
    // Ends the capture that the exception left open; googletest allows only one at a time, and the
    // next load would abort.
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(scene.objects.empty());
  }
  {
    parameter_scene_c scene;
    load("vob_empty.sce", scene);
    ASSERT_EQ(scene.objects.size(), 1u);
    // Unlike a missing model, one that exists but holds no object is no error: the placed object
    // stays, without an entity, so users of entity have to check for null.
    EXPECT_EQ(scene.objects[0]->entity, nullptr);
  }
  for (const char* name : {"vob_rays0.sce", "vob_norays.sce"}) {
    parameter_scene_c scene;
    load(name, scene);
    ASSERT_EQ(scene.objects.size(), 1u);
    ASSERT_NE(scene.objects[0]->entity, nullptr);
    const bool rays = std::string(name) == "vob_norays.sce";
    // vob_norays.sce has to give both flags, drawn and ray-tested, and vob_rays0.sce just one of
    // the two.
    EXPECT_EQ(scene.objects[0]->entity->GetFlags(k_render_drawn | k_render_ray_test), rays ? 3u : 1u) << name;
  }
}

TEST_F(SceneFileTest, ContainerFindsAddsAndRemoves) {
  parameter_scene_c scene;
  const char* names[] = {"Alpha", "beta", "ALPHA"};
  for (const char* name : names) {
    control_point_object_c* point = new control_point_object_c();
    point->name = name;
    scene.objects.push_back(point);
  }
  // Names are compared without regard to case and the first match wins, so the third object,
  // "ALPHA", is never returned.
  EXPECT_EQ(scene.FindObject("alpha"), scene.objects[0]);
  EXPECT_EQ(scene.FindObject("BETA"), scene.objects[1]);
  EXPECT_EQ(scene.FindObject("gamma"), nullptr);

  aggregate_c world(string_c("world"), &renderer);
  scene.objects[0]->BuildMarkers(&world, &renderer);  // already in the aggregate: left as it is
  scene.objects[0]->entity->SetVisible(true, true);
  scene.objects[1]->entity = new null_object_c(string_c("plain"));
  vob_object_c* vob = new vob_object_c();
  vob->entity = new null_object_c(string_c("instance"));
  vob->entity->SetVisible(true, true);
  scene.objects.push_back(vob);
  sim_object_t* sim = new sim_object_t();
  sim->CreateDisplayObject(&renderer);
  // Switched off on purpose, so that the flags checked below must come from AddToScene.
  sim->display->SetVisible(false, false);
  scene.sim_objects.push_back(sim);

  scene.AddToScene(&world);
  // Four entities: the marker, which is not added twice, the plain object, the instance and the
  // water display. The third control point has no entity and is skipped.
  EXPECT_EQ(world.GetObjectCount(), 4u);
  EXPECT_EQ(scene.objects[0]->entity->GetFlags(3), 3u);
  // A control point's entity that is newly added is drawn but not hit by rays, whereas the
  // instance and the sim display get both flags.
  EXPECT_EQ(scene.objects[1]->entity->GetFlags(3), uint32_t(k_render_drawn));
  EXPECT_EQ(vob->entity->GetFlags(3), 3u);
  EXPECT_EQ(sim->display->GetFlags(3), 3u);
  EXPECT_EQ(scene.FindObjectByEntity(vob->entity), vob);

  // Takes an entity, finds the placed object that shows it, and removes it from both the container
  // and the aggregate. A sim object is found through its display in the same way.
  scene.RemoveObject(vob->entity);
  EXPECT_EQ(scene.objects.size(), 3u);
  EXPECT_EQ(world.GetObjectCount(), 3u);
  scene.RemoveObject(sim->display);
  EXPECT_TRUE(scene.sim_objects.empty());
  EXPECT_EQ(world.GetObjectCount(), 2u);
  // Takes the remaining two entities out of the aggregate. This has to happen while world exists;
  // being declared after scene, it is destroyed first.
  scene.Clear();
  EXPECT_EQ(world.GetObjectCount(), 0u);
}
