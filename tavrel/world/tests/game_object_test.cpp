/*
 * Checks the parts of a game object that need no simulator: reading parameters from a script,
 * resetting for reuse, telling enemies apart, and placement, lookups and shared counters.
 * probe_object_c opens up the protected fields and, when given a script path, loads that script
 * during initialization, after the base class has reset its values. WriteScript turns a test's
 * text into such a file. Key reading, reuse and enemy checks follow this pattern, while the last
 * test covers the free function that sets animation start times through a tree of entities.
 */
#include "world/game_object.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/matrix.h"
#include "core/script_loader.h"
#include "support.h"
#include "vector_check.h"
#include "z3k/aggregate.h"

namespace game_object_test {

using test_support::VectorEq;

// Reads the script named at construction as its own parameters, keeps every word ReadParam saw and lets the tests
// look at the fields.
class probe_object_c : public game_object_c {
 public:
  // Without a script path, Init runs the base initialization alone.
  explicit probe_object_c(std::string _script = "") : script(std::move(_script)) {}

  // Uses default init data, so what the tests see comes from the script or from the object's own
  // defaults. It may be called again to imitate reuse from a pool.
  void Init() {
    object_init_t init;
    InitFromParams(&init);
  }

  std::string script;
  std::vector<std::string> words;

  using game_object_c::auto_targeting_cosine_;
  using game_object_c::camera_free_params_;
  using game_object_c::camera_offset_;
  using game_object_c::casualty_damage_;
  using game_object_c::casualty_radius_;
  using game_object_c::collision_effects_;
  using game_object_c::collision_sounds_;
  using game_object_c::destruction_state_;
  using game_object_c::energy_;
  using game_object_c::energy_loss_;
  using game_object_c::has_light_;
  using game_object_c::hit_sounds_;
  using game_object_c::light_affects_diffuse_;
  using game_object_c::light_affects_specular_;
  using game_object_c::light_color_;
  using game_object_c::light_falloff_distance_;
  using game_object_c::light_intensity_;
  using game_object_c::light_offset_;
  using game_object_c::null_points_;
  using game_object_c::overheating_;
  using game_object_c::random_vector_;
  using game_object_c::rotor_anims_;
  using game_object_c::score_category_;
  using game_object_c::score_value_;
  using game_object_c::shield_;
  using game_object_c::shield_growth_rate_;
  using game_object_c::terrain_collision_effects_;
  using game_object_c::terrain_collision_sounds_;
  using game_object_c::view_point_object_;

