/*
 * Checks the collision context and the stepping system above it: which pairs are tested, what is
 * recorded and told to the owners, the statistics, shared meshes and changes made during an
 * update. Most tests file owners in a plain list space, use models that count their tests and then
 * run Update. The later ones put cubes in a real octree and compare a text trace of the contacts.
 * Classes have to be registered before a context is made, and owners have to go before the context
 * they are registered in.
 */
#include "world/collision_context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "coldet/mesh_collision_model.h"
#include "collision_support.h"
#include "world/collision_system.h"
#include "world/octree.h"

namespace {

using collision_test::counting_model_c;
using collision_test::list_space_c;
using collision_test::owner_c;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// The pair modes the playing state sets right after it makes the system.
void SetGameModes(collision_context_c& _context) {
  // A mode belongs to the searching class, given first, and the candidate class, given second; the
  // other direction keeps its own value.
  _context.SetPairMode(MakeClassId("aipl"), MakeClassId("aipl"), 0);
  // A class mode sets the whole row of the searching class. The pair mode that follows puts back
  // the one entry for usrp, so swapping the two lines would lose it.
  _context.SetClassMode(MakeClassId("robo"), 0);
  _context.SetPairMode(MakeClassId("robo"), MakeClassId("usrp"), 3);
  _context.SetClassMode(MakeClassId("buil"), 0);
  _context.SetPairMode(MakeClassId("buil"), MakeClassId("usrp"), 3);
}

// A context over a list of filed owners; owners are declared after the context, so they leave it first.
struct scene_t {
  owner_c& Add(const char* _class, uint32_t _serial, const vector3_c& _at, collision_model_c* _model,
               bool _static = false) {
    // Owners are held by pointer, so the reference returned stays good when the list grows.
    owners.push_back(std::make_unique<owner_c>(_class, _serial, _at));
    owner_c& owner = *owners.back();
    // The model and the static flag are in place before the object is registered, and the owner is
    // filed in the space last.
    owner.object.SetModel(_model);
    owner.object.SetStatic(_static);
    context.AddObject(&owner.object);
    space.File(&owner);
    return owner;
  }
  owner_c& AddCube(const char* _class, uint32_t _serial, const vector3_c& _at) {
    return Add(_class, _serial, _at, collision_test::MakeCube(&context, 1.0f));
  }

  // The classes are registered before the context counts them.
  bool registered = (collision_test::RegisterClasses(), true);
  // The context keeps working through this space, so the space is declared before it and destroyed
  // after it.
  list_space_c space;
  coldet_collision_context_c context{&space};
  std::vector<std::unique_ptr<owner_c>> owners;
};

TEST(CollisionContext, TouchingCubesRecordedOnce) {
  scene_t scene;
  // The cubes reach 1 from their centres, so offsets of 1.5, 0.5 and 0.25 overlap on the three
  // axes, while the third cube at x = 10 touches nothing.
  owner_c& a = scene.AddCube("mete", 3, {0, 0, 0});
  owner_c& b = scene.AddCube("mete", 8, {1.5f, 0.5f, 0.25f});
  scene.AddCube("mete", 9, {10, 0, 0});
  scene.context.Update(1.0f);

  // Both sides can find the pair, yet each owner is told once: the pair already recorded is not
  // reported again from the other side.
  ASSERT_EQ(a.collided_with.size(), 1u);
  EXPECT_EQ(a.collided_with[0], &b);
  ASSERT_EQ(b.collided_with.size(), 1u);
  EXPECT_EQ(b.collided_with[0], &a);
  const collision_context_c::hit_map_t& hits = scene.context.GetCollisions();
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits.begin()->first, CollisionPairKey(3, 8));
  EXPECT_EQ(hits.begin()->second.first, &a.object);
  EXPECT_EQ(hits.begin()->second.second, &b.object);
  EXPECT_EQ(hits.begin()->second.time, 1.0f);
  // The serials are given in the opposite order on purpose; the key does not depend on it.
  EXPECT_TRUE(scene.context.HasCollided(8, 3));
  std::vector<collision_hit_t> of_b;
  scene.context.GetCollisionsOf(&b.object, of_b);
  EXPECT_EQ(of_b.size(), 1u);

  // Each update starts afresh: still touching, the pair is found and told once more.
  scene.context.Update(1.1f);
  EXPECT_EQ(scene.context.GetCollisions().size(), 1u);
  EXPECT_EQ(scene.context.GetCollisions().begin()->second.time, 1.0f);  // the start of the step that met
  EXPECT_EQ(a.collided_with.size(), 2u);
  EXPECT_EQ(b.collided_with.size(), 2u);
}

