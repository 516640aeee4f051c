// The world box a game object keeps between calls, and the copy its octree node keeps, follow every change of its
// inputs, through the virtual setters or the plain stores a derived class uses, bit for bit.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "core/matrix.h"
#include "world/game_object.h"
#include "world/octree.h"

namespace world_box_test {

class box_object_c : public game_object_c {
 public:
  using game_object_c::StoreOrientation;
  using game_object_c::StorePosition;
};

// The box made afresh from the object's inputs.
bounding_box_c FreshWorldBox(const box_object_c& _o) {
  bounding_box_c box = *_o.GetBoundingBox();
  if (!box.IsValid()) return box;
  matrix4x3_c transform(_o.GetOrientation());
  transform[3][0] = _o.GetPosition().x;
  transform[3][1] = _o.GetPosition().y;
  transform[3][2] = _o.GetPosition().z;
  box.Transform(transform);
  return box;
}

bool Apart(const bounding_box_c& _a, const bounding_box_c& _b) {
  const vector3_c &a0 = _a.GetMin(), &a1 = _a.GetMax(), &b0 = _b.GetMin(), &b1 = _b.GetMax();
  return a1.x < b0.x || a0.x > b1.x || a1.y < b0.y || a0.y > b1.y || a1.z < b0.z || a0.z > b1.z;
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
      {"position stored", [](box_object_c& _o) { _o.StorePosition(_o.GetPosition() + vector3_c(0, 0.5f, 0)); }},
      {"orientation stored",
       [](box_object_c& _o) {
         euler_c turned = _o.GetOrientation();
         turned.bank = 1.25f;
         _o.StoreOrientation(turned);
       }},
      {"flat box",
       [](box_object_c& _o) {
         _o.SetBoundingBox({{-4, -1, 0}, {4, 1, 0}});
       }},
      {"heading -0", [](box_object_c& _o) { _o.StoreOrientation(euler_c(-0.0f, 0, 0)); }},
      {"heading +0", [](box_object_c& _o) { _o.StoreOrientation(euler_c(0.0f, 0, 0)); }},
      {"NaN position",
       [nan](box_object_c& _o) {
         _o.StorePosition({nan, 20.5f, 30});
       }},
      {"back from NaN",
       [](box_object_c& _o) {
         _o.StorePosition({10, 20.5f, 30});
       }},
      {"box emptied", [](box_object_c& _o) { _o.SetBoundingBox(bounding_box_c()); }},
      {"moved while empty",
       [](box_object_c& _o) {
         _o.SetPosition({-5, 0, 5});
       }},
      {"box without a model", [](box_object_c& _o) { _o.ComputeBoundingBox(nullptr); }},
      {"box again",
       [](box_object_c& _o) {
         _o.SetBoundingBox({{-1, -2, -3}, {1, 2, 3}});
       }},
  };
  octree_c tree(bounding_box_c({-1000, -1000, -1000}, {1000, 1000, 1000}), 4);
  box_object_c object;
  // Filed by a box of its own in the root, so that every query below compares its box whatever its place.
  tree.Insert(&object, bounding_box_c({-50, -50, -50}, {50, 50, 50}));
  ASSERT_EQ(object.GetOctreeNode(), tree.GetRoot());
  std::vector<bounding_box_c> seen;
  for (const step_t& step : steps) {
    step.change(object);
    const bounding_box_c fresh = FreshWorldBox(object);
    // Asked twice: the second answer comes from what the first kept.
    for (int ask = 0; ask < 2; ++ask) {
      const bounding_box_c got = object.GetWorldBoundingBox();
      EXPECT_EQ(std::memcmp(&got, &fresh, sizeof got), 0) << step.what << ", ask " << ask;
    }
    // Queries find the object exactly where the fresh box meets them: around every place of the steps, the box
    // before the step and the box itself. They leave the node's copy equal to it.
    std::vector<bounding_box_c> probes = {bounding_box_c({-100, -100, -100}, {100, 100, 100}), fresh};
    if (!seen.empty()) probes.push_back(seen.back());
    for (const bounding_box_c& probe : probes) {
      std::vector<game_object_c*> found;
      tree.Query(probe, found, nullptr);
      EXPECT_EQ(found.size(), Apart(fresh, probe) ? 0u : 1u) << step.what;
    }
    const octree_slot_t& slot = object.GetOctreeNode()->slots[object.GetOctreeSlot()];
    EXPECT_FALSE(slot.stale) << step.what;
    EXPECT_EQ(std::memcmp(&slot.box, &fresh, sizeof fresh), 0) << step.what;
    seen.push_back(fresh);
  }
  // The steps do change the box, so a box kept too long would have been seen.
  EXPECT_NE(std::memcmp(&seen[2], &seen[3], sizeof seen[2]), 0);
  EXPECT_NE(std::memcmp(&seen[3], &seen[4], sizeof seen[3]), 0);
  EXPECT_NE(std::memcmp(&seen[4], &seen[5], sizeof seen[4]), 0);
  EXPECT_NE(std::memcmp(&seen[8], &seen[9], sizeof seen[8]), 0);
}

}  // namespace world_box_test