 protected:
  // The base class goes first because it resets fields that the script may set; the other way
  // round the script's values would be lost.
  void OnInitFromParams(const object_init_t* _init) override {
    game_object_c::OnInitFromParams(_init);
    if (!script.empty()) LoadParams(script.c_str());
  }
  // Records just the word. The fields are still filled although nothing is passed to the base
  // version, so the common keys are handled outside this hook.
  void ReadParam(const script_command_c&, const string_c& _word) override { words.emplace_back(_word.GetData()); }
};

std::string WriteScript(const std::string& _text) {
  // Numbers the files across calls, so no script replaces one written earlier.
  static int files = 0;
  const std::string path = test_support::ScratchDir() + "/params" + std::to_string(files++) + ".txt";
  test_support::WriteText(path, _text);
  return path;
}

// Every line must end in a newline and begin with its key, because the loop at the end of the
// first test splits this text by those rules. hit_sound appears twice on purpose, and the last
// line is a key that nothing handles.
const char k_every_key[] =
    "collision_sound name=crash file=crash.wav volume=-3\n"
    "punktacja tanks 150\n"
    "view_point_object eye\n"
    "collision_anim name=spark file=spark.z3k time=1.5\n"
    "terrain_collision_sound file=dust.wav\n"
    "auto_targeting angle=60\n"
    "terrain_collision_anim file=dust.z3k\n"
    "start_shield 50\n"
    "start_energy 200\n"
    "shield_growth_rate 2.5\n"
    "has_light 1\n"
    "light_falloff_nominal_distance 40\n"
    "light_color {255 128 0}\n"
    "light_affects_diffuse 0\n"
    "light_affects_specular 0\n"
    "light_intensity 0.75\n"
    "light_offset {1 2 3}\n"
    "camera_offset {0 5 -10}\n"
    "camera_free_params {4 5 6}\n"
    "destruction_casualty 30 80\n"
    "destruction_delay 2.5\n"
    "processing_lod 900\n"
    "disable_ray_casting\n"
    "hit_sound file=hit1.wav\n"
    "hit_sound file=hit2.wav\n"
    "rotor_anim obj=x step=90 heading bend\n"
    "OVERHEATING\n"
    "unknown_word 1 2\n";

TEST(GameObject, LoadParamsReadsEveryKey) {
  probe_object_c object(WriteScript(k_every_key));
  object.Init();

  // Sizes are asserted before records are indexed, here and below, so a key that was not read
  // fails the test instead of reading past the end.
  ASSERT_EQ(object.collision_sounds_.GetRecords().size(), 1u);
  EXPECT_STREQ(object.collision_sounds_.GetRecords()[0].name.GetData(), "crash");
  EXPECT_FLOAT_EQ(object.collision_sounds_.GetRecords()[0].volume, -3.0f);
  EXPECT_STREQ(object.score_category_.GetData(), "tanks");
  EXPECT_FLOAT_EQ(object.score_value_, 150.0f);
  EXPECT_STREQ(object.view_point_object_.GetData(), "eye");
  ASSERT_EQ(object.collision_effects_.size(), 1u);
  EXPECT_FLOAT_EQ(object.collision_effects_[0].time, 1.5f);
  ASSERT_EQ(object.terrain_collision_sounds_.GetRecords().size(), 1u);
  EXPECT_STREQ(object.terrain_collision_sounds_.GetRecords()[0].files[0].GetData(), "dust.wav");
  // The angle is in degrees and its cosine is stored: cos 60 = 0.5. Taking half the angle would
  // give 0.866.
  EXPECT_NEAR(object.auto_targeting_cosine_, 0.5f, 1e-6f);
  ASSERT_EQ(object.terrain_collision_effects_.size(), 1u);
  EXPECT_STREQ(object.terrain_collision_effects_[0].file.GetData(), "dust.z3k");
  EXPECT_FLOAT_EQ(object.GetStartShield(), 50.0f);
  // A start value also fills the current one, so the object begins with a full shield and a loss
  // of 0.
  EXPECT_FLOAT_EQ(object.shield_, 50.0f);
  EXPECT_FLOAT_EQ(object.GetShieldLoss(), 0.0f);
  EXPECT_FLOAT_EQ(object.GetStartEnergy(), 200.0f);
  EXPECT_FLOAT_EQ(object.energy_, 200.0f);
  EXPECT_FLOAT_EQ(object.shield_growth_rate_, 2.5f);
  EXPECT_TRUE(object.has_light_);
  EXPECT_FLOAT_EQ(object.light_falloff_distance_, 40.0f);
  // Components above 1 are taken as 0 to 255 and scaled down: 128 / 255 is about 0.50196. The edge
  // cases below cover colours that are already within 1.
  EXPECT_TRUE(VectorEq(object.light_color_, vector3_c(1.0f, 0.5019608f, 0.0f)));
  EXPECT_FALSE(object.light_affects_diffuse_);
  EXPECT_FALSE(object.light_affects_specular_);
  EXPECT_FLOAT_EQ(object.light_intensity_, 0.75f);
  EXPECT_TRUE(VectorEq(object.light_offset_, vector3_c(1, 2, 3)));
  EXPECT_TRUE(VectorEq(object.GetCameraOffset(), vector3_c(0, 5, -10)));
  EXPECT_TRUE(VectorEq(object.GetCameraFreeParams(), vector3_c(4, 5, 6)));
  EXPECT_FLOAT_EQ(object.casualty_radius_, 30.0f);
  EXPECT_FLOAT_EQ(object.casualty_damage_, 80.0f);
  // The script's delay overwrites the reset that runs before it.
  EXPECT_FLOAT_EQ(object.GetDestructionDelay(), 2.5f);
  EXPECT_FLOAT_EQ(object.GetProcessingDistance(), 900.0f);
  EXPECT_FALSE(object.IsRayCastingOn());
  // Each hit_sound line opens a sound set of its own instead of adding a record to the one before,
  // so the second file is the first record of set 1.
  ASSERT_EQ(object.hit_sounds_.size(), 2u);
  EXPECT_STREQ(object.hit_sounds_[1].GetRecords()[0].files[0].GetData(), "hit2.wav");
  ASSERT_EQ(object.rotor_anims_.size(), 1u);
  const rotor_anim_t& rotor = object.rotor_anims_[0];
  EXPECT_STREQ(rotor.name.GetData(), "x");
  // The script gives degrees and the field holds radians, so 90 becomes pi / 2.
  EXPECT_FLOAT_EQ(rotor.step, float(M_PI / 2));
  EXPECT_TRUE(rotor.turn_heading);
  EXPECT_FALSE(rotor.turn_pitch);
  EXPECT_TRUE(rotor.turn_bank);
  // Loading stores the name alone; the pointer to the entity is still unset at this stage.
  EXPECT_EQ(rotor.entity, nullptr);
  EXPECT_TRUE(object.overheating_);

  // Every line reaches ReadParam once, with its own word, matched or not.
  std::vector<std::string> expected;
  // Splits the script by hand into the first words of its lines, to be compared with what
  // ReadParam recorded.
  for (const char* line = k_every_key; *line;) {
    const char* end = line;
    while (*end != '\n') ++end;
    const std::string text(line, end);
    // A line without a space, such as OVERHEATING, makes find return npos, and substr then takes
    // the whole line.
    expected.push_back(text.substr(0, text.find(' ')));
    line = end + 1;
  }
  EXPECT_EQ(object.words, expected);
}

TEST(GameObject, LoadParamsEdgeCases) {
  struct case_t {
    const char* script;
    std::function<void(const probe_object_c&)> check;
  };
  // A start shield of zero or less counts as fully lost. An auto_targeting line without an angle
  // leaves the earlier value alone: 60 degrees still gives 0.5 after two such lines. Keys and
  // rotor flags are matched without regard to case.
  const case_t cases[] = {
      {"start_shield 0\n", [](const probe_object_c& _o) { EXPECT_FLOAT_EQ(_o.GetShieldLoss(), 1.0f); }},
      {"start_shield -4\n", [](const probe_object_c& _o) { EXPECT_FLOAT_EQ(_o.GetShieldLoss(), 1.0f); }},
      {"auto_targeting angle=60\nauto_targeting\nauto_targeting other=5\n",
       [](const probe_object_c& _o) { EXPECT_NEAR(_o.auto_targeting_cosine_, 0.5f, 1e-6f); }},
      {"rotor_anim step=90 Heading\n",
       [](const probe_object_c& _o) {
         // ASSERT leaves just this lambda, which is enough to protect the indexing below it.
         ASSERT_EQ(_o.rotor_anims_.size(), 1u);
         EXPECT_TRUE(_o.rotor_anims_[0].name.IsEmpty());
         EXPECT_FLOAT_EQ(_o.rotor_anims_[0].step, float(M_PI / 2));
         EXPECT_TRUE(_o.rotor_anims_[0].turn_heading);
         EXPECT_FALSE(_o.rotor_anims_[0].turn_pitch || _o.rotor_anims_[0].turn_bank);
       }},
      {"rotor_anim obj=heading pitch\n",
       [](const probe_object_c& _o) {
         // A step that is not given stays 0.
         EXPECT_FLOAT_EQ(_o.rotor_anims_[0].step, 0.0f);
         // Here heading is the value of obj, not a flag of its own, so it must not switch the turn
         // on.
         EXPECT_FALSE(_o.rotor_anims_[0].turn_heading);
         EXPECT_TRUE(_o.rotor_anims_[0].turn_pitch);
       }},
      // Colours at most 1 are taken as they stand.
      {"light_color {0.5 1 0.25}\n",
       [](const probe_object_c& _o) { EXPECT_TRUE(VectorEq(_o.light_color_, vector3_c(0.5f, 1, 0.25f))); }},
      {"Start_Energy 7\n", [](const probe_object_c& _o) { EXPECT_FLOAT_EQ(_o.GetStartEnergy(), 7.0f); }},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.script);
    probe_object_c object(WriteScript(c.script));
    object.Init();
    c.check(object);
  }
}

