/*
 * Checks the shape that BuildRobotCollisionBox gives to a collision model: corner order, triangle
 * indices, winding, and that a second call adds nothing. The recording model stands in for a real
 * one and keeps what the builder adds, so the test can compare it with corners worked out by hand
 * and with k_robot_box_triangles.
 */
#include "units/robot_collision.h"

#include <gtest/gtest.h>

#include <vector>

#include "world/collision_model.h"
#include "z3k/bounding_box.h"

namespace {

class recording_model_c : public collision_model_c {
 public:
  recording_model_c() : collision_model_c(nullptr) {}
  void AddVertex(const vector3_c& _vertex) override {
    collision_model_c::AddVertex(_vertex);
    vertices.push_back(_vertex);
  }
  // Unlike AddVertex, this does not pass the call on: the base model receives the vertices but no
  // triangles.
  void AddTriangle(uint32_t _i, uint32_t _j, uint32_t _k) override { triangles.push_back({_i, _j, _k}); }
  bool Collide(collision_model_c*, collision_hit_t*) override { return false; }
  bool RayTest(const collision_query_t&, collision_hit_t*) override { return false; }
  std::vector<vector3_c> vertices;
  std::vector<std::vector<uint32_t>> triangles;
};

TEST(RobotCollision, TheBoxIsBuiltOnceInItsOrderAndWoundAlike) {
  const bounding_box_c box(vector3_c(-1.0f, 0.0f, -2.0f), vector3_c(1.5f, 3.0f, 2.5f));
  recording_model_c model;
  BuildRobotCollisionBox(model, box);
  ASSERT_TRUE(model.IsPrepared());
  const vector3_c corners[8] = {{-1, 0, -2}, {1.5f, 0, -2}, {1.5f, 0, 2.5f}, {-1, 0, 2.5f},
                                {-1, 3, -2}, {1.5f, 3, -2}, {1.5f, 3, 2.5f}, {-1, 3, 2.5f}};
  ASSERT_EQ(model.vertices.size(), 8u);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(model.vertices[i], corners[i]) << i;
  ASSERT_EQ(model.triangles.size(), 12u);
  const vector3_c centre = (box.GetMin() + box.GetMax()) * 0.5f;
  float first_side = 0.0f;
  for (int t = 0; t < 12; ++t) {
    const auto& tri = model.triangles[t];
    EXPECT_EQ(tri, std::vector<uint32_t>(k_robot_box_triangles[t], k_robot_box_triangles[t] + 3));
    // Together the twelve close the box, each wound the same way against the centre.
    const vector3_c a = corners[tri[0]], b = corners[tri[1]], c = corners[tri[2]];
    // The sign of the normal's dot product with the direction to the centre tells which way a
    // triangle is wound. Zero would mean a triangle without area or a plane through the centre.
    vector3_c n;
    n.Cross(b - a, c - a);
    const float side = n.Dot(centre - a);
    EXPECT_NE(side, 0.0f) << t;
    if (t == 0) first_side = side;
    EXPECT_GT(side * first_side, 0.0f) << t;
  }
  // A second robot of the same file finds the model built.
  BuildRobotCollisionBox(model, bounding_box_c(vector3_c(), vector3_c(9, 9, 9)));
  EXPECT_EQ(model.vertices.size(), 8u);
  EXPECT_EQ(model.triangles.size(), 12u);
}

}  // namespace
