// A named, animated, transformable scene node: position, rotation and scale with a pivot, angle limits, a parent,
// a target to look at, alignment along its own animated path and an optional motion controller, with the derived
// world matrices every drawing, picking and collision operation reads.
#pragma once

#include <cstdint>
#include <vector>

#include "core/euler.h"
#include "core/matrix.h"
#include "core/quaternion.h"
#include "core/vector.h"
#include "z3k/channel_animation.h"

class ifs_file_c;
class motion_controller_c;
class ofs_file_c;

// Entity flag bits.
enum entity_flag_e : uint32_t {
  k_entity_pivot_position = 0x0001,
  k_entity_pivot_rotation = 0x0002,
  k_entity_target_heading = 0x0004,
  k_entity_target_pitch = 0x0008,
  k_entity_path_heading = 0x0010,
  k_entity_path_pitch = 0x0020,
  k_entity_limit_heading = 0x0100,
  k_entity_limit_pitch = 0x0200,
  k_entity_limit_bank = 0x0400,
  k_entity_quaternion = 0x0800,
  k_entity_frozen = 0x1000,
  k_entity_unit_scale = 0x2000,
  k_entity_uniform_scale = 0x4000,
  k_entity_default_flags = 0x600C,
};

// Channel ids of the entity's own fields.
enum entity_channel_e : uint32_t {
  k_channel_position_x = 18,
  k_channel_rotation_heading = 21,
  k_channel_scale_x = 24,
};

class entity_c : public channel_animation_c, public name_c {
 public:
  explicit entity_c(const string_c& _name = string_c());
  // Owner, parent and target of the copy are null and its child list is empty; a motion controller is cloned.
  entity_c(const entity_c& _other);
  entity_c& operator=(const entity_c&) = delete;
  ~entity_c() override;

  float Animate(float _time) override;

  // Called on the owner when a parent or target link of one of its entities changes.
  virtual void ChildChanged();
  virtual void UpdateTransform();
  virtual const matrix4x3_c& GetMatrix() const { return matrix; }
  virtual const matrix3x3_c& GetNormalMatrix() const { return normal_matrix; }
  virtual bool HasUnitScale() const { return (flags & k_entity_unit_scale) != 0; }
  virtual bool HasUniformScale() const { return (flags & k_entity_uniform_scale) != 0; }
  virtual const matrix4x3_c& GetInverseMatrix() const { return inverse_matrix; }
  virtual const matrix3x3_c& GetInverseNormalMatrix() const { return inverse_normal_matrix; }

  // The class name the class CRC is formed from; every class below overrides it with its own name.
  virtual const char* GetClassName() const { return "entity_c"; }
  // CRC-32 of the class name.
  uint32_t GetClassCrc() const;

  // Brings the matrices up to date, effective parent and target first.
  void Update();
  // Asks for the lines that UpdateTransform reads and writes, ahead of it.
  void PrefetchTransform() const;

  // The entity that holds this one (an aggregate, or the geometry object of a bone); set by the holder.
  entity_c* GetAggregate() const { return owner; }
  void SetAggregate(entity_c* _owner) { owner = _owner; }

  uint32_t GetEntityFlags(uint32_t _mask) const { return flags & _mask; }
  void SetEntityFlag(uint32_t _mask, bool _on);
  bool IsFrozen() const { return (flags & k_entity_frozen) != 0; }

  const vector3_c& GetPosition() const { return position; }
  void SetPosition(const vector3_c& _position) { position = _position; }
  const euler_c& GetRotation() const { return rotation; }
  // Stores the Euler rotation and makes it the one in use.
  void SetRotation(const euler_c& _rotation);
  const quaternion_c& GetQuaternion() const { return quaternion; }
  // Stores the quaternion; flag 0x800 decides whether it is used.
  void SetQuaternion(const quaternion_c& _q) { quaternion = _q; }
  const vector3_c& GetScale() const { return scale; }
  void SetScale(const vector3_c& _scale) { scale = _scale; }

  const vector3_c& GetPivotPosition() const { return pivot_position; }
  void SetPivotPosition(const vector3_c& _pivot);
  const euler_c& GetPivotRotation() const { return pivot_rotation; }
  void SetPivotRotation(const euler_c& _pivot);

  const euler_c& GetMinimumAngles() const { return minimum_angles; }
  const euler_c& GetMaximumAngles() const { return maximum_angles; }
  void SetHeadingLimits(float _min, float _max);
  void SetPitchLimits(float _min, float _max);
  void SetBankLimits(float _min, float _max);
  void SetLimits(const euler_c& _min, const euler_c& _max);

  void SetTargetAlignment(bool _heading, bool _pitch);
  void SetPathAlignment(bool _heading, bool _pitch);
  float GetPathLookAhead() const { return path_look_ahead; }
  void SetPathLookAhead(float _seconds) { path_look_ahead = _seconds; }

