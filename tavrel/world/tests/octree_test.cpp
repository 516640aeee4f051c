#include "world/octree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

#include "world/game_object.h"

namespace {

// Objects the tests own; declared after the octree in each test so that they leave first.
struct objects_t {
  // A box of _half on each side around the position, moved by _offset.
  game_object_c* Make(const vector3_c& _position, const vector3_c& _half, const vector3_c& _offset = {0, 0, 0}) {
    all.push_back(std::make_unique<game_object_c>());
    game_object_c* o = all.back().get();
    o->SetBoundingBox(bounding_box_c(_offset - _half, _offset + _half));
    o->SetPosition(_position);
    return o;
  }
  std::vector<std::unique_ptr<game_object_c>> all;
};

const bounding_box_c k_no_box;  // invalid: the object's world box
const vector3_c k_tiny(0.01f, 0.01f, 0.01f);

// The root of most tests: 2400 a side, so a level-5 node is 75 a side.
bounding_box_c Area() { return bounding_box_c(vector3_c(0, 0, 0), vector3_c(2400, 2400, 2400)); }

bool Contains(const bounding_box_c& _box, const vector3_c& _p) {
  const vector3_c &lo = _box.GetMin(), &hi = _box.GetMax();
  return lo.x <= _p.x && _p.x <= hi.x && lo.y <= _p.y && _p.y <= hi.y && lo.z <= _p.z && _p.z <= hi.z;
}

bool Apart(const bounding_box_c& _a, const bounding_box_c& _b) {
  return _a.GetMax().x < _b.GetMin().x || _a.GetMin().x > _b.GetMax().x || _a.GetMax().y < _b.GetMin().y ||
         _a.GetMin().y > _b.GetMax().y || _a.GetMax().z < _b.GetMin().z || _a.GetMin().z > _b.GetMax().z;
}

// A node's objects as queries give them: the most recently filed first.
std::vector<game_object_c*> Filed(const octree_node_t& _node) {
  std::vector<game_object_c*> objects;
  for (auto slot = _node.slots.rbegin(); slot != _node.slots.rend(); ++slot) objects.push_back(slot->object);
  return objects;
}

// Every slot knows its object and the object its slot, the stale slots are counted, the box of every other slot is
// its object's world box bit for bit, the query's view of the slots is the vector's, and a parent marks exactly its
// children with objects below them.
void ExpectSlotsWhole(const octree_c& _tree) {
  for (uint32_t i = 0; i < _tree.GetNodeCount(); ++i) {
    const octree_node_t& node = _tree.GetNode(i);
    uint32_t stale = 0;
    for (uint32_t s = 0; s < node.slots.size(); ++s) {
      const octree_slot_t& slot = node.slots[s];
      ASSERT_EQ(slot.object->GetOctreeNode(), &node);
      ASSERT_EQ(slot.object->GetOctreeSlot(), s);
      stale += slot.stale ? 1 : 0;
      const bounding_box_c world = slot.object->GetWorldBoundingBox();
      if (slot.stale) continue;
      ASSERT_EQ(std::memcmp(&slot.box, &world, sizeof world), 0) << "node " << i << ", slot " << s;
    }
    ASSERT_EQ(stale, node.stale_count) << "node " << i;
    ASSERT_EQ(node.any_stale, stale != 0) << "node " << i;
    ASSERT_EQ(int32_t(node.slots.size()), node.count) << "node " << i;
    ASSERT_EQ(node.slot_data, node.slots.data()) << "node " << i;
    ASSERT_EQ(node.slot_count, node.slots.size()) << "node " << i;
    if (i > 0) {
      const bool marked = (node.parent->filled_children >> ((i - 1) & 7)) & 1;
      ASSERT_EQ(marked, node.subtree_count != 0) << "node " << i;
    }
  }
}

TEST(Octree, NodesAreOneBreadthFirstArray) {
  struct {
    uint32_t depth, nodes, last_level_start;
  } const cases[] = {{1, 1, 0}, {2, 9, 1}, {3, 73, 9}, {6, 37449, 4681}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.depth);
    octree_c tree(Area(), c.depth);
    ASSERT_EQ(tree.GetNodeCount(), c.nodes);
    EXPECT_EQ(octree_c::FirstIndexOfLevel(c.depth - 1), c.last_level_start);
    for (uint32_t i = 0; i < tree.GetNodeCount(); ++i) {
      const octree_node_t& n = tree.GetNode(i);
      ASSERT_EQ(n.index, i);
      ASSERT_EQ(n.octree, &tree);
      ASSERT_EQ(n.count, 0);
      ASSERT_TRUE(n.slots.empty());
      if (i == 0) {
        ASSERT_EQ(n.parent, nullptr);
        continue;
      }
      // Child c of parent p covers the upper half of an axis when bit 0, 1 or 2 of c is set.
      const octree_node_t& p = *n.parent;
      const uint32_t c8 = i - octree_c::FirstIndexOfLevel(n.level);
      ASSERT_EQ(p.index, octree_c::FirstIndexOfLevel(p.level) + c8 / 8);
      ASSERT_EQ(n.level, p.level + 1);
      const vector3_c m = p.box.GetCenter();
      const uint32_t c = c8 % 8;
      ASSERT_EQ(n.box.GetMin(), vector3_c(c & 1 ? m.x : p.box.GetMin().x, c & 2 ? m.y : p.box.GetMin().y,
                                          c & 4 ? m.z : p.box.GetMin().z));
      ASSERT_EQ(n.box.GetMax(), vector3_c(c & 1 ? p.box.GetMax().x : m.x, c & 2 ? p.box.GetMax().y : m.y,
                                          c & 4 ? p.box.GetMax().z : m.z));
    }
  }
  EXPECT_EQ(octree_c(Area(), 6).GetNode(4681).box.GetSize(), vector3_c(75, 75, 75));
}

