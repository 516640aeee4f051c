#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "geom_meshes.h"
#include "support.h"
#include "z3k/aggregate.h"
#include "z3k/bone.h"
#include "z3k/geom_object.h"
#include "z3k/geom_object_local.h"
#include "z3k/material.h"
#include "z3k/mesh.h"
#include "z3k/mesh_data.h"
#include "z3k/obb_tree.h"

namespace geom_test {

// An OFF file made by openscad from _scad in the folder _dir; empty when openscad is missing or fails.
std::string OpenscadOff(const std::string& _dir, const std::string& _name, const std::string& _scad) {
  if (test_support::RunCommand("command -v openscad >/dev/null 2>&1") != 0) return "";
  const std::string scad = _dir + "/" + _name + ".scad", off = _dir + "/" + _name + ".off";
  test_support::WriteText(scad, _scad);
  if (test_support::RunCommand("openscad --export-format off -o " + test_support::ShellQuote(off) + " " +
                               test_support::ShellQuote(scad) + " >/dev/null 2>&1") != 0)
    return "";
  return off;
}

// An OFF file as one indexed triangle list: each face (i0, i1, ..., in) becomes the fan (i0, ik, ik+1).
mesh_data_c* ReadOff(const std::string& _path) {
  std::ifstream in(_path);
  std::string tag;
  size_t vertices = 0, faces = 0, edges = 0;
  in >> tag >> vertices >> faces >> edges;
  if (tag != "OFF") return nullptr;
  mesh_data_c* data = new mesh_data_c(k_triangle_list);
  for (size_t v = 0; v < vertices; ++v) {
    vector3_c p;
    in >> p.x >> p.y >> p.z;
    data->points.push_back(p);
  }
  for (size_t f = 0; f < faces; ++f) {
    size_t n = 0;
    in >> n;
    std::vector<uint32_t> face(n);
    for (uint32_t& i : face) in >> i;
    for (size_t k = 1; k + 1 < n; ++k) data->indices.insert(data->indices.end(), {face[0], face[k], face[k + 1]});
  }
  if (!in) {
    delete data;
    return nullptr;
  }
  return data;
}

// A mesh of the given parts; weights > 0 gives the format that many blend weights.
mesh_c* MeshOf(const char* _name, std::vector<mesh_data_c*> _parts, uint32_t _weights) {
  geometry_def_c geometry(_name);
  geometry.vertex_format = vertex_format_t(1, _weights, _weights ? _weights + 1 : 0, 0, 0, 0);
  for (mesh_data_c* part : _parts) geometry.parts.push_back(linked_ptr_c<mesh_data_c>(part));
  return new mesh_c(_name, geometry, nullptr, false, false);
}

mesh_data_c* ListOf(const std::vector<vector3_c>& _points, uint32_t _type) {
  mesh_data_c* data = new mesh_data_c(_type);
  data->points = _points;
  return data;
}

void Place(entity_c& _entity, const vector3_c& _position, const euler_c& _rotation, const vector3_c& _scale) {
  _entity.SetPosition(_position);
  _entity.SetRotation(_rotation);
  _entity.SetScale(_scale);
  _entity.UpdateTransform();
}

}  // namespace geom_test

