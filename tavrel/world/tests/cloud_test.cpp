/*
 * Checks how a cloud fades with depth, drifts with the wind, dies when unseen and returns through
 * the object manager's pool. The fixture writes a small model to a scratch folder, registers
 * parameter sets and provides a level and systems whose clocks and quality the test sets. Clouds
 * are then processed by hand, or by a manager in the last test, and judged by their model's
 * dissolve values, flags and position.
 */
#include "world/cloud.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/directory_cache.h"
#include "core/file_path.h"
#include "core/ofs_file.h"
#include "support.h"
#include "world/class_registry.h"
#include "world/gom.h"
#include "world/param_registry.h"
#include "world/testing/fixture_level.h"
#include "world/testing/recording_world_systems.h"
#include "z3k/aggregate.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

const class_id_t k_cloud = MakeClassId("tclo");
const class_id_t k_set = MakeClassId("cl1");
const class_id_t k_flat = MakeClassId("cl2");

void AddParams(class_id_t _set, float _dsst, float _dsed) {
  param_set_c* params = GetParamRegistry().GetParams(k_cloud, _set);
  // The registry outlasts a single test while the fixture is built anew for each, so a filled set
  // is left alone instead of gaining its keys twice. The first values given for a set therefore
  // stay.
  if (params->GetCount()) return;
  params->AddString(MakeClassId("geom"), "c.z3k");
  params->AddFloat(MakeClassId("dist"), 1000.0f);
  params->AddFloat(MakeClassId("dsst"), _dsst);
  params->AddFloat(MakeClassId("dsed"), _dsed);
  params->AddVector(MakeClassId("wdir"), vector3_c(1, 0, 0));
  params->AddFloat(MakeClassId("wspd"), 10.0f);
}

// A cloud model of two parts in a scratch folder, the cloud's parameter sets, a level whose camera sits at the
// origin looking along +Z.
struct sky_t {
  sky_t() : dir(test_support::ScratchDir()), cache(file_path_c((dir + "/c.z3k").c_str())) {
    aggregate_c model("c", nullptr);
    model.AddObject(new null_object_c("a"));
    model.AddObject(new null_object_c("b"));
    ofs_file_c file("c.z3k");
    model.Save(file);
    // The model has to be on disk before the first cloud is made, since the parameters name it by
    // file.
    file.Close();
    AddParams(k_set, 1000.0f, 2000.0f);
    AddParams(k_flat, 1000.0f, 1000.0f);
    level.camera.Update();
    // Paired with the destructor, which ends the capture; output printed in between is dropped.
    CaptureStdout();
  }
  ~sky_t() { GetCapturedStdout(); }

  cloud_c* Make(const vector3_c& _position, class_id_t _set = k_set, float _scale = 1.0f) {
    object_init_t init;
    init.class_id = k_cloud;
    init.params_id = _set;
    init.position = _position;
    init.scale = _scale;
    // The fixture owns the cloud; the pointer returned is good until the cloud is popped from the
    // list or the fixture goes.
    clouds.emplace_back(static_cast<cloud_c*>(CreateCloud(&init)));
    return clouds.back().get();
  }
  static std::vector<float> Dissolves(const cloud_c* _cloud) {
    std::vector<float> out;
    for (const null_object_c* object : _cloud->GetCloudModel()->GetObjects()) out.push_back(object->GetDissolveValue());
    return out;
  }

  // The clouds are declared last and so destroyed first, while the level and systems they use
  // still exist.
  std::string dir;
  directory_cache_c cache;
  recording_world_systems_c systems;
  fixture_level_c level;
  std::vector<std::unique_ptr<cloud_c>> clouds;
};

TEST(Cloud, DissolvesWithDepth) {
  sky_t sky;
  const struct {
    float z;
    float dissolve;
  } cases[] = {{500, 0.0001f}, {1500, 0.5f}, {3000, 1.0f}, {50, 0.5f}, {0, 1.0f}, {-500, 1.0f}};
  for (const auto& c : cases) {
    cloud_c* cloud = sky.Make(vector3_c(0, 0, c.z));
    ASSERT_NE(cloud->GetCloudModel(), nullptr);
    EXPECT_EQ(cloud->GetVisibleDepth(), 1100.0f);
    cloud->Process(0.0f);
    const std::vector<float> d = sky_t::Dissolves(cloud);
    ASSERT_EQ(d.size(), 2u);
    EXPECT_FLOAT_EQ(d[0], c.dissolve) << c.z;
    EXPECT_FLOAT_EQ(d[1], c.dissolve) << c.z;
  }
  // Equal fade depths: drawn short of the depth, gone from it.
  cloud_c* flat = sky.Make(vector3_c(0, 0, 0), k_flat);
  EXPECT_FLOAT_EQ(flat->DissolveAt(999.0f), 0.0001f);
  EXPECT_FLOAT_EQ(flat->DissolveAt(1000.0f), 1.0f);
  EXPECT_FLOAT_EQ(flat->DissolveAt(2000.0f), 1.0f);
  EXPECT_FLOAT_EQ(flat->DissolveAt(50.0f), 0.5f);
  // The model went into the main scene and comes out with the cloud.
  EXPECT_EQ(sky.level.added.size(), 7u);
  null_object_c* model = flat->GetCloudModel();
  // Destroys the flat cloud. The model pointer saved above is only compared after this, not
  // followed.
  sky.clouds.pop_back();
  ASSERT_EQ(sky.level.removed.size(), 1u);
  EXPECT_EQ(sky.level.removed[0], model);
}

