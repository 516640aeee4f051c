/*
 * Runs game objects against a real Tokamak simulator and checks debris, static bodies and
 * collision models. Box builds meshes in memory, files_t saves them as model files, and
 * physics_level_c gives the objects a simulator and a main scene. The first tests break a model up
 * with SpawnDebris and compare each piece's body with its scene entity, in one case also against
 * impulses computed by a Python script. The last test drives flyer_c and wreck_c objects through
 * RunLevel twice from one seed and compares the recorded frames bit for bit. Objects that own
 * bodies must go before the level, whose destructor destroys the simulator.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "collision_support.h"
#include "core/directory_cache.h"
#include "core/matrix.h"
#include "core/ofs_file.h"
#include "core/random.h"
#include "crt/crt_rand.h"
#include "physics/tokamak.h"
#include "support.h"
#include "vector_check.h"
#include "world/class_registry.h"
#include "world/collision_system.h"
#include "world/game_object.h"
#include "world/gom.h"
#include "world/octree.h"
#include "world/physics_piece.h"
#include "world/resource_registry.h"
#include "world/rigid_motion_controller.h"
#include "world/testing/fixture_level.h"
#include "world/testing/recording_world_systems.h"
#include "z3k/aggregate.h"
#include "z3k/geom_object.h"
#include "z3k/geometry_def.h"
#include "z3k/linked_ptr.h"
#include "z3k/mesh.h"
#include "z3k/mesh_data.h"
#include "z3k/scene.h"

namespace {

using test_support::VectorNear;

// Shared by the simulator and flyer_c::Process, so that bodies and flyers advance by the same
// amount of time per frame.
constexpr float k_step = 1.0f / 60.0f;

// The playing state's physics: a simulator with the level's gravity and material 0, and a real main scene.
class physics_level_c : public fixture_level_c {
 public:
  physics_level_c() {
    // Capacities for the simulator's pools. RunLevel needs at most 15 rigid bodies, from five
    // wrecks of three parts each.
    neSimulatorSizeInfo sizes;
    sizes.rigidBodiesCount = 200;
    sizes.animatedBodiesCount = 200;
    sizes.geometriesCount = 400;
    simulator = neSimulator::CreateSimulator(sizes, nullptr, {0.0f, -9.81f, 0.0f});
    // Friction 1 and restitution 0.1: little bounce is left, which helps a dropped box settle
    // within the steps a test allows.
    simulator->SetMaterial(0, 1.0f, 0.1f);
  }
  // Locals declared after the level are destroyed before it, so objects release their bodies while
  // the simulator still exists. Keep that declaration order in the tests.
  ~physics_level_c() override {
    neSimulator::DestroySimulator(simulator);
    simulator = nullptr;
  }
  scene_c* GetMainScene() override { return &scene; }
  void AddToMainScene(null_object_c* _object) override { scene.AddObject(_object); }
  void RemoveFromMainScene(null_object_c* _object) override { scene.RemoveObject(_object); }
  gom_c* GetObjectManager() override { return manager; }
  collision_system_c* GetCollisionSystem() override { return collisions; }

  scene_c scene{"game_main_scene", nullptr};
  // Borrowed pointers that stay null unless a test sets them; RunLevel points both at its own
  // locals before it creates any object.
  gom_c* manager = nullptr;
  collision_system_c* collisions = nullptr;
};

// Lets a test choose what GetModel returns; MakeCollisionModel falls back on that model when it
// gets no source.
class physics_object_c : public game_object_c {
 public:
  null_object_c* GetModel() override { return model; }
  null_object_c* model = nullptr;
  using game_object_c::debris_pieces_;
};

// A box mesh from _min to _max in the object's own space.
geom_object_c* Box(const char* _name, const vector3_c& _min, const vector3_c& _max) {
  auto* data = new mesh_data_c(k_triangle_list);
  const bounding_box_c box(_min, _max);
  // The index list treats a corner's number as three bits, one for each axis: 0 to 3 form one face
  // and 4 to 7 the opposite one. Twelve triangles, two to a face, close the box, so another corner
  // order would tear it.
  for (int i = 0; i < 8; ++i) data->points.push_back(box.GetCorner(i));
  data->indices = {0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4,
                   2, 6, 7, 2, 7, 3, 0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5};
  geometry_def_c geometry(_name);
  geometry.vertex_format = vertex_format_t(1, 0, 0, 0, 0, 0);
  // The linked pointer takes over the raw mesh data allocated above.
  geometry.parts.push_back(linked_ptr_c<mesh_data_c>(data));
  auto* object = new geom_object_c(_name, nullptr);
  object->AddMesh(new mesh_c(_name, geometry, nullptr, false, false));
  return object;
}

// Model files in a scratch folder made the file layer's current directory.
struct files_t {
  // Members are built in declaration order, so dir must stay declared before cache, whose path is
  // made from it.
  files_t() : dir(test_support::ScratchDir()), cache(file_path_c((dir + "/x.z3k").c_str())) {}
  static void Save(const char* _name, null_object_c* _object) {
    // Takes ownership: the object is deleted on return, so callers pass a fresh one and must not
    // use it afterwards.
    std::unique_ptr<null_object_c> owned(_object);
    // A bare file name lands in the current directory, so a files_t has to be alive when Save is
    // called.
    ofs_file_c file(_name);
    owned->Save(file);
    file.Close();
  }
  // "ground.z3k": one 100 x 1 x 100 box topped at y = 0.
  static void SaveGround() {
    auto* ground = new aggregate_c("ground", nullptr);
    ground->AddObject(Box("slab", vector3_c(-50, -1, -50), vector3_c(50, 0, 50)));
    Save("ground.z3k", ground);
  }
  std::string dir;
  directory_cache_c cache;
};

vector3_c FromKit(const neV3& _v) { return vector3_c(_v.x, _v.y, _v.z); }

// The entity's matrix puts its local centre on the body's centre and turns it as the body.
void ExpectEntityOnBody(const physics_piece_t& _piece) {
  const matrix4x3_c& m = _piece.entity->GetMatrix();
  // Points are row vectors, so the product turns the centre by rows 0 to 2 and then adds row 3.
  // The entity's matrix must be up to date, which means the scene's UpdateAll has to run after the
  // piece's Update.
  EXPECT_TRUE(VectorNear(_piece.local_centre * m, FromKit(_piece.body->GetPos()), 1e-4f)) << "centre";
  const neM3 r = _piece.body->GetRotation();
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(VectorNear(vector3_c(m.m[i][0], m.m[i][1], m.m[i][2]), FromKit(r.rows[i]), 1e-5f)) << "axis";
}

TEST(GameObjectPhysicsTest, DebrisComesToRestOnTheStaticBoxesAndFallsFreelyBesideThem) {
  recording_world_systems_c systems;
  physics_level_c level;
  files_t files;
  files_t::SaveGround();
  // The root of this file is a bare geometry object, not an aggregate, which is the case
  // CreateStaticPhysics is expected to pass over without adding a body.
  files_t::Save("loose.z3k", Box("loose", vector3_c(-1, -1, -1), vector3_c(1, 1, 1)));
  physics_object_c building;
  building.CreateStaticPhysics("loose.z3k");  // no aggregate: no static physics
  EXPECT_EQ(level.simulator->GetAnimatedBodyCount(), 0);
  building.CreateStaticPhysics("ground.z3k");
  EXPECT_EQ(level.simulator->GetAnimatedBodyCount(), 1);

  auto* model = new aggregate_c("wreck", nullptr);
  geom_object_c* resting = Box("resting", vector3_c(-0.5f, -1, -0.5f), vector3_c(0.5f, 1, 0.5f));
  // The box is 2 high, so its underside starts at y = 9 above ground topped at 0. Free fall over 9
  // units takes about 1.4 seconds, or some 81 steps, leaving most of the 600 steps for settling.
  resting->SetPosition(vector3_c(0, 10, 0));
  geom_object_c* falling = Box("falling", vector3_c(-0.5f, -1, -0.5f), vector3_c(0.5f, 1, 0.5f));
  // The slab ends at x = 50, so this box meets no ground on its way down.
  falling->SetPosition(vector3_c(300, 10, 0));  // nothing below
  model->AddObject(resting);
  model->AddObject(falling);
  level.AddToMainScene(model);
  building.SpawnDebris(model, 1.0f, vector3_c(0, 0, 0));
  // Asserted rather than expected, because the next two lines index the list.
  ASSERT_EQ(building.GetDebrisPieces().size(), 2u);
  const physics_piece_t& rest = *building.GetDebrisPieces()[0];
  const physics_piece_t& fall = *building.GetDebrisPieces()[1];
  EXPECT_EQ(rest.entity, resting);
  // The 1.0 given to SpawnDebris comes back as the mass. The next test passes 0 and gets 40 times
  // the box volume, which would be 80 for this box of 1 x 2 x 1.
  EXPECT_EQ(rest.body->GetMass(), 1.0f);
  EXPECT_EQ(resting->GetAggregate(), &level.scene);
  EXPECT_EQ(level.scene.GetObjectCount(), 2u);  // the parts, not the shell
  // Both flags are asked for and just the drawn one comes back: debris is rendered but left out of
  // ray tests.
  EXPECT_EQ(resting->GetFlags(k_render_drawn | k_render_ray_test), uint32_t(k_render_drawn));

  // The order matters: Advance moves the bodies, Update carries each pose over to the entity, and
  // UpdateAll brings the matrices read by ExpectEntityOnBody up to date.
  for (int step = 1; step <= 600; ++step) {
    level.simulator->Advance(k_step, 1);
    for (physics_piece_t* piece : building.GetDebrisPieces()) piece->Update();
    level.scene.UpdateAll();
    // A free body falls g dt^2 n (n + 1) / 2 after n fixed steps.
    if (step == 60) {
      // With n = 60 the sum is 60 * 61 / 2 = 1830 and dt^2 is 1 / 3600, so the drop is about
      // 4.987. The continuous formula would give 4.905, far outside the tolerance.
      EXPECT_NEAR(10.0f - fall.body->GetPos().y, 9.81 * 1830.0 / 3600.0, 1e-4);
    }
  }
  // The centre of a box 2 high standing on y = 0 is at y = 1. Being idle as well shows that it has
  // settled, not just passed through that height.
  EXPECT_NEAR(rest.body->GetPos().y, 1.0f, 0.01f);
  EXPECT_TRUE(rest.body->IsIdle());
  ExpectEntityOnBody(rest);
  ExpectEntityOnBody(fall);
}

TEST(GameObjectPhysicsTest, ThreePartsBecomeThrownPiecesAtTheirWorldPosesAndGoWithTheObject) {
  recording_world_systems_c systems;
  physics_level_c level;
  systems.resources.SetMode(0);
  // The model is a pooled copy: once broken up it is deleted, never given back.
  auto* prototype = new aggregate_c("wreck", nullptr);
  // None of the boxes is centred on its own origin, so a mix-up of entity origin and body centre
  // shows. The first has its centre at (2, 1, 1), the third at (0.25, 0, -2).
  const vector3_c lows[3] = {{1, 0, 0}, {-2, 1, 0.5f}, {0, -1, -3}};
  const vector3_c highs[3] = {{3, 2, 2}, {-1, 2, 1.5f}, {0.5f, 1, -1}};
  const char* names[3] = {"left", "right", "tail"};
  for (int i = 0; i < 3; ++i) {
    geom_object_c* part = Box(names[i], lows[i], highs[i]);
    part->SetPosition(vector3_c(float(i), 0.5f * float(i), -1.0f));
    // Each part gets a different turn, and the model is turned as well below, so the world poses
    // cannot be had by adding positions.
    part->SetRotation(euler_c(0.3f * float(i + 1), 0.1f, -0.2f * float(i)));
    prototype->AddObject(part);
  }
  auto* flap = new null_object_c("flap");  // hangs on the tail and goes with it
  flap->SetPosition(vector3_c(0, 0, -2));
  prototype->AddObject(flap);
  flap->SetParent(prototype->GetObject(2));
  prototype->AddObject(new null_object_c("marker"));  // not geometry: stays with the shell
  prototype->AddObject(new geom_object_c("empty", nullptr));  // no bounds: a piece without a body
  systems.resources.Add("wreck.z3k", prototype);
  // The lookups by index below rely on the copy keeping the prototype's order: 0 to 2 are the
  // parts and 3 is the flap.
  aggregate_c* model = systems.GetAggregate("wreck.z3k", true);
  ASSERT_NE(model, nullptr);
  model->SetPosition(vector3_c(10, 20, 30));
  model->SetRotation(euler_c(1.0f, 0.2f, 0.0f));
  level.AddToMainScene(model);
  // Brings the matrices up to date with the pose just set, since the loop below records them as
  // the world poses to be kept.
  UpdateEntityTree(model);
  std::vector<geom_object_c*> parts;
  std::vector<matrix4x3_c> before;
  for (int i = 0; i < 3; ++i) {
    parts.push_back(static_cast<geom_object_c*>(model->GetObject(uint32_t(i))));
    before.push_back(parts.back()->GetMatrix());
  }
  // Fetched now because SpawnDebris deletes the model, after which its objects can no longer be
  // looked up through it.
  null_object_c* copied_flap = model->GetObject(3);
  const vector3_c flap_before = copied_flap->GetMatrix().GetTranslation();

  // Held by pointer so that the test can destroy it early and count what remains in the simulator
  // and the scene.
  auto object = std::make_unique<physics_object_c>();
  const uint32_t seed = 4242;
  // Seeded right before SpawnDebris and after the object is built: the Python model starts from
  // the same seed, so a random draw in between would shift the two sequences apart.
  crt_srand(seed);
  object->SpawnDebris(model, 0.0f, vector3_c(0, 0, 0));

  // Three boxes plus the geometry object without a mesh. The flap and the marker give no pieces of
  // their own.
  ASSERT_EQ(object->GetDebrisPieces().size(), 4u);
  EXPECT_EQ(object->GetDebrisPieces()[3]->body, nullptr);
  EXPECT_EQ(level.simulator->GetRigidBodyCount(), 3);
  EXPECT_EQ(systems.resources.FindRecord("wreck.z3k")->taken_copies.size(), 0u);
  EXPECT_EQ(systems.resources.FindRecord("wreck.z3k")->free_copies.size(), 0u);
  EXPECT_EQ(level.scene.GetObjectCount(), 5u);  // the four parts and the flap
  EXPECT_EQ(copied_flap->GetParent(), parts[2]);
  // The flap's matrix depends on its parent, the tail, so the scene is updated before its place is
  // compared with the old one.
  level.scene.UpdateAll();
  EXPECT_TRUE(VectorNear(copied_flap->GetMatrix().GetTranslation(), flap_before, 1e-4f)) << "flap";

  // Arguments in order: the seed, a zero vector like the one given to SpawnDebris, then one body
  // centre per part added by the loop.
  std::vector<std::string> args = {std::to_string(seed), "0,0,0"};
  for (int i = 0; i < 3; ++i) {
    const physics_piece_t& piece = *object->GetDebrisPieces()[size_t(i)];
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(piece.entity, parts[size_t(i)]);
    EXPECT_EQ(parts[size_t(i)]->GetAggregate(), &level.scene);
    EXPECT_TRUE(VectorNear(parts[size_t(i)]->GetPosition(), before[size_t(i)].GetTranslation(), 1e-4f)) << "position";
    // The part has left its model, so its own position and angles must now give the former world
    // pose. Rotations are compared as matrices because different Euler angles can describe the
    // same turn.
    const matrix4x3_c turned(parts[size_t(i)]->GetRotation());
    for (int r = 0; r < 3; ++r)
      EXPECT_TRUE(VectorNear(vector3_c(turned.m[r][0], turned.m[r][1], turned.m[r][2]),
                             vector3_c(before[size_t(i)].m[r][0], before[size_t(i)].m[r][1], before[size_t(i)].m[r][2]),
                             1e-4f))
          << "rotation";
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(parts[size_t(i)]->GetMatrix().m[r][c], before[size_t(i)].m[r][c], 1e-4f);
    // For the first part the size is 2 x 2 x 2, so the expected mass is 40 * 8 = 320; the other
    // two come to 40 and 80.
    const vector3_c size = highs[i] - lows[i];
    EXPECT_NEAR(piece.body->GetMass(), 40.0f * size.x * size.y * size.z, 1e-3f);
    EXPECT_TRUE(VectorNear(piece.local_centre, (lows[i] + highs[i]) * 0.5f, 1e-6f)) << "centre";
    char centre[64];
    // Nine significant digits are enough to read back the same 32-bit float, so the script works
    // from the exact centre. Three such numbers with their commas take at most 47 characters.
    std::snprintf(centre, sizeof centre, "%.9g,%.9g,%.9g", piece.local_centre.x, piece.local_centre.y,
                  piece.local_centre.z);
    args.push_back(centre);
  }
  std::string modelled;
  // Stops the test when the script fails, since there would be no impulses to read.
  ASSERT_EQ(test_support::RunPython(TAVREL_WORLD_TEST_DIR "/debris_model.py", args, &modelled), 0);
  std::istringstream lines(modelled);
  for (int i = 0; i < 3; ++i) {
    const physics_piece_t* piece = object->GetDebrisPieces()[size_t(i)];
    vector3_c expected;
    // One impulse per piece, in piece order. The simulator has not been advanced since
    // SpawnDebris, so gravity has not yet changed the velocities they are compared with.
    lines >> expected.x >> expected.y >> expected.z;
    // The velocity a body gains is impulse / mass.
    const vector3_c impulse = FromKit(piece->body->GetVelocity()) * piece->body->GetMass();
    // The tolerance is a thousandth of the impulse's length but at least 0.001, so small impulses
    // are not held to a limit below rounding error.
    EXPECT_TRUE(VectorNear(impulse, expected, 1e-3f * std::max(1.0f, expected.Length()))) << "impulse";
  }

  // Pieces and bodies go with their object; the parts stay in the main scene.
  object.reset();
  EXPECT_EQ(level.simulator->GetRigidBodyCount(), 0);
  EXPECT_EQ(level.scene.GetObjectCount(), 5u);
}

// Covers the sources of a collision model in turn: the meshes of a given scene, the box of the
// object's own model, and a small default box when neither offers any geometry.
TEST(GameObjectPhysicsTest, CollisionModelOfAScenesMeshesOrOfABox) {
  collision_test::RegisterClasses();
  collision_test::list_space_c space;
  collision_system_c system(&space);
  struct level_c : fixture_level_c {
    collision_system_c* GetCollisionSystem() override { return system; }
    collision_system_c* system = nullptr;
  } level;
  level.system = &system;
  physics_object_c object;
  aggregate_c scene("hull", nullptr);
  scene.AddObject(Box("front", vector3_c(0, 0, 0), vector3_c(1, 1, 1)));
  scene.AddObject(Box("back", vector3_c(2, 0, 0), vector3_c(6, 1, 1)));
  scene.AddObject(new null_object_c("marker"));
  null_object_c empty("empty");
  struct case_t {
    const char* what;
    null_object_c* source;
    null_object_c* model;
    float radius;  // the farthest vertex
    const char* name;
    float ray_x;  // a ray down at this x meets the model
    bool between;  // and one at x = 1.5, between the scene's two boxes
  };
  // The farthest vertex of the hull is (6, 1, 1), hence sqrt(36 + 1 + 1). The default box has
  // corners 0.1 out along each axis, hence sqrt(0.03). A ray at x = 1.5 misses both meshes, which
  // span 0 to 1 and 2 to 6, but meets the single box around them.
  const case_t cases[] = {
      {"scene", &scene, nullptr, std::sqrt(38.0f), "hull", 2.5f, false},
      {"model's box", nullptr, &scene, std::sqrt(38.0f), "", 0.5f, true},
      {"empty model", nullptr, &empty, std::sqrt(0.03f), "", 0.05f, false},
      {"no model", nullptr, nullptr, std::sqrt(0.03f), "", 0.05f, false},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    auto* target = new collision_object_c(&object);
    // Set on each pass, so that no model from the case before is left in the object.
    object.model = c.model;
    object.MakeCollisionModel(c.source, target, 5);
    ASSERT_NE(target->GetModel(), nullptr);
    EXPECT_TRUE(target->GetModel()->IsPrepared());
    EXPECT_NEAR(target->GetRadius(), c.radius, 1e-4f);
    EXPECT_STREQ(target->GetName().GetData(), c.name);
    collision_query_t query;
    query.mode = 3;
    // Starts at y = 5 and points down; a segment of 10 reaches y = -5, through all the boxes. z =
    // 0.05 lies inside the hull and also inside the tiny default box.
    query.ray = ray_t(vector3_c(c.ray_x, 5, 0.05f), vector3_c(0, -1, 0));
    query.segment_max = 10.0f;
    collision_hit_t hit;
    EXPECT_TRUE(target->GetModel()->RayTest(query, &hit));
    query.ray.origin.x = 1.5f;
    EXPECT_EQ(target->GetModel()->RayTest(query, &hit), c.between);
    DestroyCollisionObject(target);
  }
  // Without a collision system there is nothing to build with.
  level.system = nullptr;
  // The target starts without a model and must still have none after the call.
  collision_object_c target(&object);
  object.MakeCollisionModel(&scene, &target, 5);
  EXPECT_EQ(target.GetModel(), nullptr);
}

// Ids under which StandIns registers the test classes; k_user and k_ai both create flyer_c.
const class_id_t k_user = MakeClassId("usrp");
const class_id_t k_ai = MakeClassId("aipl");
const class_id_t k_wreck = MakeClassId("robo");

// A cube flying straight on inside walls that turn it back, bounced by the collision responses.
class flyer_c : public game_object_c {
 public:
  float Process(float) override {
    // The walls stand 25 to either side and 10 above and below y = 12.
    const vector3_c d = GetPosition() - vector3_c(0, 12, 0);
    vector3_c v = velocity_;
    // The sign test turns the cube back just when it is moving outwards. At d.x = 26 with v.x = 5
    // the product is positive and v.x becomes -5; if it is still outside a frame later, the
    // product is negative and it keeps heading inwards.
    if (std::fabs(d.x) > 25.0f && d.x * v.x > 0.0f) v.x = -v.x;
    if (std::fabs(d.y) > 10.0f && d.y * v.y > 0.0f) v.y = -v.y;
    if (std::fabs(d.z) > 25.0f && d.z * v.z > 0.0f) v.z = -v.z;
    SetVelocity(v);
    // Moves by the turned velocity and the fixed step, not by the time passed in.
    SetPosition(GetPosition() + velocity_ * k_step);
    return 0.0f;
  }
  // Passes the full damage on and ignores where and how the hit landed.
  void ApplyDamage(const vector3_c&, float _damage, game_object_c* _attacker, const hit_desc_t&) override {
    TakeDamage(_attacker, _damage);
  }
  // Counts the contact and then runs the base class's response, which does the bouncing off other
  // cubes.
  void OnCollide(game_object_c* _other) override {
    ++contacts;
    game_object_c::OnCollide(_other);
  }
  int contacts = 0;

 protected:
  // The base class initializes first so that the values set here stand. Position and box are
  // stored before the object is handed to the collision system and the octree, both of which the
  // level must already supply.
  void OnInitFromParams(const object_init_t* _init) override {
    game_object_c::OnInitFromParams(_init);
    serial_number_ = int32_t(GetObjectSerialCounter()++);
    mass_ = 1.0f;
    start_energy_ = energy_ = 100.0f;
    StorePosition(_init->position);
    SetBoundingBox(bounding_box_c(vector3_c(-1, -1, -1), vector3_c(1, 1, 1)));
    world_level_c* level = GetWorldLevel();
    collision_object_ = new collision_object_c(this);
    collision_object_->SetModel(collision_test::MakeCube(level->GetCollisionSystem()->GetContext(), 1.0f));
    level->GetCollisionSystem()->AddObject(collision_object_);
    level->GetObjectManager()->GetOctree()->Insert(this, bounding_box_c());
  }
};

// A parked wreck of three parts that breaks into debris once area damage has emptied its energy.
class wreck_c : public game_object_c {
 public:
  null_object_c* GetModel() override { return model_; }
  float Process(float) override {
    // State 0 means destroyed but not yet broken up. Moving on to 1 makes the break-up happen
    // once.
    if (destruction_state_ == 0) {
      SpawnDebris(model_, 0.0f, velocity_);
      // SpawnDebris has deleted the shell, so the pointer must not be kept.
      model_ = nullptr;
      destruction_state_ = 1;
    }
    // Runs before the frame's physics step, so the entities show the poses of the step before.
    // RunLevel records the bodies themselves and is not affected by that lag.
    for (physics_piece_t* piece : debris_pieces_) piece->Update();
    return 0.0f;
  }
  void ApplyDamage(const vector3_c&, float _damage, game_object_c* _attacker, const hit_desc_t&) override {
    TakeDamage(_attacker, _damage);
  }

 protected:
  void OnInitFromParams(const object_init_t* _init) override {
    game_object_c::OnInitFromParams(_init);
    start_energy_ = energy_ = 30.0f;
    StorePosition(_init->position);
    SetBoundingBox(bounding_box_c(vector3_c(-2, -1, -2), vector3_c(2, 1, 2)));
    model_ = new aggregate_c("wreck", nullptr);
    for (int i = 0; i < 3; ++i) {
      // The heights are 0.8, 1.0 and 1.2, so with the mass left to SpawnDebris the parts weigh
      // 38.4, 48 and 57.6 (40 times the volume) and do not all behave alike.
      geom_object_c* part = Box("part", vector3_c(-0.5f, -0.4f, -0.6f), vector3_c(0.5f, 0.4f + 0.2f * float(i), 0.6f));
      part->SetPosition(vector3_c(1.2f * float(i - 1), 0.0f, 0.3f * float(i)));
      part->SetRotation(euler_c(0.4f * float(i), 0.0f, 0.0f));
      model_->AddObject(part);
    }
    model_->SetPosition(GetPosition());
    world_level_c* level = GetWorldLevel();
    level->AddToMainScene(model_);
    level->GetObjectManager()->GetOctree()->Insert(this, bounding_box_c());
  }

 private:
  // Held by the main scene.
  aggregate_c* model_ = nullptr;
};

const class_registry_t& StandIns() {
  // Built on the first call and kept until the program ends, so the reference stays valid for both
  // runs.
  static const class_registry_t registry = [] {
    class_registry_t r;
    r.RegisterClass(k_user, {CreateGameObject<flyer_c>, 2});
    r.RegisterClass(k_ai, {CreateGameObject<flyer_c>, 2});
    r.RegisterClass(k_wreck, {CreateGameObject<wreck_c>, 2});
    return r;
  }();
  return registry;
}

struct run_t {
  // Frames differ in length: each object adds 3 floats and each debris body another 9.
  std::vector<std::vector<float>> frames;  // every object's position, then every debris body's pose
  int contacts = 0;
  size_t pieces = 0;
};

// 600 frames of the playing state's order: objects, the physics step, collisions; an explosion now and then.
run_t RunLevel(uint32_t _seed) {
  run_t run;
  recording_world_systems_c systems;
  physics_level_c level;
  collision_test::RegisterClasses();
  // The order is fixed: the manager needs its octree before the collision system can be built on
  // it, and the level needs both pointers before the first object is added, because flyer_c uses
  // them while initializing.
  gom_c manager(StandIns());
  manager.CreateOctree(vector3_c(-1000, -1000, -1000), vector3_c(1000, 1000, 1000), 4);
  collision_system_c collisions(manager.GetOctree());
  level.manager = &manager;
  level.collisions = &collisions;
  physics_object_c ground;
  // Reads the file that the caller must have saved beforehand in a files_t that is still alive.
  ground.CreateStaticPhysics("ground.z3k");

  // Seeded before the first draw. Start positions, velocities and explosion centres all come from
  // this sequence, so an added or moved draw changes the whole run.
  crt_srand(_seed);
  std::vector<int32_t> ids;
  const auto add = [&](class_id_t _class, const vector3_c& _at) {
    game_object_desc_t desc;
    desc.class_id = _class;
    desc.position = _at;
    // Ids are kept instead of pointers, and the objects are looked up through the manager whenever
    // they are needed.
    ids.push_back(manager.AddGameObject(desc, 0));
    return static_cast<game_object_c*>(manager.GetGameObject(ids.back()));
  };
  for (int i = 0; i < 8; ++i) {
    // C++ does not fix the order in which the three arguments are drawn. Both runs execute the
    // same code and agree, but another build may place the objects differently.
    const vector3_c at(RandomRange(-20, 20), RandomRange(4, 20), RandomRange(-20, 20));
    game_object_c* flyer = add(i == 0 ? k_user : k_ai, at);
    const vector3_c velocity(RandomRange(-12, 12), RandomRange(-3, 3), RandomRange(-12, 12));
    flyer->SetVelocity(velocity);
  }
  // At y = 0.6 the undersides of the parts, 0.4 below their origins, start 0.2 above the ground.
  for (int i = 0; i < 5; ++i) add(k_wreck, vector3_c(RandomRange(-20, 20), 0.6f, RandomRange(-20, 20)));

  float time = 0.0f;
  for (int frame = 0; frame < 600; ++frame) {
    time += k_step;
    level.level_time = time;
    level.frame_time = k_step;
    manager.Process(time);
    level.simulator->Advance(k_step, 1);
    collisions.Update(time);
    // Frames 10, 40 and so on to 580, which makes 20 explosions. They come after the objects have
    // been processed, so a wreck emptied here breaks up in the next frame.
    if (frame % 30 == 10) {
      const vector3_c centre(RandomRange(-20, 20), 0.0f, RandomRange(-20, 20));
      ApplyAreaDamage(centre, nullptr, 12.0f, 25.0f, {});
    }
    std::vector<float> poses;
    for (int32_t id : ids) {
      auto* object = static_cast<game_object_c*>(manager.GetGameObject(id));
      poses.insert(poses.end(), {object->GetPosition().x, object->GetPosition().y, object->GetPosition().z});
      for (const physics_piece_t* piece : object->GetDebrisPieces()) {
        const neV3 p = piece->body->GetPos();
        const neM3 r = piece->body->GetRotation();
        // Rows 0 and 2 are enough, since the middle row of a rotation follows from the other two.
        poses.insert(poses.end(), {p.x, p.y, p.z, r.rows[0].x, r.rows[0].y, r.rows[0].z, r.rows[2].x, r.rows[2].y,
                                   r.rows[2].z});
      }
    }
    run.frames.push_back(std::move(poses));
  }
  for (int32_t id : ids) {
    auto* object = static_cast<game_object_c*>(manager.GetGameObject(id));
    // Wrecks fail the cast and add no contacts; the piece count below takes in every object.
    if (auto* flyer = dynamic_cast<flyer_c*>(object)) run.contacts += flyer->contacts;
    run.pieces += object->GetDebrisPieces().size();
  }
  // The objects leave while the collision system they are registered with still stands.
  manager.RemoveAllGameObjects();
  return run;
}

TEST(GameObjectPhysicsTest, TwoRunsFromOneSeedAreBitIdenticalFrameByFrame) {
  files_t files;
  files_t::SaveGround();
  const run_t first = RunLevel(77);
  const run_t second = RunLevel(77);
  // The runs must have had something to agree on.
  EXPECT_GT(first.contacts, 0);
  // A wreck breaks into three pieces, so six means that at least two of them were destroyed.
  EXPECT_GE(first.pieces, 6u);
  EXPECT_EQ(second.contacts, first.contacts);
  ASSERT_EQ(second.frames.size(), first.frames.size());
  for (size_t f = 0; f < first.frames.size(); ++f) {
    // A difference in length means that a wreck broke up in a different frame. It must be ruled
    // out before memcmp reads both buffers over the same length.
    ASSERT_EQ(second.frames[f].size(), first.frames[f].size()) << "frame " << f;
    // Compares bits, not values: 0.0 and -0.0 count as different, while identical NaNs count as
    // equal.
    ASSERT_EQ(std::memcmp(second.frames[f].data(), first.frames[f].data(), first.frames[f].size() * sizeof(float)), 0)
        << "frame " << f;
  }
}

}  // namespace
