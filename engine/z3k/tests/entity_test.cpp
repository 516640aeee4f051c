/*
 * Checks how an entity turns its position, rotation, scale, pivots, links and controllers into
 * matrices and flags. Setters change the inputs and some flags at once, UpdateTransform rebuilds
 * the matrices from them, Update also brings linked entities up to date, and Animate runs the
 * controllers that write into the input fields. Expected values come from a Python model compared
 * within a tolerance, from a fresh entity with the same inputs compared bit for bit, or from small
 * cases worked by hand. An entity takes over the controllers bound to it, so those are made with
 * new, while channels that never get bound live on the stack.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/matrix.h"
#include "field_range.h"
#include "support.h"
#include "z3k/channel_controller.h"
#include "z3k/crc32.h"
#include "z3k/entity.h"
#include "z3k/motion_controller.h"

namespace entity_test {

// Drives its field with slope * time; its initial value is -1.
class ramp_c : public channel_controller_c {
 public:
  explicit ramp_c(float _slope = 1.0f) : channel_controller_c("ramp"), slope(_slope) {}
  // Copy construction carries the slope over, so a cloned channel produces the same values as its
  // source.
  channel_controller_c* Clone() const override { return new ramp_c(*this); }
  // With a positive slope and a time of zero or more, Evaluate cannot give -1, so finding -1 in a
  // field proves that a reset wrote it.
  void GetInitialValue(float* _field) override { *_field = -1.0f; }
  void Evaluate(float* _field, float _time) override { *_field = slope * _time; }
  float slope;
};

// Counts the link changes reported to it as an owner.
class holder_c : public entity_c {
 public:
  holder_c() : entity_c("holder") {}
  // Tests compare the running count, which shows both that a real link change is reported and that
  // a call changing nothing is not.
  void ChildChanged() override { ++changes; }
  int changes = 0;
};

// Hands out a fixed matrix; counts how often it is animated.
class fixed_motion_c : public motion_controller_c {
 public:
  // The two flags are reported just as given and are not worked out from the matrix. The matrix
  // has 2 instead of 1 in its first element when not unit, and a translation of 5 along x, so its
  // inverse is easy to work out by hand.
  fixed_motion_c(bool _unit, bool _uniform) : unit(_unit), uniform(_uniform) {
    m.SetIdentity();
    m.m[0][0] = _unit ? 1.0f : 2.0f;
    m.m[3][0] = 5.0f;
  }
  // Builds a new controller instead of copying this one, so the clone starts with an empty bound
  // list. The copy test relies on that to show that no Bind call was made on the clone.
  motion_controller_c* Clone() const override { return new fixed_motion_c(unit, uniform); }
  void Save(ofs_file_c&) const override {}
  // The three Bind methods share one list, so the order of the calls is recorded too: position is
  // expected at index 0 and scale at index 2.
  void BindPosition(vector3_c* _p) override { bound.push_back(_p); }
  void BindRotation(euler_c* _r) override { bound.push_back(_r); }
  void BindScale(vector3_c* _s) override { bound.push_back(_s); }
  void Animate(float _time) override { last_time = _time; }
  void GetTransform(matrix4x3_c& _m, bool& _unit, bool& _uniform) override {
    _m = m;
    _unit = unit;
    _uniform = uniform;
  }
  matrix4x3_c m;
  bool unit, uniform;
  std::vector<void*> bound;
  // Stays at -1 until Animate is called, then holds the time received, which is the entity's local
  // time after its offset.
  float last_time = -1.0f;
};

bool IsIdentity(const matrix4x3_c& _m) {
  matrix4x3_c id;
  id.SetIdentity();
  return _m == id;
}

// Every element within 1e-5 of the largest element's size.
::testing::AssertionResult Close(const float* _got, const double* _want, int _n, const char* _what) {
  // Starting at 1 keeps the tolerance from shrinking below 1e-5 for small matrices. If the largest
  // expected element is 2000, each element may be off by 0.02.
  double scale = 1.0;
  for (int i = 0; i < _n; ++i) scale = std::max(scale, std::fabs(_want[i]));
  for (int i = 0; i < _n; ++i) {
    // Written as a negated <= so that a NaN fails: comparisons with NaN are false, and a plain >
    // would let it pass.
    if (!(std::fabs(_got[i] - _want[i]) <= 1e-5 * scale))
      return ::testing::AssertionFailure() << _what << " element " << i << ": " << _got[i] << ", model " << _want[i];
  }
  return ::testing::AssertionSuccess();
}

TEST(Entity, TransformsAgreeWithTheModel) {
  // A case is 64 doubles: 20 inputs, then 44 results. The results are the matrix (0 to 11), normal
  // matrix (12 to 20), inverse (21 to 32), inverse normal matrix (33 to 41), flags (42) and a
  // switch for two of the comparisons (43). The script must write the same layout.
  const int count = 1000, stride = 64;
  std::string path = test_support::ScratchDir() + "/entities.bin";
  ASSERT_EQ(
      test_support::RunPython(std::string(Z3K_TEST_DIR) + "/entity_model.py", {path, std::to_string(count), "11"}), 0);
  std::vector<uint8_t> bytes = test_support::ReadBytes(path);
  // 1000 cases of 64 doubles make 512000 bytes. A short file has to stop the test here, because
  // the loop below indexes without further checks.
  ASSERT_EQ(bytes.size(), size_t(count) * stride * 8);
  std::vector<double> all(bytes.size() / 8);
  // Copying the bytes into doubles avoids reading a byte buffer through a double pointer, which
  // would break aliasing and alignment rules.
  std::memcpy(all.data(), bytes.data(), bytes.size());

  int rigid = 0;
  for (int i = 0; i < count; ++i) {
    const double* c = &all[size_t(i) * stride];
    auto v = [&](int k) { return vector3_c(float(c[k]), float(c[k + 1]), float(c[k + 2])); };
    entity_c e("e");
    e.SetPosition(v(0));
    e.SetRotation(euler_c(float(c[3]), float(c[4]), float(c[5])));
    e.SetQuaternion(quaternion_c(float(c[7]), float(c[8]), float(c[9]), float(c[10])));
    // Must come after SetRotation, which clears this flag. Setting the quaternion alone does not
    // switch the entity over to it.
    if (c[6] != 0) e.SetEntityFlag(k_entity_quaternion, true);
    e.SetScale(v(11));
    e.SetPivotPosition(v(14));
    e.SetPivotRotation(euler_c(float(c[17]), float(c[18]), float(c[19])));
    e.UpdateTransform();

    const double* r = c + 20;
    // A double holds any 32-bit integer exactly, so the flags survive the trip through the file
    // and can be compared for equality.
    ASSERT_EQ(e.GetEntityFlags(0xFFFFFFFF), uint32_t(r[42])) << "case " << i;
    ASSERT_TRUE(Close(&e.GetMatrix().m[0][0], r, 12, "matrix")) << "case " << i;
    ASSERT_TRUE(Close(&e.GetInverseNormalMatrix().m[0][0], r + 33, 9, "inverse normal matrix")) << "case " << i;
    // The normal matrix and the inverse are compared only where the model marks them as
    // comparable; the other two matrices are checked in each case.
    if (r[43] != 0) {
      ASSERT_TRUE(Close(&e.GetNormalMatrix().m[0][0], r + 12, 9, "normal matrix")) << "case " << i;
      ASSERT_TRUE(Close(&e.GetInverseMatrix().m[0][0], r + 21, 12, "inverse matrix")) << "case " << i;
    }
    rigid += e.HasUnitScale() && e.HasUniformScale();
  }
  // Requires that more than 100 of the 1000 cases end with both scale flags set, so that the run
  // cannot pass while hardly touching unit scale.
  EXPECT_GT(rigid, count / 10);
}

// One entity updated through a run of angles, set or written through its channel fields, gives each time the matrices
// of a fresh entity with those angles, to the bit.
TEST(Entity, RepeatedUpdatesFollowEveryChangeOfTheAngles) {
  const float nan = std::nanf("");
  // The sequence aims at reuse of earlier work. It repeats angles, changes one by only 1e-30, goes
  // from 0 to -0, which compare equal but differ in bits, repeats a NaN, which never equals
  // itself, and ends on the angles it began with.
  const euler_c k_angles[] = {{0.5f, 0.4f, 0}, {0.5f, 0.4f, 0}, {0.5f, 0.4f, 1e-30f}, {0, 0, 0},      {-0.0f, 0, 0},
                              {nan, 0.1f, 0},  {nan, 0.1f, 0},  {3.0f, -2.0f, 1.0f},  {0.5f, 0.4f, 0}};
  // Compares bytes, not values: 0 and -0 count as different, and NaNs with the same bits count as
  // equal, where == would say the opposite in both cases.
  const auto same = [](const entity_c& _a, const entity_c& _b) {
    return std::memcmp(&_a.GetMatrix(), &_b.GetMatrix(), sizeof(matrix4x3_c)) == 0 &&
           std::memcmp(&_a.GetInverseMatrix(), &_b.GetInverseMatrix(), sizeof(matrix4x3_c)) == 0 &&
           std::memcmp(&_a.GetNormalMatrix(), &_b.GetNormalMatrix(), sizeof(matrix3x3_c)) == 0;
  };
  for (bool through_fields : {false, true}) {
    // This entity lives through the whole list and so carries state from one update to the next,
    // while the one it is compared with is new at each step.
    entity_c e("e");
    e.SetPosition(vector3_c(1, 2, 3));
    for (const euler_c& a : k_angles) {
      // Writing through the field pointers bypasses SetRotation, so UpdateTransform has to notice
      // the change by itself. Pitch and bank have the two ids after heading.
      if (through_fields) {
        *e.GetChannelField(k_channel_rotation_heading) = a.heading;
        *e.GetChannelField(k_channel_rotation_heading + 1) = a.pitch;
        *e.GetChannelField(k_channel_rotation_heading + 2) = a.bank;
      } else {
        e.SetRotation(a);
      }
      e.UpdateTransform();
      entity_c fresh("fresh");
      fresh.SetPosition(vector3_c(1, 2, 3));
      fresh.SetRotation(a);
      fresh.UpdateTransform();
      EXPECT_TRUE(same(e, fresh)) << a.heading << " " << a.pitch << " " << a.bank << " fields " << through_fields;
      // A copy keeps the matrices and makes the same ones on its next update.
      entity_c copy(e);
      copy.UpdateTransform();
      EXPECT_TRUE(same(copy, fresh)) << a.heading << " " << a.pitch << " " << a.bank;
    }
  }
}

TEST(Entity, DefaultsAndTheIdentityUpdate) {
  entity_c e("e");
  // 0x6000 is the unit and uniform scale bits. 0x0C is alignment to a target, so linking a target
  // turns an entity without a call to SetTargetAlignment.
  EXPECT_EQ(e.GetEntityFlags(0xFFFFFFFF), 0x600Cu);
  EXPECT_TRUE(IsIdentity(e.GetMatrix()));
  EXPECT_TRUE(IsIdentity(e.GetInverseMatrix()));
  // A bound of -FLT_MAX or FLT_MAX means no limit on that side.
  EXPECT_EQ(e.GetMinimumAngles().heading, -FLT_MAX);
  EXPECT_EQ(e.GetMaximumAngles().bank, FLT_MAX);
  EXPECT_EQ(e.GetQuaternion().w, 1.0f);
  e.UpdateTransform();
  EXPECT_EQ(e.GetEntityFlags(0xFFFFFFFF), 0x600Cu);
  EXPECT_TRUE(IsIdentity(e.GetMatrix()));
  EXPECT_TRUE(IsIdentity(e.GetInverseMatrix()));
  // 8 is the length of the name, without its terminating zero.
  EXPECT_EQ(e.GetClassCrc(), Crc32(8, "entity_c"));
}

TEST(Entity, FlagSetters) {
  entity_c e("e");
  // One component other than zero is enough to set the flag, and going back to all zeros clears
  // it, so the flag follows the value.
  e.SetPivotPosition(vector3_c(0, 0, 0.5f));
  EXPECT_TRUE(e.GetEntityFlags(k_entity_pivot_position));
  e.SetPivotPosition(vector3_c(0, 0, 0));
  EXPECT_FALSE(e.GetEntityFlags(k_entity_pivot_position));
  e.SetPivotRotation(euler_c(0, 0.1f, 0));
  EXPECT_TRUE(e.GetEntityFlags(k_entity_pivot_rotation));

  e.SetHeadingLimits(-FLT_MAX, FLT_MAX);
  EXPECT_FALSE(e.GetEntityFlags(k_entity_limit_heading));
  // One finite bound is enough to limit an angle: heading has a minimum of -1 and bank a maximum
  // of 2, while pitch is open on both sides and its bit stays clear.
  e.SetLimits(euler_c(-1, -FLT_MAX, -FLT_MAX), euler_c(FLT_MAX, FLT_MAX, 2));
  EXPECT_EQ(e.GetEntityFlags(0x700), uint32_t(k_entity_limit_heading | k_entity_limit_bank));

  // Path and target alignment exclude each other per angle. Here the path bits 0x30 replace the
  // default 0x0C.
  e.SetPathAlignment(true, true);
  EXPECT_EQ(e.GetEntityFlags(0x3C), 0x30u);
  // The false for pitch does not clear its path bit: 0x30 loses 0x10 and gains 0x04, which gives
  // 0x24.
  e.SetTargetAlignment(true, false);
  EXPECT_EQ(e.GetEntityFlags(0x3C), 0x24u);  // heading now to the target, pitch still along the path

  e.SetEntityFlag(k_entity_quaternion, true);
  // Setting angles makes them the source of the rotation again, so callers who want the quaternion
  // must set the flag afterwards.
  e.SetRotation(euler_c(1, 0, 0));
  EXPECT_FALSE(e.GetEntityFlags(k_entity_quaternion));
}

TEST(Entity, LimitsAndScaleFlags) {
  // The last two cases have the minimum above the maximum, and they show that the maximum is
  // applied last: a heading of 0 is raised to 1, then cut to -1.
  struct case_t {
    float min, max, heading, want;
  } limits[] = {{-1, 1, 2, 1}, {-1, 1, -3, -1}, {-1, 1, 0.5f, 0.5f}, {1, -1, 0, -1}, {1, -1, 5, -1}};
  for (const case_t& c : limits) {
    entity_c e("e");
    e.SetHeadingLimits(c.min, c.max);
    e.SetRotation(euler_c(c.heading, 0, 0));
    e.UpdateTransform();
    // The limited heading is written back into the rotation itself, so the value given to
    // SetRotation is lost after the update.
    EXPECT_EQ(e.GetRotation().heading, c.want) << c.min << " " << c.max << " " << c.heading;
  }

  // Equal factors set only the uniform bit 0x4000, uneven ones set neither, and all ones add the
  // unit bit 0x2000.
  struct scale_t {
    vector3_c scale;
    uint32_t want;
  } scales[] = {{{2, 2, 2}, 0x4000}, {{1, 2, 1}, 0}, {{1, 1, 1}, 0x6000}};
  for (const scale_t& s : scales) {
    entity_c e("e");
    e.SetScale(s.scale);
    e.UpdateTransform();
    EXPECT_EQ(e.GetEntityFlags(0x6000), s.want) << s.scale.y;
  }
  entity_c e("e");
  // A negative scale is treated as 0 and does not mirror, so the x axis collapses while y keeps
  // its 1.
  e.SetScale(vector3_c(-1, 1, 1));
  e.UpdateTransform();
  EXPECT_EQ(e.GetMatrix().m[0][0], 0.0f);
  EXPECT_EQ(e.GetMatrix().m[1][1], 1.0f);
}

TEST(Entity, ParentAndTargetLinks) {
  // The owners are declared first and therefore destroyed last, after the entities that point at
  // them.
  holder_c owner, other;
  entity_c a("a"), b("b"), stranger("s");
  a.SetAggregate(&owner);
  b.SetAggregate(&owner);
  stranger.SetAggregate(&other);

  a.SetTarget(&b);
  EXPECT_EQ(a.GetTarget(), &b);
  // The count is 1 here, so the SetAggregate calls above did not report anything to the owner.
  EXPECT_EQ(owner.changes, 1);
  a.SetTarget(&b);
  EXPECT_EQ(owner.changes, 1);
  // A refused target does not leave the old one in place. Asking for itself drops the link to b,
  // which counts as a change.
  a.SetTarget(&a);
  EXPECT_EQ(a.GetTarget(), nullptr);
  EXPECT_EQ(owner.changes, 2);
  // An entity with another owner is refused. There was no target before and there is none after,
  // so the count stays at 2.
  a.SetTarget(&stranger);
  EXPECT_EQ(a.GetTarget(), nullptr);
  EXPECT_EQ(owner.changes, 2);

  a.SetParent(&b);
  ASSERT_EQ(b.GetChildren().size(), 1u);
  a.SetParent(nullptr);
  EXPECT_TRUE(b.GetChildren().empty());

  // Links that would lead back through parents and targets are refused, so Update always ends.
  entity_c c("c");
  c.SetAggregate(&owner);
  // This builds the chain a to b by parent and b to c by target. Linking c back to a in either way
  // would close a loop of three, and making a the parent of b would close one of two.
  a.SetParent(&b);
  b.SetTarget(&c);
  c.SetParent(&a);
  EXPECT_EQ(c.GetParent(), nullptr);
  c.SetTarget(&a);
  EXPECT_EQ(c.GetTarget(), nullptr);
  b.SetParent(&a);
  EXPECT_EQ(b.GetParent(), nullptr);
  // The check is that this call returns.
  a.Update();
  // With b no longer leading to c, the parent link that was refused above is accepted, so it was
  // the loop that stood in its way.
  b.SetTarget(nullptr);
  c.SetParent(&a);
  EXPECT_EQ(c.GetParent(), &a);

  // A destroyed entity leaves neither its parent's list nor its children pointing at it.
  {
    entity_c middle("middle");
    middle.SetAggregate(&owner);
    middle.SetParent(&a);
    b.SetParent(nullptr);
    // The link from a to b has to go first, or b under middle under a would form a loop and be
    // refused. After that, a has the children c and middle.
    a.SetParent(nullptr);
    b.SetParent(&middle);
    ASSERT_EQ(a.GetChildren().size(), 2u);
  }
  EXPECT_EQ(a.GetChildren().size(), 1u);
  EXPECT_EQ(b.GetParent(), nullptr);
  c.SetParent(nullptr);

  // Without an owner nothing links.
  entity_c free1("f1"), free2("f2");
  free1.SetParent(&free2);
  EXPECT_EQ(free1.GetParent(), nullptr);
}

TEST(Entity, ParentTargetAndFreezing) {
  holder_c owner;
  entity_c child("child"), parent("parent"), target("target");
  for (entity_c* e : {&child, &parent, &target}) e->SetAggregate(&owner);
  parent.SetPosition(vector3_c(10, 0, 0));
  child.SetPosition(vector3_c(1, 0, 0));
  child.SetParent(&parent);
  // The parent has not been updated by hand. Update on the child does that first, which gives 10 +
  // 1 = 11.
  child.Update();
  EXPECT_EQ(child.GetMatrix().m[3][0], 11.0f);

  // A frozen child still follows a parent that is not frozen.
  child.SetEntityFlag(k_entity_frozen, true);
  parent.SetPosition(vector3_c(20, 0, 0));
  child.Update();
  EXPECT_EQ(child.GetMatrix().m[3][0], 21.0f);
  // With the parent frozen too, both are left alone.
  parent.SetEntityFlag(k_entity_frozen, true);
  parent.SetPosition(vector3_c(30, 0, 0));
  child.Update();
  EXPECT_EQ(child.GetMatrix().m[3][0], 21.0f);

  // Target alignment turns the heading towards the target (+x is a heading of pi/2).
  entity_c looker("looker");
  looker.SetAggregate(&owner);
  target.SetPosition(vector3_c(5, 0, 0));
  looker.SetTarget(&target);
  looker.Update();
  EXPECT_NEAR(looker.GetRotation().heading, M_PI / 2, 1e-6);
  EXPECT_NEAR(looker.GetRotation().pitch, 0, 1e-6);
}

TEST(Entity, ChannelsAnimateTheirFields) {
  entity_c e("e");
  ramp_c* x = new ramp_c(1.0f);
  ramp_c* again = new ramp_c(3.0f);
  ASSERT_EQ(e.AddChannel(x, e.GetChannelField(k_channel_position_x)), x);
  // Two controllers may drive the same field. They run in the order they were added.
  ASSERT_EQ(e.AddChannel(again, e.GetChannelField(k_channel_position_x)), again);
  EXPECT_EQ(x->GetOwner(), &e);
  // The id was never passed in: AddChannel found it from the address of the field.
  EXPECT_EQ(x->GetChannelId(), 18u);
  EXPECT_EQ(e.AddChannel(x, e.GetChannelField(19)), nullptr);  // already bound

  e.SetTimeOffset(1.0f);
  // Animate returns the local time, 3 - 1 = 2. The first ramp then writes 2 and the second
  // overwrites it with 3 * 2 = 6.
  EXPECT_EQ(e.Animate(3.0f), 2.0f);
  EXPECT_EQ(e.GetPosition().x, 6.0f);  // the later controller wins
  e.ResetChannels();
  EXPECT_EQ(e.GetPosition().x, -1.0f);

  // A field outside the entity's range, or not a field of this object, is refused.
  ramp_c loose;
  float elsewhere = 0;
  EXPECT_EQ(e.AddChannel(&loose, &elsewhere), nullptr);
  // Id 25 is the y scale, so 27 is the first id past the entity's own fields.
  EXPECT_EQ(e.AddChannelById(&loose, 27), nullptr);
  EXPECT_EQ(e.AddChannelById(&loose, 48), nullptr);
  EXPECT_EQ(loose.GetOwner(), nullptr);

  // The copy owns clones with the same ids; removing one leaves it undeleted and unbound.
  entity_c copy(e);
  ASSERT_EQ(copy.GetChannels().size(), 2u);
  EXPECT_EQ(copy.GetChannels()[0]->GetOwner(), &copy);
  EXPECT_EQ(copy.GetChannels()[1]->GetChannelId(), 18u);
  EXPECT_EQ(copy.GetTimeOffset(), 1.0f);
  // Removal hands the controller back to the caller, who then has to delete it.
  EXPECT_EQ(e.RemoveChannel(x), x);
  EXPECT_EQ(x->GetOwner(), nullptr);
  // This controller belongs to the original and not to the copy, so the call returns null and
  // leaves it bound where it was.
  EXPECT_EQ(copy.RemoveChannel(again), nullptr);
  delete x;
  // Deleting a bound controller takes it out of its owner.
  delete again;
  EXPECT_TRUE(e.GetChannels().empty());
}

// A class below the entity with one animatable field of its own, bound through a range registered for it.
class faded_c : public entity_c {
 public:
  faded_c() : entity_c("faded") {}
  float dissolve = 0;
  static float* Field(channel_animation_c& _object, uint32_t) {
    // The cast gives null for an object of another class, and that is what makes a plain entity
    // refuse this id. The id argument can be ignored because the range holds a single field.
    faded_c* f = dynamic_cast<faded_c*>(&_object);
    return f ? &f->dissolve : nullptr;
  }
};

TEST(Entity, RangesFollowTheDynamicClass) {
  // Has to be registered before the channels are added, because AddChannel needs the range to find
  // id 32 from the address of the field.
  scoped_field_range_c range(32, faded_c::Field);
  faded_c f;
  entity_c plain("plain");
  ramp_c* own = new ramp_c;
  ramp_c* inherited = new ramp_c;
  ramp_c refused;
  EXPECT_EQ(f.AddChannel(own, &f.dissolve), own);
  EXPECT_EQ(own->GetChannelId(), 32u);
  // Id 25 is the inherited y scale, which stays available beside the new field. Both ramps have
  // slope 1, so both fields read 2 after Animate(2).
  EXPECT_EQ(f.AddChannel(inherited, f.GetChannelField(25)), inherited);
  EXPECT_EQ(plain.AddChannelById(&refused, 32), nullptr);
  f.Animate(2);
  EXPECT_EQ(f.dissolve, 2);
  EXPECT_EQ(f.GetScale().y, 2);
  // Reversed and out-of-range registrations change nothing.
  SetChannelFieldRange(33, 32, faded_c::Field);
  SetChannelFieldRange(47, 48, faded_c::Field);
  SetChannelFieldRange(0, 1, faded_c::Field);
  EXPECT_EQ(GetChannelField(f, 33), nullptr);
  EXPECT_EQ(GetChannelField(f, 0), nullptr);
}

TEST(Entity, PathAlignment) {
  // With a look-ahead of 0 there is no second point to take a direction from, so the heading keeps
  // its 0.25. With 0.5 the ramp gives a different x further on, and the direction follows +x.
  for (float look_ahead : {0.0f, 0.5f}) {
    entity_c e("e");
    e.AddChannel(new ramp_c(2.0f), e.GetChannelField(k_channel_position_x));
    e.SetPathAlignment(true, false);
    e.SetPathLookAhead(look_ahead);
    e.SetRotation(euler_c(0.25f, 0, 0));
    e.Animate(1.0f);
    // Sampling the path ahead must not leave its value in the field: x is 2 * 1 at the current
    // time in both cases.
    EXPECT_EQ(e.GetPosition().x, 2.0f);
    // Moving along +x is a heading of pi/2.
    EXPECT_NEAR(e.GetRotation().heading, look_ahead > 0 ? M_PI / 2 : 0.25, 1e-6) << look_ahead;
  }
}

TEST(Entity, MotionControllers) {
  entity_c e("e"), other("other");
  fixed_motion_c* c = new fixed_motion_c(true, true);
  ASSERT_EQ(e.SetMotionController(c), c);
  EXPECT_EQ(c->GetEntity(), &e);
  ASSERT_EQ(c->bound.size(), 3u);
  // The controller must receive the addresses of the entity's own fields, not of copies. The cast
  // only drops const for the comparison and nothing is written.
  EXPECT_EQ(c->bound[0], &const_cast<vector3_c&>(e.GetPosition()));
  EXPECT_EQ(c->bound[2], &const_cast<vector3_c&>(e.GetScale()));
  // A controller serves one entity at a time. The refused call leaves it with its first entity.
  EXPECT_EQ(other.SetMotionController(c), nullptr);
  EXPECT_EQ(other.GetMotionController(), nullptr);

  e.SetTimeOffset(0.5f);
  e.Animate(2.0f);
  EXPECT_EQ(c->last_time, 1.5f);
  // Unit and uniform: the rigid inverse.
  e.UpdateTransform();
  EXPECT_EQ(e.GetMatrix().m[3][0], 5.0f);
  EXPECT_EQ(e.GetInverseMatrix().m[3][0], -5.0f);
  EXPECT_EQ(e.GetEntityFlags(0x6000), 0x6000u);

  // The copy gets a clone without binding it again.
  entity_c copy(e);
  ASSERT_NE(copy.GetMotionController(), nullptr);
  EXPECT_NE(copy.GetMotionController(), c);
  EXPECT_EQ(copy.GetMotionController()->GetEntity(), &copy);
  EXPECT_TRUE(static_cast<fixed_motion_c*>(copy.GetMotionController())->bound.empty());

  // A scaled controller matrix: the general inverse, flags cleared.
  fixed_motion_c* scaled = new fixed_motion_c(false, false);
  ASSERT_EQ(e.SetMotionController(scaled), scaled);  // deletes c
  e.UpdateTransform();
  EXPECT_EQ(e.GetEntityFlags(0x6000), 0u);
  // The first element is 2 and the translation 5, so the inverse has 1 / 2 = 0.5 and -5 * 0.5 =
  // -2.5.
  EXPECT_FLOAT_EQ(e.GetInverseMatrix().m[0][0], 0.5f);
  EXPECT_FLOAT_EQ(e.GetInverseMatrix().m[3][0], -2.5f);

  // Detached, the entity builds its own matrix again; deleting the controller leaves the entity alone.
  EXPECT_EQ(e.DetachMotionController(), scaled);
  EXPECT_EQ(scaled->GetEntity(), nullptr);
  e.UpdateTransform();
  EXPECT_TRUE(IsIdentity(e.GetMatrix()));
  delete scaled;
  fixed_motion_c* owned = new fixed_motion_c(true, true);
  other.SetMotionController(owned);
  delete owned;
  EXPECT_EQ(other.GetMotionController(), nullptr);
}

// An entity updated frame after frame keeps matrices that are those of a fresh entity with its inputs, whichever
// input changes, its own or its parent's.
TEST(Entity, KeptMatricesFollowEveryInput) {
  holder_c owner;
  entity_c parent("p"), child("c");
  parent.SetAggregate(&owner);
  child.SetAggregate(&owner);
  child.SetParent(&parent);
  parent.SetPosition(vector3_c(1, 2, 3));
  child.SetPosition(vector3_c(-1, 0.5f, 4));
  child.SetRotation(euler_c(0.3f, 0.2f, 0.1f));

  // The steps add up: each one starts from the state the earlier ones left, so their order
  // matters. The quaternion is set before it is put in use, and the parent is changed before it is
  // unlinked.
  struct step_t {
    const char* what;
    void (*change)(entity_c& _parent, entity_c& _child);
  } steps[] = {
      {"nothing", [](entity_c&, entity_c&) {}},
      {"position", [](entity_c&, entity_c& _c) { _c.SetPosition(vector3_c(2, 0, 1)); }},
      {"rotation", [](entity_c&, entity_c& _c) { _c.SetRotation(euler_c(1.0f, 0.0f, -0.5f)); }},
      {"scale", [](entity_c&, entity_c& _c) { _c.SetScale(vector3_c(2, 2, 2)); }},
      {"pivot position", [](entity_c&, entity_c& _c) { _c.SetPivotPosition(vector3_c(0, 1, 0)); }},
      {"pivot rotation", [](entity_c&, entity_c& _c) { _c.SetPivotRotation(euler_c(0.0f, 0.4f, 0.0f)); }},
      {"quaternion", [](entity_c&, entity_c& _c) { _c.SetQuaternion(quaternion_c(0.6f, 0.8f, 0.0f, 0.0f)); }},
      {"quaternion in use", [](entity_c&, entity_c& _c) { _c.SetEntityFlag(k_entity_quaternion, true); }},
      {"uniform scale flag", [](entity_c&, entity_c& _c) { _c.SetEntityFlag(k_entity_uniform_scale, false); }},
      {"limit",
       [](entity_c&, entity_c& _c) {
         // Turns the angles back on so that the limit has something to act on: the heading of 1.0
         // set earlier is cut to 0.2.
         _c.SetEntityFlag(k_entity_quaternion, false);
         _c.SetHeadingLimits(-0.2f, 0.2f);
       }},
      {"parent moves", [](entity_c& _p, entity_c&) { _p.SetPosition(vector3_c(0, -3, 1)); }},
      {"parent scales", [](entity_c& _p, entity_c&) { _p.SetScale(vector3_c(1, 3, 1)); }},
      {"parent's unit flag", [](entity_c& _p, entity_c&) { _p.SetEntityFlag(k_entity_unit_scale, true); }},
      {"parent unlinked", [](entity_c&, entity_c& _c) { _c.SetParent(nullptr); }},
      {"motion controller", [](entity_c&, entity_c& _c) { _c.SetMotionController(new fixed_motion_c(false, true)); }},
      {"controller gone", [](entity_c&, entity_c& _c) { delete _c.DetachMotionController(); }},
  };
  for (const step_t& step : steps) {
    step.change(parent, child);
    // The first pass takes in the change. The second has nothing new to take in and must leave the
    // same matrices.
    for (int frame = 0; frame < 2; ++frame) {
      // The parent's own scale flags are set by hand in one step: it is not updated after that one.
      if (std::strcmp(step.what, "parent's unit flag") != 0) parent.UpdateTransform();
      child.UpdateTransform();
    }
    entity_c fresh("f");
    fresh.SetAggregate(&owner);
    if (child.GetParent()) fresh.SetParent(&parent);
    fresh.SetPosition(child.GetPosition());
    fresh.SetScale(child.GetScale());
    fresh.SetPivotPosition(child.GetPivotPosition());
    fresh.SetPivotRotation(child.GetPivotRotation());
    fresh.SetRotation(child.GetRotation());
    fresh.SetQuaternion(child.GetQuaternion());
    fresh.SetLimits(child.GetMinimumAngles(), child.GetMaximumAngles());
    // The setters above change flags themselves, so the flags come after them: all are cleared,
    // then exactly those of the child are set. Copying them earlier would lose the quaternion flag
    // to SetRotation.
    fresh.SetEntityFlag(0xFFFFFFFFu, false);
    fresh.SetEntityFlag(child.GetEntityFlags(0xFFFFFFFFu), true);
    if (child.GetMotionController()) fresh.SetMotionController(new fixed_motion_c(false, true));
    fresh.UpdateTransform();
    EXPECT_EQ(std::memcmp(&fresh.GetMatrix(), &child.GetMatrix(), sizeof(matrix4x3_c)), 0) << step.what;
    EXPECT_EQ(std::memcmp(&fresh.GetInverseMatrix(), &child.GetInverseMatrix(), sizeof(matrix4x3_c)), 0) << step.what;
    EXPECT_EQ(std::memcmp(&fresh.GetNormalMatrix(), &child.GetNormalMatrix(), sizeof(matrix3x3_c)), 0) << step.what;
    EXPECT_EQ(fresh.GetEntityFlags(0xFFFFFFFFu), child.GetEntityFlags(0xFFFFFFFFu)) << step.what;
    fresh.SetParent(nullptr);
  }
}

// An entity that only moves between updates gets, bit for bit, the matrices and flags a fresh entity gets from the
// full update, whatever its pose and its parent's: pivots, quaternions, uniform, uneven and zero scales, signed
// zeros and far positions.
TEST(Entity, MovedEntitiesMatchTheFullUpdate) {
  // A pose is a function so that both entities get the same calls in the same order. In the flat
  // one, the y scale of -2 is taken as 0, which leaves a matrix without a true inverse.
  struct pose_t {
    const char* what;
    void (*set)(entity_c& _e);
  } const poses[] = {
      {"plain", [](entity_c&) {}},
      {"turned", [](entity_c& _e) { _e.SetRotation(euler_c(2.5f, -0.7f, 0.3f)); }},
      {"scaled", [](entity_c& _e) { _e.SetScale(vector3_c(3, 3, 3)); }},
      {"uneven",
       [](entity_c& _e) {
         _e.SetScale(vector3_c(0.5f, 2, 7));
         _e.SetRotation(euler_c(-1.0f, 0.4f, 2.0f));
       }},
      {"flat", [](entity_c& _e) { _e.SetScale(vector3_c(1, -2, 1)); }},
      {"pivots",
       [](entity_c& _e) {
         _e.SetPivotPosition(vector3_c(1, -2, 0.25f));
         _e.SetPivotRotation(euler_c(0.3f, 0.0f, -1.2f));
         _e.SetRotation(euler_c(0.1f, 0.2f, 0.3f));
       }},
      {"quaternion",
       [](entity_c& _e) {
         // The components have length 1, since 0.36 + 0.64 = 1.
         _e.SetQuaternion(quaternion_c(0.6f, 0.0f, 0.8f, 0.0f));
         _e.SetEntityFlag(k_entity_quaternion, true);
         _e.SetPivotPosition(vector3_c(0, 3, 0));
       }},
  };
  // At 3e7 neighbouring floats are 2 apart, so adding the terms of a translation in another order
  // can change the result. The negative zeros catch a lost sign, which only a comparison of bits
  // can see.
  const vector3_c moves[] = {{-0.0f, 0.0f, -0.0f}, {1e-30f, -3.5f, 7}, {1280.25f, -99.5f, -1279.75f}, {3e7f, 1, -2e9f}};
  holder_c owner;
  entity_c parent("p");
  parent.SetAggregate(&owner);
  parent.SetRotation(euler_c(0.5f, 0.0f, 1.0f));
  for (const vector3_c& parent_scale : {vector3_c(0, 0, 0), vector3_c(1, 1, 1), vector3_c(2, 1, 0.5f)}) {
    parent.SetScale(parent_scale);
    parent.SetPosition(vector3_c(10, -20, 30));
    // Done once here, because UpdateTransform on a child works from the matrices its parent
    // already has.
    parent.UpdateTransform();
    for (const bool parented : {false, true}) {
      for (const pose_t& pose : poses) {
        SCOPED_TRACE(std::string(pose.what) + (parented ? " under a parent of scale x " : " scale x ") +
                     std::to_string(parent_scale.x));
        entity_c moved("m");
        moved.SetAggregate(&owner);
        if (parented) moved.SetParent(&parent);
        pose.set(moved);
        // This first update sees the whole pose. The ones in the loop below differ from it only in
        // position, and the same entity carries its kept state from move to move.
        moved.UpdateTransform();
        for (const vector3_c& to : moves) {
          moved.SetPosition(to);
          moved.UpdateTransform();
          entity_c fresh("f");
          fresh.SetAggregate(&owner);
          if (parented) fresh.SetParent(&parent);
          pose.set(fresh);
          fresh.SetPosition(to);
          // The only update this entity gets, so its matrices cannot depend on an earlier
          // position.
          fresh.UpdateTransform();
          EXPECT_EQ(std::memcmp(&fresh.GetMatrix(), &moved.GetMatrix(), sizeof(matrix4x3_c)), 0) << to.x;
          EXPECT_EQ(std::memcmp(&fresh.GetInverseMatrix(), &moved.GetInverseMatrix(), sizeof(matrix4x3_c)), 0) << to.x;
          EXPECT_EQ(std::memcmp(&fresh.GetNormalMatrix(), &moved.GetNormalMatrix(), sizeof(matrix3x3_c)), 0) << to.x;
          EXPECT_EQ(std::memcmp(&fresh.GetInverseNormalMatrix(), &moved.GetInverseNormalMatrix(), sizeof(matrix3x3_c)),
                    0)
              << to.x;
          EXPECT_EQ(fresh.GetEntityFlags(0xFFFFFFFFu), moved.GetEntityFlags(0xFFFFFFFFu)) << to.x;
          fresh.SetParent(nullptr);
        }
        moved.SetParent(nullptr);
      }
    }
  }
}

}  // namespace entity_test
