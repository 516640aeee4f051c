/*
 * Checks which placed records a game object manager's generator turns into live objects for a
 * camera, and how those objects die, pool and return. Each scene wires a recording set of world
 * systems, a camera and a manager; records go in through Add, ResetGenerator follows, and Process
 * then does the generating frame by frame. One test drives the record tree without a scene, and
 * the last writes random scenes to a text file and compares the generated numbers with those a
 * Python model computes. A global live count and a global throw switch are shared by the tests.
 */
#include "world/gog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <set>
#include <stdexcept>
#include <vector>

#include "error_text.h"
#include "world/class_registry.h"
#include "world/gom.h"
#include "world/param_registry.h"
#include "support.h"
#include "world/testing/recording_world_systems.h"
#include "z3k/camera.h"

namespace gog_test {

const class_id_t k_class = MakeClassId("tgen");
const class_id_t k_near = MakeClassId("near");
const class_id_t k_far = MakeClassId("far");

// Counts constructed objects, including dead ones waiting in the pool, so reuse from the pool
// leaves it unchanged while a fresh construction raises it.
int g_live = 0;
bool g_throw = false;

class generated_c : public basic_game_object_c {
 public:
  generated_c() { ++g_live; }
  ~generated_c() override { --g_live; }
  float init_scale = 0.0f;

 protected:
  // Throws before storing the scale, so a failed init leaves init_scale as it was.
  void OnInitFromParams(const object_init_t* _init) override {
    if (g_throw) throw std::runtime_error("bad");
    init_scale = _init->scale;
  }
};

// The 0 is the generation policy that sends an add to the generator: it files a record and creates
// no object yet.
const class_registry_t& Classes() {
  static const class_registry_t registry = [] {
    class_registry_t r;
    r.RegisterClass(k_class, {CreateGameObject<generated_c>, 0});
    return r;
  }();
  return registry;
}

// The parameter registry is global and outlives every scene, so the guard adds each "dist" only
// once per process.
void SetUpClass() {
  static bool params = false;
  if (params) return;
  params = true;
  GetParamRegistry().GetParams(k_class, k_near)->AddFloat(MakeClassId("dist"), 1000.0f);
  GetParamRegistry().GetParams(k_class, k_far)->AddFloat(MakeClassId("dist"), 5000.0f);
}

// A manager whose generator looks from the origin along +Z with a 90 degree vertical field through a 640 x 480
// target, range 2000.
struct scene_t {
  // Members are built in declaration order, systems first, and destroyed in reverse, so the
  // systems outlive the manager.
  scene_t() : camera("camera"), gom(Classes()) {
    SetUpClass();
    g_throw = false;
    systems.renderer.SetResolution(640, 480, 640, 480);
    camera.SetFieldOfView(float(M_PI / 2));
    camera.SetProjection(640, 480, 1.0f, 1.0f, 2000.0f);
    camera.Update();
    // AddGameObject throws without an octree. This box is tiny because records far outside it,
    // such as one at z 500, are still generated.
    gom.CreateOctree(vector3_c(-1, -1, -1), vector3_c(1, 1, 1), 1);
    gom.SetGeneratorCamera(&camera);
    gom.SetGeneratorRange(2000.0f);
  }
  // Returns the record's number, counted from 1: the manager answers -1, -2 and so on for
  // generated classes, and the sign is dropped here.
  uint32_t Add(const vector3_c& _position, class_id_t _params_id = k_near, float _scale = 1.0f) {
    game_object_desc_t desc;
    desc.class_id = k_class;
    desc.params_id = _params_id;
    desc.position = _position;
    desc.scale = _scale;
    return uint32_t(-gom.AddGameObject(desc, 0));
  }
  generated_c* Generated(uint32_t _number) {
    return static_cast<generated_c*>(gom.GetGenerator().FindGenerated(_number));
  }

