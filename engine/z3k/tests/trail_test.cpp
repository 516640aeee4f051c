#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "effect_test.h"
#include "saved_bytes.h"
#include "core/byte_order.h"
#include "core/ifs_file.h"
#include "core/ofs_file.h"
#include "support.h"
#include "z3k/box_corners.h"
#include "z3k/camera.h"
#include "z3k/geometry_def.h"
#include "z3k/map.h"
#include "z3k/mesh.h"
#include "z3k/scene.h"
#include "z3k/scene_file.h"
#include "z3k/still_map.h"
#include "z3k/testing/recording_renderer.h"
#include "z3k/trail.h"

namespace trail_test {

using Trail = detail_level_test_c;

const std::vector<uint8_t>& WrittenByPython(bool _color_map) {
  return _color_map ? WrittenOnce("trail_writer.py", "colr.z3k", {"--color-map"})
                    : WrittenOnce("trail_writer.py", "plain.z3k");
}

const mesh_data_c& Ribbon(const trail_c& _trail, int _ribbon) {
  return *_trail.GetMesh(_ribbon)->GetGeometryDef().parts[0];
}

trail_c* MovingTrail(int _segments, float _measurement, float _lifetime) {
  trail_c* trail = new trail_c("trail", nullptr);
  trail->SetSegmentCount(_segments);
  trail->SetMeasurement(_measurement);
  trail->SetLifetime(_lifetime);
  return trail;
}

TEST_F(Trail, DefaultsAndSetters) {
  trail_c trail("t", nullptr);
  EXPECT_EQ(trail.GetFlags(), uint32_t(k_trail_default_flags));
  EXPECT_EQ(trail.GetSegmentCount(), 0);
  EXPECT_EQ(trail.GetSegmentSize(), 1.0f);
  EXPECT_EQ(trail.GetHead(), -1);
  EXPECT_EQ(trail.GetLastPointTime(), -FLT_MAX);
  EXPECT_FALSE(trail.GetBoundingBox().IsValid());

  trail.SetLifetime(0.0f);
  EXPECT_EQ(trail.GetLifetime(), FLT_EPSILON);
  trail.SetSegmentSize(-3.0f);
  EXPECT_EQ(trail.GetSegmentSize(), 0.0f);
  trail.SetSegmentSize(2.0f);
  trail.SetMeasurement(0.5f);  // detail level 1: x3
  trail.SetSegmentCount(30);   // 10
  // e = 10 * 1.5 + 0.5 * 2
  EXPECT_FLOAT_EQ(trail.GetBoundingBox().GetMax().x, 16.0f);
  EXPECT_FLOAT_EQ(trail.GetBoundingBox().GetMin().z, -16.0f);

  // A trail that was never given a count has no meshes and is never listed.
  view_t view;
  trail_c empty("never", nullptr);
  EXPECT_FALSE(view.Frame(empty, vector3_c(0, 0, 10), 0.0f));
  EXPECT_EQ(empty.GetMesh(0), nullptr);

  trail.SetColorMap("smoke.png");
  const still_map_c* map = dynamic_cast<const still_map_c*>(trail.GetColorMap());
  ASSERT_NE(map, nullptr);
  EXPECT_FALSE(map->GetWrap());
  EXPECT_STREQ(map->GetTextureDef(0)->name.GetData(), "smoke.png");
  EXPECT_EQ(map->GetTextureDef(0)->mipmaps, 1);
  trail.SetColorMap("");
  EXPECT_EQ(trail.GetColorMap(), nullptr);
}

TEST_F(Trail, DetailReductionOfSettersCopiesAndRecords) {
  struct {
    int level;
    int count;
    int32_t stored;
    float measurement;
  } cases[] = {{0, 50, 10, 2.5f}, {0, 7, 2, 2.5f}, {1, 50, 16, 1.5f}, {2, 50, 50, 0.5f}, {2, 1, 2, 0.5f}};
  for (const auto& c : cases) {
    SetDetailLevel(c.level);
    trail_c trail("t", nullptr);
    trail.SetSegmentCount(c.count);
    trail.SetMeasurement(0.5f);
    EXPECT_EQ(trail.GetSegmentCount(), c.stored) << c.level << " " << c.count;
    EXPECT_FLOAT_EQ(trail.GetMeasurement(), c.measurement) << c.level;
  }

  // Copies take the source through the reduction again.
  struct {
    int level;
    int source;
    int32_t copied;
  } copies[] = {{1, 10, 3}, {0, 4, 2}, {2, 10, 10}};
  for (const auto& c : copies) {
    SetDetailLevel(2);
    trail_c source("s", nullptr);
    source.SetSegmentCount(c.source);
    source.SetMeasurement(1.0f);
    SetDetailLevel(c.level);
    std::unique_ptr<trail_c> copy(source.Clone());
    EXPECT_EQ(copy->GetSegmentCount(), c.copied) << c.level;
    EXPECT_FLOAT_EQ(copy->GetMeasurement(), c.level == 1 ? 3.0f : (c.level == 0 ? 5.0f : 1.0f));
  }

  // What is saved is the reduced value, so a save and a load at level 0 divide by 5 a second time.
  SetDetailLevel(0);
  trail_c trail("t", nullptr);
  trail.SetSegmentCount(50);
  ofs_file_c out;
  trail.Save(out);
  ifs_file_c in(out.GetData(), out.GetSize());
  std::unique_ptr<trail_c> loaded(trail_c::Load(in, nullptr));
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->GetSegmentCount(), 2);
}