TEST(Octree, DepthOutsideOneToElevenIsRefused) {
  EXPECT_THROW(octree_c(Area(), 0), std::invalid_argument);
  EXPECT_THROW(octree_c(Area(), 12), std::invalid_argument);
}

TEST(Octree, LevelFromTheSizeNodeFromThePosition) {
  octree_c tree(Area(), 6);
  objects_t objects;
  // Level L nodes are 2400 / 2^L a side; an object goes to the first level no more than 24 times its size.
  struct {
    vector3_c half;
    uint32_t level;
  } const cases[] = {
      {{50, 0.01f, 0.01f}, 0},       // 1/24 of the root along x
      {{0.01f, 0.01f, 50}, 0},       // along z
      {{49.9f, 49.9f, 49.9f}, 1},    // just under
      {{25, 0.01f, 0.01f}, 1},       // 1/24 of a level-1 node
      {{3.125f, 0.01f, 0.01f}, 4},   // 1/24 of a level-4 node
      {{1.5625f, 0.01f, 0.01f}, 5},  // of a level-5 node
      {{0.01f, 0.01f, 0.01f}, 5},    // tiny: the deepest level
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    const vector3_c p(1000, 1300, 1700);
    game_object_c* o = objects.Make(p, c.half);
    EXPECT_EQ(tree.ChooseLevel(o->GetWorldBoundingBox()), c.level);
    tree.Insert(o, k_no_box);
    const octree_node_t* node = o->GetOctreeNode();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->level, c.level);
    EXPECT_TRUE(Contains(node->box, p));
    EXPECT_EQ(Filed(*node).front(), o);
  }
  // A valid box given to Insert is used in place of the world box.
  game_object_c* o = objects.Make(vector3_c(100, 100, 100), k_tiny);
  tree.Insert(o, bounding_box_c(vector3_c(0, 0, 0), vector3_c(200, 200, 200)));
  EXPECT_EQ(o->GetOctreeNode()->level, 0);
  EXPECT_EQ(tree.GetRoot()->subtree_count, 8);
  EXPECT_EQ(tree.GetRoot()->count, 3);
}

