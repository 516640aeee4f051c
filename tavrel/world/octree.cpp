#include "world/octree.h"

#include <xmmintrin.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <stdexcept>

#include "world/game_object.h"
#include "world/key_sort.h"

namespace {

// The query compares a node's loose box A with the box B axis by axis: apart, equal, A inside B, B inside A or
// overlapping; over three axes apart when one axis is, else the common result, else overlapping. Only two outcomes
// matter: apart, and A inside B on every axis, which is A strictly inside B.
bool StrictlyInside(const bounding_box_c& _a, const bounding_box_c& _b) {
  const vector3_c &a0 = _a.GetMin(), &a1 = _a.GetMax(), &b0 = _b.GetMin(), &b1 = _b.GetMax();
  return a0.x > b0.x && a1.x < b1.x && a0.y > b0.y && a1.y < b1.y && a0.z > b0.z && a1.z < b1.z;
}

// Every comparison made, without a branch between them: which axis parts two boxes is seldom predictable.
bool Apart(const bounding_box_c& _a, const bounding_box_c& _b) {
  const vector3_c &a0 = _a.GetMin(), &a1 = _a.GetMax(), &b0 = _b.GetMin(), &b1 = _b.GetMax();
  return (a1.x < b0.x) | (a0.x > b1.x) | (a1.y < b0.y) | (a0.y > b1.y) | (a1.z < b0.z) | (a0.z > b1.z);
}

bool StrictlyInside(const vector3_c& _p, const bounding_box_c& _box) {
  const vector3_c &lo = _box.GetMin(), &hi = _box.GetMax();
  return lo.x < _p.x && _p.x < hi.x && lo.y < _p.y && _p.y < hi.y && lo.z < _p.z && _p.z < hi.z;
}

// The query box set out for Apart against many boxes: the six comparisons of an object's box as two of four lanes.
struct query_box_t {
  static_assert(sizeof(bounding_box_c) == 6 * sizeof(float), "a box is its minimum and its maximum, unpadded");
  explicit query_box_t(const bounding_box_c& _box) {
    const vector3_c &lo = _box.GetMin(), &hi = _box.GetMax();
    // A NaN lane compares false, as a comparison of Apart with a NaN does.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    above = _mm_setr_ps(hi.x, hi.y, hi.z, nan);
    below = _mm_setr_ps(nan, lo.x, lo.y, lo.z);
  }
  // Apart(_a, the query box): floats 0-3 of _a are its minimum and the x of its maximum, floats 2-5 the z of its
  // minimum and its maximum.
  bool Apart(const bounding_box_c& _a) const {
    const float* a = &_a.GetMin().x;
    const __m128 low = _mm_loadu_ps(a), high = _mm_loadu_ps(a + 2);
    return _mm_movemask_ps(_mm_or_ps(_mm_cmpgt_ps(low, above), _mm_cmplt_ps(high, below))) != 0;
  }
  __m128 above, below;
};

// The box grown on every side by a 24th of its size along that axis.
bounding_box_c Loosen(const bounding_box_c& _box) {
  const vector3_c s = _box.GetSize();
  const float f = octree_c::k_level_factor;
  const vector3_c grow(s.x / f, s.y / f, s.z / f);
  return bounding_box_c(_box.GetMin() - grow, _box.GetMax() + grow);
}

static_assert(offsetof(octree_node_t, slots) <= 64, "what a query reads of a node is in its first line");

// The query's copy of where the slots are and how many.
void SetSlotView(octree_node_t& _node) {
  _node.slot_data = _node.slots.data();
  _node.slot_count = uint32_t(_node.slots.size());
}

void AddToCounts(octree_node_t* _node, int32_t _delta) {
  _node->count += _delta;
  for (; _node->parent; _node = _node->parent) {
    _node->subtree_count += _delta;
    // Child c of node i is node 8 i + 1 + c.
    const uint8_t bit = uint8_t(1u << ((_node->index - 1u) & 7u));
    if (_node->subtree_count != 0)
      _node->parent->filled_children |= bit;
    else
      _node->parent->filled_children &= uint8_t(~bit);
  }
  _node->subtree_count += _delta;
}

// The children with objects below them, in child order.
template <class F>
void ForFilledChildren(const octree_node_t& _node, octree_node_t* _children, F _visit) {
  for (uint32_t bits = _node.filled_children; bits != 0; bits &= bits - 1u) _visit(_children[__builtin_ctz(bits)]);
}

// The children on one side of every axis: x is bit 0 of the child number, y bit 1, z bit 2.
constexpr uint8_t ChildrenOf(uint32_t _lower_axes, uint32_t _upper_axes) {
  uint8_t children = 0;
  for (uint32_t c = 0; c < 8; ++c) {
    bool all = true;
    for (uint32_t axis = 0; axis < 3; ++axis)
      all = all && (((c >> axis) & 1u ? _upper_axes : _lower_axes) >> axis) & 1u;
    if (all) children = uint8_t(children | (1u << c));
  }
  return children;
}

struct children_table_t {
  // [axes where the lower half passes][axes where the upper half passes]: the children that pass on every axis.
  uint8_t of[8][8];
  // The number of children in a set.
  uint8_t count[256];
  constexpr children_table_t() : of(), count() {
    for (uint32_t lower = 0; lower < 8; ++lower)
      for (uint32_t upper = 0; upper < 8; ++upper) of[lower][upper] = ChildrenOf(lower, upper);
    for (uint32_t set = 0; set < 256; ++set)
      for (uint32_t c = 0; c < 8; ++c) count[set] = uint8_t(count[set] + ((set >> c) & 1u));
  }
};
constexpr children_table_t k_children;

// The children whose loose boxes meet the query box, and those whose loose boxes lie strictly inside it, as bit
// sets: the comparisons of Apart and StrictlyInside, made for each half of the three axes at once. _lo and _hi are
// the query box's minimum and maximum in lanes x, y, z.
void ChildMasks(const octree_node_t& _node, __m128 _lo, __m128 _hi, uint32_t& _meet, uint32_t& _inside) {
  uint32_t meet[2], inside[2];
  for (int half = 0; half < 2; ++half) {
    // Four floats from each run of three: the fourth lane holds what follows, which the masks drop.
    const __m128 a0 = _mm_loadu_ps(_node.child_bounds[half][0]), a1 = _mm_loadu_ps(_node.child_bounds[half][1]);
    const int apart = _mm_movemask_ps(_mm_or_ps(_mm_cmplt_ps(a1, _lo), _mm_cmpgt_ps(a0, _hi)));
    meet[half] = uint32_t(~apart) & 7u;
    inside[half] = uint32_t(_mm_movemask_ps(_mm_and_ps(_mm_cmpgt_ps(a0, _lo), _mm_cmplt_ps(a1, _hi)))) & 7u;
  }
  _meet = k_children.of[meet[0]][meet[1]];
  _inside = k_children.of[inside[0]][inside[1]];
}

}  // namespace