TEST_F(Trail, PythonWrittenRecordLoadsAndSavesTheSameBytes) {
  SetDetailLevel(2);
  for (bool color_map : {false, true}) {
    const std::vector<uint8_t> bytes = WrittenByPython(color_map);
    ASSERT_FALSE(bytes.empty());
    ifs_file_c in(bytes.data(), uint32_t(bytes.size()));
    std::unique_ptr<null_object_c> object(LoadObject(in, nullptr));
    trail_c* trail = dynamic_cast<trail_c*>(object.get());
    ASSERT_NE(trail, nullptr) << color_map;
    EXPECT_EQ(in.GetPosition(), in.GetSize());
    EXPECT_STREQ(trail->GetName().GetData(), "smoke trail");
    EXPECT_EQ(trail->GetSegmentCount(), 16);
    EXPECT_EQ(trail->GetSegmentSize(), 1.5f);
    EXPECT_EQ(trail->GetLifetime(), 2.0f);
    EXPECT_EQ(trail->GetMeasurement(), 2.5f);
    EXPECT_EQ(trail->GetFlags(), 21u | k_trail_additive | k_trail_rebuild);
    EXPECT_TRUE(trail->IsAdditive());
    EXPECT_EQ(trail->GetBoundingBox().GetMax().y, 40.75f);
    EXPECT_EQ(trail->GetColorMap() != nullptr, color_map);
    EXPECT_EQ(Saved(*trail), bytes) << color_map;
  }
}

