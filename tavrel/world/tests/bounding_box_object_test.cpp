/*
 * Checks the wireframe object built around the bounding box of a scene object: its points, line
 * indices, names, material and what reaches the renderer. A small source class reports whatever
 * box a test gives it. The recording systems are declared first in each test, so they are current
 * while the object is built and outlive it.
 */
#include "world/bounding_box_object.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "world/testing/recording_world_systems.h"
#include "z3k/geom_object.h"
#include "z3k/material.h"
#include "z3k/mesh.h"
#include "z3k/mesh_data.h"

namespace {

// A scene object whose class reports a fixed box.
class boxed_object_c : public null_object_c {
 public:
  boxed_object_c(const char* _name, const vector3_c& _min, const vector3_c& _max)
      : null_object_c(_name), box_(_min, _max) {}
  const bounding_box_c& GetBoundingBox() const override { return box_; }

 private:
  bounding_box_c box_;
};

const mesh_data_c& Lines(const geom_object_c& _object) {
  // The reference points into the object's own geometry and is good only while that object lives.
  // Using at() makes a missing part throw instead of reading past the end.
  return *_object.GetMeshByIndex(0)->GetGeometryDef().parts.at(0);
}

TEST(BoundingBoxObject, CornersLinesAndNames) {
  recording_world_systems_c systems;
  const boxed_object_c source("N", vector3_c(-1, -2, -3), vector3_c(1, 2, 3));
  // The caller owns what the builder returns.
  std::unique_ptr<geom_object_c> object(BuildBoundingBoxObject(source));

  EXPECT_EQ(std::string(object->GetName().GetData()), "bbox_N_obj");
  ASSERT_EQ(object->GetMeshCount(), 1u);
  ASSERT_EQ(object->GetSurfaceCount(), 1u);
  const mesh_c& mesh = *object->GetMeshByIndex(0);
  EXPECT_EQ(std::string(mesh.GetName().GetData()), "bbox_N_msh");
  EXPECT_EQ(std::string(mesh.GetGeometryDef().name.GetData()), "bbox_N_geom");
  EXPECT_EQ(std::string(object->GetSurfaceByIndex(0)->GetName().GetData()), "bbox_N_mat");
  EXPECT_FALSE(mesh.IsDynamic());
  EXPECT_FALSE(mesh.NeedsVertexShader());

  const mesh_data_c& lines = Lines(*object);
  EXPECT_EQ(lines.primitive_type, k_line_list);
  // Points 0 to 3 go round the face at the smallest z, and 4 to 7 repeat the same x and y at the
  // largest z, so point i + 4 lies straight across from point i.
  const float corners[8][3] = {{-1, 2, -3}, {1, 2, -3}, {1, -2, -3}, {-1, -2, -3},
                               {-1, 2, 3},  {1, 2, 3},  {1, -2, 3},  {-1, -2, 3}};
  ASSERT_EQ(lines.points.size(), 8u);
  for (size_t i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(lines.points[i].x, corners[i][0]);
    EXPECT_EQ(lines.points[i].y, corners[i][1]);
    EXPECT_EQ(lines.points[i].z, corners[i][2]);
  }
  // Four edges round the first face, four round the second, then four joining i to i + 4: twelve
  // lines, 24 indices. A change in the order of the points would break these pairs.
  const std::vector<uint32_t> expected = {0, 1, 1, 2, 2, 3, 3, 0, 4, 5, 5, 6, 6, 7, 7, 4, 0, 4, 1, 5, 2, 6, 3, 7};
  EXPECT_EQ(lines.indices, expected);

  // The object's box is the mesh's.
  EXPECT_EQ(object->GetBoundingBox().GetMin(), vector3_c(-1, -2, -3));
  EXPECT_EQ(object->GetBoundingBox().GetMax(), vector3_c(1, 2, 3));
}

TEST(BoundingBoxObject, DrawsOneListOfTwelveWhiteLines) {
  recording_world_systems_c systems;
  const boxed_object_c source("robot", vector3_c(0, 0, 0), vector3_c(4, 4, 4));
  std::unique_ptr<geom_object_c> object(BuildBoundingBoxObject(source));
  // Drops whatever was recorded while the object was built, so the count below covers the Render
  // call alone.
  systems.renderer.calls.clear();
  object->Render(0);
  ASSERT_EQ(systems.renderer.calls.size(), 1u);
  EXPECT_EQ(systems.renderer.Count("DrawGeometryObject"), 1u);

  // What the renderer was given to draw: its shared resource of the mesh and the mesh's surface.
  mesh_c& mesh = *object->GetCurrentMesh();
  // The cast gives null if the geometry is of another class, hence the assert before it is used.
  const auto* resource = dynamic_cast<const recording::geometry_c*>(mesh.GetGeometry());
  ASSERT_NE(resource, nullptr);
  const geometry_def_c& drawn = resource->GetGeometryDef();
  ASSERT_EQ(drawn.parts.size(), 1u);
  EXPECT_EQ(drawn.parts[0]->primitive_type, k_line_list);
  // Two indices make a line, so 24 indices count as 12 primitives.
  EXPECT_EQ(drawn.GetPrimitiveCount(0), 12u);
  EXPECT_EQ(drawn.GetPrimitiveCount(2), 12u);
  EXPECT_TRUE(drawn.IsValid());
  const auto* material = dynamic_cast<const material_c*>(mesh.GetSurface(0));
  ASSERT_NE(material, nullptr);
  // The surface has to belong to the built object, not to the source it was measured from.
  EXPECT_EQ(material->GetOwner(), object.get());
  EXPECT_EQ(material->luminosity, vector3_c(1, 1, 1));
  EXPECT_EQ(material->diffusion, vector3_c(1, 1, 1));
}

TEST(BoundingBoxObject, EmptyBoxStillGivesEightPoints) {
  recording_world_systems_c systems;
  // A plain scene object reports an empty box: size -inf on every axis, centre 0.
  std::unique_ptr<geom_object_c> object(BuildBoundingBoxObject(null_object_c("e")));
  const mesh_data_c& lines = Lines(*object);
  ASSERT_EQ(lines.points.size(), 8u);
  EXPECT_EQ(lines.indices.size(), 24u);
  const float inf = INFINITY;
  // A corner is the centre plus or minus half the size. With size -inf the smallest x is 0 -
  // (-inf) = inf and the largest y is 0 + (-inf) = -inf, so the box comes out inside out. Point 0
  // has smallest x, largest y and smallest z; point 5 has the largest of the three.
  const float expected[2][3] = {{inf, -inf, inf}, {-inf, -inf, -inf}};
  for (int k = 0; k < 2; ++k) {
    const vector3_c& p = lines.points[k == 0 ? 0 : 5];
    EXPECT_EQ(p.x, expected[k][0]);
    EXPECT_EQ(p.y, expected[k][1]);
    EXPECT_EQ(p.z, expected[k][2]);
  }
}

TEST(BoundingBoxObject, SourcesNamedAlikeGiveTheSameNames) {
  recording_world_systems_c systems;
  const boxed_object_c a("twin", vector3_c(0, 0, 0), vector3_c(1, 1, 1));
  const boxed_object_c b("twin", vector3_c(5, 5, 5), vector3_c(9, 9, 9));
  std::unique_ptr<geom_object_c> first(BuildBoundingBoxObject(a));
  std::unique_ptr<geom_object_c> second(BuildBoundingBoxObject(b));
  // Names come from the source's name alone, not from its box: two different boxes around sources
  // called twin cannot be told apart by name.
  EXPECT_EQ(first->GetName(), second->GetName());
  EXPECT_EQ(first->GetCurrentMesh()->GetName(), second->GetCurrentMesh()->GetName());
  EXPECT_EQ(first->GetCurrentMesh()->GetGeometryDef().name, second->GetCurrentMesh()->GetGeometryDef().name);
  EXPECT_EQ(first->GetSurfaceByIndex(0)->GetName(), second->GetSurfaceByIndex(0)->GetName());
}

}  // namespace