octree_c::octree_c(const bounding_box_c& _area, uint32_t _depth) {
  // Node indices are 32-bit: 11 levels are the most they can number.
  if (_depth == 0 || _depth > k_max_depth) throw std::invalid_argument("octree_c: the depth must be 1 to 11");
  Build(_area, _depth);
}

uint32_t octree_c::FirstIndexOfLevel(uint32_t _level) {
  return static_cast<uint32_t>(((uint64_t(1) << (3u * _level)) - 1u) / 7u);
}

void octree_c::Build(const bounding_box_c& _area, uint32_t _depth) {
  depth_ = _depth;
  nodes_.clear();
  nodes_.resize(FirstIndexOfLevel(_depth));

  octree_node_t& root = nodes_[0];
  root.octree = this;
  root.box = _area;
  root.loose_box = Loosen(_area);

  uint32_t first_child = 1;
  for (uint32_t level = 0; level + 1 < _depth; ++level) {
    const uint32_t end = FirstIndexOfLevel(level + 1);
    for (uint32_t i = FirstIndexOfLevel(level); i < end; ++i, first_child += 8) {
      octree_node_t& parent = nodes_[i];
      const vector3_c &lo = parent.box.GetMin(), &hi = parent.box.GetMax();
      const vector3_c m = parent.box.GetCenter();
      for (uint32_t c = 0; c < 8; ++c) {
        octree_node_t& child = nodes_[first_child + c];
        child.octree = this;
        child.parent = &parent;
        child.index = first_child + c;
        child.level = static_cast<uint8_t>(level + 1);
        child.box.Set(vector3_c(c & 1 ? m.x : lo.x, c & 2 ? m.y : lo.y, c & 4 ? m.z : lo.z),
                      vector3_c(c & 1 ? hi.x : m.x, c & 2 ? hi.y : m.y, c & 4 ? hi.z : m.z));
        child.loose_box = Loosen(child.box);
      }
      // Child 0 is the lower half of every axis, child 7 the upper half.
      for (int half = 0; half < 2; ++half) {
        const bounding_box_c& loose = nodes_[first_child + (half ? 7u : 0u)].loose_box;
        const vector3_c &a0 = loose.GetMin(), &a1 = loose.GetMax();
        const float bounds[2][3] = {{a0.x, a0.y, a0.z}, {a1.x, a1.y, a1.z}};
        for (int end = 0; end < 2; ++end)
          for (int axis = 0; axis < 3; ++axis) parent.child_bounds[half][end][axis] = bounds[end][axis];
      }
    }
  }
}

