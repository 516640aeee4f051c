#include "hud/grass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/core_startup.h"
#include "core/file_error.h"
#include "support.h"
#include "z3k/camera.h"
#include "z3k/geom_object.h"
#include "z3k/geometry_def.h"
#include "z3k/mesh.h"
#include "z3k/mesh_data.h"
#include "z3k/scene.h"
#include "z3k/surface.h"
#include "z3k/z3k_startup.h"

namespace grass_test {

const std::string k_test_dir = TAVREL_HUD_TEST_DIR;

std::string Bits(float _v) {
  uint32_t u;
  std::memcpy(&u, &_v, 4);
  char text[9];
  std::snprintf(text, sizeof text, "%08x", u);
  return text;
}

// Rows of the image without padding, as the model reads them.
void SaveRaw(const image_c& _image, const std::string& _path) {
  std::ofstream out(_path, std::ios::binary);
  const size_t row = size_t(_image.Width()) * size_t(_image.Bpp() / 8);
  for (int y = 0; y < _image.Height(); ++y)
    out.write(reinterpret_cast<const char*>(_image.Data() + size_t(y) * _image.Pitch()), std::streamsize(row));
}

// The mesh part as the model prints one rebuild.
std::string Dump(const grass_c& _grass) {
  const mesh_data_c& part = *_grass.GetObject()->GetCurrentMesh()->GetGeometryDef().parts[0];
  std::ostringstream out;
  out << "rebuild " << _grass.GetCameraColumn() << " " << _grass.GetCameraRow() << "\n";
  for (const vector3_c& p : part.points) out << "p " << Bits(p.x) << " " << Bits(p.y) << " " << Bits(p.z) << "\n";
  for (const vector2_c& t : part.uv_sets[0]) out << "t " << Bits(t.x) << " " << Bits(t.y) << "\n";
  for (uint32_t i : part.indices) out << "i " << i << "\n";
  return out.str();
}

const mesh_data_c& Part(const grass_c& _grass) {
  return *_grass.GetObject()->GetCurrentMesh()->GetGeometryDef().parts[0];
}

struct grass_rig_t {
  grass_rig_t() : scene("level", nullptr) {
    CoreStartup();
    Z3kStartup();
    dir = test_support::ScratchDir();
    EXPECT_EQ(test_support::RunPython(k_test_dir + "/grass_model.py", {"maps", dir}), 0);
    camera = scene.AddCamera(new camera_c("eye"));
  }
  std::unique_ptr<grass_c> Make(float _radius, const bounding_box_c& _area, const char* _density = "density.png",
                                const char* _height = "height.png", float _blades = 10.0f) {
    return std::make_unique<grass_c>(_blades, (dir + "/" + _density).c_str(), (dir + "/" + _height).c_str(), _area,
                                     _radius, 1.5f, 2.0f, "grass.fx");
  }
  void MoveTo(grass_c& _grass, float _x, float _z) {
    camera->SetPosition(vector3_c(_x, 5.0f, _z));
    _grass.Update(nullptr, &scene);
  }
  // What the model grows for each camera, one rebuild each.
  std::string Model(const grass_c& _grass, float _radius, const std::vector<std::pair<float, float>>& _cameras) {
    SaveRaw(_grass.GetDensityMap(), dir + "/density.raw");
    SaveRaw(_grass.GetHeightMap(), dir + "/height.raw");
    std::ostringstream params;
    params << "density 10\nradius " << _radius << "\nblade 1.5 2\narea 0 0 0 90 20 70\n"
           << "density_map " << dir << "/density.raw " << _grass.GetDensityMap().Width() << " "
           << _grass.GetDensityMap().Height() << "\nheight_map " << dir << "/height.raw "
           << _grass.GetHeightMap().Width() << " " << _grass.GetHeightMap().Height() << "\n";
    for (const auto& c : _cameras) params << "camera " << c.first << " " << c.second << "\n";
    test_support::WriteText(dir + "/params.txt", params.str());
    std::string out;
    EXPECT_EQ(
        test_support::RunPython(k_test_dir + "/grass_model.py",
                                {"blades", k_test_dir + "/../../../engine/core/tests", dir + "/params.txt"}, &out),
        0);
    return out;
  }

