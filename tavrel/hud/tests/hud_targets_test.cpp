#include <cmath>

#include "hud_fixture.h"

namespace {

using hud_targets_test_c = hud_test_c;

// Kind 0 has both frames; kind 2 only the arrow.
const char* const k_frames =
    "add_hud_layer layers.z3k\nshow_frames\nadd_frame arrow.z3k 0 0\nadd_frame frame.z3k 0 1\n"
    "add_frame arrow.z3k 2 0\n";

null_object_c* Clone(hud_c& _hud, int32_t _key, const game_object_c* _target) {
  const auto& instances = _hud.GetFrames().at(_key).instances;
  auto it = instances.find(_target->GetObjectId());
  return it == instances.end() ? nullptr : it->second.clone;
}

bool Drawn(const null_object_c* _object) { return _object && _object->GetFlags(k_render_drawn); }

TEST_F(hud_targets_test_c, ArrowsPointAtTargetsOffScreen) {
  hud_c& hud = Load(k_frames);
  struct case_t {
    vector3_c target;
    int32_t kind;
    vector3_c position;
    float angle;
  };
  // The camera looks along +Z with zoom 10/3 on a 4:3 target: (±12, ±9, 30) are the HUD's corners.
  const case_t cases[] = {
      {{100, 0, 10}, 0, {12, 0, 30}, 0.0f},           // straight right
      {{0, 100, 10}, 0, {0, 9, 30}, 0.0f},            // straight above
      {{-100, 0, 10}, 2, {-12, 0, 30}, 0.0f},         // left, kind 2
      {{0, -100, 10}, 0, {0, -9, 30}, -3.14159265f},  // straight below: turned half round
      // Up and right at clip (250, 833.3): |x| <= |y|, normalised (0.287, 0.958).
      {{100, 250, 10}, 0, {12 * 0.2873479f, 9, 30}, -std::atan2(0.2873479f, 0.9578263f)},
      // Right and down at clip (750, -333.3): |x| > |y|, normalised (0.914, -0.406); position y is -9 y.
      {{300, -100, 10}, 0, {12, 9 * 0.4061385f, 30}, -std::atan2(0.9138115f, 0.4061385f)},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.target.x * 1000 + c.target.y);
    hud_probe_c* target = Add("aipl", c.target, -1);
    target->SetTargetKind(c.kind);
    hud.UpdateTargets({target}, 0.0f);
    null_object_c* arrow = Clone(hud, 10 * c.kind + 10, target);
    ASSERT_NE(arrow, nullptr);
    EXPECT_TRUE(Drawn(arrow));
    EXPECT_EQ(arrow->GetFlags(k_render_ray_test), 0u);
    hud_test::Near(arrow->GetPosition(), c.position, 2e-4f);
    EXPECT_NEAR(arrow->GetRotation().bank, c.angle, 1e-5f);
    EXPECT_EQ(arrow->GetAggregate(), hud.GetScene());
    EXPECT_EQ(arrow->GetParent(), hud.GetScene()->GetCamera(0));
  }
}

