/*
 * Builds small scenes for renderer tests and captures what they look like. MakeScene creates the
 * renderer, scene and camera, the part builders supply geometry that AddObject places in the
 * scene, and Frame draws, presents and grabs the result. Draw is the first half of Frame and
 * leaves the frame open, so a test that calls it directly can inspect the device. MakeScene has to
 * succeed before either is used.
 */
#include "scene_fixture.h"

#include <cmath>

#include "z3k/camera.h"
#include "z3k/light.h"
#include "z3k/mesh.h"

namespace scene_fixture {

void scene_test_c::TearDown() {
  // The scene was built on the renderer, so it is destroyed while the renderer still exists.
  scene.reset();
  renderer_fixture::renderer_test_c::TearDown();
}

bool scene_test_c::MakeScene(uint32_t _options) {
  if (!Make(256, 256, _options)) return false;
  scene = std::make_unique<scene_c>("scene", renderer.get());
  scene->SetFlags(k_render_depth_test);
  scene->SetClipPlanes(0.5f, 1000.0f);
  // A square display counts as a 4:3 one stretched; 0.75 makes its pixels square again.
  scene->SetAspect(0.75f);
  camera = scene->AddCamera(new camera_c("eye"));
  return true;
}

void scene_test_c::Draw() {
  scene->Prepare();
  renderer->Clear(vector3_c(0, 0, 0), 0.0f, true, true, true);
  renderer->BeginRender();
  scene->Render();
}

std::string scene_test_c::Frame(const std::string& _name) {
  Draw();
  renderer->EndRender();
  renderer->Swap(true);
  return renderer_fixture::Grab(*renderer, _name);
}

std::string MakeDdsMap(const std::string& _make_png, const std::string& _name) {
  // The name is appended directly, so _make_png has to end with a space. The second command reads
  // the PNG written here.
  d3d9_fixture::Magick(_make_png + _name + ".png");
  d3d9_fixture::Magick("convert " + _name + ".png -alpha set -define dds:compression=none -define dds:mipmaps=0 " +
                       _name + ".dds");
  return d3d9_fixture::GrabDir() + "/" + _name + ".dds";
}

vertex_format_t LitFormat(bool _uv) { return vertex_format_t(1, 0, 0, 1, 0, _uv ? 1 : 0); }

geom_object_c* AddObject(scene_c& _scene, mesh_data_c* _part, const vertex_format_t& _format, surface_c* _surface,
                         const vector3_c& _position) {
  renderer_c* renderer = _scene.GetRenderer();
  geometry_def_c geometry("part");
  geometry.vertex_format = _format;
  geometry.parts.emplace_back(_part);
  auto* object = new geom_object_c("object", renderer);
  mesh_c* mesh = object->AddMesh(new mesh_c("mesh", geometry, renderer, false, false));
  // With a null surface the part keeps whatever the mesh gave it.
  if (_surface) mesh->SetSurface(0, object->AddSurface(_surface));
  object->SetPosition(_position);
  _scene.AddObject(object);
  return object;
}

namespace {

void AddQuad(mesh_data_c* _part, const vector3_c _corners[4], const vector3_c& _normal, bool _uv) {
  // Indices are relative to the vertices already in the part: the second quad of a box starts at 4
  // and adds 4, 5, 6, 4, 6, 7.
  const uint32_t base = uint32_t(_part->points.size());
  const vector2_c uvs[4] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
  for (int i = 0; i < 4; ++i) {
    _part->points.push_back(_corners[i]);
    _part->normals.push_back(_normal);
    if (_uv) _part->uv_sets[0].push_back(uvs[i]);
  }
  for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) _part->indices.push_back(base + i);
}

}  // namespace

mesh_data_c* BoxPart(float _half, bool _uv) {
  auto* part = new mesh_data_c(k_triangle_list);
  const float h = _half;
  for (int axis = 0; axis < 3; ++axis) {
    for (float side : {-1.0f, 1.0f}) {
      vector3_c n(0, 0, 0), u(0, 0, 0), v(0, 0, 0);
      (&n.x)[axis] = side;
      (&u.x)[(axis + 1) % 3] = h;
      (&v.x)[(axis + 2) % 3] = h;
      // The face centre lies _half along the normal. The edge vectors ignore the side, so opposite
      // faces wind in opposite directions seen from outside; drawing both needs a double-sided
      // material, as MakeMaterial gives.
      const vector3_c c = n * h;
      const vector3_c corners[4] = {c - u - v, c + u - v, c + u + v, c - u + v};
      AddQuad(part, corners, n, _uv);
    }
  }
  return part;
}

mesh_data_c* QuadPart(float _x0, float _y0, float _x1, float _y1, float _z) {
  auto* part = new mesh_data_c(k_triangle_list);
  const vector3_c corners[4] = {{_x0, _y0, _z}, {_x1, _y0, _z}, {_x1, _y1, _z}, {_x0, _y1, _z}};
  AddQuad(part, corners, vector3_c(0, 0, -1), true);
  return part;
}

// Rows run from the +Y pole to the -Y pole. Each row repeats its first position at the end, so
// that u can reach 1 at the seam. Both counts must be above zero, as they are divisors.
mesh_data_c* SpherePart(float _radius, unsigned _slices, unsigned _stacks) {
  auto* part = new mesh_data_c(k_triangle_list);
  const float pi = 3.14159265358979f;
  for (unsigned j = 0; j <= _stacks; ++j) {
    const float theta = pi * float(j) / float(_stacks);
    for (unsigned i = 0; i <= _slices; ++i) {
      const float phi = 2.0f * pi * float(i) / float(_slices);
      const vector3_c n(std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi));
      part->points.push_back(n * _radius);
      part->normals.push_back(n);
      part->uv_sets[0].push_back(vector2_c(float(i) / float(_slices), float(j) / float(_stacks)));
    }
  }
  for (unsigned j = 0; j < _stacks; ++j)
    for (unsigned i = 0; i < _slices; ++i) {
      // Vertex b lies one row below a. With 8 slices, j = 1 and i = 2 give a = 11 and b = 20,
      // hence triangles 11, 20, 12 and 12, 20, 21.
      const uint32_t a = j * (_slices + 1) + i, b = a + _slices + 1;
      for (uint32_t k : {a, b, a + 1, a + 1, b, b + 1}) part->indices.push_back(k);
    }
  return part;
}

material_c* MakeMaterial(renderer_c* _renderer, const char* _name, uint32_t _flags) {
  auto* material = new material_c(_name, _renderer);
  material->SetFlags(k_material_double_sided | _flags);
  return material;
}

light_c* AddDistantLight(scene_c& _scene, const vector3_c& _color) {
  light_c* light = _scene.AddLight(new light_c("sun"));
  light->SetColor(_color);
  return light;
}

}  // namespace scene_fixture
