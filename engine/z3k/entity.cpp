/*
 * Keeps a scene node's world matrices in step with its position, rotation, scale, pivot, limits
 * and links. Animate writes the channel values into the fields, then Update brings the effective
 * parent and target up to date before UpdateTransform builds this node's matrix and the three
 * derived from it. A byte-comparable key of the inputs lets an unchanged node keep its matrices
 * and a node that only moved redo little more than its translation. Each rebuild takes a new
 * stamp, and children carry their parent's stamp in their own keys, so a change spreads down the
 * links. The link setters refuse cycles because Update recurses along them.
 */
#include "z3k/entity.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cstddef>
#include <cstring>

#include "z3k/crc32.h"
#include "z3k/destruction_hook.h"
#include "z3k/motion_controller.h"
#include "z3k/prefetch.h"
#include "z3k/same_bytes.h"

namespace {

matrix3x3_c Part3x3(const matrix4x3_c& _m) {
  matrix3x3_c r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r.m[i][j] = _m.m[i][j];
  return r;
}

// Limits are in force unless they span the whole float range.
bool LimitsOpen(float _min, float _max) { return _min <= -FLT_MAX && _max >= FLT_MAX; }

// Removes all entries equal to _child and keeps the order of the rest; a child that is not listed
// changes nothing.
void RemoveChild(std::vector<entity_c*>& _list, entity_c* _child) {
  _list.erase(std::remove(_list.begin(), _list.end(), _child), _list.end());
}

// Stamps of made matrices (and of new entities' first ones), unique for the program's run.
std::atomic<uint64_t> g_transform_stamps{0};

// The first stamp is 1, which leaves 0 to mean "no parent" in a key. Relaxed order is enough
// because only uniqueness matters, not the order seen by other threads.
uint64_t NextTransformStamp() { return g_transform_stamps.fetch_add(1, std::memory_order_relaxed) + 1; }

// The maximum is applied last and wins when the limits are crossed: with 2 and 1, a value of 0
// becomes 2 and then 1. NaN fails both comparisons and passes through.
float Clamp(float _value, float _min, float _max) {
  if (_value <= _min) _value = _min;
  if (_value >= _max) _value = _max;
  return _value;
}

}  // namespace

entity_c::entity_c(const string_c& _name)
    : name_c(_name), minimum_angles(-FLT_MAX, -FLT_MAX, -FLT_MAX), maximum_angles(FLT_MAX, FLT_MAX, FLT_MAX) {
  matrix.SetIdentity();
  normal_matrix.SetIdentity();
  inverse_matrix.SetIdentity();
  inverse_normal_matrix.SetIdentity();
  // A fresh stamp even before the first update: if this object takes the address of a destroyed
  // parent, a key made with the old one still cannot match.
  transform_stamp_ = NextTransformStamp();
}

// The transform key and the rotation cache are not copied, so the first full update of the copy
// builds its matrices anew; until then it shows the source's.
entity_c::entity_c(const entity_c& _other)
    : channel_animation_c(_other),
      name_c(_other),
      flags(_other.flags),
      position(_other.position),
      rotation(_other.rotation),
      scale(_other.scale),
      pivot_position(_other.pivot_position),
      pivot_rotation(_other.pivot_rotation),
      quaternion(_other.quaternion),
      transform_stamp_(NextTransformStamp()),
      matrix(_other.matrix),
      normal_matrix(_other.normal_matrix),
      inverse_matrix(_other.inverse_matrix),
      inverse_normal_matrix(_other.inverse_normal_matrix),
      minimum_angles(_other.minimum_angles),
      maximum_angles(_other.maximum_angles),
      path_look_ahead(_other.path_look_ahead) {
  if (_other.motion_controller) {
    // The clone is attached without being bound to the copy's fields again.
    motion_controller = _other.motion_controller->Clone();
    if (motion_controller) motion_controller->entity = this;
  }
}

entity_c::~entity_c() {
  // Comes first, while the links, controller and channels are still in place.
  NotifyDestroyed(this);
  if (motion_controller_c* c = DetachMotionController()) delete c;
  // Neither the parent's child list nor the children may keep pointing at a destroyed entity.
  if (parent) RemoveChild(parent->children, this);
  for (entity_c* child : children)
    if (child->parent == this) child->parent = nullptr;
  children.clear();
  DeleteChannels();
}

