// Material drawing of d3d_renderer_c: a material_c turned into fixed-function states and a texture-stage cascade,
// with per-pixel diffuse and specular light from the lookup textures.
#include <algorithm>
#include <cmath>

#include "d3d9/d3d_mesh.h"
#include "d3d9/d3d_renderer.h"
#include "d3d9/d3d_texture.h"
#include "z3k/camera.h"
#include "z3k/geom_object.h"
#include "z3k/light.h"
#include "z3k/map.h"
#include "z3k/material.h"
#include "z3k/scene.h"

namespace {

// Takes a unit vector's x and y to u = 0.5x + 0.5, v = 0.5 - 0.5y.
matrix4x3_c SphereMatrix() {
  matrix4x3_c m;
  const float rows[4][3] = {{0.5f, 0, 0}, {0, -0.5f, 0}, {0, 0, 0}, {0.5f, 0.5f, 0}};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j) m[i][j] = rows[i][j];
  return m;
}

// The rotation part of a matrix, without its translation.
matrix4x3_c Rotation(const matrix4x3_c& _m, bool _transposed) {
  matrix4x3_c r;
  // For a pure rotation the transpose is the inverse, which is how LookupMatrix turns the light's
  // view matrix round.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] = _transposed ? _m[j][i] : _m[i][j];
  r[3][0] = r[3][1] = r[3][2] = 0.0f;
  return r;
}

// Camera-space vectors into a light's space, then onto its lookup texture.
matrix4x3_c LookupMatrix(const light_c* _light) { return Rotation(_light->GetViewMatrix(), true) * SphereMatrix(); }

bool AnyAbove(const vector3_c& _v, float _limit) { return _v.x > _limit || _v.y > _limit || _v.z > _limit; }
bool AnyAtLeast(const vector3_c& _v, float _limit) { return _v.x >= _limit || _v.y >= _limit || _v.z >= _limit; }

// Null stands both for a map that is not set and for one without a texture, so callers need a
// single test.
d3d_texture_c* TextureOf(const map_c* _map, float _time) {
  return _map ? static_cast<d3d_texture_c*>(_map->GetTexture(_time)) : nullptr;
}

// The next stage of a material block with its sampling; a transform is copied to the block's matrix of the stage.
inline void AddStage(material_states_t& _states, int& _stage, const stage_op_t& _colour, const stage_op_t& _alpha,
                     IDirect3DBaseTexture9* _texture, int _coordinate_index, const matrix4x3_c* _matrix,
                     float _bump_scale, bool _three_coordinates, bool _mip, bool _linear, bool _wrap) {
  material_stage_t& s = _states.stages[_stage];
  // The block outlives a draw, so the stage is wiped first; otherwise a factor left by an earlier
  // material would stay. The caller must have checked that the stage index is within the usable
  // ones.
  s = material_stage_t{};
  s.colour = _colour;
  s.alpha = _alpha;
  s.texture = _texture;
  s.coordinate_index = _coordinate_index;
  s.bump_scale = _bump_scale;
  s.three_coordinates = _three_coordinates;
  s.transformed = _matrix != nullptr;
  // The matrix slot is written just when a transform is given; an older one may remain there, and
  // the transformed flag tells whether it counts.
  if (_matrix) _states.matrices[_stage] = *_matrix;
  s.mip = _mip;
  s.linear = _linear;
  s.wrap = _wrap;
  ++_stage;
}

}  // namespace

