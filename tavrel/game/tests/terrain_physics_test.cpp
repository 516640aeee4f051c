/*
 * Compares the mesh built from a grey height map with the output of a Python model, checks that
 * unusable maps yield no mesh, and lets a simulated box come to rest on a flat terrain. The maps
 * are written as text and converted by a shell command, so ImageMagick and Python must be present
 * at run time. The first test calls the mesh builder directly; the others also go through the
 * level, which is entered before terrain is built and left afterwards.
 */
#include <cstdio>
#include <sstream>

#include "game/terrain_physics_mesh.h"
#include "game_fixture.h"
#include "image/image.h"
#include "level/terrain_object.h"

namespace game_test {
namespace {

using TerrainPhysics = game_test_c;

// A grey map of the rows (top row first) as an 8-bit grey PNG made by ImageMagick; the plain map beside it.
std::string GreyMap(const std::string& _dir, const std::string& _name, int _w, int _h, const std::vector<int>& _rows) {
  std::string pgm = "P2\n" + std::to_string(_w) + " " + std::to_string(_h) + "\n255\n";
  for (int v : _rows) pgm += std::to_string(v) + " ";
  test_support::WriteText(_dir + "/" + _name + ".pgm", pgm + "\n");
  const std::string png = _dir + "/" + _name + ".png";
  // A failed conversion is only recorded, because the ASSERT macros return without a value and
  // cannot be used in a function that returns a string.
  EXPECT_EQ(test_support::RunCommand("convert " + test_support::ShellQuote(_dir + "/" + _name + ".pgm") +
                                     " -depth 8 -define png:color-type=0 " + test_support::ShellQuote(png)),
            0);
  return png;
}

TEST_F(TerrainPhysics, GivesTheArraysOfTheModelForEveryCell) {
  struct case_t {
    int w, h;
    std::vector<int> rows;
    // Two for each square between neighbouring pixels: 2 * (w - 1) * (h - 1), so a 4 by 3 map
    // gives 2 * 3 * 2 = 12.
    size_t triangles;
  };
  const case_t cases[] = {
      {3, 3, {0, 10, 20, 30, 40, 50, 60, 70, 255}, 8},
      {2, 2, {5, 250, 128, 1}, 2},
      {4, 3, {0, 1, 2, 3, 100, 110, 120, 130, 255, 254, 253, 252}, 12},
  };
  // Three different extents, so that swapped axes show up. The model gets the same numbers as text
  // below; change both together.
  const vector3_c size(40.0f, 25.5f, 30.0f);
  for (const case_t& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    const std::string name = "map" + std::to_string(c.w) + std::to_string(c.h);
    image_c image;
    image.Load(GreyMap(dir_, name, c.w, c.h, c.rows).c_str());
    terrain_physics_mesh_t mesh;
    ASSERT_TRUE(MakeTerrainPhysicsMesh(image, size, mesh));

    std::string model;
    ASSERT_EQ(test_support::RunPython(TAVREL_GAME_TEST_DIR "/terrain_mesh_model.py",
                                      {dir_ + "/" + name + ".pgm", "40", "25.5", "30"}, &model),
              0);
    std::istringstream lines(model);
    std::string kind;
    // Counted separately, so the model may mix both kinds of line, but the order within each kind
    // has to match the mesh.
    size_t v = 0, t = 0;
    while (lines >> kind) {
      if (kind == "v") {
        float x, y, z, w;
        lines >> x >> y >> z >> w;
        // Stops before indexing past the end when the model has more vertices than the mesh; the
        // counts after the loop catch the opposite case.
        ASSERT_LT(v, mesh.vertices.size());
        EXPECT_NEAR(mesh.vertices[v].x, x, 1e-4f) << v;
        EXPECT_NEAR(mesh.vertices[v].y, y, 1e-4f) << v;
        EXPECT_NEAR(mesh.vertices[v].z, z, 1e-4f) << v;
        EXPECT_EQ(mesh.vertices[v].w, w);
        ++v;
      } else {
        int32_t a, b, d;
        lines >> a >> b >> d;
        ASSERT_LT(t, mesh.triangles.size());
        EXPECT_EQ(mesh.triangles[t].indices[0], a) << t;
        EXPECT_EQ(mesh.triangles[t].indices[1], b) << t;
        EXPECT_EQ(mesh.triangles[t].indices[2], d) << t;
        EXPECT_EQ(mesh.triangles[t].material, 0);
        EXPECT_EQ(mesh.triangles[t].flags, 0u);
        ++t;
      }
    }
    EXPECT_EQ(v, size_t(c.w * c.h));
    EXPECT_EQ(v, mesh.vertices.size());
    EXPECT_EQ(t, c.triangles);
    EXPECT_EQ(t, mesh.triangles.size());
  }
}

TEST_F(TerrainPhysics, AColourMapOrAMapOnePixelWideGivesNone) {
  // PNG colour type 2 is RGB, so this map is refused for its colour; its 3 by 3 size would do for
  // a grey one.
  ASSERT_EQ(test_support::RunCommand("convert -size 3x3 'xc:rgb(200,10,10)' -depth 8 -define png:color-type=2 " +
                                     test_support::ShellQuote(dir_ + "/colour.png")),
            0);
  const std::string thin = GreyMap(dir_, "thin", 1, 5, {1, 2, 3, 4, 5});
  for (const std::string& path : {dir_ + "/colour.png", thin}) {
    SCOPED_TRACE(path);
    image_c image;
    image.Load(path.c_str());
    terrain_physics_mesh_t mesh;
    EXPECT_FALSE(MakeTerrainPhysicsMesh(image, vector3_c(10, 10, 10), mesh));
    EXPECT_TRUE(mesh.vertices.empty());
    EXPECT_TRUE(mesh.triangles.empty());

    level_->Enter("");
    terrain_object_c terrain;
    terrain.height_map = path.c_str();
    level_->BuildTerrainPhysicsMesh(&terrain);
    EXPECT_EQ(level_->physics_simulator->GetTerrainTriangleCount(), 0);
    level_->Leave();
  }
}

TEST_F(TerrainPhysics, ABoxRestsOnTheTerrain) {
  level_->Enter("");
  terrain_object_c terrain;
  terrain.size = vector3_c(20.0f, 10.0f, 20.0f);
  // Nine equal pixels make a level surface at 128 / 255 * 10, about 5.02, over 2 by 2 cells, hence
  // 8 triangles.
  terrain.height_map = GreyMap(dir_, "flat", 3, 3, std::vector<int>(9, 128)).c_str();
  level_->BuildTerrainPhysicsMesh(&terrain);
  neSimulator& physics = *level_->physics_simulator;
  EXPECT_EQ(physics.GetTerrainTriangleCount(), 8);

  // Over the middle of cell (1, 1), which the last column and row of cells hold.
  neRigidBody* box = physics.CreateRigidBody();
  box->AddGeometry()->SetBoxSize(1.0f, 1.0f, 1.0f);
  box->UpdateBoundingInfo();
  box->SetMass(1.0f);
  box->SetInertiaTensor(neBoxInertiaTensor(1.0f, 1.0f, 1.0f, 1.0f));
  // The underside starts at 7.5, about 2.5 above the surface, so the box has to fall and be
  // caught.
  box->SetPos(neV3{5.0f, 8.0f, 5.0f, 0.0f});
  // Four simulated seconds to land and settle.
  for (int i = 0; i < 240; ++i) physics.Advance(1.0f / 60.0f);
  // The centre rests half a box height above the surface, at about 5.52.
  EXPECT_NEAR(box->GetPos().y, 128.0f / 255.0f * 10.0f + 0.5f, 0.02f);
  // The box is still in the simulator: Leave frees it with the rest.
  level_->Leave();
  EXPECT_TRUE(level_->physics_blocks.empty());
}

}  // namespace
}  // namespace game_test
