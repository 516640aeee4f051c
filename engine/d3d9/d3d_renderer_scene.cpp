// The scene pass of d3d_renderer_c: light and draw order, the four passes, the surfaces of geometry objects, effect
// drawing, the bounding-box display and the screen-space rectangles.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/vector_functions.h"
#include "d3d9/d3d_effect.h"
#include "d3d9/d3d_mesh.h"
#include "d3d9/d3d_renderer.h"
#include "z3k/camera.h"
#include "z3k/geom_object.h"
#include "z3k/light.h"
#include "z3k/mesh.h"
#include "z3k/scene.h"
#include "z3k/shader.h"

namespace {

// Keys are sorted to one part in 1023 of their range; closer ones may share a bucket and are then
// not ordered by key.
constexpr unsigned k_buckets = 1024;
// 2^-23: the rhw of every screen-space vertex.
constexpr float k_screen_rhw = 1.0f / 8388608.0f;

// Depth order is not memory order: the objects of a pass, and the parts each one's drawing reads, are met at random
// places of the heap. A draw takes long enough for one link of the next object's chain: the object's lines that
// drawing reads, then its mesh, surface list, surfaces and their maps.
constexpr size_t k_draws_per_link = 1;
// The depth keys read each object's bounds and view matrix, which lie among the lines drawing reads.
constexpr size_t k_keys_ahead = 4;

// Keys outside the range, NaN keys and a range that is not finite all stay inside the buckets.
template <class T>
void SortByBuckets(T* _out, const T* _items, float* _keys, unsigned _count, float _min, float _max, bool _descending) {
  if (_count == 0) return;
  if (_count == 1) {
    _out[0] = _items[0];
    return;
  }
  const float scale = float(k_buckets - 1) / (_max - _min);
  // With equal limits, or a range so small or large that the scale is not finite, everything goes
  // to bucket 0 and no key is used.
  const bool spread = _max != _min && std::isfinite(scale);
  unsigned starts[k_buckets] = {};
  for (unsigned i = 0; i < _count; ++i) {
    const float v = spread ? (_keys[i] - _min) * scale : 0.0f;
    // NaN fails the first comparison and lands in bucket 0; large values stop at the last one,
    // before the conversion to an integer. With a range of 0 to 10, a key of 2 gives 2 * 102.3 =
    // 204.6, so bucket 205.
    const unsigned bucket = v > 0.0f ? (v < float(k_buckets - 1) ? unsigned(std::lrint(v)) : k_buckets - 1) : 0u;
    // The bucket replaces the key, so the second walk need not work it out again. The caller's
    // keys are lost.
    _keys[i] = float(bucket);
    ++starts[bucket];
  }
  unsigned position = 0;
  // Turns counts into first positions: counts 2, 0, 3 become 0, 2, 2.
  for (unsigned& start : starts) {
    const unsigned n = start;
    start = position;
    position += n;
  }
  for (unsigned i = 0; i < _count; ++i) {
    const unsigned p = starts[unsigned(_keys[i])]++;
    // Descending order fills the output from the end, which reverses items of the same bucket: the
    // first of five equal ones lands in place 4. Ascending order keeps them as they came.
    _out[_descending ? _count - 1 - p : p] = _items[i];
  }
}

// Widens [_min, _max] by a key; NaN keys are passed over.
void Widen(float _key, float* _min, float* _max) {
  // Two separate tests, not an else: starting from infinities, the first key has to set both
  // limits.
  if (_key < *_min) *_min = _key;
  if (_key > *_max) *_max = _key;
}

// Bounding-box vertices: position and one colour.
struct box_vertex_t {
  float x, y, z;
  uint32_t colour;
};
// The draws pass this size as the stride, so padding would shift the colour away from where the
// vertex format expects it.
static_assert(sizeof(box_vertex_t) == 16, "four words");

}  // namespace

// The same sort for items of any pointer type. The keys are overwritten here too.
void d3d_renderer_c::CountingSort(void** _out, void* const* _items, float* _keys, unsigned _count, float _min,
                                  float _max, bool _descending) {
  SortByBuckets(_out, _items, _keys, _count, _min, _max, _descending);
}

