/*
 * These tests check how a flare is loaded, faded, placed and drawn. Most of them use a camera
 * whose edges lie where |x / z| or |y / z| is 1, so expected values can be worked out by hand.
 * Collect turns intensity and edge fade into a visibility, sizes the flare from it, places the
 * secondaries and puts the whole group into the third of four object lists. Occlusion changes the
 * intensity step by step through fake occluders, and the last test follows one scene frame from
 * Process to the recorded draw calls.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "saved_bytes.h"
#include "core/ifs_file.h"
#include "core/ofs_file.h"
#include "z3k/testing/recording_renderer.h"
#include "support.h"
#include "z3k/aggregate.h"
#include "z3k/box_corners.h"
#include "z3k/camera.h"
#include "z3k/channel_animation.h"
#include "z3k/flare.h"
#include "z3k/scene.h"
#include "z3k/scene_file.h"
#include "z3k/still_map.h"

namespace flare_test {

// A camera whose projection factors are both 1 (square target, zoom 1): u = |x / z| and w = |y / z|.
camera_c* UnitCamera(camera_c* _camera) {
  // Zoom and projection are set before Update, and the pointer comes back so that the call can
  // wrap AddCamera. A point such as (10, 0, 10) then lies exactly on the edge of the view.
  _camera->SetZoom(1.0f);
  _camera->SetProjection(100, 100, 1.0f, 1.0f, 1000.0f);
  _camera->Update();
  return _camera;
}

// An identity camera current in a scene without a renderer, with clip distances 1 and 500.
struct view_t {
  view_t() : scene("view", nullptr) {
    camera = UnitCamera(scene.AddCamera(new camera_c("eye")));
    scene.SetCurrentCamera(camera);
    // The far distance of 500 is shorter than the 1000 of the camera's projection, so a flare at
    // depth 600 can only be refused by the scene's clip distances.
    scene.SetClipPlanes(1.0f, 500.0f);
  }
  bool Collect(flare_c& _flare) {
    // Emptied on each call, so the sizes a test reads afterwards belong to that one Collect.
    for (object_list_t& list : lists) list.clear();
    return _flare.Collect(lists, &scene, 0);
  }
  scene_c scene;
  camera_c* camera;
  object_list_t lists[4];
};

// The caller owns the returned flare: tests either keep it in a unique_ptr or hand it to
// AddSecondary. Update follows SetPosition so that the flare is current before it is collected.
flare_c* FlareAt(const vector3_c& _position, const char* _name = "flare") {
  flare_c* flare = new flare_c(_name, nullptr);
  flare->SetPosition(_position);
  flare->Update();
  return flare;
}

// An occluder whose ray test reports a hit at a chosen distance, and remembers what it was asked.
class test_occluder_c : public null_object_c {
 public:
  test_occluder_c(bool _hits, float _distance) : null_object_c("occluder"), hits(_hits), distance(_distance) {}
  // It reports its hit even when the chosen distance exceeds _max_distance, so the flare itself
  // has to compare the two. The ray and the limit are stored for checking what UpdateOcclusion
  // passed in.
  bool RayTest(hit_t& _hit, const ray_t& _ray, bool, bool, float _max_distance) override {
    ray = _ray;
    max_distance = _max_distance;
    ++calls;
    if (hits) _hit.distance = distance;
    return hits;
  }
  bool hits;
  float distance;
  ray_t ray{vector3_c(), vector3_c()};
  float max_distance = 0.0f;
  int calls = 0;
};

TEST(Flare, PythonRecordWithTwoSecondariesLoadsAndSavesTheSameBytes) {
  const std::string path = test_support::ScratchDir() + "/flre.z3k";
  // The bytes come from a separate Python writer, so a mistake that the C++ reader and writer
  // share cannot cancel itself out in the round trip.
  ASSERT_EQ(test_support::RunPython(std::string(Z3K_TEST_DIR) + "/sprite_writer.py", {"flre", path}), 0);
  const std::vector<uint8_t> bytes = test_support::ReadBytes(path);
  ASSERT_FALSE(bytes.empty());
  ifs_file_c in(bytes.data(), uint32_t(bytes.size()));
  std::unique_ptr<null_object_c> object(LoadObject(in, nullptr));
  flare_c* flare = dynamic_cast<flare_c*>(object.get());
  ASSERT_NE(flare, nullptr);
  EXPECT_EQ(in.GetPosition(), in.GetSize());
  EXPECT_STREQ(flare->GetName().GetData(), "sun");
  EXPECT_EQ(flare->GetFlags(),
            uint32_t(k_render_drawn | k_sprite_face_camera | k_sprite_additive | k_flare_fade_off_screen));
  EXPECT_EQ(flare->GetNominalDistance(), 20.0f);
  EXPECT_EQ(flare->GetDistortionFactor(), 2.0f);
  const still_map_c* map = dynamic_cast<const still_map_c*>(flare->GetColorMap());
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->GetTextureDef(0)->format, bgr);
  // The flare answers GetColorMap with a map of its own, while the slot of its sprite base stays
  // empty. Code that goes through sprite_c explicitly therefore sees none.
  EXPECT_EQ(flare->sprite_c::GetColorMap(), nullptr);

  ASSERT_EQ(flare->GetSecondaryCount(), 2u);
  // The object that holds the secondaries carries the main flare's name, and the children are
  // reached through an iterator over pointers.
  EXPECT_STREQ(flare->GetSecondaries()->GetName().GetData(), "sun");
  const flare_c* a = dynamic_cast<const flare_c*>(*flare->GetFirstSecondary());
  const flare_c* b = dynamic_cast<const flare_c*>(*(flare->GetFirstSecondary() + 1));
  ASSERT_TRUE(a && b);
  EXPECT_STREQ(a->GetName().GetData(), "ghost a");
  EXPECT_EQ(a->GetOffset(), 0.5f);
  EXPECT_EQ(a->GetIntensity(), 0.75f);
  EXPECT_NE(a->GetColorMap(), nullptr);
  EXPECT_STREQ(b->GetName().GetData(), "ghost b");
  EXPECT_EQ(b->GetOffset(), -1.0f);
  EXPECT_EQ(b->GetColorMap(), nullptr);

  EXPECT_EQ(Saved(*flare), bytes);
  std::unique_ptr<flare_c> copy(flare->Clone());
  EXPECT_EQ(copy->GetSecondaryCount(), 2u);
  // A clone owns new secondaries instead of sharing pointers, yet it must save to identical bytes.
  EXPECT_NE(*copy->GetFirstSecondary(), *flare->GetFirstSecondary());
  EXPECT_EQ(Saved(*copy), bytes);

  // Every cut of the record reads without fault: a short body keeps the defaults of what it lacks.
  testing::internal::CaptureStdout();
  for (size_t n = 0; n < bytes.size(); n += 3) {
    // Each cut gets a buffer of exactly n bytes, so reading beyond it would leave the allocation
    // instead of quietly finding the rest of the record. Every third length is tried.
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + long(n));
    ifs_file_c part(cut.data(), uint32_t(cut.size()));
    std::unique_ptr<null_object_c> loaded(LoadObject(part, nullptr));
  }
  testing::internal::GetCapturedStdout();
}

TEST(Flare, EdgeFadeVisibilityAndScreenScale) {
  camera_c camera("eye");
  UnitCamera(&camera);
  // The fade is 1 up to a ratio of 1 and falls to 0 at 1.2. For x = 11 and z = 10 the ratio is
  // 1.1, halfway, so 0.5. The two axes multiply, which gives 0.5 * 0.5 = 0.25 at (11, 11, 10), and
  // the sign of a coordinate does not matter.
  struct {
    vector3_c p;
    float fade;
  } const points[] = {
      {{5, 5, 10}, 1.0f},  {{10, 0, 10}, 1.0f},   {{11, 0, 10}, 0.5f}, {{-11, 0, 10}, 0.5f},
      {{0, 11, 10}, 0.5f}, {{11, 11, 10}, 0.25f}, {{12, 0, 10}, 0.0f}, {{0, -12.5f, 10}, 0.0f},
  };
  for (const auto& c : points) EXPECT_NEAR(flare_c::EdgeFade(camera, c.p), c.fade, 1e-5f) << c.p.x << "," << c.p.y;

  flare_c flare("f", nullptr);
  EXPECT_EQ(flare.GetFlags(), uint32_t(k_render_drawn | k_sprite_face_camera | k_sprite_additive));
  flare.SetIntensity(0.5f);
  // Without fade off screen the edges do not matter.
  EXPECT_EQ(flare.GetVisibility(camera, vector3_c(30, 0, 10)), 0.5f);
  flare.SetFlags(k_flare_fade_off_screen);
  EXPECT_EQ(flare.GetVisibility(camera, vector3_c(30, 0, 10)), 0.0f);
  // Intensity and edge fade multiply: 0.5 * 0.5 = 0.25.
  EXPECT_NEAR(flare.GetVisibility(camera, vector3_c(11, 0, 10)), 0.25f, 1e-5f);
  flare.SetIntensity(0.0f);
  EXPECT_EQ(flare.GetVisibility(camera, vector3_c(0, 0, 10)), 0.0f);
  // A point the factors cannot place counts as off screen, never as visible.
  flare.SetIntensity(1.0f);
  EXPECT_EQ(flare.GetVisibility(camera_c("unprojected"), vector3_c(0, 0, 10)), 0.0f);

  camera.SetZoom(2.0f);
  flare.SetNominalDistance(20.0f);
  // Nominal distance times depth over zoom: 20 * 100 / 2 = 1000, which cancels the shrinking by
  // perspective.
  EXPECT_FLOAT_EQ(flare.GetScreenScale(camera, vector3_c(0, 0, 100), 1.0f), 1000.0f);
  flare.SetFlags(k_flare_fade_with_distance);
  // With this flag the depth no longer enters, leaving 20 / 2 = 10, so the flare shrinks with
  // distance like an ordinary object. The last argument still scales the result: 0.5 gives 5.
  EXPECT_FLOAT_EQ(flare.GetScreenScale(camera, vector3_c(0, 0, 100), 1.0f), 10.0f);
  EXPECT_FLOAT_EQ(flare.GetScreenScale(camera, vector3_c(0, 0, 100), 0.5f), 5.0f);
}

TEST(Flare, CollectRefusesHiddenFlaresAndPlacesTheSecondaries) {
  view_t view;
  // Depth must lie strictly beyond the near distance, since z = 1 is refused. On the edge, (10, 0,
  // 10) still has full fade, and x = 11.5 has ratio 1.15 and fade 0.25, so both are listed. At x =
  // 12 the fade reaches 0 and the flare is dropped.
  struct {
    vector3_c position;
    float intensity;
    bool listed;
  } const cases[] = {
      {{0, 0, 10}, 1.0f, true},     {{0, 0, -10}, 1.0f, false}, {{0, 0, 1}, 1.0f, false},
      {{0, 0, 600}, 1.0f, false},   {{0, 0, 10}, 0.0f, false},  {{10, 0, 10}, 1.0f, true},
      {{11.5f, 0, 10}, 1.0f, true}, {{12, 0, 10}, 1.0f, false}, {{0, 13, 10}, 1.0f, false},
  };
  for (const auto& c : cases) {
    std::unique_ptr<flare_c> flare(FlareAt(c.position));
    flare->SetFlags(k_flare_fade_off_screen);
    flare->SetIntensity(c.intensity);
    flare_c* ghost = flare->AddSecondary(FlareAt(vector3_c()));
    ASSERT_NE(ghost, nullptr);
    EXPECT_EQ(view.Collect(*flare), c.listed) << c.position.x << "," << c.position.z;
    // The secondaries go with the main flare or not at all.
    EXPECT_EQ(view.lists[2].size(), c.listed ? 2u : 0u);
    EXPECT_EQ(view.lists[0].size(), 0u);
    if (!c.listed) {
      // A refused flare also leaves its secondaries with an empty clip mask, so none of them looks
      // visible.
      EXPECT_EQ(ghost->GetClipMask(), 0u);
    }
  }

  // The flare keeps its size on screen: screen scale = v * nominal distance * depth / zoom.
  std::unique_ptr<flare_c> flare(FlareAt(vector3_c(2, 1, 20)));
  flare->SetIntensity(0.8f);
  flare->SetNominalDistance(0.5f);
  flare->SetDistortionFactor(3.0f);
  flare->SetDissolve(0.2f);
  // The time is set before any secondary exists, so the 1.5 expected on the ghosts below has to
  // reach them after they are added.
  flare->Animate(1.5f);
  const float offsets[] = {1.0f, -1.0f, 0.5f};
  for (float o : offsets) {
    flare_c* ghost = FlareAt(vector3_c(), "ghost");
    ghost->SetOffset(o);
    ASSERT_EQ(flare->AddSecondary(ghost), ghost);
  }
  ASSERT_TRUE(view.Collect(*flare));
  EXPECT_FLOAT_EQ(flare->GetScreenScaleValue(), 0.8f * 0.5f * 20.0f);
  const matrix4x3_c& m = flare->GetViewMatrix();
  // Distortion stretches the x axis only: the scale is 0.8 * 0.5 * 20 = 8, so x gets 3 * 8 = 24
  // and y keeps 8.
  EXPECT_FLOAT_EQ(m.m[0][0], 3.0f * 8.0f);
  EXPECT_FLOAT_EQ(m.m[1][1], 8.0f);
  EXPECT_FLOAT_EQ(m.m[3][2], 20.0f);

  // The offset multiplies x and y in view space and leaves the depth alone: -1 mirrors (2, 1, 20)
  // through the view centre to (-2, -1, 20), and 0.5 puts it halfway to the centre.
  const vector3_c expected[] = {{2, 1, 20}, {-2, -1, 20}, {1, 0.5f, 20}};
  ASSERT_EQ(view.lists[2].size(), 4u);
  for (int i = 0; i < 3; ++i) {
    const flare_c* ghost = dynamic_cast<const flare_c*>(*(flare->GetFirstSecondary() + i));
    EXPECT_EQ(view.lists[2][size_t(i)], ghost);
    EXPECT_NEAR(ghost->GetPosition().x, expected[i].x, 1e-5f) << i;
    EXPECT_NEAR(ghost->GetPosition().y, expected[i].y, 1e-5f) << i;
    EXPECT_NEAR(ghost->GetPosition().z, expected[i].z, 1e-5f) << i;
    // Opacity is visibility times the main flare's own opacity, 0.8 * (1 - 0.2) = 0.64, so the
    // ghost's dissolve is 0.36.
    EXPECT_FLOAT_EQ(ghost->GetDissolveValue(), 1.0f - 0.8f * 0.8f);
    EXPECT_EQ(ghost->GetTime(), 1.5f);
  }
  // The main flare comes last, after its secondaries in the order they were added.
  EXPECT_EQ(view.lists[2][3], flare.get());
}

TEST(Flare, UpdateOcclusionFadesByTheStep) {
  camera_c camera("eye");
  camera.SetPosition(vector3_c(1, 2, 3));
  camera.Update();
  std::unique_ptr<flare_c> flare(FlareAt(vector3_c(1, 2, 13)));
  flare->SetIntensity(0.5f);
  // Without an occluder the intensity rises by the step, 0.5 + 0.3 = 0.8, and the next step stops
  // at 1.
  flare->UpdateOcclusion({}, camera, 0.3f);
  EXPECT_FLOAT_EQ(flare->GetIntensity(), 0.8f);
  flare->UpdateOcclusion({}, camera, 0.3f);
  EXPECT_EQ(flare->GetIntensity(), 1.0f);

  test_occluder_c near_hit(true, 5.0f), far_hit(true, 20.0f), miss(false, 0.0f);
  // The flare is 10 away from the camera. The miss and the hit at 20 do not end the search, so the
  // hit at 5 is still found and the intensity drops by 0.25.
  flare->UpdateOcclusion({&miss, &far_hit, &near_hit}, camera, 0.25f);
  EXPECT_FLOAT_EQ(flare->GetIntensity(), 0.75f);
  EXPECT_EQ(near_hit.calls, 1);
  EXPECT_EQ(near_hit.max_distance, 10.0f);
  EXPECT_EQ(near_hit.ray.origin.z, 3.0f);
  EXPECT_FLOAT_EQ(near_hit.ray.direction.z, 1.0f);
  // The first hit decides; a hit beyond the flare hides nothing.
  flare->UpdateOcclusion({&near_hit, &miss}, camera, 1.0f);
  EXPECT_EQ(flare->GetIntensity(), 0.0f);
  // Still 1 from the earlier update: the search ended at near_hit and did not ask the second
  // occluder again.
  EXPECT_EQ(miss.calls, 1);
  flare->UpdateOcclusion({&far_hit, &miss}, camera, 0.1f);
  EXPECT_FLOAT_EQ(flare->GetIntensity(), 0.1f);
}

TEST(Flare, SecondariesMapAndIntensityChannel) {
  flare_c flare("f", nullptr);
  EXPECT_EQ(flare.GetSecondaryCount(), 0u);
  EXPECT_EQ(flare.GetFirstSecondary(), flare.GetSecondaryEnd());
  std::unique_ptr<flare_c> loose(new flare_c("loose", nullptr));
  EXPECT_EQ(flare.RemoveSecondary(loose.get()), nullptr);

  flare_c* ghost = flare.AddSecondary(new flare_c("ghost", nullptr));
  ASSERT_NE(ghost, nullptr);
  // A flare that already has a parent is refused, whether that parent is this flare or another
  // one, which keeps each secondary under a single owner.
  EXPECT_EQ(flare.AddSecondary(ghost), nullptr);
  flare_c other("other", nullptr);
  flare_c* taken = other.AddSecondary(new flare_c("taken", nullptr));
  EXPECT_EQ(flare.AddSecondary(taken), nullptr);
  EXPECT_EQ(flare.GetSecondaryCount(), 1u);
  EXPECT_EQ(flare.RemoveSecondary(loose.get()), nullptr);
  EXPECT_EQ(flare.RemoveSecondary(ghost), ghost);
  EXPECT_EQ(flare.GetSecondaryCount(), 0u);
  // RemoveSecondary gives ownership back to the caller, so the test has to delete the ghost
  // itself.
  delete ghost;

  flare.SetColorMap("sun.png");
  const still_map_c* map = dynamic_cast<const still_map_c*>(flare.GetColorMap());
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->GetTextureDef(0)->format, bgr);
  EXPECT_TRUE(map->GetTextureDef(0)->mipmaps);
  EXPECT_FALSE(map->GetWrap());
  flare.SetColorMap("");
  EXPECT_EQ(flare.GetColorMap(), nullptr);

  EXPECT_EQ(GetChannelField(flare, k_channel_flare_intensity), flare.IntensityAddress());
  sprite_c sprite("s", nullptr);
  // The channel exists only on flares; a plain sprite yields null, so a controller has no field to
  // write.
  EXPECT_EQ(GetChannelField(sprite, k_channel_flare_intensity), nullptr);
}

TEST(Flare, OneFrameReachesDrawSpriteForTheFlareAndItsSecondary) {
  recording_renderer_c renderer;
  renderer.SetResolution(320, 240, 320, 240);
  // The recording renderer hands each object to this callback. Calling Render here is what makes
  // the sprite draws appear in its log.
  renderer.render_object = [](null_object_c* _object, int _pass) { _object->Render(_pass); };
  scene_c scene("frame", &renderer);
  scene.SetCurrentCamera(scene.AddCamera(new camera_c("eye")));
  flare_c* flare = new flare_c("sun", &renderer);
  flare->SetPosition(vector3_c(1, 1, 50));
  flare_c* ghost = flare->AddSecondary(new flare_c("ghost", &renderer));
  ASSERT_NE(ghost, nullptr);
  ghost->SetOffset(-0.5f);
  scene.AddObject(flare);

  scene.Process(0.0f, true);
  scene.Prepare();
  // Cleared after Process and Prepare, so calls[0] is the first thing Render itself does.
  renderer.calls.clear();
  scene.Render();

  ASSERT_EQ(renderer.Count("RenderScene"), 1u);
  EXPECT_NE(renderer.calls[0].find("lists:0,0,2,0"), std::string::npos) << renderer.calls[0];
  std::vector<std::string> draws;
  for (const std::string& line : renderer.calls)
    if (line.compare(0, 4, "Draw") == 0) draws.push_back(line);
  // The secondary is drawn before the main flare, matching the list order that Collect produces.
  EXPECT_EQ(draws, (std::vector<std::string>{recording::Text("DrawSprite %p", static_cast<void*>(ghost)),
                                             recording::Text("DrawSprite %p", static_cast<void*>(flare))}));
  EXPECT_NEAR(ghost->GetPosition().x, -0.5f, 1e-5f);
  EXPECT_NEAR(ghost->GetPosition().z, 50.0f, 1e-4f);
}

}  // namespace flare_test