TEST(Octree, FiledByPositionLeavesByBoxCentre) {
  octree_c tree(Area(), 6);
  objects_t objects;
  // Level-5 nodes along x: [0, 75), [75, 150)... The box centre sits 40 to the right of the position.
  game_object_c* o = objects.Make(vector3_c(70, 10, 10), k_tiny, vector3_c(40, 0, 0));
  tree.Insert(o, k_no_box);
  const octree_node_t* home = o->GetOctreeNode();
  ASSERT_NE(home, nullptr);
  EXPECT_EQ(home->box.GetMin(), vector3_c(0, 0, 0));  // the position's node, not the centre's (x 110)

  // The centre is outside the node already: the first update refiles, by the position again.
  EXPECT_TRUE(tree.Update(o, k_no_box));
  EXPECT_EQ(o->GetOctreeNode(), home);

  // The centre inside the node and the position outside it: the object stays.
  o->SetPosition(vector3_c(-10, 10, 10));
  EXPECT_FALSE(tree.Update(o, k_no_box));
  EXPECT_EQ(o->GetOctreeNode(), home);
  // The centre out: refiled by the position.
  o->SetPosition(vector3_c(100, 10, 10));
  EXPECT_TRUE(tree.Update(o, k_no_box));
  ASSERT_NE(o->GetOctreeNode(), nullptr);
  EXPECT_EQ(o->GetOctreeNode()->box.GetMin(), vector3_c(75, 0, 0));
  EXPECT_EQ(home->count, 0);
  EXPECT_EQ(tree.GetRoot()->subtree_count, 1);

  // An unfiled object is filed by Update.
  game_object_c* loose = objects.Make(vector3_c(500, 500, 500), k_tiny);
  EXPECT_TRUE(tree.Update(loose, k_no_box));
  EXPECT_NE(loose->GetOctreeNode(), nullptr);
  EXPECT_EQ(tree.GetRoot()->subtree_count, 2);
}

TEST(Octree, WhatChangesNothing) {
  octree_c tree(Area(), 6);
  objects_t objects;
  game_object_c* a = objects.Make(vector3_c(10, 10, 10), k_tiny);
  game_object_c* b = objects.Make(vector3_c(11, 11, 11), k_tiny);
  tree.Insert(a, k_no_box);
  tree.Insert(b, k_no_box);
  const octree_node_t* node = a->GetOctreeNode();
  ASSERT_EQ(b->GetOctreeNode(), node);

  // Filing again, or removing what is not filed.
  tree.Insert(a, k_no_box);
  tree.Insert(b, bounding_box_c(vector3_c(0, 0, 0), vector3_c(2000, 2000, 2000)));
  game_object_c* unfiled = objects.Make(vector3_c(12, 12, 12), k_tiny);
  octree_c::Remove(unfiled);
  EXPECT_EQ(b->GetOctreeNode(), node);
  EXPECT_EQ(Filed(*node), (std::vector<game_object_c*>{b, a}));
  EXPECT_EQ(node->count, 2);
  EXPECT_EQ(tree.GetRoot()->subtree_count, 2);

  // Box centres outside the root or on its boundary are not filed, and queries never return them.
  const vector3_c outside[] = {{-1, 10, 10}, {0, 10, 10}, {2400, 10, 10}, {10, 2400, 10}, {10, 10, 0}, {3000, 5, 5}};
  for (const vector3_c& p : outside) {
    game_object_c* o = objects.Make(p, k_tiny);
    tree.Insert(o, k_no_box);
    EXPECT_EQ(o->GetOctreeNode(), nullptr);
    EXPECT_TRUE(tree.Update(o, k_no_box));
    EXPECT_EQ(o->GetOctreeNode(), nullptr);
  }
  // A centre inside with the position outside is filed, in the edge node its position points to.
  game_object_c* edge = objects.Make(vector3_c(-5, 10, 10), k_tiny, vector3_c(6, 0, 0));
  tree.Insert(edge, k_no_box);
  EXPECT_EQ(edge->GetOctreeNode(), node);
  std::vector<game_object_c*> out;
  tree.Query(bounding_box_c(vector3_c(-5000, -5000, -5000), vector3_c(5000, 5000, 5000)), out, nullptr);
  EXPECT_EQ(out.size(), 3u);
  EXPECT_EQ(tree.GetRoot()->subtree_count, 3);
}

