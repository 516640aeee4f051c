/*
 * Decides in each collection whether a flare shows, how large it is and where its secondaries lie.
 * UpdateOcclusion moves the intensity, GetVisibility combines it with the edge fade, and the
 * result sets both the flare's size and how far its secondaries dissolve. Collect stores that size
 * in screen_scale, which UpdateViewMatrix reads later, so the view matrix follows the last
 * collection that got that far. Secondaries are flares themselves, owned through an aggregate, and
 * go through the same Collect, so they can nest.
 */
#include "z3k/flare.h"

#include <cmath>

#include "core/ifs_file.h"
#include "core/ofs_file.h"
#include "z3k/aggregate.h"
#include "z3k/camera.h"
#include "z3k/map.h"
#include "z3k/ray.h"
#include "z3k/record.h"
#include "z3k/renderer.h"
#include "z3k/scene.h"
#include "z3k/still_map.h"
#include "z3k/texture_def.h"

namespace {

// Each nested secondary costs stack; a file nesting deeper than any scene does keeps the rest of that body unread.
constexpr int k_max_nesting = 128;

// Full inside the screen half, fading to 0 over the fifth beyond the edge.
float EdgeFactor(float _x) { return _x <= 1.0f ? 1.0f : 1.0f - 5.0f * (_x - 1.0f); }

}  // namespace

// The index is ignored, since the intensity is the one field this resolver hands out.
float* flare_c::ChannelFieldOf(channel_animation_c& _object, uint32_t) {
  flare_c* flare = dynamic_cast<flare_c*>(&_object);
  return flare ? flare->IntensityAddress() : nullptr;
}

flare_c::flare_c(const string_c& _name, renderer_c* _renderer) : sprite_c(_name, _renderer) {
  SetFlags(k_sprite_additive);
  ClearFlags(k_render_depth_test);
}

// The destructor deletes flare_map, so a copy needs a map of its own; sharing the pointer would
// delete it twice.
flare_c::flare_c(const flare_c& _other)
    : sprite_c(_other),
      flare_map(_other.flare_map ? _other.flare_map->Clone() : nullptr),
      intensity(_other.intensity),
      nominal_distance(_other.nominal_distance),
      distortion_factor(_other.distortion_factor),
      secondaries(_other.secondaries ? new aggregate_c(*_other.secondaries) : nullptr),
      offset(_other.offset),
      screen_scale(_other.screen_scale),
      time(_other.time) {}

flare_c::~flare_c() {
  secondaries.reset();
  delete flare_map;
}

float flare_c::Animate(float _time) {
  time = sprite_c::Animate(_time);
  return time;
}

flare_c* flare_c::Clone() const { return new flare_c(*this); }

void flare_c::SetRenderer(renderer_c* _renderer) {
  sprite_c::SetRenderer(_renderer);
  if (flare_map) flare_map->SetRenderer(_renderer);
  if (secondaries)
    for (null_object_c* object : secondaries->GetObjects()) object->SetRenderer(_renderer);
}

void flare_c::UpdateViewMatrix(const entity_c* _camera) {
  if (_camera)
    FacingViewMatrix(*_camera, distortion_factor * screen_scale, screen_scale);
  else
    null_object_c::UpdateViewMatrix(_camera);
}

float flare_c::EdgeFade(const camera_c& _camera, const vector3_c& _p) {
  // The extent times the depth is the half width of the view there, so 1 is the screen edge. A
  // point at 1.1 across and 0.5 down gives 0.5 * 1 = 0.5; one at 1.1 both ways gives 0.25.
  const float u = std::fabs(_p.x / (_camera.GetHorizontalExtent() * _p.z));
  const float w = std::fabs(_p.y / (_camera.GetVerticalExtent() * _p.z));
  // Written so that a point the factors cannot place (not a number) counts as off screen.
  if (!(u < 1.2f) || !(w < 1.2f)) return 0.0f;
  return EdgeFactor(u) * EdgeFactor(w);
}

