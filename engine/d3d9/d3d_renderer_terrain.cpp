// Terrain drawing of d3d_renderer_c: one tile of the shared terrain mesh, with the colour map and three detail maps
// by a pixel shader or a cascade of texture stages, lit per vertex by up to two point lights through vertex
// shader 12.
#include <algorithm>

#include "core/vector_functions.h"
#include "d3d9/d3d_mesh.h"
#include "d3d9/d3d_renderer.h"
#include "d3d9/d3d_texture.h"
#include "z3k/camera.h"
#include "z3k/light.h"
#include "z3k/map.h"
#include "z3k/mesh.h"
#include "z3k/scene.h"
#include "z3k/terrain.h"

namespace {

// Turns a terrain tile into a single indexed draw. DrawTerrain first collects the maps that have a
// device texture and up to two point lights; the light count then steers the vertex format, the
// source of the texture coordinates, the choice of pixel shader and an extra cascade stage. States
// go out through the setters of d3d_setup_c before the geometry's parts are checked, so a call can
// change device state without drawing. The draw takes its ranges from two records of the mesh, one
// for vertices and one for indices.
constexpr int k_terrain_shader = 12;
constexpr uint32_t k_lit = 256;

// Slot 0 colour, 1 "detail_y", 2 "detail_x", 3 "detail_z".
const char* const k_sampler_names[terrain_c::k_map_count] = {"image", "image_y", "image_x", "image_z"};
const char* const k_coord_matrices[terrain_c::k_map_count] = {"coord_matrix", "coord_matrix_y", "coord_matrix_x",
                                                              "coord_matrix_z"};

struct terrain_map_t {
  const map_c* map = nullptr;
  IDirect3DBaseTexture9* texture = nullptr;
};

}  // namespace