// An object deleted while filed leaves its node's list and every count.
TEST(Octree, ADeletedObjectLeavesItsNode) {
  octree_c tree(Area(), 6);
  objects_t objects;
  game_object_c* a = objects.Make(vector3_c(10, 10, 10), k_tiny);
  auto* b = new game_object_c();
  b->SetBoundingBox(bounding_box_c(vector3_c(0, 0, 0) - k_tiny, k_tiny));
  b->SetPosition(vector3_c(11, 11, 11));
  tree.Insert(a, k_no_box);
  tree.Insert(b, k_no_box);
  const octree_node_t* node = a->GetOctreeNode();
  delete b;
  EXPECT_EQ(Filed(*node), std::vector<game_object_c*>{a});
  EXPECT_EQ(a->GetOctreeSlot(), 0u);
  EXPECT_EQ(node->count, 1);
  EXPECT_EQ(tree.GetRoot()->subtree_count, 1);
  std::vector<game_object_c*> out;
  tree.Query(Area(), out, nullptr);
  EXPECT_EQ(out, std::vector<game_object_c*>{a});
}

TEST(Octree, QueryEdgeCases) {
  octree_c tree(Area(), 6);
  objects_t objects;
  std::vector<game_object_c*> out(2, nullptr);  // not emptied by a query
  uint32_t visited = 99;

  EXPECT_EQ(tree.Query(bounding_box_c(vector3_c(-1e6f, -1e6f, -1e6f), vector3_c(1e6f, 1e6f, 1e6f)), out, &visited), 2);
  EXPECT_EQ(visited, 0u);

  game_object_c* big = objects.Make(vector3_c(1200, 1200, 1200), vector3_c(100, 100, 100));
  game_object_c* small = objects.Make(vector3_c(300, 300, 300), vector3_c(1, 1, 1));
  tree.Insert(big, k_no_box);
  tree.Insert(small, k_no_box);

  // Strictly around the root's loose box (2400 / 24 = 100 beyond the root on every side): one node, all objects.
  EXPECT_EQ(tree.Query(bounding_box_c(vector3_c(-100.5f, -100.5f, -100.5f), vector3_c(2500.5f, 2500.5f, 2500.5f)), out,
                       &visited),
            4);
  EXPECT_EQ(visited, 1u);
  EXPECT_EQ(out[2], big);
  EXPECT_EQ(out[3], small);
  // Equal to the loose box on one axis: not inside, so the nodes are walked.
  out.clear();
  tree.Query(bounding_box_c(vector3_c(-100, -100.5f, -100.5f), vector3_c(2500.5f, 2500.5f, 2500.5f)), out, &visited);
  EXPECT_EQ(out.size(), 2u);
  EXPECT_GT(visited, 1u);

  // Touching the small object's box from each side returns it; just apart does not.
  struct {
    bounding_box_c box;
    size_t found;
  } const touch[] = {
      {{{301, 280, 280}, {320, 320, 320}}, 1},     {{{280, 280, 280}, {299, 320, 320}}, 1},
      {{{280, 301, 280}, {320, 320, 320}}, 1},     {{{280, 280, 301}, {320, 320, 320}}, 1},
      {{{301, 301, 301}, {310, 310, 310}}, 1},     {{{301.01f, 280, 280}, {320, 320, 320}}, 0},
      {{{280, 280, 280}, {320, 320, 298.99f}}, 0},
  };
  for (const auto& t : touch) {
    out.clear();
    tree.Query(t.box, out, nullptr);
    EXPECT_EQ(out.size(), t.found) << t.box.GetMin().x << " " << t.box.GetMax().z;
    if (t.found) {
      EXPECT_EQ(out[0], small);
    }
  }
  // Apart from the root's loose box: only the root is visited.
  out.clear();
  EXPECT_EQ(tree.Query(bounding_box_c(vector3_c(2500.5f, 0, 0), vector3_c(2600, 10, 10)), out, &visited), 0);
  EXPECT_EQ(visited, 1u);
}