float flare_c::GetVisibility(const camera_c& _camera, const vector3_c& _p) const {
  // Written as a negation so that an intensity that is not a number also counts as invisible.
  if (!(intensity > 0.0f)) return 0.0f;
  float v = intensity;
  if (render_flags & k_flare_fade_off_screen) v *= EdgeFade(_camera, _p);
  return v > 0.0f ? v : 0.0f;
}

float flare_c::GetScreenScale(const camera_c& _camera, const vector3_c& _p, float _visibility) const {
  // Growing with depth cancels the shrinking of perspective, which keeps the size on screen.
  // Visibility 0.5, nominal distance 2 and zoom 2 give scale 5 at depth 10 and 10 at depth 20.
  // With the flag the depth drops out, so the flare shrinks as it moves away.
  const float depth = (render_flags & k_flare_fade_with_distance) ? 1.0f : _p.z;
  return _visibility * nominal_distance * depth / _camera.GetZoom();
}

bool flare_c::Collect(object_list_t _lists[4], scene_c* _scene, uint32_t _clip_mask) {
  // Cleared first, so that a flare refused by any test below is left with an empty mask.
  clip_mask = 0;
  if (!(render_flags & k_render_drawn) || dissolve >= 1.0f) return false;
  const camera_c* camera = _scene ? _scene->GetCurrentCamera() : nullptr;
  if (!camera) return false;
  const vector3_c p = GetMatrix().GetTranslation() * camera->GetInverseMatrix();
  if (!(p.z > _scene->GetNearClip()) || p.z > _scene->GetFarClip()) return false;
  const float v = GetVisibility(*camera, p);
  if (!(v > 0.0f)) return false;
  screen_scale = GetScreenScale(*camera, p, v);

  const uint32_t mask = TestView(camera, _clip_mask, FlatSquare());
  if (mask == 0) return false;
  // Secondaries depend on this flare: they are placed only once it has passed every test, and they
  // enter the lists before it.
  if (secondaries) PlaceSecondaries(_lists, _scene, *camera, p, v);
  _lists[2].push_back(this);
  clip_mask = mask;
  return true;
}

// Puts each secondary on the line through the screen centre and the flare, at the flare's depth,
// then collects it. _p is the flare in view space.
void flare_c::PlaceSecondaries(object_list_t _lists[4], scene_c* _scene, const camera_c& _camera, const vector3_c& _p,
                               float _visibility) {
  // Carries the flare's own fading over to the secondaries: dissolve 0.2 at visibility 0.5 gives 1
  // - 0.8 * 0.5 = 0.6.
  const float faded = 1.0f - (1.0f - GetDissolve()) * _visibility;
  const vector3_c centre(0.0f, 0.0f, _p.z);
  for (null_object_c* object : secondaries->GetObjects()) {
    flare_c* secondary = dynamic_cast<flare_c*>(object);
    if (!secondary) continue;
    const float o = secondary->offset;
    // Offset 0 is the screen centre, 1 the flare itself, and negative offsets lie on the opposite
    // side. For _p (4, 2, 10) and offset -0.5 the point is (-2, -1, 10).
    const vector3_c point = centre * (1.0f - o) + _p * o;
    // Animating comes first, so that the position and dissolve set here win over whatever it
    // changes. The transform is updated last because Collect reads the matrix.
    secondary->Animate(time);
    secondary->SetPosition(point * _camera.GetMatrix());
    secondary->SetDissolve(faded);
    secondary->UpdateTransform();
    secondary->Collect(_lists, _scene, 0);
  }
}

void flare_c::Render(int) {
  if (renderer) renderer->DrawSprite(this);
}

void flare_c::UpdateOcclusion(const std::vector<null_object_c*>& _occluders, const camera_c& _camera, float _step) {
  const vector3_c from = _camera.GetMatrix().GetTranslation();
  const vector3_c to = GetMatrix().GetTranslation() - from;
  const float d = to.Length();
  bool occluded = false;
  // A flare at the camera's own position has nothing between them.
  if (d > 0.0f) {
    const ray_t ray(from, to * (1.0f / d));
    for (null_object_c* occluder : _occluders) {
      hit_t hit;
      // A hit beyond the flare's distance lies behind it and hides nothing. One occluder is
      // enough, so the search stops there.
      if (occluder && occluder->RayTest(hit, ray, false, true, d) && hit.distance <= d) {
        occluded = true;
        break;
      }
    }
  }
  // Repeated calls make the flare fade in or out gradually. With step 0.25, a visible flare at 0.9
  // is held at 1 and a hidden one at 0.1 ends at 0.
  float i = occluded ? intensity - _step : intensity + _step;
  if (!(i > 0.0f)) i = 0.0f;
  if (i > 1.0f) i = 1.0f;
  intensity = i;
}

