/*
 * Checks the zoom, projection, viewport rays and saved record of camera_c, and the distance
 * rt_sphere_c returns for a ray. Small tables hold cases that can be worked out by hand, and a
 * Python model adds ten thousand more, read back as a flat array of floats. FLT_MAX has two
 * meanings here: a far plane at infinity as an input, and a missed sphere as a result.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/ifs_file.h"
#include "core/ofs_file.h"
#include "support.h"
#include "z3k/camera.h"
#include "z3k/envelope.h"
#include "z3k/rt_sphere.h"

namespace {

using test_support::k_pi;

// The tolerance is relative for large values and absolute below 1: a wanted 200 allows an error of
// 0.002, a wanted 0.001 still allows 0.00001. Without the floor of 1, values near zero would fail
// on rounding alone.
bool Close(float _got, double _want, double _relative = 1e-5) {
  return std::fabs(_got - _want) <= _relative * std::max(1.0, std::fabs(_want));
}

// _direction is taken by value and normalised here, so callers can pass plain offsets such as
// (4/3, 1, 1), while the ray itself has to come with unit length.
void ExpectRay(const ray_t& _ray, const vector3_c& _origin, vector3_c _direction) {
  _direction.Normalize();
  EXPECT_NEAR(_ray.origin.x, _origin.x, 1e-6f);
  EXPECT_NEAR(_ray.origin.y, _origin.y, 1e-6f);
  EXPECT_NEAR(_ray.origin.z, _origin.z, 1e-6f);
  EXPECT_NEAR(_ray.direction.x, _direction.x, 1e-6f);
  EXPECT_NEAR(_ray.direction.y, _direction.y, 1e-6f);
  EXPECT_NEAR(_ray.direction.z, _direction.z, 1e-6f);
}

}  // namespace

TEST(Camera, FieldOfViewAndProjectionExamples) {
  camera_c camera("eye");
  EXPECT_FLOAT_EQ(camera.GetZoom(), 3.2f);
  camera.SetFieldOfView(k_pi / 2);
  // A field of view of 90 degrees matches zoom 1, as the tangent of the half angle, 45 degrees, is
  // 1.
  EXPECT_NEAR(camera.GetZoom(), 1.0f, 1e-6f);
  EXPECT_NEAR(camera.GetFieldOfView(), k_pi / 2, 1e-6f);
  camera.SetZoom(1.0f);

  struct {
    // a and b are the two depth terms of the projection. With a finite far plane a = f / (f - n)
    // and b = -n * a: for n = 1 and f = 101 that is 1.01 and -1.01. The infinite form has a = 1
    // and b = -n.
    float near, far, a, b;
  } cases[] = {
      {1, FLT_MAX, 1, -1},      // far plane at infinity
      {1, 101, 1.01f, -1.01f},  // finite far plane
      {-5, 0, 1, 0},            // near used as 0; n = f gives the infinite form
      {2, 1, 1, -2},            // far not beyond near: infinite form
  };
  for (const auto& c : cases) {
    camera.SetProjection(640, 480, 1.0f, c.near, c.far);
    const matrix4x4_c& p = camera.GetProjection();
    EXPECT_FLOAT_EQ(camera.GetHorizontalExtent(), 4.0f / 3.0f);
    EXPECT_FLOAT_EQ(camera.GetVerticalExtent(), 1.0f);
    // The horizontal scale is zoom divided by the horizontal extent: 1 / (4/3) = 0.75.
    EXPECT_FLOAT_EQ(p.m[0][0], 0.75f);
    EXPECT_FLOAT_EQ(p.m[1][1], 1.0f);
    EXPECT_NEAR(p.m[2][2], c.a, 1e-6f) << c.near << " " << c.far;
    EXPECT_NEAR(p.m[3][2], c.b, 1e-6f) << c.near << " " << c.far;
    // This 1 copies the view depth into w, so the later division by w gives the perspective.
    EXPECT_EQ(p.m[2][3], 1.0f);
    EXPECT_EQ(p.m[3][3], 0.0f);
  }
}

TEST(Camera, RaysThroughTheViewport) {
  camera_c camera("eye");
  // Before any projection every ray runs along +Z.
  ExpectRay(camera.GetRay(0.2f, 0.9f), vector3_c(0, 0, 0), vector3_c(0, 0, 1));
  camera.SetZoom(1.0f);
  camera.SetProjection(640, 480, 1.0f, 1.0f, FLT_MAX);
  ExpectRay(camera.GetRay(0.5f, 0.5f), vector3_c(0, 0, 0), vector3_c(0, 0, 1));
  // Viewport coordinates run from 0 to 1 with y downwards: (1, 0) is the upper right corner, so
  // the ray leans towards +X and +Y.
  ExpectRay(camera.GetRay(1.0f, 0.0f), vector3_c(0, 0, 0), vector3_c(4.0f / 3.0f, 1, 1));
}

TEST(Camera, AgreesWithTheModelOnRandomCases) {
  const int count = 10000;
  // Floats for one case: 0 to 13 set up the camera and the viewport point, 14 to 23 the sphere and
  // its ray, with slot 22 read as explained by the offsets below. From 24 on come 16 projection
  // terms, 6 ray values and 1 distance: 24 + 16 + 6 + 1 = 47. The Python script must write the
  // same order.
  const int stride = 47;
  std::string path = test_support::ScratchDir() + "/camera.bin";
  ASSERT_EQ(test_support::RunPython(std::string(Z3K_TEST_DIR) + "/camera_model.py", {path, std::to_string(count), "3"}),
            0);
  std::vector<uint8_t> bytes = test_support::ReadBytes(path);
  ASSERT_EQ(bytes.size(), size_t(count) * stride * 4);
  std::vector<float> all(bytes.size() / 4);
  std::memcpy(all.data(), bytes.data(), bytes.size());

  int failures = 0, sphere_hits = 0;
  // Ten failures end the loop after the current case, which keeps the log readable when something
  // basic is wrong.
  for (int i = 0; i < count && failures < 10; ++i) {
    const float* c = &all[size_t(i) * stride];
    camera_c camera("eye");
    camera.SetPosition(vector3_c(c[0], c[1], c[2]));
    camera.SetRotation(euler_c(c[3], c[4], c[5]));
    camera.SetZoom(c[6]);
    camera.Update();
    camera.SetProjection(int(c[7]), int(c[8]), c[9], c[10], c[11]);
    const float* want = c + 24;
    const matrix4x4_c& p = camera.GetProjection();
    for (int k = 0; k < 16; ++k)
      if (!Close(p.m[k / 4][k % 4], want[k])) ++failures, ADD_FAILURE() << "case " << i << " projection " << k;
    ray_t ray = camera.GetRay(c[12], c[13]);
    const float got[6] = {ray.origin.x, ray.origin.y, ray.origin.z, ray.direction.x, ray.direction.y, ray.direction.z};
    for (int k = 0; k < 6; ++k)
      if (std::fabs(got[k] - want[16 + k]) > 1e-5f * std::max(1.0f, std::fabs(want[16 + k])))
        ++failures, ADD_FAILURE() << "case " << i << " ray " << k << ": " << got[k] << " vs " << want[16 + k];

    rt_sphere_c sphere(vector3_c(c[14], c[15], c[16]), c[17]);
    ray_t sphere_ray(vector3_c(c[18], c[19], c[20]), vector3_c(c[21], c[22], c[23]));
    const float t = sphere.Intersect(sphere_ray);
    if (want[22] != FLT_MAX) ++sphere_hits;
    // Unlike the matrix and the ray, the distance is compared without tolerance, so the model has
    // to arrive at the very same float, or at FLT_MAX for a miss.
    if (t != want[22]) ++failures, ADD_FAILURE() << "case " << i << " sphere " << t << " vs " << want[22];
  }
  EXPECT_EQ(failures, 0);
  // Keeps the test meaningful: if nearly all rays missed, comparing FLT_MAX with itself would
  // prove little.
  EXPECT_GT(sphere_hits, count / 4);
}

TEST(Camera, RecordRoundTripsWithItsZoomChannel) {
  camera_c camera("eye");
  camera.SetZoom(2.5f);
  camera.SetPosition(vector3_c(1, 2, 3));
  envelope_c* zoom = new envelope_c("zoom");
  ASSERT_NE(camera.AddChannelById(zoom, k_channel_zoom), nullptr);
  ofs_file_c out;
  camera.Save(out);

  ifs_file_c in(out.GetData(), out.GetSize());
  camera_c* loaded = camera_c::Load(in);
  ASSERT_NE(loaded, nullptr);
  EXPECT_STREQ(loaded->GetName().GetData(), "eye");
  EXPECT_FLOAT_EQ(loaded->GetZoom(), 2.5f);
  EXPECT_FLOAT_EQ(loaded->GetPosition().y, 2.0f);
  ASSERT_EQ(loaded->GetChannels().size(), 1u);
  EXPECT_EQ(loaded->GetChannels()[0]->GetChannelId(), k_channel_zoom);
  ofs_file_c again;
  loaded->Save(again);
  ASSERT_EQ(again.GetSize(), out.GetSize());
  // Equal bytes after a second save also cover what the getters above do not look at, such as the
  // contents of the channel.
  EXPECT_EQ(std::memcmp(again.GetData(), out.GetData(), out.GetSize()), 0);
  delete loaded;
}

TEST(RaySphere, Examples) {
  struct {
    vector3_c center;
    float radius;
    vector3_c origin, direction;
    float distance;
  } cases[] = {
      {{0, 0, 5}, 1, {0, 0, 0}, {0, 0, 1}, 4},         // in front
      {{0, 0, 5}, 1, {0, 0, 0}, {0, 0, -1}, FLT_MAX},  // behind
      {{0, 0, 5}, 1, {0, 0, 5}, {0, 0, 1}, 1},         // from the centre: the exit
      {{0, 2, 5}, 1, {0, 0, 0}, {1, 0, 0}, FLT_MAX},   // passing by
      {{0, 0, 5}, 0, {0, 0, 0}, {0, 0, 1}, 5},         // a point
  };
  for (const auto& c : cases) {
    rt_sphere_c sphere(c.center, c.radius);
    EXPECT_FLOAT_EQ(sphere.Intersect(ray_t(c.origin, c.direction)), c.distance);
    // The copy belongs to the caller and must give the same distance through the base class.
    rt_primitive_c* copy = sphere.Clone();
    EXPECT_FLOAT_EQ(copy->Intersect(ray_t(c.origin, c.direction)), c.distance);
    delete copy;
  }
}