TEST_F(hud_targets_test_c, OnScreenMarkersScaleWithDistanceAndShowTheBars) {
  hud_c& hud = Load(k_frames);
  Frame(7.0f, 0.0f);
  hud_probe_c* target = Add("robo", vector3_c(0, 0, 100), -1);
  target->SetDamage(0.5f, 0.25f);
  level_->calls.clear();
  hud.UpdateTargets({target}, 7.0f);
  auto* marker = static_cast<aggregate_c*>(Clone(hud, 11, target));
  ASSERT_NE(marker, nullptr);
  EXPECT_EQ(std::count(level_->calls.begin(), level_->calls.end(), "AddToMainScene"), 1);
  hud_test::Near(marker->GetScale(), vector3_c(6, 6, 6));
  hud_test::Near(marker->GetPosition(), vector3_c(0, 0, 100));
  null_object_c* shield = hud_c::FindChild(marker, "SHIELD");
  null_object_c* energy = hud_c::FindChild(marker, "energy");
  ASSERT_TRUE(shield && energy);
  hud_test::Near(shield->GetScale(), vector3_c(0.75f, 1, 1));
  hud_test::Near(energy->GetScale(), vector3_c(0.5f, 1, 1));
  EXPECT_FLOAT_EQ(energy->GetTimeOffset(), 6.5f);
  EXPECT_TRUE(Drawn(shield) && Drawn(energy));

  // Shield gone: its bar hides. Destroyed: the marker hides.
  target->SetDamage(0.5f, 1.0f);
  hud.ResetTargetMarkers();
  EXPECT_FALSE(Drawn(marker));
  hud.UpdateTargets({target}, 7.0f);
  EXPECT_TRUE(Drawn(marker));
  EXPECT_FALSE(Drawn(shield));
  target->SetDamage(1.0f, 1.0f);
  hud.UpdateTargets({target}, 7.0f);
  EXPECT_FALSE(Drawn(marker));

  // Kind 2 on screen has no frame of its own: no marker; invisible targets get none either.
  hud_probe_c* other = Add("robo", vector3_c(0, 0, 50), -1);
  other->SetTargetKind(2);
  hud_probe_c* unseen = Add("robo", vector3_c(0, 0, 60), -1);
  unseen->drawn = false;
  hud.UpdateTargets({other, unseen}, 7.0f);
  EXPECT_TRUE(hud.GetFrames().at(30).instances.empty());
  EXPECT_EQ(Clone(hud, 11, unseen), nullptr);
}

TEST_F(hud_targets_test_c, WithoutShowFramesOrAHudCameraNoMarkerIsPlaced) {
  hud_probe_c* target = Add("aipl", vector3_c(100, 0, 10), -1);
  hud_c& hud = Load("add_hud_layer layers.z3k\nadd_frame arrow.z3k 0 0\n");
  hud.UpdateTargets({target}, 0.0f);
  EXPECT_TRUE(hud.GetFrames().at(10).instances.empty());
  hud_.reset();
  hud_c& bare = Load("show_frames\nadd_frame arrow.z3k 0 0\n");
  bare.UpdateTargets({target}, 0.0f);
  EXPECT_TRUE(bare.GetFrames().at(10).instances.empty());
}

TEST_F(hud_targets_test_c, AGoneOrDeadTargetsClonesAreDeleted) {
  hud_c& hud = Load(k_frames);
  hud_probe_c* left = Add("aipl", vector3_c(-100, 0, 10), -1);
  hud_probe_c* ahead = Add("aipl", vector3_c(0, 0, 100), -1);
  hud.UpdateTargets({left, ahead}, 0.0f);
  const size_t objects = hud.GetScene()->GetObjectCount();
  left->Kill();
  ahead->Kill();
  level_->calls.clear();
  hud.ResetTargetMarkers();
  EXPECT_TRUE(hud.GetFrames().at(10).instances.empty());
  EXPECT_TRUE(hud.GetFrames().at(11).instances.empty());
  EXPECT_EQ(hud.GetScene()->GetObjectCount(), objects - 1);
  EXPECT_EQ(std::count(level_->calls.begin(), level_->calls.end(), "RemoveFromMainScene"), 1);
  // Reused from the pool under a new id, the object gets a fresh marker.
  gom_->Process(0.0f);
  hud_probe_c* again = Add("aipl", vector3_c(-100, 0, 10), -1);
  hud.UpdateTargets({again}, 0.0f);
  EXPECT_EQ(hud.GetFrames().at(10).instances.size(), 1u);
}