// The node order of a query: the node, then its children 0 to 7 depth first; in a node the most recent first.
TEST(Octree, QueryOrder) {
  octree_c tree(Area(), 6);
  objects_t objects;
  game_object_c* root_a = objects.Make(vector3_c(1000, 1000, 1000), vector3_c(60, 60, 60));
  game_object_c* root_b = objects.Make(vector3_c(1400, 1400, 1400), vector3_c(60, 60, 60));
  game_object_c* high = objects.Make(vector3_c(2000, 2000, 2000), k_tiny);  // child 7 of the root
  game_object_c* low_far = objects.Make(vector3_c(1100, 30, 30), k_tiny);   // child 0, its child 1
  game_object_c* low_near = objects.Make(vector3_c(30, 30, 30), k_tiny);    // child 0, its child 0
  for (game_object_c* o : {root_a, high, low_far, root_b, low_near}) tree.Insert(o, k_no_box);
  const std::vector<game_object_c*> expected = {root_b, root_a, low_near, low_far, high};

  // Around everything: the root alone, its subtree taken whole. Just inside the root: the root, child 0, the
  // levels 2 to 5 above each of its two objects, and child 7 down to level 3, whose loose box lies inside.
  struct {
    bounding_box_c box;
    uint32_t visited;
  } const cases[] = {{{{-500, -500, -500}, {3000, 3000, 3000}}, 1}, {{{1, 1, 1}, {2399, 2399, 2399}}, 1 + 1 + 8 + 3}};
  for (const auto& c : cases) {
    std::vector<game_object_c*> out;
    uint32_t visited = 0;
    tree.Query(c.box, out, &visited);
    EXPECT_EQ(out, expected);
    EXPECT_EQ(visited, c.visited);
  }
}

// 10,000 objects against a scan of every world box, then after moves and after removing half.
TEST(Octree, AgreesWithBruteForce) {
  const bounding_box_c area(vector3_c(-1000, -500, -2000), vector3_c(1000, 500, 2000));
  const vector3_c r = area.GetSize();
  octree_c tree(area, 6);
  objects_t objects;
  std::mt19937 random(54);
  auto uniform = [&random](float _a, float _b) { return std::uniform_real_distribution<float>(_a, _b)(random); };
  auto inside = [&] {
    return vector3_c(uniform(area.GetMin().x + 1, area.GetMax().x - 1),
                     uniform(area.GetMin().y + 1, area.GetMax().y - 1),
                     uniform(area.GetMin().z + 1, area.GetMax().z - 1));
  };
  for (int i = 0; i < 10000; ++i) {
    // Mostly small, some up to 1/12 of the root on an axis.
    const float f = i % 10 == 0 ? 1.0f / 24 : 1.0f / 400;
    objects.Make(inside(), vector3_c(uniform(0, r.x * f), uniform(0, r.y * f), uniform(0, r.z * f)));
    tree.Insert(objects.all.back().get(), k_no_box);
  }
  ASSERT_EQ(tree.GetRoot()->subtree_count, 10000);

  std::vector<bounding_box_c> boxes;
  for (int i = 0; i < 1000; ++i) {
    const vector3_c c =
        i % 5 == 0 ? vector3_c(uniform(-1500, 1500), uniform(-800, 800), uniform(-2500, 2500)) : inside();
    // Sizes from an eighth of the root down to below the smallest objects.
    const float scale = std::exp2(-uniform(0, 6));
    const vector3_c h = vector3_c(uniform(0, r.x / 8), uniform(0, r.y / 8), uniform(0, r.z / 8)) * scale;
    if (i % 7 == 0) {
      // Touching one object's world box on one side exactly.
      const bounding_box_c w = objects.all[size_t(i) * 7]->GetWorldBoundingBox();
      vector3_c lo = w.GetMin() - h, hi = w.GetMax() + h;
      if (i % 2)
        lo.x = w.GetMax().x;
      else
        hi.y = w.GetMin().y;
      boxes.emplace_back(lo, hi);
    } else {
      boxes.emplace_back(c - h, c + h);
    }
  }
  boxes.emplace_back(area.GetMin() - r, area.GetMax() + r);

  auto check = [&](size_t _count) {
    std::vector<std::pair<bounding_box_c, game_object_c*>> filed;
    for (const auto& o : objects.all)
      if (o->GetOctreeNode()) filed.emplace_back(o->GetWorldBoundingBox(), o.get());
    ASSERT_EQ(tree.GetRoot()->subtree_count, int32_t(filed.size()));
    size_t met = 0;  // boxes that meet some object
    for (size_t b = 0; b < _count && b < boxes.size(); ++b) {
      std::vector<game_object_c*> got, want;
      tree.Query(boxes[b], got, nullptr);
      for (const auto& f : filed)
        if (!Apart(f.first, boxes[b])) want.push_back(f.second);
      met += want.empty() ? 0 : 1;
      std::sort(got.begin(), got.end());
      std::sort(want.begin(), want.end());
      ASSERT_EQ(got, want) << "box " << b;
    }
    EXPECT_GT(met, _count / 10);
    EXPECT_LT(met, _count);
    ExpectSlotsWhole(tree);
  };
  check(boxes.size());

  for (int round = 0; round < 10; ++round) {
    for (const auto& o : objects.all) {
      const vector3_c& p = o->GetPosition();
      vector3_c q = p + vector3_c(uniform(-r.x, r.x), uniform(-r.y, r.y), uniform(-r.z, r.z)) * (1.0f / 64);
      q.x = std::min(std::max(q.x, area.GetMin().x + 1), area.GetMax().x - 1);
      q.y = std::min(std::max(q.y, area.GetMin().y + 1), area.GetMax().y - 1);
      q.z = std::min(std::max(q.z, area.GetMin().z + 1), area.GetMax().z - 1);
      o->SetPosition(q);
      tree.Update(o.get(), k_no_box);
    }
    check(round == 9 ? boxes.size() : 100);
  }

  for (size_t i = 0; i < objects.all.size(); i += 2) octree_c::Remove(objects.all[i].get());
  ASSERT_EQ(tree.GetRoot()->subtree_count, 5000);
  check(boxes.size());
}