void d3d_renderer_c::DrawTerrain(terrain_c* _terrain, mesh_c* _mesh, unsigned _vertex_part, unsigned _index_part) {
  const camera_c* camera = scene ? scene->GetCurrentCamera() : nullptr;
  if (!camera || !_terrain || !_mesh) return;
  const bool depth = scene->GetFlags(k_render_depth_test) && _terrain->GetFlags(k_render_depth_test);
  const fog_t* fog = _terrain->GetFlags(k_render_fog) && scene->GetFlags(k_scene_fog) ? &scene->GetFog() : nullptr;
  // A slot whose map has no texture on the device counts as empty.
  terrain_map_t maps[terrain_c::k_map_count];
  int map_count = 0;
  for (int slot = 0; slot < terrain_c::k_map_count; ++slot) {
    const map_c* map = _terrain->GetColorMap(slot);
    const d3d_texture_c* texture = map ? static_cast<const d3d_texture_c*>(map->GetTexture(0.0f)) : nullptr;
    // Skipping leaves both members null, so later code need only test the map pointer to know that
    // a texture exists.
    if (!texture || !texture->GetBaseTexture()) continue;
    maps[slot] = {map, texture->GetBaseTexture()};
    ++map_count;
  }

  // The two nearest point lights that light diffusely and reach the tile's bounding sphere.
  const light_c* lights[2] = {};
  int lit = 0;
  std::vector<light_c*>& point_lights = light_lists[1];
  if (_terrain->GetFlags(k_lit) && !point_lights.empty()) {
    const bounding_box_c& box = _terrain->GetBoundingBox();
    const vector3_c centre = box.GetCenter();
    const float radius = box.GetRadius();
    const auto distance = [&centre](const light_c* _light) {
      return (_light->GetMatrix().GetTranslation() - centre).Length();
    };
    // The list is held by reference, so this reorders the renderer's own point lights. Nearest
    // first lets the loop below stop once two are accepted.
    std::sort(point_lights.begin(), point_lights.end(),
              [&distance](const light_c* _a, const light_c* _b) { return distance(_a) < distance(_b); });
    for (const light_c* light : point_lights) {
      if (lit == 2) break;
      // The comparison is strict: with a radius of 50 and a range of 30, a light 79 from the
      // centre is taken and one at 80 is not.
      if (light->GetFlags() & k_light_diffuse && radius + light->GetRange() > distance(light)) lights[lit++] = light;
    }
  }

  SetRenderTarget(CurrentTarget(), true, true, true, true);
  // No matrix of the tile enters here: its vertices count as scene space, so object to camera is
  // just the camera's inverse.
  SetWorldMatrix(0, camera->GetInverseMatrix());
  SetNormalizeNormals(false);
  SetCullMode(D3DCULL_CCW);
  SetClipping(_terrain->NeedsClipping());
  SetDepth(depth, true, D3DCMP_LESSEQUAL);
  SetStencil(false, 0, 0, 0, 0, 0, false, 0, 0, 0, 0);
  SetAlphaTest(false, 0.0f);
  SetBlending(false, 0, 0, 0);
  SetSpecular(false);
  SetFog(fog, false);
  SetLighting(false);
  SetFillMode(scene->GetFlags(k_scene_wireframe) ? D3DFILL_WIREFRAME : D3DFILL_SOLID);
  SetVertexBlend(false, 0);

  d3d_mesh_c* geometry = static_cast<d3d_mesh_c*>(_mesh->GetGeometry());
  if (!geometry) return;
  SetStreams(geometry->index_buffer, geometry->vertex_buffer, geometry->stride);
  // Shader 0 selects the fixed-function pipeline, which reads the matrices set on the device;
  // shader 12 gets its own as constants below.
  SetVertexFormat(lit > 0 ? k_terrain_shader : 0, _mesh->GetGeometryDef().vertex_format,
                  geometry->software_processing != 0);

  if (lit > 0) {
    SetVertexShaderConstant(k_terrain_shader, "projection", _terrain->GetViewProjection());
    SetVertexShaderConstant(k_terrain_shader, "detail_strength", _terrain->GetDetailStrength(), 1.0f);
    for (int slot = 0; slot < terrain_c::k_map_count; ++slot) {
      // Empty slots and maps without a transform get the identity, because constants stay on the
      // device and would otherwise keep an earlier tile's matrix.
      const matrix4x3_c* transform = maps[slot].map ? maps[slot].map->GetTransform() : nullptr;
      matrix4x4_c m;
      if (transform)
        m = Matrix4x3To4x4(*transform);
      else
        m.SetIdentity();
      SetVertexShaderConstant(k_terrain_shader, k_coord_matrices[slot], m);
    }
    // Both sets of light constants are written even when one light was found; the missing one gets
    // black and range 0 in place of values left from an earlier draw.
    for (int k = 0; k < 2; ++k) {
      const light_c* light = lights[k];
      const vector3_c black(0, 0, 0);
      const float d = light ? light->GetFalloffDistance() : 0.0f;
      // Constant, linear and squared terms. With a falloff distance of 50, HasFalloff and
      // HasLinearFalloff give (0, 0.02, 0); HasSquaredFalloff instead of linear gives (0, 0,
      // 0.0004).
      const vector3_c attenuation =
          light ? vector3_c(light->HasFalloff() ? 0.0f : 1.0f, light->HasLinearFalloff() ? 1.0f / d : 0.0f,
                            light->HasSquaredFalloff() ? 1.0f / (d * d) : 0.0f)
                : vector3_c(1, 0, 0);
      const char* const names[4][2] = {{"light_pos_1", "light_pos_2"},
                                       {"light_range_1", "light_range_2"},
                                       {"light_atten_1", "light_atten_2"},
                                       {"light_color_1", "light_color_2"}};
      SetVertexShaderConstant(k_terrain_shader, names[0][k], light ? light->GetMatrix().GetTranslation() : black);
      SetVertexShaderConstant(k_terrain_shader, names[1][k], light ? light->GetRange() : 0.0f);
      SetVertexShaderConstant(k_terrain_shader, names[2][k], attenuation);
      SetVertexShaderConstant(k_terrain_shader, names[3][k], light ? light->GetColor() : black);
    }
  }

  // Coordinates: the vertex shader's sets, or the camera-space position taken back to the scene and through the map.
  const auto stage = [&](int _stage, const stage_op_t& _colour, const stage_op_t& _alpha, const terrain_map_t& _map) {
    if (lit > 0) {
      // No stage matrix is passed, since the map transforms are already among the vertex shader's
      // constants.
      SetTextureStage(_stage, _colour, _alpha, _map.texture, _stage, nullptr, 0.0f, false);
      return;
    }
    // The map is used without a null test: callers must pass a filled slot, which the full map
    // count or their own test ensures.
    const matrix4x3_c* transform = _map.map->GetTransform();
    // The camera matrix comes first in the product because the position starts in camera space;
    // the map's transform expects scene space.
    const matrix4x3_c m = transform ? camera->GetMatrix() * *transform : camera->GetMatrix();
    SetTextureStage(_stage, _colour, _alpha, _map.texture, int(D3DTSS_TCI_CAMERASPACEPOSITION), &m, 0.0f, false);
  };
  const auto disable = [this](int _stage) {
    SetTextureStage(_stage, stage_op_t::Disable(), stage_op_t::Disable(), nullptr, -1, nullptr, 0.0f, false);
  };

  // One missing map is enough to send the tile to the cascade. Lit tiles need pixel shader version
  // 1.4, unlit ones 1.1; the 3 and 4 passed to SetPixelShader are program numbers, not versions.
  if (map_count == terrain_c::k_map_count && SupportsPixelShader(1, lit > 0 ? 4 : 1)) {
    SetShading(true);
    SetColourVertex(true);
    SetPixelShader(lit > 0 ? 4 : 3);
    for (int slot = 0; slot < terrain_c::k_map_count; ++slot) {
      // The operations are disabled because the pixel shader replaces them; the stage is set for
      // its texture and coordinates.
      stage(slot, stage_op_t::Disable(), stage_op_t::Disable(), maps[slot]);
      // Both programs take their samplers in the order of pixel shader 3's list.
      SetPixelShaderSampler(3, k_sampler_names[slot], maps[slot].map->GetMipMapped(), maps[slot].map->GetFiltered(),
                            maps[slot].map->GetWrap());
    }
    disable(terrain_c::k_map_count);
  } else {
    SetShading(lit > 0);
    SetColourVertex(lit > 0);
    SetPixelShader(0);
    // Each stage is added only while the device has room. With two stages, a lit tile with colour
    // and "detail_y" maps keeps those and loses its light stage.
    const int stages = int(GetMaxTextureStages());
    int s = 0;
    const auto sampler = [this](int _stage, const map_c* _map) {
      SetSampler(_stage, _map->GetMipMapped(), _map->GetFiltered(), _map->GetWrap());
    };
    if (maps[0].map && s < stages) {
      stage(s, stage_op_t::Select(D3DTA_TEXTURE), stage_op_t::Select(D3DTA_TEXTURE), maps[0]);
      sampler(s++, maps[0].map);
    }
    if (maps[1].map && s < stages) {
      // Doubling makes a detail value of 0.5 neutral: colour 0.6 times detail 0.75 times 2 gives
      // 0.9. The other two detail maps take no part in the cascade.
      const stage_op_t detail = stage_op_t::Two(D3DTOP_MODULATE2X, D3DTA_TEXTURE, D3DTA_CURRENT);
      stage(s, detail, detail, maps[1]);
      sampler(s++, maps[1].map);
    }
    // The point lights arrive in the specular colour.
    if (lit > 0 && maps[0].map && s < stages) {
      // MULTIPLYADD adds argument 0, which Two sets to the current colour, to the product of the
      // others: current 0.5, texture 0.5 and light 0.4 give 0.7. Alpha passes through unchanged.
      stage(s, stage_op_t::Two(D3DTOP_MULTIPLYADD, D3DTA_TEXTURE, D3DTA_SPECULAR), stage_op_t::Select(D3DTA_CURRENT),
            maps[0]);
      sampler(s++, maps[0].map);
    }
    // The first unused stage must be disabled, or stages left by an earlier draw would go on
    // blending.
    disable(s);
  }

  if (!geometry->vertex_buffer || !geometry->index_buffer || _vertex_part >= geometry->records.size() ||
      _index_part >= geometry->records.size())
    return;
  const mesh_record_t& vertices = geometry->records[_vertex_part];
  const mesh_record_t& indices = geometry->records[_index_part];
  // The base vertex is added to every index, so one index part can serve many vertex parts. The
  // primitive type comes from the vertex record, the primitive count from the index record.
  d3d_device->DrawIndexedPrimitive(D3DPRIMITIVETYPE(vertices.primitive_type), INT(vertices.base_vertex), 0,
                                   vertices.vertex_count, indices.first_index, indices.primitive_count);
}
