/*
 * These tests build small geometry objects in memory, save, load, clone, edit, skin and collect
 * them, and compare the results with known values, with saved bytes or with a second way of
 * computing the same thing. The helpers at the top supply the fixtures: parts go into meshes,
 * meshes and surfaces go into objects, and objects go into a scene that a table of steps then
 * changes. Saved bytes serve as the measure of equality for reading and cloning. The skinning test
 * hands its numbers to a Python model, and the scene test compares a scene kept over many frames
 * with one built anew for each frame.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "saved_bytes.h"
#include "core/byte_order.h"
#include "core/ifs_file.h"
#include "core/ofs_file.h"
#include "support.h"
#include "z3k/aggregate.h"
#include "z3k/bone.h"
#include "z3k/box_corners.h"
#include "z3k/camera.h"
#include "z3k/effect_ref.h"
#include "z3k/envelope.h"
#include "z3k/geom_object.h"
#include "z3k/geom_object_local.h"
#include "z3k/material.h"
#include "z3k/mesh.h"
#include "z3k/mesh_data.h"
#include "z3k/motion_controller.h"
#include "z3k/record.h"
#include "z3k/scene.h"
#include "z3k/scene_file.h"
#include "z3k/shader.h"
#include "z3k/testing/recording_renderer.h"

namespace geom_object_test {

// One log line of a reader that skipped a record (a memory file's name is whatever it was given).
bool IsOneInvalidVersionLine(const std::string& _log) {
  // The tail holds the newline, so the last test, that the first newline is also the last
  // character, leaves room for one line only. The size is compared first, which keeps the
  // subtraction from wrapping and makes sure there is a first character to read.
  const std::string tail = "] Invalid version\n";
  return _log.size() > tail.size() && _log[0] == '[' &&
         _log.compare(_log.size() - tail.size(), tail.size(), tail) == 0 && _log.find('\n') == _log.size() - 1;
}

// Goes through the base class reference, so one helper serves plain nodes and geometry objects
// alike. Two objects count as equal in these tests when the bytes returned here are equal.
std::vector<uint8_t> SaveBytes(const null_object_c& _object) {
  ofs_file_c out;
  _object.Save(out);
  return Bytes(out);
}

// A triangle-list part with the given points; with weights, every vertex gets a record of its own.
mesh_data_c* MakePart(const std::vector<vector3_c>& _points, uint32_t _weights) {
  mesh_data_c* part = new mesh_data_c(k_triangle_list);
  part->points = _points;
  // The count works only as a switch here; it does not change what is written. The pattern repeats
  // with the vertex index: vertex 4 gets weight 0.375 and bones 2 and 0, vertex 5 gets 0.5 and
  // bones 3 and 1. The first bone is a slot from 1 to 3, so a mesh using these parts needs blend
  // ids in those slots to follow bones.
  if (_weights) {
    for (size_t i = 0; i < _points.size(); ++i) {
      blend_weight_t w;
      w.weights[0] = 0.25f + 0.125f * float(i % 3);
      w.bones[0] = uint8_t(1 + i % 3);
      w.bones[1] = uint8_t(i % 4);
      part->weights.push_back(w);
    }
  }
  return part;
}

// Returns a mesh that belongs to the caller until an object accepts it through AddMesh. The parts
// are handed to linked pointers, so they must not be deleted by hand. An _lod of 0 means the mesh
// has no level-of-detail distance.
mesh_c* MakeMesh(const char* _name, const std::vector<std::vector<vector3_c>>& _parts, float _lod,
                 uint32_t _weights = 0) {
  geometry_def_c geometry(_name);
  // A skinned vertex names one bone more than it has weights, because the last bone takes whatever
  // the weights leave of 1. One weight therefore goes with two bones, and a rigid mesh has none of
  // either.
  geometry.vertex_format = vertex_format_t(1, _weights, _weights ? _weights + 1 : 0, 0, 0, 0);
  for (const std::vector<vector3_c>& points : _parts)
    geometry.parts.push_back(linked_ptr_c<mesh_data_c>(MakePart(points, _weights)));
  mesh_c* mesh = new mesh_c(_name, geometry, nullptr, false, false);
  mesh->SetLodDistance(_lod);
  return mesh;
}

const std::vector<vector3_c> k_triangle = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};

// Two meshes, three surfaces (two materials and a shader) and three bones added child first.
geom_object_c* MakeShip() {
  // The caller owns the ship and must delete it. Surfaces are added to the ship before they are
  // put in mesh slots, because a mesh refuses a surface that its owner does not hold.
  geom_object_c* ship = new geom_object_c("ship", nullptr);
  ship->SetPosition(vector3_c(1, 2, 3));
  ship->SetShadowDepth(40.0f);
  ship->SetGroupMask(5);
  surface_c* hull = ship->AddSurface(new material_c("hull", nullptr));
  surface_c* glass = ship->AddSurface(new material_c("glass", nullptr));
  surface_c* glow = ship->AddSurface(new shader_c("glow", effect_ref_c("fx\\glow.fx"), nullptr));

  mesh_c* near_mesh = ship->AddMesh(MakeMesh("near", {k_triangle, {{0, 0, 1}, {2, 0, 1}, {0, 3, 1}}}, 50, 1));
  mesh_c* far_mesh = ship->AddMesh(MakeMesh("far", {{{-1, 0, 0}, {1, 0, 0}, {0, 1, -4}}}, 200, 1));
  near_mesh->SetSurface(0, hull);
  near_mesh->SetSurface(1, glow);
  far_mesh->SetSurface(0, glass);
  // Slots 1 to 3 are the ones MakePart writes as first bone, and the ids 7 to 9 are those given to
  // the bones below. Slot 0 is left alone and so stays with the object.
  for (mesh_c* m : {near_mesh, far_mesh}) {
    m->SetBlendId(1, 7);
    m->SetBlendId(2, 8);
    m->SetBlendId(3, 9);
  }

  bone_c* hand = ship->AddBone(new bone_c("hand"));
  bone_c* arm = ship->AddBone(new bone_c("arm"));
  bone_c* shoulder = ship->AddBone(new bone_c("shoulder"));
  hand->SetParent(arm);
  arm->SetParent(shoulder);
  const float lengths[3] = {0.5f, 1.5f, 2.5f};
  // Index order is the order of adding, so hand gets id 9, arm 8 and shoulder 7, with rest lengths
  // 0.5, 1.5 and 2.5. The lengths and ids differ from bone to bone, so a reader that mixed up the
  // bones would show.
  for (uint32_t i = 0; i < 3; ++i) {
    bone_c* b = ship->GetBoneByIndex(i);
    b->SetBlendId(9 - i);
    b->SetRestPosition(vector3_c(0, float(i), 0));
    b->SetRestRotation(euler_c(0.1f * float(i), 0.2f, 0));
    b->SetRestLength(lengths[i]);
  }
  return ship;
}

// Sets the global detail level for one scope. The old level is read in the initializer, which runs
// before the constructor body sets the new one, and the destructor puts it back even when a failed
// ASSERT leaves the test early.
class detail_level_c {
 public:
  explicit detail_level_c(int _level) : previous(GetDetailLevel()) { SetDetailLevel(_level); }
  ~detail_level_c() { SetDetailLevel(previous); }

 private:
  int previous;
};

// Moves its entity one step along x each time it is animated.
class stepping_motion_c : public motion_controller_c {
 public:
  // The copy starts at x = 0; the current x is not carried over.
  motion_controller_c* Clone() const override { return new stepping_motion_c; }
  void Save(ofs_file_c&) const override {}
  // The position is the time itself, not a sum over calls. Process(1.5) followed by Process(2.5)
  // ends at x = 2.5, the same as Process(2.5) alone, so the outcome does not depend on how many
  // frames came before.
  void Animate(float _time) override { x = _time; }
  // Row 3 holds the translation. The z of 20 places the entity in front of the camera, within the
  // clip range of 1 to 100 that StepScene sets. With no rotation or scale in the matrix, both
  // flags can be true.
  void GetTransform(matrix4x3_c& _m, bool& _unit, bool& _uniform) override {
    _m.SetIdentity();
    _m.m[3][0] = x;
    _m.m[3][2] = 20.0f;
    _unit = _uniform = true;
  }
  float x = 0.0f;
};

// Returns the first object of that name, or null. The steps below use the result without a check,
// so a step must not name an object that an earlier step deleted.
null_object_c* Named(const scene_c& _scene, const char* _name) {
  for (null_object_c* o : _scene.GetObjects())
    if (o->GetName() == _name) return o;
  return nullptr;
}

// The mesh is a single triangle, but its corners reach -1 and 1 on each axis, so its bounding box
// is a cube of side 2, and the box is what culling works with. The caller gets ownership of the
// object.
geom_object_c* Cube(const char* _name, const vector3_c& _at, bool _glass = false) {
  auto* object = new geom_object_c(_name, nullptr);
  object->SetPosition(_at);
  mesh_c* mesh = object->AddMesh(MakeMesh(_name, {{{-1, -1, -1}, {1, -1, 1}, {0, 1, 0}}}, 0));
  auto* material = new material_c("paint", nullptr);
  if (_glass) material->transparency = 0.5f;
  mesh->SetSurface(0, object->AddSurface(material));
  return object;
}

// The steps of a scene's life, each applied after the ones before it and followed by a frame.
using scene_step_t = void (*)(scene_c&);
// StepScene and the frame test both index this table, and step n is entry n - 1. Order matters,
// since later entries build on earlier ones: "b" returns to the place it had before it went behind
// the camera, and nothing after the deletion of "a" names it. The lambdas capture nothing, which
// is what lets them convert to plain function pointers.
const scene_step_t k_steps[] = {
    [](scene_c&) {},  // a second frame in which nothing changed
    [](scene_c& _s) { Named(_s, "b")->SetPosition(vector3_c(3, 1, 12)); },
    [](scene_c& _s) { _s.GetCurrentCamera()->SetPosition(vector3_c(0.5f, 0, -1)); },
    // The camera turns far enough that some objects leave the view, then back.
    [](scene_c& _s) { _s.GetCurrentCamera()->SetRotation(euler_c(0.6f, 0, 0)); },
    [](scene_c& _s) { _s.GetCurrentCamera()->SetRotation(euler_c(0.05f, 0.02f, 0)); },
    [](scene_c& _s) { Named(_s, "parent")->SetPosition(vector3_c(-3, 0, 14)); },
    [](scene_c& _s) { _s.Process(1.5f, true); },  // the channel moves "driven", the controller "carried"
    [](scene_c& _s) { _s.Process(2.5f, true); },
    [](scene_c& _s) { _s.GetCurrentCamera()->SetZoom(2.0f); },  // a new projection
    [](scene_c& _s) { _s.AddObject(Cube("new", vector3_c(1, -1, 9))); },
    [](scene_c& _s) { delete Named(_s, "a"); },
    // A second mesh grows the box of an unmoved object.
    [](scene_c& _s) {
      // The mesh is added without touching the position, so a kept view that watched only for
      // movement would go on using the old, smaller box. Around "c" at z = 30 the new box reaches
      // from z = -10 to z = 70.
      static_cast<geom_object_c*>(Named(_s, "c"))->AddMesh(MakeMesh("big", {{{-40, -40, -40}, {40, 40, 40}, {0, 40, 0}}}, 0));
    },
    [](scene_c& _s) { Named(_s, "glass")->SetDissolve(1.0f); },
    [](scene_c& _s) { Named(_s, "glass")->SetDissolve(0.0f); },
    [](scene_c& _s) { Named(_s, "b")->SetPosition(vector3_c(0, 0, -5)); },  // behind the camera
    [](scene_c& _s) { Named(_s, "b")->SetPosition(vector3_c(3, 1, 12)); },
};

// A scene of a few cubes, one of them a child, one driven by a channel and one by a motion controller, after the
// first _steps steps.
std::unique_ptr<scene_c> StepScene(renderer_c* _renderer, size_t _steps) {
  // Builds the whole scene again on each call and runs the steps without preparing a frame between
  // them, so the caller's first Prepare is the scene's first collection. _steps must not exceed
  // the size of k_steps.
  auto scene = std::make_unique<scene_c>("steps", _renderer);
  scene->SetClipPlanes(1.0f, 100.0f);
  scene->AddCamera(new camera_c("eye"));
  for (auto* o : {Cube("a", vector3_c(-2, 0, 10)), Cube("b", vector3_c(2, 1, 12)), Cube("c", vector3_c(0, -2, 30)),
                  Cube("glass", vector3_c(1, 2, 15), true), Cube("parent", vector3_c(-4, 0, 14)),
                  Cube("child", vector3_c(2, 0, 0)), Cube("driven", vector3_c(0, 3, 16)),
                  Cube("carried", vector3_c(0, 0, 0))})
    scene->AddObject(o);
  // Both objects are in the scene before they are linked, because Named searches the scene. The
  // child's own position is (2, 0, 0), so with the parent at (-4, 0, 14) it stands at (-2, 0, 14),
  // and it moves when a step moves only the parent.
  Named(*scene, "child")->SetParent(Named(*scene, "parent"));
  auto* ramp = new envelope_c("x");
  ramp->SetKeyCount(2);
  ramp->GetKey(0).shape = envelope_shape_linear;
  ramp->GetKey(1) = {8.0f, 4.0f, envelope_shape_linear};
  EXPECT_NE(Named(*scene, "driven")->AddChannelById(ramp, k_channel_position_x), nullptr);
  Named(*scene, "carried")->SetMotionController(new stepping_motion_c);
  // Runs the channel and the controller at time 0 before the first step, so each scene starts from
  // the same animated state.
  scene->Process(0.0f, true);
  for (size_t i = 0; i < _steps; ++i) k_steps[i](*scene);
  return scene;
}

// What a frame's collection leaves for drawing, by object name: the lists in order, and per object both matrices,
// the clip mask and the box the depth key reads, as bytes.
std::map<std::string, std::string> Collected(const scene_c& _scene) {
  // An object that is not visible gets no entry, and a list with nothing in it gets none either,
  // since the key is made when the first name is appended. The frame test relies on this to find
  // culled objects. Names must be unique in the scene, or a later object would overwrite an
  // earlier one.
  std::map<std::string, std::string> out;
  // Takes an explicit length because matrices and boxes contain zero bytes. Comparing bytes is
  // stricter than comparing floats: 0.0 and -0.0 count as different.
  const auto bytes = [](const void* _p, size_t _n) { return std::string(static_cast<const char*>(_p), _n); };
  for (int list = 0; list < 4; ++list)
    for (const null_object_c* o : _scene.GetRenderList(list)) out["list " + std::to_string(list)] += o->GetName().GetData() + std::string(" ");
  for (const null_object_c* o : _scene.GetVisibleObjects()) {
    const uint32_t clip = o->GetClipMask();
    out[o->GetName().GetData()] = bytes(&o->GetViewMatrix(), sizeof(matrix4x3_c)) +
                                  bytes(&o->GetViewProjection(), sizeof(matrix4x4_c)) + bytes(&clip, 4) +
                                  bytes(&o->GetBoundingBox(), sizeof(bounding_box_c));
  }
  return out;
}


TEST(GeomObject, RecordSavedBeforePrepareReadsBackToTheSameBytes) {
  detail_level_c level(2);
  geom_object_c* ship = MakeShip();
  const std::vector<uint8_t> first = SaveBytes(*ship);
  // The record starts with three little-endian 32-bit words: tag, version, and the length of what
  // follows. The length leaves out these 12 bytes, hence the size minus 12 below. The check comes
  // first because those reads need the 12 bytes to be there.
  ASSERT_GE(first.size(), 12u);
  EXPECT_EQ(GetLe32(first.data()), RecordTag("GEOM"));
  EXPECT_EQ(GetLe32(first.data() + 4), 8u);
  EXPECT_EQ(GetLe32(first.data() + 8), first.size() - 12);

  ifs_file_c in(first.data(), uint32_t(first.size()));
  geom_object_c* loaded = geom_object_c::Load(in, nullptr);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(in.GetPosition(), first.size());
  // This one comparison covers whatever the format stores. The checks after it catch what equal
  // bytes could hide, such as links that point at the wrong element in memory.
  EXPECT_EQ(SaveBytes(*loaded), first);

  EXPECT_STREQ(loaded->GetName().GetData(), "ship");
  ASSERT_EQ(loaded->GetMeshCount(), 2u);
  ASSERT_EQ(loaded->GetSurfaceCount(), 3u);
  ASSERT_EQ(loaded->GetBoneCount(), 3u);
  EXPECT_EQ(loaded->GetCurrentMesh(), loaded->GetMeshByIndex(0));
  EXPECT_EQ(loaded->GetMeshByIndex(0)->GetLodDistance(), 50.0f);
  EXPECT_EQ(loaded->GetMeshByIndex(1)->GetLodDistance(), 200.0f);
  EXPECT_EQ(loaded->GetShadowDepth(), 40.0f);
  // The local box spans both meshes, not just the current one: the -4 comes from the far mesh, and
  // the 3 from the second part of the near mesh.
  EXPECT_EQ(loaded->GetLocalBox().GetMin().z, -4.0f);
  EXPECT_EQ(loaded->GetLocalBox().GetMax().y, 3.0f);
  EXPECT_NE(dynamic_cast<shader_c*>(loaded->GetSurfaceByIndex(2)), nullptr);
  EXPECT_EQ(loaded->GetMeshByIndex(0)->GetSurface(0), loaded->GetSurfaceByIndex(0));
  EXPECT_EQ(loaded->GetMeshByIndex(0)->GetSurface(1), loaded->GetSurfaceByIndex(2));
  EXPECT_EQ(loaded->GetMeshByIndex(1)->GetSurface(0), loaded->GetSurfaceByIndex(1));
  EXPECT_EQ(loaded->GetBoneByIndex(0)->GetParent(), loaded->GetBoneByIndex(1));
  EXPECT_EQ(loaded->GetBoneByIndex(1)->GetParent(), loaded->GetBoneByIndex(2));
  EXPECT_EQ(loaded->GetBoneByIndex(2)->GetRestLength(), 2.5f);
  // The bones were stored child first and keep that index order. The update order is separate and
  // puts parents first: shoulder, arm, hand, which is index 2, 1, 0.
  loaded->UpdateBoneOrder();
  const std::vector<bone_c*> order = {loaded->GetBoneByIndex(2), loaded->GetBoneByIndex(1), loaded->GetBoneByIndex(0)};
  EXPECT_EQ(loaded->GetBoneOrder(), order);
  delete loaded;
  delete ship;
}

TEST(GeomObject, SurfaceSlotsPastThePartCountSurviveSaveAndLoad) {
  geom_object_c object("object", nullptr);
  mesh_c* mesh = object.AddMesh(MakeMesh("one part", {k_triangle}, 0));
  surface_c* a = object.AddSurface(new material_c("a", nullptr));
  surface_c* b = object.AddSurface(new material_c("b", nullptr));
  mesh->SetSurface(0, a);
  // The mesh has one part, so slot 2 is past its end. Setting it stretches the slots to three and
  // leaves slot 1 empty, and the loaded mesh must have the same gap, not close it up.
  mesh->SetSurface(2, b);
  const std::vector<uint8_t> saved = SaveBytes(object);
  ifs_file_c in(saved.data(), uint32_t(saved.size()));
  std::unique_ptr<null_object_c> loaded(LoadObject(in, nullptr));
  geom_object_c* geom = dynamic_cast<geom_object_c*>(loaded.get());
  ASSERT_NE(geom, nullptr);
  const mesh_c* m = geom->GetMeshByIndex(0);
  ASSERT_EQ(m->GetSurfaceCount(), 3u);
  EXPECT_EQ(m->GetSurface(0), geom->GetSurfaceByIndex(0));
  EXPECT_EQ(m->GetSurface(1), nullptr);
  EXPECT_EQ(m->GetSurface(2), geom->GetSurfaceByIndex(1));
  EXPECT_EQ(SaveBytes(*geom), saved);
}

TEST(GeomObject, CloneRelinksEverythingToTheCopy) {
  geom_object_c* ship = MakeShip();
  ship->AddMesh(MakeMesh("farthest", {k_triangle}, 900));
  // Index 2 is chosen because the first mesh added becomes current by itself. With the first mesh
  // current, a clone that merely fell back to that default would pass unnoticed.
  ship->SetCurrentMesh(ship->GetMeshByIndex(2));
  geom_object_c* clone = ship->Clone();

  ASSERT_EQ(clone->GetMeshCount(), 3u);
  EXPECT_EQ(clone->GetCurrentMesh(), clone->GetMeshByIndex(2));
  for (uint32_t m = 0; m < clone->GetMeshCount(); ++m) {
    mesh_c* mesh = clone->GetMeshByIndex(m);
    EXPECT_EQ(mesh->GetOwner(), clone);
    ASSERT_EQ(mesh->GetSurfaceCount(), ship->GetMeshByIndex(m)->GetSurfaceCount());
    for (uint32_t i = 0; i < mesh->GetSurfaceCount(); ++i) {
      const surface_c* source = ship->GetMeshByIndex(m)->GetSurface(int(i));
      surface_c* s = mesh->GetSurface(int(i));
      EXPECT_EQ(s == nullptr, source == nullptr);
      if (!s) continue;
      EXPECT_EQ(s->GetOwner(), clone);
      // The copy has surfaces of its own, so pointers cannot be compared directly. Instead the
      // source's surface is turned into an index, and the clone's surface at that index must be
      // the one in the slot. For example, slot 1 of the near mesh holds surface 2 in both.
      EXPECT_EQ(s, clone->GetSurfaceByIndex(uint32_t(ship->GetSurfaceIndex(source))));
    }
  }
  for (uint32_t b = 0; b < 3; ++b) EXPECT_EQ(clone->GetBoneByIndex(b)->GetAggregate(), clone);
  EXPECT_EQ(clone->GetBoneByIndex(0)->GetParent(), clone->GetBoneByIndex(1));
  EXPECT_EQ(clone->GetBoneByIndex(1)->GetParent(), clone->GetBoneByIndex(2));
  EXPECT_EQ(clone->GetBoneByIndex(2)->GetParent(), nullptr);
  // The copy stores exactly what the source stores.
  EXPECT_EQ(SaveBytes(*clone), SaveBytes(*ship));

  // Deleting the source leaves the copy whole.
  delete ship;
  // Saving walks the clone after the source is gone, so a link still pointing into the source
  // would be followed here. More than 12 bytes means that a body was written after the header.
  EXPECT_EQ(SaveBytes(*clone).size() > 12, true);
  delete clone;
}

TEST(GeomObject, LoadObjectGoesOnAfterAGeomOfAnotherVersion) {
  ofs_file_c stale;
  stale << 1u << 2u;
  ofs_file_c stream;
  // Version 7 stands for a record the reader, which writes version 8, does not take. Its body is 8
  // arbitrary bytes, so the reader can reach the next record only by using the stored length.
  WriteRecord(stream, RecordTag("GEOM"), 7, stale);
  std::vector<uint8_t> bytes = Bytes(stream);
  null_object_c marker("marker");
  const std::vector<uint8_t> null_record = SaveBytes(marker);
  bytes.insert(bytes.end(), null_record.begin(), null_record.end());

  ifs_file_c in(bytes.data(), uint32_t(bytes.size()));
  testing::internal::CaptureStdout();
  // The skipped record does not end the call or return null: LoadObject goes on to the next record
  // and returns that object. The position check below shows that both records were consumed.
  null_object_c* object = LoadObject(in, nullptr);
  EXPECT_TRUE(IsOneInvalidVersionLine(testing::internal::GetCapturedStdout()));
  ASSERT_NE(object, nullptr);
  EXPECT_STREQ(object->GetClassName(), "null_object_c");
  EXPECT_STREQ(object->GetName().GetData(), "marker");
  EXPECT_EQ(in.GetPosition(), bytes.size());
  delete object;

  // A GEOM record of the right version comes back from LoadObject as a geometry object.
  geom_object_c* ship = MakeShip();
  const std::vector<uint8_t> geom = SaveBytes(*ship);
  ifs_file_c geom_in(geom.data(), uint32_t(geom.size()));
  null_object_c* loaded = LoadObject(geom_in, nullptr);
  ASSERT_NE(dynamic_cast<geom_object_c*>(loaded), nullptr);
  delete loaded;
  delete ship;
}

TEST(GeomObject, BodyReaderSkipsStaleChildrenAndEntriesThatNameNothing) {
  material_c material("paint", nullptr);
  mesh_c* mesh = MakeMesh("body", {k_triangle}, 0);
  bone_c bone("bone");
  geom_object_c source("source", nullptr);

  // The body is put together by hand because Save would not write faulty entries. The order is
  // fixed: the base object's body, the box, the shadow depth, then tagged children and links in
  // sequence.
  ofs_file_c body;
  source.SaveNullBody(body);
  body << bounding_box_c(vector3_c(0, 0, 0), vector3_c(1, 1, 1)) << 7.0f;
  // A mesh of another version, then a material: the material must still be read as a surface.
  body << RecordTag("MESH") << 5u << ofs_file_c();
  material.Save(body);
  mesh->Save(body);
  // An entry is a tag and a block, without the version word that the child records carry. The
  // array reference of five accepts just four-letter tags plus their terminator, so a tag of the
  // wrong length does not compile.
  auto entry = [&body](const char(&_tag)[5], std::vector<uint32_t> _values) {
    ofs_file_c block;
    for (uint32_t v : _values) block << v;
    body << RecordTag(_tag) << block;
  };
  // The three values are mesh, slot and surface index. Meshes are counted as they are loaded, so
  // the skipped one takes no number and mesh 0 is the one named "body".
  entry("mtrl", {5, 0, 0});           // no such mesh
  // Slots past the part count are allowed, as the test with slot 2 on a one-part mesh shows, but
  // an index this large must be dropped, not answered by growing the slot list up to it.
  entry("mtrl", {0, 0x7FFFFFFF, 0});  // no such part
  entry("mtrl", {0, 0, 0});
  entry("zzzz", {1, 2, 3});  // unknown entries are skipped
  bone.Save(body);
  entry("prnt", {3, 0});           // no such bone
  entry("prnt", {0, 0xFFFFFFFF});  // no parent

  ofs_file_c stream;
  WriteRecord(stream, RecordTag("GEOM"), 8, body);
  const std::vector<uint8_t> record = Bytes(stream);
  ifs_file_c in(record.data(), uint32_t(record.size()));
  testing::internal::CaptureStdout();
  geom_object_c* object = geom_object_c::Load(in, nullptr);
  // One line in total: the stale mesh is reported, while the entries with bad indices and the
  // unknown tag are passed over silently.
  EXPECT_TRUE(IsOneInvalidVersionLine(testing::internal::GetCapturedStdout()));
  ASSERT_NE(object, nullptr);
  ASSERT_EQ(object->GetSurfaceCount(), 1u);
  ASSERT_EQ(object->GetMeshCount(), 1u);
  ASSERT_EQ(object->GetBoneCount(), 1u);
  EXPECT_EQ(object->GetMeshByIndex(0)->GetSurfaceCount(), 1u);
  EXPECT_EQ(object->GetMeshByIndex(0)->GetSurface(0), object->GetSurfaceByIndex(0));
  EXPECT_EQ(object->GetBoneByIndex(0)->GetParent(), nullptr);
  EXPECT_EQ(object->GetShadowDepth(), 7.0f);
  EXPECT_EQ(object->GetRenderBox().GetMax().x, 1.0f);
  EXPECT_EQ(object->GetFlags(k_geom_dirty_all), uint32_t(k_geom_dirty_all));

  // Reading a body again first empties the object.
  ifs_file_c again(record.data(), uint32_t(record.size()));
  testing::internal::CaptureStdout();
  // ReadBody expects the stream to stand at the length word, so the tag and version have to be
  // read off first. Without the emptying, the counts below would come out as 2.
  uint32_t tag = 0, version = 0;
  again >> tag >> version;
  object->ReadBody(again);
  // The stale mesh is reported a second time; fetching the text ends the capture and drops it.
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(object->GetSurfaceCount(), 1u);
  EXPECT_EQ(object->GetMeshCount(), 1u);
  delete object;
  delete mesh;
}

TEST(GeomObject, LevelOfDetailTable) {
  struct lod_case_t {
    float distance;
    int chosen;  // mesh index, -1 for none
  };
  // The mesh chosen is the one with the smallest positive distance that is not below the one asked
  // for. With distances 10, 50, 200, 50 and 0, asking for 30 gives 50, and of the two equal meshes
  // the first, index 1. A distance equal to the limit still counts, 10.5 moves on from 10 to 50,
  // and 250 is beyond the last, which leaves no current mesh. Mesh 4, with distance 0, is never
  // chosen.
  const lod_case_t cases[] = {{30, 1}, {50, 1}, {250, -1}, {5, 0}, {10, 0}, {10.5f, 1}, {200, 2}, {0, 0}};
  geom_object_c object("object", nullptr);
  for (float lod : {10.0f, 50.0f, 200.0f, 50.0f, 0.0f}) object.AddMesh(MakeMesh("lod", {k_triangle}, lod));
  for (const lod_case_t& c : cases) {
    // Starts each case from a mesh that the selection cannot pick, so a call that did nothing
    // would give 4 and fail.
    object.SetCurrentMesh(object.GetMeshByIndex(4));
    object.SelectLod(c.distance);
    EXPECT_EQ(object.GetMeshIndex(object.GetCurrentMesh()), c.chosen) << c.distance;
  }

  // Without positive LOD distances the current mesh never changes.
  geom_object_c flat("flat", nullptr);
  flat.AddMesh(MakeMesh("a", {k_triangle}, 0));
  flat.AddMesh(MakeMesh("b", {k_triangle}, 0));
  flat.SetCurrentMesh(flat.GetMeshByIndex(1));
  for (float d : {0.0f, 30.0f, 1e30f}) {
    flat.SelectLod(d);
    EXPECT_EQ(flat.GetCurrentMesh(), flat.GetMeshByIndex(1));
  }
}

TEST(GeomObject, ElementsBelongToOneObjectAndDetachThemselves) {
  geom_object_c object("object", nullptr);
  geom_object_c other("other", nullptr);
  EXPECT_EQ(object.GetFlags(), 279u);
  EXPECT_EQ(object.GetShadowDepth(), FLT_MAX);
  EXPECT_EQ(object.AddMesh(nullptr), nullptr);

  mesh_c* a = object.AddMesh(MakeMesh("a", {k_triangle, k_triangle}, 0));
  EXPECT_EQ(object.GetFlags(k_geom_dirty_all), 0x182000u);
  mesh_c* b = object.AddMesh(MakeMesh("b", {k_triangle}, 0));
  EXPECT_EQ(object.GetCurrentMesh(), a);
  // A mesh that has an owner is refused by another object and also by its own, so it cannot be
  // listed twice. A refusal returns null and leaves ownership as it was.
  EXPECT_EQ(other.AddMesh(a), nullptr);
  EXPECT_EQ(object.AddMesh(a), nullptr);

  surface_c* shared = object.AddSurface(new material_c("shared", nullptr));
  EXPECT_EQ(other.AddSurface(shared), nullptr);
  a->SetSurface(1, shared);
  b->SetSurface(0, shared);
  material_c foreign("foreign", nullptr);
  b->SetSurface(1, &foreign);  // not the owner's surface: stays empty
  EXPECT_EQ(b->GetSurfaceCount(), 1u);
  EXPECT_EQ(object.RemoveSurface(&foreign), nullptr);
  // Removal hands the surface back to the caller, who must delete it, and clears each mesh slot
  // that held it. Empty slots at the end are dropped as well: mesh a had an empty slot 0 and the
  // shared surface in slot 1, so its count goes from 2 to 0.
  EXPECT_EQ(object.RemoveSurface(shared), shared);
  EXPECT_EQ(a->GetSurfaceCount(), 0u);
  EXPECT_EQ(b->GetSurfaceCount(), 0u);
  EXPECT_EQ(shared->GetOwner(), nullptr);
  delete shared;

  // Removing the current mesh leaves none current, even with another mesh left.
  object.ClearFlags(k_geom_dirty_all);
  EXPECT_EQ(other.RemoveMesh(a), nullptr);
  EXPECT_EQ(object.RemoveMesh(a), a);
  EXPECT_EQ(object.GetCurrentMesh(), nullptr);
  EXPECT_EQ(a->GetOwner(), nullptr);
  EXPECT_EQ(object.GetFlags(k_geom_dirty_all), 0x182000u);
  delete a;
  object.SetCurrentMesh(b);
  // Deleting a mesh that is still owned takes it out of its object first, so neither the list nor
  // the current mesh keeps a dangling pointer.
  delete b;
  EXPECT_EQ(object.GetMeshCount(), 0u);
  EXPECT_EQ(object.GetCurrentMesh(), nullptr);

  // Removing a bone unlinks it and every link to it.
  bone_c* parent = object.AddBone(new bone_c("parent"));
  bone_c* child = object.AddBone(new bone_c("child"));
  child->SetParent(parent);
  child->SetTarget(parent);
  EXPECT_EQ(other.AddBone(child), nullptr);
  EXPECT_EQ(object.RemoveBone(parent), parent);
  EXPECT_EQ(child->GetParent(), nullptr);
  EXPECT_EQ(child->GetTarget(), nullptr);
  EXPECT_EQ(parent->GetAggregate(), nullptr);
  EXPECT_EQ(object.GetBoneIndex(parent), -1);
  // The index -1 for "not found" becomes the largest unsigned value here, which is out of range
  // and gives null, so a failed lookup can be passed on.
  EXPECT_EQ(object.GetBoneByIndex(uint32_t(-1)), nullptr);
  delete parent;
}

TEST(GeomObject, BoneOrderAndBlendMatrices) {
  geom_object_c object("object", nullptr);
  bone_c* child = object.AddBone(new bone_c("child"));
  bone_c* parent = object.AddBone(new bone_c("parent"));
  bone_c* grandparent = object.AddBone(new bone_c("grandparent"));
  bone_c* loose = object.AddBone(new bone_c("loose"));
  child->SetParent(parent);
  parent->SetParent(grandparent);
  object.UpdateBoneOrder();
  // Parents must come before their children so that a child's matrix can build on a finished one.
  // Bones without such a link keep their place in the order of adding, which leaves loose last.
  EXPECT_EQ(object.GetBoneOrder(), (std::vector<bone_c*>{grandparent, parent, child, loose}));
  EXPECT_EQ(object.GetFlags(k_geom_dirty_bone_order | k_geom_dirty_bone_list), 0u);

  // Blend ids [0, 7]: slot 0 stays with the object, slot 1 follows the bone of id 7.
  mesh_c* mesh = object.AddMesh(MakeMesh("mesh", {k_triangle}, 0, 1));
  mesh->SetBlendId(1, 7);
  blend_matrices_t matrices;
  // False means that no slot follows a bone, yet the list is still filled, with the object's own
  // matrix in each slot. The entries are pointers into the object and its bones, so they hold only
  // while those live.
  EXPECT_FALSE(object.GetWorldBlendBones(matrices));
  EXPECT_EQ(matrices, (blend_matrices_t{&object.GetMatrix(), &object.GetMatrix()}));
  parent->SetBlendId(7);
  EXPECT_TRUE(object.GetWorldBlendBones(matrices));
  EXPECT_EQ(matrices, (blend_matrices_t{&object.GetMatrix(), &parent->GetSkinMatrix()}));
  EXPECT_TRUE(object.GetBlendBones(matrices));
  EXPECT_EQ(matrices, (blend_matrices_t{&object.GetViewMatrix(), &parent->GetViewSkinMatrix()}));
  // The list still has two entries from the call before, so the check that it is empty shows that
  // it is cleared even when the call returns false.
  object.SetCurrentMesh(nullptr);
  EXPECT_FALSE(object.GetBlendBones(matrices));
  EXPECT_TRUE(matrices.empty());
}

TEST(GeomObject, SkinPointCases) {
  matrix4x3_c m[3];
  for (int i = 0; i < 3; ++i) m[i].MakeTranslation(vector3_c(float(1 << (2 * i)), 0, 0));  // x + 1, 4, 16
  const matrix4x3_c* matrices[3] = {&m[0], &m[1], &m[2]};
  struct skin_case_t {
    uint32_t weight_count;
    float weights[3];
    uint8_t bones[4];
    float x;
  };
  // A count of n weights uses n + 1 bone slots, the last one with the remainder. The start point
  // has x = 0, so x is the weighted sum of the shifts 1, 4 and 16. The last case gives 0.25 x 1 +
  // 0.25 x 4 + 0.25 x 16 + 0.25 x 4 = 6.25.
  const skin_case_t cases[] = {
      {0, {0.9f, 0, 0}, {2, 0, 0, 0}, 16},              // the matrix of slot 0 alone
      {2, {0.5f, 0.25f, 0}, {0, 1, 2, 0}, 5.5f},        // 0.5 x 1 + 0.25 x 4 + 0.25 x 16
      {1, {0.5f, 0, 0}, {200, 1, 0, 0}, 2.5f},          // slot 200 past the three matrices uses matrix 0
      {3, {0.25f, 0.25f, 0.25f}, {0, 1, 2, 1}, 6.25f},  // the fourth slot takes what is left
  };
  for (const skin_case_t& c : cases) {
    blend_weight_t w;
    std::memcpy(w.weights, c.weights, sizeof w.weights);
    std::memcpy(w.bones, c.bones, sizeof w.bones);
    const vector3_c p = SkinPoint(vector3_c(0, 1, 0), w, matrices, 3, c.weight_count);
    EXPECT_FLOAT_EQ(p.x, c.x) << c.weight_count;
    // The matrices move only x, so y stays 1 just when the weights used, remainder included, add
    // up to 1.
    EXPECT_FLOAT_EQ(p.y, 1.0f);
  }
  blend_weight_t w;
  // With no matrices at all the point comes back unmoved.
  EXPECT_EQ(SkinPoint(vector3_c(1, 2, 3), w, matrices, 0, 1).z, 3.0f);
}

// Random poses of three bones over a skinned mesh: the engine's deformed points and render box against the model.
TEST(GeomObject, SkinnedBoundsHoldEveryDeformedVertex) {
  constexpr int k_cases = 60, k_bones = 3, k_slots = 4, k_vertices = 24;
  // The fixed seed gives the same poses on each run, so a failure can be repeated.
  std::mt19937 rng(78);
  auto uniform = [&rng](float _a, float _b) { return std::uniform_real_distribution<float>(_a, _b)(rng); };
  // A flat list of doubles: four counts, then the cases one after another. Floats fit into doubles
  // without loss. The file has no field names, so skin_model.py has to read the values in exactly
  // the order in which they are pushed here.
  std::vector<double> out = {k_cases, k_bones, k_slots, k_vertices};
  auto put = [&out](std::initializer_list<float> _values) { out.insert(out.end(), _values.begin(), _values.end()); };
  auto put_matrix = [&out](const matrix4x3_c& _m) {
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 3; ++j) out.push_back(_m.m[i][j]);
  };

  for (int c = 0; c < k_cases; ++c) {
    const uint32_t weight_count = uint32_t(c % 4);
    aggregate_c holder("holder", nullptr);
    geom_object_c* object = new geom_object_c("object", nullptr);
    holder.AddObject(object);
    object->SetPosition(vector3_c(uniform(-5, 5), uniform(-5, 5), uniform(-5, 5)));
    object->SetRotation(euler_c(uniform(-3, 3), uniform(-1.5f, 1.5f), uniform(-3, 3)));
    object->SetScale(vector3_c(uniform(0.5f, 2), uniform(0.5f, 2), uniform(0.5f, 2)));
    object->UpdateTransform();

    std::vector<vector3_c> points;
    for (int v = 0; v < k_vertices; ++v) points.emplace_back(uniform(-2, 2), uniform(-2, 2), uniform(-2, 2));
    mesh_c* mesh = object->AddMesh(MakeMesh("skin", {points}, 0, weight_count));
    mesh_data_c& part = *mesh->EditGeometry().parts[0];
    // MakePart makes no weight records for a weight count of 0, but the loop further down writes
    // one per vertex in each case.
    part.weights.resize(points.size());
    // Slot 3 names id 5, which no bone has.
    const uint32_t ids[k_slots] = {0, 7, 8, 5};
    for (int s = 1; s < k_slots; ++s) mesh->SetBlendId(s, ids[s]);

    for (int b = 0; b < k_bones; ++b) {
      bone_c* bone = object->AddBone(new bone_c("bone"));
      bone->SetBlendId(uint32_t(7 + b));
      bone->SetRestPosition(vector3_c(uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)));
      bone->SetRestRotation(euler_c(uniform(-3, 3), uniform(-1.5f, 1.5f), uniform(-3, 3)));
      bone->SetPivotRotation(euler_c(uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)));
      bone->SetPosition(vector3_c(uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)));
      bone->SetRotation(euler_c(uniform(-3, 3), uniform(-1.5f, 1.5f), uniform(-3, 3)));
      // The parent is drawn from the bones already added, so no cycle can arise: bone 1 gets bone
      // 0, and bone 2 gets bone 0 or 1. Bone 0 is left out, which also avoids a remainder by zero.
      if (b > 0) bone->SetParent(object->GetBoneByIndex(uint32_t(rng() % b)));
    }
    // Copied before the loop below writes the random weights, so the box cannot depend on them and
    // has to suit whatever weights follow.
    const bounding_box_c box = object->GetBoundingBox();
    blend_matrices_t matrices;
    EXPECT_TRUE(object->GetWorldBlendBones(matrices));
    ASSERT_EQ(matrices.size(), size_t(k_slots));

    put_matrix(object->GetMatrix());
    out.push_back(weight_count);
    for (int b = 0; b < k_bones; ++b) {
      const bone_c* bone = object->GetBoneByIndex(uint32_t(b));
      const vector3_c& rp = bone->GetRestPosition();
      const euler_c& rr = bone->GetRestRotation();
      const euler_c& pr = bone->GetPivotRotation();
      put({rp.x, rp.y, rp.z, rr.heading, rr.pitch, rr.bank, pr.heading, pr.pitch, pr.bank});
      out.push_back(object->GetBoneIndex(dynamic_cast<const bone_c*>(bone->GetParent())));
      out.push_back(bone->GetBlendId());
      put_matrix(bone->GetMatrix());
    }
    for (int s = 0; s < k_slots; ++s) out.push_back(mesh->GetBlendId(s));
    std::vector<vector3_c> skinned;
    for (size_t v = 0; v < points.size(); ++v) {
      blend_weight_t& w = part.weights[v];
      // Weights that add up to at most 1; now and then a slot past the blend ids.
      float left = 1.0f;
      // Each weight is drawn from what the earlier ones left. If the first is 0.6, the second lies
      // between 0 and 0.4, and the remainder for the last bone never turns negative beyond
      // rounding.
      for (uint32_t i = 0; i < 3; ++i) {
        w.weights[i] = i < weight_count ? uniform(0, left) : 0.0f;
        left -= w.weights[i];
      }
      // About one slot in nine becomes 200, past the four matrices, which SkinPoint answers with
      // matrix 0. The others are spread over the four slots, including the one whose id no bone
      // has.
      for (int i = 0; i < 4; ++i) w.bones[i] = uint8_t(rng() % 9 == 0 ? 200 : rng() % k_slots);
      skinned.push_back(SkinPoint(points[v], w, matrices.data(), uint32_t(matrices.size()), weight_count));
      put({points[v].x, points[v].y, points[v].z, w.weights[0], w.weights[1], w.weights[2]});
      for (int i = 0; i < 4; ++i) out.push_back(w.bones[i]);
    }
    put({box.GetMin().x, box.GetMin().y, box.GetMin().z, box.GetMax().x, box.GetMax().y, box.GetMax().z});
    for (const vector3_c& p : skinned) put({p.x, p.y, p.z});
  }

  const std::string path = test_support::ScratchDir() + "/skin.bin";
  std::vector<uint8_t> bytes(out.size() * 8);
  std::memcpy(bytes.data(), out.data(), bytes.size());
  test_support::WriteBytes(path, bytes);
  std::string report;
  EXPECT_EQ(test_support::RunPython(std::string(Z3K_TEST_DIR) + "/skin_model.py", {path}, &report), 0) << report;
  // The model must report the full count, 60 x 24 = 1440 points, so a script that stopped early or
  // read fewer cases would fail even with exit code 0.
  EXPECT_EQ(report, "ok " + std::to_string(k_cases * k_vertices) + "\n");
}

TEST(GeomObject, CollectAsksTheSurfacesForTheirPasses) {
  scene_c scene("scene", nullptr);
  camera_c* camera = scene.AddCamera(new camera_c("camera"));
  scene.SetCurrentCamera(camera);
  camera->SetProjection(640, 480, 1.0f, 1.0f, 1000.0f);
  camera->UpdateTransform();

  geom_object_c object("object", nullptr);
  object.SetPosition(vector3_c(0, 0, 10));
  object.UpdateTransform();
  mesh_c* mesh = object.AddMesh(MakeMesh("mesh", {k_triangle, k_triangle}, 0));
  surface_c* shader = object.AddSurface(new shader_c("dark", effect_ref_c(), nullptr));
  mesh->SetSurface(1, shader);
  // The four lists are passed to each Collect below and are not emptied in between, so the later
  // size checks also count what earlier calls appended.
  object_list_t lists[4];
  // A shader without a resource takes part in no pass.
  EXPECT_FALSE(object.Collect(lists, &scene, 0));
  EXPECT_EQ(object.GetClipMask(), 0u);

  mesh->SetSurface(0, object.AddSurface(new material_c("opaque", nullptr)));
  EXPECT_TRUE(object.Collect(lists, &scene, 0));
  EXPECT_EQ(lists[0], (object_list_t{&object}));
  EXPECT_TRUE(lists[1].empty() && lists[2].empty() && lists[3].empty());
  EXPECT_NE(object.GetClipMask() & k_clip_visible, 0u);

  // Behind the camera: culled, nothing appended.
  object.SetPosition(vector3_c(0, 0, -10));
  object.UpdateTransform();
  EXPECT_FALSE(object.Collect(lists, &scene, 0));
  EXPECT_EQ(lists[0].size(), 1u);
  EXPECT_EQ(object.GetClipMask(), 0u);
  // The caller's "wholly inside" skips the test.
  EXPECT_TRUE(object.Collect(lists, &scene, k_clip_inside));
  EXPECT_EQ(object.GetClipMask(), uint32_t(k_clip_inside));
}

// Asking ahead for what drawing reads follows only the links that are there: an object without a mesh, a mesh
// whose first surface slot is empty, a material with and without maps, and a plain node, at every place of the
// list and with every spacing.
TEST(GeomObject, AskingAheadForDrawingFollowsOnlyTheLinksThatAreThere) {
  std::unique_ptr<geom_object_c> ship(MakeShip());
  geom_object_c bare("bare", nullptr);
  geom_object_c gap("gap", nullptr);
  mesh_c* mesh = gap.AddMesh(MakeMesh("gap", {k_triangle}, 0));
  auto* mapped = new material_c("mapped", nullptr);
  mapped->SetColorMap(2, "paint.png");
  mesh->SetSurface(1, gap.AddSurface(mapped));
  ASSERT_EQ(mesh->GetSurface(0), nullptr);
  null_object_c marker("marker");
  const object_list_t list = {ship.get(), &bare, &gap, &marker};
  // The list has four entries, so a spacing of 5 looks past the end from each position, and 1 and
  // 2 do so near the end. The calls return nothing to compare; the test passes when they finish
  // without following a missing link.
  for (size_t spacing : {size_t(1), size_t(2), size_t(5)})
    for (size_t i = 0; i < list.size(); ++i) {
      PrefetchDrawingAhead(list, i, spacing);
      PrefetchDrawingAhead(list, i, spacing, geom_object_c::PrefetchCollectedLines);
    }
  for (unsigned step = 0; step < 8; ++step)
    for (const null_object_c* object : list) object->PrefetchDrawing(step);
}

// A scene collected frame after frame keeps what did not change; each frame must leave what a scene that never
// collected before leaves after the same steps: moves of objects, of the camera and of a parent, channel and
// controller writes, a new projection, a grown box, objects added and removed, objects leaving and entering the view.
TEST(GeomObject, KeptViewsCollectWhatAFreshFrameCollects) {
  recording_renderer_c renderer;
  renderer.SetResolution(640, 480, 640, 480);
  // Built with no steps and kept for the whole test, with the steps applied one at a time and a
  // frame prepared after each. Anything it wrongly keeps from an earlier frame shows up as a
  // difference from the fresh scene.
  std::unique_ptr<scene_c> kept = StepScene(&renderer, 0);
  kept->Prepare();
  std::set<std::string> culled;
  for (size_t step = 0; step <= std::size(k_steps); ++step) {
    if (step > 0) k_steps[step - 1](*kept);
    kept->Prepare();
    std::unique_ptr<scene_c> fresh = StepScene(&renderer, step);
    fresh->Prepare();
    const std::map<std::string, std::string> want = Collected(*fresh), got = Collected(*kept);
    // Going through the expected entries names the object and step that differ. The size check
    // after the loop catches the opposite case, an entry that the kept scene has and the fresh one
    // lacks.
    for (const auto& entry : want) {
      const auto found = got.find(entry.first);
      EXPECT_TRUE(found != got.end() && found->second == entry.second) << entry.first << " after step " << step;
    }
    EXPECT_EQ(got.size(), want.size()) << "after step " << step;
    // Looks at the objects the fresh scene still holds, so an object counts as culled when it
    // exists but was not collected, not when a step deleted it.
    for (const null_object_c* o : fresh->GetObjects())
      if (!want.count(o->GetName().GetData())) culled.insert(o->GetName().GetData());
  }
  // The steps did take objects out of the view and the lists.
  EXPECT_EQ(culled, (std::set<std::string>{"a", "b", "c", "carried", "child", "driven", "glass", "parent"}));
}

}  // namespace geom_object_test