// The walk a query answers for, node by node from the loose boxes: a node apart from the box is passed over, one
// strictly inside it gives its whole subtree, any other its own objects that meet the box and then its children
// with objects below them in child order. Every node reached counts as visited.
void PlainQuery(const octree_c& _tree, uint32_t _index, const bounding_box_c& _box, bool _whole,
                std::vector<game_object_c*>& _out, uint32_t& _visited) {
  const octree_node_t& node = _tree.GetNode(_index);
  const bounding_box_c& loose = node.loose_box;
  if (!_whole) {
    ++_visited;
    if (Apart(loose, _box)) return;
    const vector3_c &a0 = loose.GetMin(), &a1 = loose.GetMax(), &b0 = _box.GetMin(), &b1 = _box.GetMax();
    _whole = a0.x > b0.x && a1.x < b1.x && a0.y > b0.y && a1.y < b1.y && a0.z > b0.z && a1.z < b1.z;
  }
  for (game_object_c* o : Filed(node))
    if (_whole || !Apart(o->GetWorldBoundingBox(), _box)) _out.push_back(o);
  for (uint32_t c = 0; c < 8; ++c)
    if ((node.filled_children >> c) & 1u) PlainQuery(_tree, 8 * _index + 1 + c, _box, _whole, _out, _visited);
}

