#include "world/effect_instance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "effect_fixture.h"
#include "error_text.h"
#include "world/effect_spawner.h"
#include "z3k/aggregate.h"

namespace {

bool Near(const vector3_c& _a, const vector3_c& _b) {
  return std::fabs(_a.x - _b.x) < 1e-5f && std::fabs(_a.y - _b.y) < 1e-5f && std::fabs(_a.z - _b.z) < 1e-5f;
}

bool Holds(const aggregate_c& _model, const null_object_c* _object) {
  const auto& objects = _model.GetObjects();
  return std::find(objects.begin(), objects.end(), _object) != objects.end();
}

TEST(EffectInstance, PlacedAndTimed) {
  effect_fixture_t f;
  effect_spawner_c spawner;
  const struct {
    const char* line;
    float duration;
  } cases[] = {{"a file=boom.z3k time=2", 3.5f}, {"a file=spark.z3k time=1.25", 1.25f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    effect_instance_c* effect = spawner.SpawnExplosion(f.Record(c.line), vector3_c(1, 2, 3), vector3_c(0, 0, 0));
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->GetDuration(), c.duration);
    null_object_c* object = effect->GetObject();
    EXPECT_EQ(object->GetPosition(), vector3_c(1, 2, 3));
    EXPECT_EQ(object->GetEntityFlags(k_entity_quaternion), 0u);
    EXPECT_NE(object->GetFlags(k_render_drawn), 0u);
    EXPECT_EQ(object->GetFlags(k_render_ray_test), 0u);
    EXPECT_EQ(f.level.added.back(), object);
  }

  // First Process at 10 with duration 2: ends at 12; a long frame moves 0.2 s worth.
  effect_instance_c* effect =
      spawner.SpawnExplosion(f.Record("a file=spark.z3k"), vector3_c(1, 0, 0), vector3_c(10, 5, 0));
  const struct {
    float time;
    bool finished;
    float x;
  } steps[] = {{10.0f, false, 1.0f}, {11.0f, false, 3.0f}, {11.99f, false, 5.0f}, {12.0f, true, 5.1f}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.time);
    EXPECT_EQ(effect->Process(s.time), s.finished);
    EXPECT_NEAR(effect->GetObject()->GetPosition().x, s.x, 1e-4);
  }
  EXPECT_EQ(effect->GetEndTime(), 12.0f);
  EXPECT_NEAR(effect->GetObject()->GetPosition().y, 2.05f, 1e-4);
}

TEST(EffectInstance, RotationAndTurnedOffset) {
  effect_fixture_t f;
  effect_spawner_c spawner;
  effect_instance_c* effect =
      spawner.SpawnExplosion(f.Record("a file=spark.z3k"), vector3_c(0, 0, 0), vector3_c(0, 0, 0));
  const float h = 0.7f, p = -0.3f;
  effect->SetPosition(vector3_c(5, 0, 0));
  effect->SetOffset(vector3_c(0, 0, 1));
  effect->SetOffsetRotation(vector3_c(h, p, 1.1f));
  effect->SetRotation(vector3_c(0.1f, 0.2f, 0.3f));
  effect->Process(0.0f);
  EXPECT_TRUE(Near(effect->GetObject()->GetPosition(), vector3_c(5, 0, 0) + vector3_c(vector2_c(h, p))));
  const euler_c& turn = effect->GetObject()->GetRotation();
  EXPECT_EQ(turn.heading, 0.1f);
  EXPECT_EQ(turn.pitch, 0.2f);
  EXPECT_EQ(turn.bank, 0.3f);
  EXPECT_EQ(effect->GetObject()->GetEntityFlags(k_entity_quaternion), 0u);
}

// An owner whose model is an aggregate holding a part "muzzle"; the effect's copy goes back to the pool clean.
struct attach_fixture_t : effect_fixture_t {
  attach_fixture_t() : model("model", nullptr), other("other", nullptr), loose("loose") {
    muzzle = model.AddObject(new null_object_c("muzzle"));
    other_part = other.AddObject(new null_object_c("tail"));
    owner.model = &model;
  }
  aggregate_c model, other;
  null_object_c loose;
  null_object_c* muzzle;
  null_object_c* other_part;
  effect_owner_c owner;
  effect_spawner_c spawner;
};

