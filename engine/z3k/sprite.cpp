/*
 * Places sprites in view, sorts them into render lists and stores them in files, leaving the
 * drawing itself to the renderer. An animated sprite turns its local time into a frame position,
 * which Render passes on. It keeps a sequence map beside the inherited colour map, and a change of
 * renderer must reach both. Sprites own their maps, so copies clone them, and setting or reading a
 * map deletes the old one first.
 */
#include "z3k/sprite.h"

#include "core/euler.h"
#include "core/ifs_file.h"
#include "core/matrix.h"
#include "core/ofs_file.h"
#include "z3k/box_corners.h"
#include "z3k/camera.h"
#include "z3k/map.h"
#include "z3k/record.h"
#include "z3k/renderer.h"
#include "z3k/scene.h"
#include "z3k/sequent_map.h"
#include "z3k/still_map.h"
#include "z3k/texture_def.h"

namespace {

constexpr float k_sqrt2 = 1.4142135f;

float NotNegative(float _value) { return _value < 0.0f ? 0.0f : _value; }

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// sprite_c

sprite_c::sprite_c(const string_c& _name, renderer_c* _renderer) : null_object_c(_name), renderer(_renderer) {
  SetFlags(k_render_drawn | k_render_depth_test | k_sprite_face_camera);
}

// The map is cloned because each destructor deletes its own; a shared pointer would be deleted
// twice.
sprite_c::sprite_c(const sprite_c& _other)
    : null_object_c(_other),
      color_map(_other.color_map ? _other.color_map->Clone() : nullptr),
      alpha_threshold(_other.alpha_threshold),
      renderer(_other.renderer) {}

sprite_c::~sprite_c() { delete color_map; }

sprite_c* sprite_c::Clone() const { return new sprite_c(*this); }

const bounding_box_c& sprite_c::FlatSquare() {
  static const bounding_box_c square(vector3_c(-1.0f, -1.0f, 0.0f), vector3_c(1.0f, 1.0f, 0.0f));
  return square;
}

const bounding_box_c& sprite_c::Cube() {
  // The corners of the square lie sqrt(1 + 1) = 1.414 from its centre, so this cube holds the
  // square however it is turned.
  static const bounding_box_c cube(vector3_c(-k_sqrt2, -k_sqrt2, -k_sqrt2), vector3_c(k_sqrt2, k_sqrt2, k_sqrt2));
  return cube;
}

const bounding_box_c& sprite_c::GetBoundingBox() const { return IsFaceCamera() ? Cube() : FlatSquare(); }

void sprite_c::SetRenderer(renderer_c* _renderer) {
  if (color_map) color_map->SetRenderer(_renderer);
  renderer = _renderer;
}

// Vertices are row vectors, so the factors apply from left to right: scale, bank, shape, camera
// rotation, position, camera inverse. The camera rotation cancels the one in the inverse, which
// leaves the square parallel to the view plane. Of the entity's own rotation only the bank counts.
void sprite_c::FacingViewMatrix(const entity_c& _camera, float _shape_x, float _shape_y) {
  // A negative scale flattens the square on that axis instead of mirroring it.
  const vector3_c s(NotNegative(scale.x), NotNegative(scale.y), NotNegative(scale.z));
  matrix4x3_c m;
  m.MakeScale(s);
  m = m * matrix4x3_c(euler_c(0.0f, 0.0f, rotation.bank));
  // Coming after the bank, the stretch follows the camera's axes and not the square's: even banked
  // by 90 degrees, a square with _shape_x = 2 gets twice as wide on screen.
  if (_shape_x != 1.0f || _shape_y != 1.0f) {
    matrix4x3_c shape;
    shape.MakeScale(vector3_c(_shape_x, _shape_y, 1.0f));
    m = m * shape;
  }
  // The camera's rotation, without its translation.
  matrix4x3_c camera_rotation;
  camera_rotation.SetIdentity();
  const matrix3x3_c& r = _camera.GetNormalMatrix();
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) camera_rotation.m[i][j] = r.m[i][j];
  matrix4x3_c t;
  t.MakeTranslation(GetMatrix().GetTranslation());
  view_matrix = m * camera_rotation * t * _camera.GetInverseMatrix();
}

void sprite_c::UpdateViewMatrix(const entity_c* _camera) {
  if (IsFaceCamera() && _camera)
    FacingViewMatrix(*_camera, 1.0f, 1.0f);
  else
    null_object_c::UpdateViewMatrix(_camera);
}

bool sprite_c::Collect(object_list_t _lists[4], scene_c* _scene, uint32_t _clip_mask) {
  // Cleared first, so a sprite turned down by one of the tests below keeps no mask from an earlier
  // call.
  clip_mask = 0;
  if (!(render_flags & k_render_drawn) || dissolve >= 1.0f) return false;
  const camera_c* camera = _scene ? _scene->GetCurrentCamera() : nullptr;
  // Without a camera there is no view to test against or to draw into.
  if (!camera) return false;
  const uint32_t mask = TestView(camera, _clip_mask, FlatSquare());
  if (mask == 0) return false;
  // A dissolve of 0.25 is enough to move an otherwise opaque sprite from list 0 to list 2.
  const bool blended = IsAdditive() || IsAlphaBlending() || GetDissolve() > 0.0f;
  _lists[blended ? 2 : 0].push_back(this);
  clip_mask = mask;
  return true;
}