void d3d_renderer_c::SortLightsByBrightness(const std::vector<light_c*>& _lights, std::vector<light_c*>& _out) {
  _out.clear();
  if (_lights.empty()) return;
  // The key array only grows, so it is not allocated again each frame; entries beyond the current
  // number are left over and not read.
  light_keys.resize(std::max(light_keys.size(), _lights.size()));
  float low = HUGE_VALF, high = -HUGE_VALF;
  for (size_t i = 0; i < _lights.size(); ++i) {
    const vector3_c c = _lights[i]->GetColor();
    const float luminance = 0.3f * c.x + 0.59f * c.y + 0.11f * c.z;
    // Negative and NaN brightness become 0, so such lights sort with the black ones.
    light_keys[i] = luminance > 0.0f ? luminance : 0.0f;
    Widen(light_keys[i], &low, &high);
  }
  _out.resize(_lights.size());
  // Brightest first. PrepareLights fills lists of limited length in this order, so the dimmer
  // lights are the ones left out.
  SortByBuckets(_out.data(), _lights.data(), light_keys.data(), unsigned(_lights.size()), low, high, true);
}

float d3d_renderer_c::DepthKey(const null_object_c* _object) {
  const bounding_box_c& box = _object->GetBoundingBox();
  const matrix4x3_c& m = _object->GetViewMatrix();
  // Without a valid box the object's origin stands for it.
  if (!box.IsValid()) return m[3][2];
  // The z of the whole box taken through the view matrix, worked out for z (and w, for its division) alone with the
  // products and sums of the corner transform in their order, so that the key keeps every bit. Corners share their
  // products and partial sums.
  const vector3_c& lo = box.GetMin();
  const vector3_c& hi = box.GetMax();
  // A flat box repeats its four corners in the second half, so these need no visit.
  const unsigned count = lo.z == hi.z ? 4 : 8;
  const float zx[2] = {lo.x * m[0][2], hi.x * m[0][2]}, zy[2] = {lo.y * m[1][2], hi.y * m[1][2]};
  const float zz[2] = {lo.z * m[2][2], hi.z * m[2][2]};
  // Rounding is monotonic: with every product and the translation finite, the largest corner is the sum of the
  // largest products in the same order, and w is exactly 1 (finite products come of finite corners). A zero (for its
  // sign) and minus infinity (below the walk's floor) keep the corner walk.
  if (std::isfinite(zx[0]) && std::isfinite(zx[1]) && std::isfinite(zy[0]) && std::isfinite(zy[1]) &&
      std::isfinite(zz[0]) && std::isfinite(zz[1]) && std::isfinite(m[3][2])) {
    const float z = std::max(zx[0], zx[1]) + std::max(zy[0], zy[1]) + std::max(zz[0], zz[1]) + m[3][2];
    if (z != 0.0f && z != -HUGE_VALF) return z;
  }
  // A finite number times 0 adds nothing to w, but an infinite or NaN one gives NaN, just as in
  // the full transform.
  const float wx[2] = {lo.x * 0.0f, hi.x * 0.0f}, wy[2] = {lo.y * 0.0f, hi.y * 0.0f};
  const float wz[2] = {lo.z * 0.0f, hi.z * 0.0f};
  const float zxy[4] = {zx[0] + zy[0], zx[1] + zy[0], zx[0] + zy[1], zx[1] + zy[1]};
  const float wxy[4] = {wx[0] + wy[0], wx[1] + wy[0], wx[0] + wy[1], wx[1] + wy[1]};
  float z = -FLT_MAX, w = -FLT_MAX;
  for (unsigned k = 0; k < count; ++k) {
    // The low two bits of k choose the x and y pair, the third bit chooses z: k = 5 is high x, low
    // y, high z. A NaN sum is passed over, since std::max keeps its first argument when the
    // comparison fails.
    z = std::max(z, zxy[k & 3] + zz[k >> 2] + m[3][2]);
    w = std::max(w, wxy[k & 3] + wz[k >> 2] + 1.0f);
  }
  return w == 1.0f ? z : z / w;
}

