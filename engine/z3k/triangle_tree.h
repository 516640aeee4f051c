// A bounding-volume tree over the triangles of one mesh part, in the part's own space, for the exact ray test of
// unskinned geometry objects. Its answer is the one the walk over every triangle (IntersectMeshData without
// matrices) gives, bit for bit: the same triangle test on the same corners, the same tie-break (the first triangle
// in walk order), and a box is passed over only when no triangle inside it can give a parameter at or below the
// best so far, rounding of the triangle test included.
#pragma once

#include <cfloat>
#include <cstdint>
#include <vector>

#include "core/vector.h"
#include "z3k/linked_ptr.h"
#include "z3k/mesh_data.h"
#include "z3k/ray.h"

class triangle_tree_c {
 public:
  // The tree holds the part, so the part outlives it and stays the one it was built for.
  explicit triangle_tree_c(const linked_ptr_c<mesh_data_c>& _part);
  triangle_tree_c(const triangle_tree_c&) = delete;
  triangle_tree_c& operator=(const triangle_tree_c&) = delete;

  // True when built for this part with its current point and index counts.
  bool IsBuiltFor(const mesh_data_c* _part) const;
  // As IntersectMeshData(_distance, _normal, _corners, part, _ray, nullptr, 0, 0).
  bool Intersect(float* _distance, vector3_c* _normal, uint32_t _corners[3], const ray_t& _ray) const;
  // Asks for what Intersect reads: the tree's own lines (step 0), then for a part of few triangles the triangles and
  // their corners (step 1).
  void PrefetchWalk(unsigned _step) const;

 private:
  struct node_t {
    float lo[3], hi[3];
    // A cone around every unit normal (c - a) x (b - a) inside: its axis, the cosine and sine of its half angle.
    float axis[3];
    float cone_cos, cone_sin;
    // The least and largest |(c - a) x (b - a)|, the largest |b - a| |c - a| and the largest ratio of the two
    // of one triangle, and the absolute rounding slack of corner and box coordinates.
    float area_min, area_max, span_max, aspect_max, slack;
    float offset_lo, offset_hi;  // the range of n . (a - reference) over the triangles' planes
    // A leaf's first triangle and count, else (count 0) the second child; the first child follows its parent.
    uint32_t index, count;
  };
  struct triangle_t {
    uint32_t order;  // position in the walk
    uint32_t v[3];
  };
  // A triangle's unit normal (c - a) x (b - a) and the range of its plane's offset from the reference point.
  struct plane_t {
    float normal[3];
    float offset_lo, offset_hi;
  };
  struct tree_t {
    std::vector<node_t> nodes;
    std::vector<triangle_t> triangles;
    std::vector<plane_t> planes;  // one per triangle, where the edge-on pass walks
  };
  // The triangles a pass looks for: met at a clear angle (a determinant of at least a fixed share of the
  // triangle's |(c - a) x (b - a)|), met so nearly edge-on that the test's rounding may put the hit far along the
  // ray from the triangle, or any.
  enum class pass_e { clear, edge_on, any };
  struct ray_view_t;
  struct edge_on_limits_t;
  struct build_item_t;

  // Splits by position; _planes keeps each leaf triangle's plane for the edge-on pass.
  static uint32_t Build(tree_t& _tree, std::vector<build_item_t>& _items, size_t _begin, size_t _end, bool _planes,
                        int _depth);
  // The least ray parameter a triangle of the pass's kind inside the node can give, or a negative value when none
  // can pass.
  template <pass_e _pass>
  static double EntryBound(const node_t& _node, const ray_view_t& _ray, double _best);
  // The parameter where the ray enters the node's box grown by _margin, or a negative value when it misses it.
  static double BoxEntry(const node_t& _node, const ray_view_t& _ray, double _margin);
  // The margin's part for the rounding of the origin, the corners and the edges.
  static double MarginBase(const node_t& _node, const ray_view_t& _ray);
  // False when no edge-on triangle of the node can give a parameter at or below _best.
  static bool EdgeOnPlanesReachable(const node_t& _node, const ray_view_t& _ray, double _best);

  // The leaf's triangles that can be edge-on and near enough, by the test of EdgeOnPlanesReachable on each.
  void TestEdgeOnTriangles(const tree_t& _tree, const node_t& _leaf, const ray_view_t& _view, const ray_t& _ray,
                           float& _best, const triangle_t*& _hit) const;
  // The corners of four triangles at a time in lanes: [corner][axis][triangle].
  struct corner_lanes_t {
    alignas(16) float lane[3][3][4];
  };
  // _lanes, when given, holds the corners of the groups of four from the first triangle on.
  void TestTriangles(const triangle_t* _triangles, size_t _count, const ray_t& _ray, float& _best,
                     const triangle_t*& _hit, const corner_lanes_t* _lanes = nullptr) const;
  template <pass_e _pass>
  void Walk(const tree_t& _tree, const ray_view_t& _view, const ray_t& _ray, float& _best,
            const triangle_t*& _hit) const;
  // The result of Intersect from the best triangle found.
  bool Answer(float _best, const triangle_t* _hit, float* _distance, vector3_c* _normal, uint32_t _corners[3]) const;

  // Parts of this many triangles or fewer are walked: their tree's bounds would cost more than the triangles.
  static constexpr size_t k_few_triangles = 16;

  linked_ptr_c<mesh_data_c> part_;
  size_t point_count_ = 0;
  size_t index_count_ = 0;
  uint32_t primitive_type_ = 0;
  // Set when some corner is not finite or too large for the rounding bounds to hold: every ray walks the part.
  bool walk_ = false;
  // Set for a part of few triangles: every ray tests them all, the ones whose corners exist in walk order.
  bool walk_few_ = false;
  std::vector<triangle_t> few_;
  // The corners of few_, four triangles to a group, copied where the lanes read them in one load each: the points
  // stay as they were when the tree was built, as the bounds of a tree's nodes need them to.
  std::vector<corner_lanes_t> few_lanes_;
  // The triangles with a normal: the clear pass and then the edge-on pass walk it.
  tree_t tree_;
  // Triangles too flat for a normal, whose wide cones would weaken the bounds of every node above them.
  tree_t flat_;
  // Triangles too thin for rays of unit length to pass, tested one by one for rays at least faint_length_ long.
  std::vector<triangle_t> faint_;
  double faint_length_ = DBL_MAX;
  // The point the planes' offsets are measured from, and the largest distance of a corner from it.
  double reference_[3] = {0.0, 0.0, 0.0};
  double reference_reach_ = 0.0;
};
