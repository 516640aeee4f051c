// Effect drawing of d3d_renderer_c: trails and particles animated by built-in vertex shaders from their birth data,
// and sprites as one record of the shared sprite geometry, whose vertex alpha carries the opacity.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/euler.h"
#include "d3d9/d3d_mesh.h"
#include "d3d9/d3d_renderer.h"
#include "d3d9/d3d_texture.h"
#include "z3k/camera.h"
#include "z3k/emitter.h"
#include "z3k/map.h"
#include "z3k/mesh.h"
#include "z3k/scene.h"
#include "z3k/sprite.h"
#include "z3k/trail.h"

namespace {

// Sets up and draws the transparent effects of a scene. Trails and emitters share SetEffectStates
// and SetEffectColorMap, then feed shader constants and draw their own meshes, so motion over time
// needs no vertex updates here. Sprites go through SetSpriteStates, which also returns the opacity
// that selects the record of the shared geometry; animated sprites may blend two frames over two
// texture stages. Object and scene dissolve are multiplied into one opacity throughout.
constexpr uint32_t k_additive = 0x1000;
// Shares one numbering with the other built-in vertex shaders: DrawEmitter uses 1 to 10 and the
// shadow volumes 13 to 16.
constexpr int k_trail_shader = 11;

// The map's texture for that time, when it has one on the device.
IDirect3DBaseTexture9* MapTexture(const map_c* _map, float _time) {
  // A null map is accepted and gives null, which lets callers pass a missing colour map straight
  // through.
  const d3d_texture_c* texture = _map ? static_cast<const d3d_texture_c*>(_map->GetTexture(_time)) : nullptr;
  return texture ? texture->GetBaseTexture() : nullptr;
}

// The result can be null, so callers check it before using buffers or stride.
d3d_mesh_c* Geometry(mesh_c* _mesh) { return static_cast<d3d_mesh_c*>(_mesh->GetGeometry()); }

// Components smaller than FLT_EPSILON count as zero, so a tiny rotation or spin selects the
// simpler shader variant.
bool NonZero(const vector3_c& _v) {
  return std::fabs(_v.x) >= FLT_EPSILON || std::fabs(_v.y) >= FLT_EPSILON || std::fabs(_v.z) >= FLT_EPSILON;
}

}  // namespace

// Needs a valid scene; both callers make sure of it by first finding the current camera. _gouraud
// is true for trails, whose vertex colours are interpolated, and false for particles.
void d3d_renderer_c::SetEffectStates(const null_object_c* _object, bool _gouraud) {
  SetRenderTarget(CurrentTarget(), true, true, true, true);
  SetNormalizeNormals(false);
  SetCullMode(D3DCULL_NONE);
  SetClipping(_object->NeedsClipping());
  // Testing needs the flag on both scene and object. Depth is not written, so overlapping
  // translucent pieces don't cut each other out.
  SetDepth(scene->GetFlags(k_render_depth_test) && _object->GetFlags(k_render_depth_test), false, D3DCMP_LESSEQUAL);
  SetStencil(false, 0, 0, 0, 0, 0, false, 0, 0, 0, 0);
  SetAlphaTest(true, 0.01f);
  // Additive effects are still weighted by alpha: at 0.25 they add a quarter of their colour and
  // keep the full background, where normal blending keeps three quarters of it.
  SetBlending(true, D3DBLEND_SRCALPHA, _object->GetFlags(k_additive) ? D3DBLEND_ONE : D3DBLEND_INVSRCALPHA,
              D3DBLENDOP_ADD);
  SetShading(_gouraud);
  SetSpecular(false);
  SetFog(nullptr, false);
  SetLighting(false);
  SetColourVertex(false);
  SetVertexBlend(false, 0);
  SetFillMode(scene->GetFlags(k_scene_wireframe) ? D3DFILL_WIREFRAME : D3DFILL_SOLID);
  SetPixelShader(0);
}

void d3d_renderer_c::SetEffectColorMap(map_c* _map, float _time) {
  IDirect3DBaseTexture9* texture = MapTexture(_map, _time);
  if (!texture) {
    // Disabling stage 0 ends the texture cascade, so the effect shows in its vertex colour alone
    // and stage 1 needs no reset.
    SetTextureStage(0, stage_op_t::Disable(), stage_op_t::Disable(), nullptr, -1, nullptr, 0.0f, false);
    return;
  }
  // At stage 0 CURRENT means the diffuse colour, so the map is multiplied by the colour and alpha
  // that the vertex shader puts out.
  const stage_op_t modulate = stage_op_t::Two(D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT);
  SetTextureStage(0, modulate, modulate, texture, 0, nullptr, 0.0f, false);
  SetSampler(0, _map->GetMipMapped(), _map->GetFiltered(), false);
  // A cross-fade in DrawAnimSprite may have left stage 1 active; it would mix a foreign frame into
  // this effect.
  SetTextureStage(1, stage_op_t::Disable(), stage_op_t::Disable(), nullptr, -1, nullptr, 0.0f, false);
}