namespace {

using namespace geom_test;

constexpr float k_unlimited = FLT_MAX;

bool Near(double _a, double _b) { return std::fabs(_a - _b) <= 1e-5 * std::max(1.0, std::fabs(_b)); }

// 10,000 random rays, some from inside, in exact and box mode against the float32 model, on an openscad sphere and
// cube placed rotated, moved and scaled.
TEST(GeomRayTest, OpenscadShapesGiveTheModelsDistancesAndTriangles) {
  const std::vector<std::pair<std::string, std::string>> shapes = {{"sphere", "sphere(r = 10, $fn = 24);\n"},
                                                                   {"cube", "cube([4, 5, 6], center = true);\n"}};
  const std::string dir = test_support::ScratchDir();
  for (const auto& [name, scad] : shapes) {
    const std::string off = OpenscadOff(dir, name, scad);
    if (off.empty()) GTEST_SKIP() << "openscad is not installed (scripts/deps installs it)";
    mesh_data_c* data = ReadOff(off);
    ASSERT_NE(data, nullptr) << name;
    ASSERT_TRUE(data->IndicesInRange());
    const uint32_t triangles = data->GetPrimitiveCount(3);
    geom_object_c object(name.c_str(), nullptr);
    object.AddMesh(MeshOf(name.c_str(), {data}));
    Place(object, vector3_c(1, -2, 3), euler_c(0.4f, -0.3f, 1.1f), vector3_c(1.5f, 1.5f, 1.5f));

    const bounding_box_c& box = object.GetBoundingBox();
    const vector3_c center = box.GetCenter() * object.GetMatrix();
    const float radius = box.GetRadius() * 1.5f;
    std::mt19937 rng(9);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
    const auto on_sphere = [&]() { return vector3_c(normal(rng), normal(rng), normal(rng)).Normalized(); };
    const matrix4x3_c& m = object.GetMatrix();
    std::vector<float> bytes(&m.m[0][0], &m.m[0][0] + 12);
    std::vector<ray_t> rays;
    for (int i = 0; i < 10000; ++i) {
      // One in ten starts inside the box.
      const vector3_c origin =
          i % 10 == 0 ? center + on_sphere() * (0.3f * radius * uniform(rng)) : center + on_sphere() * (3 * radius);
      const vector3_c target = center + on_sphere() * (1.1f * radius * uniform(rng));
      rays.emplace_back(origin, (target - origin) * (0.25f + 2 * uniform(rng)));
      bytes.insert(bytes.end(), {origin.x, origin.y, origin.z, rays.back().direction.x, rays.back().direction.y,
                                 rays.back().direction.z});
    }
    const std::string rays_path = dir + "/" + name + "_rays.bin";
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(bytes.data());
    test_support::WriteBytes(rays_path, std::vector<uint8_t>(raw, raw + bytes.size() * sizeof(float)));
    std::string model;
    ASSERT_EQ(test_support::RunPython(std::string(Z3K_TEST_DIR) + "/geom_ray_model.py", {off, rays_path}, &model), 0);

    std::istringstream lines(model);
    int hits = 0, box_hits = 0, mismatches = 0;
    for (size_t i = 0; i < rays.size(); ++i) {
      int triangle = -2;
      double distance = 0, box_distance = 0;
      lines >> triangle >> distance >> box_distance;
      ASSERT_GE(triangle, -1) << name << " ray " << i;
      hit_t hit;
      const bool exact = object.RayTest(hit, rays[i], false, true, k_unlimited);
      ASSERT_EQ(exact, triangle >= 0) << name << " ray " << i;
      if (exact) {
        ++hits;
        ASSERT_LT(uint32_t(triangle), triangles);
        const uint32_t expected[3] = {data->GetVertexIndex(triangle, 0), data->GetVertexIndex(triangle, 1),
                                      data->GetVertexIndex(triangle, 2)};
        if (!std::equal(expected, expected + 3, hit.corners)) ++mismatches;
        EXPECT_TRUE(Near(hit.distance, distance)) << name << " ray " << i << ": " << hit.distance << " " << distance;
        EXPECT_EQ(hit.part, data);
        EXPECT_EQ(hit.object, &object);
      }
      hit_t box_hit;
      const bool cheap = object.RayTest(box_hit, rays[i], false, false, k_unlimited);
      ASSERT_EQ(cheap, box_distance >= 0) << name << " ray " << i;
      if (cheap) {
        ++box_hits;
        EXPECT_EQ(box_hit.part, nullptr);
        // From inside the box: at the origin, up to the rounding of the two placements.
        if (i % 10 == 0) {
          EXPECT_LT(box_hit.distance * rays[i].direction.Length(), 1e-4f);
        } else {
          EXPECT_TRUE(Near(box_hit.distance, box_distance))
              << name << " ray " << i << ": " << box_hit.distance << " " << box_distance;
        }
      }
    }
    EXPECT_EQ(mismatches, 0) << name;
    // Most outside rays meet the shape; the inside ones never do (they meet back faces).
    EXPECT_GT(hits, 5000) << name;
    EXPECT_GT(box_hits, hits) << name;
  }
}

}  // namespace