void flare_c::SetColorMap(const char* _file_name) {
  // The old map goes before the name is read, so _file_name must not point into that map.
  delete flare_map;
  flare_map = nullptr;
  if (!_file_name || !*_file_name) return;
  flare_map = new still_map_c(texture_def_c(_file_name, bgr, true), renderer);
  flare_map->SetWrap(false);
}

// The aggregate is created with the first secondary. On a null result the flare was not taken and
// stays with the caller, as ReadBody shows by deleting it.
flare_c* flare_c::AddSecondary(flare_c* _flare) {
  if (!_flare || _flare->GetAggregate()) return nullptr;
  if (!secondaries) secondaries.reset(new aggregate_c(name, renderer));
  return secondaries->AddObject(_flare) ? _flare : nullptr;
}

null_object_c* flare_c::RemoveSecondary(null_object_c* _object) {
  return secondaries ? secondaries->RemoveObject(_object) : nullptr;
}

uint32_t flare_c::GetSecondaryCount() const { return secondaries ? secondaries->GetObjectCount() : 0; }

object_list_t::const_iterator flare_c::GetFirstSecondary() const {
  static const object_list_t none;
  return secondaries ? secondaries->GetObjects().begin() : none.begin();
}

object_list_t::const_iterator flare_c::GetSecondaryEnd() const {
  static const object_list_t none;
  return secondaries ? secondaries->GetObjects().end() : none.end();
}

// The body is built in memory first and then wrapped as one record. The sprite part is a block of
// its own, and each secondary writes its whole record, which ReadBody meets again in its loop.
void flare_c::Save(ofs_file_c& _file) const {
  ofs_file_c body;
  ofs_file_c sprite_body;
  sprite_c::WriteBody(sprite_body);
  body << sprite_body << intensity << nominal_distance << distortion_factor << offset;
  WriteColorMapChunk(body, flare_map);
  if (secondaries)
    for (const null_object_c* object : secondaries->GetObjects()) object->Save(body);
  WriteRecord(_file, k_tag, k_version, body);
}

void flare_c::ReadBody(ifs_file_c& _body, int _depth) {
  delete flare_map;
  flare_map = nullptr;
  secondaries.reset();
  // These values are not part of the record, so they return to their starting state instead of
  // keeping those of the previous content.
  view_matrix.SetIdentity();
  screen_scale = 1.0f;
  time = 0.0f;

  if (_depth >= k_max_nesting) return;
  ifs_file_c sprite_body;
  _body >> sprite_body;
  sprite_c::ReadBody(sprite_body);
  _body >> intensity >> nominal_distance >> distortion_factor >> offset;
  // Each pass takes one item: a flare record of another version is skipped, a matching one becomes
  // a secondary, and anything else is tried as a tagged block. Blocks with an unknown tag are read
  // and dropped; the loop ends when no block follows.
  for (;;) {
    const record_head_e head = ReadRecordHead(_body, k_tag, k_version);
    if (head == record_head_skipped) continue;
    if (head == record_head_read) {
      flare_c* secondary = new flare_c("(Unnamed)", renderer);
      ifs_file_c secondary_body;
      _body >> secondary_body;
      secondary->ReadBody(secondary_body, _depth + 1);
      if (!AddSecondary(secondary)) delete secondary;
      continue;
    }
    uint32_t tag = 0;
    ifs_file_c block;
    if (!ReadTaggedBlock(_body, tag, block)) break;
    if (tag == k_tag_color_map) ReadColorMapChunk(block, flare_map, renderer);
  }
}

flare_c* flare_c::Load(ifs_file_c& _file, renderer_c* _renderer) {
  return LoadRecord<flare_c>(_file, &flare_c::ReadBody, _renderer);
}