// Appends bump, reflection, diffuse and specular lookup stages in that order, as far as stages are
// left, and returns the next free index. The order matters because a bump stage bends the
// coordinates of the stage directly after it and no other.
int d3d_renderer_c::AddLightingStages(const material_c& _m, const lighting_stages_t& _l, int _stage, int _usable) {
  material_states_t& states = material_states_;
  // Bump needs its own stage and one to act on. With 4 usable stages it fits at stage 2 (2 + 2 =
  // 4) but is left out at stage 3.
  const bool bumped = _l.bump && _stage + 2 <= _usable;
  if (bumped) {
    const map_c* bump_map = _l.bump_map;
    AddStage(states, _stage, stage_op_t{D3DTOP_BUMPENVMAP, D3DTA_CURRENT, D3DTA_TEXTURE, D3DTA_CURRENT},
             stage_op_t::Select(D3DTA_CURRENT), _l.bump->GetBaseTexture(), bump_map->GetCoordinateSet(),
             bump_map->GetTransform(), _m.bumpiness, false, bump_map->GetMipMapped(), bump_map->GetFiltered(),
             bump_map->GetWrap());
  }
  // A bump stage reaches one following stage, so a second light would be drawn unbumped; with bump
  // a single light is used.
  const size_t lookup_lights = bumped ? 1 : 2;

  bool lookup_allowed = true;
  if (_l.reflection && _stage < _usable) {
    // Full strength is a plain add. Below it the stage computes current + texture * factor, which
    // needs the constant set further down.
    const stage_op_t colour = _l.reflection_strength >= 1.0f
                                  ? stage_op_t::Two(D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_CURRENT)
                                  : stage_op_t{D3DTOP_MULTIPLYADD, D3DTA_CURRENT, D3DTA_TEXTURE, D3DTA_TFACTOR};
    const bool cube = _l.reflection->cube_texture != nullptr;
    // A cube map is addressed by direction, so the camera's rotation takes the camera-space normal
    // to world space. A flat map uses the normal's x and y as a position in a sphere image.
    const matrix4x3_c coordinates = cube ? Rotation(scene->GetCurrentCamera()->GetMatrix(), false) : SphereMatrix();
    const int at = _stage;
    const map_c* reflection_map = _l.reflection_map;
    AddStage(states, _stage, colour, stage_op_t::Select(D3DTA_CURRENT), _l.reflection->GetBaseTexture(),
             int(D3DTSS_TCI_CAMERASPACENORMAL), &coordinates, 0.0f, cube, reflection_map->GetMipMapped(),
             reflection_map->GetFiltered(), reflection_map->GetWrap());
    // AddStage has already advanced the index, hence the copy of it taken before the call.
    if (_l.reflection_strength < 1.0f) states.stages[at].factor = _l.reflection_strength;
    // The reflection has used the one stage the bump acts on, so both light lookups are given up.
    if (bumped) lookup_allowed = false;
  }

  const std::vector<light_c*>& diffuse_lights = light_lists[k_diffuse_lights];
  const std::vector<light_c*>& specular_lights = light_lists[k_specular_lights];
  if (lookup_allowed && _l.lit && _l.diffuse_lookup) {
    for (size_t i = 0; i < diffuse_lights.size() && i < lookup_lights && _stage < _usable; ++i) {
      const matrix4x3_c coordinates = LookupMatrix(diffuse_lights[i]);
      AddStage(states, _stage, stage_op_t::Two(D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT),
               stage_op_t::Select(D3DTA_CURRENT), diffuse_map->GetBaseTexture(), int(D3DTSS_TCI_CAMERASPACENORMAL),
               &coordinates, 0.0f, false, true, true, false);
    }
    // Here the diffuse lookup took the bumped stage, and the specular one is skipped for the same
    // reason.
    if (bumped) lookup_allowed = false;
  }

  if (lookup_allowed && _l.lit && _l.specular_lookup) {
    // Clamped in float first: a huge shininess must not reach the conversion.
    const float exponent = std::log2(_m.shininess) - 2.0f;
    // Picks one of ten maps, one step for each doubling of shininess: 32 gives log2 5, less 2, so
    // map 3. Shininess up to 4 gives map 0, and 2048 or more gives map 9. RenderMaterial lets no
    // shininess of 0 or below get this far with the lookup on.
    const int k = exponent >= 9.0f ? 9 : exponent > 0.0f ? int(exponent) : 0;
    for (size_t i = 0; i < specular_lights.size() && i < lookup_lights && _stage < _usable; ++i) {
      const matrix4x3_c coordinates = LookupMatrix(specular_lights[i]);
      // Adds texture * specular to the current colour, so the interpolated vertex highlight
      // supplies the colour and the lookup narrows it.
      AddStage(states, _stage, stage_op_t{D3DTOP_MULTIPLYADD, D3DTA_CURRENT, D3DTA_TEXTURE, D3DTA_SPECULAR},
               stage_op_t::Select(D3DTA_CURRENT), specular_maps[k]->GetBaseTexture(),
               int(D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR), &coordinates, 0.0f, false, true, true, false);
    }
  }
  return _stage;
}