namespace {

using namespace geom_test;

// A unit right triangle in the plane z = _z facing +z, as three points.
std::vector<vector3_c> FacingUp(float _z, float _x = 0) {
  return {vector3_c(_x, 0, _z), vector3_c(_x + 1, 0, _z), vector3_c(_x, 1, _z)};
}

const ray_t k_down(vector3_c(0.25f, 0.25f, 5), vector3_c(0, 0, -1));

TEST(GeomRayTest, ExactAndBoxCases) {
  // Back faces, the box from inside, and the strict limit.
  {
    geom_object_c object("one", nullptr);
    object.AddMesh(MeshOf("one", {ListOf(FacingUp(1))}));
    object.UpdateTransform();
    hit_t hit;
    ASSERT_TRUE(object.RayTest(hit, k_down, true, true, k_unlimited));
    EXPECT_FLOAT_EQ(hit.distance, 4.0f);
    EXPECT_EQ(hit.normal, vector3_c(0, 0, 1));
    EXPECT_EQ(hit.corners[0], 0u);
    EXPECT_EQ(hit.corners[2], 2u);
    hit_t from_behind;
    EXPECT_FALSE(
        object.RayTest(from_behind, ray_t(vector3_c(0.25f, 0.25f, -5), vector3_c(0, 0, 1)), false, true, k_unlimited));
    // The hit must be strictly nearer than the limit; the limit counts in direction lengths.
    hit_t limited;
    EXPECT_FALSE(object.RayTest(limited, k_down, false, true, 4.0f));
    EXPECT_TRUE(object.RayTest(limited, k_down, false, true, 4.001f));
    const ray_t slow(k_down.origin, vector3_c(0, 0, -0.5f));
    EXPECT_FALSE(object.RayTest(limited, slow, false, true, 8.0f));
    ASSERT_TRUE(object.RayTest(limited, slow, false, true, 8.01f));
    EXPECT_FLOAT_EQ(limited.distance, 8.0f);
    // A box flat in z is met at its plane; from inside the box the hit is at the origin.
    hit_t box;
    ASSERT_TRUE(object.RayTest(box, slow, true, false, k_unlimited));
    EXPECT_FLOAT_EQ(box.distance, 8.0f);
    EXPECT_EQ(box.normal, vector3_c(0, 0, 0));
    EXPECT_EQ(box.part, nullptr);
    ASSERT_TRUE(object.RayTest(box, ray_t(vector3_c(0.5f, 0.5f, 1), vector3_c(1, 0, 0)), false, false, 10.0f));
    EXPECT_EQ(box.distance, 0.0f);

    // No ray tests, dissolved, or no direction: no hit.
    hit_t none;
    object.SetDissolve(1.0f);
    EXPECT_FALSE(object.RayTest(none, k_down, false, false, k_unlimited));
    object.SetDissolve(0.0f);
    EXPECT_FALSE(object.RayTest(none, ray_t(k_down.origin, vector3_c(0, 0, 0)), false, false, k_unlimited));
    object.ClearFlags(k_render_ray_test);
    EXPECT_FALSE(object.RayTest(none, k_down, false, false, k_unlimited));
    EXPECT_EQ(none.distance, FLT_MAX);
  }

  // A strip whose triangles all face the ray (its winding alternates) is hit on each of them.
  {
    mesh_data_c* strip = ListOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 2, 0}, {1, 2, 0}}, k_triangle_strip);
    geom_object_c object("strip", nullptr);
    object.AddMesh(MeshOf("strip", {strip}));
    object.UpdateTransform();
    // Strip triangle i has vertices i, i + 1, i + 2; the odd ones are tested as (i, i + 2, i + 1).
    const float xs[4] = {0.3f, 0.7f, 0.3f, 0.7f};
    const float ys[4] = {0.3f, 0.7f, 1.3f, 1.7f};
    for (uint32_t i = 0; i < 4; ++i) {
      hit_t hit;
      ASSERT_TRUE(object.RayTest(hit, ray_t(vector3_c(xs[i], ys[i], 3), vector3_c(0, 0, -1)), true, true, k_unlimited))
          << i;
      EXPECT_EQ(hit.corners[0], i);
      EXPECT_EQ(hit.corners[1], i % 2 ? i + 2 : i + 1);
      EXPECT_EQ(hit.normal, vector3_c(0, 0, 1));
    }
  }

  // Ties go to the first triangle and the first part; part i reports the i-th surface of the object's list, not
  // the surface its slot draws. Parts that are not triangles and triangles with corners outside the points are
  // passed over.
  {
    mesh_data_c* lines = ListOf(FacingUp(1), k_line_list);
    mesh_data_c* broken = ListOf(FacingUp(1));
    broken->indices = {0, 1, 7, 0, 1, 2};
    mesh_data_c* twice = ListOf(FacingUp(1));
    twice->points.insert(twice->points.end(), twice->points.begin(), twice->points.end());
    twice->indices = {3, 4, 5, 0, 1, 2};
    mesh_data_c* later = ListOf(FacingUp(1));
    geom_object_c object("ties", nullptr);
    mesh_c* mesh = object.AddMesh(MeshOf("ties", {lines, broken, twice, later}));
    surface_c* surfaces[4];
    for (int s = 0; s < 4; ++s) surfaces[s] = object.AddSurface(new material_c("surface", nullptr));
    mesh->SetSurface(1, surfaces[3]);
    object.UpdateTransform();
    hit_t hit;
    ASSERT_TRUE(object.RayTest(hit, k_down, false, true, k_unlimited));
    EXPECT_EQ(hit.part, broken);
    EXPECT_EQ(hit.corners[0], 0u);
    EXPECT_EQ(hit.corners[2], 2u);
    EXPECT_EQ(hit.surface, surfaces[1]);
    // Without the broken part the first triangle of the next one wins.
    mesh->EditGeometry().parts.erase(mesh->EditGeometry().parts.begin() + 1);
    twice = mesh->GetGeometryDef().parts[1].Get();
    ASSERT_TRUE(object.RayTest(hit, k_down, false, true, k_unlimited));
    EXPECT_EQ(hit.part, twice);
    EXPECT_EQ(hit.corners[0], 3u);
  }

  // The finest level of detail is tested, whatever is current; a scaled object and a short direction are still
  // met within the limit.
  {
    geom_object_c object("lod", nullptr);
    mesh_c* coarse = object.AddMesh(MeshOf("coarse", {ListOf(FacingUp(0.5f))}));
    mesh_c* fine = object.AddMesh(MeshOf("fine", {ListOf(FacingUp(0.25f))}));
    coarse->SetLodDistance(100);
    fine->SetLodDistance(10);
    geom_test::Place(object, vector3_c(0, 0, 0), euler_c(0, 0, 0), vector3_c(4, 4, 4));
    const ray_t ray(vector3_c(0.5f, 0.5f, 3), vector3_c(0, 0, -0.1f));
    hit_t hit;
    ASSERT_TRUE(object.RayTest(hit, ray, true, true, 20.01f));
    EXPECT_FLOAT_EQ(hit.distance, 20.0f);
    EXPECT_EQ(hit.part, fine->GetGeometryDef().parts[0].Get());
    EXPECT_EQ(object.GetCurrentMesh(), coarse);
    EXPECT_NEAR(hit.normal.z, 1.0f, 1e-6f);
  }

  // The sphere early out counts in world units: a large object seen from near one corner, and a long direction
  // whose limit of 3.01 reaches 30.1 units, are still hit.
  {
    geom_object_c object("large", nullptr);
    object.AddMesh(MeshOf("large", {ListOf(FacingUp(0))}));
    geom_test::Place(object, vector3_c(0, 0, 0), euler_c(0, 0, 0), vector3_c(100, 100, 100));
    hit_t hit;
    ASSERT_TRUE(object.RayTest(hit, ray_t(vector3_c(5, 5, 30), vector3_c(0, 0, -1)), false, true, 31.0f));
    EXPECT_FLOAT_EQ(hit.distance, 30.0f);
    ASSERT_TRUE(object.RayTest(hit, ray_t(vector3_c(50, 20, 30), vector3_c(0, 0, -10)), false, false, 3.01f));
    EXPECT_FLOAT_EQ(hit.distance, 3.0f);
    EXPECT_FALSE(object.RayTest(hit, ray_t(vector3_c(50, 20, 30), vector3_c(0, 0, -10)), false, true, 2.99f));
  }
}

