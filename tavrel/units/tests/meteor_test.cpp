/*
 * Meteors are created through the generator, moved on frame by frame, and checked for range,
 * fading, collision, drift, tumbling and destruction. Params writes the parameter set and script,
 * Generate then files a record and fetches its meteor from the pool, and Frame advances the level.
 * Params has to run before Generate, since the meteor takes its settings from that set. Motion is
 * compared with a separate Python model, so the expected numbers do not come from the code under
 * test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support.h"
#include "units/meteor.h"
#include "world/event_scheduler.h"
#include "units_fixture.h"
#include "world/collision_context.h"
#include "world/collision_model.h"
#include "world/collision_object.h"
#include "world/collision_response.h"
#include "world/effect_instance.h"
#include "z3k/entity.h"
#include "z3k/geom_object.h"
#include "z3k/geometry_def.h"
#include "z3k/linked_ptr.h"
#include "z3k/mesh.h"
#include "z3k/mesh_data.h"

namespace {

constexpr class_id_t k_meteor = MakeClassId("mete");

// Time starts at zero here, so three seconds are exactly frame 180.
float Time(int _k) { return float(_k) / 60.0f; }

class MeteorTest : public units_test_c {
 protected:
  void SetUp() override {
    units_test_c::SetUp();
    // These names have to match the ones Params puts into the set and the script.
    systems.resources.Add("rock.z3k", Plate("rock", 5.0f));
    systems.resources.Add("rock_col.z3k", Plate("rock_col", 5.0f));
    systems.resources.Add("blast.z3k", new null_object_c(string_c("blast")));
  }

  // The parameter set "rock": "dist" 400 unless given, the fade band 500 to 1000, and its script.
  void Params(float _dist = 400.0f, float _start = 500.0f, float _end = 1000.0f,
              const std::string& _script =
                  "collision_model rock_col.z3k\nexplosion_anim file=blast.z3k\n"
                  "explosion_snd file=boom.wav\n") {
    Script(k_meteor, "rock", _script);
    param_set_c* params = GetParamRegistry().GetParams(k_meteor, MakeClassId("rock"));
    // Most tests pass a large distance here so that the meteor is not killed for being out of
    // range while something else is measured.
    params->AddFloat(MakeClassId("dist"), _dist);
    params->AddString(MakeClassId("geom"), "rock.z3k");
    params->AddFloat(MakeClassId("dsst"), _start);
    params->AddFloat(MakeClassId("dsed"), _end);
    params->AddFloat(MakeClassId("mass"), 170000000.0f);
  }
  // A generator record at _position and its meteor, brought from the pool as the generator does.
  meteor_c* Generate(const vector3_c& _position, uint32_t* _number = nullptr) {
    // Add returns a negative id for a generator record, and its absolute value is the record's
    // number, counted from 1. An id of -3 means record 3, at index 2 of GetRecords.
    const int32_t id = Add(k_meteor, "rock", _position);
    EXPECT_LT(id, 0);
    if (_number) *_number = uint32_t(-id);
    // A meteor that is already waiting in the pool is used first. Only when there is none is one
    // reserved and the same id asked for again.
    if (basic_game_object_c* pooled = manager->GetGameObject(id)) return dynamic_cast<meteor_c*>(pooled);
    manager->ReserveObjects(k_meteor, MakeClassId("rock"), 1);
    return dynamic_cast<meteor_c*>(manager->GetGameObject(id));
  }
  void MoveCamera(const vector3_c& _position) {
    camera.SetPosition(_position);
    camera.UpdateTransform();
  }
};

}  // namespace

// Both meteors start 600 away, beyond the range of 400. Moving the camera to z = -200 puts the
// second at exactly 400, which counts as in range, and the first at 800.
TEST_F(MeteorTest, KilledThreeSecondsAfterItWasLastInRange) {
  Params();
  uint32_t number = 0;
  meteor_c* far = Generate(vector3_c(0, 0, 600), &number);
  ASSERT_TRUE(far);
  EXPECT_EQ(manager->GetGenerator().FindGenerated(number), far);
  meteor_c* back = Generate(vector3_c(0, 0, -600));
  ASSERT_TRUE(back);
  int killed_at = 0;
  for (int k = 1; k <= 240 && !killed_at; ++k) {
    // At 2.9 s the camera comes within range of the second meteor.
    if (k == 174) MoveCamera(vector3_c(0, 0, -200));
    Frame(Time(k));
    if (far->IsDead()) killed_at = k;
  }
  // At frame 180 exactly 3.0 s have passed, which is not yet enough; frame 181 is the first one
  // beyond the limit.
  EXPECT_EQ(killed_at, 181);
  EXPECT_EQ(manager->GetGenerator().FindGenerated(number), nullptr);
  EXPECT_FALSE(back->IsDead());
  // For a meteor in range the time is renewed on each frame, so it equals the time of the last
  // frame run.
  EXPECT_EQ(back->GetLastInRangeTime(), Time(181));
  // Hidden and unfiled.
  EXPECT_EQ(far->GetGeometry()->GetFlags(k_render_drawn | k_render_ray_test), 0u);
  EXPECT_NE(far->GetGeometry()->GetEntityFlags(k_entity_frozen), 0u);
  EXPECT_EQ(far->GetOctreeNode(), nullptr);
  EXPECT_EQ(far->GetCollisionObject()->GetContext(), nullptr);
  EXPECT_EQ(far->GetGeneratorId(), 0u);
}

TEST_F(MeteorTest, FadesWithTheCameraDistance) {
  struct row_t {
    float start, end, distance, dissolve;
  };
  // Inside the band the value is (distance - start) / (end - start): 750 gives 250 / 500 = 0.5 and
  // 560 gives 0.12. Outside it is held at 0 or 1. A distance of 540 would give 0.08 but is
  // expected to show as 0, so very small values are dropped. When start equals end there is no
  // band to divide by: nearer is 0, and at the limit or beyond is 1.
  const row_t rows[] = {{500, 1000, 540, 0.0f},   {500, 1000, 750, 0.5f},  {500, 1000, 1200, 1.0f},
                        {500, 1000, 499, 0.0f},   {500, 1000, 560, 0.12f}, {1000, 1000, 999.9f, 0.0f},
                        {1000, 1000, 1000, 1.0f}, {0, 0, 0.0f, 1.0f}};
  int i = 0;
  for (const row_t& row : rows) {
    GetParamRegistry().Clear();
    Params(5000.0f, row.start, row.end);
    meteor_c* meteor = Generate(vector3_c(0, 0, row.distance));
    ASSERT_TRUE(meteor);
    Frame(Time(++i));
    EXPECT_NEAR(meteor->GetGeometry()->GetDissolveValue(), row.dissolve, 1e-6f) << row.distance;
    // Killing the meteor, running a frame and emptying the pool, in this order, make the next row
    // build a new meteor. One reused from the pool could keep the settings of the row before.
    meteor->Kill();
    Frame(Time(++i));
    manager->GetPool().Clear();
  }
}

TEST_F(MeteorTest, CollisionRegistrationHasHysteresis) {
  Params(10000.0f);
  meteor_c* meteor = Generate(vector3_c(0, 0, 2500));
  ASSERT_TRUE(meteor);
  collision_object_c* body = meteor->GetCollisionObject();
  ASSERT_TRUE(body);
  struct row_t {
    float distance;
    bool registered;
  };
  // The rows depend on their order. At 3500 the body keeps whatever state it had: registered when
  // coming from 2500, unregistered when coming from 4500. It registers again by 2999 and is
  // dropped by 4001.
  const row_t rows[] = {{2500, true}, {3500, true}, {4500, false}, {3500, false}, {2999, true}, {4001, false}};
  int k = 0;
  for (const row_t& row : rows) {
    meteor->SetPosition(vector3_c(0, 0, row.distance));
    Frame(Time(++k));
    EXPECT_EQ(body->GetContext() != nullptr, row.registered) << row.distance;
  }
}

TEST_F(MeteorTest, DriftSlowsByHalfASecondAndStops) {
  Params(10000.0f);
  meteor_c* meteor = Generate(vector3_c(0, 0, 100));
  ASSERT_TRUE(meteor);
  // Set by hand so that the test can see the stop clear it again.
  meteor->GetCollisionObject()->SetStatic(true);
  meteor->SetVelocity(vector3_c(1, 0, 0));
  int stopped_at = 0;
  float dropped = 0.0f;
  for (int k = 1; k <= 300 && !stopped_at; ++k) {
    // Once the meteor has stopped its speed reads zero, so the speed it had is worked out from how
    // far the last frame moved it.
    const vector3_c before = meteor->GetPosition();
    Frame(Time(k));
    if (meteor->GetSpeed() == 0.0f) {
      stopped_at = k;
      // The speed that was dropped: what the last step's damping left.
      dropped =
          (meteor->GetPosition().x - before.x) / (Time(k) - Time(k - 1)) * (1.0f - 0.5f * (Time(k) - Time(k - 1)));
    }
  }
  std::string model;
  ASSERT_EQ(test_support::RunPython(TAVREL_UNITS_TEST_DIR "/meteor_model.py", {"drift", "1"}, &model), 0);
  int model_frame = 0;
  float model_speed = 0.0f;
  ASSERT_EQ(std::sscanf(model.c_str(), "%d %f", &model_frame, &model_speed), 2);
  // Each step of 1/60 s multiplies the speed by 1 - 0.5 / 60, so from 1 it is down to about 0.315
  // after 138 steps.
  EXPECT_EQ(stopped_at, 138);
  EXPECT_EQ(stopped_at, model_frame);
  EXPECT_NEAR(dropped, model_speed, 1e-5f);
  EXPECT_FALSE(meteor->GetCollisionObject()->IsStatic());
  EXPECT_NE(meteor->GetGeometry()->GetEntityFlags(k_entity_frozen), 0u);
  const float x = meteor->GetPosition().x;
  // A much later frame, with a long time step, must leave a stopped meteor where it is.
  Frame(Time(400));
  EXPECT_EQ(meteor->GetPosition().x, x);
}

TEST_F(MeteorTest, CollisionResponseTumblesItForACountdown) {
  Params(10000.0f);
  meteor_c* a = Generate(vector3_c(0, 0, 100));
  meteor_c* b = Generate(vector3_c(8, 3, 100));
  ASSERT_TRUE(a && b);
  a->SetVelocity(vector3_c(2, 0, 0));
  b->SetVelocity(vector3_c(-1, 0, 0));
  collision_hit_t hit;
  // The hit lists b first and a second, and Dispatch below gets the objects in the same order, so
  // each normal goes with its own meteor.
  hit.first = b->GetCollisionObject();
  hit.second = a->GetCollisionObject();
  hit.point = vector3_c(4, 2.5f, 101);
  hit.first_normal = vector3_c(1, 0, 0);
  hit.second_normal = vector3_c(-1, 0, 0);
  std::unique_ptr<collision_response_table_c> table(CreateCollisionResponseTable());
  table->Dispatch(b, a, hit, level.collision_system);
  ASSERT_TRUE(a->IsCountdownRunning());
  EXPECT_TRUE(a->GetCollisionObject()->IsStatic());
  EXPECT_EQ(a->GetGeometry()->GetEntityFlags(k_entity_frozen), 0u);
  EXPECT_NE(a->GetHeadingRate(), 0.0f);
  EXPECT_NE(a->GetPitchRate(), 0.0f);
  EXPECT_LT(a->GetVelocity().x, 2.0f);  // pushed back

  char rates[2][32];
  // Nine significant digits carry a float through text without loss, so the model starts from
  // exactly the same rates.
  std::snprintf(rates[0], sizeof rates[0], "%.9g", a->GetHeadingRate());
  std::snprintf(rates[1], sizeof rates[1], "%.9g", a->GetPitchRate());
  std::string model;
  ASSERT_EQ(
      test_support::RunPython(TAVREL_UNITS_TEST_DIR "/meteor_model.py", {"tumble", rates[0], rates[1], "30"}, &model),
      0);
  std::istringstream lines(model);
  for (int k = 1; k <= 30; ++k) {
    Frame(Time(k));
    float h = 0, p = 0, bank = 0;
    // The model prints one line per frame with heading, pitch and bank, in that order.
    lines >> h >> p >> bank;
    const euler_c& o = a->GetOrientation();
    // The tolerance has a fixed part for angles near zero and a relative part that grows with the
    // angle.
    EXPECT_NEAR(o.heading, h, 1e-6f + 1e-5f * std::fabs(h)) << k;
    EXPECT_NEAR(o.pitch, p, 1e-6f + 1e-5f * std::fabs(p)) << k;
    EXPECT_NEAR(o.bank, bank, 1e-6f + 1e-5f * std::fabs(bank)) << k;
    const euler_c& shown = a->GetGeometry()->GetRotation();
    EXPECT_EQ(shown.heading, o.heading);
  }
  // The countdown is over by frame 30, half a second after the hit.
  EXPECT_FALSE(a->IsCountdownRunning());
  // Collisions stay off while it drifts on; they come back when it stops.
  EXPECT_TRUE(a->GetCollisionObject()->IsStatic());

  // Going back is the collision response's own step.
  const vector3_c before = a->GetPreviousPosition();
  a->RestorePosition();
  EXPECT_EQ(a->GetPosition().x, before.x);
}

TEST_F(MeteorTest, OnlyAFatalHitExplodesAndRetiresIt) {
  Params(10000.0f);
  uint32_t number = 0;
  meteor_c* meteor = Generate(vector3_c(0, 0, 100), &number);
  ASSERT_TRUE(meteor);
  meteor->SetVelocity(vector3_c(0, 0, 3));
  // A hit of 0.5 leaves the meteor whole and raises neither effect nor sound. The 0.6 that
  // follows, 1.1 in total, is fatal.
  meteor->ApplyDamage(vector3_c(), 0.5f, nullptr, hit_desc_t());
  EXPECT_FALSE(meteor->IsDead());
  EXPECT_TRUE(level.effect_spawner->GetEffects().empty());
  EXPECT_TRUE(level.effect_spawner->GetSounds().empty());

  meteor->ApplyDamage(vector3_c(), 0.6f, nullptr, hit_desc_t());
  EXPECT_TRUE(meteor->IsDead());
  EXPECT_EQ(systems.sounds.Count("CreateStaticSource boom.wav 1"), 1u);
  // The sound source is expected to take over the meteor's position and velocity at the moment of
  // the explosion.
  EXPECT_EQ(systems.sounds.Count("boom.wav SetPosition 0 0 100"), 1u);
  EXPECT_EQ(systems.sounds.Count("boom.wav SetVelocity 0 0 3"), 1u);
  ASSERT_EQ(level.effect_spawner->GetEffects().size(), 1u);
  const null_object_c* blast = level.effect_spawner->GetEffects()[0]->GetObject();
  EXPECT_EQ(blast->GetName(), "blast");
  EXPECT_EQ(blast->GetPosition().z, 100.0f);
  // A negative scale marks the record as used up. Numbers start at 1, hence the index one lower.
  EXPECT_LT(manager->GetGenerator().GetRecords()[number - 1].scale, 0.0f);
  // A further hit on a dead meteor must not set off a second explosion.
  meteor->ApplyDamage(vector3_c(), 5.0f, nullptr, hit_desc_t());
  EXPECT_EQ(level.effect_spawner->GetEffects().size(), 1u);

  // Back from the pool for another record: the script is not read again.
  Frame(Time(1));
  meteor_c* again = Generate(vector3_c(0, 0, 50));
  EXPECT_EQ(again, meteor);
  // Reading the script a second time would add its effect and sound again and make these counts 2.
  EXPECT_EQ(again->GetExplosionEffects().size(), 1u);
  EXPECT_EQ(again->GetExplosionSound().GetRecords().size(), 1u);
  EXPECT_FALSE(again->IsDead());
  EXPECT_EQ(again->GetPosition().z, 50.0f);
  EXPECT_EQ(again->GetVelocity().z, 0.0f);
  EXPECT_EQ(again->GetEnergyLoss(), 0.0f);
  EXPECT_NE(again->GetOctreeNode(), nullptr);
}

TEST_F(MeteorTest, OrientationRayTestsAndEvents) {
  Params(10000.0f);
  meteor_c* meteor = Generate(vector3_c(0, 0, 100));
  ASSERT_TRUE(meteor);
  EXPECT_EQ(meteor->GetMass(), 170000000.0f);
  geom_object_c* model = meteor->GetGeometry();
  // Set first so that the test can see SetOrientation clear it; the model has to turn by the Euler
  // angles just given, not by a quaternion.
  model->SetEntityFlag(k_entity_quaternion, true);
  meteor->SetOrientation(euler_c(0.5f, 0.25f, 0.125f));
  EXPECT_EQ(model->GetEntityFlags(k_entity_quaternion), 0u);
  EXPECT_EQ(model->GetRotation().pitch, 0.25f);
  ray_t ray;
  // A meteor reports no hit to a ray test, so no result object is needed here.
  EXPECT_FALSE(meteor->RayTest(ray, 1000.0f, nullptr));
  meteor->OnEvent(event_t());
  EXPECT_FALSE(meteor->IsDead());
}