void d3d_renderer_c::SortByDepth(const std::vector<null_object_c*>& _objects, std::vector<null_object_c*>& _out,
                                 int _list, bool _flag) {
  _out.clear();
  if (_objects.empty()) return;
  object_keys.resize(std::max(object_keys.size(), _objects.size()));
  float low = HUGE_VALF, high = -HUGE_VALF;
  for (size_t i = 0; i < _objects.size(); ++i) {
    if (i + k_keys_ahead < _objects.size()) geom_object_c::PrefetchDrawnLines(_objects[i + k_keys_ahead]);
    const float key = DepthKey(_objects[i]);
    object_keys[i] = key;
    Widen(key, &low, &high);
  }
  _out.resize(_objects.size());
  // List 0 with a depth test goes nearest first, so that hidden pixels are rejected early. Every
  // other case goes farthest first, the painter's order that blending or a missing depth test
  // needs.
  SortByBuckets(_out.data(), _objects.data(), object_keys.data(), unsigned(_objects.size()), low, high,
                _list != 0 || !_flag);
}

// Strictly nearer, with equal distances giving false, as std::sort requires of its comparison.
bool d3d_renderer_c::NearerTo(const vector3_c& _point, const entity_c* _a, const entity_c* _b) {
  return (_a->GetMatrix().GetTranslation() - _point).Length() < (_b->GetMatrix().GetTranslation() - _point).Length();
}

// Sorts the lights into lists by type and use; one distant light may stand in several. The input
// must already be in order of brightness, because the limits of 8 and 2 keep the first that come.
void d3d_renderer_c::PrepareLights(const std::vector<light_c*>& _lights, bool _want_shadow_light) {
  for (std::vector<light_c*>& list : light_lists) list.clear();
  shadow_light = nullptr;
  for (light_c* light : _lights) {
    const uint32_t type = light->GetType();
    if (type == k_light_distant) {
      if (light_lists[k_fixed_lights].size() < 8) light_lists[k_fixed_lights].push_back(light);
      if (light->GetFlags(k_light_diffuse) && light_lists[k_diffuse_lights].size() < 2)
        light_lists[k_diffuse_lights].push_back(light);
      if (light->GetFlags(k_light_specular) && light_lists[k_specular_lights].size() < 2)
        light_lists[k_specular_lights].push_back(light);
    } else if (type == k_light_point) {
      light_lists[k_point_lights].push_back(light);
    }
    // The mask has to come back whole: the light must be diffuse and cast shadows. The first match
    // wins, which is the brightest one.
    if (_want_shadow_light && !shadow_light && (type == k_light_distant || type == k_light_point) &&
        light->GetFlags(k_light_diffuse | k_light_shadows) == (k_light_diffuse | k_light_shadows))
      shadow_light = light;
  }
  d3d_setup_c::SetViewport(GetViewportX(), GetViewportY(), GetViewportWidth(), GetViewportHeight());
  if (scene && scene->GetCurrentCamera()) SetProjection(scene->GetCurrentCamera()->GetProjection());
  const std::vector<light_c*>& fixed = light_lists[k_fixed_lights];
  // Unused slots are set to null, so no light of an earlier scene shines on. PrepareObject later
  // fills those after the fixed lights with point lights.
  for (int i = 0; i < 8; ++i) SetLightFromLight(i, size_t(i) < fixed.size() ? fixed[size_t(i)] : nullptr);
}

// Sorts lights and objects, prepares the lights, then lets the objects of each list draw
// themselves; they come back through DrawGeometryObject. It needs an open scene, so BeginRender
// goes first. The scene pointer is set for the length of this call only.
void d3d_renderer_c::RenderScene(scene_c* _scene, const std::vector<light_c*>& _lights,
                                 const std::vector<null_object_c*> _lists[4],
                                 const std::vector<null_object_c*>& _visible) {
  if (!in_scene || device_lost || !d3d_device || !_scene || !_scene->GetCurrentCamera()) return;
  if (_lists[0].empty() && _lists[1].empty() && _lists[2].empty() && _lists[3].empty()) return;
  scene = _scene;
  current_pass = -1;
  SortLightsByBrightness(_lights, sorted_lights);
  const bool depth_test = _scene->GetFlags(k_render_depth_test) != 0;
  for (int i = 0; i < 4; ++i) SortByDepth(_lists[i], sorted_lists[i], i, depth_test);
  // A shadow light is looked for only if list 1 holds something to cast a shadow.
  PrepareLights(sorted_lights, !sorted_lists[1].empty());

  for (int pass = 0; pass < 4; ++pass) {
    if (sorted_lists[pass].empty()) continue;
    // The shadow pass needs both a light and a stencil buffer; without them its objects are
    // skipped and the other passes run as usual.
    if (pass == 1 && (!shadow_light || !HasFlag(k_stencil_buffer))) continue;
    current_pass = pass;
    const std::vector<null_object_c*>& list = sorted_lists[pass];
    for (size_t i = 0; i < list.size(); ++i) {
      PrefetchDrawingAhead(list, i, k_draws_per_link, geom_object_c::PrefetchDrawnLines);
      list[i]->Render(pass);
    }
    // The darkening runs once after the whole list, not per object. The loop only gets here in
    // pass 1 with a shadow light, so the pointer is valid.
    if (pass == 1 && shadow_light->GetShadowIntensity() > 0.0f) DarkenShadows(shadow_light);
  }
  current_pass = -1;
  if (_scene->GetFlags(k_scene_bounding_boxes)) DrawBoundingBoxes(_lists, _visible);
  // Cleared after the bounding boxes, which still read the scene's flags.
  scene = nullptr;
  current_pass = -1;
}