// Queries give the plain walk's objects in its order and count its nodes, over a tree whose boxes are not powers
// of two and query boxes from points to the whole area, touching node boundaries too.
TEST(Octree, QueryIsThePlainWalk) {
  const bounding_box_c area(vector3_c(-1280, -100, -1280.5f), vector3_c(1280, 1000, 1279.5f));
  octree_c tree(area, 6);
  objects_t objects;
  std::mt19937 random(65);
  auto uniform = [&random](float _a, float _b) { return std::uniform_real_distribution<float>(_a, _b)(random); };
  for (int i = 0; i < 3000; ++i) {
    const float f = i % 20 == 0 ? 60.0f : 4.0f;
    objects.Make(vector3_c(uniform(-1270, 1270), uniform(-90, 300), uniform(-1270, 1270)),
                 vector3_c(uniform(0.1f, f), uniform(0.1f, f), uniform(0.1f, f)));
    tree.Insert(objects.all.back().get(), k_no_box);
  }
  std::vector<bounding_box_c> boxes;
  for (int i = 0; i < 3000; ++i) {
    const vector3_c c(uniform(-1400, 1400), uniform(-150, 400), uniform(-1400, 1400));
    const float reach = i % 50 == 0 ? 1500.0f : i % 5 == 0 ? 200.0f : 15.0f;
    boxes.emplace_back(c, c + vector3_c(uniform(0, reach), uniform(0, reach), uniform(0, reach)));
  }
  // On a level-5 node's loose edge along x, and the whole area.
  const bounding_box_c& edge = tree.GetNode(octree_c::FirstIndexOfLevel(5) + 1).loose_box;
  boxes.emplace_back(vector3_c(edge.GetMax().x, -100, -100), vector3_c(edge.GetMax().x + 1, 100, 100));
  boxes.emplace_back(area.GetMin() - vector3_c(1, 1, 1), area.GetMax() + vector3_c(1, 1, 1));
  size_t found = 0;
  for (size_t b = 0; b < boxes.size(); ++b) {
    std::vector<game_object_c*> got, want;
    uint32_t got_visited = 0, want_visited = 0;
    tree.Query(boxes[b], got, &got_visited);
    PlainQuery(tree, 0, boxes[b], false, want, want_visited);
    ASSERT_EQ(got, want) << "box " << b;
    ASSERT_EQ(got_visited, want_visited) << "box " << b;
    found += got.size();
  }
  EXPECT_GT(found, 3000u);
}

// The box test of a node's objects against the edges of the query box, face by face: a box touching a face meets
// it, one a float beyond lies apart, an empty box lies apart and a box with a NaN, whose comparisons with it fail,
// meets it.
TEST(Octree, ObjectBoxesOnTheQueryEdgesAreThePlainWalk) {
  octree_c tree(Area(), 6);
  objects_t objects;
  const bounding_box_c query(vector3_c(1000, 1100, 1200), vector3_c(1010, 1110, 1210));
  const vector3_c &lo = query.GetMin(), &hi = query.GetMax();
  std::vector<bounding_box_c> boxes;
  for (int axis = 0; axis < 3; ++axis) {
    for (int side = 0; side < 2; ++side) {
      for (int beyond = 0; beyond < 2; ++beyond) {
        vector3_c a = lo, b = hi;
        float* face = &(side ? a : b).x + axis;
        float* far = &(side ? b : a).x + axis;
        // Against the upper face from above, or the lower face from below.
        *face = (&(side ? hi : lo).x)[axis];
        if (beyond) *face = std::nextafter(*face, side ? 1e9f : -1e9f);
        *far = *face + (side ? 3.0f : -3.0f);
        boxes.emplace_back(a, b);
      }
    }
  }
  bounding_box_c empty;
  boxes.push_back(empty);
  const float nan = std::nanf("");
  boxes.emplace_back(vector3_c(nan, lo.y, lo.z), vector3_c(nan, hi.y, hi.z));
  boxes.emplace_back(vector3_c(lo.x + 1, lo.y + 1, lo.z + 1), vector3_c(hi.x - 1, hi.y - 1, nan));
  for (const bounding_box_c& box : boxes) {
    // Filed by a box around the query's centre, so that all sit in one node; then given their own boxes.
    game_object_c* o = objects.Make(query.GetCenter(), vector3_c(2, 2, 2));
    tree.Insert(o, k_no_box);
    o->SetBoundingBox(box);
    o->SetPosition(vector3_c(0, 0, 0));
  }
  std::vector<game_object_c*> got, want;
  uint32_t got_visited = 0, want_visited = 0;
  tree.Query(query, got, &got_visited);
  PlainQuery(tree, 0, query, false, want, want_visited);
  EXPECT_EQ(got, want);
  EXPECT_EQ(got_visited, want_visited);
  // The six touching boxes and the two with a NaN.
  EXPECT_EQ(got.size(), 8u);
}