// One bone moves the whole triangle up by 2: the exact test meets the moved triangle, in world units; with four
// blend weights in the vertex format nothing is hit.
TEST(GeomRayTest, SkinnedObjectIsHitAtItsDeformedVertices) {
  for (uint32_t weights : {1u, 4u}) {
    // Bones are placed relative to their object while it sits in an aggregate.
    aggregate_c holder("holder", nullptr);
    geom_object_c& object = *new geom_object_c("skinned", nullptr);
    holder.AddObject(&object);
    mesh_data_c* part = ListOf(FacingUp(1));
    part->weights.resize(3);
    for (blend_weight_t& w : part->weights) {
      w.weights[0] = 1.0f;
      w.bones[0] = 1;
    }
    mesh_c* mesh = object.AddMesh(MeshOf("skin", {part}, weights));
    mesh->SetBlendId(1, 9);
    bone_c* bone = object.AddBone(new bone_c("bone"));
    bone->SetBlendId(9);
    bone->SetPosition(vector3_c(0, 0, 2));
    // The object itself is moved too: the rigid slot 0 is not used by any vertex.
    geom_test::Place(object, vector3_c(0, 0, -100), euler_c(0, 0, 0), vector3_c(1, 1, 1));
    hit_t hit;
    const bool found =
        object.RayTest(hit, ray_t(vector3_c(0.25f, 0.25f, -90), vector3_c(0, 0, -1)), true, true, k_unlimited);
    if (weights == 4) {
      EXPECT_FALSE(found);
      continue;
    }
    ASSERT_TRUE(found);
    // The bone's world matrix puts the rest triangle (z = 1) at z = -100 + 2 + 1.
    EXPECT_FLOAT_EQ(hit.distance, 7.0f);
    EXPECT_EQ(hit.part, part);
    EXPECT_EQ(hit.normal, vector3_c(0, 0, 1));
  }
}

}  // namespace

