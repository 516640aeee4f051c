/*
 * Checks how a basic game object starts out, is initialised, killed and revived, and how a sphere
 * tests its boundary. A probe subclass records the state its init hook sees and can throw from it,
 * which shows both the order of steps inside InitFromParams and the way errors are wrapped.
 */
#include "world/basic_game_object.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "core/file_error.h"
#include "world/sphere.h"

namespace {

// Runs the test's own step as its OnInitFromParams, and counts the kills.
class probe_object_c : public basic_game_object_c {
 public:
  std::function<void(probe_object_c&)> on_init;
  int kills = 0;
  // Starts at the opposite of the expected value, as does time_seen, so a hook that never ran
  // cannot pass for one that saw a revived object.
  bool dead_seen = true;
  float time_seen = -1.0f;

 protected:
  void OnInitFromParams(const object_init_t*) override {
    dead_seen = IsDead();
    time_seen = GetNextProcessingTime();
    if (on_init) on_init(*this);
  }
  void OnKill() override { ++kills; }
};

object_init_t Init() {
  object_init_t init;
  init.class_id = MakeClassId("buil");
  init.params_id = MakeClassId("abcd");
  return init;
}

TEST(BasicGameObject, Construction) {
  basic_game_object_c object;
  EXPECT_FALSE(object.IsGameObject());
  EXPECT_EQ(object.GetObjectId(), 0);
  EXPECT_EQ(object.GetClassId(), 0u);
  EXPECT_EQ(object.GetProcessingDistance(), -1.0f);
  EXPECT_EQ(object.GetSecondDistance(), -1.0f);
  EXPECT_EQ(object.GetScriptState(), nullptr);
  EXPECT_FALSE(object.IsDead());
  EXPECT_EQ(object.Process(5.0f), 0.0f);
}

TEST(BasicGameObject, InitFromParamsWrapsErrors) {
  const std::string prefix = "Exception during OnInitFromParams() of type 'buil' and params_id 'abcd' (";
  const object_init_t init = Init();
  {
    probe_object_c object;
    // A file error carries its path into the wrapped text and closes with a newline; the plain
    // runtime_error below gets neither.
    object.on_init = [](probe_object_c&) { throw file_error_c("p", 2, "m"); };
    try {
      object.InitFromParams(&init);
      FAIL();
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(error.what(), prefix + "m, file path: 'p')\n");
    }
  }
  {
    probe_object_c object;
    object.on_init = [](probe_object_c&) { throw std::runtime_error("m"); };
    try {
      object.InitFromParams(&init);
      FAIL();
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(error.what(), prefix + "m)");
    }
  }
  {
    probe_object_c object;
    // An int is no standard exception, so it passes through InitFromParams unwrapped and with its
    // type intact.
    object.on_init = [](probe_object_c&) { throw 7; };
    EXPECT_THROW(object.InitFromParams(&init), int);
  }
}

TEST(BasicGameObject, InitRevivesAndKillCallsOnKillEachTime) {
  probe_object_c object;
  object.SetName("tower");
  object.SetObjectId(12);
  object.SetGeneratorId(3);
  object.SetProcessingDistance(50.0f);
  object.SetNextProcessingTime(9.0f);
  object.Kill();
  // The second kill hits an object already dead and still reaches OnKill, so an OnKill override
  // has to stand being called twice.
  object.Kill();
  EXPECT_EQ(object.kills, 2);
  EXPECT_TRUE(object.IsDead());

  const object_init_t init = Init();
  object.InitFromParams(&init);
  // The hook already sees a live object with its processing time back at 0 instead of 9: the reset
  // comes before the hook, not after it.
  EXPECT_FALSE(object.dead_seen);
  EXPECT_EQ(object.time_seen, 0.0f);
  EXPECT_FALSE(object.IsDead());
  EXPECT_EQ(object.GetClassId(), MakeClassId("buil"));
  EXPECT_EQ(object.GetParamsId(), MakeClassId("abcd"));
  // What the manager and the generator own is left alone.
  EXPECT_STREQ(object.GetName().GetData(), "tower");
  EXPECT_EQ(object.GetObjectId(), 12);
  EXPECT_EQ(object.GetGeneratorId(), 3u);
  EXPECT_EQ(object.GetProcessingDistance(), 50.0f);
}

TEST(Sphere, Contains) {
  const vector3_c centre(1, 2, 3);
  EXPECT_TRUE(sphere_c(centre, 0.0f).Contains(centre));
  // At radius 0 only the centre is inside: an offset of 0.001 gives a squared distance of about
  // 0.000001, above 0.
  EXPECT_FALSE(sphere_c(centre, 0.0f).Contains(vector3_c(1, 2, 3.001f)));
  // The sign has to be tested before squaring, since -1 squared is 1 and would let the centre in.
  EXPECT_FALSE(sphere_c(centre, -1.0f).Contains(centre));
  // 3-4-5: the point lies exactly on the boundary.
  EXPECT_TRUE(sphere_c(centre, 5.0f).Contains(vector3_c(4, 6, 3)));
  // The squared distance is 9 + 16 + 0.0001, just over 25.
  EXPECT_FALSE(sphere_c(centre, 5.0f).Contains(vector3_c(4, 6, 3.01f)));
}

}  // namespace