// With path alignment the channels are evaluated twice, for example at 2.5 and then at 2.0 for a
// look-ahead of 0.5. The order matters: the second call leaves the fields at the requested time. A
// look-ahead of zero or less turns the alignment off.
float entity_c::Animate(float _time) {
  float local;
  if ((flags & (k_entity_path_heading | k_entity_path_pitch)) && path_look_ahead > 0.0f) {
    channel_animation_c::Animate(_time + path_look_ahead);
    vector3_c ahead = position;
    local = channel_animation_c::Animate(_time);
    if (motion_controller) motion_controller->Animate(local);
    // Two equal positions give no direction, so the angles from the channels and the controller
    // stay.
    if (ahead != position) {
      euler_c direction(ahead - position);
      if (flags & k_entity_path_heading) rotation.heading = direction.heading;
      if (flags & k_entity_path_pitch) rotation.pitch = direction.pitch;
    }
  } else {
    local = channel_animation_c::Animate(_time);
    if (motion_controller) motion_controller->Animate(local);
  }
  return local;
}

void entity_c::ChildChanged() {}

// An entity held directly by a top-level owner gets null, so that owner's own matrix does not
// enter its transform.
entity_c* entity_c::GetEffectiveParent() const {
  if (parent) return parent;
  if (owner && owner->owner) return owner;
  return nullptr;
}

entity_c* entity_c::GetEffectiveTarget() const {
  return (flags & (k_entity_target_heading | k_entity_target_pitch)) ? target : nullptr;
}

// Freezing holds only while the effective parent and target are marked frozen too; otherwise this
// entity would stop following a link that still moves.
bool entity_c::FrozenRuleApplies() const {
  if (!(flags & k_entity_frozen)) return false;
  entity_c* p = GetEffectiveParent();
  entity_c* t = GetEffectiveTarget();
  return (!p || p->IsFrozen()) && (!t || t->IsFrozen());
}

void entity_c::PrefetchTransform() const {
  // From the links through the key to the inverse normal matrix; the rotation's cache only when the angles change.
  const char* first = reinterpret_cast<const char*>(&owner);
  // The range runs over the members in declaration order, so a member moved ahead of owner or
  // behind inverse_normal_matrix drops out of it.
  PrefetchLines(first, size_t(reinterpret_cast<const char*>(&inverse_normal_matrix + 1) - first));
}

// Recursion ends because AcceptsLink refuses cycles. A parent shared by many children is visited
// once for each, but after the first visit its key normally matches and the repeat is cheap.
void entity_c::Update() {
  if (FrozenRuleApplies()) return;
  if (entity_c* p = GetEffectiveParent()) p->Update();
  if (entity_c* t = GetEffectiveTarget()) t->Update();
  UpdateTransform();
}