  recording_world_systems_c systems;
  camera_c camera;
  gom_c gom;
};

TEST(Gog, GeneratesWhatIsInView) {
  scene_t s;
  const uint32_t ahead = s.Add(vector3_c(0, 0, 500), k_near, 2.5f);
  // Within the generator's range of 2000 but past the 1000 of k_near.
  const uint32_t beyond_dist = s.Add(vector3_c(0, 0, 1500));
  const uint32_t behind = s.Add(vector3_c(0, 0, -10));
  // On the far face of the view's box: inside the frustum and its "dist", but the box query is strict.
  const uint32_t on_face = s.Add(vector3_c(0, 0, 2000), k_far);
  const uint32_t inside_face = s.Add(vector3_c(0, 0, 1999), k_far);
  // At depth 500 the view reaches 500 * 640 / 480, about 667, to each side, so x 1000 is outside
  // it.
  const uint32_t beside = s.Add(vector3_c(1000, 0, 500));
  s.gom.ResetGenerator();
  s.gom.Process(1.0f);
  EXPECT_NE(s.Generated(ahead), nullptr);
  EXPECT_EQ(s.Generated(beyond_dist), nullptr);
  EXPECT_EQ(s.Generated(behind), nullptr);
  EXPECT_EQ(s.Generated(on_face), nullptr);
  EXPECT_NE(s.Generated(inside_face), nullptr);
  EXPECT_EQ(s.Generated(beside), nullptr);
  EXPECT_EQ(g_live, 2);
  // The camera keeps the generator's projection.
  EXPECT_FLOAT_EQ(s.camera.GetHorizontalExtent(), 640.0f / 480.0f);

  generated_c* object = s.Generated(ahead);
  EXPECT_EQ(object->GetGeneratorId(), ahead);
  EXPECT_EQ(object->init_scale, 2.5f);
  EXPECT_EQ(object->GetObjectId(), 0);
  s.gom.Process(2.0f);
  EXPECT_EQ(g_live, 2);
  EXPECT_EQ(s.Generated(ahead), object);

  // Thrown out when dead, then generated again from the pool.
  object->Kill();
  s.gom.Process(3.0f);
  EXPECT_EQ(s.Generated(ahead), nullptr);
  EXPECT_EQ(s.gom.GetPool().GetCount(), 1u);
  // The dead object went to the pool at the end of the previous frame; this one takes it out
  // again, hence the same pointer and an unchanged live count.
  s.gom.Process(4.0f);
  EXPECT_EQ(s.Generated(ahead), object);
  EXPECT_EQ(g_live, 2);

  // Retired: never generated again, but an id still brings it back from the pool, at the scale's magnitude.
  s.gom.RetireGenerated(ahead);
  object->Kill();
  s.gom.Process(5.0f);
  // Two frames are needed: the first throws the dead object out, and only the second could have
  // generated it again.
  s.gom.Process(6.0f);
  EXPECT_EQ(s.Generated(ahead), nullptr);
  EXPECT_EQ(s.gom.GetGameObject(-int32_t(ahead)), object);
  EXPECT_EQ(object->init_scale, 2.5f);
  // Retiring negates the stored scale, 2.5 to -2.5. Records are indexed from 0 and numbers from 1,
  // hence the - 1.
  EXPECT_EQ(s.gom.GetGenerator().GetRecords()[ahead - 1].scale, -2.5f);
  EXPECT_FALSE(object->IsDead());

  // With an empty pool an id brings nothing; numbers outside the records neither.
  EXPECT_EQ(s.gom.GetGameObject(-int32_t(beyond_dist)), nullptr);
  EXPECT_EQ(s.gom.GetGenerator().GetGameObject(0), nullptr);
  // Six records were added, so 7 is the first number past the end.
  EXPECT_EQ(s.gom.GetGameObject(-7), nullptr);
  s.gom.RetireGenerated(7);
}

// Covers both ways to an init: a newly constructed object, then one taken from the pool. Either is
// destroyed when its init throws.
TEST(Gog, ThrowingInitLeavesNothing) {
  scene_t s;
  const uint32_t ahead = s.Add(vector3_c(0, 0, 500));
  s.gom.ResetGenerator();
  g_throw = true;
  EXPECT_NE(ErrorText([&] { s.gom.Process(1.0f); }), "");
  EXPECT_EQ(g_live, 0);
  g_throw = false;
  s.gom.Process(2.0f);
  s.Generated(ahead)->Kill();
  s.gom.Process(3.0f);
  g_throw = true;
  EXPECT_NE(ErrorText([&] { s.gom.Process(4.0f); }), "");
  // The failed init used up the only pooled object, so this lookup runs no init and raises nothing
  // although g_throw is still set.
  EXPECT_EQ(ErrorText([&] { s.gom.GetGameObject(-int32_t(ahead)); }), "");
  EXPECT_EQ(g_live, 0);
  EXPECT_EQ(s.gom.GetPool().GetCount(), 0u);
  // The profiler's blocks stay balanced.
  int depth = 0;
  for (const auto& line : s.systems.blocks) depth += line == "End" ? -1 : 1;
  EXPECT_EQ(depth, 0);
}

// A node keeps up to 16 records and splits at 17, moving them all out of the root. Twenty at one
// point stay in a leaf, since no split could separate them.
TEST(Gog, RecordTreeLeaves) {
  struct {
    int count;
    bool one_point;
    bool leaf;
  } const cases[] = {{16, false, true}, {17, false, false}, {20, true, true}};
  for (const auto& c : cases) {
    gog_c generator;
    for (int i = 0; i < c.count; ++i) {
      game_object_desc_t desc;
      desc.position = c.one_point ? vector3_c(3, 3, 3) : vector3_c(float(i % 3), float(i % 5), float(i));
      generator.AddRecord(desc);
    }
    generator.BuildRecordTree();
    const gog_node_t* root = generator.GetRecordTree();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->count, uint32_t(c.count));
    EXPECT_EQ(root->records.size(), c.leaf ? size_t(c.count) : 0u) << c.count;
    std::vector<uint32_t> found;
    // Every record lies strictly inside a box around them all.
    EXPECT_EQ(generator.GetGameObjects(vector3_c(-1, -1, -1), vector3_c(30, 30, 30), found), c.count);
    EXPECT_EQ(std::set<uint32_t>(found.begin(), found.end()).size(), size_t(c.count));
  }
  gog_c empty;
  empty.BuildRecordTree();
  // Starts with an entry to show that the query empties the vector, even when the tree has no
  // records.
  std::vector<uint32_t> found = {1};
  EXPECT_EQ(empty.GetGameObjects(vector3_c(-1, -1, -1), vector3_c(1, 1, 1), found), 0);
  EXPECT_TRUE(found.empty());
}