TEST(CollisionContext, WhichPairsAreTested) {
  const struct {
    const char *a, *b;
    bool buildings;
    // Expected count for the test, the record and each owner's callback alike. These models report
    // a hit, so a pair found from one side is not tested again from the other.
    int tests;
  } cases[] = {
      {"aipl", "aipl", true, 0}, {"robo", "usrp", true, 1},  {"usrp", "robo", true, 1},
      {"robo", "robo", true, 0}, {"robo", "aipl", true, 1},  // excluded by the robot, found by the aircraft
      {"buil", "usrp", true, 1}, {"buil", "usrp", false, 0}, {"usrp", "buil", false, 0},
      {"mete", "buil", true, 1}, {"mete", "buil", false, 0}, {"mete", "mete", false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " " + c.b + (c.buildings ? "" : " without buildings"));
    scene_t scene;
    // Modes and the buildings switch are set before the update, which is when they are applied.
    SetGameModes(scene.context);
    // The switch overrides the modes: with it off, buil and usrp stay apart whichever comes first,
    // while two mete objects still meet.
    scene.context.EnableBuildingsCollision(c.buildings);
    auto* model_a = new counting_model_c(1.0f, 0);
    auto* model_b = new counting_model_c(1.0f, 0);
    owner_c& a = scene.Add(c.a, 1, {0, 0, 0}, model_a);
    owner_c& b = scene.Add(c.b, 2, {1, 0, 0}, model_b);
    scene.context.Update(1.0f);
    EXPECT_EQ(model_a->tests + model_b->tests, c.tests);
    EXPECT_EQ(scene.context.GetCollisions().size(), size_t(c.tests));
    EXPECT_EQ(a.collided_with.size(), size_t(c.tests));
    EXPECT_EQ(b.collided_with.size(), size_t(c.tests));
  }
}

TEST(CollisionContext, GameModeGrid) {
  collision_test::RegisterClasses();
  // No space is needed, as this test only reads modes and runs no update.
  coldet_collision_context_c context(nullptr);
  SetGameModes(context);
  // Rows and columns in registration order: bigp buil bull plbu clou aipl usrp lsrg mete plgu prgu robo rckt prbu
  // rlau usrc.
  const char* const grid[16] = {
      "3333333333333333", "0000003000000000", "3333333333333333", "3333333333333333",
      "3333333333333333", "3333303333333333", "3333333333333333", "3333333333333333",
      "3333333333333333", "3333333333333333", "3333333333333333", "0000003000000000",
      "3333333333333333", "3333333333333333", "3333333333333333", "3333333333333333",
  };
  ASSERT_EQ(context.GetClassCount(), 16u);
  for (int a = 0; a < 16; ++a)
    for (int b = 0; b < 16; ++b) {
      // The row searches and the column is the candidate. Row robo has 0 under aipl, but row aipl
      // has 3 under robo, so such a pair is still found, from the aipl side.
      const uint32_t mode =
          context.GetPairMode(MakeClassId(k_game_class_table[a].name), MakeClassId(k_game_class_table[b].name));
      EXPECT_EQ(mode, uint32_t(grid[a][b] - '0')) << k_game_class_table[a].name << " " << k_game_class_table[b].name;
    }
}

TEST(CollisionContext, StaticHiddenAndShapelessObjects) {
  const struct {
    const char* what;
    bool a_static, b_static, b_drawn, b_model;
    // Tests made by both models together. These models do not touch, so no record stops the second
    // side: two moving objects give 2, and a static one, which does not search, brings it down to
    // 1.
    int tests;
  } cases[] = {
      {"two moving objects that do not touch: tested from both sides", false, false, true, true, 2},
      {"a static one is only a candidate", false, true, true, true, 1},
      {"two static ones", true, true, true, true, 0},
      {"a hidden static candidate", false, true, false, true, 0},
      {"a hidden moving one still searches", false, false, false, true, 1},
      {"no model", false, false, true, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    scene_t scene;
    auto* model_a = new counting_model_c(1.0f);
    // Without a model the object is registered and filed but has nothing to test, and the sum
    // below skips it.
    auto* model_b = c.b_model ? new counting_model_c(1.0f) : nullptr;
    scene.Add("mete", 1, {0, 0, 0}, model_a, c.a_static);
    owner_c& b = scene.Add("mete", 2, {1, 0, 0}, model_b, c.b_static);
    // Being hidden only takes the object out of the candidates. A hidden mover still runs its own
    // search, which is why that case expects 1 and the hidden static one 0.
    b.drawn = c.b_drawn;
    scene.context.Update(1.0f);
    EXPECT_EQ(model_a->tests + (model_b ? model_b->tests : 0), c.tests);
  }
}

TEST(CollisionContext, WorldContactsAndKeys) {
  EXPECT_EQ(CollisionPairKey(1, 65537), CollisionPairKey(65537, 1));
  // 65537 is 65536 + 1, so the two keys would be equal if serials were cut to 16 bits.
  EXPECT_NE(CollisionPairKey(1, 65537), CollisionPairKey(1, 1));
  EXPECT_NE(CollisionWorldKey(5), CollisionPairKey(0xFFFFFFFFu, 5));
  // World contacts sort behind the pairs, even behind one of two serials at 0x7FFFFFFF; the checks
  // below rely on this to find the ground contact last in the map.
  EXPECT_GT(CollisionWorldKey(0), CollisionPairKey(0x7FFFFFFFu, 0x7FFFFFFFu));

  scene_t scene;
  owner_c& a = scene.AddCube("mete", 4, {0, 0, 0});
  // 65540 is 65536 + 4, the same low 16 bits as its partner's serial 4.
  scene.AddCube("mete", 65540, {1.5f, 0.5f, 0.25f});
  collision_hit_t ground;
  ground.first = &a.object;
  ground.point = vector3_c(0, -1, 0);
  // A segment waits for the next update. The second one for the same serial is ignored, so the
  // point at y = -1 is the one kept.
  scene.context.AddSegment(ground, 4);
  ground.point = vector3_c(0, -2, 0);
  scene.context.AddSegment(ground, 4);
  EXPECT_TRUE(scene.context.GetCollisions().empty());

  scene.context.Update(1.0f);
  const collision_context_c::hit_map_t& hits = scene.context.GetCollisions();
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits.begin()->first, CollisionPairKey(4, 65540));
  EXPECT_EQ(hits.rbegin()->first, CollisionWorldKey(4));
  EXPECT_EQ(hits.rbegin()->second.point, vector3_c(0, -1, 0));
  // A contact with the world has no second object, so code that walks the map has to check for
  // null.
  EXPECT_EQ(hits.rbegin()->second.second, nullptr);
  std::vector<collision_hit_t> of_a;
  scene.context.GetCollisionsOf(&a.object, of_a);
  EXPECT_EQ(of_a.size(), 2u);

  scene.context.Update(1.1f);
  // The ground contact lasted one update and was not added again; only the pair of cubes is found
  // anew.
  EXPECT_EQ(scene.context.GetCollisions().size(), 1u);
}