// Expects the matrices of the effective parent and target to be current, as Update arranges; a
// direct caller must see to that order itself.
void entity_c::UpdateTransform() {
  if (FrozenRuleApplies()) return;
  entity_c* effective_parent = GetEffectiveParent();
  if (entity_c* t = GetEffectiveTarget()) {
    const matrix4x3_c& tm = t->GetMatrix();
    vector3_c point = tm.GetTranslation();
    // Position and rotation are relative to the parent, so the target's world point is brought
    // into the parent's space first. With an unturned, unscaled parent at (10,0,0), a target at
    // (10,0,5) becomes (0,0,5).
    if (effective_parent) point = point * effective_parent->GetInverseMatrix();
    euler_c direction(point - position);
    if (flags & k_entity_target_heading) rotation.heading = direction.heading;
    if (flags & k_entity_target_pitch) rotation.pitch = direction.pitch;
  }
  // Limits come after aiming, so they also bound the angles that point at the target. The clamped
  // angle is written back to the field.
  if (flags & k_entity_limit_heading)
    rotation.heading = Clamp(rotation.heading, minimum_angles.heading, maximum_angles.heading);
  if (flags & k_entity_limit_pitch) rotation.pitch = Clamp(rotation.pitch, minimum_angles.pitch, maximum_angles.pitch);
  if (flags & k_entity_limit_bank) rotation.bank = Clamp(rotation.bank, minimum_angles.bank, maximum_angles.bank);

  if (motion_controller) {
    // The controller's matrix is not described by the key, so the first update after the
    // controller is gone must not match an older key.
    transform_keyed_ = false;
    bool unit = false, uniform = false;
    motion_controller->GetTransform(matrix, unit, uniform);
    SetEntityFlag(k_entity_unit_scale, unit);
    SetEntityFlag(k_entity_uniform_scale, uniform);
  } else {
    if (transform_keyed_) {
      // Taken after aiming and clamping, so their results are compared through the rotation. An
      // early return leaves the stamp alone, and the children's keys go on matching.
      const transform_key_t key = TransformKey(effective_parent);
      if (SameButPosition(key)) {
        if (!SameBytes<sizeof(vector3_c)>(&key.position, &transform_key_.position)) Move(effective_parent);
        return;
      }
    }
    // Negative factors count as zero in the matrix, while the scale field keeps its value.
    vector3_c s(scale.x <= 0.0f ? 0.0f : scale.x, scale.y <= 0.0f ? 0.0f : scale.y, scale.z <= 0.0f ? 0.0f : scale.z);
    matrix4x3_c m, step;
    m.MakeScale(s);
    if (flags & k_entity_pivot_position) {
      step.MakeTranslation(pivot_position.Negated());
      // The left operand acts first on a point, so the pivot is subtracted before scaling: pivot
      // (1,0,0) with scale 2 leaves (-2,0,0) in the translation row.
      m = step * m;
    }
    // While the quaternion is in use, the Euler angles, and with them aiming and limits, have no
    // effect on the matrix.
    if (flags & k_entity_quaternion)
      m = m * matrix4x3_c(quaternion);
    else
      m = m * RotationMatrix();
    if (flags & k_entity_pivot_rotation) m = m * matrix4x3_c(pivot_rotation);
    // Saved before the position enters, as the starting point from which Move can redo the rest.
    unmoved_row_ = vector3_c(m.m[3][0], m.m[3][1], m.m[3][2]);
    step.MakeTranslation(position);
    m = m * step;
    if (effective_parent) m = m * effective_parent->GetMatrix();
    matrix = m;
    // The flags describe the whole chain, not the product: a scale of 0.5 under a parent of 2 does
    // not count as unit scale and takes the general inverse below.
    bool parent_unit = !effective_parent || effective_parent->HasUnitScale();
    bool parent_uniform = !effective_parent || effective_parent->HasUniformScale();
    SetEntityFlag(k_entity_unit_scale, parent_unit && scale.x == 1.0f && scale.y == 1.0f && scale.z == 1.0f);
    SetEntityFlag(k_entity_uniform_scale, parent_uniform && scale.x == scale.y && scale.y == scale.z);
  }

  // Without scaling the 3x3 part is a pure rotation whose inverse is its transpose, which spares
  // the general inversion. This also relies on the flags a motion controller reported.
  if (HasUnitScale() && HasUniformScale()) {
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) inverse_matrix.m[i][j] = matrix.m[j][i];
    // Must follow the loop above, since it reads the inverse's 3x3 part.
    SetRigidInverseTranslation();
    inverse_normal_matrix = Part3x3(inverse_matrix);
    normal_matrix = Part3x3(matrix);
  } else {
    inverse_matrix.SetInverse(matrix);
    // Normals need the transposed inverse to stay perpendicular under uneven scaling; its own
    // inverse is the plain transpose of the matrix.
    inverse_normal_matrix.SetTranspose(Part3x3(matrix));
    normal_matrix.SetTranspose(Part3x3(inverse_matrix));
  }
  // Changes the children's keys, so they rebuild too. With a motion controller this happens at
  // each update that is not frozen.
  transform_stamp_ = NextTransformStamp();
  if (!motion_controller) {
    // Made again because the scale flags set above are part of it. Setting scale 2 on default
    // flags turns 0x600C into 0x400C; the earlier key would miss on the next update.
    transform_key_ = TransformKey(effective_parent);
    transform_keyed_ = true;
  }
}

// Bytes are compared, so 0.0 and -0.0 count as different, which costs at most a needless rebuild.
bool entity_c::SameButPosition(const transform_key_t& _key) const {
  static_assert(offsetof(transform_key_t, position) + sizeof(vector3_c) == sizeof(transform_key_t),
                "the position ends the key");
  return SameBytes<offsetof(transform_key_t, position)>(&_key, &transform_key_);
}

void entity_c::Move(const entity_c* _parent) {
  // Every row of a product by a translation, or by the same parent matrix, is made from the same row of the left
  // operand alone; the rows 0-2 of the made matrix stay as they are, and the translation row of a product is that
  // row taken as a point through the right operand, in the same sums: the row the rotation left, through the step
  // to the position, then through the parent.
  matrix4x3_c step;
  step.MakeTranslation(position);
  // For example, a saved row of (-2,0,0) and a position of (5,0,0) give (3,0,0) before the parent
  // is applied.
  vector3_c row = unmoved_row_ * step;
  if (_parent) row = row * _parent->GetMatrix();
  matrix.m[3][0] = row.x;
  matrix.m[3][1] = row.y;
  matrix.m[3][2] = row.z;
  // The 3x3 parts of the inverse and of the normal matrices depend on the 3x3 part alone.
  if (HasUnitScale() && HasUniformScale())
    SetRigidInverseTranslation();
  else
    inverse_matrix.SetInverse(matrix);
  transform_stamp_ = NextTransformStamp();
  // The rest of the key was just found equal, so only its end needs storing.
  transform_key_.position = position;
}

