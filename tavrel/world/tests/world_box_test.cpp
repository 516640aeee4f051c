// The world box a game object keeps between calls follows every change of its inputs, through the setters or
// written straight into the fields by a derived class, bit for bit.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "core/matrix.h"
#include "world/game_object.h"

namespace {

class box_object_c : public game_object_c {
 public:
  using game_object_c::local_box_;
  using game_object_c::orientation_;
  using game_object_c::position_;
};

// The box made afresh from the object's inputs.
bounding_box_c FreshWorldBox(const box_object_c& _o) {
  bounding_box_c box = _o.local_box_;
  if (!box.IsValid()) return box;
  matrix4x3_c transform(_o.orientation_);
  transform[3][0] = _o.position_.x;
  transform[3][1] = _o.position_.y;
  transform[3][2] = _o.position_.z;
  box.Transform(transform);
  return box;
}

TEST(WorldBox, FollowsEveryChangeOfItsInputs) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct step_t {
    const char* what;
    std::function<void(box_object_c&)> change;
  };
  const std::vector<step_t> steps = {
      {"fresh object, empty box", [](box_object_c&) {}},
      {"SetBoundingBox",
       [](box_object_c& _o) {
         _o.SetBoundingBox({{-1, -2, -3}, {1, 2, 3}});
       }},
      {"SetPosition",
       [](box_object_c& _o) {
         _o.SetPosition({10, 20, 30});
       }},
      {"SetOrientation", [](box_object_c& _o) { _o.SetOrientation(euler_c(0.7f, 0.2f, -0.4f)); }},
      {"position written", [](box_object_c& _o) { _o.position_.y += 0.5f; }},
      {"orientation written", [](box_object_c& _o) { _o.orientation_.bank = 1.25f; }},
      {"local box written",
       [](box_object_c& _o) {
         _o.local_box_.Set({-4, -1, 0}, {4, 1, 0});
       }},
      {"heading -0", [](box_object_c& _o) { _o.orientation_ = euler_c(-0.0f, 0, 0); }},
      {"heading +0", [](box_object_c& _o) { _o.orientation_ = euler_c(0.0f, 0, 0); }},
      {"NaN position", [nan](box_object_c& _o) { _o.position_.x = nan; }},
      {"back from NaN", [](box_object_c& _o) { _o.position_.x = 10; }},
      {"box emptied", [](box_object_c& _o) { _o.local_box_.Reset(); }},
      {"moved while empty",
       [](box_object_c& _o) {
         _o.SetPosition({-5, 0, 5});
       }},
      {"box again",
       [](box_object_c& _o) {
         _o.SetBoundingBox({{-1, -2, -3}, {1, 2, 3}});
       }},
  };
  box_object_c object;
  std::vector<bounding_box_c> seen;
  for (const step_t& step : steps) {
    step.change(object);
    const bounding_box_c fresh = FreshWorldBox(object);
    // Asked twice: the second answer comes from what the first kept.
    for (int ask = 0; ask < 2; ++ask) {
      const bounding_box_c got = object.GetWorldBoundingBox();
      EXPECT_EQ(std::memcmp(&got, &fresh, sizeof got), 0) << step.what << ", ask " << ask;
    }
    seen.push_back(fresh);
  }
  // The steps do change the box, so a box kept too long would have been seen.
  EXPECT_NE(std::memcmp(&seen[2], &seen[3], sizeof seen[2]), 0);
  EXPECT_NE(std::memcmp(&seen[3], &seen[4], sizeof seen[3]), 0);
  EXPECT_NE(std::memcmp(&seen[4], &seen[5], sizeof seen[4]), 0);
  EXPECT_NE(std::memcmp(&seen[8], &seen[9], sizeof seen[8]), 0);
}

}  // namespace