uint32_t octree_c::ChooseLevel(const bounding_box_c& _box) const {
  const vector3_c s = _box.GetSize() * k_level_factor;
  const vector3_c r = nodes_[0].box.GetSize();
  for (uint32_t level = 0; level < depth_; ++level) {
    // Halving is exact, so r / 2^level is too.
    const float scale = std::ldexp(1.0f, -static_cast<int>(level));
    if (r.x * scale <= s.x || r.y * scale <= s.y || r.z * scale <= s.z) return level;
  }
  return depth_ - 1;
}

void octree_c::Insert(game_object_c* _object, const bounding_box_c& _box) {
  if (_object->GetOctreeNode()) return;
  const bounding_box_c box = _box.IsValid() ? _box : _object->GetWorldBoundingBox();
  if (!StrictlyInside(box.GetCenter(), nodes_[0].box)) return;

  // Down by the position, not the box centre.
  const vector3_c& p = _object->GetPosition();
  octree_node_t* node = &nodes_[0];
  for (uint32_t level = ChooseLevel(box); level > 0; --level) {
    const vector3_c m = node->box.GetCenter();
    node = FirstChild(*node) + ((p.x > m.x ? 1u : 0u) + (p.y > m.y ? 2u : 0u) + (p.z > m.z ? 4u : 0u));
  }

  // Stale until a query first compares it: many objects are filed and moved without being asked for.
  _object->SetOctreeNode(node, uint32_t(node->slots.size()));
  octree_slot_t slot;
  slot.object = _object;
  node->slots.push_back(slot);
  SetSlotView(*node);
  ++node->stale_count;
  node->any_stale = true;
  AddToCounts(node, 1);
  ++revision_;
}

bool octree_c::Update(game_object_c* _object, const bounding_box_c& _box) {
  octree_node_t* node = _object->GetOctreeNode();
  if (node) {
    // Leaving is judged by the box centre, filing by the position.
    const bounding_box_c& world = _object->GetWorldBoundingBoxRef();
    if (StrictlyInside(world.GetCenter(), node->box)) {
      // The slot takes the box while the object's lines are at hand, rather than the first query that reads it.
      KeepFresh(*node, _object->GetOctreeSlot(), world);
      return false;
    }
    Remove(_object);
  }
  Insert(_object, _box);
  return true;
}

