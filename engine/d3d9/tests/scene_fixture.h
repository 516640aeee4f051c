// Scenes for the renderer's scene tests: a 256 x 256 renderer, a camera at the origin looking along +Z, and boxes,
// quads and spheres made of one part each.
#pragma once

#include <string>

#include "core/vector.h"
#include "renderer_fixture.h"
#include "z3k/geom_object.h"
#include "z3k/material.h"
#include "z3k/scene.h"
#include "z3k/vertex_format.h"

namespace scene_fixture {

class scene_test_c : public renderer_fixture::renderer_test_c {
 protected:
  void TearDown() override;
  // The renderer, a depth-tested scene on it and its camera; false (with a failure) when the device cannot be made.
  bool MakeScene(uint32_t _options = 0);
  // Prepare, clear to black, draw the scene, present and grab <name>.png.
  std::string Frame(const std::string& _name);
  // Prepare and draw the scene, leaving the renderer inside BeginRender for the states to be read.
  void Draw();
  IDirect3DDevice9* Device() const { return renderer->GetDevice(); }

  std::unique_ptr<scene_c> scene;
  camera_c* camera = nullptr;
};

// The picture _make_png writes to the file name that follows it, as <name>.png, and an uncompressed DDS copy of it,
// whose path in the grab folder is returned.
std::string MakeDdsMap(const std::string& _make_png, const std::string& _name);
// The 64 x 64 rose.
inline std::string MakeRose(const std::string& _name) { return MakeDdsMap("convert rose: -resize '64x64!' ", _name); }
// Positions and normals, with uv set 0 when _uv.
vertex_format_t LitFormat(bool _uv);
// A geometry object with one mesh of one part drawn with _surface (which the object takes), added to _scene.
geom_object_c* AddObject(scene_c& _scene, mesh_data_c* _part, const vertex_format_t& _format, surface_c* _surface,
                         const vector3_c& _position);
// An axis-aligned box of half size _half, one quad per face.
mesh_data_c* BoxPart(float _half, bool _uv);
// A quad at depth _z from (x0, y0) at the bottom left to (x1, y1), uv (0, 0) at the top left.
mesh_data_c* QuadPart(float _x0, float _y0, float _x1, float _y1, float _z);
// A UV sphere of that radius around the origin, with uv set 0.
mesh_data_c* SpherePart(float _radius, unsigned _slices, unsigned _stacks);
// A material of that name, double sided, with no other flags than _flags.
material_c* MakeMaterial(renderer_c* _renderer, const char* _name, uint32_t _flags);
// A distant light along +Z of that colour, added to _scene.
light_c* AddDistantLight(scene_c& _scene, const vector3_c& _color);

}  // namespace scene_fixture