  entity_c* GetParent() const { return parent; }
  entity_c* GetTarget() const { return target; }
  const std::vector<entity_c*>& GetChildren() const { return children; }
  // Accepted only for another entity of the same owner that does not lead back to this one through parents and
  // targets; anything else counts as null.
  void SetParent(entity_c* _parent);
  void SetTarget(entity_c* _target);
  // Whether an entity ever took this one for its target (its links then need looking for when it leaves).
  bool WasTargeted() const { return targeted_; }

  motion_controller_c* GetMotionController() const { return motion_controller; }
  // Takes ownership; null when _controller is null or already attached to an entity.
  motion_controller_c* SetMotionController(motion_controller_c* _controller);
  // Gives the controller back to the caller, unattached.
  motion_controller_c* DetachMotionController();

  // The field of one of the entity's channel ids (18-26), else null.
  float* GetChannelField(uint32_t _index);
  // The channel table's resolver for this class's range, registered by Z3kStartup; null for objects of another class.
  static float* ChannelFieldOf(channel_animation_c& _object, uint32_t _index);

 protected:
  // The entity body of the scene files reads and writes the stored fields directly.
  friend void SaveEntityBody(ofs_file_c& _file, const entity_c& _entity);
  friend void LoadEntityBody(ifs_file_c& _file, entity_c& _entity);

  // Parent when set, else an owner that is itself held by another (a nested aggregate), else null.
  entity_c* GetEffectiveParent() const;
  // The target while target alignment of heading or pitch is on, else null.
  entity_c* GetEffectiveTarget() const;
  bool FrozenRuleApplies() const;
  bool AcceptsLink(const entity_c* _candidate) const;
  void SetLimitFlag(uint32_t _bit, float _min, float _max);
  // matrix4x3_c(rotation), worked out again only when the angles changed.
  const matrix4x3_c& RotationMatrix();

  // Members in the order of the per-frame walks: the update reads the links, the flags, the inputs and the key,
  // drawing the matrices; together they take few cache lines.
  entity_c* owner = nullptr;
  entity_c* parent = nullptr;
  entity_c* target = nullptr;
  motion_controller_c* motion_controller = nullptr;
  uint32_t flags = k_entity_default_flags;
  vector3_c position{0.0f, 0.0f, 0.0f};
  euler_c rotation;
  vector3_c scale{1.0f, 1.0f, 1.0f};
  vector3_c pivot_position{0.0f, 0.0f, 0.0f};
  euler_c pivot_rotation;
  quaternion_c quaternion{1.0f, 0.0f, 0.0f, 0.0f};

 private:
  // Everything the matrices and scale flags are made of without a motion controller: equal keys make equal
  // matrices, so an update with the key of the last one keeps them. The parent's part is its stamp.
  struct transform_key_t {
    const entity_c* parent;
    uint64_t parent_stamp;
    vector3_c scale, pivot_position;
    euler_c rotation, pivot_rotation;
    quaternion_c quaternion;
    uint32_t flags;
    uint32_t parent_scale_flags;
    uint32_t zero;  // no padding, so that keys compare as bytes
    // Last: a move changes the key's end alone.
    vector3_c position;
  };
  transform_key_t TransformKey(const entity_c* _parent) const;
  // True when _key equals the last update's key, the position apart.
  bool SameButPosition(const transform_key_t& _key) const;
  // The update of an entity that only moved: the translation rows alone are made again, bit for bit as the full
  // update makes them.
  void Move(const entity_c* _parent);
  // The rigid inverse's translation from the matrix's translation and the inverse's 3x3 part.
  void SetRigidInverseTranslation();

  bool transform_keyed_ = false;
  // Changes each time the matrices are made again.
  uint64_t transform_stamp_ = 0;
  transform_key_t transform_key_;
  // The translation row of the matrix before the move by the position (the pivot's, turned and scaled).
  vector3_c unmoved_row_{0.0f, 0.0f, 0.0f};

 protected:
  matrix4x3_c matrix;
  matrix3x3_c normal_matrix;
  matrix4x3_c inverse_matrix;
  matrix3x3_c inverse_normal_matrix;
  euler_c minimum_angles;
  euler_c maximum_angles;
  float path_look_ahead = 0.0f;
  std::vector<entity_c*> children;

 private:
  // The angles the rotation matrix was made of: the sines are the dearest part of an update, and most entities
  // keep their angles from frame to frame.
  euler_c rotation_key_;
  bool rotation_cached_ = false;
  // Some entity once took this one for its target: who leaves an aggregate looks for such links only then.
  bool targeted_ = false;
  matrix4x3_c rotation_matrix_;
};