// Draws the trail as two ribbons. Both meshes must be given, but one whose geometry is missing is
// skipped without stopping the other.
void d3d_renderer_c::DrawTrail(trail_c* _trail, mesh_c* _segments_a, const vector3_c _last_a[2], mesh_c* _segments_b,
                               const vector3_c _last_b[2], float _time) {
  const camera_c* camera = scene ? scene->GetCurrentCamera() : nullptr;
  if (!camera || !_segments_a || !_segments_b) return;
  // The two dissolves multiply: 0.5 on the trail and 0.2 on the scene leave 0.5 * 0.8 = 0.4.
  const float opacity = (1.0f - _trail->GetDissolve()) * (1.0f - scene->GetDissolve());
  SetEffectStates(_trail, true);
  SetEffectColorMap(_trail->GetColorMap(), 0.0f);
  SetVertexShaderConstant(k_trail_shader, "projection", camera->GetViewProjection());
  SetVertexShaderConstant(k_trail_shader, "opacity", opacity);
  SetVertexShaderConstant(k_trail_shader, "cur_time", _time);
  SetVertexShaderConstant(k_trail_shader, "lifetime", _trail->GetLifetime());
  SetVertexShaderConstant(k_trail_shader, "inv_lifetime", 1.0f / _trail->GetLifetime());
  // Pairs each mesh with its own two last positions; the constants set above are common to both
  // ribbons.
  const std::pair<mesh_c*, const vector3_c*> ribbons[2] = {{_segments_a, _last_a}, {_segments_b, _last_b}};
  for (const auto& ribbon : ribbons) {
    d3d_mesh_c* geometry = Geometry(ribbon.first);
    if (!geometry) continue;
    SetStreams(geometry->index_buffer, geometry->vertex_buffer, geometry->stride);
    SetVertexFormat(k_trail_shader, ribbon.first->GetGeometryDef().vertex_format, geometry->software_processing != 0);
    SetVertexShaderConstant(k_trail_shader, "last_position", ribbon.second, 2);
    geometry->DrawAll();
  }
}

// Chooses one of ten shaders from the emitter's settings and gives it start and end values for
// size, colour and alpha, plus the current time.
void d3d_renderer_c::DrawEmitter(emitter_c* _emitter, mesh_c* _particles, float _time) {
  const camera_c* camera = scene ? scene->GetCurrentCamera() : nullptr;
  if (!camera || !_particles) return;
  const float factor = (1.0f - _emitter->GetDissolve()) * (1.0f - scene->GetDissolve());
  const float* transparency = _emitter->GetParticleTransparency();
  // Particle transparencies of 0.2 and 1 with a factor of 0.5 give alphas of 0.4 at the start and
  // 0 at the end.
  const float start_alpha = (1.0f - transparency[0]) * factor, end_alpha = (1.0f - transparency[1]) * factor;
  const vector3_c& rotation = _emitter->GetParticleRotation();
  const bool rotated = NonZero(rotation);
  const bool spinning = NonZero(_emitter->GetSpin()[0]) || NonZero(_emitter->GetSpin()[1]);
  const bool facing = _emitter->GetFlags(k_emitter_face_camera) != 0;

  const float* size = _emitter->GetParticleSize();
  const matrix4x4_c& p = camera->GetProjection();
  // Camera-facing sizes are multiplied by the projection's x and y scales in advance; the others
  // keep their plain size. Size 2 with scales 1.5 and 2 becomes (3, -4), y being negated in both
  // cases.
  const float sx = facing ? p.m[0][0] : 1.0f, sy = facing ? p.m[1][1] : 1.0f;
  const vector2_c start_scale(size[0] * sx, -size[0] * sy), end_scale(size[1] * sx, -size[1] * sy);
  // World particles are stored in scene coordinates.
  const matrix4x4_c& projection =
      _emitter->GetFlags(k_emitter_world) ? camera->GetViewProjection() : _emitter->GetViewProjection();

  SetEffectStates(_emitter, false);
  SetEffectColorMap(_emitter->GetColorMap(), _time);
  d3d_mesh_c* geometry = Geometry(_particles);
  if (!geometry) return;
  SetStreams(geometry->index_buffer, geometry->vertex_buffer, geometry->stride);
  // Facing the camera takes precedence over aligning to the path, and the aligned pair ignores
  // spin. In the other two groups spin adds 2 and rotation 1, so a facing, spinning, rotated
  // particle uses 5 + 2 + 1 = 8, and an aligned, rotated one 10.
  int shader;
  if (facing)
    shader = 5 + (spinning ? 2 : 0) + (rotated ? 1 : 0);
  else if (_emitter->GetFlags(k_emitter_align_to_path))
    shader = 9 + (rotated ? 1 : 0);
  else
    shader = 1 + (spinning ? 2 : 0) + (rotated ? 1 : 0);
  SetVertexFormat(shader, _particles->GetGeometryDef().vertex_format, geometry->software_processing != 0);

  // Set just for the variants chosen with rotation, so the test must stay the same as the one in
  // the shader choice.
  if (rotated) SetVertexShaderConstant(shader, "rotation", matrix4x4_c(euler_c(rotation.x, rotation.y, rotation.z)));
  SetVertexShaderConstant(shader, "projection", projection);
  SetVertexShaderConstant(shader, "cur_time", _time);
  // Distance under constant acceleration is half the acceleration times time squared; the half is
  // applied here once.
  SetVertexShaderConstant(shader, "half_gravity", _emitter->GetGravity() * 0.5f);
  SetVertexShaderConstant(shader, "start_scale", start_scale);
  SetVertexShaderConstant(shader, "end_scale", end_scale);
  const vector3_c* colour = _emitter->GetParticleColor();
  // The alpha fills the fourth component beside the three of the colour.
  SetVertexShaderConstant(shader, "start_color", colour[0], start_alpha);
  SetVertexShaderConstant(shader, "end_color", colour[1], end_alpha);
  geometry->DrawAll();
}

