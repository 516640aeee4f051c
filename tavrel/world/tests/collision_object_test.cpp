/*
 * Exercises moving collision objects and the geometry beneath them with tables of hand-worked
 * cases. Most object tests swap in counting or recording models, so they can check how often a
 * model was asked and where it was placed as well as the answer. An object takes its radius from
 * its model, gathers two timed places through its transform updates, and then answers sweep and
 * ray queries from them. The last two tests build real coldet models, which need their vertices
 * first, then their triangles, then a prepare call before they are queried.
 */
#include "world/collision_object.h"

#include <gtest/gtest.h>

#include <cmath>
#include <array>
#include <memory>
#include <stdexcept>

#include "coldet/mesh_collision_model.h"
#include "collision_support.h"
#include "vector_check.h"
#include "world/testing/fixture_level.h"
#include "world/testing/recording_world_systems.h"
#include "z3k/geom_object.h"
#include "z3k/geometry_def.h"
#include "z3k/mesh.h"
#include "z3k/mesh_data.h"
#include "z3k/null_object.h"

namespace {

using test_support::VectorNear;

using collision_test::counting_model_c;
using collision_test::owner_c;

// Gives a place with an offset and no rotation, so expected boxes, placements and normals can be
// worked out by adding the offset alone.
matrix4x3_c At(const vector3_c& _p) {
  matrix4x3_c m;
  m.SetIdentity();
  m.MakeTranslation(_p);
  return m;
}

// A sweep cuts the motion into steps and asks the model once per step, stopping at the first hit.
// It asks nothing at all when the swept boxes are apart.
TEST(CollisionObject, SweepSubSteps) {
  const struct {
    const char* what;
    float radius;
    vector3_c a_from, a_to, b_at;
    // Counts from zero: 2 makes the third test the hit, which is why that row expects 3 tests out
    // of 4 steps. -1 means the model reports none.
    int hit_at;
    int steps, tests;
    float time;  // of the hit, -1 for none
  } cases[] = {
      {"no motion: one step at the current places", 1, {0, 0, 0}, {0, 0, 0}, {1.5f, 0, 0}, -1, 1, 1, -1},
      {"ten radii: capped at 16 steps", 1, {0, 0, 0}, {10, 0, 0}, {5, 0, 0}, -1, 16, 16, -1},
      {"third of four steps from 2.0 to 2.4", 1, {0, 0, 0}, {0.5625f, 0, 0}, {2, 0, 0}, 2, 4, 3, 2.2f},
      {"boxes touching on a face", 1, {0, 0, 0}, {0, 0, 0}, {2, 0, 0}, -1, 1, 1, -1},
      {"boxes apart", 1, {0, 0, 0}, {0, 0, 0}, {2.01f, 0, 0}, -1, 0, 0, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    owner_c a("aipl", 1), b("aipl", 2);
    auto* model_a = new counting_model_c(c.radius, c.hit_at);
    auto* model_b = new counting_model_c(c.radius);
    a.object.SetModel(model_a);
    b.object.SetModel(model_b);
    a.object.ResetTransform(At(c.a_from));
    b.object.ResetTransform(At(c.b_at));
    // The update at 2.0 repeats the reset place so that the one at 2.4 has a known start. Together
    // they make a motion from a_from to a_to lasting 0.4.
    a.object.UpdateTransform(2.0f, At(c.a_from));
    b.object.UpdateTransform(2.0f, At(c.b_at));
    a.object.UpdateTransform(2.4f, At(c.a_to));
    b.object.UpdateTransform(2.4f, At(c.b_at));

    collision_hit_t hit;
    EXPECT_EQ(a.object.SweepTest(&b.object, &hit), c.time >= 0);
    EXPECT_EQ(model_a->tests, c.tests);
    if (c.time >= 0) {
      // The time is that of the start of the step that hit, although the model is placed at its
      // end. For the third of four steps that is 2.0 + 0.4 * 2/4 = 2.2, while the placement is
      // already 3/4 along.
      EXPECT_NEAR(hit.time, c.time, 1e-6f);
    } else {
      EXPECT_EQ(hit.time, -1.0f);
    }
    // Guards the division below too: the row with boxes apart has zero steps and no placements to
    // look at.
    if (c.tests > 0) {
      // Each step is placed one step further along; the last step reaches the current place.
      const vector3_c step = (c.a_to - c.a_from) / float(c.steps);
      EXPECT_TRUE(VectorNear(model_a->placements.front(), c.a_from + step, 1e-5f));
      EXPECT_TRUE(VectorNear(model_b->placements.back(), c.b_at, 1e-5f));
    }
  }
}

// The points fall in different regions around the triangle: over its face, beside each edge and
// off each corner. For (2, 0.5, 0) the nearest point is the corner (1, 0, 0), giving 1 + 0.25 =
// 1.25. For (1, 1, 0) it is (0.5, 0.5, 0) on the slanted edge, giving 0.5.
TEST(CollisionGeometry, PointTriangleDistanceAndBoxes) {
  const vector3_c triangle[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  const struct {
    vector3_c point;
    float distance_sq;
  } cases[] = {
      {{0.25f, 0.25f, 2}, 4}, {{-1, -1, 0}, 2}, {{-1, 0.5f, 0}, 1},    {{0.5f, -1, 0}, 1},    {{1, 1, 0}, 0.5f},
      {{-1, 2, 0}, 2},        {{2, -1, 0}, 2},  {{2, 0.5f, 0}, 1.25f}, {{0.5f, 0.5f, -1}, 1}, {{0.1f, 0.1f, 0}, 0},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(PointTriangleDistanceSq(c.point, triangle), c.distance_sq, 1e-6f)
        << c.point.x << " " << c.point.y << " " << c.point.z;
  }
  // The point is exactly 2 from the face, and a radius of 2 does not count as touching. Boxes
  // follow the opposite rule below, where a shared face is an overlap.
  EXPECT_FALSE(SphereTouchesTriangle(triangle, {0.25f, 0.25f, 2}, 2.0f));
  EXPECT_TRUE(SphereTouchesTriangle(triangle, {0.25f, 0.25f, 2}, 2.01f));

  const bounding_box_c unit({0, 0, 0}, {1, 1, 1});
  EXPECT_TRUE(BoxesOverlap(unit, bounding_box_c({1, 0, 0}, {2, 1, 1})));
  EXPECT_TRUE(BoxesOverlap(unit, bounding_box_c({0.5f, 0.5f, 0.5f}, {0.6f, 0.6f, 0.6f})));
  // A gap on a single axis is enough to separate two boxes, here 0.01 along z with x and y fully
  // shared.
  EXPECT_FALSE(BoxesOverlap(unit, bounding_box_c({0, 0, 1.01f}, {1, 1, 2})));
  EXPECT_FALSE(BoxesOverlap(bounding_box_c({0, -2, 0}, {1, -1.01f, 1}), unit));
}

TEST(CollisionObject, SweptBoxAndTimes) {
  owner_c a("aipl", 1);
  a.object.SetModel(new counting_model_c(0.5f));
  a.object.ResetTransform(At({1, 2, 3}));
  // The box reaches one radius from the place on every axis: 1 - 0.5 = 0.5 and 1 + 0.5 = 1.5 along
  // x. Halves are exact in floats, so plain equality works.
  EXPECT_EQ(a.object.GetBox().GetMin(), vector3_c(0.5f, 1.5f, 2.5f));
  EXPECT_EQ(a.object.GetBox().GetMax(), vector3_c(1.5f, 2.5f, 3.5f));

  // The first update after a reset gives no motion; the next one spans both places.
  a.object.UpdateTransform(1.0f, At({1, 2, 3}));
  EXPECT_EQ(a.object.GetPreviousTime(), 1.0f);
  a.object.UpdateTransform(1.5f, At({-1, 4, 3}));
  EXPECT_EQ(a.object.GetPreviousTime(), 1.0f);
  EXPECT_EQ(a.object.GetCurrentTime(), 1.5f);
  // Covers both ends of the motion, widened by the radius: x runs from -1 - 0.5 to 1 + 0.5 and y
  // from 2 - 0.5 to 4 + 0.5. Along z nothing moved, so the range stays as it was.
  EXPECT_EQ(a.object.GetBox().GetMin(), vector3_c(-1.5f, 1.5f, 2.5f));
  EXPECT_EQ(a.object.GetBox().GetMax(), vector3_c(1.5f, 4.5f, 3.5f));
  // Once the previous time equals the new one, no older place is kept.
  a.object.UpdateTransform(1.5f, At({0, 0, 0}));
  // When this update came in, the previous time was still 1.0, so the place held at 1.5 became the
  // previous one. The repeat below finds 1.5 already there and drops it.
  EXPECT_EQ(a.object.GetPreviousTransform().GetTranslation(), vector3_c(-1, 4, 3));
  a.object.UpdateTransform(1.5f, At({0, 0, 0}));
  EXPECT_EQ(a.object.GetPreviousTransform().GetTranslation(), vector3_c(0, 0, 0));
  // Destroying a null object must be accepted quietly.
  DestroyCollisionObject(nullptr);
}

TEST(CollisionObject, RadiusModelAndRays) {
  owner_c a("robo", 1);
  // A radius of zero or less is replaced by 0.1, so an object keeps some extent.
  const struct { float value, stored; } radii[] = {{0, 0.1f}, {-1, 0.1f}, {2.5f, 2.5f}};
  for (const auto& r : radii) {
    a.object.SetRadius(r.value);
    EXPECT_EQ(a.object.GetRadius(), r.stored) << r.value;
  }

  auto* model = new counting_model_c(3.0f);
  a.object.SetModel(model);
  EXPECT_TRUE(model->IsPrepared());
  EXPECT_EQ(a.object.GetRadius(), 3.0f);
  // A null model is ignored: the object keeps the model and radius it already had.
  a.object.SetModel(nullptr);
  EXPECT_EQ(a.object.GetModel(), model);
  EXPECT_EQ(a.object.GetRadius(), 3.0f);

  a.object.ResetTransform(At({0, 0, 0}));
  a.object.UpdateTransform(4.0f, At({7, 0, 0}));
  collision_query_t query;
  EXPECT_EQ(query.ray.direction, vector3_c(0, 0, 1));
  EXPECT_TRUE(std::isinf(query.segment_max));
  // With mode 0 the object answers before it places or asks its model, so both records stay empty.
  query.mode = 0;
  collision_hit_t hit;
  EXPECT_FALSE(a.object.RayTest(query, &hit));
  EXPECT_EQ(model->ray_tests, 0);
  EXPECT_TRUE(model->placements.empty());
  query.mode = 3;
  EXPECT_TRUE(a.object.RayTest(query, &hit));
  // A ray is tested against the current place only, without sub-steps. The hit carries the
  // object's current time and leaves the second object null.
  EXPECT_EQ(model->placements.back(), vector3_c(7, 0, 0));
  EXPECT_EQ(hit.first, &a.object);
  EXPECT_EQ(hit.second, nullptr);
  EXPECT_EQ(hit.time, 4.0f);

  // No model: never tested.
  owner_c bare("robo", 2);
  EXPECT_FALSE(bare.object.RayTest(query, &hit));
  EXPECT_FALSE(bare.object.SweepTest(&a.object, &hit));
  EXPECT_FALSE(a.object.SweepTest(&bare.object, &hit));
}

// Makes the level's debug switch a plain field, so the test can turn it off while an object
// already has its cube.
struct debug_level_c : fixture_level_c {
  bool IsCollisionDebugOn() override { return debug; }
  bool debug = true;
};

TEST(CollisionObject, DebugCube) {
  // The systems and the level are declared before the owners and so outlive them. An object's
  // teardown takes its cube out of the level and returns it to the registry.
  recording_world_systems_c systems;
  debug_level_c level;
  const char* cube_name = "data\\debug\\cube.lwo";
  systems.resources.Add(cube_name, new null_object_c("cube"));

  auto player = std::make_unique<owner_c>("usrp", 1);
  player->object.SetDebugDraw(true);
  player->object.UpdateTransform(1.0f, At({0, 0, 0}));
  // The owner made with "usrp" gets no cube even with the level switch and its own debug drawing
  // on.
  EXPECT_EQ(player->object.GetDebugCube(), nullptr);

  auto robot = std::make_unique<owner_c>("robo", 2);
  robot->object.SetRadius(1.0f);
  robot->object.UpdateTransform(1.0f, At({0, 0, 0}));
  robot->object.UpdateTransform(2.0f, At({4, 0, 0}));
  null_object_c* cube = robot->object.GetDebugCube();
  ASSERT_NE(cube, nullptr);
  ASSERT_EQ(level.added.size(), 1u);
  EXPECT_EQ(level.added[0], cube);
  // The cube is fitted to the swept box. With radius 1 and a move from 0 to 4, x runs from -1 to
  // 5, so the centre is 2 and the scale is the half size, 3. The other axes keep a half size of 1.
  EXPECT_EQ(cube->GetPosition(), vector3_c(2, 0, 0));
  EXPECT_EQ(cube->GetScale(), vector3_c(3, 1, 1));
  EXPECT_TRUE(cube->GetFlags(1));

  level.debug = false;
  robot->object.UpdateTransform(3.0f, At({9, 0, 0}));
  EXPECT_FALSE(cube->GetFlags(1));
  // With the switch off the cube is left where it was and does not follow the object to 9.
  EXPECT_EQ(cube->GetPosition(), vector3_c(2, 0, 0));

  // Gone with its object: out of the scene and back with the registry, ready for the next user.
  robot.reset();
  ASSERT_EQ(level.removed.size(), 1u);
  EXPECT_EQ(level.removed[0], cube);
  const resource_record_t* record = systems.resources.FindRecord(cube_name);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->free_copies.size(), 1u);
  EXPECT_TRUE(record->taken_copies.empty());
}

// A context whose models record what they are given.
struct recording_model_c : counting_model_c {
  // Starts at radius 0, so the radius expected after creation has to come from the vertices added.
  recording_model_c() : counting_model_c(0.0f) {}
  void AddVertex(const vector3_c& _v) override {
    vertices.push_back(_v);
    // Calls the base of counting_model_c directly, so vertices still reach the common model code
    // after being recorded. Triangles are only recorded.
    collision_model_c::AddVertex(_v);
  }
  void AddTriangle(uint32_t _i, uint32_t _j, uint32_t _k) override { triangles.push_back({_i, _j, _k}); }
  std::vector<vector3_c> vertices;
  std::vector<std::array<uint32_t, 3>> triangles;
};

struct recording_context_c : collision_context_c {
  recording_context_c() : collision_context_c(nullptr) {}
  collision_model_c* CreateModel(uint32_t) override { return new recording_model_c(); }
};

// Builds a mesh from pairs of primitive type and points. No indices are filled in, so triangles
// follow from the order of the points alone. Each part is handed to a linked_ptr_c, which owns it
// from then on.
mesh_c* MakeMesh(const std::vector<std::pair<uint32_t, std::vector<vector3_c>>>& _parts) {
  geometry_def_c geometry("parts");
  geometry.vertex_format = vertex_format_t(1, 0, 0, 0, 0, 0);
  for (const auto& p : _parts) {
    auto* part = new mesh_data_c(p.first);
    part->points = p.second;
    geometry.parts.push_back(linked_ptr_c<mesh_data_c>(part));
  }
  return new mesh_c("parts", geometry, nullptr, false, false);
}

TEST(CollisionObject, CreateFromTriangleParts) {
  geom_object_c geometry("g", nullptr);
  geometry.AddMesh(MakeMesh({{k_triangle_list, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}},
                             {k_line_list, {{5, 5, 5}, {6, 6, 6}}},
                             {k_triangle_strip, {{0, 0, 2}, {1, 0, 2}, {0, 1, 2}, {1, 1, 2}}}}));
  geometry.AddMesh(MakeMesh({{k_triangle_list, {{0, 0, 3}, {0, 4, 0}, {1, 0, 0}}}}));

  recording_context_c context;
  owner_c a("buil", 1);
  a.object.Create(7, &geometry, &context);
  auto* model = dynamic_cast<recording_model_c*>(a.object.GetModel());
  ASSERT_NE(model, nullptr);
  EXPECT_TRUE(model->IsPrepared());
  EXPECT_EQ(model->vertices.size(), 10u);  // the line part adds none
  // Indices run on across parts and meshes: the list uses 0 to 2, the strip 3 to 6, and the second
  // mesh starts at 3 + 4 = 7. The strip's four points give two triangles, both in plain ascending
  // order with no swap for the second.
  const std::vector<std::array<uint32_t, 3>> triangles = {{0, 1, 2}, {3, 4, 5}, {4, 5, 6}, {7, 8, 9}};
  EXPECT_EQ(model->triangles, triangles);
  // The radius is the distance from the origin to the farthest vertex, here (0, 4, 0). The skipped
  // line part would have pushed it past 10.
  EXPECT_FLOAT_EQ(a.object.GetRadius(), 4.0f);
  // An object without an owner, and never given a model, must be destroyable as well.
  DestroyCollisionObject(new collision_object_c(nullptr));
}

TEST(ColdetCollisionModel, RayHitsAndNormals) {
  coldet_collision_model_c model(nullptr);
  model.AddVertex({0, 0, 0});
  model.AddVertex({1, 0, 0});
  model.AddVertex({0, 0, 1});
  model.AddVertex({0, -1, 0});
  model.AddVertex({1, -1, 0});
  model.AddVertex({0, -1, 1});
  model.AddTriangle(0, 1, 2);
  model.AddTriangle(3, 4, 5);
  // Six vertices make 5 the highest valid index, so 6 is refused.
  EXPECT_THROW(model.AddTriangle(0, 1, 6), std::out_of_range);
  model.Prepare();
  // Preparing closes the model: even a triangle with valid indices is refused afterwards.
  EXPECT_THROW(model.AddTriangle(0, 1, 2), Inconsistency);

  const struct {
    const char* what;
    vector3_c shift, origin, direction;
    uint32_t mode;
    float min, max;
    bool hit;
    vector3_c point;
  } cases[] = {
      {"from above", {0, 0, 0}, {0.25f, 1, 0.25f}, {0, -1, 0}, 3, 0, 10, true, {0.25f, 0, 0.25f}},
      {"from below, nearest", {0, 0, 0}, {0.25f, -2, 0.25f}, {0, 1, 0}, 3, 0, 10, true, {0.25f, -1, 0.25f}},
      {"nearest below the minimum", {0, 0, 0}, {0.25f, 1, 0.25f}, {0, -1, 0}, 3, 1.5f, 10, true, {0.25f, -1, 0.25f}},
      {"beyond the maximum", {0, 0, 0}, {0.25f, 1, 0.25f}, {0, -1, 0}, 3, 0, 0.5f, false, {}},
      {"model moved", {5, 0, 0}, {5.25f, 1, 0.25f}, {0, -1, 0}, 3, 0, 10, true, {5.25f, 0, 0.25f}},
      {"missed", {0, 0, 0}, {2, 1, 2}, {0, -1, 0}, 1, 0, 10, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    model.SetTransform(At(c.shift));
    collision_query_t query;
    query.mode = c.mode;
    query.ray = ray_t(c.origin, c.direction);
    query.segment_min = c.min;
    query.segment_max = c.max;
    collision_hit_t hit;
    ASSERT_EQ(model.RayTest(query, &hit), c.hit);
    if (!c.hit) continue;
    EXPECT_TRUE(VectorNear(hit.point, c.point, 1e-5f));
    // The normal follows the winding of the vertices, (1, 0, 0) x (0, 0, 1) = (0, -1, 0), and is
    // not turned to face the ray. Hits from above and below therefore expect the same one.
    EXPECT_TRUE(VectorNear(hit.first_normal, {0, -1, 0}, 1e-5f));
    EXPECT_TRUE(VectorNear(hit.second_normal, {0, -1, 0}, 1e-5f));
  }
}

TEST(ColdetCollisionModel, ContactsAndForeignModels) {
  // Two triangles crossing along x from -0.5 to 0.5: the contact lies at both origins.
  coldet_collision_model_c a(nullptr), b(nullptr);
  for (const vector3_c& v : {vector3_c(-1, -1, 0), vector3_c(1, -1, 0), vector3_c(0, 1, 0)}) a.AddVertex(v);
  for (const vector3_c& v : {vector3_c(-1, 0, -1), vector3_c(1, 0, -1), vector3_c(0, 0, 1)}) b.AddVertex(v);
  a.AddTriangle(0, 1, 2);
  b.AddTriangle(0, 1, 2);
  a.Prepare();
  b.Prepare();
  collision_hit_t hit;
  ASSERT_TRUE(a.Collide(&b, &hit));
  EXPECT_EQ(hit.point, vector3_c(0, 0, 0));
  // A normal here is the direction from the contact to a model's origin. When the two coincide
  // there is no direction, and the result must be a zero vector, since normalizing a zero length
  // would give NaN.
  EXPECT_EQ(hit.first_normal, vector3_c(0, 0, 0));
  EXPECT_EQ(hit.second_normal, vector3_c(0, 0, 0));
  EXPECT_FALSE(std::isnan(hit.first_normal.x));

  // With b raised, the contact sits at b's origin: only the first normal, towards a's origin, is set.
  b.SetTransform(At({0, 0.5f, 0}));
  ASSERT_TRUE(a.Collide(&b, &hit));
  EXPECT_TRUE(VectorNear(hit.point, {0, 0.5f, 0}, 1e-5f));
  EXPECT_TRUE(VectorNear(hit.first_normal, {0, -1, 0}, 1e-5f));
  EXPECT_EQ(hit.second_normal, vector3_c(0, 0, 0));
  // The first triangle reaches up to y = 1 only, so at 5 nothing crosses. A null partner also
  // counts as no contact.
  b.SetTransform(At({0, 5, 0}));
  EXPECT_FALSE(a.Collide(&b, &hit));
  EXPECT_FALSE(a.Collide(nullptr, &hit));

  counting_model_c other(1.0f);
  // Caught by hand because the message is compared too. FAIL covers the case where the call
  // returns without throwing.
  try {
    a.Collide(&other, &hit);
    FAIL();
  } catch (const std::runtime_error& _error) {
    EXPECT_STREQ(_error.what(), "Coldet collision model can only collide with objects of the same type.");
  }
}

}  // namespace