void octree_c::KeepFresh(octree_node_t& _node, uint32_t _slot, const bounding_box_c& _world) {
  octree_slot_t& slot = _node.slots[_slot];
  slot.box = _world;
  if (slot.stale) {
    slot.stale = false;
    _node.any_stale = --_node.stale_count != 0;
  }
}

void octree_c::StageUpdate(game_object_c* _object, const bounding_box_c& _box) {
  if (staged_.empty()) staged_revision_ = revision_;
  staged_t staged{_object, _object->GetOctreeNode(), 0, false, _box, bounding_box_c()};
  if (staged.node) {
    staged.slot = _object->GetOctreeSlot();
    staged.world = _object->GetWorldBoundingBoxRef();
  }
  staged_.push_back(staged);
}

void octree_c::CommitUpdates() {
  // Something filed, moved or took out an object since the staging began: what was staged may be out of date.
  if (revision_ != staged_revision_) {
    for (const staged_t& staged : staged_) Update(staged.object, staged.box);
    staged_.clear();
    return;
  }
  staged_order_.clear();
  for (size_t i = 0; i < staged_.size(); ++i)
    if (staged_[i].node) staged_order_.push_back(uint64_t(staged_[i].node - nodes_.data()) << 32 | i);
  SortByHighHalf(staged_order_, staged_scratch_);
  for (uint64_t item : staged_order_) {
    staged_t& staged = staged_[uint32_t(item)];
    if (StrictlyInside(staged.world.GetCenter(), staged.node->box))
      KeepFresh(*staged.node, staged.slot, staged.world);
    else
      staged.refile = true;
  }
  for (const staged_t& staged : staged_)
    if (staged.refile || !staged.node) Update(staged.object, staged.box);
  staged_.clear();
}

void octree_c::Remove(game_object_c* _object) {
  octree_node_t* node = _object->GetOctreeNode();
  if (!node) return;
  std::vector<octree_slot_t>& slots = node->slots;
  const uint32_t at = _object->GetOctreeSlot();
  node->stale_count -= slots[at].stale ? 1u : 0u;
  // The later ones close up, keeping the filing order.
  slots.erase(slots.begin() + std::ptrdiff_t(at));
  SetSlotView(*node);
  node->any_stale = node->stale_count != 0;
  for (uint32_t i = at; i < slots.size(); ++i) slots[i].object->SetOctreeNode(node, i);
  _object->SetOctreeNode(nullptr, 0);
  AddToCounts(node, -1);
  ++node->octree->revision_;
}

uint32_t octree_c::GetPlaceKey(const bounding_box_c& _box) const {
  const bounding_box_c& area = nodes_[0].box;
  const vector3_c p = _box.GetCenter() - area.GetMin(), size = area.GetSize();
  const uint32_t levels = depth_ - 1, cells = 1u << levels;
  uint32_t cell[3];
  for (int axis = 0; axis < 3; ++axis) {
    const float at = (&p.x)[axis] / (&size.x)[axis] * float(cells);
    // Outside the area (or not a number): the nearest cell.
    cell[axis] = at > 0.0f ? (at < float(cells) ? uint32_t(at) : cells - 1u) : 0u;
  }
  uint32_t key = 0;
  for (uint32_t bit = levels; bit-- > 0;)
    key = key << 3 | ((cell[0] >> bit) & 1u) | ((cell[1] >> bit) & 1u) << 1 | ((cell[2] >> bit) & 1u) << 2;
  return key;
}

void octree_c::Refresh(octree_node_t& _node) {
  for (octree_slot_t& slot : _node.slots) {
    if (!slot.stale) continue;
    slot.box = slot.object->GetWorldBoundingBoxRef();
    slot.stale = false;
  }
  _node.stale_count = 0;
  _node.any_stale = false;
}