void sprite_c::Render(int) {
  if (renderer) renderer->DrawSprite(this);
}

void sprite_c::SetColorMap(const char* _file_name) {
  delete color_map;
  color_map = nullptr;
  if (!_file_name || !*_file_name) return;
  color_map = new still_map_c(texture_def_c(_file_name, unspecified, true), renderer);
  color_map->SetWrap(false);
}

// The first test is negated because comparisons with not a number are false, which sends such a
// value into the same branch as the negatives.
void sprite_c::SetAlphaThreshold(float _threshold) {
  // Not a number counts as 0.
  if (!(_threshold > 0.0f))
    alpha_threshold = 0.0f;
  else if (_threshold >= 1.0f)
    alpha_threshold = 1.0f;
  else
    alpha_threshold = _threshold;
}

void sprite_c::WriteBody(ofs_file_c& _body) const {
  SaveNullBody(_body);
  _body << alpha_threshold;
  WriteColorMapChunk(_body, color_map);
}

// Takes the items in the order WriteBody wrote them. The renderer is not stored, so the map read
// gets the one the sprite already has.
void sprite_c::ReadBody(ifs_file_c& _body) {
  delete color_map;
  color_map = nullptr;
  LoadNullBody(_body);
  _body >> alpha_threshold;
  ReadColorMapChunks(_body, color_map, renderer);
}

void sprite_c::Save(ofs_file_c& _file) const {
  ofs_file_c body;
  WriteBody(body);
  WriteRecord(_file, k_tag, k_version, body);
}

sprite_c* sprite_c::Load(ifs_file_c& _file, renderer_c* _renderer) {
  return LoadRecord<sprite_c>(_file, &sprite_c::ReadBody, _renderer);
}

// ---------------------------------------------------------------------------------------------------------------
// anim_sprite_c

anim_sprite_c::anim_sprite_c(const string_c& _name, renderer_c* _renderer) : sprite_c(_name, _renderer) {
  SetFlags(k_sprite_filtering);
}

anim_sprite_c::anim_sprite_c(const anim_sprite_c& _other)
    : sprite_c(_other),
      sequence_map(_other.sequence_map ? _other.sequence_map->Clone() : nullptr),
      rate(_other.rate),
      frame(_other.frame) {}

anim_sprite_c::~anim_sprite_c() { delete sequence_map; }

float anim_sprite_c::Animate(float _time) {
  const float t = sprite_c::Animate(_time);
  // The fraction is kept: at rate 30 and local time 0.55 the frame is 16.5, halfway between two
  // images. A changed rate shows only after the next call.
  frame = t * rate;
  return t;
}

anim_sprite_c* anim_sprite_c::Clone() const { return new anim_sprite_c(*this); }

void anim_sprite_c::SetRenderer(renderer_c* _renderer) {
  sprite_c::SetRenderer(_renderer);
  if (sequence_map) sequence_map->SetRenderer(_renderer);
}

void anim_sprite_c::Render(int) {
  if (renderer) renderer->DrawAnimSprite(this, frame);
}

void anim_sprite_c::SetColorMap(const std::vector<string_c>& _file_names, int _first_frame, float, bool _loop,
                                bool _ping_pong) {
  ClearColorMap();
  if (_file_names.empty()) return;
  std::vector<texture_def_c> frames;
  frames.reserve(_file_names.size());
  for (const string_c& name : _file_names) frames.emplace_back(name.GetData(), unspecified, true);
  // At a rate of 1 the map's time counts frames, so the playing speed comes from rate alone,
  // through Animate.
  sequence_map = new sequent_map_c(frames, _first_frame, 1.0f, _loop, _ping_pong, renderer);
  sequence_map->SetWrap(false);
}

void anim_sprite_c::ClearColorMap() {
  delete sequence_map;
  sequence_map = nullptr;
}

void anim_sprite_c::Save(ofs_file_c& _file) const {
  ofs_file_c body;
  // A block of its own keeps the sprite's colour map chunk apart from the sequence map's chunk,
  // which follows the rate.
  ofs_file_c sprite_body;
  sprite_c::WriteBody(sprite_body);
  body << sprite_body << rate;
  WriteColorMapChunk(body, sequence_map);
  WriteRecord(_file, k_tag, k_version, body);
}

void anim_sprite_c::ReadBody(ifs_file_c& _body) {
  ClearColorMap();
  // The frame is not stored, so it stays 0 until the next Animate.
  frame = 0.0f;
  ifs_file_c sprite_body;
  _body >> sprite_body;
  sprite_c::ReadBody(sprite_body);
  _body >> rate;
  ReadColorMapChunks(_body, sequence_map, renderer);
}

anim_sprite_c* anim_sprite_c::Load(ifs_file_c& _file, renderer_c* _renderer) {
  return LoadRecord<anim_sprite_c>(_file, &anim_sprite_c::ReadBody, _renderer);
}