TEST(Cloud, LifetimeVisibilityAndDrift) {
  sky_t sky;
  cloud_c* far = sky.Make(vector3_c(0, 0, 3000));
  cloud_c* behind = sky.Make(vector3_c(0, 0, -3000));
  // Neither cloud dies at exactly 3 after its start at time 0; the limit has to be exceeded, as
  // 3.01 does for the far one.
  far->Process(3.0f);
  behind->Process(3.0f);
  EXPECT_FALSE(far->IsDead());
  far->Process(3.01f);
  behind->Process(100.0f);
  EXPECT_TRUE(far->IsDead());
  EXPECT_FALSE(far->GetCloudModel()->GetFlags(k_render_drawn));
  EXPECT_FALSE(behind->IsDead());
  // A cloud behind the camera has its last-seen time renewed, so it outlives the far one that has
  // faded out.
  EXPECT_EQ(behind->GetLastSeenTime(), 100.0f);

  // Quality is read when the cloud is made, so it is set before each Make.
  sky.systems.lod_quality = 0;
  EXPECT_FALSE(sky.Make(vector3_c(0, 0, 500))->GetCloudModel()->GetFlags(k_render_drawn));
  sky.systems.lod_quality = 1;
  EXPECT_TRUE(sky.Make(vector3_c(0, 0, 500))->GetCloudModel()->GetFlags(k_render_drawn));
  // An inactive copy leaves the model as it is.
  sky.systems.lod_quality = 0;
  EXPECT_TRUE(sky.Make(vector3_c(0, 0, 500), k_set, -1.0f)->GetCloudModel()->GetFlags(k_render_drawn));

  sky.level.frame_time = 0.5f;
  cloud_c* drifting = sky.Make(vector3_c(0, 0, 500));
  drifting->Process(1.0f);
  // Wind speed 10 along x times the frame time 0.5 gives 5. The time passed to Process takes no
  // part in the drift.
  EXPECT_EQ(drifting->GetPosition().x, 5.0f);
  EXPECT_EQ(drifting->GetCloudModel()->GetPosition().x, 5.0f);
}

TEST(Cloud, GeneratedDriftsOutAndComesBackFromThePool) {
  sky_t sky;
  sky.systems.renderer.SetResolution(640, 480, 640, 480);
  sky.level.camera.SetFieldOfView(1.5f);
  sky.level.camera.SetProjection(640, 480, 1.0f, 1.0f, 2000.0f);
  // With wind speed 10, each Process call carries the cloud 1000 along x, so it leaves the view
  // within a few steps.
  sky.level.frame_time = 100.0f;
  class_registry_t classes;
  classes.RegisterClass(k_cloud, {CreateCloud, 0});
  gom_c gom(classes);
  gom.CreateOctree(vector3_c(-1, -1, -1), vector3_c(1, 1, 1), 1);
  game_object_desc_t desc;
  desc.class_id = k_cloud;
  desc.params_id = k_set;
  desc.position = vector3_c(0, 0, 500);
  // The description goes to the generator, so there is no object id to return yet. The cloud
  // appears only when Process runs with a camera and range set, and is then found under number 1.
  ASSERT_EQ(gom.AddGameObject(desc, 0), -1);
  gom.ResetGenerator();
  gom.SetGeneratorCamera(&sky.level.camera);
  gom.SetGeneratorRange(2000.0f);
  gom.Process(0.0f);
  auto* cloud = static_cast<cloud_c*>(gom.GetGenerator().FindGenerated(1));
  ASSERT_NE(cloud, nullptr);

  // The camera looks away while the wind carries the cloud far ahead of where it looked.
  sky.level.camera.SetPosition(vector3_c(0, 0, -100000));
  sky.level.camera.Update();
  float time = 0.0f;
  while (gom.GetGenerator().FindGenerated(1) && time < 20.0f) gom.Process(time += 1.0f);
  EXPECT_EQ(gom.GetGenerator().FindGenerated(1), nullptr);
  EXPECT_GT(time, 3.0f);
  EXPECT_EQ(gom.GetPool().GetCount(), 1u);

  sky.level.camera.SetPosition(vector3_c(0, 0, 0));
  sky.level.camera.Update();
  gom.Process(time + 1.0f);
  EXPECT_EQ(gom.GetGenerator().FindGenerated(1), cloud);
  // The reused cloud starts again at its described x of 0 and has made one step of 10 * 100; none
  // of the earlier drift is left.
  EXPECT_EQ(cloud->GetPosition().x, 1000.0f);
  EXPECT_TRUE(cloud->GetCloudModel()->GetFlags(k_render_drawn));
}

}  // namespace