TEST(CollisionContext, RegistrationErrors) {
  scene_t scene;
  owner_c& a = scene.Add("mete", 5, {0, 0, 0}, new counting_model_c(1.0f));
  owner_c never("mete", 6);
  // Removing an object that was never added, or null, and adding null leave the context as it was.
  scene.context.RemoveObject(&never.object);
  scene.context.RemoveObject(nullptr);
  scene.context.AddObject(nullptr);

  // A second object under a taken serial stays unlinked, so its removal cannot take the first one's entry.
  owner_c twin("robo", 5);
  CaptureStdout();
  scene.context.AddObject(&twin.object);
  const std::string log = GetCapturedStdout();
  // The refusal is reported as exactly one line.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
  EXPECT_EQ(twin.object.GetContext(), nullptr);
  scene.context.RemoveObject(&twin.object);
  ASSERT_EQ(scene.context.GetObjects().size(), 1u);
  EXPECT_EQ(scene.context.GetObjects().at(5), &a.object);

  // Linked here but not on the list.
  never.object.SetContext(&scene.context);
  try {
    scene.context.RemoveObject(&never.object);
    FAIL();
  } catch (const std::logic_error& _error) {
    EXPECT_STREQ(_error.what(), "Trying to remove object that's not on the list!");
  }
  EXPECT_EQ(scene.context.GetObjects().size(), 1u);
  // Takes the false link back; with it in place, another attempt to remove this object would throw
  // again.
  never.object.SetContext(nullptr);

  a.object.Unregister();
  EXPECT_EQ(a.object.GetContext(), nullptr);
  EXPECT_TRUE(scene.context.GetObjects().empty());

  // A model of another kind stops the update.
  scene.AddCube("mete", 1, {0, 0, 0});
  scene.Add("mete", 2, {1, 0, 0}, new counting_model_c(1.0f));
  try {
    scene.context.Update(1.0f);
    FAIL();
  } catch (const std::runtime_error& _error) {
    EXPECT_STREQ(_error.what(), "Coldet collision model can only collide with objects of the same type.");
  }
}

TEST(CollisionContext, Statistics) {
  const char* const names[6] = {
      "Total number of collision objects tested",
      "Avg number of collision objects tested",
      "Total number of nodes tested",
      "Avg number of nodes tested per object",
      "Number of objects in context",
      "Number of dynamic objects in context",
  };
  for (uint32_t i = 0; i < 6; ++i) EXPECT_STREQ(GetCollisionStatisticName(i), names[i]);
  // Six names, 0 to 5. An index past them gives null here, and 0 from GetStatistic below.
  EXPECT_EQ(GetCollisionStatisticName(6), nullptr);

  scene_t scene;
  // Only statics: nothing searched, nothing to average.
  scene.Add("buil", 10, {3, 0, 0}, new counting_model_c(1.0f), true);
  scene.Add("buil", 11, {200, 0, 0}, new counting_model_c(1.0f), true);
  scene.context.Update(1.0f);
  // Index 4 is left out because it counts the registered objects, which is already 2. The averages
  // have to give 0 even though there is no mover to divide by.
  for (uint32_t i : {0u, 1u, 2u, 3u, 5u}) EXPECT_EQ(scene.context.GetStatistic(i), 0.0) << i;

  // Candidates by hand (each query meets its own object): 2, 3, 1, 1; the list visits its six filed owners a query.
  scene.Add("mete", 1, {0, 0, 0}, new counting_model_c(1.0f));
  scene.Add("mete", 2, {1.5f, 0, 0}, new counting_model_c(1.0f));
  scene.Add("mete", 3, {100, 0, 0}, new counting_model_c(1.0f));
  scene.Add("mete", 4, {300, 0, 0}, new counting_model_c(1.0f));
  scene.context.Update(2.0f);
  // The queries find 7 boxes, of which 4 are the movers themselves, leaving 3 tested and 3 / 4 =
  // 0.75 on average. Four queries of six owners visit 24 nodes, 6 each. Six objects are registered
  // and four of them move.
  const double expected[7] = {3, 0.75, 24, 6, 6, 4, 0};
  for (uint32_t i = 0; i < 7; ++i) EXPECT_DOUBLE_EQ(scene.context.GetStatistic(i), expected[i]) << i;
}