TEST(GameObject, MissingValueRaisesAndKeepsWhatWasRead) {
  // Each line lacks at least one value its key needs; two of them stop after the first of two.
  for (const char* line : {"punktacja", "punktacja tanks", "start_shield", "start_energy", "has_light", "light_color",
                           "light_offset", "destruction_casualty 5", "destruction_delay", "processing_lod"}) {
    SCOPED_TRACE(line);
    probe_object_c object;
    // The bad line stands between two good ones. The exception ends the load there, so the energy
    // stays at 9 and the 3 is not reached.
    EXPECT_THROW(object.LoadParams(WriteScript(std::string("start_energy 9\n") + line + "\nstart_energy 3\n").c_str()),
                 command_error_c);
    EXPECT_FLOAT_EQ(object.GetStartEnergy(), 9.0f);
    // The failing line is missing from the list, which shows that ReadParam is called after a
    // key's values have been read. That also holds when the bad line is start_energy itself: the
    // word appears once, from the first line.
    EXPECT_EQ(object.words, std::vector<std::string>{"start_energy"});
  }
}

TEST(GameObject, PooledReinitRestoresStartValues) {
  probe_object_c object(WriteScript("start_shield 40\nstart_energy 100\n"));
  object.Init();
  // Puts the object in the state of one that was destroyed in play, with a countdown running.
  object.shield_ = 3.0f;
  object.energy_ = 0.0f;
  object.energy_loss_ = 1.0f;
  object.destruction_state_ = 1;
  object.StartCountdown(2.0f);
  // With no script to load, the second Init has to restore 40 and 100 from the start values the
  // object kept from the first.
  object.script.clear();
  object.Init();
  EXPECT_FLOAT_EQ(object.shield_, 40.0f);
  EXPECT_FLOAT_EQ(object.energy_, 100.0f);
  EXPECT_FLOAT_EQ(object.GetEnergyLoss(), 0.0f);
  EXPECT_FLOAT_EQ(object.GetShieldLoss(), 0.0f);
  // -1 stands for an object that is not being destroyed, and a delay of -1 for a countdown that is
  // not running.
  EXPECT_EQ(object.GetDestructionState(), -1);
  EXPECT_FLOAT_EQ(object.GetDestructionDelay(), -1.0f);
  EXPECT_FALSE(object.IsDestroyed());
}