// More objects in one subtree than a 16-bit count holds.
TEST(Octree, FortyThousandInOneSubtreeAreAllReturned) {
  octree_c tree(Area(), 6);
  objects_t objects;
  for (int i = 0; i < 40000; ++i) {
    objects.Make(vector3_c(1 + float(i % 200) * 5, 1 + float(i / 200) * 5, 10), k_tiny);
    tree.Insert(objects.all.back().get(), k_no_box);
  }
  EXPECT_EQ(tree.GetNode(1).subtree_count, 40000);
  std::vector<game_object_c*> out;
  // Across the subtree, so that its nodes are walked and tested, and around the whole tree.
  EXPECT_EQ(tree.Query(bounding_box_c(vector3_c(-1, -1, -1), vector3_c(1190, 1190, 20)), out, nullptr), 40000);
  out.clear();
  EXPECT_EQ(tree.Query(bounding_box_c(vector3_c(-1e4f, -1e4f, -1e4f), vector3_c(1e4f, 1e4f, 1e4f)), out, nullptr),
            40000);
}

}  // namespace

namespace {

// Every node's objects, as positions in _objects, in slot order.
std::vector<std::vector<size_t>> FilingOf(const octree_c& _tree, const objects_t& _objects) {
  std::vector<std::vector<size_t>> filing(_tree.GetNodeCount());
  for (uint32_t i = 0; i < _tree.GetNodeCount(); ++i)
    for (const octree_slot_t& slot : _tree.GetNode(i).slots)
      for (size_t o = 0; o < _objects.all.size(); ++o)
        if (_objects.all[o].get() == slot.object) filing[i].push_back(o);
  return filing;
}

}  // namespace

// Staged updates leave the tree as the same updates one after the other: the objects that leave their nodes refile
// in staging order, whatever the order of the nodes they leave; an object filed while updates are staged is filed
// before them.
TEST(Octree, StagedUpdatesFileAsUpdatesInTurn) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    octree_c staged(Area(), 6), plain(Area(), 6);
    objects_t staged_objects, plain_objects;
    for (int i = 0; i < 600; ++i) {
      // Crowded into a corner, so that nodes hold several objects and objects cross between them.
      const vector3_c at(unit(rng) * 300 + 10, unit(rng) * 300 + 10, unit(rng) * 300 + 10);
      const vector3_c half(unit(rng) * 3 + 0.5f, 1, 1);
      staged.Insert(staged_objects.Make(at, half), k_no_box);
      plain.Insert(plain_objects.Make(at, half), k_no_box);
    }
    // Out of the tree before the moves: filed again by its update.
    octree_c::Remove(staged_objects.all[17].get());
    octree_c::Remove(plain_objects.all[17].get());
    for (int move = 0; move < 6; ++move) {
      std::vector<size_t> order(staged_objects.all.size());
      for (size_t i = 0; i < order.size(); ++i) order[i] = i;
      std::shuffle(order.begin(), order.end(), rng);
      order.resize(400);
      for (size_t i : order) {
        const vector3_c step(unit(rng) * 40 - 20, unit(rng) * 40 - 20, unit(rng) * 40 - 20);
        const vector3_c to = staged_objects.all[i]->GetPosition() + step;
        staged_objects.all[i]->SetPosition(to);
        plain_objects.all[i]->SetPosition(to);
      }
      // In the second round, halfway through the staging, one object is filed and one not staged taken out, which
      // moves the later slots of its node: as if before the updates.
      const bool change = round == 1;
      const vector3_c at(unit(rng) * 300 + 10, unit(rng) * 300 + 10, unit(rng) * 300 + 10);
      size_t out = 0;
      while (std::find(order.begin(), order.end(), out) != order.end() || !plain_objects.all[out]->GetOctreeNode())
        ++out;
      const auto make_change = [&](octree_c& _tree, objects_t& _objects) {
        _tree.Insert(_objects.Make(at, vector3_c(1, 1, 1)), k_no_box);
        octree_c::Remove(_objects.all[out].get());
      };
      if (change) make_change(plain, plain_objects);
      for (size_t i : order) plain.Update(plain_objects.all[i].get(), k_no_box);
      for (size_t n = 0; n < order.size(); ++n) {
        staged.StageUpdate(staged_objects.all[order[n]].get(), k_no_box);
        if (change && n == order.size() / 2) make_change(staged, staged_objects);
      }
      staged.CommitUpdates();
      ASSERT_EQ(FilingOf(staged, staged_objects), FilingOf(plain, plain_objects)) << "move " << move;
      ExpectSlotsWhole(staged);
    }
  }
}
