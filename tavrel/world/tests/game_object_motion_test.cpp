/*
 * Checks how game objects find the ground, keep convoy distance, count down, heat up, carry lights
 * and attached objects, and build boxes, shadows and collision objects from their models. The
 * tests set fields and models by hand, call the method concerned and compare the result with
 * numbers worked out beforehand; the gun lock is compared with a Python model instead. Models are
 * small planes and named nodes, so expected positions follow from simple sums. The convoy and
 * attachment tests move a model and update its transforms before the object reads them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/matrix.h"
#include "crt/crt_rand.h"
#include "support.h"
#include "collision_support.h"
#include "vector_check.h"
#include "world/collision_object.h"
#include "world/collision_system.h"
#include "world/game_object.h"
#include "world/testing/fixture_level.h"
#include "world/testing/recording_world_systems.h"
#include "z3k/aggregate.h"
#include "z3k/bone.h"
#include "z3k/geom_object.h"
#include "z3k/geometry_def.h"
#include "z3k/light.h"
#include "z3k/linked_ptr.h"
#include "z3k/mesh.h"
#include "z3k/mesh_data.h"
#include "z3k/scene.h"

namespace {

using test_support::VectorNear;

// The fixture level with a real main scene.
class scene_level_c : public fixture_level_c {
 public:
  scene_c* GetMainScene() override { return &scene; }
  scene_c scene{"game_main_scene", nullptr};
};

class moving_object_c : public game_object_c {
 public:
  null_object_c* GetModel() override { return model; }
  void OnCountdownEnd() override {
    ++ended;
    game_object_c::OnCountdownEnd();
  }
  null_object_c* model = nullptr;
  int ended = 0;
  using game_object_c::attachments_;
  using game_object_c::has_light_;
  using game_object_c::light_offset_;
  using game_object_c::rotor_anims_;
  using game_object_c::shadows_;
  using game_object_c::speed_factor_;
};

// A square at height _y, 2 × _half wide, facing up.
geom_object_c* Plane(const char* _name, float _y, float _half) {
  // The linked pointer below takes over data. The finished object belongs to the caller, who
  // deletes it or gives it to a scene or aggregate.
  mesh_data_c* data = new mesh_data_c(k_triangle_list);
  data->points = {{-_half, _y, -_half}, {_half, _y, _half},  {_half, _y, -_half},
                  {-_half, _y, -_half}, {-_half, _y, _half}, {_half, _y, _half}};
  geometry_def_c geometry(_name);
  geometry.vertex_format = vertex_format_t(1, 0, 0, 0, 0, 0);
  geometry.parts.push_back(linked_ptr_c<mesh_data_c>(data));
  auto* object = new geom_object_c(_name, nullptr);
  object->AddMesh(new mesh_c(_name, geometry, nullptr, false, false));
  object->UpdateTransform();
  return object;
}

// The ground level is global, so the destructor unsets it again even when a test leaves early;
// otherwise later probes would return the fixed height instead of casting a ray.
struct ground_level_guard_t {
  explicit ground_level_guard_t(float _level) { SetGlobalGroundLevel(_level); }
  ~ground_level_guard_t() { SetGlobalGroundLevel(k_ground_level_unset); }
};

TEST(GameObjectMotionTest, GroundComesFromTheLevelOrFromARayThatMissesTheObjectsOwnModel) {
  scene_level_c level;
  level.scene.AddObject(Plane("ground", 3.0f, 50.0f));
  moving_object_c object;
  // Lies above the ground plane at 3, so a probe that hit the object's own model would report 4.5.
  geom_object_c* own = Plane("own", 4.5f, 2.0f);
  level.scene.AddObject(own);
  for (null_object_c* plane : level.scene.GetObjects()) plane->SetFlags(k_render_drawn | k_render_ray_test);
  level.scene.UpdateAll();
  object.model = own;
  const uint32_t flags = own->GetFlags(k_render_drawn | k_render_ray_test);
  object.SetPosition(vector3_c(0.5f, 4.0f, 0.5f));
  {
    // While the guard lives, the level 12 wins over both planes; the block ends it before the ray
    // probes.
    ground_level_guard_t fixed(12.0f);
    object.ProbeGround();
    EXPECT_EQ(object.GetGroundHeight(), 12.0f);
  }
  object.ProbeGround();
  EXPECT_NEAR(object.GetGroundHeight(), 3.0f, 1e-5f);
  EXPECT_TRUE(VectorNear(object.GetGroundNormal(), vector3_c(0, 1, 0), 1e-5f));
  EXPECT_EQ(own->GetFlags(k_render_drawn | k_render_ray_test), flags);
  // Nothing below: both keep their values.
  object.SetPosition(vector3_c(0.5f, -10.0f, 0.5f));
  object.ProbeGround();
  EXPECT_NEAR(object.GetGroundHeight(), 3.0f, 1e-5f);
}

TEST(GameObjectMotionTest, ConvoyFollowerKeepsItsDistance) {
  recording_world_systems_c systems;
  // With 0.1 s a frame, the speed factor moves by 0.2 * 0.1 = 0.02 per call: 1.0 becomes 0.98 or
  // 1.02, 0.48 is raised to 0.8, and 1.21 is cut to 1.2. The wanted distance is 10, so the stop
  // limit is 7.
  systems.application_frame_time = 0.1f;
  struct case_t {
    float gap;
    float start;
    float velocity_z;  // positive drives towards the leader's rear
    float low, high;
  };
  const case_t cases[] = {
      {5.0f, 1.0f, 1.0f, 0.0f, 0.0f},     // closer than 0.7 × distance: stop
      {8.0f, 1.0f, 1.0f, 0.98f, 0.98f},   // closing in: slows by 0.2 × dt
      {8.0f, 0.5f, 1.0f, 0.8f, 0.8f},     // never below 0.8
      {12.0f, 1.0f, 1.0f, 1.02f, 1.02f},  // falling behind: speeds up
      {12.0f, 1.19f, 1.0f, 1.2f, 1.2f},   // to at most 1.2
      {12.0f, 1.0f, -1.0f, 0.0f, 0.0f},   // moving away from the leader's rear
  };
  for (const case_t& c : cases) {
    geom_object_c* leader_model = Plane("leader", 0.0f, 1.0f);
    geom_object_c* follower_model = Plane("follower", 0.0f, 1.0f);
    // Boxes run from z = -1 to 1; the gap runs from the follower's front to the leader's rear.
    leader_model->SetPosition(vector3_c(0, 0, 1.0f));
    // The leader's rear is at 1 - 1 = 0 and the follower's front at -1 - gap + 1 = -gap, which
    // leaves exactly gap between them.
    follower_model->SetPosition(vector3_c(0, 0, -1.0f - c.gap));
    leader_model->UpdateTransform();
    follower_model->UpdateTransform();
    moving_object_c leader, follower;
    leader.model = leader_model;
    follower.model = follower_model;
    follower.speed_factor_ = c.start;
    follower.SetVelocity(vector3_c(0, 0, c.velocity_z));
    follower.KeepConvoyDistance(&leader, 10.0f);
    EXPECT_GE(follower.GetSpeedFactor(), c.low - 1e-6f) << c.gap << " " << c.start;
    EXPECT_LE(follower.GetSpeedFactor(), c.high + 1e-6f) << c.gap << " " << c.start;
    delete leader_model;
    delete follower_model;
  }
}

TEST(GameObjectMotionTest, CountdownProgressAndEnd) {
  moving_object_c object;
  // StartCountdown sets only the length; the first update gives the start time, here 10, so
  // progress at 11 is 1/2.
  object.StartCountdown(2.0f);
  object.UpdateCountdown(10.0f);  // takes the start
  EXPECT_FLOAT_EQ(object.GetCountdownProgress(10.0f), 0.0f);
  EXPECT_FLOAT_EQ(object.GetCountdownProgress(11.0f), 0.5f);
  // At exactly 2 seconds the end is not called yet; it comes once the time is past, and only once
  // although two more updates follow. Progress is capped, so 13 gives 1 and not 1.5.
  object.UpdateCountdown(12.0f);
  EXPECT_EQ(object.ended, 0);
  EXPECT_FLOAT_EQ(object.GetCountdownProgress(13.0f), 1.0f);
  object.UpdateCountdown(12.5f);
  object.UpdateCountdown(13.0f);
  EXPECT_EQ(object.ended, 1);
}

TEST(GameObjectMotionTest, HeatRisesToOneAndCools) {
  moving_object_c object;
  // Thirty steps of 0.5 * 0.1 would make 1.5, so a reading of 1 shows the cap. The lock level 2.0
  // lies above it and is never reached.
  for (int i = 0; i < 30; ++i) EXPECT_FALSE(object.UpdateOverheating(true, 0.5f, 0.25f, 2.0f, 0.0f, 0.1f));
  EXPECT_FLOAT_EQ(object.GetHeat(), 1.0f);
  object.UpdateOverheating(false, 0.5f, 0.25f, 2.0f, 0.0f, 2.0f);
  EXPECT_FLOAT_EQ(object.GetHeat(), 0.5f);
  // Locked above the lock level sooner or later; a locked gun refuses at once and frees below the unlock level.
  bool locked = false;
  for (int i = 0; i < 1000 && !locked; ++i) locked = object.UpdateOverheating(true, 0.5f, 0.25f, 0.4f, 0.2f, 0.1f);
  EXPECT_TRUE(locked);
  // 0.25 * 4 = 1 is as much as the heat can be, so it ends below the unlock level 0.2 whatever it
  // was. The next call passes a time of 0 and so tests the lock without adding heat.
  object.UpdateOverheating(false, 0.5f, 0.25f, 0.4f, 0.2f, 4.0f);
  EXPECT_FALSE(object.UpdateOverheating(true, 0.5f, 0.25f, 0.4f, 0.2f, 0.0f));
}

TEST(GameObjectMotionTest, GunLocksOnTheFrameTheGeneratorModelGives) {
  const std::vector<uint32_t> seeds = {1, 7, 12345};
  std::vector<std::string> args = {"0.5", "0.1", "0.32"};
  std::string ours;
  for (const uint32_t seed : seeds) {
    args.push_back(std::to_string(seed));
    crt_srand(seed);
    moving_object_c object;  // its random vector is drawn before the reseed
    crt_srand(seed);
    // Counts the calls before the first refusal: if the ninth call refuses, frame is 8, the
    // one-based number of the call that set the lock. A gun that never locks within 1000 calls is
    // written as 0.
    int frame = 0;
    while (frame < 1000 && !object.UpdateOverheating(true, 0.5f, 0.25f, 0.32f, 0.1f, 0.1f)) ++frame;
    // The lock is set on the frame before the first refusal.
    ours += (ours.empty() ? "" : " ") + std::to_string(frame < 1000 ? frame : 0);
  }
  std::string model;
  // A separate Python model gets the same numbers and seeds and must print the same frames, on one
  // line separated by spaces.
  ASSERT_EQ(test_support::RunPython(TAVREL_WORLD_TEST_DIR "/heat_model.py", args, &model), 0);
  EXPECT_EQ(ours + "\n", model);
}

TEST(GameObjectMotionTest, ProcessingRange) {
  fixture_level_c level;
  moving_object_c object, player;
  object.SetPosition(vector3_c(100, 0, 0));
  EXPECT_TRUE(object.IsInProcessingRange());  // negative distance
  object.SetSecondDistance(50.0f);
  EXPECT_TRUE(object.IsInProcessingRange());  // no player
  level.player = &player;
  EXPECT_FALSE(object.IsInProcessingRange());
  // Moved to 60, the player is 40 away and within the limit of 50.
  player.SetPosition(vector3_c(60, 0, 0));
  EXPECT_TRUE(object.IsInProcessingRange());
}

TEST(GameObjectMotionTest, BoundingBoxesFromTheModel) {
  moving_object_c object;
  // Without a model the box is a cube from -10 to 10, and the radius is half its diagonal, 10 *
  // sqrt(3).
  object.ComputeBoundingBox(nullptr);
  EXPECT_TRUE(VectorNear(object.GetBoundingBox()->GetMin(), vector3_c(-10, -10, -10), 1e-5f));
  EXPECT_TRUE(VectorNear(object.GetBoundingBox()->GetMax(), vector3_c(10, 10, 10), 1e-5f));
  EXPECT_NEAR(object.GetBoundingRadius(), 10.0f * std::sqrt(3.0f), 1e-4f);
  aggregate_c model("model", nullptr);
  model.AddObject(Plane("deck", 2.0f, 3.0f));
  auto* marker = new null_object_c("marker");
  // Far outside the deck, so a box that took in plain nodes would reach 50.
  marker->SetPosition(vector3_c(50, 50, 50));
  model.AddObject(marker);
  object.ComputeBoundingBox(&model);
  // The deck has no point below 2, yet the box goes down to -0.1, just under the model's origin.
  EXPECT_TRUE(VectorNear(object.GetBoundingBox()->GetMin(), vector3_c(-3, -0.1f, -3), 1e-5f));
  EXPECT_TRUE(VectorNear(object.GetBoundingBox()->GetMax(), vector3_c(3, 2, 3), 1e-5f));
}

TEST(GameObjectMotionTest, LightIsMadeOnceAndFollowsThePositionMinusTheTurnedOffset) {
  scene_level_c level;
  moving_object_c first, second;
  first.has_light_ = second.has_light_ = true;
  first.light_offset_ = vector3_c(0, 0, 2);
  first.SetOrientation(euler_c(float(M_PI / 2), 0, 0));
  first.CreateLight();
  second.CreateLight();
  ASSERT_NE(first.GetLight(), nullptr);
  // The nine characters skipped are objlight_. The number depends on lights made before, so only
  // the step of one between the two objects is checked.
  const int number = std::stoi(first.GetLight()->GetName().GetData() + 9);
  EXPECT_EQ(std::string(first.GetLight()->GetName().GetData()).substr(0, 9), "objlight_");
  char next[16];
  std::snprintf(next, sizeof(next), "objlight_%03d", number + 1);
  EXPECT_STREQ(second.GetLight()->GetName().GetData(), next);
  EXPECT_EQ(level.scene.GetLightCount(), 2u);
  light_c* light = first.GetLight();
  EXPECT_EQ(light->GetType(), uint32_t(k_light_point));
  EXPECT_EQ(light->GetFlags(k_light_diffuse | k_light_specular | k_light_shadows), uint32_t(k_light_diffuse));
  first.CreateLight();
  EXPECT_EQ(first.GetLight(), light);
  vector3_c turned(0, 0, 2);
  turned.RotateByEuler(first.GetOrientation());
  first.SetPosition(vector3_c(5, 6, 7));
  EXPECT_TRUE(VectorNear(light->GetPosition(), vector3_c(5, 6, 7) - turned, 1e-5f));
  first.HideLight();
  EXPECT_EQ(light->GetFlags(k_light_diffuse | k_light_specular), 0u);
}

TEST(GameObjectMotionTest, AttachedObjectSitsOnItsMountAfterEverySetPosition) {
  aggregate_c carrier_model("carrier", nullptr);
  auto* mount = new null_object_c("Mount");
  mount->SetPosition(vector3_c(1, 2, 3));
  mount->SetRotation(euler_c(0.5f, 0, 0));
  carrier_model.AddObject(mount);
  aggregate_c carried_model("carried", nullptr);
  auto* part = new null_object_c("foot");
  part->SetPosition(vector3_c(0, -1, 0));
  carried_model.AddObject(part);
  moving_object_c carrier, carried;
  carrier.model = &carrier_model;
  carried.model = &carried_model;
  // Part names are matched without regard to case: mount finds Mount, FOOT finds foot.
  AttachObjectToObject(&carried, &carrier, "mount", "FOOT");
  EXPECT_EQ(carried.GetAttachedTo(), &carrier);
  ASSERT_EQ(carrier.attachments_.size(), 1u);
  EXPECT_EQ(carrier.attachments_[0].part, part);
  for (const vector3_c& at : {vector3_c(10, 0, 0), vector3_c(-4, 8, 2)}) {
    carrier_model.SetPosition(at);
    // The mount's matrix must be current before SetPosition on the carrier, which places the
    // attached object from it.
    carrier_model.UpdateAll();
    carrier.SetPosition(at);
    // The foot, one unit below the carried object's origin, lands on the mount.
    const vector3_c expected = vector3_c(0, 1, 0) * mount->GetMatrix();
    // With the carrier at (10, 0, 0) the mount is at (11, 2, 3), and the carried origin comes one
    // unit higher, to (11, 3, 3); a turn in heading does not change that.
    EXPECT_TRUE(VectorNear(carried.GetPosition(), expected, 1e-4f));
    EXPECT_NEAR(carried.GetOrientation().heading, 0.5f, 1e-5f);
  }
  // A parent whose model is no aggregate carries nothing; a missing mount throws, naming it.
  moving_object_c bare, loose;
  AttachObjectToObject(&loose, &bare, "mount", nullptr);
  EXPECT_EQ(loose.GetAttachedTo(), nullptr);
  try {
    AttachObjectToObject(&loose, &carrier, "wing", nullptr);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& _error) {
    EXPECT_STREQ(_error.what(), "Cannot find object wing!");
  }
  EXPECT_EQ(carrier.attachments_.size(), 1u);
}

TEST(GameObjectMotionTest, RotorTurnsOncePerThirtiethOfASecond) {
  fixture_level_c level;
  level.frame_time = 0.01f;
  null_object_c blade("blade");
  rotor_anim_t rotor;
  rotor.entity = &blade;
  rotor.step = 0.1f;
  rotor.turn_heading = true;
  // Three frames make 0.03 s, less than 1/30; the fourth makes 0.04 and turns the blade by 0.1.
  // Ten frames give two turns, and the rest is still short of a third.
  for (int frame = 0; frame < 10; ++frame) rotor.Update();
  // Frames 4 and 8 reach 1/30 s.
  EXPECT_NEAR(blade.GetRotation().heading, 0.2f, 1e-6f);
  EXPECT_EQ(blade.GetRotation().pitch, 0.0f);
  rotor_anim_t unresolved;
  unresolved.Update();
  EXPECT_EQ(unresolved.elapsed, 0.0f);
}

TEST(GameObjectMotionTest, PartsByName) {
  aggregate_c model("model", nullptr);
  auto* wing = new null_object_c("Wing");
  model.AddObject(wing);
  EXPECT_EQ(FindObject(&model, "wING"), wing);
  // An empty name means no part and gives null, while an unknown name throws.
  EXPECT_EQ(FindObject(&model, ""), nullptr);
  geom_object_c body("body", nullptr);
  bone_c* bone = body.AddBone(new bone_c("Spine"));
  EXPECT_EQ(FindBone(&body, "spine"), bone);
  const struct {
    std::function<void()> call;
    const char* message;
  } errors[] = {{[&] { FindObject(&model, "x"); }, "Cannot find object x!"},
                {[&] { FindBone(&body, "y"); }, "Cannot find bone y!"}};
  for (const auto& e : errors) {
    try {
      e.call();
      ADD_FAILURE() << e.message;
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), e.message);
    }
  }
}

TEST(GameObjectMotionTest, ShadowPartsFollowTheLodQuality) {
  recording_world_systems_c systems;
  for (const int32_t quality : {0, 1}) {
    systems.lod_quality = quality;
    aggregate_c model("model", nullptr);
    geom_object_c* shadow = Plane("hull_shadow_1", 0.0f, 1.0f);
    // Starts drawn and open to rays, so the zero bits below show that InitShadows took both away;
    // with quality 1 only the shadow bit remains.
    shadow->SetVisible(true, true);
    model.AddObject(shadow);
    auto* marker = new null_object_c("shadow_marker");  // not a mesh: left alone
    marker->SetVisible(true, true);
    model.AddObject(marker);
    moving_object_c object;
    object.InitShadows(&model);
    const uint32_t on = quality > 0 ? uint32_t(k_render_shadow) : 0u;
    EXPECT_EQ(object.HasShadows(), quality > 0);
    EXPECT_EQ(model.GetFlags(k_render_shadow), on);
    EXPECT_EQ(shadow->GetFlags(k_render_shadow | k_render_drawn | k_render_ray_test), on);
    EXPECT_EQ(shadow->GetShadowDepth(), 1000.0f);
    EXPECT_EQ(marker->GetFlags(k_render_drawn | k_render_ray_test), uint32_t(k_render_drawn | k_render_ray_test));
  }
  moving_object_c bare;
  bare.InitShadows(nullptr);
  EXPECT_FALSE(bare.HasShadows());
}

TEST(GameObjectMotionTest, CollisionObjectFromAMeshReplacesTheOldOne) {
  collision_test::RegisterClasses();
  collision_test::list_space_c space;
  struct collision_level_c : fixture_level_c {
    explicit collision_level_c(collision_space_c* _space) : system(_space) {}
    collision_system_c* GetCollisionSystem() override { return &system; }
    collision_system_c system;
  } level(&space);
  std::unique_ptr<geom_object_c> rock(Plane("rock", 0.0f, 3.0f));
  moving_object_c meteor;
  meteor.CreateCollisionObject(rock.get(), 11);
  collision_object_c* first = meteor.GetCollisionObject();
  ASSERT_NE(first, nullptr);
  // The plane's corners lie 3 * sqrt(2) from its centre.
  EXPECT_NEAR(first->GetRadius(), 3.0f * std::sqrt(2.0f), 1e-3f);
  meteor.CreateCollisionObject(rock.get(), 12);
  // first is not compared here, since the new object may be given the address the old one freed.
  EXPECT_NE(meteor.GetCollisionObject(), nullptr);
}

TEST(GameObjectMotionTest, ShadowCasterWithinEightTenthsOfTheFogDistance) {
  scene_level_c level;
  moving_object_c object;
  null_object_c model("model");
  object.model = &model;
  object.shadows_ = true;
  object.SetPosition(vector3_c(0, 0, 70));
  object.Process(0.0f);
  EXPECT_EQ(model.GetFlags(k_render_shadow), 0u);  // no fog record
  fog_t fog;
  fog.far_distance = 100.0f;
  // A far distance of 100 puts the limit at 80: z = 70 casts a shadow, z = 90 does not.
  level.scene.SetFog(fog);
  object.Process(0.0f);
  EXPECT_EQ(model.GetFlags(k_render_shadow), uint32_t(k_render_shadow));
  object.SetPosition(vector3_c(0, 0, 90));
  object.Process(0.0f);
  EXPECT_EQ(model.GetFlags(k_render_shadow), 0u);
}

}  // namespace