// Sets everything except the texture stages, samplers and vertex colour use, which depend on the
// number of frames drawn. Needs a valid scene and sprite.
float d3d_renderer_c::SetSpriteStates(sprite_c* _sprite) {
  const float opacity = (1.0f - _sprite->GetDissolve()) * (1.0f - scene->GetDissolve());
  const bool translucent = opacity < 1.0f;
  const bool depth = scene->GetFlags(k_render_depth_test) && _sprite->GetFlags(k_render_depth_test);
  // Fog needs the flag on both sprite and scene; otherwise the null pointer turns it off.
  const fog_t* fog = _sprite->GetFlags(k_render_fog) && scene->GetFlags(k_scene_fog) ? &scene->GetFog() : nullptr;
  const bool blend = translucent || _sprite->IsAlphaBlending();
  const bool additive = _sprite->IsAdditive();

  SetRenderTarget(CurrentTarget(), true, true, true, true);
  SetWorldMatrix(0, _sprite->GetViewMatrix());
  SetNormalizeNormals(false);
  SetCullMode(D3DCULL_NONE);
  SetClipping(_sprite->NeedsClipping());
  // Just opaque sprites write depth. A blended or additive one would otherwise hide what is drawn
  // behind it later.
  SetDepth(depth, !blend && !additive, D3DCMP_LESSEQUAL);
  SetStencil(false, 0, 0, 0, 0, 0, false, 0, 0, 0, 0);
  SetAlphaTest(_sprite->GetAlphaThreshold() > 0.0f, _sprite->GetAlphaThreshold());
  // Additive and opaque gives ONE and ONE; additive while dissolving gives SRCALPHA and ONE, so
  // the added light fades. With neither flag set, blending is off and the factors don't matter.
  SetBlending(blend || additive, blend ? D3DBLEND_SRCALPHA : D3DBLEND_ONE,
              additive ? D3DBLEND_ONE : D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD);
  SetShading(false);
  SetSpecular(false);
  // Additive light must fade out, not towards a colour.
  SetFog(fog, additive);
  SetLighting(false);
  SetFillMode(scene->GetFlags(k_scene_wireframe) ? D3DFILL_WIREFRAME : D3DFILL_SOLID);
  SetVertexBlend(false, 0);

  SetStreams(sprite_geometry->index_buffer, sprite_geometry->vertex_buffer, sprite_geometry->stride);
  SetVertexFormat(0, sprite_geometry->geometry_def.vertex_format, sprite_geometry->software_processing != 0);
  SetPixelShader(0);
  // The clamp keeps the record number in 0 to 255 when callers multiply by 255.
  return std::max(0.0f, std::min(opacity, 1.0f));
}

void d3d_renderer_c::DrawSprite(sprite_c* _sprite) {
  // A null scene or sprite becomes a null map and then a null texture, so the one test below
  // covers them all.
  map_c* map = scene && _sprite ? _sprite->GetColorMap() : nullptr;
  IDirect3DBaseTexture9* texture = MapTexture(map, 0.0f);
  if (!texture) return;
  DrawSpriteFrame(_sprite, map, texture);
}