// First decides what the material needs, then fills the state block, then the stages, and hands
// the block over in one call before drawing the surface. It works only inside DrawGeometryObject,
// which sets the current object, mesh and surface.
void d3d_renderer_c::RenderMaterial(material_c* _material, float _time) {
  if (!current_object || !current_mesh_ || !_material) return;
  geom_object_c* object = current_object;
  const material_c& m = *_material;
  const uint32_t flags = m.GetFlags();

  // Decisions.
  const bool depth_test = scene->GetFlags(k_render_depth_test) && object->GetFlags(k_render_depth_test);
  const fog_t* fog = object->GetFlags(k_render_fog) && scene->GetFlags(k_scene_fog) ? &scene->GetFog() : nullptr;
  const bool lighting = object->GetFlags(k_render_lit) && (flags & k_material_lighting);
  const bool lit = lighting || (flags & k_material_vertex_diffusion);
  const bool smooth = lit && (flags & k_material_smoothing);
  const bool has_specular = lighting && AnyAbove(m.specularity, 0.0f);
  map_c* reflection_map = nullptr;
  if (m.reflectivity > 0.0f)
    reflection_map = m.GetReflectionMap() ? m.GetReflectionMap() : scene->GetGlobalReflectionMap();
  map_c* bump_map = m.bumpiness != 0.0f ? m.GetBumpMap() : nullptr;
  bool specular_lookup = has_specular && smooth;
  // Diffuse light moves into a lookup only to give the bump map something to act on when neither a
  // reflection nor a specular lookup is there to do it.
  bool diffuse_lookup = bump_map && !reflection_map && !specular_lookup;
  const bool alpha_test = m.alpha_threshold > 0.0f;
  const float dissolve_factor = 1.0f - current_dissolve_;
  // Transparency and dissolve multiply: transparency 0.2 at dissolve 0.5 gives 0.8 * 0.5 = 0.4.
  // Any opacity below 1 turns blending on, whether or not the material asks for it.
  const float opacity = (1.0f - m.transparency) * dissolve_factor;
  const bool blend = (flags & k_material_alpha_blending) || opacity < 1.0f;
  const bool additive = (flags & k_material_additive) != 0;
  const bool blending = additive || blend;
  vector3_c emissive = m.luminosity * opacity;
  const vector3_c ambient = m.ambient * opacity;
  vector3_c diffuse = m.diffusion * opacity;
  const vector3_c specular = m.specularity * dissolve_factor;
  // With a lookup the texture shapes the highlight, so the vertex power stays low and broad;
  // without it the vertex highlight needs the real shininess.
  const float power = specular_lookup ? 2.0f : m.shininess;
  const float reflection_strength = dissolve_factor * m.reflectivity;

  const std::vector<light_c*>& diffuse_lights = light_lists[k_diffuse_lights];
  const std::vector<light_c*>& specular_lights = light_lists[k_specular_lights];
  if (diffuse_lights.empty()) diffuse_lookup = false;
  // The negated comparison also catches a NaN shininess. Together with zero and negative values it
  // must not reach the logarithm in AddLightingStages.
  if (specular_lights.empty() || !(m.shininess > 0.0f) || !AnyAtLeast(specular, 0.1f)) specular_lookup = false;
  // A map whose image failed has no texture: it is left out like a map that is not set.
  d3d_texture_c* reflection = reflection_strength >= 0.1f ? TextureOf(reflection_map, _time) : nullptr;
  d3d_texture_c* bump = TextureOf(bump_map, _time);
  // The bump is dropped when no stage would follow for it to bend, when the device lacks the
  // operation, or when it is too weak to show. The lookups already decided stay on, and can then
  // serve two lights each.
  if (!(diffuse_lookup || specular_lookup || reflection) || !(caps.TextureOpCaps & D3DTEXOPCAPS_BUMPENVMAP) ||
      !(std::fabs(m.bumpiness) >= 0.1f))
    bump = nullptr;
  if (diffuse_lookup) {
    // The lookup stage multiplies by N.L for each pixel, so the vertices must deliver the full
    // diffuse colour. Moving it to emissive does that, and clearing diffuse keeps N.L from being
    // applied twice.
    emissive += diffuse;
    diffuse = vector3_c(0, 0, 0);
  }

  // Device states.
  material_states_t& states = material_states_;
  material_states_t::table_t& t = states.table;
  // Every field is set below, those unused by the states as zero: a block zeroed whole first costs more than it.
  t.target = CurrentTarget();
  // Scaling and bone matrices change the length of normals, which would falsify the light.
  t.normalize_normals = skinned_ || !current_unit_scale_;
  t.clipping = object->NeedsClipping();
  t.cull_mode = (flags & k_material_double_sided) ? D3DCULL_NONE : D3DCULL_CCW;
  t.depth_test = depth_test;
  // Blended surfaces are still tested against depth but leave it unchanged, so they do not hide
  // what is drawn behind them later.
  t.depth_write = !blending;
  t.alpha_test = alpha_test;
  // The threshold shrinks with the dissolve: 0.5 at dissolve 0.4 becomes 0.3.
  t.alpha_reference = dissolve_factor * m.alpha_threshold;
  t.blending = blending;
  // The two flags give three blends: source alpha with its inverse for plain blending, one with
  // one for additive, and source alpha with one when both are set. With neither, blending is off
  // and the factors do not matter.
  t.source_blend = blend ? D3DBLEND_SRCALPHA : D3DBLEND_ONE;
  t.destination_blend = additive ? D3DBLEND_ONE : D3DBLEND_INVSRCALPHA;
  t.smooth = smooth;
  t.specular = has_specular && !specular_lookup;
  t.fog_on = fog != nullptr;
  t.fog = fog ? *fog : fog_t{};
  // Fog colour added on top of the frame would brighten it; black fog makes an additive surface
  // fade to nothing instead.
  t.fog_black = additive;
  t.colour_vertex = (flags & k_material_vertex_diffusion) != 0;
  t.lighting = lighting;
  if (lighting) {
    t.emissive = emissive;
    t.ambient = ambient;
    t.diffuse = diffuse;
    t.specular_colour = specular;
    t.power = power;
    t.opacity = opacity;
    t.ambient_light = scene->GetAmbientColor() * scene->GetAmbientIntensity();
  } else {
    const vector3_c zero(0, 0, 0);
    t.emissive = t.ambient = t.diffuse = t.specular_colour = t.ambient_light = zero;
    t.power = t.opacity = 0.0f;
  }
  t.fill_mode = scene->GetFlags(k_scene_wireframe) ? D3DFILL_WIREFRAME : D3DFILL_SOLID;

  // The stage cascade: the colour maps, then the bump, reflection and light lookup stages, rare enough to have a
  // function of their own.
  const int usable = int(GetMaxTextureStages());
  int stage = 0;
  const uint32_t layers = m.GetMapCount();
  // Layer and stage run apart: a layer without a texture takes no stage, and layers beyond the
  // usable stages are dropped.
  for (uint32_t layer = 0; layer < layers && stage < usable; ++layer) {
    const map_c* map = m.GetColorMap(int(layer));
    d3d_texture_c* texture = TextureOf(map, _time);
    if (!texture) continue;
    stage_op_t colour, alpha;
    if (layer == 0) {
      // In stage 0 the current colour is the vertex colour. It is multiplied in for a lit
      // material; an unlit one shows the texture alone.
      colour = lit ? stage_op_t::Two(D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT) : stage_op_t::Select(D3DTA_TEXTURE);
      alpha = stage_op_t::Select(D3DTA_TEXTURE);
    } else {
      const uint32_t mode = map->GetBlendMode();
      // Mode 2 multiplies and doubles, 3 adds, and any other value multiplies.
      const uint32_t op = mode == 2 ? D3DTOP_MODULATE2X : mode == 3 ? D3DTOP_ADD : D3DTOP_MODULATE;
      colour = alpha = stage_op_t::Two(op, D3DTA_TEXTURE, D3DTA_CURRENT);
    }
    AddStage(states, stage, colour, alpha, texture->GetBaseTexture(), map->GetCoordinateSet(), map->GetTransform(),
             0.0f, false, map->GetMipMapped(), map->GetFiltered(), map->GetWrap());
  }
  if (bump || reflection || diffuse_lookup || specular_lookup) [[unlikely]] {
    const lighting_stages_t lookups = {bump,           bump_map, reflection, reflection_map, reflection_strength,
                                       diffuse_lookup, specular_lookup, lit};
    stage = AddLightingStages(m, lookups, stage, usable);
  }

  // The stage count is known only after both parts of the cascade, so the block goes to
  // SetMaterialStates no earlier than here.
  t.stage_count = uint32_t(stage);
  SetMaterialStates(states);

  current_mesh_->Draw(uint32_t(current_surface));
}
