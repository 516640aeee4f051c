// Stencil shadows of d3d_renderer_c: each caster's closed volume, extruded away from the shadow light by a built-in
// vertex shader, counts the faces that fail the depth test (front faces down, back faces up), so that the camera may
// stand inside a volume; the pixels left above 0 are then darkened with the light's shadow colour.
#include <cfloat>

#include "core/vector_functions.h"
#include "d3d9/d3d_mesh.h"
#include "d3d9/d3d_renderer.h"
#include "d3d9/screen_quads.h"
#include "z3k/geom_object.h"
#include "z3k/light.h"
#include "z3k/mesh.h"
#include "z3k/scene.h"

namespace {

// Darkens shadowed pixels in two phases that communicate through the stencil buffer.
// DrawShadowVolume runs per caster and adds its volume to the counts, normally without touching
// colour; DarkenShadows then covers the viewport once and tints the pixels with a nonzero count.
// The stencil must start at 0, and the scene's depth must be in place before the volumes are
// drawn, since the counts come from comparing against it.
constexpr uint32_t k_show_volumes = 0x4000000;

}  // namespace

// Returns without drawing when there is no stencil buffer, shadow light, scene, shadow mesh or
// geometry.
void d3d_renderer_c::DrawShadowVolume(geom_object_c* _object) {
  mesh_c* volume = _object ? _object->GetShadowMesh() : nullptr;
  if (!HasFlag(k_stencil_buffer) || !shadow_light || !volume || !scene) return;
  d3d_mesh_c* geometry = static_cast<d3d_mesh_c*>(volume->GetGeometry());
  if (!geometry) return;

  // This view paints the volumes in half-opaque grey. The stencil counting below still runs, so
  // the shadows themselves are kept.
  if (scene->GetFlags(k_show_volumes)) {
    SetRenderTarget(CurrentTarget(), true, true, true, true);
    SetBlending(true, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD);
    SetTextureFactor(vector3_c(0.5f, 0.5f, 0.5f), 0.5f);
    SetTextureStage(0, stage_op_t::Select(D3DTA_TFACTOR), stage_op_t::Select(D3DTA_TFACTOR), nullptr, -1, nullptr, 0.0f,
                    false);
    SetTextureStage(1, stage_op_t::Disable(), stage_op_t::Disable(), nullptr, -1, nullptr, 0.0f, false);
  } else {
    SetRenderTarget(CurrentTarget(), false, false, false, false);
    SetBlending(false, 0, 0, 0);
    SetTextureStage(0, stage_op_t::Disable(), stage_op_t::Disable(), nullptr, -1, nullptr, 0.0f, false);
  }
  SetNormalizeNormals(false);
  SetClipping(true);
  // Depth writes stay off: a volume that changed the depth buffer would falsify the count of the
  // next one. With the scene's depth test off no face can fail it, so nothing is counted.
  SetDepth(scene->GetFlags(k_render_depth_test) != 0, false, D3DCMP_LESSEQUAL);
  SetShading(false);
  SetSpecular(false);
  SetFog(nullptr, false);
  SetLighting(false);
  SetFillMode(D3DFILL_SOLID);
  SetColourVertex(false);
  SetVertexBlend(false, 0);
  SetStreams(geometry->index_buffer, geometry->vertex_buffer, geometry->stride);

  const bool distant = (shadow_light->GetType() & k_light_distant) != 0;
  // FLT_MAX is an exact marker for an unlimited volume, not a length to compute with.
  const bool infinite = _object->GetShadowDepth() == FLT_MAX;
  // Four variants: 13 distant and 14 positional with a limited depth, 15 and 16 the same without a
  // limit. The constants set below must match the chosen variant.
  const int shader = distant ? (infinite ? 15 : 13) : (infinite ? 16 : 14);
  SetVertexFormat(shader, volume->GetGeometryDef().vertex_format, geometry->software_processing != 0);
  SetVertexShaderConstant(shader, "transform", _object->GetViewProjection());
  const matrix4x3_c& light = shadow_light->GetMatrix();
  const matrix4x3_c& to_object = _object->GetInverseMatrix();
  if (distant) {
    // The forward axis turned into the object's space: a direction, so without the translation.
    const vector3_c forward(light.m[2][0], light.m[2][1], light.m[2][2]);
    // Multiplying by a 4x3 matrix adds its translation, which is taken off again. With a
    // translation of (5, 0, 0) and no rotation, (0, 0, 1) becomes (5, 0, 1) and then (0, 0, 1).
    vector3_c direction = forward * to_object - to_object.GetTranslation();
    const float length = direction.Length();
    // Object scale changes the length: an object scaled by 2 yields 0.5, brought back to 1 here. A
    // zero vector is left alone to avoid dividing by zero.
    if (length > 0.0f) direction = direction * (1.0f / length);
    SetVertexShaderConstant(shader, "lt_dir", direction);
  } else {
    SetVertexShaderConstant(shader, "lt_pos", light.GetTranslation() * to_object);
  }
  if (!infinite) SetVertexShaderConstant(shader, "depth", _object->GetShadowDepth());
  SetPixelShader(0);

  if (caps.StencilCaps & D3DSTENCILCAPS_TWOSIDED) {
    SetCullMode(D3DCULL_NONE);
    // Clockwise front faces decrement, the others increment. A surface inside the volume has just
    // the back face behind it and ends at 1; one in front of the whole volume fails both and ends
    // at 0. DECR and INCR wrap, so in 8 bits 0 goes to 255 and back to 0, whatever the face order.
    SetStencil(true, 0, D3DCMP_ALWAYS, D3DSTENCILOP_KEEP, D3DSTENCILOP_KEEP, D3DSTENCILOP_DECR, true, D3DCMP_ALWAYS,
               D3DSTENCILOP_KEEP, D3DSTENCILOP_KEEP, D3DSTENCILOP_INCR);
    geometry->DrawAll();
    return;
  }
  // Without two-sided stencil the same counts take two passes: culling counterclockwise faces
  // leaves the front ones, and the second pass draws the rest.
  SetCullMode(D3DCULL_CCW);
  SetStencil(true, 0, D3DCMP_ALWAYS, D3DSTENCILOP_KEEP, D3DSTENCILOP_KEEP, D3DSTENCILOP_DECR, false, 0, 0, 0, 0);
  geometry->DrawAll();
  SetCullMode(D3DCULL_CW);
  SetStencil(true, 0, D3DCMP_ALWAYS, D3DSTENCILOP_KEEP, D3DSTENCILOP_KEEP, D3DSTENCILOP_INCR, false, 0, 0, 0, 0);
  geometry->DrawAll();
}