class hud_lock_test_c : public hud_test_c {
 protected:
  hud_c& LockHud() {
    hud_c& hud = Load(
        "add_hud_layer layers.z3k\nadd_sight sight.z3k\n"
        "lock_on_target_frame lock.z3k locking.wav locked.wav\n");
    hud.SelectSight(0);
    return hud;
  }
  // n frames of 0.125 s; the playing state's UpdateTargets gives the level camera its projection.
  void Run(hud_c& _hud, int _frames) {
    for (int i = 0; i < _frames; ++i) {
      now_ += 0.125f;
      Frame(now_, 0.125f);
      _hud.UpdateTargets({}, now_);
      _hud.Process(now_, true);
    }
  }
  float now_ = 0.0f;
};

TEST_F(hud_lock_test_c, ACandidateUnderTheSightLocksAfterThreeSeconds) {
  hud_c& hud = LockHud();
  hud_probe_c* friendly = Add("aipl", vector3_c(0, 0, 50), 1);
  hud_probe_c* wreck = Add("robo", vector3_c(0, 0, 60), -1);
  wreck->SetDamage(1.0f, 1.0f);
  hud_probe_c* foe = Add("robo", vector3_c(0.5f, 0, 100), -1);
  const size_t made = Sounds()->Count("locked.wav Play");  // made playing, stopped at once
  Run(hud, 23);
  EXPECT_FALSE(hud.IsLocked());
  EXPECT_EQ(hud.GetLockedTarget(), nullptr);
  EXPECT_TRUE(hud.GetLockingSound()->IsPlaying());
  EXPECT_FALSE(hud.GetLockedSound()->IsPlaying());
  EXPECT_TRUE(Drawn(hud.GetLockOnFrame()));
  // The frame sits at (4 x, 3 y, 1) of the candidate's projection: x = 0.5 × 2.5 / 100.
  hud_test::Near(hud.GetLockOnFrame()->GetPosition(), vector3_c(0.05f, 0, 1));
  EXPECT_FLOAT_EQ(hud.GetLockOnFrame()->GetTimeOffset(), now_ - 2.0f * 2.875f / 3.0f);
  Run(hud, 1);
  EXPECT_TRUE(hud.IsLocked());
  EXPECT_EQ(hud.GetLockedTarget(), foe);
  EXPECT_FALSE(hud.GetLockingSound()->IsPlaying());
  EXPECT_TRUE(hud.GetLockedSound()->IsPlaying());
  EXPECT_EQ(Sounds()->Count("locked.wav Play"), made + 1);
  Run(hud, 2);
  EXPECT_EQ(Sounds()->Count("locked.wav Play"), made + 1);

  // Away from the sight: the timer restarts and both sounds stop.
  foe->SetPosition(vector3_c(30, 0, 100));
  Run(hud, 1);
  EXPECT_EQ(hud.GetLockTimer(), 0.0f);
  EXPECT_FALSE(hud.IsLocked());
  EXPECT_FALSE(hud.GetLockingSound()->IsPlaying());
  EXPECT_FALSE(hud.GetLockedSound()->IsPlaying());
  // No candidate at all: the frame hides.
  foe->SetDamage(1.0f, 0.0f);
  Run(hud, 1);
  EXPECT_FALSE(Drawn(hud.GetLockOnFrame()));
  (void)friendly;
}

TEST_F(hud_lock_test_c, TheNearestCandidateWinsAndOneBehindTheCameraIsSkipped) {
  hud_c& hud = LockHud();
  Add("aipl", vector3_c(0, 0, -100), -1);  // behind
  Add("aipl", vector3_c(20, 0, 100), -1);
  hud_probe_c* nearest = Add("aipl", vector3_c(5, 0, 100), -1);
  Run(hud, 24);
  hud_test::Near(hud.GetLockOnFrame()->GetPosition(), vector3_c(0.5f, 0, 1));
  EXPECT_EQ(hud.GetLockedTarget(), nullptr);  // 12 × 0.125 = 1.5 from the sight: too far to lock
  nearest->SetPosition(vector3_c(0, 0, 100));
  Run(hud, 24);
  EXPECT_EQ(hud.GetLockedTarget(), nearest);
}

}  // namespace