// The inverse must take the entity's world origin back to zero, so the negated translation is
// turned by the inverse rotation. Unturned at (3,0,0), this gives (-3,0,0).
void entity_c::SetRigidInverseTranslation() {
  vector3_c t(-matrix.m[3][0], -matrix.m[3][1], -matrix.m[3][2]);
  vector3_c it = t * Part3x3(inverse_matrix);
  inverse_matrix.m[3][0] = it.x;
  inverse_matrix.m[3][1] = it.y;
  inverse_matrix.m[3][2] = it.z;
}

// The angle limits are left out because they have already acted on the rotation. The zero word
// brings the size to 16 + 76 + 12 = 104 bytes, a multiple of the eight-byte alignment, so no
// padding is needed.
entity_c::transform_key_t entity_c::TransformKey(const entity_c* _parent) const {
  static_assert(sizeof(transform_key_t) == 2 * sizeof(uint64_t) + 19 * sizeof(float) + 3 * sizeof(uint32_t),
                "keys compare as bytes");
  transform_key_t key;
  key.parent = _parent;
  key.parent_stamp = _parent ? _parent->transform_stamp_ : 0;
  key.position = position;
  key.scale = scale;
  key.pivot_position = pivot_position;
  key.rotation = rotation;
  key.pivot_rotation = pivot_rotation;
  key.quaternion = quaternion;
  key.flags = flags;
  // Asked apart from the stamp because the scale queries are virtual and their answers enter this
  // entity's own scale flags.
  key.parent_scale_flags = _parent ? (_parent->HasUnitScale() ? k_entity_unit_scale : 0u) |
                                         (_parent->HasUniformScale() ? k_entity_uniform_scale : 0u)
                                   : 0u;
  key.zero = 0;
  return key;
}

const matrix4x3_c& entity_c::RotationMatrix() {
  // Compared bit for bit: the matrix depends on nothing else, and NaN angles must not count as a change each time.
  if (!rotation_cached_ || !SameBytes<sizeof(euler_c)>(&rotation_key_, &rotation)) {
    rotation_key_ = rotation;
    rotation_matrix_ = matrix4x3_c(rotation);
    rotation_cached_ = true;
  }
  return rotation_matrix_;
}

uint32_t entity_c::GetClassCrc() const {
  const char* name = GetClassName();
  return Crc32(static_cast<uint32_t>(std::strlen(name)), name);
}

void entity_c::SetEntityFlag(uint32_t _mask, bool _on) {
  if (_on)
    flags |= _mask;
  else
    flags &= ~_mask;
}

void entity_c::SetRotation(const euler_c& _rotation) {
  rotation = _rotation;
  flags &= ~k_entity_quaternion;
}

// The flag follows the value, so a zero pivot spares the update a matrix product.
void entity_c::SetPivotPosition(const vector3_c& _pivot) {
  pivot_position = _pivot;
  SetEntityFlag(k_entity_pivot_position, !(_pivot.x == 0.0f && _pivot.y == 0.0f && _pivot.z == 0.0f));
}

void entity_c::SetPivotRotation(const euler_c& _pivot) {
  pivot_rotation = _pivot;
  SetEntityFlag(k_entity_pivot_rotation, !(_pivot.heading == 0.0f && _pivot.pitch == 0.0f && _pivot.bank == 0.0f));
}

// One bounded end is enough: limits of -FLT_MAX and 0.5 switch the flag on. Clamping itself waits
// for the next update.
void entity_c::SetLimitFlag(uint32_t _bit, float _min, float _max) { SetEntityFlag(_bit, !LimitsOpen(_min, _max)); }

void entity_c::SetHeadingLimits(float _min, float _max) {
  minimum_angles.heading = _min;
  maximum_angles.heading = _max;
  SetLimitFlag(k_entity_limit_heading, _min, _max);
}

void entity_c::SetPitchLimits(float _min, float _max) {
  minimum_angles.pitch = _min;
  maximum_angles.pitch = _max;
  SetLimitFlag(k_entity_limit_pitch, _min, _max);
}

void entity_c::SetBankLimits(float _min, float _max) {
  minimum_angles.bank = _min;
  maximum_angles.bank = _max;
  SetLimitFlag(k_entity_limit_bank, _min, _max);
}

