// The scene node that takes part in drawing, picking, shadows and collision without geometry of its own: a dissolve
// with an optional fade by camera distance, the matrices of the last collected frame, a group mask and the render
// flags, and the frame operations through which a scene collects what to draw and casts rays. Used by itself it is
// an invisible marker (the NULL record).
#pragma once

#include <cstdint>
#include <vector>

#include "core/matrix.h"
#include "z3k/bounding_box.h"
#include "z3k/entity.h"
#include "z3k/geom_contact.h"
#include "z3k/ray.h"
#include "z3k/record.h"

class camera_c;
class ifs_file_c;
class ofs_file_c;
class renderer_c;
class scene_c;

// Render flag bits common to every node; subclasses define theirs from 0x1000 up.
enum render_flag_e : uint32_t {
  k_render_drawn = 0x001,
  k_render_ray_test = 0x002,
  k_render_depth_test = 0x004,
  k_render_distance_dissolve = 0x008,
  k_render_fog = 0x010,
  k_render_shadow = 0x040,
  k_render_lit = 0x100,
};

// Channel id of the dissolve.
constexpr uint32_t k_channel_dissolve = 32;

using object_list_t = std::vector<null_object_c*>;

// Asks for the lines of the object at _object, as far as a geometry object reaches.
void PrefetchWholeDrawable(const null_object_c* _object);

// While the item at _index is worked on, asks for the lines of those after it: the object a few steps of _spacing
// ahead (by _head), and each later link of its chain one step nearer (see PrefetchDrawing).
void PrefetchDrawingAhead(const object_list_t& _list, size_t _index, size_t _spacing,
                          void (*_head)(const null_object_c*) = PrefetchWholeDrawable);

class null_object_c : public entity_c {
 public:
  static constexpr uint32_t k_tag = RecordTag("NULL");
  static constexpr uint32_t k_version = 5;

  explicit null_object_c(const string_c& _name);
  null_object_c(const null_object_c& _other);
  // An object that belongs to an aggregate leaves it first.
  ~null_object_c() override;

  const char* GetClassName() const override { return "null_object_c"; }

  // What every drawable class overrides: copying, saving, drawing state, bounds, view, frame lists, contacts, ray
  // tests and drawing.
  virtual null_object_c* Clone() const;
  virtual void Save(ofs_file_c& _file) const;
  virtual void Prepare() {}
  virtual void SetRenderer(renderer_c*) {}
  virtual void SetFlags(uint32_t _mask) { render_flags |= _mask; }
  virtual void ClearFlags(uint32_t _mask) { render_flags &= ~_mask; }
  // One shared empty box.
  virtual const bounding_box_c& GetBoundingBox() const;
  // View matrix = GetMatrix x the camera's inverse matrix.
  virtual void UpdateViewMatrix(const entity_c* _camera);
  virtual const matrix4x3_c& GetViewMatrix() const { return view_matrix; }
  // _clip_mask: 0 when nothing is known yet, 127 when the caller lies wholly inside the view.
  virtual bool Collect(object_list_t _lists[4], scene_c* _scene, uint32_t _clip_mask);
  virtual bool CollectShadowCaster(object_list_t& _list, const camera_c* _camera);
  virtual bool CollectByGroup(object_list_t& _list, uint32_t _group);
  // Appends the contacts found with _other; returns how many.
  virtual uint32_t Collide(std::vector<geom_contact_t>& _contacts, null_object_c* _other, bool _all);
  virtual bool RayTest(hit_t& _hit, const ray_t& _ray, bool _want_normal, bool _exact, float _max_distance);
  virtual void Render(int _pass);
  // Drawing reads a chain of separately allocated parts: step k asks for the lines of link k, whose address the
  // lines of step k - 1 hold (step 0, the object itself, is the caller's). Steps past the chain do nothing.
  virtual void PrefetchDrawing(unsigned) const {}
  // The same for an exact ray test: step k asks for the lines of link k of the chain the test reads, the object
  // itself being step 0. Steps past the chain do nothing.
  virtual void PrefetchRayTest(unsigned) const {}

  void SetFlag(uint32_t _mask, bool _on);
  void ClearAllFlags() { ClearFlags(0xFFFFFFFFu); }
  void SetVisible(bool _drawn, bool _ray_testable);
  uint32_t GetFlags() const { return render_flags; }
  uint32_t GetFlags(uint32_t _mask) const { return render_flags & _mask; }