TEST_F(Trail, BadRecords) {
  SetDetailLevel(2);
  const std::vector<uint8_t>& bytes = WrittenByPython(false);
  ASSERT_GT(bytes.size(), 12u);

  ExpectRecordFraming<trail_c>(bytes);

  // A body cut short keeps the defaults past the cut (the count still reduced to at least 2); a chunk that claims
  // more than the body holds is ignored; a huge stored count is capped before anything is allocated.
  const uint32_t null_size = GetLe32(bytes.data() + 12);
  const std::vector<uint8_t> whole(bytes.begin() + 12, bytes.end());
  std::vector<uint8_t> damaged = whole;
  PutLe32(damaged.data() + 4 + null_size + 24, 0xFFFFFFF0u);
  const uint8_t chunk[8] = {'c', 'o', 'l', 'r', 0xFF, 0xFF, 0, 0};
  damaged.insert(damaged.end(), chunk, chunk + 8);
  struct {
    std::vector<uint8_t> body;
    int32_t count;
    float lifetime;
  } cases[] = {{{}, 2, 0.0f},
               {std::vector<uint8_t>(whole.begin(), whole.begin() + 4 + null_size), 2, 0.0f},
               {damaged, trail_c::k_max_segment_count, 2.0f}};
  for (const auto& c : cases) {
    std::vector<uint8_t> record(bytes.begin(), bytes.begin() + 12);
    PutLe32(record.data() + 8, uint32_t(c.body.size()));
    record.insert(record.end(), c.body.begin(), c.body.end());
    ifs_file_c cut(record.data(), uint32_t(record.size()));
    std::unique_ptr<trail_c> trail(trail_c::Load(cut, nullptr));
    ASSERT_TRUE(trail) << c.body.size();
    EXPECT_EQ(trail->GetSegmentCount(), c.count) << c.body.size();
    EXPECT_EQ(trail->GetLifetime(), c.lifetime) << c.body.size();
    EXPECT_EQ(trail->GetColorMap(), nullptr);
    EXPECT_TRUE(trail->GetFlags(k_trail_rebuild));
  }
}

TEST_F(Trail, RecordsAPointEachTimeTheObjectHasMovedTheMeasurement) {
  // One unit a frame with a measurement of 3: a point every third frame, while the edges handed to the renderer
  // follow the object every frame.
  SetDetailLevel(2);
  view_t view;
  std::unique_ptr<trail_c> trail(MovingTrail(6, 3.0f, 100.0f));
  trail->SetSegmentSize(2.0f);
  const int heads[] = {-1, -1, -1, 1, 1, 1, 2, 2, 2, 3};
  for (int frame = 0; frame < 10; ++frame) {
    const vector3_c at(float(frame), 0.0f, 50.0f);
    ASSERT_TRUE(view.Frame(*trail, at, 0.1f * frame)) << frame;
    ASSERT_EQ(view.lists[2].size(), 1u);
    EXPECT_EQ(trail->GetHead(), heads[frame]) << frame;
    if (frame == 0) continue;
    // Moving along +X: ribbon A spreads along Z, ribbon B along Y, both centred on the object.
    const vector3_c* e = trail->GetEdges();
    EXPECT_NEAR(e[0].x, at.x, 1e-5f) << frame;
    EXPECT_NEAR(std::fabs(e[0].z - at.z), 1.0f, 1e-5f) << frame;
    EXPECT_NEAR(e[0].z + e[1].z, 2 * at.z, 1e-4f);
    EXPECT_NEAR(std::fabs(e[2].y), 1.0f, 1e-5f);
    EXPECT_NEAR(e[2].x, at.x, 1e-5f);
    EXPECT_NEAR(e[2].y + e[3].y, 0.0f, 1e-5f);
    if (trail->GetHead() >= 0) {
      for (int r = 0; r < 2; ++r) EXPECT_EQ(Ribbon(*trail, r).points.size(), 2u * trail->GetHead() + 2);
    }
  }

  // Points 0 (start), 1 and 2 fixed, 3 the head; v alternates with the index at which the point was appended.
  const mesh_data_c& a = Ribbon(*trail, 0);
  ASSERT_EQ(a.normals.size(), 8u);
  const float times[] = {0.3f, 0.3f, 0.6f, 0.9f};
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(a.normals[2 * k].x, times[k], 1e-5f) << k;
    EXPECT_EQ(a.normals[2 * k].y, k == 3 ? 1.0f : 0.0f) << k;
    EXPECT_EQ(a.normals[2 * k + 1].y, k == 3 ? 2.0f : 0.0f) << k;
    EXPECT_EQ(a.normals[2 * k].z, k == 0 ? 0.0f : 1.0f) << k;
    EXPECT_EQ(a.uv_sets[0][2 * k].x, 0.0f);
    EXPECT_EQ(a.uv_sets[0][2 * k + 1].x, 1.0f);
    EXPECT_EQ(a.uv_sets[0][2 * k].y, (k & 1) ? 1.0f : 0.0f) << k;
  }
  // A point turns fixed at the edges of the next recording: the start at 3, then 6 and 9; the head at 9 too.
  const float xs[] = {3, 6, 9, 9};
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(a.points[2 * k].x, xs[k], 1e-5f) << k;
}