// Two sides are enemies when their product is negative, so side 0 is nobody's enemy and two
// negative sides are not enemies of each other.
TEST(GameObject, IsEnemyBySignOfTheProduct) {
  struct case_t {
    int32_t a, b;
    bool enemy;
  };
  // The product is cut to 32 bits: 2^32 wraps to 0, 2^31 to the lowest negative value.
  const case_t cases[] = {{3, -1, true},         {3, 0, false},        {-2, -5, false},
                          {65536, 65536, false}, {65536, 32768, true}, {-65536, 65536, false}};
  for (const case_t& c : cases) {
    probe_object_c a, b;
    a.SetSide(c.a);
    b.SetSide(c.b);
    // Asked both ways round, since the answer must not depend on which object is asked.
    EXPECT_EQ(a.IsEnemy(&b), c.enemy) << c.a << " " << c.b;
    EXPECT_EQ(b.IsEnemy(&a), c.enemy) << c.a << " " << c.b;
  }
  probe_object_c a;
  a.SetSide(-1);
  EXPECT_FALSE(a.IsEnemy(nullptr));
}

TEST(GameObject, ConstructionAndPlacement) {
  probe_object_c object;
  EXPECT_TRUE(object.IsGameObject());
  EXPECT_FLOAT_EQ(object.GetShotPower(), -1.0f);
  EXPECT_EQ(object.GetSerialNumber(), -1);
  EXPECT_EQ(object.GetTargetKind(), 1);
  // An object that has had no shield set counts as having lost all of it.
  EXPECT_FLOAT_EQ(object.GetShieldLoss(), 1.0f);
  EXPECT_TRUE(VectorEq(object.light_color_, vector3_c(1, 1, 1)));
  // The vector is random, so the test can check just its range, not its values.
  for (float c : {object.random_vector_.x, object.random_vector_.y, object.random_vector_.z}) {
    EXPECT_GE(c, -1.0f);
    EXPECT_LE(c, 1.0f);
  }
  EXPECT_EQ(object.GetParentObject(), nullptr);
  EXPECT_FALSE(object.GetParentFlag());

  object.SetPosition(vector3_c(1, 2, 3));
  object.SetOrientation(euler_c(0.5f, 0.25f, 0.125f));
  object.SetVelocity(vector3_c(3, 0, 4));
  EXPECT_FLOAT_EQ(object.GetSpeed(), 5.0f);
  // Straight-line motion: (1, 2, 3) plus 2 * (3, 0, 4) gives (7, 2, 11).
  EXPECT_TRUE(VectorEq(object.PredictPosition(2.0f), vector3_c(7, 2, 11)));
  // Bank turns (0, 0, 1) about itself, so the direction is the (heading, pitch) direction.
  vector3_c expected;
  expected.SetDirection(vector2_c(0.5f, 0.25f));
  const vector3_c direction = object.GetDirection();
  EXPECT_NEAR(direction.x, expected.x, 1e-6f);
  EXPECT_NEAR(direction.y, expected.y, 1e-6f);
  EXPECT_NEAR(direction.z, expected.z, 1e-6f);
  matrix4x3_c transform;
  object.GetTransform(transform);
  vector3_c tip(0, 0, 1);
  // Moving the point (0, 0, 1) through the transform gives the position plus the facing direction,
  // which checks turn and translation together.
  tip *= transform;
  EXPECT_NEAR(tip.x, 1 + expected.x, 1e-5f);
  EXPECT_NEAR(tip.y, 2 + expected.y, 1e-5f);
  EXPECT_NEAR(tip.z, 3 + expected.z, 1e-5f);

  // The world box of a unit cube turned by 45 degrees of heading is sqrt(2) wide.
  object.SetOrientation(euler_c(float(M_PI / 4), 0, 0));
  object.SetBoundingBox(bounding_box_c(vector3_c(-1, -1, -1), vector3_c(1, 1, 1)));
  const bounding_box_c world = object.GetWorldBoundingBox();
  // The box is centred on the object at (1, 2, 3), so x starts at 1 - 1.414 and z ends at 3 +
  // 1.414. Heading turns about the y axis, so the top stays at 2 + 1 = 3.
  EXPECT_NEAR(world.GetMin().x, 1 - std::sqrt(2.0f), 1e-5f);
  EXPECT_NEAR(world.GetMax().z, 3 + std::sqrt(2.0f), 1e-5f);
  EXPECT_NEAR(world.GetMax().y, 3.0f, 1e-5f);
}

