/*
 * Checks how a walk path keeps, times, shows and saves its keys. A path is three envelopes that
 * hold x, y and z at shared times, so a key has one index in all of them. Inserting or deleting a
 * key numbers the times 1, 2, 3 and so on; ComputeLength turns them into fractions of the arc
 * length, unless that length is 0. BuildMarkers makes an aggregate under a given parent, and
 * PickKey finds nothing until that is done. The last test pins lengths, times and file bytes
 * exactly, so even a small change in the measuring shows there.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "core/file_path.h"
#include "level/walk_path.h"
#include "level_fixture.h"
#include "z3k/aggregate.h"
#include "z3k/material.h"
#include "z3k/scene.h"

namespace {

// An L of two legs, 10 along x and then 10 along z, so key 1 is the corner. Passing false appends.
// The interpolation is set before the keys because a new key takes its shape from it. The caller
// owns the result.
walk_path_c* Route(const char* _name = "route") {
  walk_path_c* path = new walk_path_c();
  path->name = _name;
  path->key_interpolation = 3;
  path->AddKey(vector3_c(0, 0, 0), false);
  path->AddKey(vector3_c(10, 0, 0), false);
  path->AddKey(vector3_c(10, 0, 10), false);
  return path;
}

std::vector<float> Times(const walk_path_c& _path) {
  std::vector<float> times;
  // Reading the x envelope alone is enough, because the three share their times.
  for (uint32_t i = 0; i < _path.GetKeyCount(); ++i) times.push_back(_path.path[0]->GetKey(i).time);
  return times;
}

// Counts the objects of a tree whose names contain _part.
int CountNamed(const aggregate_c& _aggregate, const std::string& _part) {
  // Goes down into nested aggregates. An inner aggregate whose own name matches counts too, but
  // the one passed in does not.
  int n = 0;
  for (null_object_c* object : _aggregate.GetObjects()) {
    if (std::string(object->GetName().GetData()).find(_part) != std::string::npos) ++n;
    if (aggregate_c* inner = dynamic_cast<aggregate_c*>(object)) n += CountNamed(*inner, _part);
  }
  return n;
}

}  // namespace

// Runs each test with its own directory as the current one, so that plain file names resolve
// there. SetUp stores a small model as kulka.z3k before the test body starts.
class WalkPathTest : public level_test_c {
 protected:
  void SetUp() override {
    level_test_c::SetUp();
    // Kept before the switch: the current directory belongs to the whole process, and later tests
    // would inherit this one if TearDown did not put the old one back.
    previous_dir = GetCurrentDirectory().GetData();
    SetCurrentDirectory(dir.c_str());
    std::unique_ptr<geom_object_c> sphere(CubeObject("ball", 0.5f));
    ofs_file_c file("kulka.z3k");
    sphere->Save(file);
    file.Close();
  }
  void TearDown() override { SetCurrentDirectory(previous_dir.c_str()); }
  std::string previous_dir;
};

TEST_F(WalkPathTest, EditingKeys) {
  std::unique_ptr<walk_path_c> path(Route());
  // As read from a file: arc-length times.
  path->ComputeLength();
  // Key 1 is compared with its own time, so this pins the count, the first time 0 and the last
  // time 1.
  EXPECT_EQ(Times(*path), (std::vector<float>{0.0f, path->path[0]->GetKey(1).time, 1.0f}));
  // True inserts the key between its neighbours instead of appending: (5, 0, 1) lies by the first
  // leg and becomes key 1. The fractions are dropped and the times become 1 to 4.
  path->AddKey(vector3_c(5, 0, 1), true);
  ASSERT_EQ(path->GetKeyCount(), 4u);
  EXPECT_EQ(path->path[0]->GetKey(1).value, 5.0f);
  EXPECT_EQ(path->path[2]->GetKey(1).value, 1.0f);
  EXPECT_EQ(path->path[1]->GetKey(1).shape, 3u);
  EXPECT_EQ(Times(*path), (std::vector<float>{1, 2, 3, 4}));

  // One below and one past the valid indexes 0 to 3; both calls must leave the keys alone.
  for (int bad : {-1, 4}) {
    path->DeleteKey(bad);
    EXPECT_EQ(path->GetKeyCount(), 4u);
  }
  // Takes out the inserted key, so the corner at x 10 returns to index 1 and the times close up to
  // 1, 2, 3.
  path->DeleteKey(1);
  EXPECT_EQ(path->GetKeyCount(), 3u);
  EXPECT_EQ(path->path[0]->GetKey(1).value, 10.0f);
  EXPECT_EQ(Times(*path), (std::vector<float>{1, 2, 3}));

  // The vector is an offset and not a new place: (10, 0, 10) plus (1, 2, 3) gives (11, 2, 13).
  path->MoveKey(2, vector3_c(1, 2, 3));
  EXPECT_EQ(path->path[0]->GetKey(2).value, 11.0f);
  EXPECT_EQ(path->path[1]->GetKey(2).value, 2.0f);
  EXPECT_EQ(path->path[2]->GetKey(2).value, 13.0f);
  // With three keys, index 3 is one past the end, so there is no key to move.
  path->MoveKey(3, vector3_c(1, 1, 1));

  // Applying the parameters gives every key the interpolation.
  parameter_list_t list;
  path->CreateParameters(list, false);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[3]->name, "Key interpolation");
  char text[64];
  // Value 1 serves the text check alone; it is replaced by 4 before the list is applied.
  static_cast<parameter_enum_c*>(list[3])->value = 1;
  list[3]->ToText(text, sizeof(text));
  EXPECT_STREQ(text, "Hermit Spline");
  static_cast<parameter_enum_c*>(list[3])->value = 4;
  path->CreateParameters(list, true);
  for (envelope_c* envelope : path->path)
    for (uint32_t i = 0; i < envelope->GetKeyCount(); ++i) EXPECT_EQ(envelope->GetKey(i).shape, 4u);
  ClearParameterList(list);
}

// Covers paths whose length is 0, where a key's share of the length has no meaning. ComputeLength
// then reports 0 and keeps the times as they are.
TEST_F(WalkPathTest, OneKeyAndNoKeys) {
  walk_path_c empty;
  EXPECT_EQ(empty.GetEndTime(), 0.0f);
  // There are no neighbours to insert between, so the key simply becomes the first, at time 1.
  empty.AddKey(vector3_c(1, 2, 3), true);
  ASSERT_EQ(empty.GetKeyCount(), 1u);
  EXPECT_EQ(empty.path[0]->GetKey(0).time, 1.0f);
  empty.path[0]->GetKey(0).time = 0.25f;
  empty.ComputeLength();
  EXPECT_EQ(empty.path_length, 0.0f);
  EXPECT_EQ(empty.path[0]->GetKey(0).time, 0.25f);
  // A single key answers for times before and after it with its exact coordinates.
  for (float t : {-5.0f, 0.0f, 0.5f, 7.0f}) {
    vector3_c at;
    empty.GetPosition(at, t);
    EXPECT_TRUE(at.x == 1.0f && at.y == 2.0f && at.z == 3.0f) << t;
  }
  // Keys on one point measure 0: their times stay.
  empty.key_interpolation = 3;
  // An appended key comes one unit after the last: 0.25 + 1 = 1.25.
  empty.AddKey(vector3_c(1, 2, 3), false);
  empty.ComputeLength();
  EXPECT_EQ(empty.path_length, 0.0f);
  EXPECT_EQ(Times(empty), (std::vector<float>{0.25f, 1.25f}));
}

TEST_F(WalkPathTest, SnapsKeysToGroundWithin1000) {
  walk_path_c path;
  path.snap_to_ground = true;
  // The plane lies at y -5, so the keys are 5, 905 and 1200 above it. The first two are within
  // 1000 and drop to -5; the third is too far off and keeps 1195 exactly.
  for (float y : {0.0f, 900.0f, 1195.0f}) path.AddKey(vector3_c(y / 100.0f, y, 0.0f), false);
  scene_c ground(string_c("ground"), nullptr);
  ground.AddObject(PlaneObject("plane", -5.0f, 100.0f));
  ground.UpdateAll();
  path.SnapToGround(&ground);
  EXPECT_NEAR(path.path[1]->GetKey(0).value, -5.0f, 1e-3);
  EXPECT_NEAR(path.path[1]->GetKey(1).value, -5.0f, 1e-3);
  EXPECT_EQ(path.path[1]->GetKey(2).value, 1195.0f);
  // At 50 the key is 55 above the plane, well within reach, so it is the cleared flag that keeps
  // it there.
  path.snap_to_ground = false;
  path.path[1]->GetKey(0).value = 50.0f;
  path.SnapToGround(&ground);
  EXPECT_EQ(path.path[1]->GetKey(0).value, 50.0f);
}

TEST_F(WalkPathTest, MarkersShowKeysAndSteps) {
  std::unique_ptr<walk_path_c> path(Route());
  aggregate_c world(string_c("world"), &renderer);
  EXPECT_EQ(path->PickKey(ray_t(vector3_c(-50, 0, 0), vector3_c(1, 0, 0))), -1);
  // The second pass builds over the first. The same counts, and still one object in world, show
  // that the old markers are replaced and not added to.
  for (int pass = 0; pass < 2; ++pass) {
    path->BuildMarkers(&world, &renderer);
    aggregate_c* markers = dynamic_cast<aggregate_c*>(path->entity);
    ASSERT_NE(markers, nullptr);
    EXPECT_EQ(world.GetObjectCount(), 1u);
    EXPECT_EQ(CountNamed(*markers, "_key_aggregate_"), 3);
    EXPECT_EQ(CountNamed(*markers, "route_key_step_"), 20);
    // The prefix also covers steps, aggregates and line parts, so these are taken off; what is
    // left is one marker for each of the three keys.
    EXPECT_EQ(CountNamed(*markers, "route_key_") - CountNamed(*markers, "_key_step_") -
                  CountNamed(*markers, "_key_aggregate_") - CountNamed(*markers, "_key_lines"),
              3);
    EXPECT_EQ(CountNamed(*markers, "route_key_step_10_"), 2);
    ASSERT_EQ(markers->GetObjectCount(), 4u);
    // The lines are the last of the four direct children. The object carries the path's plain
    // name, while its mesh and material have longer ones.
    geom_object_c* lines = dynamic_cast<geom_object_c*>(markers->GetObject(3));
    ASSERT_NE(lines, nullptr);
    EXPECT_STREQ(lines->GetName().GetData(), "route");
    mesh_c* mesh = lines->GetMeshByIndex(0);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetGeometryDef().parts[0]->GetPrimitiveCount(0), 20u);
    // Found at 0 means that the name starts this way; the rest is left open, since marker names
    // differ from path to path.
    EXPECT_EQ(std::string(mesh->GetName().GetData()).find("route_key_lines_msh_"), 0u);
    material_c* material = dynamic_cast<material_c*>(mesh->GetSurface(0));
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(std::string(material->GetName().GetData()).find("route_key_lines_mat_"), 0u);
    EXPECT_TRUE(material->luminosity.x == 1 && material->luminosity.y == 1 && material->luminosity.z == 1);
    EXPECT_TRUE(material->diffusion.x == 1 && material->diffusion.y == 0 && material->diffusion.z == 0);
  }
  // The geometry of the first pass has to be released once the second replaces it.
  EXPECT_GT(renderer.Count("ReleaseGeometry"), 0u);

  world.UpdateAll();
  // This ray runs along the first leg through keys 0 and 1 and must give the nearer one; from the
  // other side the same line gives 1. The third ray meets key 2 before key 1, and the last starts
  // above the path and points away.
  EXPECT_EQ(path->PickKey(ray_t(vector3_c(-50, 0, 0), vector3_c(1, 0, 0))), 0);
  EXPECT_EQ(path->PickKey(ray_t(vector3_c(40, 0, 0), vector3_c(-1, 0, 0))), 1);
  EXPECT_EQ(path->PickKey(ray_t(vector3_c(10, 0, 40), vector3_c(0, 0, -1))), 2);
  EXPECT_EQ(path->PickKey(ray_t(vector3_c(0, 50, 0), vector3_c(0, 1, 0))), -1);

  // A clone copies keys and settings and shows them under the same parent.
  path->key_scale = 5.0f;
  std::unique_ptr<walk_path_c> clone(static_cast<walk_path_c*>(path->Clone()));
  EXPECT_STREQ(clone->name.GetData(), "route");
  EXPECT_EQ(clone->key_scale, 5.0f);
  EXPECT_EQ(clone->key_interpolation, 3u);
  ASSERT_EQ(clone->GetKeyCount(), 3u);
  EXPECT_EQ(clone->path[2]->GetKey(2).value, 10.0f);
  ASSERT_NE(clone->entity, nullptr);
  EXPECT_EQ(clone->entity->GetAggregate(), &world);
  EXPECT_EQ(clone->marker_parent, &world);
  delete clone->entity;

  // Two walk paths at once: their marker names differ.
  std::unique_ptr<walk_path_c> other(Route());
  other->BuildMarkers(&world, &renderer);
  // Both paths are called route, so the difference must come from what BuildMarkers adds to the
  // name.
  EXPECT_STRNE(static_cast<aggregate_c*>(other->entity)->GetObject(0)->GetName().GetData(),
               static_cast<aggregate_c*>(path->entity)->GetObject(0)->GetName().GetData());
  delete other->entity;
  delete path->entity;
}

namespace {

// FNV-1a over bytes, for long runs of values that the test pins down.
uint64_t PinnedHash(const void* _data, size_t _size, uint64_t _hash = 14695981039346656037ull) {
  // Passing the last result as _hash continues a run, so separate pieces hash like one block. A
  // size of 0 returns the start value and reads no data.
  for (size_t i = 0; i < _size; ++i) _hash = (_hash ^ static_cast<const uint8_t*>(_data)[i]) * 1099511628211ull;
  return _hash;
}

// Shows the exact bits, so a difference that rounded decimals could hide still fails the
// comparison; 1.0f gives 3f800000.
std::string FloatBits(float _value) {
  uint32_t bits;
  std::memcpy(&bits, &_value, 4);
  char text[12];
  std::snprintf(text, sizeof text, "%08x", bits);
  return text;
}

// A winding path of _keys keys of one shape, the TCB keys with tension, continuity and bias.
walk_path_c* WindingPath(const char* _name, uint32_t _shape, int _keys) {
  walk_path_c* path = new walk_path_c();
  path->name = _name;
  path->key_interpolation = _shape;
  // The x coordinate turns back on the way: keys 0 to 3 are at 0, 7 + 1 = 8, 3 + 2 = 5 and 10 + 3
  // = 13, while z goes 0, 1, 4, 4.
  for (int k = 0; k < _keys; ++k)
    path->AddKey(vector3_c(float(k * 7 % 11) + float(k), 3.0f * std::sin(float(k)), float(k * k % 5)), false);
  for (envelope_c* envelope : path->path)
    for (uint32_t i = 0; i < envelope->GetKeyCount(); ++i) {
      // Taken by reference, so the values go into the envelope itself. They are set whatever the
      // shape, and the remainders make neighbouring keys differ.
      envelope_key_t& key = envelope->GetKey(i);
      key.tension = 0.1f * float(i % 3);
      key.continuity = -0.2f * float(i % 2);
      key.bias = 0.05f * float(i % 4);
      key.param0 = 0.5f + 0.1f * float(i);
      key.param1 = -0.3f * float(i % 3);
      key.param2 = 0.25f;
      key.param3 = 0.4f * float(i % 2);
    }
  return path;
}

}  // namespace

// Lengths and key times of paths of every shape, a long one and one whose file times go down, and the bytes of
// the level they make, as the walk paths measured them before their measuring went linear.
TEST_F(WalkPathTest, LengthsKeyTimesAndBytesAsMeasuredBefore) {
  parameter_scene_c scene;
  scene.name = "pinned";
  // The loop number is the key interpolation itself, so one path of six keys covers each value
  // from 0 to 4.
  for (uint32_t shape = 0; shape < 5; ++shape)
    scene.objects.push_back(WindingPath(string_c("shape_%u", shape).GetData(), shape, 6));
  scene.objects.push_back(WindingPath("long", 0, 300));
  walk_path_c* unsorted = WindingPath("unsorted", 3, 7);
  // Goes back twice, from 0.3 to 0.2 and from 0.5 to 0.45, in the three envelopes alike. After
  // measuring, the times rise from 0 to 1, as the expected text shows.
  const float file_times[7] = {0.0f, 0.3f, 0.2f, 0.5f, 0.45f, 0.9f, 1.0f};
  for (envelope_c* envelope : unsorted->path)
    for (uint32_t i = 0; i < 7; ++i) envelope->GetKey(i).time = file_times[i];
  scene.objects.push_back(unsorted);

  std::string measured;
  for (parameter_object_c* object : scene.objects) {
    walk_path_c& path = *static_cast<walk_path_c*>(object);
    // Replaces the key times in the scene itself, so the write further down starts from these
    // fractions.
    path.ComputeLength();
    measured += path.name.GetData() + std::string(" ") + FloatBits(path.path_length) + ":";
    uint64_t hash = PinnedHash(nullptr, 0);
    for (envelope_c* envelope : path.path)
      for (uint32_t i = 0; i < envelope->GetKeyCount(); ++i) {
        const float time = envelope->GetKey(i).time;
        // The three coordinates share their times.
        if (path.GetKeyCount() <= 8 && envelope == path.path[0]) measured += " " + FloatBits(time);
        // Runs over the three envelopes in turn, so a time that differed in y or z alone would
        // change the hash even though the printed times come from x.
        hash = PinnedHash(&time, 4, hash);
      }
    measured += " " + std::to_string(hash) + "\n";
  }
  // Each path: its length, the times of its keys (of a short one), and a hash of every key time, as float bits.
  EXPECT_EQ(measured,
            "shape_0 41ef0f64: 00000000 3e904d5a 3ede2052 3f36982a 3f64204e 3f800000 18343508947522127015\n"
            "shape_1 41ebba66: 00000000 3e92b6a2 3edcf9bd 3f36ff60 3f62d5e3 3f800000 8440155611431748733\n"
            "shape_2 41e258ca: 00000000 3e43219e 3eca6111 3f1fbc73 3f58e3f4 3f800000 10371775630639553627\n"
            "shape_3 41e9dfe2: 00000000 3e927ad8 3edd9ae9 3f37594b 3f63a556 3f800000 1369597786452573539\n"
            "shape_4 41d05f84: 00000000 00000000 3ea6113c 3ef98f9c 3f4e9b25 3f800000 12932710036379312150\n"
            "long 44dc3018: 3465573735352123641\n"
            "unsorted 422729fe: 00000000 3e4cef97 3e89a8b4 3f0a0563 3f12f220 3f4d5ee9 3f800000 10112586052463557834\n");

  // Saving measures once more from the fractions, and so does saving the level read back.
  std::vector<uint8_t> bytes = Write(scene, nullptr);
  parameter_scene_c read;
  Read(read, bytes, nullptr);
  const std::vector<uint8_t> again = Write(read, nullptr);
  // Both files have 41982 bytes but different hashes: measuring again changes some values, so a
  // level that is read and saved need not match its source byte for byte.
  EXPECT_EQ(std::to_string(bytes.size()) + " " + std::to_string(PinnedHash(bytes.data(), bytes.size())) + " " +
                std::to_string(again.size()) + " " + std::to_string(PinnedHash(again.data(), again.size())),
            "41982 9410296089276455181 41982 16836773098481087779");
}
