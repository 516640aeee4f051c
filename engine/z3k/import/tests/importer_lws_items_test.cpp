// The items of hand-made LightWave scenes: objects, bones, lights and cameras, their references and comment scripts.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "captured_logs.h"
#include "core/file_path.h"
#include "core/ifs_file.h"
#include "lwo_test.h"
#include "support.h"
#include "z3k/bone.h"
#include "z3k/camera.h"
#include "z3k/crc32.h"
#include "z3k/geom_object.h"
#include "z3k/import/importer_lws.h"
#include "z3k/light.h"
#include "z3k/scene.h"
#include "z3k/sprite.h"

namespace {

// Pi / 180. Scene files give cone angles in degrees, the light returns radians.
constexpr float k_radians = 0.017453292519943295f;

// What one load leaves behind: the scene, which this struct owns, and the logs written during the
// load.
struct loaded_t {
  std::unique_ptr<scene_c> scene;
  captured_logs_t logs;
  std::string path;  // as the engine log writes it
};

// The scene of _items after a header, written beside the hand-made objects.
loaded_t LoadItems(const std::string& _name, const std::string& _items) {
  // The header marks a version 3 scene. Case puts the file where two_layers.lwo lies, so the
  // objects are found by name. A later call with the same name overwrites the file.
  test_support::WriteText(Case(_name), "LWSC\n3\n\n" + _items);
  loaded_t out;
  out.path = full_path_c(Case(_name).c_str()).GetData();
  ifs_file_c file(Case(_name).c_str());
  // The scene exists before the load, so it can be examined even when the load breaks off. Its
  // name "old" gives way to the file's name, as CommentScripts checks.
  out.scene.reset(new scene_c("old", nullptr));
  out.logs = Logged([&] {
    // Lives inside the lambda, so anything logged until its destruction is captured too.
    importer_lws_c importer(file);
    importer.Load(out.scene.get(), nullptr);
  });
  return out;
}

// Returns the first match in list order, or null if there is none.
null_object_c* Named(const scene_c& _scene, const char* _name) {
  for (null_object_c* object : _scene.GetObjects()) {
    if (object->GetName() == _name) return object;
  }
  return nullptr;
}

// Item ids are hexadecimal and count from zero. The first digit is the kind: 10000002 is object 2,
// 20000000 light 0, 40010000 bone 1 of object 0. TargetObject counts from one instead. The order
// matters, since ids refer to positions in these lists.
const char* const k_items =
    "LoadObjectLayer 1 two_layers.lwo\n"
    "BoneName Root\nBoneRestLength -2\nAddBone\n"
    "BoneName Tip\nBoneWeightMapName Arm\nParentItem 40000000\nAddBone\n"
    "LoadObjectLayer 2 C:/elsewhere/two_layers.lwo\n"
    "LoadObjectLayer 1 missing.lwo\n"
    "AddNullObject Child\nParentItem 10000002\nTargetObject 2\nPathAlignLookAhead 0\n"
    "HController 2\n"
    "AddNullObject Follower\nTargetItem 40010000\nPathAlignLookAhead 0.5\nPController 2\n"
    "AddNullObject [sprite]Smoke\nAddNullObject [tree]Oak\nAddNullObject []Name\n"
    "AddNullObject [sprite]\n"
    "LightName Spot\nLightType 2\nLightConeAngle 30\nLightEdgeAngle 5\n"
    "LightFalloffType 2\nAddLight\n"
    "LightName Odd\nLightType 3\nLightFalloffType 1\nAddLight\n"
    "CurrentCamera 1\n"
    "CameraName One\nAddCamera\n"
    "CameraName Two\nTargetItem 10000000\nAddCamera\n"
    "CameraName Three\nTargetItem 20000000\nHController 0\nAddCamera\n";

TEST(LwsItemsTest, ObjectsLightsCamerasAndReferences) {
  const loaded_t in = LoadItems("items.lws", k_items);
  const scene_c& scene = *in.scene;
  // Three LoadObjectLayer lines and six AddNullObject lines, the missing file included.
  ASSERT_EQ(scene.GetObjects().size(), 9u);
  // Two layers of one file, the second named with a folder that does not count.
  const auto* first = dynamic_cast<geom_object_c*>(scene.GetObject(0));
  const auto* second = dynamic_cast<geom_object_c*>(scene.GetObject(1));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // Both come from one file, so the layer must be part of the name to keep them apart.
  EXPECT_NE(first->GetName(), second->GetName());
  EXPECT_EQ(dynamic_cast<geom_object_c*>(scene.GetObject(2)), nullptr);
  EXPECT_STREQ(scene.GetObject(2)->GetName().GetData(), "missing");

  ASSERT_EQ(first->GetBoneCount(), 2u);
  const bone_c* root = first->GetBoneByIndex(0);
  const bone_c* tip = first->GetBoneByIndex(1);
  // The file says -2; a negative rest length ends up as 0.
  EXPECT_EQ(root->GetRestLength(), 0.0f);
  EXPECT_EQ(root->GetBlendId(), 0u);
  // The blend id is the checksum of the three letters of the weight map's name. Root names no map
  // and has 0.
  EXPECT_EQ(tip->GetBlendId(), Crc32(3, "Arm"));
  // 40000000 is bone 0 of object 0, the object both bones were added to.
  EXPECT_EQ(tip->GetParent(), root);

  // The missing object keeps its place in the list.
  null_object_c* child = Named(scene, "Child");
  EXPECT_EQ(child->GetParent(), scene.GetObject(2));
  // TargetObject 2 counts from one and means object 1, while the parent id 10000002 counts from
  // zero and means object 2.
  EXPECT_EQ(child->GetTarget(), scene.GetObject(1));
  // HController 2 asks for heading along the path, but a look-ahead of 0 leaves path alignment
  // off.
  EXPECT_EQ(child->GetEntityFlags(k_entity_path_heading | k_entity_path_pitch), 0u);
  // Bone 1 of object 0, which has geometry; bones belong to their object, so it is no target here.
  null_object_c* follower = Named(scene, "Follower");
  EXPECT_EQ(follower->GetTarget(), nullptr);
  // With a look-ahead of 0.5, PController 2 turns on pitch alone, as no HController was given.
  EXPECT_EQ(follower->GetEntityFlags(k_entity_path_heading | k_entity_path_pitch), k_entity_path_pitch);

  // The class in brackets picks the type of object, and the name keeps its brackets.
  EXPECT_NE(dynamic_cast<sprite_c*>(Named(scene, "[sprite]Smoke")), nullptr);
  // An unknown class, an empty one and a class with no name after it all fall back to a plain null
  // object.
  for (const char* plain : {"[tree]Oak", "[]Name", "[sprite]"}) {
    ASSERT_NE(Named(scene, plain), nullptr) << plain;
    EXPECT_STREQ(Named(scene, plain)->GetClassName(), "null_object_c") << plain;
  }

  ASSERT_EQ(scene.GetLights().size(), 2u);
  const light_c* spot = scene.GetLight(0);
  EXPECT_EQ(spot->GetType(), static_cast<uint32_t>(k_light_spot));
  // The edge lies inside the cone: 30 - 5 = 25 degrees for the inner angle, 30 for the outer.
  EXPECT_FLOAT_EQ(spot->GetInnerConeAngle(), 25.0f * k_radians);
  EXPECT_FLOAT_EQ(spot->GetOuterConeAngle(), 30.0f * k_radians);
  EXPECT_TRUE(spot->HasLinearFalloff());
  const light_c* odd = scene.GetLight(1);
  // Light type 3 is not supported and becomes a distant light. Its falloff type 1 is dropped as
  // well, and each of the two logs a line.
  EXPECT_EQ(odd->GetType(), static_cast<uint32_t>(k_light_distant));
  EXPECT_FALSE(odd->HasFalloff());
  EXPECT_EQ(odd->GetOuterConeAngle(), 0.0f);
  // Compares the whole log, so the bone that Follower could not target must pass without a
  // message.
  EXPECT_EQ(in.logs.engine,
            "[" + in.path + "] Unsupported light type\n[" + in.path + "] Unsupported intensity falloff type\n");
  // The folder C:/elsewhere causes no error; only the missing object does.
  EXPECT_EQ(Count(in.logs.errors, "file_error_c"), 1);
  EXPECT_EQ(Count(in.logs.errors, "missing.lwo\" cause=2 "), 1);

  ASSERT_EQ(scene.GetCameras().size(), 3u);
  // Counts from zero, so 1 is the second camera. The line stands before any camera in the file, so
  // the number has to be kept until the cameras exist.
  EXPECT_EQ(scene.GetCurrentCamera(), scene.GetCamera(1));
  const camera_c* two = scene.GetCamera(1);
  const camera_c* three = scene.GetCamera(2);
  EXPECT_EQ(two->GetTarget(), scene.GetObject(0));
  // A target turns on both heading and pitch. For camera Three, HController 0 comes after the
  // target and takes heading away again.
  EXPECT_EQ(two->GetEntityFlags(k_entity_target_heading | k_entity_target_pitch),
            k_entity_target_heading | k_entity_target_pitch);
  EXPECT_EQ(three->GetTarget(), spot);
  EXPECT_EQ(three->GetEntityFlags(k_entity_target_heading | k_entity_target_pitch), k_entity_target_pitch);
}

// An id that leads nowhere logs one line and ends the resolving of references, so later ones stay
// unset even if they are valid.
TEST(LwsItemsTest, UnresolvedIdsStopResolution) {
  struct case_t {
    const char* name;
    const char* items;
  } cases[] = {
      {"target0.lws", "AddNullObject A\nTargetObject 0\nAddNullObject B\nParentItem 10000000\n"},
      // Bones under a null object have nothing to belong to.
      {"nullbone.lws", "AddNullObject A\nBoneName Bone\nAddBone\nAddNullObject B\nParentItem 40000000\n"},
      {"beyond.lws", "AddNullObject A\nAddNullObject B\nParentItem 20000000\n"},
  };
  for (const case_t& c : cases) {
    const loaded_t in = LoadItems(c.name, c.items);
    // Equality with a single line shows that nothing more is reported after the first failure.
    EXPECT_EQ(in.logs.engine, "[" + in.path + "] Could not find item\n") << c.name;
    ASSERT_EQ(in.scene->GetObjects().size(), 2u) << c.name;
    // In target0.lws the parent of B is a valid id, 10000000 for A. It stays null because A's
    // TargetObject 0 failed before it.
    EXPECT_EQ(in.scene->GetObject(1)->GetParent(), nullptr) << c.name;
  }
}

TEST(LwsItemsTest, CommentScripts) {
  // dissolve(0.25) has 14 characters, so the x follows after exactly 1100. The case expects 0.25
  // and an empty log: the text is cut off before the x, which would otherwise spoil the script.
  const std::string long_text = "dissolve(0.25)" + std::string(1100 - 14, ' ') + "x";
  // A script acts on the item being read, so once a light or bone is named, dissolve no longer
  // reaches A. A camera's script can rename the scene until AddCamera. "//" needs a space after
  // it, and a bare "//" takes the next line as its script. What ran before a failure stays. In the
  // last case 19 doublings give 524288 bytes, and 128 such strings fill the limit of 67108864.
  struct case_t {
    std::string items;
    float dissolve;      // of object "A"
    const char* scene;   // the scene's name afterwards
    std::string engine;  // a part of the engine log, or empty for none
  } cases[] = {
      {"AddNullObject A\n// dissolve(0.5)\n", 0.5f, "s", ""},
      {"AddNullObject A\nLightName L\n// dissolve(0.5)\nAddLight\n// dissolve(0.5)\n", 0.0f, "s", ""},
      {"AddNullObject A\nBoneName B\n// dissolve(0.5)\n", 0.0f, "s", ""},
      {"AddNullObject A\nCameraName C\nZoomFactor 2 // name(\"Renamed\")\n", 0.0f, "Renamed", ""},
      {"AddNullObject A\nCameraName C\nAddCamera\n// name(\"Renamed\")\n", 0.0f, "s", ""},
      {"AddNullObject A\n//\ndissolve(0.5)\n", 0.5f, "s", ""},
      {"AddNullObject A\n//dissolve(0.5)\n", 0.0f, "s", ""},
      {"AddNullObject A\n" + std::string("// ") + long_text + "\n", 0.25f, "s", ""},
      {"AddNullObject A\n// THIS:dissolve(0.5)\n", 0.0f, "s", "[s] [A] [THIS:dissolve(0.5)] "},
      {"AddNullObject A\n// dissolve(0.5) print(1)\n", 0.5f, "s", "print"},
      {"AddNullObject A\n// dissolve(0.5) while true do end\nDistanceDissolve 1\n", 0.5f, "s",
       "[s] [A] [dissolve(0.5) while true do end] "},
      // One instruction that copies half a megabyte, again and again: stopped by the bytes it allocates.
      {"AddNullObject A\n// dissolve(0.5) local s = 'x' for i = 1, 19 do s = s .. s end "
       "local i = 0 while true do i = i + 1 local t = s .. i end\nDistanceDissolve 1\n",
       0.5f, "s", "expression stopped after allocating 67108864 bytes\n"},
  };
  for (const case_t& c : cases) {
    // All cases share s.lws, hence the scene name "s" and the "[s]" in the logs.
    const loaded_t in = LoadItems("s.lws", c.items);
    const null_object_c* a = Named(*in.scene, "A");
    ASSERT_NE(a, nullptr) << c.items;
    // 0.5 and 0.25 have exact float forms, so plain equality holds.
    EXPECT_EQ(a->GetDissolveValue(), c.dissolve) << c.items;
    EXPECT_STREQ(in.scene->GetName().GetData(), c.scene) << c.items;
    // The load goes on after a failed script.
    EXPECT_EQ(a->GetFlags(k_render_distance_dissolve) != 0, c.items.find("DistanceDissolve") != std::string::npos);
    // An empty string here means that nothing at all may be logged, not that any log is accepted.
    if (std::string(c.engine).empty()) {
      EXPECT_EQ(in.logs.engine, "") << c.items;
    } else {
      EXPECT_NE(in.logs.engine.find(c.engine), std::string::npos) << c.items << in.logs.engine;
    }
  }
}

TEST(LwsItemsTest, TruncatedScenes) {
  // Adds what k_items lacks: comment scripts and a value given by an envelope block, so cuts also
  // fall inside those.
  const std::string scripts =
      "AddNullObject A\n// dissolve(0.5)\nCameraName C\n// name(\"x\")\nZoomFactor (envelope)\n"
      "{ Envelope\n  2\n  Key 1 0 0 0 0 0 0 0 0\n  Key 2 1 0 0 0 0 0 0 0\n  Behaviors 1 1\n}\n";
  for (const std::string& whole : {std::string(k_items), scripts}) {
    // Cut 0 leaves only the header that LoadItems writes. Steps of 5 then end the text within
    // keywords, numbers, ids and scripts.
    for (size_t cut = 0; cut < whole.size(); cut += 5) {
      const loaded_t in = LoadItems("cut.lws", whole.substr(0, cut));
      EXPECT_NE(in.scene, nullptr) << cut;
    }
  }
}

}  // namespace