// Shared by still sprites and unfiltered animation; both have already checked the map and the
// texture.
void d3d_renderer_c::DrawSpriteFrame(sprite_c* _sprite, map_c* _map, IDirect3DBaseTexture9* _texture) {
  const float opacity = SetSpriteStates(_sprite);
  SetSampler(0, _map->GetMipMapped(), _map->GetFiltered(), false);
  SetTextureStage(1, stage_op_t::Disable(), stage_op_t::Disable(), nullptr, -1, nullptr, 0.0f, false);
  const stage_op_t texture = stage_op_t::Select(D3DTA_TEXTURE);
  if (opacity < 1.0f) {
    // Opacity scales just the alpha and leaves the colour as it is. CURRENT is the vertex colour
    // here, which is why vertex colours are switched on below.
    SetTextureStage(0, texture, stage_op_t::Two(D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT), _texture, 0, nullptr,
                    0.0f, false);
    SetColourVertex(true);
    // The record number is the vertex alpha: opacity 0.5 gives 127.5, cut to 127.
    sprite_geometry->Draw(uint32_t(opacity * 255.0f));
  } else {
    SetTextureStage(0, texture, texture, _texture, 0, nullptr, 0.0f, false);
    // At full opacity the stage reads the texture alone, so the vertex colour isn't needed.
    SetColourVertex(false);
    sprite_geometry->Draw(255);
  }
}

void d3d_renderer_c::DrawAnimSprite(anim_sprite_c* _sprite, float _frame) {
  map_c* map = scene && _sprite ? _sprite->GetColorMap() : nullptr;
  if (!map) return;
  // Without filtering one texture, looked up at _frame, is drawn like a still sprite.
  if (!_sprite->GetFlags(k_sprite_filtering)) {
    IDirect3DBaseTexture9* texture = MapTexture(map, _frame);
    if (texture) DrawSpriteFrame(_sprite, map, texture);
    return;
  }
  // Frame 2.25 splits into frame 2 and t = 0.25, so the picture is three quarters frame 2 and one
  // quarter frame 3.
  const float whole = std::trunc(_frame), t = _frame - whole;
  IDirect3DBaseTexture9* a = MapTexture(map, whole);
  IDirect3DBaseTexture9* b = MapTexture(map, whole + 1.0f);
  // Both frames must be on the device, even when t is 0; otherwise nothing is drawn.
  if (!a || !b) return;
  const float opacity = SetSpriteStates(_sprite);
  SetSampler(0, map->GetMipMapped(), map->GetFiltered(), false);
  SetSampler(1, map->GetMipMapped(), map->GetFiltered(), false);
  // Ends the cascade after the two stages in use.
  SetTextureStage(2, stage_op_t::Disable(), stage_op_t::Disable(), nullptr, -1, nullptr, 0.0f, false);
  // a (1 - t) + b t, with t in the texture factor; both stages read the sprite's one uv set.
  const stage_op_t first = stage_op_t::Two(D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_TFACTOR | D3DTA_COMPLEMENT);
  // MULTIPLYADD adds its product to the result of stage 0, so the stages must keep this order.
  const stage_op_t second = stage_op_t::Two(D3DTOP_MULTIPLYADD, D3DTA_TEXTURE, D3DTA_TFACTOR);
  if (opacity < 1.0f) {
    // The alphas need two weights, but the factor's alpha holds one: (1 - t) * opacity goes there
    // and t * opacity into the vertex alpha. With t = 0.25 and opacity 0.5 that is 0.375 and
    // 0.125, the latter as record 31.
    SetTextureFactor(vector3_c(t, t, t), (1.0f - t) * opacity);
    SetTextureStage(0, first, stage_op_t::Two(D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_TFACTOR), a, 0, nullptr, 0.0f,
                    false);
    SetTextureStage(1, second, stage_op_t::Two(D3DTOP_MULTIPLYADD, D3DTA_TEXTURE, D3DTA_DIFFUSE), b, 0, nullptr, 0.0f,
                    false);
    SetColourVertex(true);
    sprite_geometry->Draw(uint32_t(t * opacity * 255.0f));
  } else {
    // At full opacity t alone is enough: the factor's alpha also holds t, so colour and alpha use
    // the same two operations.
    SetTextureFactor(vector3_c(t, t, t), t);
    SetTextureStage(0, first, first, a, 0, nullptr, 0.0f, false);
    SetTextureStage(1, second, second, b, 0, nullptr, 0.0f, false);
    SetColourVertex(false);
    sprite_geometry->Draw(255);
  }
}