// Publishes the object, mesh, surface and dissolve in members, and lets each surface draw itself.
// RenderMaterial and RenderShader read these members and refuse to draw without object and mesh.
void d3d_renderer_c::DrawGeometryObject(geom_object_c* _object) {
  mesh_c* mesh = _object && scene ? _object->GetCurrentMesh() : nullptr;
  if (!mesh) return;
  // Shadow volumes need none of the surface state below, so the pass leaves before it is set.
  if (current_pass == 1) {
    DrawShadowVolume(_object);
    return;
  }
  // The object's fields its materials read, taken before the mesh so that their cache lines come in together.
  current_dissolve_ = _object->GetDissolve();
  current_unit_scale_ = _object->GetEntityFlags(k_entity_unit_scale) != 0;
  current_mesh_ = static_cast<d3d_mesh_c*>(mesh->GetGeometry());
  if (!current_mesh_) return;
  current_object = _object;
  current_surface = -1;
  bone_matrices.clear();
  PrepareObject(_object);
  for (uint32_t i = 0; i < mesh->GetSurfaceCount(); ++i) {
    // Set before the surface draws, because the mesh's Draw is given this index. A missing surface
    // is skipped but still counts.
    current_surface = int32_t(i);
    if (surface_c* surface = mesh->GetSurface(int(i))) surface->Draw(current_pass, current_dissolve_);
  }
  // Nothing may point at the object or its bones after the call; a material drawn outside it then
  // does nothing.
  current_object = nullptr;
  current_surface = -1;
  current_mesh_ = nullptr;
  skinned_ = false;
  bone_matrices.clear();
}

void d3d_renderer_c::PrepareObject(geom_object_c* _object) {
  const vertex_format_t& format = current_mesh_->geometry_def.vertex_format;
  // A format without blend weights cannot be skinned: its bones are not asked for.
  skinned_ = format.blend_weights != 0 && format.blend_indices == format.blend_weights + 1 &&
             _object->GetBlendBones(bone_matrices) && bone_matrices.size() <= 19;
  // The bones may have been fetched and then found too many. They are cleared so that neither the
  // matrix loop below nor an effect sees them.
  if (!skinned_) bone_matrices.clear();

  std::vector<light_c*>& points = light_lists[k_point_lights];
  if (!points.empty()) {
    const int d = int(light_lists[k_fixed_lights].size());
    // Point lights get the slots the fixed ones leave: with 3 fixed and 7 point lights, the 5
    // nearest take slots 3 to 7.
    const int n = std::min(int(points.size()), 8 - d);
    if (n > 0) {
      const vector3_c position = _object->GetMatrix().GetTranslation();
      // The shared list is sorted in place for this object, so the next object has to sort it
      // again.
      std::sort(points.begin(), points.end(),
                [&position](const light_c* _a, const light_c* _b) { return NearerTo(position, _a, _b); });
      for (int i = 0; i < n; ++i) SetLightFromLight(d + i, points[size_t(i)]);
      // Switches off slots that an earlier object may have filled; with 3 fixed and 2 point lights
      // these are 5 to 7.
      for (int i = d + n; i < 8; ++i) SetLightFromLight(i, nullptr);
    }
  }

  SetWorldMatrix(0, _object->GetViewMatrix());
  // Starts at 1, because slot 0 already holds the object's own view matrix.
  for (size_t i = 1; i < bone_matrices.size(); ++i) SetWorldMatrix(int(i), *bone_matrices[i]);
  SetStreams(current_mesh_->index_buffer, current_mesh_->vertex_buffer, current_mesh_->stride);
  SetVertexFormat(0, format, current_mesh_->software_processing != 0);
  SetPixelShader(static_cast<IDirect3DPixelShader9*>(nullptr));
  SetVertexBlend(skinned_, int(format.blend_weights));
}