TEST_F(Trail, FullStripDropsExpiredPointsElseTheOldest) {
  SetDetailLevel(2);
  struct {
    float lifetime;
    int32_t head;
    float first_time;
  } cases[] = {{100.0f, 2, 0.1f}, {0.15f, 1, 0.2f}};
  for (const auto& c : cases) {
    view_t view;
    std::unique_ptr<trail_c> trail(MovingTrail(2, 1.0f, c.lifetime));
    for (int frame = 0; frame < 4; ++frame) view.Frame(*trail, vector3_c(float(frame), 0, 50), 0.1f * frame);
    EXPECT_EQ(trail->GetHead(), c.head) << c.lifetime;
    const mesh_data_c& b = Ribbon(*trail, 1);
    ASSERT_EQ(b.normals.size(), 2u * c.head + 2);
    EXPECT_NEAR(b.normals[0].x, c.first_time, 1e-5f) << c.lifetime;
    EXPECT_EQ(b.normals[0].y, 0.0f);
    EXPECT_NEAR(b.normals[2 * c.head].x, 0.3f, 1e-5f);
    EXPECT_EQ(b.normals[2 * c.head].y, 1.0f);
  }
}

TEST_F(Trail, StillObjectRunsOutAndTimeJumpsRestart) {
  SetDetailLevel(2);
  view_t view;
  std::unique_ptr<trail_c> trail(MovingTrail(8, 1.0f, 1.0f));
  view.Frame(*trail, vector3_c(0, 0, 50), 0.0f);
  view.Frame(*trail, vector3_c(1, 0, 50), 0.1f);
  EXPECT_EQ(trail->GetHead(), 1);
  // Standing still records nothing; once the lifetime has passed since the last point the trail is gone.
  view.Frame(*trail, vector3_c(1, 0, 50), 0.6f);
  EXPECT_EQ(trail->GetHead(), 1);
  view.Frame(*trail, vector3_c(1, 0, 50), 1.1f);
  EXPECT_EQ(trail->GetHead(), -1);
  // Moving again starts a new trail whose first point is at the new position.
  view.Frame(*trail, vector3_c(2.5f, 0, 50), 1.2f);
  EXPECT_EQ(trail->GetHead(), 1);
  const mesh_data_c& a = Ribbon(*trail, 0);
  ASSERT_EQ(a.points.size(), 4u);
  EXPECT_NEAR(a.points[0].x, 2.5f, 1e-5f);
  EXPECT_NEAR(a.normals[0].x, 1.2f, 1e-5f);
  EXPECT_EQ(a.normals[0].z, 0.0f);

  // The animation clock running backwards keeps the trail's time and restarts the recording at the spot reached.
  const float before = trail->GetTime();
  view.Frame(*trail, vector3_c(3.5f, 0, 50), 0.5f);
  EXPECT_EQ(trail->GetTime(), before);
  EXPECT_EQ(trail->GetHead(), -1);
  EXPECT_EQ(trail->GetLastPoint().x, 3.5f);
  view.Frame(*trail, vector3_c(4.5f, 0, 50), 0.6f);
  EXPECT_NEAR(trail->GetTime(), before + 0.1f, 1e-5f);
  EXPECT_EQ(trail->GetHead(), 1);
}

