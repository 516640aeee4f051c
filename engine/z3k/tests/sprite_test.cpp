/*
 * Tests sprite_c and anim_sprite_c from the file record to the draw call. Records written by a
 * Python script are loaded and must save back to the same bytes; setters, boxes, view matrices and
 * the choice of render list are checked on single sprites; the last test runs a whole frame
 * through a recording renderer. view_t supplies a current camera where no renderer is needed.
 * After moving a sprite the tests call Update before they collect it or ask for its view matrix.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "saved_bytes.h"
#include "core/euler.h"
#include "core/ifs_file.h"
#include "core/ofs_file.h"
#include "vector_check.h"
#include "z3k/testing/recording_renderer.h"
#include "support.h"
#include "z3k/box_corners.h"
#include "z3k/camera.h"
#include "z3k/scene.h"
#include "z3k/scene_file.h"
#include "z3k/sequent_map.h"
#include "z3k/sprite.h"
#include "z3k/still_map.h"

namespace sprite_test {

using test_support::VectorNear;

// _kind is both the script's argument and the file's name. A failed script is reported by the
// EXPECT but does not stop the function, so callers assert that the bytes are not empty.
std::vector<uint8_t> WrittenByPython(const std::string& _kind) {
  const std::string path = test_support::ScratchDir() + "/" + _kind + ".z3k";
  EXPECT_EQ(test_support::RunPython(std::string(Z3K_TEST_DIR) + "/sprite_writer.py", {_kind, path}), 0);
  return test_support::ReadBytes(path);
}

// Rows 0 to 2 are the transformed axes and row 3 the position, since points are row vectors
// multiplied from the left.
vector3_c Row(const matrix4x3_c& _m, int _row) { return vector3_c(_m.m[_row][0], _m.m[_row][1], _m.m[_row][2]); }

// A camera current in a scene without a renderer: enough for Collect.
struct view_t {
  explicit view_t(const euler_c& _rotation = euler_c(), const vector3_c& _position = vector3_c())
      : scene("view", nullptr) {
    camera = scene.AddCamera(new camera_c("eye"));
    scene.SetCurrentCamera(camera);
    camera->SetPosition(_position);
    camera->SetRotation(_rotation);
    camera->SetProjection(640, 480, 1.0f, 1.0f, 1000.0f);
    camera->Update();
  }
  // A point _distance ahead of the camera.
  vector3_c Ahead(float _distance) const { return vector3_c(0, 0, _distance) * camera->GetMatrix(); }
  // The render list the object went to, or -1.
  int Collect(null_object_c& _object) {
    // The lists outlive the call, so entries from an earlier sprite would otherwise decide the
    // result.
    for (object_list_t& list : lists) list.clear();
    if (!_object.Collect(lists, &scene, 0)) return -1;
    for (int i = 0; i < 4; ++i)
      if (!lists[i].empty()) return i;
    return -1;
  }
  scene_c scene;
  camera_c* camera;
  object_list_t lists[4];
};

TEST(Sprite, PythonRecordsLoadAndSaveTheSameBytes) {
  {
    const std::vector<uint8_t> bytes = WrittenByPython("sprt");
    ASSERT_FALSE(bytes.empty());
    ifs_file_c in(bytes.data(), uint32_t(bytes.size()));
    std::unique_ptr<null_object_c> object(LoadObject(in, nullptr));
    sprite_c* sprite = dynamic_cast<sprite_c*>(object.get());
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(dynamic_cast<anim_sprite_c*>(sprite), nullptr);
    EXPECT_EQ(in.GetPosition(), in.GetSize());
    EXPECT_STREQ(sprite->GetName().GetData(), "glow");
    EXPECT_EQ(sprite->GetAlphaThreshold(), 0.375f);
    EXPECT_TRUE(sprite->IsAlphaBlending() && sprite->IsFaceCamera() && !sprite->IsAdditive());
    const still_map_c* map = dynamic_cast<const still_map_c*>(sprite->GetColorMap());
    ASSERT_NE(map, nullptr);
    EXPECT_STREQ(map->GetTextureDef(0)->name.GetData(), "glow.png");
    EXPECT_FALSE(map->GetWrap());
    // Comparing saved bytes covers the whole record at once, beyond the fields checked above; the
    // clone is held to the same bytes.
    EXPECT_EQ(Saved(*sprite), bytes);
    std::unique_ptr<sprite_c> copy(sprite->Clone());
    EXPECT_EQ(Saved(*copy), bytes);
  }
  {
    const std::vector<uint8_t> bytes = WrittenByPython("anim");
    ASSERT_FALSE(bytes.empty());
    ifs_file_c in(bytes.data(), uint32_t(bytes.size()));
    std::unique_ptr<null_object_c> object(LoadObject(in, nullptr));
    anim_sprite_c* sprite = dynamic_cast<anim_sprite_c*>(object.get());
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(in.GetPosition(), in.GetSize());
    EXPECT_STREQ(sprite->GetName().GetData(), "flash");
    EXPECT_EQ(sprite->GetRate(), 12.0f);
    EXPECT_EQ(sprite->GetFrame(), 0.0f);
    // The map belongs to the animated sprite's own body, after the rate; the sprite part has none.
    EXPECT_EQ(sprite->sprite_c::GetColorMap(), nullptr);
    const sequent_map_c* map = dynamic_cast<const sequent_map_c*>(sprite->GetColorMap());
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->GetFrameCount(), 3u);
    EXPECT_EQ(map->GetFirstFrame(), 2);
    EXPECT_EQ(Saved(*sprite), bytes);
    std::unique_ptr<anim_sprite_c> copy(sprite->Clone());
    EXPECT_EQ(Saved(*copy), bytes);

    // Another version: logged, the body skipped, the next record read.
    std::vector<uint8_t> two = bytes;
    // Offset 4 falls in the version field, so the version is the one thing that differs from a
    // valid record.
    two[4] = 5;
    two.resize((two.size() + 3) & ~size_t(3));  // the next record starts aligned
    two.insert(two.end(), bytes.begin(), bytes.end());
    ifs_file_c both(two.data(), uint32_t(two.size()));
    testing::internal::CaptureStdout();
    // A refused version yields null yet moves the reader past the body, so the next Load starts on
    // the second record.
    EXPECT_EQ(anim_sprite_c::Load(both, nullptr), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Invalid version"), std::string::npos);
    std::unique_ptr<anim_sprite_c> next(anim_sprite_c::Load(both, nullptr));
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(both.GetPosition(), both.GetSize());
    // A sprite reader does not take the record.
    ifs_file_c other(bytes.data(), uint32_t(bytes.size()));
    EXPECT_EQ(sprite_c::Load(other, nullptr), nullptr);
    // Unlike a wrong version, a wrong record type leaves the position at 0, so another loader can
    // still read the record.
    EXPECT_EQ(other.GetPosition(), 0u);
  }
}

TEST(Sprite, SettersFlagsAndBoxes) {
  sprite_c sprite("s", nullptr);
  EXPECT_EQ(sprite.GetFlags(), uint32_t(k_render_drawn | k_render_depth_test | k_sprite_face_camera));
  // A facing sprite can turn any way, so its box reaches the corner distance sqrt(1 + 1) =
  // 1.4142135, in depth too. Once the flag is cleared the box is that of a flat square of
  // half-size 1, with no Update needed.
  EXPECT_EQ(sprite.GetBoundingBox().GetMax().x, 1.4142135f);
  EXPECT_EQ(sprite.GetBoundingBox().GetMin().z, -1.4142135f);
  sprite.ClearFlags(k_sprite_face_camera);
  EXPECT_EQ(sprite.GetBoundingBox().GetMin().z, 0.0f);
  EXPECT_EQ(sprite.GetBoundingBox().GetMax().y, 1.0f);

  // Pairs of input and stored value: the threshold is limited to 0 to 1. NaN fails every ordered
  // comparison, so it needs its own case, and ends as 0.
  const float thresholds[][2] = {{1.5f, 1.0f}, {-1.0f, 0.0f}, {0.25f, 0.25f}, {1.0f, 1.0f}, {NAN, 0.0f}};
  for (const auto& t : thresholds) {
    sprite.SetAlphaThreshold(t[0]);
    EXPECT_EQ(sprite.GetAlphaThreshold(), t[1]) << t[0];
  }

  sprite.SetColorMap("glow.png");
  const still_map_c* map = dynamic_cast<const still_map_c*>(sprite.GetColorMap());
  ASSERT_NE(map, nullptr);
  EXPECT_FALSE(map->GetWrap());
  EXPECT_EQ(map->GetTextureDef(0)->format, unspecified);
  EXPECT_TRUE(map->GetTextureDef(0)->mipmaps);
  sprite.SetColorMap(nullptr);
  EXPECT_EQ(sprite.GetColorMap(), nullptr);

  anim_sprite_c anim("a", nullptr);
  EXPECT_EQ(anim.GetFlags(),
            uint32_t(k_render_drawn | k_render_depth_test | k_sprite_face_camera | k_sprite_filtering));
  EXPECT_EQ(anim.GetRate(), 30.0f);
  // The sequence runs on the frame number, so it gets one frame per second whatever rate is asked for.
  anim.SetColorMap({"a0.png", "a1.png"}, 3, 25.0f, true, false);
  const sequent_map_c* sequence = dynamic_cast<const sequent_map_c*>(anim.GetColorMap());
  ASSERT_NE(sequence, nullptr);
  EXPECT_EQ(sequence->GetFrameCount(), 2u);
  EXPECT_EQ(sequence->GetFirstFrame(), 3);
  EXPECT_EQ(sequence->GetFrameRate(), 1.0f);
  EXPECT_TRUE(sequence->GetLoop());
  EXPECT_FALSE(sequence->GetPingPong());
  EXPECT_FALSE(sequence->GetWrap());
  anim.SetColorMap({}, 0, 1.0f, false, false);
  EXPECT_EQ(anim.GetColorMap(), nullptr);

  // Local time 2 s at the default rate.
  EXPECT_EQ(anim.Animate(2.0f), 2.0f);
  // 2 s at 30 frames per second is 60. The map was removed just before, so there is no sequence
  // length to wrap the frame.
  EXPECT_EQ(anim.GetFrame(), 60.0f);
}

TEST(Sprite, FacingViewMatrixLiesInTheViewPlane) {
  const euler_c cameras[] = {euler_c(), euler_c(0.7f, -0.3f, 0.2f), euler_c(-2.0f, 1.1f, -0.9f)};
  const float bank = 0.4f;
  // With heading and pitch at zero this holds just the roll, the one part of the sprite's rotation
  // that must survive.
  const matrix4x3_c roll(euler_c(0.0f, 0.0f, bank));
  for (const euler_c& rotation : cameras) {
    view_t view(rotation, vector3_c(3, -2, 5));
    sprite_c sprite("s", nullptr);
    sprite.SetPosition(view.Ahead(10.0f));
    sprite.SetRotation(euler_c(1.0f, 0.5f, bank));  // heading and pitch do not turn a facing sprite
    sprite.SetScale(vector3_c(2, 1, 1));
    sprite.Update();
    sprite.UpdateViewMatrix(view.camera);
    const matrix4x3_c& m = sprite.GetViewMatrix();
    // Twice as wide as high, rolled by the bank in the view plane, at depth 10 straight ahead.
    EXPECT_TRUE(VectorNear(Row(m, 0), Row(roll, 0) * 2.0f, 1e-4f)) << "x";
    EXPECT_TRUE(VectorNear(Row(m, 1), Row(roll, 1), 1e-4f)) << "y";
    EXPECT_TRUE(VectorNear(Row(m, 3), vector3_c(0, 0, 10), 1e-4f)) << "position";

    // A negative scale component collapses that axis.
    sprite.SetScale(vector3_c(-1, 1, 1));
    // Update is not called here: a facing sprite's new scale has to show in the view matrix all
    // the same.
    sprite.UpdateViewMatrix(view.camera);
    EXPECT_TRUE(VectorNear(Row(sprite.GetViewMatrix(), 0), vector3_c(), 1e-4f)) << "collapsed";

    // Without face camera it is an ordinary square transformed by the entity's matrix.
    sprite.ClearFlags(k_sprite_face_camera);
    sprite.Update();
    sprite.UpdateViewMatrix(view.camera);
    // Row vectors apply the left matrix first: sprite to world, then world to view. The sprite's
    // heading and pitch, ignored while facing, count again here.
    const matrix4x3_c plain = sprite.GetMatrix() * view.camera->GetInverseMatrix();
    for (int r = 0; r < 4; ++r)
      EXPECT_TRUE(VectorNear(Row(sprite.GetViewMatrix(), r), Row(plain, r), 1e-4f)) << "plain";
  }
}

TEST(Sprite, CollectChoosesTheListByBlending) {
  // A plain opaque sprite goes to list 0; partial dissolve, additive or alpha blending each send
  // it to list 2; full dissolve keeps it out of the lists.
  struct {
    uint32_t flags;
    float dissolve;
    int list;
  } const cases[] = {
      {0, 0.0f, 0}, {0, 0.5f, 2}, {k_sprite_additive, 0.0f, 2}, {k_sprite_alpha_blending, 0.0f, 2}, {0, 1.0f, -1},
  };
  view_t view;
  for (const auto& c : cases) {
    sprite_c sprite("s", nullptr);
    // SetFlags adds bits and keeps the rest: passing 0 leaves the constructor's drawn flag,
    // without which Collect would give -1.
    sprite.SetFlags(c.flags);
    sprite.SetDissolve(c.dissolve);
    sprite.SetPosition(vector3_c(0, 0, 10));
    sprite.Update();
    EXPECT_EQ(view.Collect(sprite), c.list) << c.flags << " " << c.dissolve;
    if (c.list >= 0) {
      EXPECT_EQ(sprite.GetClipMask(), uint32_t(k_clip_inside));
    }
  }
  // Behind the camera, and not drawn: not listed.
  sprite_c sprite("s", nullptr);
  sprite.SetPosition(vector3_c(0, 0, -10));
  sprite.Update();
  EXPECT_EQ(view.Collect(sprite), -1);
  EXPECT_EQ(sprite.GetClipMask(), 0u);
  // Back in view, so that the cleared flag is the one reason left for refusal.
  sprite.SetPosition(vector3_c(0, 0, 10));
  sprite.Update();
  sprite.ClearFlags(k_render_drawn);
  EXPECT_EQ(view.Collect(sprite), -1);
}

TEST(Sprite, OneFrameReachesDrawSpriteAndDrawAnimSprite) {
  // Declared before the scene, so it is destroyed after the scene that was given its address.
  recording_renderer_c renderer;
  renderer.SetResolution(320, 240, 320, 240);
  // The hook passes the object and pass on to the object's own Render, which is how the Draw calls
  // come to be recorded.
  renderer.render_object = [](null_object_c* _object, int _pass) { _object->Render(_pass); };
  scene_c scene("frame", &renderer);
  scene.SetCurrentCamera(scene.AddCamera(new camera_c("eye")));
  sprite_c* sprite = new sprite_c("glow", &renderer);
  sprite->SetPosition(vector3_c(-2, 0, 20));
  scene.AddObject(sprite);
  anim_sprite_c* anim = new anim_sprite_c("flash", &renderer);
  anim->SetFlags(k_sprite_additive);
  anim->SetPosition(vector3_c(2, 0, 20));
  scene.AddObject(anim);

  scene.Process(2.0f, true);
  scene.Prepare();
  // Drops the calls recorded so far, so that calls[0] is the first one made by Render.
  renderer.calls.clear();
  scene.Render();

  ASSERT_EQ(renderer.Count("RenderScene"), 1u);
  // One entry each in lists 0 and 2: the opaque sprite and the additive one.
  EXPECT_NE(renderer.calls[0].find("lists:1,0,1,0"), std::string::npos) << renderer.calls[0];
  ASSERT_EQ(renderer.Count("DrawSprite"), 1u);
  ASSERT_EQ(renderer.Count("DrawAnimSprite"), 1u);
  EXPECT_EQ(anim->GetFrame(), 60.0f);
  const std::string draw_sprite = recording::Text("DrawSprite %p", static_cast<void*>(sprite));
  const std::string draw_anim = recording::Text("DrawAnimSprite %p %g", static_cast<void*>(anim), 60.0);
  std::vector<std::string> draws;
  for (const std::string& line : renderer.calls)
    if (line.compare(0, 4, "Draw") == 0) draws.push_back(line);
  // The opaque sprite in pass 0, the additive one in pass 2.
  EXPECT_EQ(draws, (std::vector<std::string>{draw_sprite, draw_anim}));
}

}  // namespace sprite_test