// Draws the current surface with an effect in place of a material, once for each pass the effect
// reports. Like RenderMaterial it depends on the members set by DrawGeometryObject.
void d3d_renderer_c::RenderShader(shader_c* _shader, float _time) {
  if (!current_object || !current_mesh_ || !_shader) return;
  d3d_effect_c* effect = static_cast<d3d_effect_c*>(_shader->GetResource());
  // An effect and a mesh set up for different kinds of vertex processing cannot be drawn together,
  // so nothing is drawn.
  if (!effect || effect->software_processing != current_mesh_->software_processing) return;

  // The effect starts from default states rather than from whatever the last material left.
  // Target, ambient light and fill mode are set after the resets, so that they are not undone.
  ResetMaterial();
  ResetRenderStates();
  ResetSamplers();
  ResetTextures();
  ResetTextureStages();
  SetRenderTarget(CurrentTarget(), true, true, true, true);
  SetAmbient(scene->GetAmbientColor() * scene->GetAmbientIntensity());
  SetFillMode(scene->GetFlags(k_scene_wireframe) ? D3DFILL_WIREFRAME : D3DFILL_SOLID);

  const camera_c* camera = scene->GetCurrentCamera();
  const matrix4x3_c& world = current_object->GetMatrix();
  const int passes = effect->Begin(
      uint32_t(current_pass), bone_matrices, world, current_object->GetInverseMatrix(), camera->GetInverseMatrix(),
      camera->GetMatrix(), camera->GetProjection(), current_object->GetViewMatrix(), camera->GetViewProjection(),
      current_object->GetViewProjection(), camera->GetMatrix().GetTranslation(), current_object->GetDissolve(), _time);
  for (int j = 0; j < passes; ++j) {
    effect->BeginPass(uint32_t(current_pass), j);
    current_mesh_->Draw(uint32_t(current_surface));
  }
  effect->End();
  // The effect owned the shaders; the cache is told nothing, as the next drawing states everything.
  d3d_device->SetVertexShader(nullptr);
  d3d_device->SetPixelShader(nullptr);
}

void d3d_renderer_c::DrawBoundingBoxes(const std::vector<null_object_c*> _lists[4],
                                       const std::vector<null_object_c*>& _visible) {
  // Sorted again as list 1 without a flag, which forces farthest first; the scene pass may have
  // left list 0 the other way round. The visible objects go to a fifth list of their own.
  SortByDepth(_lists[0], sorted_lists[0], 1, false);
  SortByDepth(_visible, sorted_lists[4], 1, false);

  const bool depth_test = scene->GetFlags(k_render_depth_test) != 0;
  SetRenderTarget(CurrentTarget(), true, true, true, true);
  SetNormalizeNormals(false);
  SetCullMode(D3DCULL_NONE);
  SetClipping(true);
  // Depth is tested but not written, so one see-through box does not hide another.
  SetDepth(depth_test, false, D3DCMP_LESSEQUAL);
  SetStencil(false, 0, 0, 0, 0, 0, false, 0, 0, 0, 0);
  SetShading(false);
  SetSpecular(false);
  SetFog(nullptr, false);
  SetLighting(false);
  SetFillMode(D3DFILL_SOLID);
  SetColourVertex(true);
  SetVertexBlend(false, 0);
  SetTextureStage(0, stage_op_t::Disable(), stage_op_t::Disable(), nullptr, -1, nullptr, 0.0f, false);
  // Direct3D's draws from user memory clear stream 0 themselves, so the recorded state has to be
  // empty as well.
  SetStreams(nullptr, nullptr, 0);
  SetVertexFormat(0, vertex_format_t(1, 0, 0, 0, 1, 0), false);
  SetPixelShader(static_cast<IDirect3DPixelShader9*>(nullptr));

  static const uint16_t k_faces[36] = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                                       2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
  static const uint16_t k_edges[24] = {0, 1, 1, 3, 3, 2, 2, 0, 4, 5, 5, 7, 7, 6, 6, 4, 0, 4, 1, 5, 2, 6, 3, 7};
  static const uint16_t k_outline[8] = {0, 1, 1, 3, 3, 2, 2, 0};
  for (int list = 0; list < 5; ++list) {
    const uint32_t colour =
        ColorToARGB(list < 4 ? vector3_c(0.25f, 0.75f, 0.75f) : vector3_c(0.75f, 0.75f, 0.25f), 0.1f);
    for (null_object_c* object : sorted_lists[list]) {
      const bounding_box_c& box = object->GetBoundingBox();
      if (!box.IsValid()) continue;
      SetWorldMatrix(0, object->GetViewMatrix());
      // A flat box is one rectangle: the first four corners suffice, drawn as a strip of two
      // triangles with four edges instead of twelve.
      const bool flat = box.GetMin().z == box.GetMax().z;
      box_vertex_t corners[8];
      for (int k = 0; k < 8; ++k) {
        const vector3_c c = box.GetCorner(k);
        corners[k] = {c.x, c.y, c.z, colour};
      }
      SetBlending(true, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD);
      if (flat)
        d3d_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, corners, sizeof(box_vertex_t));
      else
        d3d_device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 8, 12, k_faces, D3DFMT_INDEX16, corners,
                                           sizeof(box_vertex_t));
      // The faces are blended over the frame, while the edges are added to it, so they stand out
      // although they use the same vertices and colour.
      SetBlending(true, D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_ADD);
      d3d_device->DrawIndexedPrimitiveUP(D3DPT_LINELIST, 0, flat ? 4 : 8, flat ? 4 : 12, flat ? k_outline : k_edges,
                                         D3DFMT_INDEX16, corners, sizeof(box_vertex_t));
    }
  }
}