TEST_F(Trail, OneFrameReachesDrawTrailWithTheRibbonMeshes) {
  SetDetailLevel(2);
  recording_renderer_c renderer;
  renderer.SetResolution(320, 240, 320, 240);
  renderer.render_object = [](null_object_c* _object, int _pass) { _object->Render(_pass); };
  scene_c scene("frame", &renderer);
  scene.AddCamera(new camera_c("eye"));
  trail_c* trail = MovingTrail(4, 1.0f, 10.0f);
  trail->SetRenderer(&renderer);
  scene.AddObject(trail);
  // Behind the camera: culled, nothing recorded.
  trail->SetPosition(vector3_c(0, 0, -100));
  scene.Process(0.0f, true);
  scene.Prepare();
  EXPECT_EQ(trail->GetClipMask(), 0u);
  EXPECT_EQ(trail->GetHead(), -1);

  for (int frame = 0; frame < 3; ++frame) {
    trail->SetPosition(vector3_c(float(frame), 0, 20));
    scene.Process(0.5f * frame, true);
    scene.Prepare();
    EXPECT_EQ(trail->GetClipMask() & k_clip_visible, uint32_t(k_clip_visible)) << frame;
  }
  renderer.calls.clear();
  scene.Render();

  ASSERT_EQ(renderer.Count("RenderScene"), 1u);
  EXPECT_NE(renderer.calls[0].find("lists:0,0,1,0"), std::string::npos) << renderer.calls[0];
  ASSERT_EQ(renderer.Count("DrawTrail"), 1u);
  mesh_c* a = trail->GetMesh(0);
  mesh_c* b = trail->GetMesh(1);
  ASSERT_TRUE(a && b);
  const vector3_c* e = trail->GetEdges();
  const std::string expected =
      recording::Text("DrawTrail %p %p %s %s %p %s %s %g", static_cast<void*>(trail), static_cast<void*>(a),
                      recording::Vec(e[0]).c_str(), recording::Vec(e[1]).c_str(), static_cast<void*>(b),
                      recording::Vec(e[2]).c_str(), recording::Vec(e[3]).c_str(), 1.0);
  EXPECT_EQ(renderer.calls.back(), expected);

  // Two recordings (frames 1 and 2): the start point, a fixed point and the head.
  EXPECT_EQ(trail->GetHead(), 2);
  for (mesh_c* mesh : {a, b}) {
    const geometry_def_c& g = mesh->GetGeometryDef();
    EXPECT_STREQ(mesh->GetName().GetData(), "[Trail] s:4");
    EXPECT_STREQ(g.name.GetData(), "[Trail] s:4");
    EXPECT_TRUE(g.vertex_format == vertex_format_t(1, 0, 0, 1, 0, 1));
    EXPECT_TRUE(mesh->IsDynamic());
    EXPECT_TRUE(mesh->NeedsVertexShader());
    ASSERT_EQ(g.parts.size(), 1u);
    EXPECT_EQ(g.parts[0]->primitive_type, uint32_t(k_triangle_strip));
    EXPECT_EQ(g.parts[0]->points.size(), 6u);
    EXPECT_EQ(g.parts[0]->normals.size(), 6u);
    EXPECT_EQ(g.parts[0]->uv_sets[0].size(), 6u);
    EXPECT_EQ(g.parts[0]->GetPrimitiveCount(0), 4u);
  }

  // A copy of a built trail is built at once, empty, on the source's clock.
  std::unique_ptr<trail_c> copy(trail->Clone());
  ASSERT_TRUE(copy->GetMesh(0) && copy->GetMesh(1));
  EXPECT_NE(copy->GetMesh(0), a);
  EXPECT_EQ(Ribbon(*copy, 0).points.size(), 10u);
  EXPECT_EQ(copy->GetHead(), -1);
  EXPECT_EQ(copy->GetTime(), 1.0f);
  EXPECT_FALSE(copy->GetFlags(k_trail_rebuild));
}

}  // namespace trail_test