TEST(EffectInstance, AttachToParent) {
  attach_fixture_t f;
  effect_instance_c* effect =
      f.spawner.SpawnExplosion(f.Record("a file=spark.z3k"), vector3_c(7, 0, 0), vector3_c(1, 0, 0));
  null_object_c* object = effect->GetObject();

  // A target outside the model is refused and changes nothing.
  EXPECT_EQ(ErrorText([&] { effect->AttachToParent(&f.owner, &f.loose); }), "Parent not found in aggregate!");
  EXPECT_EQ(effect->GetOwner(), nullptr);
  EXPECT_EQ(object->GetAggregate(), nullptr);
  EXPECT_TRUE(f.level.removed.empty());

  effect->AttachToParent(&f.owner, f.muzzle);
  EXPECT_EQ(effect->GetOwner(), &f.owner);
  EXPECT_EQ(effect->GetAttachedModel(), &f.model);
  EXPECT_TRUE(Holds(f.model, object));
  EXPECT_EQ(object->GetParent(), f.muzzle);
  EXPECT_EQ(f.level.removed, std::vector<null_object_c*>{object});
  effect->Process(0.0f);
  effect->Process(1.0f);
  EXPECT_EQ(object->GetPosition(), vector3_c(0, 0, 0));  // velocity dropped

  // A second attachment leaves the first model.
  effect_owner_c second;
  second.model = &f.other;
  effect->AttachToParent(&second, f.other_part);
  EXPECT_FALSE(Holds(f.model, object));
  EXPECT_TRUE(Holds(f.other, object));
  EXPECT_EQ(object->GetParent(), f.other_part);

  // Detaching with only the owner keeps the owner; with neither it drops it too.
  effect->AttachToParent(&second, nullptr);
  EXPECT_FALSE(Holds(f.other, object));
  EXPECT_EQ(effect->GetAttachedModel(), nullptr);
  EXPECT_EQ(effect->GetOwner(), &second);
  effect->AttachToParent(nullptr, nullptr);
  EXPECT_EQ(effect->GetOwner(), nullptr);

  // An owner whose model is no aggregate leaves the effect free and without owner.
  f.owner.model = &f.loose;
  effect->AttachToParent(&f.owner, f.muzzle);
  EXPECT_EQ(effect->GetOwner(), nullptr);
  EXPECT_EQ(effect->GetAttachedModel(), nullptr);
}

TEST(EffectInstance, DeadOwnerHoldsItsEffects) {
  attach_fixture_t f;
  effect_instance_c* effect =
      f.spawner.SpawnExplosion(f.Record("a file=spark.z3k time=100"), vector3_c(0, 0, 0), vector3_c(0, 0, 0));
  effect->AttachToParent(&f.owner, f.muzzle);
  effect->SetVelocity(vector3_c(1, 0, 0));
  effect->Process(0.0f);
  f.owner.Kill();
  effect->Process(0.1f);
  EXPECT_EQ(effect->GetObject()->GetPosition(), vector3_c(0, 0, 0));
  // Once the owner's model is replaced the effect moves on its own again.
  f.owner.model = &f.other;
  effect->Process(0.2f);
  EXPECT_NEAR(effect->GetObject()->GetPosition().x, 0.1f, 1e-6);
}

// The copy leaves the old model even when the owner no longer holds it, and only then goes back to the pool.
TEST(EffectInstance, ReplacedModelGivesTheCopyBack) {
  attach_fixture_t f;
  null_object_c* object = nullptr;
  {
    effect_spawner_c spawner;
    effect_instance_c* effect =
        spawner.SpawnExplosion(f.Record("a file=spark.z3k"), vector3_c(0, 0, 0), vector3_c(0, 0, 0));
    object = effect->GetObject();
    effect->AttachToParent(&f.owner, f.muzzle);
    f.owner.model = &f.other;
    effect->AttachToParent(&f.owner, nullptr);  // the old model is not the owner's: the object stays in it
    EXPECT_TRUE(Holds(f.model, object));
  }
  EXPECT_FALSE(Holds(f.model, object));
  EXPECT_EQ(object->GetAggregate(), nullptr);
  EXPECT_EQ(object->GetParent(), nullptr);
  EXPECT_EQ(f.Free("spark.z3k"), 1u);
  EXPECT_EQ(f.Taken("spark.z3k"), 0u);
}

}  // namespace