// Every "0x" and the hex digits after it become "@".
std::string MaskAddresses(const std::string& _text) {
  std::string out;
  for (size_t i = 0; i < _text.size(); ++i) {
    if (_text.compare(i, 2, "0x") == 0) {
      out += '@';
      // The loop only moves the index past the digits. The cast is needed because isxdigit is
      // undefined for negative char values.
      for (i += 2; i < _text.size() && std::isxdigit(static_cast<unsigned char>(_text[i])); ++i) {
      }
      // The index now stands one past the last digit, and the outer loop will add one more. For
      // "0x1F]" it goes from 4 back to 3, so that the bracket at 4 is still copied.
      --i;
    } else {
      out += _text[i];
    }
  }
  return out;
}

TEST(CollisionContext, Dump) {
  scene_t scene;
  scene.Add("robo", 7, {0, 0, 0}, new counting_model_c(1.0f));
  // Registered second but listed first: the dump goes by serial, 2 before 7.
  scene.Add("buil", 2, {9, 0, 0}, new counting_model_c(1.0f));
  const struct {
    // Flag 1 prints the heading and adding 2 also prints the objects; 0 writes nothing at all.
    uint32_t flags;
    const char* text;
  } cases[] = {
      {1, "Collision context [@] with 2 registered objects.\n"},
      {3,
       "Collision context [@] with 2 registered objects.\nObjects: \n"
       "0: [@], parent: [@], type: buil, UID: 2\n1: [@], parent: [@], type: robo, UID: 7\n"},
      {0, ""},
  };
  for (const auto& c : cases) {
    std::ostringstream out;
    scene.context.Dump(out, c.flags);
    // Addresses differ from run to run, so they are masked before the comparison.
    EXPECT_EQ(MaskAddresses(out.str()), c.text) << c.flags;
  }
}

TEST(CollisionSystem, StepsPerSecond) {
  collision_test::RegisterClasses();
  list_space_c space;
  collision_system_c system(&space);
  EXPECT_TRUE(system.AreBuildingsColliding());
  system.EnableBuildingsCollision(false);
  EXPECT_FALSE(system.GetContext()->AreBuildingsColliding());

  owner_c a("mete", 1);
  a.object.SetModel(new counting_model_c(1.0f));
  system.AddObject(&a.object);
  // Adding the object reads its owner's transform once. After that each pass reads it once more,
  // so the counter serves to count passes.
  EXPECT_EQ(a.transform_reads, 1);

  const struct {
    uint32_t steps;
    float time;
    // At ten steps a second, 0.25 holds two whole steps, 0.28 completes no further one and 0.31
    // goes past the third at 0.3. With 0 steps a second each call makes a single pass.
    int passes;
  } frames[] = {{10, 0.25f, 2}, {10, 0.28f, 0}, {10, 0.31f, 1}, {0, 0.32f, 1}, {0, 0.33f, 1}};
  for (const auto& f : frames) {
    system.SetStepsPerSecond(f.steps);
    const int before = a.transform_reads;
    system.Update(f.time);
    EXPECT_EQ(a.transform_reads - before, f.passes) << f.time;
    if (f.passes) {
      // After a pass the object stands at the time of the frame, 0.25 in the first row, not at the
      // last whole step of 0.2.
      EXPECT_EQ(a.object.GetCurrentTime(), f.time);
    }
  }
  system.RemoveObject(&a.object);
  EXPECT_EQ(a.object.GetContext(), nullptr);
}

}  // namespace

namespace {

// A model of the key made as the objects make theirs: built from a cube unless it comes prepared.
collision_model_c* ModelOfKey(collision_context_c& _context, uint32_t _key, float _half) {
  collision_model_c* model = _context.CreateModel(_key);
  // A model that shares a finished mesh arrives prepared and has to be left as it is, since adding
  // triangles to it throws. The size asked for then has no effect.
  if (!model->IsPrepared()) {
    collision_test::AddCube(*model, _half);
    model->Prepare();
  }
  return model;
}

}  // namespace