  scene_c scene;
  camera_c* camera;
  std::string dir;
};

const bounding_box_c k_area(vector3_c(0, 0, 0), vector3_c(90, 20, 70));

TEST(Grass, BladesMatchTheModel) {
  grass_rig_t rig;
  // Radius 20 reaches two cells of 11.25; radius 5 lies within one, which still looks one cell around.
  for (float radius : {20.0f, 5.0f}) {
    SCOPED_TRACE(radius);
    auto grass = rig.Make(radius, k_area);
    const std::vector<std::pair<float, float>> cameras = {{30, 40}, {55, 12}, {89.5f, -9.5f}, {-20, 95}, {3, 60}};
    std::string ours;
    for (const auto& c : cameras) {
      rig.MoveTo(*grass, c.first, c.second);
      ours += Dump(*grass);
    }
    const std::string model = rig.Model(*grass, radius, cameras);
    EXPECT_EQ(ours, model);
    EXPECT_GT(ours.size(), 2000u);
  }
}

TEST(Grass, GridAndMaps) {
  struct {
    int value, grid;
  } const sizes[] = {{-3, 1}, {0, 1}, {1, 2}, {2, 2}, {3, 3}, {4, 5}, {9, 9}, {100, 129}, {129, 129}, {130, 257}};
  for (const auto& s : sizes) EXPECT_EQ(grass_c::GridSize(s.value), s.grid) << s.value;

  grass_rig_t rig;
  // 100 x 60 gives 65: the height map 65 x 65, the density map 64 x 64; 200 x 100 becomes 200 x 200 about z's centre.
  auto wide = rig.Make(10.0f, bounding_box_c(vector3_c(-100, 0, 10), vector3_c(100, 5, 110)), "small.png", "wide.png");
  EXPECT_EQ(wide->GetHeightMap().Width(), 65);
  EXPECT_EQ(wide->GetHeightMap().Height(), 65);
  EXPECT_EQ(wide->GetHeightMap().Format(), grayscale);
  EXPECT_EQ(wide->GetDensityMap().Width(), 64);
  EXPECT_EQ(wide->GetDensityMap().Height(), 64);
  EXPECT_EQ(wide->GetDensityMap().Format(), bgr);
  EXPECT_EQ(wide->GetArea().GetMin(), vector3_c(-100, 0, -40));
  EXPECT_EQ(wide->GetArea().GetMax(), vector3_c(100, 5, 160));

  // A map that cannot be read fails as the image library fails.
  EXPECT_THROW(rig.Make(10.0f, k_area, "missing.png"), file_error_c);

  auto grass = rig.Make(20.0f, k_area);
  // The pixel (255, 0, 128) at density 10: ten blades of kind 0 (red), five of kind 2 (blue).
  EXPECT_EQ(grass->BladeCount(2, 1, 2), 10);
  EXPECT_EQ(grass->BladeCount(2, 1, 1), 0);
  EXPECT_EQ(grass->BladeCount(2, 1, 0), 5);
  EXPECT_EQ(grass->BladeCount(-5, 1, 7), grass->BladeCount(0, 1, 2));
  // The far edges: the last column and row, the last samples, nothing past them.
  EXPECT_EQ(grass->ColumnOf(90.0f), 8);
  EXPECT_EQ(grass->ColumnOf(1e30f), 8);
  EXPECT_EQ(grass->ColumnOf(-1.0f), 0);
  EXPECT_EQ(grass->RowOf(-10.0f), 8);
  EXPECT_EQ(grass->RowOf(80.0f), 0);
  const uint8_t last = grass->GetHeightMap().Data()[8 * grass->GetHeightMap().Pitch() + 8];
  for (float p : {8.0f, 9.0f, 1e9f}) EXPECT_NEAR(grass->HeightAt(p, p), 20.0f * last / 255.0f, 1e-3f) << p;
  const uint8_t first = grass->GetHeightMap().Data()[0];
  EXPECT_FLOAT_EQ(grass->HeightAt(-4.0f, 0.0f), 20.0f * first * 0.003921569f);
}

TEST(Grass, RebuildsOnlyOnACellChange) {
  grass_rig_t rig;
  auto grass = rig.Make(20.0f, k_area);
  // The first update makes the object with its shader and the degenerate triangle; no camera, nothing grows.
  scene_c empty("empty", nullptr);
  grass->Update(nullptr, &empty);
  geom_object_c* object = grass->GetObject();
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->GetName(), "(grass)");
  EXPECT_EQ(object->GetSurfaceByIndex(0)->GetName(), "(grass shader)");
  EXPECT_EQ(object->GetCurrentMesh()->GetName(), "(grass mesh)");
  EXPECT_EQ(object->GetCurrentMesh()->GetGeometryDef().name, "(grass geometry)");
  EXPECT_TRUE(object->GetCurrentMesh()->IsDynamic());
  EXPECT_EQ(Part(*grass).points.size(), 2u);
  EXPECT_EQ(Part(*grass).indices, std::vector<uint32_t>({0, 1, 0}));
  EXPECT_EQ(grass->GetCameraColumn(), -1);
  EXPECT_EQ(object->GetAggregate(), &empty);
  empty.RemoveObject(object);
  rig.scene.AddObject(object);