namespace {

using namespace geom_test;

using pair_set_t = std::set<std::pair<uint32_t, uint32_t>>;

// Every touching pair of two objects' triangles, tested in float32 on world-space corners.
pair_set_t BruteForcePairs(const geom_object_c& _a, const mesh_data_c& _pa, const geom_object_c& _b,
                           const mesh_data_c& _pb) {
  const auto world = [](const geom_object_c& _object, const mesh_data_c& _part) {
    std::vector<vector3_c> corners;
    for (uint32_t t = 0; t < _part.GetPrimitiveCount(3); ++t)
      for (uint32_t k = 0; k < 3; ++k)
        corners.push_back(_part.points[_part.GetVertexIndex(t, k)] * _object.GetMatrix());
    return corners;
  };
  const std::vector<vector3_c> a = world(_a, _pa), b = world(_b, _pb);
  pair_set_t pairs;
  for (uint32_t i = 0; i < a.size() / 3; ++i)
    for (uint32_t j = 0; j < b.size() / 3; ++j)
      if (TrianglesTouch(a[3 * i], a[3 * i + 1], a[3 * i + 2], b[3 * j], b[3 * j + 1], b[3 * j + 2]))
        pairs.emplace(i, j);
  return pairs;
}

// Two openscad spheres, one turned and one turned and scaled by 2, overlapping: the contacts are the pairs that a
// brute force over all pairs finds, named by part and corners; the first-contact mode reports one of them.
TEST(GeomCollideTest, RotatedOverlappingObjectsReportTheBruteForcePairs) {
  const std::string off = OpenscadOff(test_support::ScratchDir(), "ball", "sphere(r = 2, $fn = 16);\n");
  if (off.empty()) GTEST_SKIP() << "openscad is not installed (scripts/deps installs it)";
  mesh_data_c* data_a = ReadOff(off);
  mesh_data_c* data_b = ReadOff(off);
  ASSERT_TRUE(data_a && data_b);
  geom_object_c a("a", nullptr), b("b", nullptr);
  a.AddMesh(MeshOf("a", {data_a}));
  b.AddMesh(MeshOf("b", {data_b}));
  a.SetGroupMask(3);
  b.SetGroupMask(6);
  geom_test::Place(a, vector3_c(0.5f, -0.25f, 0.1f), euler_c(0.7f, 0.2f, -0.4f), vector3_c(1, 1, 1));
  geom_test::Place(b, vector3_c(4.2f, 0.6f, -0.3f), euler_c(-1.1f, 0.5f, 0.9f), vector3_c(2, 2, 2));
  ASSERT_TRUE(b.HasUniformScale());
  ASSERT_FALSE(b.HasUnitScale());

  const pair_set_t expected = BruteForcePairs(a, *data_a, b, *data_b);
  ASSERT_GT(expected.size(), 10u);
  std::vector<geom_contact_t> contacts(1);
  const uint32_t count = a.Collide(contacts, &b, true);
  ASSERT_EQ(contacts.size(), 1u + count);
  pair_set_t found;
  for (size_t c = 1; c < contacts.size(); ++c) {
    const geom_contact_t& contact = contacts[c];
    EXPECT_EQ(contact.object_a, &a);
    EXPECT_EQ(contact.object_b, &b);
    ASSERT_EQ(contact.part_a, data_a);
    ASSERT_EQ(contact.part_b, data_b);
    // The corners are those of the triangles the ids name.
    const uint32_t ta = obb_contacts[c - 1].id1 & 0xFFFF, tb = obb_contacts[c - 1].id2 & 0xFFFF;
    for (uint32_t k = 0; k < 3; ++k) {
      EXPECT_EQ(contact.corners_a[k], data_a->GetVertexIndex(ta, k));
      EXPECT_EQ(contact.corners_b[k], data_b->GetVertexIndex(tb, k));
    }
    found.emplace(ta, tb);
  }
  EXPECT_EQ(found, expected);

  std::vector<geom_contact_t> first;
  ASSERT_EQ(a.Collide(first, &b, false), 1u);
  EXPECT_EQ(expected.count({obb_contacts[0].id1 & 0xFFFF, obb_contacts[0].id2 & 0xFFFF}), 1u);

  // Apart, there is nothing.
  geom_test::Place(b, vector3_c(40, 0, 0), euler_c(0, 0, 0), vector3_c(2, 2, 2));
  EXPECT_EQ(a.Collide(first, &b, true), 0u);
}

TEST(GeomCollideTest, GroupsScalesTreesAndIds) {
  const auto object = [](const char* _name, uint32_t _group) {
    geom_object_c* o = new geom_object_c(_name, nullptr);
    o->AddMesh(MeshOf(_name, {ListOf(FacingUp(0))}));
    o->SetGroupMask(_group);
    o->UpdateTransform();
    return o;
  };
  std::unique_ptr<geom_object_c> a(object("a", 1)), b(object("b", 1)), other_group(object("c", 2));
  std::vector<geom_contact_t> contacts;
  EXPECT_EQ(a->Collide(contacts, b.get(), true), 1u);
  EXPECT_EQ(a->Collide(contacts, other_group.get(), true), 0u);
  EXPECT_EQ(a->Collide(contacts, nullptr, true), 0u);
  EXPECT_EQ(contacts.size(), 1u);

  // Stretched on one axis: never; scaled uniformly: yes.
  geom_test::Place(*b, vector3_c(0, 0, 0), euler_c(0, 0, 0), vector3_c(2, 1, 1));
  EXPECT_EQ(a->Collide(contacts, b.get(), true), 0u);
  geom_test::Place(*b, vector3_c(1.5f, 0, 0), euler_c(0, 0, 0), vector3_c(2, 2, 2));
  EXPECT_EQ(a->Collide(contacts, b.get(), true), 0u);
  geom_test::Place(*b, vector3_c(0.5f, 0, 0), euler_c(0, 0, 0), vector3_c(2, 2, 2));
  EXPECT_EQ(a->Collide(contacts, b.get(), true), 1u);

  // An object without a group gets no tree; clones share the tree until the source's meshes change.
  geom_object_c loner("loner", nullptr);
  loner.AddMesh(MeshOf("loner", {ListOf(FacingUp(0))}));
  loner.BuildCollisionTree();
  EXPECT_EQ(loner.GetCollisionTree(), nullptr);
  EXPECT_EQ(loner.GetFlags(k_geom_dirty_tree), 0u);
  a->BuildCollisionTree();
  std::unique_ptr<geom_object_c> clone(a->Clone());
  EXPECT_EQ(clone->GetCollisionTree(), a->GetCollisionTree());
  a->AddMesh(MeshOf("more", {ListOf(FacingUp(5))}));
  a->BuildCollisionTree();
  EXPECT_NE(clone->GetCollisionTree(), a->GetCollisionTree());
  EXPECT_EQ(a->GetCollisionTree()->GetTriangleCount(), 2u);
  EXPECT_EQ(clone->GetCollisionTree()->GetTriangleCount(), 1u);

  // Triangle 5 of part 1 of mesh 2.
  geom_object_c named("named", nullptr);
  std::vector<vector3_c> twelve;
  for (int i = 0; i < 6; ++i) {
    const std::vector<vector3_c> t = FacingUp(float(i));
    twelve.insert(twelve.end(), t.begin(), t.end());
  }
  for (int m = 0; m < 3; ++m) named.AddMesh(MeshOf("m", {ListOf(FacingUp(0)), ListOf(twelve)}));
  const uint32_t id = MakeTriangleId(2, 1, 5);
  EXPECT_EQ(id >> 24, 2u);
  EXPECT_EQ((id >> 16) & 255, 1u);
  EXPECT_EQ(id & 0xFFFF, 5u);
  uint32_t corners[3] = {7, 7, 7};
  EXPECT_EQ(named.GetTriangleByHitId(corners, id), named.GetMeshByIndex(2)->GetGeometryDef().parts[1].Get());
  EXPECT_EQ(corners[0], 15u);
  EXPECT_EQ(corners[2], 17u);
  corners[0] = 7;
  EXPECT_EQ(named.GetTriangleByHitId(corners, MakeTriangleId(3, 0, 0)), nullptr);
  EXPECT_EQ(named.GetTriangleByHitId(corners, MakeTriangleId(0, 2, 0)), nullptr);
  EXPECT_EQ(corners[0], 7u);
}

}  // namespace
