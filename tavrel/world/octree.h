// The level's octree of game objects: a complete tree whose nodes all exist from construction, stored level by
// level so that children and parents are found by index. Each filed object sits in one node, picked by its size and
// its position, which keeps a copy of its world box; a query collects the objects whose world boxes meet a box.
#pragma once

#include <cstdint>
#include <vector>

#include "world/collision_space.h"
#include "world/noncopyable.h"
#include "z3k/bounding_box.h"

class game_object_c;
class octree_c;

// A filed object and its world box as last made: a query compares the boxes of a node in one run without reading
// the objects.
struct octree_slot_t {
  bounding_box_c box;
  // Set when the object moved, turned or changed its box since: the box is made again before it is compared.
  bool stale = true;
  game_object_c* object = nullptr;
};

// What a query reads of a node fills its first line, so that a query reads one line of each node it walks.
struct alignas(64) octree_node_t {
  // The children's loose boxes: [0 lower, 1 upper half of an axis][minimum, maximum][x, y, z]. The four children on
  // one side of an axis share their range along it, so these values hold all eight boxes.
  float child_bounds[2][2][3] = {};
  // slots.data() and slots.size(), where the query reads them; every change of the slots sets them again.
  const octree_slot_t* slot_data = nullptr;
  uint32_t slot_count = 0;
  // Bit c is set while child c's subtree holds an object: queries pass empty children without reading them.
  uint8_t filled_children = 0;
  uint8_t level = 0;
  // Set while some slot is stale.
  bool any_stale = false;
  // The node's objects in filing order: the most recently filed, which queries give first, is last.
  std::vector<octree_slot_t> slots;
  // The number of stale slots.
  uint32_t stale_count = 0;
  uint32_t index = 0;
  // Beside the slots and the stale count, which marking a slot stale writes as well.
  octree_c* octree = nullptr;
  // 32-bit: the root's subtree count holds every filed object.
  int32_t subtree_count = 0;
  int32_t count = 0;
  // The box grown on every side by a 24th of its size: what a query compares.
  bounding_box_c loose_box;
  octree_node_t* parent = nullptr;
  bounding_box_c box;
};

class octree_c : public collision_space_c, noncopyable_c {
 public:
  // A node is no more than this many times an object's size along some axis on the object's level.
  static constexpr float k_level_factor = 24.0f;
  static constexpr uint32_t k_max_depth = 11;

  // Builds every node of _depth levels over _area; a depth of 0 or above k_max_depth raises
  // std::invalid_argument.
  octree_c(const bounding_box_c& _area, uint32_t _depth);

  // Files the object unless it already has a node or the centre of its box is not strictly inside the root. An
  // invalid _box stands for the object's world bounding box. The level comes from the box, the node on that level
  // from the object's position.
  void Insert(game_object_c* _object, const bounding_box_c& _box);
  // Files an unfiled object; refiles one whose world box centre has left its node. True in both cases.
  bool Update(game_object_c* _object, const bounding_box_c& _box) override;
  // Keeping an object in its node changes nothing that another object's update reads: the staged objects that stay
  // are kept in node order, where each reads the lines the one before read; those that leave are refiled after, in
  // staging order.
  void StageUpdate(game_object_c* _object, const bounding_box_c& _box) override;
  void CommitUpdates() override;
  // Takes the object out of its node when it has one.
  static void Remove(game_object_c* _object);
  // The object of the slot moved, turned or changed its box.
  static void MarkStale(octree_node_t& _node, uint32_t _slot) {
    octree_slot_t& slot = _node.slots[_slot];
    _node.stale_count += slot.stale ? 0u : 1u;
    _node.any_stale = true;
    slot.stale = true;
    ++_node.octree->revision_;
  }
  // Appends to _out (not emptied) the filed objects whose world boxes meet _box (touching counts); stores the
  // number of nodes visited through _visited when given; returns the length of _out.
  int32_t Query(const bounding_box_c& _box, std::vector<game_object_c*>& _out, uint32_t* _visited) override;
  // Counts filing, refiling, removing and marking a box stale.
  bool GetRevision(uint64_t* _revision) const override {
    *_revision = revision_;
    return true;
  }
  // The place of the box centre among the nodes of the deepest level, numbered as that level numbers them: child c
  // of every step down is a digit c of the key.
  uint32_t GetPlaceKey(const bounding_box_c& _box) const override;

  octree_node_t* GetRoot() { return &nodes_[0]; }
  const bounding_box_c& GetNodeBox(const octree_node_t* _node) const { return _node->box; }
  uint32_t GetDepth() const { return depth_; }
  uint32_t GetNodeCount() const { return static_cast<uint32_t>(nodes_.size()); }
  const octree_node_t& GetNode(uint32_t _index) const { return nodes_[_index]; }
  // The first level whose nodes are no more than 24 times the box's size along some axis; the deepest level when
  // none is.
  uint32_t ChooseLevel(const bounding_box_c& _box) const;
  // The index of the first node of _level: (8^level - 1) / 7.
  static uint32_t FirstIndexOfLevel(uint32_t _level);

 private:
  void Build(const bounding_box_c& _area, uint32_t _depth);
  // Child c of node i is node 8 i + 1 + c, on every level.
  octree_node_t* FirstChild(const octree_node_t& _node) { return &nodes_[size_t(_node.index) * 8u + 1u]; }
  // The walk from a node whose loose box meets _box without lying strictly inside it.
  void QueryNode(octree_node_t& _node, const bounding_box_c& _box, std::vector<game_object_c*>& _out);
  // Makes the stale boxes of the node's slots again from their objects.
  static void Refresh(octree_node_t& _node);
  // The slot takes the object's world box, made for the update.
  static void KeepFresh(octree_node_t& _node, uint32_t _slot, const bounding_box_c& _world);
  void AppendSubtree(const octree_node_t& _node, std::vector<game_object_c*>& _out);

  // Made once, never resized: nodes and objects point into it.
  std::vector<octree_node_t> nodes_;
  uint32_t depth_ = 0;
  uint32_t visited_ = 0;
  uint64_t revision_ = 0;
  // A staged update: the object, its box, and what it was filed in with its world box when staged (no node: it is
  // filed at the commit).
  struct staged_t {
    game_object_c* object;
    octree_node_t* node;
    uint32_t slot;
    bool refile;
    bounding_box_c box;
    bounding_box_c world;
  };
  std::vector<staged_t> staged_;
  uint64_t staged_revision_ = 0;
  std::vector<uint64_t> staged_order_;
  std::vector<uint64_t> staged_scratch_;
};