TEST(CollisionContext, ModelsOfOneKeyShareOneMeshUntilTheLastGoes) {
  const struct {
    const char* what;
    uint32_t second_key;
    bool shared;
  } cases[] = {
      {"same key", 7, true},
      {"another key", 8, false},
      {"the unshared key", coldet_collision_context_c::k_unshared_key, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    scene_t scene;
    // The unshared key is given to both models, which shows that even two requests with that same
    // key get separate meshes. Otherwise the first key is 7.
    const uint32_t first_key = c.second_key == coldet_collision_context_c::k_unshared_key ? c.second_key : 7;
    // The second is asked for a larger cube: only an unshared model gets it.
    owner_c& a = scene.Add("mete", 1, {0, 0, 0}, ModelOfKey(scene.context, first_key, 1.0f));
    owner_c& b = scene.Add("mete", 2, {2.5f, 0, 0}, ModelOfKey(scene.context, c.second_key, 2.0f));
    auto* model_a = static_cast<coldet_collision_model_c*>(a.object.GetModel());
    auto* model_b = static_cast<coldet_collision_model_c*>(b.object.GetModel());
    EXPECT_EQ(model_a->GetMeshModel() == model_b->GetMeshModel(), c.shared);
    // The radius reaches a cube's corner: the square root of 3 times the half size. The shared
    // model keeps half size 1 though 2 was asked for.
    EXPECT_FLOAT_EQ(b.object.GetRadius(), std::sqrt(3.0f) * (c.shared ? 1.0f : 2.0f));

    // Each model is tested at its own place, also against the model it shares a mesh with: 2.5 apart the unit
    // cubes miss, 1.5 apart they meet.
    scene.context.Update(1.0f);
    // At 2.5 apart, two cubes of half size 1 reach only 2 and miss, while half sizes 1 and 2 reach
    // 3 and meet.
    EXPECT_EQ(scene.context.GetCollisions().size(), c.shared ? 0u : 1u);
    b.MoveTo({1.5f, 0.5f, 0});
    scene.context.Update(2.0f);
    scene.context.Update(3.0f);
    // Still one after two updates in contact, because each update starts its record afresh.
    EXPECT_EQ(scene.context.GetCollisions().size(), 1u);
    collision_query_t down;
    // The ray drops from y = 5 at x = 1.5. That is outside the first cube, which ends at x = 1, so
    // only the second can be hit, even when both use one mesh.
    down.ray = ray_t(vector3_c(1.5f, 5, 0), vector3_c(0, -1, 0));
    down.segment_max = 10.0f;
    collision_hit_t hit;
    ASSERT_TRUE(b.object.RayTest(down, &hit));
    // The second cube's centre is at y = 0.5, so its top is at 0.5 + 1 = 1.5 with the shared mesh
    // and 0.5 + 2 = 2.5 with its own.
    EXPECT_FLOAT_EQ(hit.point.y, c.shared ? 1.5f : 2.5f);
    EXPECT_FALSE(a.object.RayTest(down, &hit));

    EXPECT_EQ(scene.context.GetSharedMeshCount(), c.second_key == coldet_collision_context_c::k_unshared_key ? 0u
                                                  : c.shared                                                 ? 1u
                                                                                                             : 2u);
    // The meshes live only as long as the models using them, so the count falls to 0 together with
    // the owners.
    scene.owners.clear();
    EXPECT_EQ(scene.context.GetSharedMeshCount(), 0u);
    // With the last one gone the key builds afresh.
    std::unique_ptr<collision_model_c> fresh(scene.context.CreateModel(7));
    EXPECT_FALSE(fresh->IsPrepared());
  }
}

TEST(CollisionContext, AModelStillBeingBuiltIsNotShared) {
  coldet_collision_context_c context(nullptr);
  std::unique_ptr<collision_model_c> first(context.CreateModel(3));
  std::unique_ptr<collision_model_c> second(context.CreateModel(3));
  // The first model holds key 3 but has no finished mesh, so the second request also gets an empty
  // one to build.
  EXPECT_FALSE(second->IsPrepared());
  collision_test::AddCube(*second, 1.0f);
  second->Prepare();
  // The model that was never built goes away under the same key, and must not take the finished
  // mesh's entry with it.
  first.reset();
  // The one built is the one shared.
  std::unique_ptr<collision_model_c> third(context.CreateModel(3));
  EXPECT_TRUE(third->IsPrepared());
  EXPECT_EQ(static_cast<coldet_collision_model_c*>(third.get())->GetMeshModel(),
            static_cast<coldet_collision_model_c*>(second.get())->GetMeshModel());
  // A prepared mesh may be in use by others, so it refuses further triangles.
  EXPECT_THROW(third->AddTriangle(0, 0, 0), Inconsistency);
}

namespace {

// A cube filed in a real octree by its position, which writes what it meets into a shared trace and may stop
// moving at its first contact.
class traced_cube_c : public game_object_c {
 public:
  traced_cube_c(uint32_t _serial, const vector3_c& _at, const vector3_c& _velocity, std::string& _trace)
      : velocity(_velocity), object(*new collision_object_c(this)), trace(_trace) {
    // The class has to be set for the context to look up pair modes. The serial is assigned
    // directly because no manager hands one out here.
    object_init_t init;
    init.class_id = MakeClassId("mete");
    InitFromParams(&init);
    serial_number_ = int32_t(_serial);
    SetCollisionObject(&object);
    SetBoundingBox(bounding_box_c(vector3_c(-1, -1, -1), vector3_c(1, 1, 1)));
    SetPosition(_at);
  }
  ~traced_cube_c() override {
    // Leaves the octree while still whole, then destroys the collision object made in the
    // constructor. The pointer is cleared last so that later teardown does not see a destroyed
    // object.
    octree_c::Remove(this);
    DestroyCollisionObject(GetCollisionObject());
    SetCollisionObject(nullptr);
  }
  void OnCollide(game_object_c* _other) override {
    // Written before the reactions below, so the trace shows the contact ahead of anything it
    // causes.
    trace += std::to_string(GetSerialNumber()) + ">" + std::to_string(_other->GetSerialNumber()) + " ";
    if (stop_on_contact) {
      // The flag is dropped first, so only one contact stops the cube and a later restart is
      // possible.
      stop_on_contact = false;
      object.SetStatic(true);
    }
    if (on_first_contact) {
      // Moved to a local and cleared before the call: the callback runs once, and it may install a
      // new one without destroying itself while running. The explicit null is needed because a
      // moved-from function is left in an unspecified state.
      const std::function<void()> once = std::move(on_first_contact);
      on_first_contact = nullptr;
      once();
    }
  }

  vector3_c velocity;
  collision_object_c& object;
  std::string& trace;
  bool stop_on_contact = false;
  std::function<void()> on_first_contact;
};

traced_cube_c* AddTracedCube(std::vector<std::unique_ptr<traced_cube_c>>& _cubes, octree_c& _octree,
                             collision_context_c& _context, std::string& _trace, uint32_t _serial,
                             const vector3_c& _at, const vector3_c& _velocity, bool _static) {
  // The vector may reallocate, but it holds pointers, so the cube returned stays where it is.
  _cubes.push_back(std::make_unique<traced_cube_c>(_serial, _at, _velocity, _trace));
  traced_cube_c& cube = *_cubes.back();
  cube.object.SetModel(collision_test::MakeCube(&_context, 1.0f));
  cube.object.SetStatic(_static);
  _context.AddObject(&cube.object);
  // Filed last, under the box of the collision object, which by now has its model and is
  // registered.
  _octree.Insert(&cube, cube.object.GetBox());
  return &cube;
}

// One update: its number, each OnCollide as owner>other, the recorded pairs in key order, then the six statistics.
void TraceUpdate(collision_context_c& _context, int _update, float _time, std::string& _trace) {
  // The heading goes in before Update, because the callbacks write into the same string while it
  // runs.
  _trace += "|" + std::to_string(_update) + ": ";
  _context.Update(_time);
  // The map is ordered by key, which compares the larger serial first: [30,130] comes before
  // [25,140]. The second object is used without a null check, so this helper suits only scenes
  // without world contacts.
  for (const auto& entry : _context.GetCollisions())
    _trace += "[" + std::to_string(entry.second.first->GetOwner()->GetSerialNumber()) + "," +
              std::to_string(entry.second.second->GetOwner()->GetSerialNumber()) + "] ";
  std::ostringstream statistics;
  for (uint32_t i = 0; i < 6; ++i) statistics << _context.GetStatistic(i) << " ";
  _trace += statistics.str();
}

}  // namespace

// Moving cubes cross static ones while objects stop, start, leave and join between and during updates: the
// contacts, their order and the statistics are those the context gave before it kept its moving objects apart.
TEST(CollisionContext, ContactsInSerialOrderThroughTheChanges) {
  collision_test::RegisterClasses();
  octree_c octree(bounding_box_c(vector3_c(-64, -64, -64), vector3_c(64, 64, 64)), 6);
  coldet_collision_context_c context(&octree);
  std::string trace;
  // Declared after the octree, the context and the trace, so the cubes are destroyed while the
  // three still exist.
  std::vector<std::unique_ptr<traced_cube_c>> cubes;
  const auto add = [&](uint32_t _serial, const vector3_c& _at, const vector3_c& _velocity, bool _static) {
    return AddTracedCube(cubes, octree, context, trace, _serial, _at, _velocity, _static);
  };
  // Gives null for an unknown serial. The steps below follow the result directly, so they may name
  // only cubes already added.
  const auto find = [&](uint32_t _serial) {
    for (auto& cube : cubes)
      if (cube->GetSerialNumber() == int32_t(_serial)) return cube.get();
    return static_cast<traced_cube_c*>(nullptr);
  };
  // A row of static cubes along x; moving ones sweep across it from both sides and along it.
  for (uint32_t i = 0; i < 12; ++i) add(100 + 10 * i, vector3_c(-22.0f + 4.0f * float(i), 0, 0), {}, true);
  for (uint32_t i = 0; i < 8; ++i) {
    // Even ones start at z = -6 and move up, odd ones at z = 6 and move down, one unit an update.
    // At half size 1 they reach the row at distance 2, in update 3.
    const float x = -20.0f + 5.5f * float(i), side = i % 2 ? 1.0f : -1.0f;
    add(10 + 10 * i, vector3_c(x, 0.3f * float(i % 3), side * 6.0f), vector3_c(0.5f * side, 0, -side * 10.0f), false);
  }
  // Lowest serial, so it searches first. It advances 1.2 an update and reaches the cube at x = -22
  // in update 4, at x = -24.
  add(5, vector3_c(-30, 0, 0), vector3_c(12, 0, 0), false);

  float time = 1.0f;
  for (int update = 0; update < 10; ++update) {
    switch (update) {
      case 2:
        // One mover stops and one static cube starts in the same gap between updates, so the
        // number of dynamic objects stays at 9.
        find(30)->object.SetStatic(true);
        find(140)->object.SetStatic(false);
        find(140)->velocity = vector3_c(0, 0, 8);
        // Takes effect inside update 3, at the contact with 160; from update 4 on, 50 no longer
        // searches.
        find(50)->stop_on_contact = true;
        break;
      case 4:
        // Leaves the context but keeps its place in the list of cubes and goes on moving, so that
        // it can rejoin further on.
        find(20)->object.Unregister();
        add(25, vector3_c(-4, 0, 9), vector3_c(0, 0, -12), false);
        // Serial 15 joins after 25, yet the order of contacts has to follow the serials and not
        // the order of joining.
        add(15, vector3_c(10, 0, -9), vector3_c(0, 0, 12), false);
        break;
      case 6:
        find(30)->object.SetStatic(false);
        find(30)->velocity = vector3_c(0, 0, 10);
        find(25)->object.SetStatic(true);
        // Stopping and restarting between two updates has to cancel out: 25 still searches once,
        // and the dynamic count is 11.
        find(25)->object.SetStatic(false);
        // Back under its old serial 20, and its contacts again come between those of 10 and 25.
        context.AddObject(&find(20)->object);
        break;
      default:
        break;
    }
    time += 0.1f;
    // Positions change before the update, so the contacts traced belong to the new places. A
    // static cube keeps its velocity but does not use it.
    for (auto& cube : cubes)
      if (!cube->object.IsStatic()) cube->SetPosition(cube->GetPosition() + cube->velocity * 0.1f);
    TraceUpdate(context, update, time, trace);
  }
  // Per update: each OnCollide as owner>other, the recorded pairs in key order, then the six statistics.
  EXPECT_EQ(
      trace,
      "|0: 0 0 72 8 21 9 "
      "|1: 0 0 72 8 21 9 "
      "|2: 2 0.222222 72 8 21 9 "
      "|3: 10>100 100>10 20>120 120>20 40>150 150>40 50>160 160>50 60>170 170>60 70>190 190>70 80>200 200>80 [10,100] "
      "[20,120] [40,150] [50,160] [60,170] [70,190] [80,200] 11 1.22222 72 8 21 9 "
      "|4: 5>100 100>5 10>100 100>10 40>150 150>40 60>170 170>60 70>190 190>70 80>200 200>80 [5,100] [10,100] [40,150] "
      "[60,170] [70,190] [80,200] 11 1.22222 72 8 22 9 "
      "|5: 5>100 100>5 10>100 100>10 40>150 150>40 60>170 170>60 70>190 190>70 80>200 200>80 [5,100] [10,100] [40,150] "
      "[60,170] [70,190] [80,200] 12 1.33333 63 7 22 9 "
      "|6: 5>100 100>5 5>10 10>5 10>100 100>10 20>120 120>20 25>140 140>25 40>150 150>40 60>170 170>60 70>190 190>70 "
      "80>200 200>80 [5,10] [5,100] [10,100] [20,120] [25,140] [40,150] [60,170] [70,190] [80,200] 14 1.27273 77 7 23 "
      "11 "
      "|7: 5>100 100>5 5>10 10>5 10>100 100>10 20>120 120>20 25>140 140>25 30>130 130>30 40>150 150>40 60>170 170>60 "
      "70>190 190>70 80>200 200>80 [5,10] [5,100] [10,100] [20,120] [30,130] [25,140] [40,150] [60,170] [70,190] "
      "[80,200] 18 1.63636 77 7 23 11 "
      "|8: 5>110 110>5 5>100 100>5 25>140 140>25 30>130 130>30 [5,100] [5,110] [30,130] [25,140] 17 1.54545 77 7 23 11 "
      "|9: 5>110 110>5 15>180 180>15 25>150 150>25 30>130 130>30 [5,110] [30,130] [25,150] [15,180] 6 0.545455 77 7 23 "
      "11 ");
}

// A contact callback moves a static cube next to a later mover, takes another out of the octree under a later
// mover and puts a third mover elsewhere, and in the next update only puts that mover elsewhere: the searches after
// it see the octree and the boxes as changed.
TEST(CollisionContext, SearchesAfterACallbackSeeItsChanges) {
  collision_test::RegisterClasses();
  octree_c octree(bounding_box_c(vector3_c(-64, -64, -64), vector3_c(64, 64, 64)), 6);
  coldet_collision_context_c context(&octree);
  std::string trace;
  std::vector<std::unique_ptr<traced_cube_c>> cubes;
  const auto add = [&](uint32_t _serial, const vector3_c& _at, bool _static) {
    return AddTracedCube(cubes, octree, context, trace, _serial, _at, vector3_c(), _static);
  };
  // The lowest serial searches first, so its callback runs before the searches of 5, 6 and 7,
  // which the changes are aimed at.
  traced_cube_c* first = add(1, vector3_c(-30, 0, 0), false);
  add(2, vector3_c(-29, 0, 0), true);
  traced_cube_c* moved = add(3, vector3_c(30, 0, 30), true);
  traced_cube_c* taken = add(4, vector3_c(0, 0, 30), true);
  add(5, vector3_c(0, 0, -30), false);
  // Overlaps cube 4 at the start. With 4 taken out of the octree before this search, no contact of
  // 6 may show in the trace.
  add(6, vector3_c(0.5f, 0, 30), false);
  // Starts far from everything; only the callback puts its collision object beside cube 8.
  traced_cube_c* reset = add(7, vector3_c(-30, 0, 30), false);
  add(8, vector3_c(30, 0, -30), true);
  const auto place = [](float _x, float _z) {
    matrix4x3_c transform;
    transform.SetIdentity();
    // The translation sits in the last row of the matrix; y stays 0.
    transform.m[3][0] = _x;
    transform.m[3][2] = _z;
    return transform;
  };
  first->on_first_contact = [&] {
    // Taken out before the move and put back after it, so the octree does not keep the cube filed
    // at its old place.
    octree_c::Remove(moved);
    moved->SetPosition(vector3_c(0.5f, 0, -30));
    moved->object.ResetTransform(place(0.5f, -30));
    octree.Insert(moved, bounding_box_c());
    octree_c::Remove(taken);
    // Only the collision object moves, to within 0.5 of cube 8; the owner stays at x = -30. The
    // next update reads the owner's place again, so the effect has to be repeated to last.
    reset->object.ResetTransform(place(30.5f, -30));
  };

  float time = 1.0f;
  for (int update = 0; update < 3; ++update) {
    // Then only a mover's box changes.
    if (update == 1) first->on_first_contact = [&] { reset->object.ResetTransform(place(30.5f, -30)); };
    time += 0.1f;
    TraceUpdate(context, update, time, trace);
  }
  EXPECT_EQ(trace,
            "|0: 1>2 2>1 5>3 3>5 7>8 8>7 [1,2] [5,3] [7,8] 2 0.5 22 5 8 4 "
            "|1: 1>2 2>1 5>3 3>5 7>8 8>7 [1,2] [5,3] [7,8] 2 0.5 22 5 8 4 "
            "|2: 1>2 2>1 5>3 3>5 [1,2] [5,3] 2 0.5 21 5 8 4 ");
}

TEST(CollisionContext, BoxesOfTheSameCornersShareOneMesh) {
  // Making box models needs no space to search, so none is given.
  coldet_collision_context_c context(nullptr);
  const bounding_box_c unit(vector3_c(-1, -1, -1), vector3_c(1, 1, 1));
  const bounding_box_c wider(vector3_c(-2, -1, -1), vector3_c(2, 1, 1));
  std::unique_ptr<collision_model_c> first(context.CreateBoxModel(unit));
  std::unique_ptr<collision_model_c> second(context.CreateBoxModel(unit));
  std::unique_ptr<collision_model_c> other(context.CreateBoxModel(wider));
  const auto mesh = [](const std::unique_ptr<collision_model_c>& _model) {
    return static_cast<coldet_collision_model_c*>(_model.get())->GetMeshModel();
  };
  // Comes back ready for use: the first request has already built the mesh for these corners.
  EXPECT_TRUE(second->IsPrepared());
  EXPECT_EQ(mesh(first), mesh(second));
  EXPECT_NE(mesh(first), mesh(other));
  EXPECT_FLOAT_EQ(second->GetRadius(), std::sqrt(3.0f));
  // Half sizes 2, 1 and 1 put the corner at the square root of 4 + 1 + 1.
  EXPECT_FLOAT_EQ(other->GetRadius(), std::sqrt(6.0f));
  EXPECT_EQ(context.GetSharedMeshCount(), 2u);
  first.reset();
  second.reset();
  // Both users of the unit box are gone and took its mesh with them; the wider box still holds its
  // own.
  EXPECT_EQ(context.GetSharedMeshCount(), 1u);
}