TEST(GameObject, OctreeLinksAndNullPoints) {
  probe_object_c object, other;
  // Any non-null address will do as a node, because the link is stored and returned here without
  // being followed. It is cleared again below, so the made-up pointer does not stay in the object.
  auto* node = reinterpret_cast<octree_node_t*>(&other);
  object.SetOctreeNode(node, 3);
  EXPECT_EQ(object.GetOctreeNode(), node);
  EXPECT_EQ(object.GetOctreeSlot(), 3u);
  object.SetOctreeNode(nullptr, 0);
  EXPECT_EQ(object.GetOctreeNode(), nullptr);

  // Two names that differ in case alone. The lookup ignores case and returns the first match,
  // hence x = 1 and not 2.
  object.null_points_.push_back({"Gun", vector3_c(1, 0, 0), vector3_c(0, 1, 0)});
  object.null_points_.push_back({"gun", vector3_c(2, 0, 0), vector3_c(0, 1, 0)});
  ASSERT_NE(object.FindNull("GUN"), nullptr);
  EXPECT_FLOAT_EQ(object.FindNull("GUN")->first.x, 1.0f);
  EXPECT_EQ(object.FindNull("barrel"), nullptr);
  // A null name is allowed and finds nothing.
  EXPECT_EQ(object.FindNull(nullptr), nullptr);
}

TEST(GameObject, SerialCounterAndGroundLevel) {
  // The level is global and this test expects to find it unset, so a test that sets it has to put
  // it back, as is done below.
  EXPECT_FLOAT_EQ(GetGlobalGroundLevel(), k_ground_level_unset);
  SetGlobalGroundLevel(12.0f);
  EXPECT_FLOAT_EQ(GetGlobalGroundLevel(), 12.0f);
  SetGlobalGroundLevel(k_ground_level_unset);
  uint32_t& counter = GetObjectSerialCounter();
  // Compared with its own earlier value and not a fixed number, since other tests in the same
  // process may have moved the counter.
  const uint32_t first = counter++;
  EXPECT_EQ(GetObjectSerialCounter(), first + 1);
}

}  // namespace game_object_test

namespace game_object_test {

TEST(AnimationStart, ReachesChildrenAndAnAggregatesObjects) {
  aggregate_c model(string_c("model"), nullptr);
  auto* part = new null_object_c(string_c("part"));
  auto* below = new null_object_c(string_c("below"));
  model.AddObject(part);
  model.AddObject(below);
  // The second object is both a child of the first and a member of the aggregate, so it can be
  // reached by either route.
  below->SetParent(part);
  null_object_c apart(string_c("apart"));
  SetAnimationStartRecursive(part, 2.5f);
  EXPECT_EQ(part->GetTimeOffset(), 2.5f);
  EXPECT_EQ(below->GetTimeOffset(), 2.5f);
  // The call goes down from the part to its children and not up to the aggregate that holds it.
  EXPECT_EQ(model.GetTimeOffset(), 0.0f);
  // Starting at the aggregate reaches the objects it holds and replaces the 2.5 set before.
  SetAnimationStartRecursive(&model, -1.0f);
  // The casts give the list a single element type, which the loop needs in order to deduce it.
  for (entity_c* object : {static_cast<entity_c*>(&model), static_cast<entity_c*>(part), static_cast<entity_c*>(below)})
    EXPECT_EQ(object->GetTimeOffset(), -1.0f);
  EXPECT_EQ(apart.GetTimeOffset(), 0.0f);
  // Null is accepted; the call only has to return.
  SetAnimationStartRecursive(nullptr, 1.0f);
}

}  // namespace game_object_test