  // False only when the last frustum test found the object inside all six planes.
  bool NeedsClipping() const { return (clip_mask & 63u) != 63u; }
  // Values at or below 0 are stored as 0.
  void SetDistanceDissolve(float _start, float _end);
  float GetDistanceDissolveStart() const { return dissolve_start; }
  float GetDistanceDissolveEnd() const { return dissolve_end; }
  float GetDistanceDissolve() const;
  float GetDissolve() const {
    if (!(render_flags & k_render_distance_dissolve)) return dissolve;
    return 1.0f - (1.0f - GetDistanceDissolve()) * (1.0f - dissolve);
  }
  float GetDissolveValue() const { return dissolve; }
  void SetDissolve(float _dissolve) { dissolve = _dissolve; }
  // The animatable dissolve, for the channel table.
  float* DissolveAddress() { return &dissolve; }
  // The channel table's resolver for this class's range, registered by Z3kStartup; null for objects of another class.
  static float* ChannelFieldOf(channel_animation_c& _object, uint32_t _index);
  bool IsDistanceDissolved() const { return (render_flags & k_render_distance_dissolve) != 0; }
  vector3_c GetViewPosition() const;
  // View-projection = the view matrix widened to 4x4 times the camera's projection.
  void UpdateViewProjection(const camera_c* _camera);
  const matrix4x4_c& GetViewProjection() const { return view_projection; }

  uint32_t GetGroupMask() const { return group_mask; }
  void SetGroupMask(uint32_t _mask) { group_mask = _mask; }
  uint32_t GetClipMask() const { return clip_mask; }
  void SetClipMask(uint32_t _mask) { clip_mask = _mask; }

  // The NULL body as the nested block a subclass body starts with: the entity body block, dissolve, the two
  // distances, group mask and render flags.
  void SaveNullBody(ofs_file_c& _file) const;
  // Resets the clip mask and both matrices, then reads the stored fields; a short body keeps the rest.
  void LoadNullBody(ifs_file_c& _file);
  // The same fields written into, or read from, a body directly (the NULL record's own body).
  void WriteNullFields(ofs_file_c& _file) const;
  void ReadNullFields(ifs_file_c& _file);

  // The NULL record when it is next in _file (see ReadRecordHead); _renderer is not used by plain null objects.
  static null_object_c* Load(ifs_file_c& _file, renderer_c* _renderer);

 protected:
  // The view steps of the collection every drawable follows, after its drawn and dissolve checks: view matrix,
  // combined dissolve, view-projection, and the test of _box against the frustum unless _clip_mask says the caller
  // is wholly inside. The new clip mask; 0 when the object is not to be listed.
  uint32_t TestView(const camera_c* _camera, uint32_t _clip_mask, const bounding_box_c& _box);
  // The view matrix for _camera, kept when the world matrix and the camera's view are those it was made of (the
  // view-projection as well, once made for them). True when it was kept.
  bool UpdateViewMatrixKept(const camera_c* _camera);
  // The view-projection for _camera after UpdateViewMatrixKept; _kept is what that returned.
  void UpdateViewProjectionKept(const camera_c* _camera, bool _kept);
  // The frustum test of _box with the view-projection, kept for the same box, caller's mask and kept view.
  uint32_t ClipBoxKept(const bounding_box_c& _box, uint32_t _clip_mask, bool _kept);

  // What the collection reads first, then the matrices it makes.
  uint32_t render_flags = 0;
  uint32_t clip_mask = 0;
  float dissolve = 0.0f;
  float dissolve_start;
  float dissolve_end;
  uint32_t group_mask = 0;

 private:
  // Forgets what the matrices and the frustum test were made of.
  void DropViewKey() { view_keyed_ = clip_keyed_ = projection_keyed_ = false; }

  // Beside what the collection reads first, so that a kept view reads no line of its own: what the kept view matrix
  // was made of (the camera's view stamp and the world matrix), and what the kept frustum test was made of (with the
  // kept view) and its answer.
  bool view_keyed_ = false;
  bool projection_keyed_ = false;
  bool clip_keyed_ = false;
  uint32_t clip_in_ = 0;
  uint32_t clip_out_ = 0;
  uint64_t view_camera_ = 0;
  bounding_box_c clip_box_;
  matrix4x3_c view_world_;

 protected:
  matrix4x3_c view_matrix;
  matrix4x4_c view_projection;
};

// Entity-tree functions: the tree of an entity is the entity and, for an aggregate, its objects, recursively. Each
// does nothing for a null entity. Defined with the aggregate (aggregate.cpp), which knows the tree.
void FreezeEntityTree(entity_c* _entity, bool _freeze);
void UpdateEntityTree(entity_c* _entity);
void RefreshFrozenEntityTree(entity_c* _entity);
void UpdateEntityTreeIfAny(entity_c* _entity);
void UnfreezeEntityTree(entity_c* _entity);
