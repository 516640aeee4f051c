/*
 * Checks a height-field terrain held as a quadtree of 17 x 17 vertex tiles: its building, stitched
 * index sets, ray tests, level of detail, colour maps and saved records. SetHeightMap builds the
 * tree, Prepare or RebuildMesh makes the mesh, and Collect picks the nodes that are drawn. The ray
 * march and the ray test are compared bit for bit with plain versions written as lambdas, and
 * heights also with a Python model when ImageMagick is present. Random input comes from fixed
 * seeds. The detail level is shared by the whole process, so tests change it only through a guard
 * that puts it back.
 */
#include "saved_bytes.h"
#include "z3k/record.h"
#include "z3k/terrain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/ifs_file.h"
#include "core/ofs_file.h"
#include "image/image.h"
#include "support.h"
#include "z3k/camera.h"
#include "z3k/map.h"
#include "z3k/mesh.h"
#include "z3k/mesh_data.h"
#include "z3k/scene.h"
#include "z3k/scene_file.h"
#include "z3k/terrain_local.h"
#include "z3k/testing/recording_renderer.h"

namespace terrain_test {

// Holds the detail level for one scope. The old level is read in the initializer list, before the
// body sets the new one; the destructor restores it even when a failed ASSERT returns early, so
// later tests are not affected.
struct detail_level_c {
  explicit detail_level_c(int _level) : previous(GetDetailLevel()) { SetDetailLevel(_level); }
  ~detail_level_c() { SetDetailLevel(previous); }
  int previous;
};

// Visits a node before its children and skips empty child slots. The node itself must not be null.
void Walk(terrain_c* _node, const std::function<void(terrain_c&)>& _f) {
  _f(*_node);
  for (int q = 0; q < 4; ++q)
    if (terrain_c* child = _node->GetChild(q)) Walk(child, _f);
}

// For a full tree this is a sum of powers of four; four levels give 1 + 4 + 16 + 64 = 85.
int CountNodes(terrain_c* _root) {
  int n = 0;
  Walk(_root, [&](terrain_c&) { ++n; });
  return n;
}

// A grayscale image with a smooth hill.
image_c Hill(int _width, int _height) {
  image_c image(_width, _height, grayscale);
  for (int r = 0; r < _height; ++r)
    for (int c = 0; c < _width; ++c) {
      // The top sits at 0.4 of the width and 0.6 of the height, so a 100 x 60 image has it at
      // column 40, row 36. Both distances are divided by the width, which keeps the hill round in
      // images that are not square.
      const double d = std::hypot(c - _width * 0.4, r - _height * 0.6) / _width;
      // The value lies between 40 and 240 and so fits in a byte. Rows are addressed through Pitch,
      // because a row in memory may be longer than its pixels.
      image.Data()[size_t(r) * image.Pitch() + size_t(c)] = uint8_t(40 + 200 * std::exp(-8 * d * d));
    }
  return image;
}

// The ground is 128 units square and 40 high. With a 33 x 33 map this makes one cell 4 units wide,
// and the world origin falls on column 16, row 16.
const bounding_box_c k_extent(vector3_c(-64.0f, 0.0f, -64.0f), vector3_c(64.0f, 40.0f, 64.0f));

// Gives the caller a terrain to own, or null when the record holds something else, in which case
// the loaded object is deleted here.
terrain_c* Loaded(const std::vector<uint8_t>& _bytes, renderer_c* _renderer = nullptr) {
  ifs_file_c in(_bytes.data(), uint32_t(_bytes.size()));
  null_object_c* object = LoadObject(in, _renderer);
  terrain_c* terrain = dynamic_cast<terrain_c*>(object);
  if (!terrain) delete object;
  return terrain;
}

// A camera at the origin looking along +Z, current in a scene without a renderer.
struct view_t {
  view_t() : scene("view", nullptr) {
    camera = scene.AddCamera(new camera_c("eye"));
    camera->SetProjection(640, 480, 1.0f, 1.0f, 10000.0f);
    camera->Update();
  }
  bool Collect(terrain_c& _terrain) {
    // Collect adds to the lists, so they are emptied first; without this a second call would still
    // show the nodes of the first.
    for (object_list_t& list : lists) list.clear();
    return _terrain.Collect(lists, &scene, 0);
  }
  scene_c scene;
  camera_c* camera;
  object_list_t lists[4];
};

TEST(Terrain, RoundsSidesUpAndBuildsTheTree) {
  // Each side goes up to the next power of two plus one, with 17 as the smallest, since one tile
  // needs 17 vertices. So 17 stays, 18 becomes 33 and 130 becomes 257.
  const std::pair<int, int> sides[] = {{0, 17},  {1, 17},  {2, 17},    {10, 17},   {17, 17},
                                       {18, 33}, {60, 65}, {100, 129}, {129, 129}, {130, 257}};
  for (const auto& s : sides) EXPECT_EQ(RoundUpToPowerOfTwoPlusOne(s.first), s.second) << s.first;

  // 100 x 60 gives 129 x 129: size 8, four levels, 85 nodes; the extent is widened to a square in z.
  terrain_c ground("ground", nullptr);
  ground.SetHeightMap(Hill(100, 60), bounding_box_c(vector3_c(0, 0, 0), vector3_c(200, 10, 100)));
  EXPECT_EQ(ground.GetHeightMap().Width(), 129);
  EXPECT_EQ(ground.GetHeightMap().Height(), 129);
  EXPECT_EQ(ground.GetHeightMap().Format(), grayscale);
  EXPECT_EQ(ground.GetRoot(), &ground);
  // Sizes are counted in tiles of 16 cells: (129 - 1) / 16 = 8.
  EXPECT_EQ(ground.GetSize(), 8);
  EXPECT_EQ(CountNodes(&ground), 85);
  // The depth of 100 is widened around its middle, z = 50, to match the width of 200, which gives
  // -50 to 150.
  EXPECT_EQ(ground.GetExtent().GetMin().z, -50.0f);
  EXPECT_EQ(ground.GetExtent().GetMax().z, 150.0f);
  EXPECT_EQ(ground.GetFlags(), uint32_t(k_terrain_default_flags | k_terrain_mesh_dirty));
  terrain_c* child = ground.GetChild(1);
  // The numbers in a node's name are its level, x and z. Child 3 starts at (4, 4), so its own
  // child 2, half of 4 further along z, is called (2:4:6) below.
  EXPECT_STREQ(child->GetName().GetData(), "ground (1:4:0)");
  EXPECT_EQ(child->GetX(), 4);
  EXPECT_EQ(child->GetZ(), 0);
  EXPECT_EQ(child->GetSize(), 4);
  EXPECT_EQ(child->GetQuad(), 1u);
  EXPECT_EQ(child->GetExtent().GetMin().x, 100.0f);
  // Tile rows start at the largest z and run towards the smallest. The child with z index 0
  // therefore covers 50 to 150, the upper half of the extent.
  EXPECT_EQ(child->GetExtent().GetMin().z, 50.0f);
  EXPECT_STREQ(ground.GetChild(3)->GetChild(2)->GetName().GetData(), "ground (2:4:6)");
  int leaves = 0, deepest = 0;
  // Every node must point at the same root. A size of 8 halves three times down to 1, so the
  // deepest level is 3 and there are 8 x 8 = 64 leaves.
  Walk(&ground, [&](terrain_c& _node) {
    EXPECT_EQ(_node.GetRoot(), &ground);
    if (_node.GetChildCount() == 0) ++leaves;
    deepest = std::max(deepest, int(_node.GetLevel()));
  });
  EXPECT_EQ(leaves, 64);
  EXPECT_EQ(deepest, 3);

  // One vertex set per node after the thirteen index sets, children before their parent.
  ground.Prepare();
  ASSERT_NE(ground.GetMesh(), nullptr);
  const geometry_def_c& geometry = ground.GetMesh()->GetGeometryDef();
  EXPECT_EQ(geometry.parts.size(), 13u + 85u);
  // The root is numbered last, 13 + 84 = 97, and the first leaf reached through the 0 children
  // gets 13, straight after the index sets.
  EXPECT_EQ(ground.GetTileIndex(), 13u + 84u);
  EXPECT_EQ(ground.GetChild(0)->GetChild(0)->GetChild(0)->GetTileIndex(), 13u);
  EXPECT_EQ(geometry.vertex_format, vertex_format_t(1, 0, 0, 0, 1, 0));
  EXPECT_STREQ(geometry.name.GetData(), "ground w:129 h:129 e:(0,0,-50)-(200,10,150) ds:(1,1,1) l:0");
  EXPECT_TRUE(geometry.IsValid());
  EXPECT_EQ(ground.GetTile()->points.size(), 289u);
  EXPECT_EQ(ground.GetTile()->colors[0].size(), 289u);
  // Vertex row * 17 + column: row 8, column 8 is the middle of the tile at x = 100. Vertex 16 ends
  // the first row at x = 200, and 16 * 17 starts the last row, which lies at the smallest z.
  EXPECT_EQ(ground.GetTile()->points[8 * 17 + 8].x, 100.0f);
  EXPECT_EQ(ground.GetTile()->points[16].x, 200.0f);
  EXPECT_EQ(ground.GetTile()->points[16 * 17].z, -50.0f);
  // The lit flag switches the vertex sets to normals.
  ground.SetFlags(k_render_lit);
  // Changing the flag drops the root's mesh and the tiles of the children as well, because their
  // vertex layout no longer fits. The next Prepare makes them again.
  EXPECT_EQ(ground.GetMesh(), nullptr);
  EXPECT_EQ(ground.GetChild(2)->GetTile(), nullptr);
  ground.Prepare();
  EXPECT_EQ(ground.GetMesh()->GetGeometryDef().vertex_format, vertex_format_t(1, 0, 0, 1, 0, 0));
  EXPECT_EQ(ground.GetTile()->normals.size(), 289u);
  // The ground is 200 wide and only 10 high, so its normals must point nearly straight up.
  EXPECT_GT(ground.GetTile()->normals[100].y, 0.9f);

  // 10 x 10 gives a one-node tree.
  terrain_c small("small", nullptr);
  // Ten pixels round up to 17, a single tile, so the root is also the only leaf.
  small.SetHeightMap(Hill(10, 10), k_extent);
  EXPECT_EQ(small.GetHeightMap().Width(), 17);
  EXPECT_EQ(small.GetSize(), 1);
  EXPECT_EQ(small.GetChildCount(), 0u);
  // A node of another root builds nothing.
  child->SetHeightMap(Hill(10, 10), k_extent);
  // The child still has size 4, as the tree is built through its root alone.
  EXPECT_EQ(child->GetSize(), 4);
}

TEST(Terrain, IndexSetsCoverTheTileOnceWithTheirStitchedEdges) {
  geometry_def_c geometry;
  TerrainBuildIndexSets(geometry);
  ASSERT_EQ(geometry.parts.size(), 13u);
  // A full tile has 16 x 16 cells of two triangles, 256 * 2 * 3 = 1536 indices. Stitching an edge
  // leaves out its 8 odd vertices and one triangle for each, 24 indices, giving 1512 for one edge
  // and 1488 for two. Set 0 is unstitched; then come three sets for each quad: first edge, second
  // edge, both.
  const size_t sizes[13] = {1536, 1512, 1512, 1488, 1512, 1512, 1488, 1512, 1512, 1488, 1512, 1512, 1488};
  for (size_t k = 0; k < 13; ++k) {
    const mesh_data_c& part = *geometry.parts[k];
    EXPECT_EQ(part.indices.size(), sizes[k]) << k;
    EXPECT_EQ(part.primitive_type, uint32_t{k_triangle_list});
    EXPECT_TRUE(part.points.empty());
    // On the flat grid every triangle faces up and together they cover the 16 x 16 cells once.
    double area = 0.0;
    for (size_t i = 0; i < part.indices.size(); i += 3) {
      int p[3][2];
      for (int c = 0; c < 3; ++c) {
        ASSERT_LT(part.indices[i + c], 289u);
        // An index is row * 17 + column, so 18 is column 1, row 1.
        p[c][0] = int(part.indices[i + c] % 17);
        p[c][1] = int(part.indices[i + c] / 17);
      }
      // Columns grow along x, rows fall along z: up-facing is clockwise in (column, row).
      const int cross = (p[1][0] - p[0][0]) * (p[2][1] - p[0][1]) - (p[2][0] - p[0][0]) * (p[1][1] - p[0][1]);
      // Strictly greater than zero, so triangles without area fail as well as those facing down.
      EXPECT_GT(cross, 0) << k << " " << i;
      area += 0.5 * cross;
    }
    // An exact comparison is fine here: the areas are multiples of one half, which a double adds
    // without rounding.
    EXPECT_EQ(area, 256.0) << k;
  }
  const std::vector<uint32_t> first0 = {0,  1,  18, 0,  18, 17, 1,  2,  18, 2,  19, 18,
                                        17, 18, 34, 18, 35, 34, 18, 19, 36, 18, 36, 35};
  EXPECT_EQ(std::vector<uint32_t>(geometry.parts[0]->indices.begin(), geometry.parts[0]->indices.begin() + 24), first0);
  // The first two cells with the top edge stitched. Vertex 1 is gone, and the triangle 0, 2, 18
  // spans both edge segments, so three triangles take the place of the four in set 0.
  const std::vector<uint32_t> first1 = {0, 2, 18, 0, 18, 17, 2, 19, 18};
  EXPECT_EQ(std::vector<uint32_t>(geometry.parts[1]->indices.begin(), geometry.parts[1]->indices.begin() + 9), first1);
  // Quad 2, variant 3 (part 9) skips the middle vertices of its bottom and left edges.
  for (uint32_t skipped : {16u * 17 + 1, 16u * 17 + 7, 17u, 7u * 17}) {
    // The vertices tested are odd ones: columns 1 and 7 of the bottom row, and rows 1 and 7 of the
    // left column. A neighbour tile with half the detail has no vertex there, and using them would
    // open cracks along the edge.
    const std::vector<uint32_t>& indices = geometry.parts[9]->indices;
    EXPECT_EQ(std::count(indices.begin(), indices.end(), skipped), 0) << skipped;
  }
}

TEST(Terrain, HalvesHeightMapsKeepingTheBorder) {
  image_c image(5, 5, grayscale);
  std::memset(image.Data(), 0, image.Size());
  const uint8_t line[5] = {0, 0, 255, 0, 0};
  // Rows 0 and 2 get the same single bright pixel, so the kept border row can be compared with the
  // filtered middle row.
  std::memcpy(image.Data() + 2 * image.Pitch(), line, 5);
  std::memcpy(image.Data(), line, 5);
  // A side of 5 becomes 3, as every second pixel stays. Inside the map the neighbours are weighted
  // 1, 2, 1: the middle row gives (0 + 2 * 255 + 0 + 2) >> 2 = 128, while the border row keeps its
  // 255 unfiltered.
  HalveImage(image);
  ASSERT_EQ(image.Width(), 3);
  ASSERT_EQ(image.Height(), 3);
  // Row pass: the first row keeps 0, 255, 0; the middle row filters to 0, 128, 0. Column pass: the middle column
  // 255, 0, 128, 0, 0 gives 255, (0 + 2 * 128 + 0 + 2) >> 2 = 64, 0; the first and last columns stay 0.
  const uint8_t expected[9] = {0, 255, 0, 0, 64, 0, 0, 0, 0};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(image.Data()[size_t(i / 3) * image.Pitch() + size_t(i % 3)], expected[i]) << i;

  // Halving keeps the side a power of two plus one, 129 to 65 to 33, so it can be repeated.
  image_c big = Hill(129, 129);
  HalveImage(big);
  EXPECT_EQ(big.Width(), 65);
  HalveImage(big);
  EXPECT_EQ(big.Height(), 33);
}

TEST(TerrainInterop, DownwardRaysGiveTheHeightsOfTheModel) {
  if (test_support::RunCommand("command -v convert >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "ImageMagick is not installed (scripts/deps installs it)";
  const std::string dir = test_support::ScratchDir();
  const std::string png = dir + "/heights.png", points = dir + "/points.txt";
  // The seed makes the fractal repeatable, and 129 pixels already is a valid side, so SetHeightMap
  // has no need to resize and the model can work from the same pixels.
  ASSERT_EQ(test_support::RunCommand("convert -size 129x129 -seed 7 plasma:fractal -colorspace Gray -depth 8 " +
                                     test_support::ShellQuote(png)),
            0);
  const std::vector<uint8_t> bytes = test_support::ReadBytes(png);
  ifs_file_c file(bytes.data(), uint32_t(bytes.size()));
  image_c heights;
  heights.Load(file);
  ASSERT_EQ(heights.Width(), 129);
  terrain_c terrain("plasma", nullptr);
  terrain.SetHeightMap(heights, k_extent);
  ASSERT_EQ(CountNodes(&terrain), 85);

  std::mt19937 random(7);
  std::uniform_real_distribution<float> along(-64.0f, 64.0f);
  std::vector<vector3_c> origins;
  std::ostringstream text;
  // Nine significant digits are enough for a float to survive the trip through text, so the model
  // works on the same points.
  text.precision(9);
  for (int i = 0; i < 1000; ++i) {
    // Rays start at y = 100, well above the highest possible ground at 40.
    origins.emplace_back(along(random), 100.0f, along(random));
    text << origins.back().x << " " << origins.back().z << "\n";
  }
  test_support::WriteText(points, text.str());
  std::string model;
  ASSERT_EQ(test_support::RunPython(std::string(Z3K_TEST_DIR) + "/terrain_model.py",
                                    {png, "-64", "0", "-64", "64", "40", "64", points}, &model),
            0);
  std::istringstream lines(model);
  for (const vector3_c& o : origins) {
    float bilinear = 0.0f, surface = 0.0f;
    // For each point the model prints two heights: the bilinear one of the height field and the
    // one on the tile triangles.
    ASSERT_TRUE(lines >> bilinear >> surface);
    const ray_t down(o, vector3_c(0.0f, -1.0f, 0.0f));
    hit_t field;
    // The third argument chooses the path, false for the height field and true for the tile
    // triangles; the fourth asks for an exact hit instead of one on the bounds.
    ASSERT_TRUE(terrain.RayTest(field, down, false, true, FLT_MAX)) << o.x << " " << o.z;
    // The ray points straight down with length 1, so the distance is the drop, and origin minus
    // distance is the height of the ground.
    EXPECT_NEAR(o.y - field.distance, bilinear, 2e-4f) << o.x << " " << o.z;
    EXPECT_EQ(field.object, &terrain);
    // The tile path reaches a leaf and reports its triangle, facing up.
    hit_t tile;
    ASSERT_TRUE(terrain.RayTest(tile, down, true, true, FLT_MAX)) << o.x << " " << o.z;
    EXPECT_NEAR(o.y - tile.distance, surface, 2e-3f) << o.x << " " << o.z;
    EXPECT_EQ(static_cast<terrain_c*>(tile.object)->GetChildCount(), 0u);
    EXPECT_GT(tile.normal.y, 0.0f);
    EXPECT_NEAR(tile.normal.Length(), 1.0f, 1e-4f);
    // A terrain hit names no mesh part and no corner vertices, so code that reads the hit has to
    // check for null and 0xFFFFFFFF.
    EXPECT_EQ(tile.part, nullptr);
    EXPECT_EQ(tile.corners[0], 0xFFFFFFFFu);
  }
}

TEST(Terrain, RayTestsOfBothPaths) {
  terrain_c terrain("t", nullptr);
  terrain.SetHeightMap(Hill(33, 33), k_extent);
  // The ray below falls at the world origin, which is column (0 + 64) / 128 * 32 = 16, and row 16
  // in the same way.
  const float centre = TerrainSampleHeight(k_extent, terrain.GetHeightMap(), 16.0f, 16.0f);
  const ray_t down(vector3_c(0.0f, 100.0f, 0.0f), vector3_c(0.0f, -1.0f, 0.0f));
  hit_t hit;
  ASSERT_TRUE(terrain.RayTest(hit, down, false, true, FLT_MAX));
  EXPECT_FLOAT_EQ(hit.distance, 100.0f - centre);
  // Too short, started below the ground, pointing up, or with ray tests off: no hit.
  EXPECT_FALSE(terrain.RayTest(hit, down, false, true, 100.0f - centre - 0.5f));
  // Starting one unit under the surface gives no hit, although the ray goes on downwards: a hit
  // needs a crossing from above to below.
  EXPECT_FALSE(terrain.RayTest(hit, ray_t(vector3_c(0.0f, centre - 1.0f, 0.0f), down.direction), false, true, FLT_MAX));
  EXPECT_FALSE(terrain.RayTest(hit, ray_t(vector3_c(0.0f, 100.0f, 0.0f), vector3_c(0, 1, 0)), false, true, FLT_MAX));
  // A ray that starts under the height field and rises out of it crosses from below only.
  const ray_t rising(vector3_c(-60.0f, 0.5f, 0.0f), vector3_c(1.0f, 0.5f, 0.0f));
  EXPECT_FALSE(terrain.RayTest(hit, rising, false, true, FLT_MAX));

  // An oblique ray from above meets the field where the sampled height is the ray's.
  const ray_t oblique(vector3_c(-70.0f, 60.0f, -10.0f), vector3_c(1.0f, -0.6f, 0.2f));
  hit_t field;
  ASSERT_TRUE(terrain.RayTest(field, oblique, false, true, FLT_MAX));
  // The direction does not have length 1. The distance counts multiples of the direction, so this
  // product gives the hit point without normalizing.
  const vector3_c p = oblique.origin + oblique.direction * field.distance;
  // Columns grow with x, but rows grow as z falls, which is why z is subtracted from the largest
  // z.
  const float column = (p.x + 64.0f) / 128.0f * 32.0f, row = (64.0f - p.z) * 32.0f / 128.0f;
  EXPECT_NEAR(p.y, TerrainSampleHeight(k_extent, terrain.GetHeightMap(), column, row), 0.05f);
  hit_t triangles;
  ASSERT_TRUE(terrain.RayTest(triangles, oblique, true, true, FLT_MAX));
  // The tolerance is wide because triangles and bilinear cells differ inside a cell, and the ray
  // meets the ground at a slant.
  EXPECT_NEAR(triangles.distance, field.distance, 0.5f);

  // Not exact: the distance to the bounds, with a zero normal when asked.
  hit_t box;
  // Filled with a value that cannot be right, so that the zero written by the test on the bounds
  // can be seen.
  box.normal = vector3_c(5, 5, 5);
  ASSERT_TRUE(terrain.RayTest(box, down, true, false, FLT_MAX));
  EXPECT_FLOAT_EQ(box.distance, 100.0f - terrain.GetBoundingBox().GetMax().y);
  EXPECT_EQ(box.normal, vector3_c(0, 0, 0));
  terrain.ClearFlags(k_render_ray_test);
  EXPECT_FALSE(terrain.RayTest(hit, down, false, true, FLT_MAX));

  // An unbuilt terrain is never hit; a march whose segment is one point finds nothing.
  terrain_c unbuilt("u", nullptr);
  EXPECT_FALSE(unbuilt.RayTest(hit, down, false, true, FLT_MAX));
  EXPECT_FALSE(unbuilt.RayTest(hit, down, true, true, FLT_MAX));
  // The four components are column, row, ray distance and ray height. Both ends share column 3 and
  // row 3, so there are no steps to take and nothing is found, although the height drops from 50
  // to -50.
  EXPECT_EQ(TerrainRayMarch(k_extent, terrain.GetHeightMap(), vector4_c(3, 3, 0, 50), vector4_c(3, 3, 1, -50)),
            FLT_MAX);
}

// The march answers as sampling every step with the plain height sample does: segments that skim the hill's top,
// cross it, rise out of it, or start or end off the map.
TEST(Terrain, MarchAgreesWithSampleBySample) {
  const image_c map = Hill(33, 33);
  // The reference version: it samples the ground at every step and returns the ray distance of the
  // first crossing from above, or FLT_MAX.
  const auto plain = [&](const vector4_c& _a, const vector4_c& _b) {
    // Two samples for each cell along the longer axis: a move of 3.2 columns and 1 row gives 2 * 4
    // = 8 steps.
    const float n = 2.0f * std::ceil(std::max(std::fabs(_b.x - _a.x), std::fabs(_b.y - _a.y)));
    // The comparisons are negated so that a step count that is not a number is refused as well.
    // For a 33 x 33 map the limit is 4 * 66 + 8 = 272 steps.
    if (!(n > 0.0f) || !(n <= 4.0f * float(map.Width() + map.Height()) + 8.0f)) return FLT_MAX;
    const vector4_c step((_b.x - _a.x) / n, (_b.y - _a.y) / n, (_b.z - _a.z) / n, (_b.w - _a.w) / n);
    bool was_above = false;
    vector4_c previous;
    for (int k = 0; k <= int(n); ++k) {
      const float f = float(k);
      // The last sample is the end point itself, since adding up n steps could miss it through
      // rounding.
      const vector4_c s =
          k == int(n) ? _b : vector4_c(_a.x + step.x * f, _a.y + step.y * f, _a.z + step.z * f, _a.w + step.w * f);
      const float h = TerrainSampleHeight(k_extent, map, s.x, s.y);
      const bool above = s.w > h;
      // A sample exactly on the ground counts as not above, so touching is a hit. The first sample
      // cannot hit, as nothing comes before it.
      if (k > 0 && was_above && !above) {
        const float hp = TerrainSampleHeight(k_extent, map, previous.x, previous.y);
        // Finds where the gap between ray and ground reaches zero, taking both as straight lines
        // between the two samples. With a gap of 3, ground rising by 2 and a ray falling by 2, the
        // crossing lies 3 / (2 + 2) = 0.75 of the way. The divisor is above zero here, because the
        // gap shrinks from positive to zero or less.
        return previous.z + (previous.w - hp) / ((h - hp) - (s.w - previous.w)) * (s.z - previous.z);
      }
      was_above = above;
      previous = s;
    }
    return FLT_MAX;
  };
  // The top of the hill, near column 12.8 and row 19.2.
  float top = 0.0f;
  for (int r = 0; r < 33; ++r)
    for (int c = 0; c < 33; ++c) top = std::max(top, TerrainSampleHeight(k_extent, map, float(c), float(r)));
  std::mt19937 random(65);
  auto uniform = [&random](float _a, float _b) { return std::uniform_real_distribution<float>(_a, _b)(random); };
  int hits = 0, misses = 0;
  for (int i = 0; i < 20000; ++i) {
    // Every tenth segment can reach up to 40 cells along each axis and may leave the map; the
    // others stay within 3 cells of their start.
    const float reach = i % 10 == 0 ? 40.0f : 3.0f;
    const vector4_c a(uniform(-2, 34), uniform(-2, 34), uniform(0, 5), uniform(0, top + 2));
    // Every third segment is level, so only the ground changes along it.
    const vector4_c b(a.x + uniform(-reach, reach), a.y + uniform(-reach, reach), a.z + uniform(0, 5),
                      i % 3 == 0 ? a.w : a.w + uniform(-6, 6));
    const float got = TerrainRayMarch(k_extent, map, a, b), want = plain(a, b);
    // The bits are compared, not the values, so a faster march has to do the same arithmetic in
    // the same order. Any rounding difference fails here.
    ASSERT_EQ(std::memcmp(&got, &want, sizeof(float)), 0) << i << ": " << got << " " << want;
    (want < FLT_MAX ? hits : misses) += 1;
  }
  // These lower bounds make sure that the random segments really contain enough of both outcomes.
  EXPECT_GT(hits, 500);
  EXPECT_GT(misses, 2000);
  // Level segments just above and just below the top.
  for (const float lift : {1e-3f, 0.0f, -1e-3f}) {
    const vector4_c a(10, 19.2f, 0, top + lift), b(16, 19.2f, 1, top + lift);
    const float got = TerrainRayMarch(k_extent, map, a, b), want = plain(a, b);
    EXPECT_EQ(std::memcmp(&got, &want, sizeof(float)), 0) << lift;
  }
}

// A peak is never below the highest pixel its cells' bilinear samples read, and is that pixel for ranges of up to two
// cells by two, on maps of any shape; wider ranges take coarser blocks, never the whole map for a few cells. Maps
// and extents that cannot give heights get none.
TEST(Terrain, PeaksBoundThePixelsOfTheirCells) {
  std::mt19937 random(11);
  const auto noise = [&random](int _width, int _height) {
    image_c image(_width, _height, grayscale);
    for (int r = 0; r < _height; ++r)
      for (int c = 0; c < _width; ++c) image.Data()[size_t(r) * image.Pitch() + size_t(c)] = uint8_t(random() & 255);
    return image;
  };
  const image_c maps[] = {Hill(33, 33), noise(21, 7), noise(2, 2), noise(3, 40)};
  for (const image_c& map : maps) {
    terrain_peaks_c peaks;
    peaks.Build(map, k_extent);
    ASSERT_TRUE(peaks.IsBuilt());
    // Ranges are given in cells, one fewer than the pixels on each side.
    const int columns = map.Width() - 1, rows = map.Height() - 1;
    // The plain answer: cells c0 to c1 read the pixels c0 to c1 + 1, since a bilinear sample also
    // needs the next column and row. The limits keep it on the map when the range is widened
    // below.
    const auto highest = [&](int _c0, int _c1, int _r0, int _r1) {
      int peak = 0;
      for (int r = std::max(_r0, 0); r <= std::min(_r1 + 1, rows); ++r)
        for (int c = std::max(_c0, 0); c <= std::min(_c1 + 1, columns); ++c)
          peak = std::max(peak, int(map.Data()[size_t(r) * map.Pitch() + size_t(c)]));
      return peak;
    };
    for (int i = 0; i < 3000; ++i) {
      // Odd rounds give ranges of at most two cells a side, for which the answer must be exact.
      // Even rounds go up to nine cells, where a higher answer is allowed.
      const int reach = i % 2 ? 1 : 1 + int(random() % 8u);
      int c0 = int(random() % uint32_t(columns)), r0 = int(random() % uint32_t(rows));
      int c1 = std::min(columns - 1, c0 + int(random() % uint32_t(reach + 1)));
      int r1 = std::min(rows - 1, r0 + int(random() % uint32_t(reach + 1)));
      // The first range is the whole map, the coarsest question there is.
      if (i == 0) c0 = r0 = 0, c1 = columns - 1, r1 = rows - 1;
      const int got = peaks.Peak(c0, c1, r0, r1), want = highest(c0, c1, r0, r1);
      const std::string where = std::to_string(map.Width()) + "x" + std::to_string(map.Height()) + " " +
                                std::to_string(c0) + "-" + std::to_string(c1) + " " + std::to_string(r0) + "-" +
                                std::to_string(r1);
      // A peak that is too low would let a ray skip ground that it really meets. One that is too
      // high only costs a march that was not needed.
      ASSERT_GE(got, want) << where;
      if (c1 - c0 <= 1 && r1 - r0 <= 1) {
        ASSERT_EQ(got, want) << where;
      }
      // A block of a level covers four times the range's width at most.
      const int w = 4 * std::max(c1 - c0, r1 - r0) + 2;
      ASSERT_LE(got, highest(c0 - w, c1 + w, r0 - w, r1 + w)) << where;
    }
  }
  const struct {
    const char* what;
    image_c map;
    bounding_box_c extent;
  } refused[] = {
      {"one column", noise(1, 9), k_extent},
      {"colour map", image_c(9, 9, bgr), k_extent},
      {"no width", Hill(9, 9), bounding_box_c(vector3_c(0, 0, 0), vector3_c(0, 40, 64))},
      {"heights upside down", Hill(9, 9), bounding_box_c(vector3_c(0, 40, 0), vector3_c(64, 0, 64))},
      {"infinite depth", Hill(9, 9), bounding_box_c(vector3_c(0, 0, -INFINITY), vector3_c(64, 40, 64))},
  };
  for (const auto& c : refused) {
    terrain_peaks_c peaks;
    peaks.Build(c.map, c.extent);
    EXPECT_FALSE(peaks.IsBuilt()) << c.what;
    // The segment is far above any ground, yet the answer is false. Without peaks nothing is known
    // about the heights, so the march must not be skipped.
    EXPECT_FALSE(peaks.PassesAbove(c.map, c.extent, vector3_c(1, 1000, 1), vector3_c(2, 1000, 2))) << c.what;
  }
}

// The height-field ray test gives, bit for bit, what marching the part of the ray inside the bounds gives, for
// short rays skimming, crossing, rising out of and passing over the ground, on and off the map, also straight down;
// the segments the peaks pass over are among them, and none of those meets the ground.
TEST(Terrain, RayTestIsTheMarchOverTheBounds) {
  terrain_c terrain("t", nullptr);
  terrain.SetHeightMap(Hill(33, 33), k_extent);
  const bounding_box_c& e = terrain.GetExtent();
  const image_c& map = terrain.GetHeightMap();
  const bounding_box_c bounds = terrain.GetBoundingBox();
  // Turns a world position into map coordinates: x = -64 is column 0, and z = 64 is row 0, as rows
  // run against z.
  const auto coordinates = [&](const vector3_c& _p, float& _column, float& _row) {
    const vector3_c s = e.GetSize();
    _column = (_p.x - e.GetMin().x) / s.x * float(map.Width() - 1);
    _row = (e.GetMax().z - _p.z) * float(map.Height() - 1) / s.z;
  };
  // The reference version of the ray test: it clips the ray to the bounds, marches the part inside
  // and returns the distance, or FLT_MAX for no hit.
  const auto plain = [&](const ray_t& _ray, float _max) {
    const vector3_c &o = _ray.origin, &dir = _ray.direction;
    float column, row;
    // A vertical ray stays on one column and row, so a march would have no steps. It is answered
    // from a single height sample instead.
    if (dir.x == 0.0f && dir.z == 0.0f) {
      const vector3_c &lo = bounds.GetMin(), &hi = bounds.GetMax();
      if (!(dir.y < 0.0f) ||
          !(lo.x <= o.x && o.x <= hi.x && lo.z <= o.z && o.z <= hi.z && o.y >= lo.y && o.y - hi.y < _max))
        return FLT_MAX;
      coordinates(o, column, row);
      const float h = TerrainSampleHeight(e, map, column, row);
      // The distance is measured in multiples of the direction: from a height of 20 down to ground
      // at 10 with dir.y = -0.5 it is (10 - 20) / -0.5 = 20.
      return h <= o.y && h >= o.y + _max * dir.y ? (h - o.y) / dir.y : FLT_MAX;
    }
    if (!((bounds.GetCenter() - o).Length() - bounds.GetRadius() < _max)) return FLT_MAX;
    const vector3_c &lo = bounds.GetMin(), &hi = bounds.GetMax();
    // A ray that starts inside the bounds is marched from its origin, at distance 0.
    const bool inside = lo.x <= o.x && o.x <= hi.x && lo.y <= o.y && o.y <= hi.y && lo.z <= o.z && o.z <= hi.z;
    const float t_in = inside ? 0.0f : bounds.RayDistance(_ray);
    if (!(t_in < _max)) return FLT_MAX;
    // The second query starts 0.001 beyond the entry point, so that it finds the far side of the
    // bounds and not the entry again. The same 0.001 is added back when t_out is worked out.
    const float t2 = bounds.RayDistance(ray_t(o + dir * (t_in + 0.001f), dir));
    if (!(0.001f < t2 && t2 < FLT_MAX)) return FLT_MAX;
    const float t_out = std::min(t_in + 0.001f + t2, _max);
    const vector3_c p0 = o + dir * t_in, p1 = o + dir * t_out;
    float c1, r1;
    coordinates(p0, column, row);
    coordinates(p1, c1, r1);
    const float t = TerrainRayMarch(e, map, vector4_c(column, row, t_in, p0.y), vector4_c(c1, r1, t_out, p1.y));
    // A distance outside the clipped part is dropped. The march's own FLT_MAX comes out as no hit
    // too.
    return t_in <= t && t <= t_out ? t : FLT_MAX;
  };
  terrain_peaks_c peaks;
  peaks.Build(map, e);
  std::mt19937 random(5);
  auto uniform = [&random](float _a, float _b) { return std::uniform_real_distribution<float>(_a, _b)(random); };
  int hits = 0, passed_over = 0;
  for (int i = 0; i < 40000; ++i) {
    // The range of 70 goes past the edge of the ground at 64, so some rays start beside it.
    const float x = uniform(-70, 70), z = uniform(-70, 70);
    const float column = (x + 64.0f) / 128.0f * 32.0f, row = (64.0f - z) / 128.0f * 32.0f;
    const float ground = TerrainSampleHeight(e, map, column, row);
    // Every seventh ray starts up to 2 units under the ground, where only a ray that comes out and
    // goes back in can hit. The others start up to 8 above.
    const vector3_c origin(x, ground + (i % 7 == 0 ? uniform(-2, 0) : uniform(0, 8)), z);
    vector3_c direction(uniform(-1, 1), uniform(-0.6f, 0.3f), uniform(-1, 1));
    if (i % 50 == 0) direction = vector3_c(0, -uniform(0.5f, 1.5f), 0);
    const float length = i % 11 == 0 ? uniform(20, 150) : uniform(0.05f, 12);
    // Only every third direction is normalized, so the distances must also hold for directions of
    // other lengths.
    const ray_t ray(origin, i % 3 == 0 ? direction.Normalized() : direction);
    hit_t hit;
    const bool got = terrain.RayTest(hit, ray, false, true, length);
    const float want = plain(ray, length);
    ASSERT_EQ(got, want < FLT_MAX) << i;
    if (got) {
      ASSERT_EQ(std::memcmp(&hit.distance, &want, sizeof want), 0) << i << ": " << hit.distance << " " << want;
    }
    hits += got ? 1 : 0;
    // The segment passed here has the same reach as the ray test. When the peaks say that it stays
    // above the ground, a hit would mean that a real crossing could be skipped.
    if (peaks.PassesAbove(map, e, ray.origin, ray.origin + ray.direction * length)) {
      ++passed_over;
      ASSERT_FALSE(got) << i;
    }
  }
  EXPECT_GT(hits, 4000);
  EXPECT_GT(passed_over, 10000);
}

TEST(Terrain, LevelOfDetailAndStitchCodes) {
  recording_renderer_c renderer;
  terrain_c terrain("lod", &renderer);
  terrain.SetHeightMap(Hill(129, 129), bounding_box_c(vector3_c(-64, -20, 500), vector3_c(64, -10, 628)));
  view_t view;

  // Far away: the root alone, without stitching.
  ASSERT_TRUE(view.Collect(terrain));
  ASSERT_EQ(view.lists[0].size(), 1u);
  EXPECT_EQ(view.lists[0][0], &terrain);
  EXPECT_EQ(terrain.GetStitchCode(), 0u);
  const image_c& map = terrain.GetLevelMap();
  // The level map has one pixel for each smallest tile, 8 x 8 here, holding the level of the node
  // drawn there. The root is level 0 and covers them all.
  ASSERT_EQ(map.Width(), 8);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(map.Data()[size_t(i / 8) * map.Pitch() + size_t(i % 8)], 0) << i;

  // Close to the near edge: finer nodes near the camera, coarser ones behind.
  terrain.SetHeightMap(Hill(129, 129), bounding_box_c(vector3_c(-80, -20, 2), vector3_c(48, -10, 130)));
  ASSERT_TRUE(view.Collect(terrain));
  std::vector<terrain_c*> drawn;
  for (null_object_c* object : view.lists[0]) drawn.push_back(static_cast<terrain_c*>(object));
  ASSERT_GT(drawn.size(), 4u);
  // Rebuilds the same map from the drawn nodes; -1 stands for a tile that no node has drawn yet.
  std::vector<int> cover(64, -1);
  for (terrain_c* node : drawn)
    for (int r = node->GetZ(); r < node->GetZ() + node->GetSize(); ++r)
      for (int c = node->GetX(); c < node->GetX() + node->GetSize(); ++c) {
        // Finding something other than -1 would mean that two drawn nodes overlap.
        EXPECT_EQ(cover[size_t(r * 8 + c)], -1);
        cover[size_t(r * 8 + c)] = int(node->GetLevel());
      }
  for (int i = 0; i < 64; ++i) {
    // Cells of nodes outside the view keep 255.
    EXPECT_EQ(cover[size_t(i)] < 0 ? 255 : cover[size_t(i)], map.Data()[size_t(i / 8) * map.Pitch() + size_t(i % 8)])
        << i;
  }
  // A node is stitched on the outer edges its quad selects exactly where a coarser drawn node lies beyond them.
  auto coarser = [&](int _c, int _r, uint32_t _level) {
    // A smaller level is a coarser node. Neighbours off the map or not drawn do not count, so no
    // edge is stitched towards them.
    return _c >= 0 && _r >= 0 && _c < 8 && _r < 8 && cover[size_t(_r * 8 + _c)] >= 0 &&
           cover[size_t(_r * 8 + _c)] < int(_level);
  };
  int stitched = 0;
  // Drops the calls made so far, so the number of calls can be compared with the number of nodes
  // rendered below.
  renderer.calls.clear();
  for (terrain_c* node : drawn) {
    const uint32_t q = node->GetQuad();
    const int x = node->GetX(), z = node->GetZ(), s = node->GetSize();
    // Quads 0 and 1 are the first row of their parent, so their outer edge is at z - 1; quads 2
    // and 3 have it at z + s. Left and right follow the same way from the even and odd quads.
    const bool tb = q <= 1 ? coarser(x, z - 1, node->GetLevel()) : coarser(x, z + s, node->GetLevel());
    const bool lr = (q == 0 || q == 2) ? coarser(x - 1, z, node->GetLevel()) : coarser(x + s, z, node->GetLevel());
    const uint32_t bits = (tb ? 1 : 0) + (lr ? 2 : 0);
    // The code is the number of the index set to draw: quad 2 with both edges stitched gives 2 * 3
    // + 3 = 9. Code 0 is the set without stitching, whatever the quad.
    EXPECT_EQ(node->GetStitchCode(), bits ? q * 3 + bits : 0u) << node->GetName().GetData();
    if (bits) ++stitched;
    node->Render(0);
  }
  EXPECT_GT(stitched, 0);
  ASSERT_EQ(renderer.calls.size(), drawn.size());
  EXPECT_EQ(renderer.calls[0], recording::Text("DrawTerrain %p %p %u %u", static_cast<void*>(drawn[0]),
                                               static_cast<void*>(terrain.GetMesh()), drawn[0]->GetTileIndex(),
                                               drawn[0]->GetStitchCode()));

  // Not drawn, or dissolved: nothing is collected.
  terrain.SetDissolve(1.0f);
  EXPECT_FALSE(view.Collect(terrain));
  terrain_c unbuilt("u", &renderer);
  EXPECT_FALSE(view.Collect(unbuilt));
}

TEST(Terrain, ColorMapsAndDetailStrength) {
  terrain_c terrain("c", nullptr);
  // Has no effect yet: the terrain has no extent to lay the map over, so the call must come after
  // SetHeightMap.
  terrain.SetColorMap(0, "grass.png", 8.0f);
  EXPECT_EQ(terrain.GetMapCount(), 0u);  // not built yet
  terrain.SetHeightMap(Hill(33, 33), k_extent);

  // Larger than the terrain: laid once, not wrapped; the extent maps to 0..1 with z reversed.
  terrain.SetColorMap(0, "grass.png", 500.0f);
  const map_c* once = terrain.GetColorMap(0);
  ASSERT_NE(once, nullptr);
  EXPECT_FALSE(once->GetWrap());
  EXPECT_EQ(once->GetBlendMode(), 0u);
  // The corner at the smallest x and largest z must land on (0, 0) and the opposite one on (1, 1),
  // although the requested size of 500 is larger than the ground's 128.
  const vector3_c a = vector3_c(-64, 0, 64) * *once->GetTransform(), b = vector3_c(64, 0, -64) * *once->GetTransform();
  EXPECT_NEAR(a.x, 0.0f, 1e-6f);
  EXPECT_NEAR(a.y, 0.0f, 1e-6f);
  EXPECT_NEAR(b.x, 1.0f, 1e-6f);
  EXPECT_NEAR(b.y, 1.0f, 1e-6f);
  // A quarter of it repeats four times and wraps; the detail maps double-modulate and use their own axes.
  terrain.SetColorMap(3, "rock.png", 32.0f);
  const map_c* rock = terrain.GetColorMap(3);
  EXPECT_TRUE(rock->GetWrap());
  EXPECT_EQ(rock->GetBlendMode(), 2u);
  // Slot 3 takes its coordinates from x and y. Over the width of 128, a size of 32 repeats 128 /
  // 32 = 4 times.
  const vector3_c c = vector3_c(64, 0, 0) * *rock->GetTransform(), d = vector3_c(-64, 40, 0) * *rock->GetTransform();
  EXPECT_NEAR(c.x, 4.0f, 1e-5f);
  EXPECT_NEAR(c.y, 1.25f, 1e-5f);  // y = 0 maps to 1, repeated every 32 units of the height range of 40
  EXPECT_NEAR(d.y, 0.0f, 1e-5f);
  EXPECT_EQ(terrain.GetMapCount(), 2u);
  int with_maps = 0;
  Walk(&terrain, [&](terrain_c& _node) {
    // Counts the nodes that have both maps but their own copy of the rock map. The root owns the
    // map compared with and so is not counted, which leaves its four children.
    if (_node.GetMapCount() == 2 && _node.GetColorMap(3) != rock) ++with_maps;
  });
  EXPECT_EQ(with_maps, 4);
  // An empty name removes the map and slot 7 does not exist. Both calls go to the root, yet the
  // child's count drops from 2 to 1, so changes reach the whole tree.
  terrain.SetColorMap(0, "", 1.0f);
  terrain.SetColorMap(7, "x.png", 1.0f);
  EXPECT_EQ(terrain.GetChild(2)->GetMapCount(), 1u);

  // Components below 1 are raised to 1, so 0.5 reads back as 1 in every node. The mesh is dropped
  // as well, since its vertices no longer fit.
  terrain.SetDetailStrength(vector3_c(0.5f, 2.0f, 1.0f));
  Walk(&terrain, [](terrain_c& _node) { EXPECT_EQ(_node.GetDetailStrength(), vector3_c(1, 2, 1)); });
  EXPECT_EQ(terrain.GetMesh(), nullptr);
  // Called on a child, the setter changes nothing; the strength belongs to the tree as a whole.
  terrain.GetChild(0)->SetDetailStrength(vector3_c(5, 5, 5));
  EXPECT_EQ(terrain.GetChild(0)->GetDetailStrength(), vector3_c(1, 2, 1));
  terrain.SetAccuracy(0.2f);
  EXPECT_EQ(terrain.GetAccuracy(), 1.0f);

  // A copy of the root is the root of a copied tree with its own tiles.
  terrain.Prepare();
  std::unique_ptr<terrain_c> copy(terrain.Clone());
  EXPECT_EQ(copy->GetRoot(), copy.get());
  EXPECT_EQ(copy->GetChild(1)->GetRoot(), copy.get());
  // A side of 33 gives a size of 2, so the tree is one root and four leaves.
  EXPECT_EQ(CountNodes(copy.get()), 5);
  EXPECT_NE(copy->GetChild(1)->GetTile(), nullptr);
  // The tile must come from the copy's own mesh. Child 0 has part 13, so child 1 has part 14.
  EXPECT_EQ(copy->GetChild(1)->GetTile(), copy->GetMesh()->GetGeometryDef().parts[14].Get());
  EXPECT_NE(copy->GetColorMap(3), terrain.GetColorMap(3));
}

TEST(Terrain, EveryVertexSetMatchesTheRootsFormatLitOrNot) {
  for (const bool lit : {false, true}) {
    SCOPED_TRACE(lit ? "lit" : "unlit");
    terrain_c terrain("t", nullptr);
    // The flag is set before the tree exists, so the nodes made later have to take it from the
    // root.
    if (lit) terrain.SetFlags(k_render_lit);
    terrain.SetHeightMap(Hill(33, 33), k_extent);
    terrain.RebuildMesh();
    ASSERT_NE(terrain.GetMesh(), nullptr);
    const geometry_def_c& geometry = terrain.GetMesh()->GetGeometryDef();
    EXPECT_TRUE(geometry.IsValid());
    int vertex_sets = 0;
    for (const linked_ptr_c<mesh_data_c>& part : geometry.parts) {
      // The shared index sets have no points and are skipped, which leaves only the vertex sets.
      if (!part || part->points.empty()) continue;
      ++vertex_sets;
      // Lit tiles carry normals and no colours, unlit ones the reverse. One tile of the other kind
      // would not fit the single vertex format of the geometry.
      EXPECT_EQ(part->normals.size(), lit ? part->points.size() : 0u);
      EXPECT_EQ(part->colors[0].size(), lit ? 0u : part->points.size());
    }
    EXPECT_EQ(vertex_sets, CountNodes(&terrain));
  }
}

TEST(Terrain, RecordRoundTripsAndTakesTheDetailLevelsAccuracy) {
  terrain_c terrain("ground", nullptr);
  terrain.SetHeightMap(Hill(30, 33), k_extent);
  terrain.SetColorMap(1, "detail.png", 16.0f);
  terrain.SetDetailStrength(vector3_c(1, 3, 1));
  std::vector<uint8_t> first;
  {
    // The level must stay the same while saving, loading and saving again, because loading takes
    // the accuracy from it and the bytes could differ otherwise.
    detail_level_c high(2);
    first = Saved(terrain);
    std::unique_ptr<terrain_c> loaded(Loaded(first));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(Saved(*loaded), first);
    EXPECT_EQ(loaded->GetRoot(), loaded.get());
    EXPECT_EQ(CountNodes(loaded.get()), 5);
    EXPECT_STREQ(loaded->GetChild(3)->GetName().GetData(), "ground (1:1:1)");
    EXPECT_EQ(loaded->GetChild(3)->GetTile(), loaded->GetMesh()->GetGeometryDef().parts[16].Get());
    // The flag for an outdated mesh is clear, so the loaded terrain is ready for use without a
    // call to Prepare.
    EXPECT_EQ(loaded->GetFlags(), uint32_t(k_terrain_default_flags));
    EXPECT_EQ(loaded->GetChild(0)->GetColorMap(1)->GetBlendMode(), 2u);
    hit_t hit;
    EXPECT_TRUE(loaded->RayTest(hit, ray_t(vector3_c(1, 80, 1), vector3_c(0, -1, 0)), true, true, FLT_MAX));
  }
  // Loads the same bytes at the lowest detail level. Every node then has an accuracy of 0.01, so
  // the value follows the level set when loading and not the one in use when the record was saved.
  detail_level_c low(0);
  std::unique_ptr<terrain_c> loaded(Loaded(first));
  ASSERT_NE(loaded, nullptr);
  Walk(loaded.get(), [](terrain_c& _node) { EXPECT_EQ(_node.GetAccuracy(), 0.01f); });
}

// A hand-made TERN record: the node's fields and its child records; a root carries a 33 x 33 height map.
struct node_spec_t {
  // The fields are unsigned, so a negative position is given by its bits: 0xFFFFFFF0 is -16 when
  // read as signed.
  uint32_t level, quad, x, z, size;
  std::vector<node_spec_t> children;
};

// Writes one node and, by calling itself, everything under it. Nothing is checked, so trees that
// SetHeightMap would not build can be stored.
void WriteNode(ofs_file_c& _out, const node_spec_t& _node, bool _root) {
  null_object_c fields("n");
  fields.SetFlags(k_terrain_default_flags);
  ofs_file_c body;
  fields.SaveNullBody(body);
  // The order and width of these fields are the record's layout and have to match what the terrain
  // reads.
  body << uint8_t(_root ? 1 : 0) << k_extent << k_extent << _node.level << _node.quad << _node.x << _node.z
       << _node.size << 1.0f << 1.0f << 1.0f << 1.0f << uint32_t(0);
  if (_root) {
    ofs_file_c block;
    Hill(33, 33).Save(block, image_base_c::bmp);
    body << RecordTag("hght") << block;
  }
  // Children are complete records inside the body of their parent, so a reader that skips the
  // parent skips them too.
  for (const node_spec_t& child : _node.children) WriteNode(body, child, false);
  WriteRecord(_out, RecordTag("TERN"), 7, body);
}

std::vector<node_spec_t> Quarters(uint32_t _level, uint32_t _x, uint32_t _z, uint32_t _size) {
  std::vector<node_spec_t> quarters;
  const uint32_t h = _size / 2;
  // Bit 0 of the quad moves x by half the size and bit 1 moves z. For a size of 2 the four nodes
  // start at (0, 0), (1, 0), (0, 1) and (1, 1), each of size 1.
  for (uint32_t q = 0; q < 4; ++q) quarters.push_back({_level, q, _x + (q & 1) * h, _z + (q >> 1) * h, h, {}});
  return quarters;
}

// A record whose tree does not fit its root must still load as an object, but act like a terrain
// that was not built: no children, nothing collected and no ray hits.
TEST(Terrain, StoredTreesOutsideTheRootAreRefused) {
  recording_renderer_c renderer;
  struct case_t {
    const char* what;
    std::function<void(node_spec_t&)> change;
    bool built;
  };
  // Each row changes one thing in a good tree. A surplus fifth child is harmless and leaves four,
  // while a missing one spoils the tree. Children under a node of size 1 cannot fit, since half of
  // 1 is 0 in whole numbers.
  const case_t cases[] = {
      {"as built", [](node_spec_t&) {}, true},
      {"a fifth child",
       [](node_spec_t& _n) {
         _n.children.push_back({1, 0, 0, 0, 1, {}});
       },
       true},
      {"child x outside", [](node_spec_t& _n) { _n.children[1].x = 1000000; }, false},
      {"child z negative", [](node_spec_t& _n) { _n.children[2].z = 0xFFFFFFF0u; }, false},
      {"child too wide", [](node_spec_t& _n) { _n.children[3].size = 0x7FFFFFFF; }, false},
      {"child level", [](node_spec_t& _n) { _n.children[0].level = 300; }, false},
      {"root far larger", [](node_spec_t& _n) { _n.size = 0x40000000; }, false},
      {"root size 0",
       [](node_spec_t& _n) {
         _n.size = 0;
         _n.children.clear();
       },
       false},
      {"three children", [](node_spec_t& _n) { _n.children.pop_back(); }, false},
      {"grandchildren under a leaf", [](node_spec_t& _n) { _n.children[0].children = Quarters(2, 0, 0, 1); }, false},
  };
  for (const case_t& c : cases) {
    // The size of 2 matches the 33 x 33 height map in the record, 32 / 16 = 2, so the unchanged
    // tree is valid.
    node_spec_t root{0, 0, 0, 0, 2, Quarters(1, 0, 0, 2)};
    c.change(root);
    ofs_file_c out;
    WriteNode(out, root, true);
    std::unique_ptr<terrain_c> terrain(Loaded(Bytes(out), &renderer));
    ASSERT_NE(terrain, nullptr) << c.what;
    // Being its own root is the mark of a built tree, so a refused terrain must not report itself.
    EXPECT_EQ(terrain->GetRoot() == terrain.get(), c.built) << c.what;
    EXPECT_EQ(terrain->GetChildCount(), c.built ? 4u : 0u) << c.what;
    // The stored record has no mesh: switching the lighting rebuilds it from the height map when built.
    terrain->SetFlags(k_render_lit);
    view_t view;
    terrain->SetHeightMap(image_c(), k_extent);  // an empty image changes nothing
    EXPECT_EQ(view.Collect(*terrain), c.built) << c.what;
    // Renders whatever was collected, to show that the nodes can be drawn after the mesh has been
    // rebuilt. For a refused tree the list is empty.
    for (null_object_c* object : view.lists[0]) object->Render(0);
    hit_t hit;
    EXPECT_EQ(terrain->RayTest(hit, ray_t(vector3_c(0, 90, 0), vector3_c(0, -1, 0)), true, true, FLT_MAX), c.built)
        << c.what;
  }
}

}  // namespace terrain_test