// Call it after the light's volumes are drawn. It keeps the stencil values, so they must be
// cleared before another light is counted.
void d3d_renderer_c::DarkenShadows(light_c* _light) {
  if (!_light || !(_light->GetShadowIntensity() > 0.0f) || !d3d_device) return;
  SetRenderTarget(CurrentTarget(), true, true, true, true);
  SetNormalizeNormals(false);
  SetCullMode(D3DCULL_NONE);
  SetClipping(false);
  SetDepth(false, false, D3DCMP_LESSEQUAL);
  // Where 0 < the stencil value.
  SetStencil(true, 0, D3DCMP_LESS, D3DSTENCILOP_KEEP, D3DSTENCILOP_KEEP, D3DSTENCILOP_KEEP, false, 0, 0, 0, 0);
  SetAlphaTest(false, 0.0f);
  // The shadow intensity is the source alpha: at 0.4 with black, a pixel of 0.8 becomes 0.48.
  SetBlending(true, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD);
  SetShading(false);
  SetSpecular(false);
  SetFog(nullptr, false);
  SetLighting(false);
  SetFillMode(D3DFILL_SOLID);
  SetColourVertex(true);
  SetVertexBlend(false, 0);
  SetTextureStage(0, stage_op_t::Disable(), stage_op_t::Disable(), nullptr, -1, nullptr, 0.0f, false);
  SetStreams(nullptr, nullptr, 0);
  SetVertexFormat(0, vertex_format_t(0, 0, 0, 0, 1, 0), false);
  SetPixelShader(0);
  const int x = GetViewportX(), y = GetViewportY();
  DrawScreenRect(d3d_device, x, y, x + GetViewportWidth(), y + GetViewportHeight(),
                 ColorToARGB(_light->GetShadowColor(), _light->GetShadowIntensity()));
}