void d3d_renderer_c::DrawScreenRect(IDirect3DDevice9* _device, int _left, int _top, int _right, int _bottom,
                                    uint32_t _color) {
  struct vertex_t {
    float x, y, z, rhw;
    uint32_t colour;
  };
  static_assert(sizeof(vertex_t) == 20, "five words");
  // Pixel centres lie on whole coordinates in Direct3D 9, so the edges move by half a pixel. A
  // rectangle from 0 to 4 then spans -0.5 to 3.5 and covers pixels 0 to 3; right and bottom are
  // exclusive.
  const float l = float(_left) - 0.5f, t = float(_top) - 0.5f, r = float(_right) - 0.5f, b = float(_bottom) - 0.5f;
  const vertex_t v[4] = {{l, t, 1.0f, k_screen_rhw, _color},
                         {r, t, 1.0f, k_screen_rhw, _color},
                         {l, b, 1.0f, k_screen_rhw, _color},
                         {r, b, 1.0f, k_screen_rhw, _color}};
  // The corners go top left, top right, bottom left, bottom right, as a strip of two triangles
  // needs them. The caller must have set a matching vertex format.
  _device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(vertex_t));
}

void d3d_renderer_c::DrawScreenRectColorUV(IDirect3DDevice9* _device, const float _uv_top_left[2],
                                           const float _uv_bottom_right[2], int _left, int _top, int _right,
                                           int _bottom, uint32_t _color) {
  // Position, colour and texture coordinates stand in the order Direct3D fixes for such vertices;
  // changing it would make the device misread them.
  struct vertex_t {
    float x, y, z, rhw;
    uint32_t colour;
    float u, v;
  };
  static_assert(sizeof(vertex_t) == 28, "seven words");
  const float l = float(_left) - 0.5f, t = float(_top) - 0.5f, r = float(_right) - 0.5f, b = float(_bottom) - 0.5f;
  const float a = _uv_top_left[0], bb = _uv_top_left[1], c = _uv_bottom_right[0], d = _uv_bottom_right[1];
  // Each corner mixes the two given texture points, so passing the left and right u exchanged
  // mirrors the picture.
  const vertex_t v[4] = {{l, t, 1.0f, k_screen_rhw, _color, a, bb},
                         {r, t, 1.0f, k_screen_rhw, _color, c, bb},
                         {l, b, 1.0f, k_screen_rhw, _color, a, d},
                         {r, b, 1.0f, k_screen_rhw, _color, c, d}};
  _device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(vertex_t));
}