int32_t octree_c::Query(const bounding_box_c& _box, std::vector<game_object_c*>& _out, uint32_t* _visited) {
  visited_ = 0;
  octree_node_t& root = nodes_[0];
  if (root.subtree_count != 0) {
    visited_ = 1;
    if (!Apart(root.loose_box, _box)) {
      if (StrictlyInside(root.loose_box, _box))
        AppendSubtree(root, _out);
      else
        QueryNode(root, _box, _out);
    }
  }
  if (_visited) *_visited = visited_;
  return static_cast<int32_t>(_out.size());
}

void octree_c::QueryNode(octree_node_t& _node, const bounding_box_c& _box, std::vector<game_object_c*>& _out) {
  const query_box_t query(_box);
  const vector3_c &lo = _box.GetMin(), &hi = _box.GetMax();
  const __m128 q_lo = _mm_setr_ps(lo.x, lo.y, lo.z, 0.0f), q_hi = _mm_setr_ps(hi.x, hi.y, hi.z, 0.0f);
  // Depth first in child order without recursion: the node in hand, and the nodes still to walk with the next one
  // on top, each with whether its loose box lies strictly inside the query box. A step takes the node's first child
  // to walk in hand and puts back the others; a query box seldom meets more than one child of a node.
  struct pending_t {
    octree_node_t* node;
    bool whole;
  };
  pending_t pending[7 * k_max_depth + 1];
  size_t top = 0;
  uint32_t visited = 0;
  octree_node_t* node = &_node;
  while (node) {
    if (node->slot_count != 0) {
      if (node->any_stale) Refresh(*node);
      // The comparisons of a run of slots first, the appends after: no call among them, the query box stays in
      // registers.
      const octree_slot_t* const slots = node->slot_data;
      for (uint32_t end = node->slot_count; end != 0;) {
        const uint32_t begin = end > 32u ? end - 32u : 0u;
        uint32_t met = 0;
        for (uint32_t i = begin; i < end; ++i) met |= uint32_t(!query.Apart(slots[i].box)) << (i - begin);
        // The last slot first.
        for (; met != 0; met &= ~(1u << (31u - uint32_t(__builtin_clz(met)))))
          _out.push_back(slots[begin + 31u - uint32_t(__builtin_clz(met))].object);
        end = begin;
      }
    }
    octree_node_t* next = nullptr;
    if (const uint32_t filled = node->filled_children) {
      // Every child with objects below it counts as visited, also one whose box turns out to lie apart.
      visited += k_children.count[filled];
      uint32_t meet, inside;
      ChildMasks(*node, q_lo, q_hi, meet, inside);
      // FirstChild without reading the index, which lies beyond the node's first line.
      octree_node_t* children = &nodes_[size_t(node - nodes_.data()) * 8u + 1u];
      // The last child first, so that the first is walked first.
      for (uint32_t bits = filled & meet; bits != 0;) {
        const uint32_t c = 31u - uint32_t(__builtin_clz(bits));
        bits &= ~(1u << c);
        const bool whole = ((inside >> c) & 1u) != 0;
        if (bits == 0 && !whole)
          next = &children[c];
        else
          pending[top++] = {&children[c], whole};
      }
    }
    for (; !next && top != 0; --top) {
      const pending_t& taken = pending[top - 1];
      if (taken.whole)
        AppendSubtree(*taken.node, _out);
      else
        next = taken.node;
    }
    node = next;
  }
  visited_ += visited;
}

void octree_c::AppendSubtree(const octree_node_t& _node, std::vector<game_object_c*>& _out) {
  for (size_t i = _node.slots.size(); i-- > 0;) _out.push_back(_node.slots[i].object);
  ForFilledChildren(_node, FirstChild(_node), [&](const octree_node_t& _child) { AppendSubtree(_child, _out); });
}