  rig.MoveTo(*grass, 30, 40);
  const std::string first = Dump(*grass);
  EXPECT_EQ(object->GetCurrentMesh()->GetSurface(0), object->GetSurfaceByIndex(0));
  // A mark in the part shows whether it is refilled.
  const_cast<mesh_data_c&>(Part(*grass)).indices.push_back(12345);
  rig.MoveTo(*grass, 32, 42);  // the same cell
  EXPECT_EQ(Part(*grass).indices.back(), 12345u);
  rig.MoveTo(*grass, 60, 10);  // another
  EXPECT_NE(Part(*grass).indices.back(), 12345u);
  EXPECT_NE(Dump(*grass), first);
  rig.MoveTo(*grass, 30, 40);  // back: the same blades
  EXPECT_EQ(Dump(*grass), first);
}

TEST(Grass, NothingGrowsWithoutAnArea) {
  grass_rig_t rig;
  auto flat = rig.Make(20.0f, bounding_box_c(vector3_c(5, 0, 5), vector3_c(5, 10, 5)));
  rig.MoveTo(*flat, 5, 5);
  EXPECT_EQ(Part(*flat).points.size(), 2u);
  EXPECT_EQ(flat->GetCameraColumn(), -1);
  // A radius below minus one cell makes an empty window, also for a camera on the last column.
  auto inverted = rig.Make(-20.0f, k_area);
  rig.MoveTo(*inverted, 90, 40);
  EXPECT_NE(inverted->GetCameraColumn(), -1);
  EXPECT_TRUE(Part(*inverted).points.empty());
}

// A mission's radius and density are any numbers: the window is held within the map before it becomes an int, and
// the blades within the cap before the mesh is sized for them.
TEST(Grass, AnyRadiusOrDensityGrowsABoundedField) {
  grass_rig_t rig;
  const float inf = INFINITY, nan = NAN;
  const size_t whole = [&] {
    auto grass = rig.Make(1000.0f, k_area);
    rig.MoveTo(*grass, 30, 40);
    return Part(*grass).points.size() / 4;
  }();
  ASSERT_GT(whole, 0u);
  const struct {
    float radius, density;
    size_t blades;
  } rows[] = {
      {1e30f, 10.0f, whole}, {inf, 10.0f, whole}, {3e38f, 10.0f, whole}, {nan, 10.0f, 0}, {-inf, 10.0f, 0},
      {-1e30f, 10.0f, 0},    {20.0f, nan, 0},     {20.0f, -inf, 0},      {20.0f, 1e30f, grass_c::k_max_blades},
      {inf, inf, grass_c::k_max_blades},
  };
  for (const auto& row : rows) {
    auto grass = rig.Make(row.radius, k_area, "density.png", "height.png", row.density);
    rig.MoveTo(*grass, 30, 40);
    EXPECT_EQ(Part(*grass).points.size(), 4 * row.blades) << row.radius << " " << row.density;
  }
}

TEST(Grass, FastSinCosAndBlades) {
  std::string model;
  ASSERT_EQ(test_support::RunPython(k_test_dir + "/grass_model.py", {"sincos"}, &model), 0);
  std::ostringstream ours;
  double worst = 0.0;
  for (int turn = 0; turn < 1024; ++turn) {
    float s, c;
    grass_c::FastSinCos(turn, &s, &c);
    ours << "s " << turn << " " << Bits(s) << " " << Bits(c) << "\n";
    const double a = turn * 2.0 * M_PI / 1024.0;
    worst = std::max({worst, std::fabs(s - std::sin(a)), std::fabs(c - std::cos(a))});
  }
  char line[64];
  std::snprintf(line, sizeof line, "maxerr %.17g\n", worst);
  ours << line;
  EXPECT_EQ(ours.str(), model);
  const float h = 0.70710677f;
  const float eighths[8][2] = {{0, 1}, {h, h}, {1, 0}, {h, -h}, {0, -1}, {-h, -h}, {-1, 0}, {-h, h}};
  for (int k = 0; k < 8; ++k) {
    float s, c;
    grass_c::FastSinCos(k * 128, &s, &c);
    EXPECT_EQ(s, eighths[k][0]) << k;
    EXPECT_EQ(c, eighths[k][1]) << k;
  }

  // Turn 0 faces +Z; turn 256 lays the corners along Z.
  mesh_data_c part(k_triangle_list);
  grass_c::AddBlade(part, vector3_c(10, 1, 20), 0, 2.0f, 3.0f, 1);
  grass_c::AddBlade(part, vector3_c(0, 0, 0), 256, 2.0f, 3.0f, 2);
  ASSERT_EQ(part.points.size(), 8u);
  EXPECT_EQ(part.points[1], vector3_c(11, 4, 20));
  EXPECT_EQ(part.points[5], vector3_c(0, 3, -1));
  EXPECT_EQ(part.uv_sets[0][0].x, 0.333333f);
  EXPECT_EQ(part.uv_sets[0][5].x, 0.333333f * 2 + 0.333333f);
  EXPECT_EQ(part.indices, std::vector<uint32_t>({0, 1, 2, 1, 3, 2, 4, 5, 6, 5, 7, 6}));
}

}  // namespace grass_test