TEST(Gog, MatchesFloat64Model) {
  const std::string dir = test_support::ScratchDir();
  std::mt19937 random(20261216);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  std::ofstream cases(dir + "/cases.txt");
  // Nine significant digits bring a 32-bit float back exactly, so the model reads the same values.
  cases.precision(9);
  std::vector<std::set<uint32_t>> generated;
  for (int camera = 0; camera < 4; ++camera) {
    // A fresh scene for each camera restarts the record numbers at 1.
    scene_t s;
    const vector3_c eye(unit(random) * 1000, unit(random) * 1000, unit(random) * 1000);
    s.camera.SetPosition(eye);
    s.camera.SetRotation(euler_c(unit(random) * 3.1f, unit(random) * 1.5f, unit(random) * 3.1f));
    s.camera.SetFieldOfView(1.0f + unit(random) * 0.5f);
    s.camera.SetProjection(640, 480, 1.0f, 1.0f, 2000.0f);
    s.camera.Update();
    const matrix4x3_c& world = s.camera.GetMatrix();
    cases << "camera";
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 3; ++c) cases << ' ' << world.m[r][c];
    cases << ' ' << s.camera.GetZoom() << " 640 480 1 2000\n2000\n";
    for (int i = 0; i < 2000; ++i) {
      // Around the view pyramid, so that many records fall inside and many near its faces.
      const float z = 1000.0f + unit(random) * 1300.0f;
      const float spread = std::fabs(z) * 1.3f;
      // Built in camera space, up to 1.3 times the view's half-width and half-height at that
      // depth, then taken to world space by the camera's matrix.
      const vector3_c p = vector3_c(unit(random) * spread * s.camera.GetHorizontalExtent(),
                                    unit(random) * spread * s.camera.GetVerticalExtent(), z) *
                          world;
      const bool far = i % 3 == 0;
      s.Add(p, far ? k_far : k_near);
      // The distances repeat those of SetUpClass and must change with them.
      cases << p.x << ' ' << p.y << ' ' << p.z << ' ' << (far ? 5000 : 1000) << '\n';
    }
    s.gom.ResetGenerator();
    s.gom.Process(0.0f);
    generated.emplace_back();
    for (uint32_t n = 1; n <= 2000; ++n)
      if (s.Generated(n)) generated.back().insert(n);
  }
  // Flushes the file before the model reads it.
  cases.close();
  ASSERT_EQ(test_support::RunPython(TAVREL_WORLD_TEST_DIR "/gog_model.py", {dir + "/cases.txt", dir + "/out.txt"}), 0);
  std::ifstream model(dir + "/out.txt");
  size_t total = 0;
  for (auto& ours : generated) {
    std::string line;
    std::set<uint32_t> expected, doubtful;
    for (std::set<uint32_t>* target : {&expected, &doubtful}) {
      ASSERT_TRUE(std::getline(model, line));
      // Drops the line's first word, so "word 3 8" yields 3 and 8. A line with no space yields an
      // empty set, where substr at npos would throw.
      std::istringstream words(line.substr(line.find(' ') == std::string::npos ? line.size() : line.find(' ')));
      for (uint32_t n; words >> n;) target->insert(n);
    }
    // Numbers on the second line may be generated or not. They are taken out of our set only, so
    // the model must not list them as expected too.
    for (const uint32_t n : doubtful) ours.erase(n);
    EXPECT_EQ(ours, expected);
    total += expected.size();
  }
  // Enough records in view for the comparison to mean something.
  EXPECT_GT(total, 100u);
}

}  // namespace gog_test