void entity_c::SetLimits(const euler_c& _min, const euler_c& _max) {
  SetHeadingLimits(_min.heading, _max.heading);
  SetPitchLimits(_min.pitch, _max.pitch);
  SetBankLimits(_min.bank, _max.bank);
}

// Target and path exclude each other for each angle. Switching one on clears the other, while
// false clears only its own bit: path bits 0x30 with (true, false) become 0x24, heading by target
// and pitch by path.
void entity_c::SetTargetAlignment(bool _heading, bool _pitch) {
  if (_heading) flags &= ~k_entity_path_heading;
  if (_pitch) flags &= ~k_entity_path_pitch;
  SetEntityFlag(k_entity_target_heading, _heading);
  SetEntityFlag(k_entity_target_pitch, _pitch);
}

void entity_c::SetPathAlignment(bool _heading, bool _pitch) {
  if (_heading) flags &= ~k_entity_target_heading;
  if (_pitch) flags &= ~k_entity_target_pitch;
  SetEntityFlag(k_entity_path_heading, _heading);
  SetEntityFlag(k_entity_path_pitch, _pitch);
}

// Walks depth first from the candidate and refuses it if this entity turns up: when B targets A, A
// cannot take B as parent. Without an owner no link is accepted.
bool entity_c::AcceptsLink(const entity_c* _candidate) const {
  if (!_candidate || _candidate == this || !owner || owner != _candidate->owner) return false;
  // Update follows parents, targets and nested owners; a link that leads back here would recurse without end.
  std::vector<const entity_c*> pending{_candidate};
  std::vector<const entity_c*> seen;
  while (!pending.empty()) {
    const entity_c* e = pending.back();
    pending.pop_back();
    if (e == this) return false;
    // Two routes may meet at one entity, which needs expanding only once.
    if (std::find(seen.begin(), seen.end(), e) != seen.end()) continue;
    seen.push_back(e);
    // The raw target is followed even while target alignment is off, so switching it on later
    // cannot close a loop.
    for (const entity_c* next : {static_cast<const entity_c*>(e->parent), static_cast<const entity_c*>(e->target),
                                 static_cast<const entity_c*>(e->GetEffectiveParent())})
      if (next) pending.push_back(next);
  }
  return true;
}

// A refused parent counts as null and therefore detaches the present one. The position is not
// converted, so the same numbers are read relative to the new parent from the next update on.
void entity_c::SetParent(entity_c* _parent) {
  if (!AcceptsLink(_parent)) _parent = nullptr;
  if (_parent == parent) return;
  if (parent) RemoveChild(parent->children, this);
  parent = _parent;
  if (parent) parent->children.push_back(this);
  if (owner) owner->ChildChanged();
}

void entity_c::SetTarget(entity_c* _target) {
  if (!AcceptsLink(_target)) _target = nullptr;
  if (_target == target) return;
  target = _target;
  // Stays set when the target changes later, as the flag records that a link once existed.
  if (target) target->targeted_ = true;
  if (owner) owner->ChildChanged();
}

motion_controller_c* entity_c::SetMotionController(motion_controller_c* _controller) {
  // Checked before the old controller is touched, so passing the one already attached returns null
  // and leaves it in place.
  if (!_controller || _controller->entity) return nullptr;
  if (motion_controller_c* previous = DetachMotionController()) delete previous;
  motion_controller = _controller;
  _controller->BindPosition(&position);
  _controller->BindRotation(&rotation);
  _controller->BindScale(&scale);
  _controller->entity = this;
  return _controller;
}

motion_controller_c* entity_c::DetachMotionController() {
  motion_controller_c* c = motion_controller;
  motion_controller = nullptr;
  if (c) c->entity = nullptr;
  return c;
}

float* entity_c::ChannelFieldOf(channel_animation_c& _object, uint32_t _index) {
  entity_c* entity = dynamic_cast<entity_c*>(&_object);
  return entity ? entity->GetChannelField(_index) : nullptr;
}

// Each group of three ids covers one field, so 22 is the pitch. Writing through the pointer
// bypasses SetRotation and leaves the quaternion flag as it was.
float* entity_c::GetChannelField(uint32_t _index) {
  switch (_index) {
    case 18:
      return &position.x;
    case 19:
      return &position.y;
    case 20:
      return &position.z;
    case 21:
      return &rotation.heading;
    case 22:
      return &rotation.pitch;
    case 23:
      return &rotation.bank;
    case 24:
      return &scale.x;
    case 25:
      return &scale.y;
    case 26:
      return &scale.z;
    default:
      return nullptr;
  }
}
