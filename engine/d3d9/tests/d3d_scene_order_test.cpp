// Light and draw order of the scene pass: the bucket sort, the brightness and depth sorts, the frame's light lists
// and what each drawn object gets (point lights, skinning).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/cpu_dispatch.h"
#include "scene_fixture.h"
#include "z3k/bone.h"
#include "z3k/camera.h"
#include "z3k/light.h"
#include "z3k/mesh.h"

namespace {

using scene_fixture::AddObject;
using scene_fixture::BoxPart;
using scene_fixture::LitFormat;
using scene_fixture::MakeMaterial;

// Checks in which order the scene pass draws objects and sets lights, from the bare sort up to
// whole frames. The sort and depth-key tests call static renderer functions on hand-made data,
// while the tests built on this fixture call MakeScene first and then either use the renderer's
// list functions directly or draw the scene. After Draw, light slots and render states are read
// before EndRender, while the frame is still open. Two small object classes pin the view depth, so
// the expected order follows from numbers in the test, and one of them logs the passes it is drawn
// in.
class SceneOrder : public scene_fixture::scene_test_c {};

// Indices of the items in output order.
std::vector<int> Order(const std::vector<void*>& _out, const std::vector<int>& _items) {
  std::vector<int> order;
  // The difference of two pointers into _items is the item's index, so _items must not have
  // reallocated since the pointers were taken.
  for (void* p : _out) order.push_back(int(static_cast<int*>(p) - _items.data()));
  return order;
}

TEST(CountingSort, BucketsStayInRangeAndEqualBucketsKeepOrReverseInput) {
  const float nan = std::nanf(""), inf = HUGE_VALF;
  const struct {
    const char* what;
    std::vector<float> keys;
    float low, high;
    bool descending;
    std::vector<int> order;
  } k_cases[] = {
      {"one item", {7}, 7, 7, false, {0}},
      {"equal keys ascending", {2, 2, 2}, 2, 2, false, {0, 1, 2}},
      {"equal keys descending", {2, 2, 2}, 2, 2, true, {2, 1, 0}},
      {"spread ascending", {3, 1, 2}, 1, 3, false, {1, 2, 0}},
      {"spread descending", {3, 1, 2}, 1, 3, true, {0, 2, 1}},
      {"NaN keys fall into bucket 0", {nan, 5, 0}, 0, 5, false, {0, 2, 1}},
      {"keys outside the range clamp", {-100, 100, 0.5f}, 0, 1, false, {0, 2, 1}},
      {"an infinite range puts every key in bucket 0", {1, inf, 2}, 1, inf, true, {2, 1, 0}},
      {"a NaN range puts every key in bucket 0", {1, 3, 2}, nan, nan, false, {0, 1, 2}},
      {"nearly equal keys share a bucket", {1.0f, 1.0004f, 2.0f}, 1, 2, true, {2, 1, 0}},
  };
  for (const auto& c : k_cases) {
    std::vector<int> items(c.keys.size());
    std::vector<void*> in, out(c.keys.size());
    for (int& item : items) in.push_back(&item);
    // CountingSort overwrites the keys with bucket numbers, so it gets a copy that is checked
    // after the sort.
    std::vector<float> keys = c.keys;
    d3d_renderer_c::CountingSort(out.data(), in.data(), keys.data(), unsigned(keys.size()), c.low, c.high,
                                 c.descending);
    EXPECT_EQ(Order(out, items), c.order) << c.what;
    // A NaN fails the comparison as well, so a key left unconverted is caught.
    for (float k : keys) EXPECT_TRUE(k >= 0.0f && k <= 1023.0f) << c.what;
  }
}

// An object at a camera-space place with a box of its own (invalid: empty).
class placed_c : public null_object_c {
 public:
  // The identity rotation leaves only the z shift, so an object with an empty box has depth _z and
  // one with a box has _z plus the largest z of the box.
  placed_c(float _z, const bounding_box_c& _box) : null_object_c("placed"), box(_box) {
    view_matrix.SetIdentity();
    view_matrix[3][2] = _z;
  }
  const bounding_box_c& GetBoundingBox() const override { return box; }
  // Replaces the whole matrix, the z given to the constructor included.
  void SetView(const matrix4x3_c& _m) { view_matrix = _m; }
  bounding_box_c box;
};

// The depth key is the z of the box taken whole through bounding_box_c::Transform, to the bit, on both math paths.
TEST(DepthKey, MatchesTheTransformedBoxToTheBit) {
  const float nan = std::nanf(""), inf = HUGE_VALF;
  std::vector<bounding_box_c> boxes = {
      bounding_box_c(vector3_c(-1, -2, -3), vector3_c(4, 5, 6)),
      bounding_box_c(vector3_c(-1, -1, 2), vector3_c(1, 1, 2)),  // flat: four corners
      bounding_box_c(vector3_c(0.1f, 1e-7f, -3e7f), vector3_c(0.3f, 7e-3f, 1e30f)),
      bounding_box_c(vector3_c(-inf, 0, 0), vector3_c(1, 1, 1)),  // some corners give w NaN
      bounding_box_c(vector3_c(-inf, -inf, -inf), vector3_c(inf, inf, inf)),
      bounding_box_c(vector3_c(0, 0, 0), vector3_c(0, 0, 0)),
      bounding_box_c(vector3_c(-3e38f, -3e38f, 1), vector3_c(-2e38f, -2e38f, 2)),  // every corner overflows
      bounding_box_c(vector3_c(-1, -3, -17.125f), vector3_c(1, -1, -17.125f)),     // z 0 on a plain matrix
  };
  // And many ordinary ones, where any other order of the sums would round differently somewhere.
  uint32_t seed = 12345;
  // A linear congruential generator with a fixed start, so each run draws the same sequence;
  // unsigned overflow wraps by definition. The upper 24 bits fit a float exactly, and dividing by
  // 2 to the 24th gives 0 up to just under 1, so a _scale of 200 yields -100 up to just under 100.
  const auto random = [&seed](float _scale) {
    seed = seed * 1664525u + 1013904223u;
    return (float(seed >> 8) / 16777216.0f - 0.5f) * _scale;
  };
  for (int i = 0; i < 64; ++i) {
    const vector3_c centre(random(200), random(200), random(200));
    // Half sizes are made non-negative so that the minimum never exceeds the maximum.
    const vector3_c half(std::fabs(random(30)), std::fabs(random(30)), std::fabs(random(30)));
    boxes.emplace_back(centre - half, centre + half);
  }
  matrix4x3_c turned(euler_c(0.7f, -1.3f, 2.1f));
  turned[3][0] = 3.5f;
  turned[3][1] = -0.25f;
  turned[3][2] = 17.125f;
  matrix4x3_c huge = turned;
  // Column 2 alone makes the transformed z, so only it is scaled. The shift becomes 17.125 * 3e37,
  // about 5.1e38, which is past the largest float and turns infinite.
  for (int i = 0; i < 4; ++i) huge[i][2] *= 3e37f;
  matrix4x3_c broken = turned;
  // This is the factor of y in z, so the NaN reaches the z of each corner.
  broken[1][2] = nan;
  // z = x + y + z + 17.125.
  matrix4x3_c plain;
  plain.SetIdentity();
  // For the box at z -17.125 the highest corner gives 1 - 1 - 17.125 + 17.125 = 0, which puts the
  // sign of a zero result to the test.
  plain[0][2] = plain[1][2] = 1.0f;
  plain[3][2] = 17.125f;
  const matrix4x3_c k_matrices[] = {turned, huge, broken, plain};
  // Comparing bit patterns tells -0 from +0, which == would call equal; memcpy reads the bits
  // without breaking the aliasing rules.
  const auto bits = [](float _f) {
    uint32_t b;
    std::memcpy(&b, &_f, 4);
    return b;
  };
  for (math_path_e path : {math_path_e::sse, math_path_e::scalar}) {
    ForceMathPath(path);
    for (const bounding_box_c& box : boxes) {
      for (const matrix4x3_c& m : k_matrices) {
        placed_c object(0, box);
        object.SetView(m);
        // Transform changes the box in place, so the reference is a copy and box stays intact for
        // the next matrix.
        bounding_box_c reference = box;
        reference.Transform(m);
        const float key = d3d_renderer_c::DepthKey(&object);
        // NaNs may differ in their payload bits, so two NaNs count as a match.
        EXPECT_TRUE(bits(key) == bits(reference.GetMax().z) || (std::isnan(key) && std::isnan(reference.GetMax().z)))
            << key << " against " << reference.GetMax().z << " for the box " << box.GetMin().z << ".."
            << box.GetMax().z;
      }
    }
  }
  // The forced path outlasts the loop, so the choice goes back to automatic for the tests that
  // follow.
  ForceMathPath(math_path_e::automatic);
}

// Takes the brightness sort, PrepareLights and the depth sort one after another without drawing a
// frame. The lights never join the scene, so the test owns them and updates their view matrices
// itself.
TEST_F(SceneOrder, LightListsAndDepthOrder) {
  ASSERT_TRUE(MakeScene());
  // Keeps the lights alive to the end of the test while the case table and the output lists hold
  // bare pointers. Growing the vector moves the owners, not the lights.
  std::vector<std::unique_ptr<light_c>> owned;
  const auto light = [&](uint32_t _type, uint32_t _flags, float _brightness) {
    owned.emplace_back(new light_c("l"));
    light_c* l = owned.back().get();
    l->SetType(_type);
    // Both bits go first, so that the light affects only what _flags names.
    l->ClearFlags(k_light_diffuse | k_light_specular);
    l->AddFlags(_flags);
    l->SetColor(vector3_c(_brightness, _brightness, _brightness));
    l->UpdateViewMatrix(camera);
    return l;
  };
  constexpr uint32_t k_d = k_light_diffuse, k_s = k_light_specular, k_shadow = k_light_shadows | k_light_diffuse;
  std::vector<light_c*> out;

  // Brightness: brightest first, equal brightness in reverse input order, black and negative last.
  light_c* dim = light(k_light_distant, k_d, 0.2f);
  light_c* twin_a = light(k_light_distant, k_d, 0.5f);
  light_c* twin_b = light(k_light_distant, k_d, 0.5f);
  light_c* negative = light(k_light_distant, k_d, -1.0f);
  // The twins go in as a, b and come out as b, a, the same reversal of ties as in a descending
  // CountingSort.
  renderer->SortLightsByBrightness({dim, twin_a, negative, twin_b}, out);
  EXPECT_EQ(out, (std::vector<light_c*>{twin_b, twin_a, dim, negative}));
  renderer->SortLightsByBrightness({dim}, out);
  EXPECT_EQ(out, std::vector<light_c*>{dim});
  // The list still holds dim from the call before, so an empty input has to clear it.
  renderer->SortLightsByBrightness({}, out);
  EXPECT_TRUE(out.empty());

  const struct {
    const char* what;
    std::vector<light_c*> lights;
    bool want_shadow;
    // Expected list sizes. Of the ten distant lights the first eight become fixed; lights 1, 3 and
    // 4 among them affect diffuse, yet the diffuse list stops at two, and so does the specular
    // list with six candidates.
    size_t fixed, points, diffuse, specular;
    int shadow;  // index into lights, -1 none
  } k_cases[] = {
      {"ten distant lights: eight fixed, the first two that affect diffuse",
       {light(k_light_distant, k_s, 1), light(k_light_distant, k_d, 1), light(k_light_distant, k_s, 1),
        light(k_light_distant, k_d | k_s, 1), light(k_light_distant, k_d, 1), light(k_light_distant, k_s, 1),
        light(k_light_distant, k_s, 1), light(k_light_distant, k_s, 1), light(k_light_distant, k_d, 1),
        light(k_light_distant, k_d, 1)},
       false,
       8,
       0,
       2,
       2,
       -1},
      {"point and spot lights only: no fixed lights",
       {light(k_light_point, k_d, 1), light(k_light_spot, k_d, 1), light(k_light_point, k_d, 1)},
       true,
       0,
       2,
       0,
       0,
       -1},
      {"a spot light is never the shadow light",
       {light(k_light_spot, k_shadow, 1), light(k_light_point, k_d, 1), light(k_light_point, k_shadow, 1)},
       true,
       0,
       2,
       0,
       0,
       2},
      {"without the shadow wish no shadow light", {light(k_light_distant, k_shadow, 1)}, false, 1, 0, 1, 0, -1},
      {"a shadow light must affect diffuse",
       {light(k_light_distant, k_light_shadows | k_s, 1), light(k_light_distant, k_shadow, 1)},
       true,
       2,
       0,
       1,
       1,
       1},
  };
  IDirect3DDevice9* device = Device();
  for (const auto& c : k_cases) {
    // The same renderer serves all cases, so each also shows that the lists and slots of the one
    // before are gone: after eight fixed lights, the case with point and spot lights must leave
    // all eight slots off.
    renderer->PrepareLights(c.lights, c.want_shadow);
    const auto& fixed = renderer->GetLightList(d3d_renderer_c::k_fixed_lights);
    EXPECT_EQ(fixed.size(), c.fixed) << c.what;
    EXPECT_EQ(renderer->GetLightList(d3d_renderer_c::k_point_lights).size(), c.points) << c.what;
    const auto& diffuse = renderer->GetLightList(d3d_renderer_c::k_diffuse_lights);
    ASSERT_EQ(diffuse.size(), c.diffuse) << c.what;
    for (light_c* l : diffuse) EXPECT_TRUE(l->GetFlags(k_light_diffuse)) << c.what;
    EXPECT_EQ(renderer->GetLightList(d3d_renderer_c::k_specular_lights).size(), c.specular) << c.what;
    EXPECT_EQ(renderer->GetShadowLight(), c.shadow < 0 ? nullptr : c.lights[size_t(c.shadow)]) << c.what;
    for (DWORD i = 0; i < 8; ++i) {
      EXPECT_EQ(d3d9_test::LightEnabled(device, i), i < fixed.size()) << c.what << " light " << i;
      if (i < fixed.size()) {
        // Cases that expect fixed lights list distant lights only, so slot, list position and case
        // index agree.
        EXPECT_EQ(fixed[i], c.lights[i]) << c.what;
      }
    }
  }

  // Depth: the largest z of the box in camera space, the origin's z for an empty box.
  const bounding_box_c empty;
  const bounding_box_c deep(vector3_c(-1, -1, -5), vector3_c(1, 1, 5));
  // The box of boxed reaches 10 + 5 = 15, deeper than origin at 12, although its own origin lies
  // nearer.
  placed_c boxed(10, deep), origin(12, empty), same_a(3, empty), same_b(3, empty);
  std::vector<null_object_c*> sorted;
  // List 2 runs farthest first, list 0 with the last argument true nearest first. In list 0, ties
  // keep their input order when that argument is true and are reversed when it is false.
  renderer->SortByDepth({&origin, &boxed}, sorted, 2, true);
  EXPECT_EQ(sorted, (std::vector<null_object_c*>{&boxed, &origin}));
  renderer->SortByDepth({&boxed, &origin}, sorted, 0, true);
  EXPECT_EQ(sorted, (std::vector<null_object_c*>{&origin, &boxed}));
  renderer->SortByDepth({&same_a, &same_b}, sorted, 0, true);
  EXPECT_EQ(sorted, (std::vector<null_object_c*>{&same_a, &same_b}));
  renderer->SortByDepth({&same_a, &same_b}, sorted, 0, false);
  EXPECT_EQ(sorted, (std::vector<null_object_c*>{&same_b, &same_a}));
  renderer->SortByDepth({}, sorted, 0, false);
  EXPECT_TRUE(sorted.empty());
}

// Distant lights fill the first of the eight device slots and the object gets its nearest point
// lights in the rest. With six distant lights, slots 6 and 7 remain, and of the points at x = 9,
// -3, 7, 2, -5 around the object at x = 0, those at 2 and -3 win, in that order.
TEST_F(SceneOrder, EachObjectGetsItsNearestPointLightsInCameraSpace) {
  ASSERT_TRUE(MakeScene());
  AddObject(*scene, BoxPart(1, false), LitFormat(false), MakeMaterial(renderer.get(), "m", k_material_lighting),
            vector3_c(0, 0, 10));
  const struct {
    const char* what;
    int distant;
    std::vector<float> point_x;  // points at (x, 0, 10)
    std::vector<float> nearest;  // x of the point lights set, in slot order
  } k_cases[] = {
      {"eight distant lights leave no room", 8, {1, 2, 3}, {}},
      {"six distant and five points: the two nearest", 6, {9, -3, 7, 2, -5}, {2, -3}},
      {"no distant light: every point up to eight", 0, {4, 1}, {1, 4}},
  };
  for (const auto& c : k_cases) {
    std::vector<light_c*> lights;
    for (int i = 0; i < c.distant; ++i) lights.push_back(scene_fixture::AddDistantLight(*scene, vector3_c(1, 1, 1)));
    for (float x : c.point_x) {
      light_c* l = scene->AddLight(new light_c("point"));
      l->SetType(k_light_point);
      l->SetColor(vector3_c(1, 1, 1));
      l->SetPosition(vector3_c(x, 0, 10));
      lights.push_back(l);
    }
    // The camera stands aside, so that camera space differs from scene space.
    camera->SetPosition(vector3_c(0, 1, 0));
    d3d9_test::ResetCallCounts(Device());
    Draw();
    IDirect3DDevice9* device = Device();
    EXPECT_GT(d3d9_test::CallCount(device, d3d9_test::call_draw), 0) << c.what;
    for (size_t i = 0; i < c.nearest.size(); ++i) {
      const DWORD slot = DWORD(c.distant) + DWORD(i);
      ASSERT_TRUE(d3d9_test::LightEnabled(device, slot)) << c.what;
      const D3DLIGHT9 l = d3d9_test::Light(device, slot);
      EXPECT_EQ(l.Type, D3DLIGHT_POINT) << c.what;
      EXPECT_NEAR(l.Position.x, c.nearest[i], 1e-4f) << c.what;
      // The camera sits at y = 1, so a light at y = 0 has y = -1 in camera space, while x and z
      // keep their scene values.
      EXPECT_NEAR(l.Position.y, -1.0f, 1e-4f) << c.what;
      EXPECT_NEAR(l.Position.z, 10.0f, 1e-4f) << c.what;
    }
    for (DWORD slot = DWORD(c.distant + int(c.nearest.size())); slot < 8; ++slot)
      EXPECT_FALSE(d3d9_test::LightEnabled(device, slot)) << c.what << " slot " << slot;
    renderer->EndRender();
    // RemoveLight gives the light back to the caller to delete, so the next case starts without
    // the lights of this one.
    for (light_c* l : lights) delete scene->RemoveLight(l);
  }
}

// Skinning needs one more blend index than weights, and fewer than twenty slots. The format has
// one weight, so two indices pass and one does not.
TEST_F(SceneOrder, SkinnedOnlyWithFewBonesAndMatchingIndices) {
  ASSERT_TRUE(MakeScene());
  const struct {
    const char* what;
    uint32_t blend_indices;
    uint32_t slots;  // blend slots of the mesh, one bone per slot after the first
    bool skinned;
  } k_cases[] = {
      {"one weight, two indices, two slots", 2, 2, true},
      {"nineteen slots", 2, 19, true},
      {"twenty slots", 2, 20, false},
      {"indices not weights + 1", 1, 2, false},
  };
  for (const auto& c : k_cases) {
    mesh_data_c* part = BoxPart(1, false);
    part->weights.resize(part->points.size());
    // A weight of 1 binds the vertex wholly to its first matrix; the second gets the remainder, 1
    // - 1 = 0.
    for (blend_weight_t& w : part->weights) w.weights[0] = 1.0f;
    geom_object_c* object = AddObject(*scene, part, vertex_format_t(1, 1, c.blend_indices, 1, 0, 0),
                                      MakeMaterial(renderer.get(), "m", k_material_lighting), vector3_c(0, 0, 10));
    mesh_c* mesh = object->GetCurrentMesh();
    for (uint32_t id = 1; id < c.slots; ++id) {
      // Mesh slot and bone get the same blend id, which is what ties them together.
      mesh->SetBlendId(int(id), id);
      object->AddBone(new bone_c("bone"))->SetBlendId(id);
    }
    Draw();
    EXPECT_EQ(d3d9_test::RenderState(Device(), D3DRS_INDEXEDVERTEXBLENDENABLE), c.skinned ? 1u : 0u) << c.what;
    // The value 1 is D3DVBF_1WEIGHTS, which blends two matrices, and 0 turns blending off.
    EXPECT_EQ(d3d9_test::RenderState(Device(), D3DRS_VERTEXBLEND), c.skinned ? 1u : 0u) << c.what;
    // The box has unit scale: normals are normalised only for skinning.
    EXPECT_EQ(d3d9_test::RenderState(Device(), D3DRS_NORMALIZENORMALS), c.skinned ? 1u : 0u) << c.what;
    EXPECT_GT(d3d9_test::CallCount(Device(), d3d9_test::call_draw), 0) << c.what;
    renderer->EndRender();
    delete scene->RemoveObject(object);
  }
}

// Enters lists 0, 2 and 3 and the shadow casters at a fixed camera depth, and logs the passes it is drawn in.
class probe_c : public null_object_c {
 public:
  // Both probes write to one string, which must outlive them, so the log shows how their draws
  // interleave.
  probe_c(const char* _name, std::string* _log) : null_object_c(_name), log(_log) {
    view_matrix.SetIdentity();
    view_matrix[3][2] = 10.0f;
  }
  bool Collect(object_list_t _lists[4], scene_c*, uint32_t) override {
    // List 1 is left out, so entries of pass 1 in the log come from the shadow casters.
    for (int list : {0, 2, 3}) _lists[list].push_back(this);
    return true;
  }
  bool CollectShadowCaster(object_list_t& _list, const camera_c*) override {
    _list.push_back(this);
    return true;
  }
  // Left empty so that the depth of 10 survives the frame's view update and the two probes stay
  // tied.
  void UpdateViewMatrix(const entity_c*) override {}
  void Render(int _pass) override { *log += std::to_string(_pass) + GetName().GetData() + " "; }
  std::string* log;
};

// Pass 1 appears only when the stencil option and a shadow light are both there; the other passes
// run the same without it.
TEST_F(SceneOrder, PassesRunInOrderAndTheShadowPassNeedsALightAndTheStencil) {
  const struct {
    const char* what;
    uint32_t options;
    bool shadow_light;
    const char* log;
  } k_cases[] = {
      {"stencil and a shadow light", d3d_render_config_c::k_stencil_buffer, true, "0a 0b 1b 1a 2b 2a 3b 3a "},
      {"no stencil", 0, true, "0a 0b 2b 2a 3b 3a "},
      {"no shadow light", d3d_render_config_c::k_stencil_buffer, false, "0a 0b 2b 2a 3b 3a "},
  };
  for (const auto& c : k_cases) {
    ASSERT_TRUE(MakeScene(c.options));
    // Shadows are asked for in each case, so only the stencil and the light decide.
    scene->SetFlags(k_render_shadow);
    std::string log;
    scene->AddObject(new probe_c("a", &log));
    scene->AddObject(new probe_c("b", &log));
    light_c* sun = scene_fixture::AddDistantLight(*scene, vector3_c(1, 1, 1));
    if (c.shadow_light) sun->AddFlags(k_light_shadows);
    Draw();
    renderer->EndRender();
    // Equal depths: collection order nearest first in the depth-tested list 0, reversed farthest first elsewhere.
    EXPECT_EQ(log, c.log) << c.what;
    // The scene goes before log does, because the probes hold a pointer to that string.
    scene.reset();
  }
}

// Even with the bounding-box display on, an empty scene must issue no draw call, and neither must
// an object without a mesh.
TEST_F(SceneOrder, EmptyListsOrNoMeshDrawNothing) {
  ASSERT_TRUE(MakeScene());
  scene->SetFlags(k_scene_bounding_boxes);
  d3d9_test::ResetCallCounts(Device());
  Draw();
  EXPECT_EQ(d3d9_test::CallCount(Device(), d3d9_test::call_draw), 0);
  renderer->EndRender();

  // An object whose mesh was taken away is collected but draws nothing.
  geom_object_c* object = AddObject(*scene, BoxPart(1, false), LitFormat(false),
                                    MakeMaterial(renderer.get(), "m", k_material_lighting), vector3_c(0, 0, 10));
  object->SetCurrentMesh(nullptr);
  d3d9_test::ResetCallCounts(Device());
  Frame("no_mesh");
  EXPECT_EQ(d3d9_test::CallCount(Device(), d3d9_test::call_draw), 0);
}

}  // namespace
