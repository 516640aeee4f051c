// The tree's pruning rests on rounding bounds of the one-sided triangle test (e1 = b - a, e2 = c - a, s = o - a,
// det D = e1 . (d x e2), u = s . (d x e2), v = d . (s x e1), N = e2 . (s x e1), t = N / D). Each triple product
// is computed within 8 eps of the product of its operands' lengths (eps = FLT_EPSILON, about three times the
// rounding bound), so with w = |e1| |e2|:
//   D s = -N d + u e1 + v e2 + R,  |R| <= 32 eps w |s| |d|
// holds for the computed values. A passing triangle has D >= eps and barycentrics u / D, v / D inside it, so the
// point o + (N / D) d lies within 32 eps w |s| |d| / D (plus the rounding of s and of the edges) of the triangle,
// and the returned t is within one rounding of N / D.
// A triangle met with D at least a share of |(c - a) x (b - a)| is clear: its hit lies within the margin that
// share allows, so a tree split by position finds it with grown boxes (and drops nodes whose cone of normals faces
// away). Below the share the hit may land far from the triangle, but the triangle's unit normal n is then nearly
// square to d, and N = h |(c - a) x (b - a)| within 12 eps w |s| puts its plane near the origin: h = n . (a - o)
// lies in [-e, best share + e] for t <= best. The nodes also keep the range of their planes' offsets from a
// reference point, and a second walk of the same tree finds those few planes. Triangles without a normal sit in a
// tree of their own, and those whose determinant cannot reach eps for rays of unit length are set aside.
#include "z3k/triangle_tree.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include <emmintrin.h>

#include "z3k/geom_object_local.h"
#include "z3k/prefetch.h"
#include "z3k/rt_primitive.h"

namespace {

constexpr size_t k_leaf_size = 12;
// The normal-split tree is searched along a band of normals rather than along the ray: its walk is mostly nodes,
// so it stops splitting sooner.
// Position splits by surface area use this many bins, down to this depth; deeper ones split at the median.
constexpr int k_bins = 16;
constexpr int k_area_split_depth = 48;
// Corners, origins and directions beyond this keep the triple products far from overflow; larger ones walk.
constexpr double k_coordinate_limit = 1099511627776.0;  // 2^40
constexpr double k_eps = FLT_EPSILON;
// Covers the rounding of the stored cones, of the unit direction and of the bounds' own arithmetic.
constexpr double k_cosine_slack = 1e-6;
// Absolute error of operations that reach subnormal numbers.
constexpr double k_tiny = 1e-35;
// Relative rounding of the returned parameter and of the bounds' slab arithmetic.
constexpr double k_relative_slack = 1e-6;
// The share of |(c - a) x (b - a)| below which a determinant counts as edge-on: a trade of the clear pass's box
// margins against the edge-on pass's band of normals.
constexpr double k_edge_on_share = 1.0 / 128.0;

bool WithinLimit(double _value) { return std::fabs(_value) <= k_coordinate_limit; }

// A bound on the determinant the triangle test computes, per unit of ray length, tighter than the one from
// |(b - a) x (c - a)| for slivers. With the edges e1, e2 as the test rounds them, p = d x e2 rounded within
// gamma2 (|d_j e2_k| + |d_k e2_j|) per component and the rounded dot e1 . p within gamma3 sum |e1_i p_i|, the
// determinant stays below sum_i |d_i| (|g_i| + 5 u q_i) + tiny, with g = e2 x e1 and
// q = (|e1_y e2_z| + |e1_z e2_y|, |e1_x e2_z| + |e1_z e2_x|, |e1_x e2_y| + |e1_y e2_x|); Cauchy-Schwarz gives the
// length of that vector as the bound per unit of |d|.
double DeterminantBound(const std::vector<vector3_c>& _points, const uint32_t _v[3]) {
  const vector3_c e1 = _points[_v[1]] - _points[_v[0]], e2 = _points[_v[2]] - _points[_v[0]];
  const double a[3] = {e1.x, e1.y, e1.z}, b[3] = {e2.x, e2.y, e2.z};
  double squared = 0.0;
  for (int i = 0; i < 3; ++i) {
    const int j = (i + 1) % 3, k = (i + 2) % 3;
    const double q = std::fabs(a[j] * b[k]) + std::fabs(a[k] * b[j]);
    // The products of floats are exact in double; 1e-15 q covers the rounding of the difference.
    const double g = std::fabs(b[j] * a[k] - b[k] * a[j]) + 1e-15 * q;
    const double term = g + 2.50005 * k_eps * q;
    squared += term * term;
  }
  return std::sqrt(squared) * (1.0 + 1e-15);
}

}  // namespace

struct triangle_tree_c::ray_view_t {
  double origin[3], direction[3], inverse[3], unit[3];
  bool forward[3];  // the inverse is not negative
  double length;
  // Per ray parts of the bounds: 10 eps |d| (the determinant's rounding per |b - a| |c - a|), and the box margin's
  // factor of |b - a| |c - a| / D and its constant part.
  double det_error, margin_ratio, margin_base;
  // The origin's offset from the reference point split along the unit direction and square to it, and a bound on
  // the distance from the origin to every corner.
  double along, across, across_unit[3];
  double far;
};

struct triangle_tree_c::build_item_t {
  triangle_t triangle;
  float lo[3], hi[3];
  double centroid[3];
  double normal[3];                         // unit (c - a) x (b - a), zero when the triangle is degenerate
  double area;                              // |(c - a) x (b - a)|
  double span;                              // |b - a| |c - a|
  double edge;                              // longest edge
  double offset_lo = 0.0, offset_hi = 0.0;  // normal . (corner - reference) over the corners
};

triangle_tree_c::triangle_tree_c(const linked_ptr_c<mesh_data_c>& _part)
    : part_(_part),
      point_count_(_part->points.size()),
      index_count_(_part->indices.size()),
      primitive_type_(_part->primitive_type) {
  const mesh_data_c& part = *_part;
  const std::vector<vector3_c>& points = part.points;
  const ray_triangles_c walk(part);
  if (points.empty() || !walk.IsValid()) return;
  if (walk.GetCount() <= k_few_triangles) {
    walk_few_ = true;
    for (size_t i = 0, n = walk.GetCount(); i < n; ++i) {
      triangle_t triangle;
      triangle.order = static_cast<uint32_t>(i);
      walk.GetCorners(i, triangle.v);
      const uint32_t* v = triangle.v;
      if (v[0] < points.size() && v[1] < points.size() && v[2] < points.size()) few_.push_back(triangle);
    }
    for (size_t i = 0; i + 4 <= few_.size(); i += 4) {
      corner_lanes_t group;
      for (int t = 0; t < 4; ++t)
        for (int k = 0; k < 3; ++k) {
          const vector3_c& p = points[few_[i + size_t(t)].v[k]];
          group.lane[k][0][t] = p.x;
          group.lane[k][1][t] = p.y;
          group.lane[k][2][t] = p.z;
        }
      few_lanes_.push_back(group);
    }
    return;
  }
  std::vector<build_item_t> items, flat_items;
  items.reserve(walk.GetCount());
  for (size_t i = 0, n = walk.GetCount(); i < n; ++i) {
    build_item_t item;
    item.triangle.order = static_cast<uint32_t>(i);
    walk.GetCorners(i, item.triangle.v);
    const uint32_t* v = item.triangle.v;
    if (v[0] >= points.size() || v[1] >= points.size() || v[2] >= points.size()) continue;
    double p[3][3];
    for (int k = 0; k < 3; ++k) {
      const vector3_c& q = points[v[k]];
      p[k][0] = q.x, p[k][1] = q.y, p[k][2] = q.z;
    }
    for (int axis = 0; axis < 3; ++axis) {
      for (int k = 0; k < 3; ++k) {
        if (!WithinLimit(p[k][axis])) walk_ = true;
      }
      item.lo[axis] = static_cast<float>(std::min({p[0][axis], p[1][axis], p[2][axis]}));
      item.hi[axis] = static_cast<float>(std::max({p[0][axis], p[1][axis], p[2][axis]}));
      item.centroid[axis] = (p[0][axis] + p[1][axis] + p[2][axis]) / 3.0;
    }
    if (walk_) break;
    double e1[3], e2[3], e3[3];
    for (int axis = 0; axis < 3; ++axis) {
      e1[axis] = p[1][axis] - p[0][axis];
      e2[axis] = p[2][axis] - p[0][axis];
      e3[axis] = p[2][axis] - p[1][axis];
    }
    const double g[3] = {e2[1] * e1[2] - e2[2] * e1[1], e2[2] * e1[0] - e2[0] * e1[2], e2[0] * e1[1] - e2[1] * e1[0]};
    const auto length = [](const double* _v) { return std::sqrt(_v[0] * _v[0] + _v[1] * _v[1] + _v[2] * _v[2]); };
    item.area = length(g);
    item.span = length(e1) * length(e2);
    item.edge = std::max({length(e1), length(e2), length(e3)});
    // A normal that rounding could turn round is no normal.
    const bool degenerate = !(item.area > 1e-9 * item.span);
    for (int axis = 0; axis < 3; ++axis) item.normal[axis] = degenerate ? 0.0 : g[axis] / item.area;
    // The determinant stays below |d| times the least of area + 10 eps span and DeterminantBound, plus tiny:
    // slivers and collapsed triangles pass only rays longer than this, and rays of unit length (those of the ray
    // test) need not look at them.
    const double det_bound = std::min(item.area + 10.0 * k_eps * item.span, DeterminantBound(points, v));
    const double shortest = det_bound > 0.0 ? (k_eps - k_tiny) / det_bound : DBL_MAX;
    if (shortest > 1.001) {
      if (shortest < DBL_MAX) {
        faint_.push_back(item.triangle);
        faint_length_ = std::min(faint_length_, shortest * (1.0 - 1e-6));
      }
      continue;
    }
    (degenerate ? flat_items : items).push_back(item);
  }
  if (walk_) return;
  // The reference point of the planes' offsets: the centre of the corners' box.
  double lo[3] = {DBL_MAX, DBL_MAX, DBL_MAX}, hi[3] = {-DBL_MAX, -DBL_MAX, -DBL_MAX};
  for (const std::vector<build_item_t>* list : {&items, &flat_items}) {
    for (const build_item_t& item : *list) {
      for (int axis = 0; axis < 3; ++axis)
        lo[axis] = std::min(lo[axis], double(item.lo[axis])), hi[axis] = std::max(hi[axis], double(item.hi[axis]));
    }
  }
  // A corner's offset from the reference point.
  const auto offset = [&](const build_item_t& _item, int _k, double _p[3]) {
    const vector3_c& q = points[_item.triangle.v[_k]];
    _p[0] = q.x - reference_[0], _p[1] = q.y - reference_[1], _p[2] = q.z - reference_[2];
    return std::sqrt(_p[0] * _p[0] + _p[1] * _p[1] + _p[2] * _p[2]) * (1.0 + 1e-9);
  };
  for (int axis = 0; axis < 3; ++axis) reference_[axis] = lo[0] <= hi[0] ? 0.5 * (lo[axis] + hi[axis]) : 0.0;
  // The corners of flat triangles count for the reach, not for the offsets.
  double p[3];
  for (const build_item_t& item : flat_items) {
    for (int k = 0; k < 3; ++k) reference_reach_ = std::max(reference_reach_, offset(item, k, p));
  }
  for (build_item_t& item : items) {
    item.offset_lo = DBL_MAX, item.offset_hi = -DBL_MAX;
    for (int k = 0; k < 3; ++k) {
      const double distance = offset(item, k, p);
      reference_reach_ = std::max(reference_reach_, distance);
      const double f = item.normal[0] * p[0] + item.normal[1] * p[1] + item.normal[2] * p[2];
      item.offset_lo = std::min(item.offset_lo, f - 1e-9 * distance);
      item.offset_hi = std::max(item.offset_hi, f + 1e-9 * distance);
    }
  }
  if (!items.empty()) {
    tree_.nodes.reserve(2 * items.size() / k_leaf_size + 1);
    tree_.triangles.reserve(items.size());
    tree_.planes.reserve(items.size());
    Build(tree_, items, 0, items.size(), true, 0);
    // Area splits leave some leaves small, so the node count is only known now.
    tree_.nodes.shrink_to_fit();
  }
  if (!flat_items.empty()) Build(flat_, flat_items, 0, flat_items.size(), false, 0);
}

uint32_t triangle_tree_c::Build(tree_t& _tree, std::vector<build_item_t>& _items, size_t _begin, size_t _end,
                                bool _planes, int _depth) {
  const uint32_t index = static_cast<uint32_t>(_tree.nodes.size());
  _tree.nodes.emplace_back();
  node_t node;
  double sum[3] = {0.0, 0.0, 0.0};
  double area_min = DBL_MAX, area_max = 0.0, span_max = 0.0, aspect_max = 0.0, edge_max = 0.0;
  double centroid_lo[3] = {DBL_MAX, DBL_MAX, DBL_MAX}, centroid_hi[3] = {-DBL_MAX, -DBL_MAX, -DBL_MAX};
  bool wide = false;
  double offset_lo = DBL_MAX, offset_hi = -DBL_MAX;
  for (int axis = 0; axis < 3; ++axis) node.lo[axis] = FLT_MAX, node.hi[axis] = -FLT_MAX;
  for (size_t i = _begin; i < _end; ++i) {
    const build_item_t& item = _items[i];
    for (int axis = 0; axis < 3; ++axis) {
      node.lo[axis] = std::min(node.lo[axis], item.lo[axis]);
      node.hi[axis] = std::max(node.hi[axis], item.hi[axis]);
      centroid_lo[axis] = std::min(centroid_lo[axis], item.centroid[axis]);
      centroid_hi[axis] = std::max(centroid_hi[axis], item.centroid[axis]);
      sum[axis] += item.normal[axis];
    }
    wide = wide || item.area <= 1e-9 * item.span;
    offset_lo = std::min(offset_lo, item.offset_lo);
    offset_hi = std::max(offset_hi, item.offset_hi);
    area_min = std::min(area_min, item.area);
    area_max = std::max(area_max, item.area);
    span_max = std::max(span_max, item.span);
    aspect_max = std::max(aspect_max, item.area > 0.0 ? item.span / item.area : double(FLT_MAX));
    edge_max = std::max(edge_max, item.edge);
  }
  // The cone around the mean normal, measured against the axis as stored.
  const double sum_length = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
  double cone_cos = -1.0;
  if (!wide && sum_length > 1e-6) {
    for (int axis = 0; axis < 3; ++axis) node.axis[axis] = static_cast<float>(sum[axis] / sum_length);
    cone_cos = 1.0;
    for (size_t i = _begin; i < _end; ++i) {
      const double* n = _items[i].normal;
      cone_cos = std::min(cone_cos, n[0] * node.axis[0] + n[1] * node.axis[1] + n[2] * node.axis[2]);
    }
    cone_cos -= k_cosine_slack;
  }
  if (cone_cos <= 0.0) {
    // Wider than a hemisphere: no bound from the normals.
    cone_cos = -1.0;
    node.axis[0] = node.axis[1] = node.axis[2] = 0.0f;
  }
  node.cone_cos = static_cast<float>(cone_cos);
  node.cone_sin = static_cast<float>(std::sqrt(std::max(0.0, 1.0 - cone_cos * cone_cos)));
  double magnitude = 0.0;
  for (int axis = 0; axis < 3; ++axis)
    magnitude = std::max({magnitude, std::fabs(double(node.lo[axis])), std::fabs(double(node.hi[axis]))});
  // Stored widened by a part in a million so that the float copies stay bounds.
  node.area_min = static_cast<float>(area_min * (1.0 - 1e-6));
  node.area_max = static_cast<float>(area_max * (1.0 + 1e-6));
  node.span_max = static_cast<float>(span_max * (1.0 + 1e-6));
  node.aspect_max = static_cast<float>(std::min(aspect_max * (1.0 + 1e-6), double(FLT_MAX)));
  node.slack = static_cast<float>((magnitude + edge_max) * (1.0 + 1e-6));
  node.offset_lo = static_cast<float>(offset_lo - 1e-6 * std::fabs(offset_lo));
  node.offset_hi = static_cast<float>(offset_hi + 1e-6 * std::fabs(offset_hi));

  if (_end - _begin <= k_leaf_size) {
    node.index = static_cast<uint32_t>(_tree.triangles.size());
    node.count = static_cast<uint32_t>(_end - _begin);
    for (size_t i = _begin; i < _end; ++i) {
      const build_item_t& item = _items[i];
      _tree.triangles.push_back(item.triangle);
      if (_planes) {
        plane_t plane;
        for (int axis = 0; axis < 3; ++axis) plane.normal[axis] = static_cast<float>(item.normal[axis]);
        plane.offset_lo = static_cast<float>(item.offset_lo - 1e-6 * std::fabs(item.offset_lo));
        plane.offset_hi = static_cast<float>(item.offset_hi + 1e-6 * std::fabs(item.offset_hi));
        _tree.planes.push_back(plane);
      }
    }
    _tree.nodes[index] = node;
    return index;
  }
  int axis = 0;
  for (int a = 1; a < 3; ++a)
    if (centroid_hi[a] - centroid_lo[a] > centroid_hi[axis] - centroid_lo[axis]) axis = a;
  size_t middle = _begin + (_end - _begin) / 2;
  // Boxes are split where the least surface area times count is cut off; below a fixed depth by the median, so that
  // the walk's stack stays short.
  const double extent = centroid_hi[axis] - centroid_lo[axis];
  bool by_median = _depth >= k_area_split_depth || !(extent > 0.0);
  if (!by_median) {
    struct bin_t {
      size_t count = 0;
      float lo[3] = {FLT_MAX, FLT_MAX, FLT_MAX}, hi[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
      void Add(const float* _lo, const float* _hi) {
        for (int a = 0; a < 3; ++a) lo[a] = std::min(lo[a], _lo[a]), hi[a] = std::max(hi[a], _hi[a]);
      }
      double Area() const {
        const double x = double(hi[0]) - lo[0], y = double(hi[1]) - lo[1], z = double(hi[2]) - lo[2];
        return x * y + y * z + z * x;
      }
    };
    const double lo = centroid_lo[axis];
    const auto bin_of = [&](const build_item_t& _item) {
      return std::min(static_cast<int>((_item.centroid[axis] - lo) / extent * k_bins), k_bins - 1);
    };
    bin_t bins[k_bins];
    for (size_t i = _begin; i < _end; ++i) {
      bin_t& bin = bins[bin_of(_items[i])];
      ++bin.count;
      bin.Add(_items[i].lo, _items[i].hi);
    }
    double right_cost[k_bins] = {};
    bin_t right;
    for (int b = k_bins - 1; b > 0; --b) {
      right.count += bins[b].count;
      right.Add(bins[b].lo, bins[b].hi);
      right_cost[b] = right.count ? right.Area() * right.count : 0.0;
    }
    bin_t left;
    int split = 0;
    double best_cost = DBL_MAX;
    for (int b = 1; b < k_bins; ++b) {
      left.count += bins[b - 1].count;
      left.Add(bins[b - 1].lo, bins[b - 1].hi);
      if (left.count == 0 || left.count == _end - _begin) continue;
      const double cost = left.Area() * left.count + right_cost[b];
      if (cost < best_cost) best_cost = cost, split = b;
    }
    if (split > 0) {
      middle = std::partition(_items.begin() + _begin, _items.begin() + _end,
                              [&](const build_item_t& _item) { return bin_of(_item) < split; }) -
               _items.begin();
    } else {
      by_median = true;
    }
  }
  if (by_median) {
    std::nth_element(_items.begin() + _begin, _items.begin() + middle, _items.begin() + _end,
                     [axis](const build_item_t& _a, const build_item_t& _b) {
                       const double a = _a.centroid[axis], b = _b.centroid[axis];
                       return a < b || (a == b && _a.triangle.order < _b.triangle.order);
                     });
  }
  node.count = 0;
  _tree.nodes[index] = node;
  Build(_tree, _items, _begin, middle, _planes, _depth + 1);
  const uint32_t second = Build(_tree, _items, middle, _end, _planes, _depth + 1);
  _tree.nodes[index].index = second;
  return index;
}

bool triangle_tree_c::IsBuiltFor(const mesh_data_c* _part) const {
  return part_.Get() == _part && _part->points.size() == point_count_ && _part->indices.size() == index_count_ &&
         _part->primitive_type == primitive_type_;
}

// An edge-on triangle giving a parameter t <= _best has |n . d| <= kappa (n its unit normal, d the unit direction)
// and its plane passes near the origin: h = n . (a - o) lies in [-e, _best share + e], e the rounding of the
// triangle test's numerator over |(b - a) x (c - a)|. With u = o - reference = along d + across and the plane's
// offset f = n . (a - reference), h = f - n . u, so n . across lies within f - h +- |along| kappa. The node's offsets
// and the range of n . across over its cone must meet that.
struct triangle_tree_c::edge_on_limits_t {
  double kappa, e, slack;

  edge_on_limits_t(const node_t& _node, const ray_view_t& _ray) {
    const double length = _ray.length;
    kappa = k_edge_on_share / length + 10.0 * k_eps * _node.aspect_max + k_tiny / (length * _node.area_min) +
            k_cosine_slack;
    e = 12.0 * k_eps * _node.aspect_max * _ray.far + k_tiny / _node.area_min + 1e-30;
    // The rounding of the offsets and of the split of u.
    slack = 1e-9 * _ray.far + std::fabs(_ray.along) * kappa + 1e-40;
  }
  // The bound on h above the plane.
  double High(double _best) const {
    return _best < FLT_MAX ? _best * (1.0 + k_relative_slack) * k_edge_on_share + e : DBL_MAX;
  }
};

bool triangle_tree_c::EdgeOnPlanesReachable(const node_t& _node, const ray_view_t& _ray, double _best) {
  const edge_on_limits_t limits(_node, _ray);
  const double h_high = limits.High(_best), e = limits.e, slack = limits.slack;
  double low = -_ray.across, high = _ray.across;
  if (_node.cone_cos > 0.0f) {
    const double c =
        _ray.across_unit[0] * _node.axis[0] + _ray.across_unit[1] * _node.axis[1] + _ray.across_unit[2] * _node.axis[2];
    const double s = std::sqrt(std::max(0.0, 1.0 - c * c));
    const double ca = _node.cone_cos, sa = _node.cone_sin;
    low = _ray.across * ((c < -ca ? -1.0 : c * ca - s * sa) - k_cosine_slack);
    high = _ray.across * ((c > ca ? 1.0 : c * ca + s * sa) + k_cosine_slack);
  }
  return high >= _node.offset_lo - h_high - slack && low <= _node.offset_hi + e + slack;
}

template <triangle_tree_c::pass_e _pass>
inline double triangle_tree_c::EntryBound(const node_t& _node, const ray_view_t& _ray, double _best) {
  const double length = _ray.length;
  const double det_error = _ray.det_error * _node.span_max + k_tiny;
  // The largest determinant of a triangle inside whose normal makes at most _high with the unit direction.
  const auto det_high = [&](double _high) {
    return length * (_high > 0.0 ? _node.area_max * _high : _node.area_min * _high) + det_error;
  };
  if constexpr (_pass == pass_e::clear) {
    // A clear triangle has D >= share |(c - a) x (b - a)|, so |b - a| |c - a| / D stays below aspect / share.
    const double enter = BoxEntry(
        _node, _ray, _ray.margin_ratio * _node.aspect_max / k_edge_on_share * (1.0 + 1e-9) + MarginBase(_node, _ray));
    if (enter < 0.0) return -1.0;
    const double bound = enter * (1.0 - k_relative_slack);
    // Nodes whose every triangle faces away are dropped; only a cone turned away from the ray can show that.
    if (bound <= _best && _node.cone_cos > 0.0f) {
      const double c = _ray.unit[0] * _node.axis[0] + _ray.unit[1] * _node.axis[1] + _ray.unit[2] * _node.axis[2];
      if (c < 0.0) {
        const double s = std::sqrt(std::max(0.0, 1.0 - c * c));
        if (det_high(c * _node.cone_cos + s * _node.cone_sin + k_cosine_slack) < k_eps) return -1.0;
      }
    }
    return bound;
  }
  // The range of (unit direction) . (unit normal) over the cone.
  double low = -1.0, high = 1.0;
  if (_node.cone_cos > 0.0f) {
    const double c = _ray.unit[0] * _node.axis[0] + _ray.unit[1] * _node.axis[1] + _ray.unit[2] * _node.axis[2];
    const double s = std::sqrt(std::max(0.0, 1.0 - c * c));
    const double ca = _node.cone_cos, sa = _node.cone_sin;
    low = (c < -ca ? -1.0 : c * ca - s * sa) - k_cosine_slack;
    high = (c > ca ? 1.0 : c * ca + s * sa) + k_cosine_slack;
  }
  // Every triangle inside faces away or is met edge-on: none passes the determinant test.
  if (det_high(high) < k_eps) return -1.0;
  if constexpr (_pass == pass_e::edge_on) {
    // Each triangle's determinant is at least its share: none is edge-on.
    if (length * low >= k_edge_on_share + 10.0 * k_eps * length * _node.aspect_max + k_tiny / _node.area_min)
      return -1.0;
    return EdgeOnPlanesReachable(_node, _ray, _best) ? 0.0 : -1.0;
  }
  // The largest |b - a| |c - a| / D of the triangles inside.
  const double det_low =
      std::max(k_eps, length * (low > 0.0 ? _node.area_min * low : _node.area_max * low) - det_error);
  const double enter = BoxEntry(_node, _ray, _ray.margin_ratio * (_node.span_max / det_low) + MarginBase(_node, _ray));
  return enter < 0.0 ? -1.0 : enter * (1.0 - k_relative_slack);
}

inline double triangle_tree_c::MarginBase(const node_t& _node, const ray_view_t& _ray) {
  return _ray.margin_base + (2.0 * k_eps + k_tiny) * _node.slack;
}

inline double triangle_tree_c::BoxEntry(const node_t& _node, const ray_view_t& _ray, double _margin) {
  // The lanes hold the entry and the negated exit, so that one max takes both. An axis the ray runs square to gives
  // infinite parameters, or none (0 times infinity, which max passes over) when the origin lies on a face.
  const __m128d grow = _mm_set_pd(_margin, -_margin), negate_exit = _mm_set_pd(-0.0, 0.0);
  __m128d range = _mm_set_pd(-DBL_MAX, 0.0);
  for (int axis = 0; axis < 3; ++axis) {
    __m128d faces = _mm_add_pd(_mm_set_pd(_node.hi[axis], _node.lo[axis]), grow);
    if (!_ray.forward[axis]) faces = _mm_shuffle_pd(faces, faces, 1);
    const __m128d t = _mm_mul_pd(_mm_sub_pd(faces, _mm_set1_pd(_ray.origin[axis])), _mm_set1_pd(_ray.inverse[axis]));
    range = _mm_max_pd(_mm_xor_pd(t, negate_exit), range);
  }
  const double enter = _mm_cvtsd_f64(range), leave = -_mm_cvtsd_f64(_mm_unpackhi_pd(range, range));
  return enter * (1.0 - k_relative_slack) > leave * (1.0 + k_relative_slack) ? -1.0 : enter;
}

void triangle_tree_c::TestEdgeOnTriangles(const tree_t& _tree, const node_t& _leaf, const ray_view_t& _view,
                                          const ray_t& _ray, float& _best, const triangle_t*& _hit) const {
  // The node's test, triangle by triangle, with its normal and offsets as floats.
  const edge_on_limits_t limits(_leaf, _view);
  const double kappa = limits.kappa + k_cosine_slack, slack = limits.slack + k_cosine_slack * _view.across;
  for (uint32_t i = _leaf.index, end = _leaf.index + _leaf.count; i < end; ++i) {
    const plane_t& plane = _tree.planes[i];
    const double c =
        _view.unit[0] * plane.normal[0] + _view.unit[1] * plane.normal[1] + _view.unit[2] * plane.normal[2];
    if (std::fabs(c) > kappa) continue;
    const double across =
        _view.across * (_view.across_unit[0] * plane.normal[0] + _view.across_unit[1] * plane.normal[1] +
                        _view.across_unit[2] * plane.normal[2]);
    if (across < plane.offset_lo - limits.High(_best) - slack || across > plane.offset_hi + limits.e + slack) continue;
    TestTriangles(&_tree.triangles[i], 1, _ray, _best, _hit);
  }
}

void triangle_tree_c::TestTriangles(const triangle_t* _triangles, size_t _count, const ray_t& _ray, float& _best,
                                    const triangle_t*& _hit, const corner_lanes_t* _lanes) const {
  const std::vector<vector3_c>& points = part_->points;
  // The walk keeps the first of equal parameters.
  const auto keep = [&](const triangle_t& _triangle, float _t) {
    if (_t < _best || (_t == _best && _t < FLT_MAX && _triangle.order < _hit->order)) {
      _best = _t;
      _hit = &_triangle;
    }
  };
  size_t i = 0;
  if (_count >= 4) {
    // Four triangles at a time in the lanes: the one-sided test's operations in its order, each rounded as it is,
    // and a lane that any of its rejections meets gives FLT_MAX, as the test's returns do.
    const vector3_c &o = _ray.origin, &d = _ray.direction;
    const __m128 ox = _mm_set1_ps(o.x), oy = _mm_set1_ps(o.y), oz = _mm_set1_ps(o.z);
    const __m128 dx = _mm_set1_ps(d.x), dy = _mm_set1_ps(d.y), dz = _mm_set1_ps(d.z);
    const __m128 zero = _mm_setzero_ps(), epsilon = _mm_set1_ps(FLT_EPSILON), none = _mm_set1_ps(FLT_MAX);
    for (; i + 4 <= _count; i += 4) {
      const triangle_t* t4 = _triangles + i;
      __m128 corner[3][3];
      if (_lanes) {
        const corner_lanes_t& group = _lanes[i / 4];
        for (int k = 0; k < 3; ++k)
          for (int axis = 0; axis < 3; ++axis) corner[k][axis] = _mm_load_ps(group.lane[k][axis]);
      } else {
        for (int k = 0; k < 3; ++k) {
          const vector3_c &p0 = points[t4[0].v[k]], &p1 = points[t4[1].v[k]], &p2 = points[t4[2].v[k]],
                          &p3 = points[t4[3].v[k]];
          corner[k][0] = _mm_setr_ps(p0.x, p1.x, p2.x, p3.x);
          corner[k][1] = _mm_setr_ps(p0.y, p1.y, p2.y, p3.y);
          corner[k][2] = _mm_setr_ps(p0.z, p1.z, p2.z, p3.z);
        }
      }
      const __m128 e1x = _mm_sub_ps(corner[1][0], corner[0][0]), e1y = _mm_sub_ps(corner[1][1], corner[0][1]),
                   e1z = _mm_sub_ps(corner[1][2], corner[0][2]);
      const __m128 e2x = _mm_sub_ps(corner[2][0], corner[0][0]), e2y = _mm_sub_ps(corner[2][1], corner[0][1]),
                   e2z = _mm_sub_ps(corner[2][2], corner[0][2]);
      // p = d x e2
      const __m128 px = _mm_sub_ps(_mm_mul_ps(dy, e2z), _mm_mul_ps(dz, e2y));
      const __m128 py = _mm_sub_ps(_mm_mul_ps(dz, e2x), _mm_mul_ps(dx, e2z));
      const __m128 pz = _mm_sub_ps(_mm_mul_ps(dx, e2y), _mm_mul_ps(dy, e2x));
      const __m128 det = _mm_add_ps(_mm_add_ps(_mm_mul_ps(e1x, px), _mm_mul_ps(e1y, py)), _mm_mul_ps(e1z, pz));
      const __m128 sx = _mm_sub_ps(ox, corner[0][0]), sy = _mm_sub_ps(oy, corner[0][1]),
                   sz = _mm_sub_ps(oz, corner[0][2]);
      const __m128 u = _mm_add_ps(_mm_add_ps(_mm_mul_ps(sx, px), _mm_mul_ps(sy, py)), _mm_mul_ps(sz, pz));
      // q = s x e1
      const __m128 qx = _mm_sub_ps(_mm_mul_ps(sy, e1z), _mm_mul_ps(sz, e1y));
      const __m128 qy = _mm_sub_ps(_mm_mul_ps(sz, e1x), _mm_mul_ps(sx, e1z));
      const __m128 qz = _mm_sub_ps(_mm_mul_ps(sx, e1y), _mm_mul_ps(sy, e1x));
      const __m128 v = _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, qx), _mm_mul_ps(dy, qy)), _mm_mul_ps(dz, qz));
      const __m128 t =
          _mm_div_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(e2x, qx), _mm_mul_ps(e2y, qy)), _mm_mul_ps(e2z, qz)), det);
      __m128 rejected = _mm_or_ps(_mm_cmplt_ps(det, epsilon), _mm_cmplt_ps(u, zero));
      rejected = _mm_or_ps(rejected, _mm_or_ps(_mm_cmpgt_ps(u, det), _mm_cmplt_ps(v, zero)));
      rejected = _mm_or_ps(rejected, _mm_or_ps(_mm_cmpgt_ps(_mm_add_ps(u, v), det), _mm_cmplt_ps(t, zero)));
      alignas(16) float found[4];
      _mm_store_ps(found, _mm_or_ps(_mm_and_ps(rejected, none), _mm_andnot_ps(rejected, t)));
      for (int k = 0; k < 4; ++k) keep(t4[k], found[k]);
    }
  }
  for (; i < _count; ++i) {
    const triangle_t& triangle = _triangles[i];
    keep(triangle, rt_one_sided_triangle_c::IntersectRayTriangle(_ray, points[triangle.v[0]], points[triangle.v[1]],
                                                                 points[triangle.v[2]]));
  }
}

template <triangle_tree_c::pass_e _pass>
void triangle_tree_c::Walk(const tree_t& _tree, const ray_view_t& _view, const ray_t& _ray, float& _best,
                           const triangle_t*& _hit) const {
  struct pending_t {
    uint32_t node;
    double bound;
  };
  // Each level adds at most one entry: below k_area_split_depth the median split keeps the depth near log2 of the
  // leaf count.
  pending_t stack[128];
  size_t depth = 0;
  const double root = EntryBound<_pass>(_tree.nodes[0], _view, _best);
  if (root >= 0.0) stack[depth++] = {0, root};
  while (depth > 0) {
    const pending_t pending = stack[--depth];
    // Equal bounds stay: an earlier triangle in walk order may tie with the best.
    if (pending.bound > _best) continue;
    const node_t& node = _tree.nodes[pending.node];
    if (node.count > 0) {
      if constexpr (_pass == pass_e::edge_on) {
        TestEdgeOnTriangles(_tree, node, _view, _ray, _best, _hit);
      } else {
        TestTriangles(&_tree.triangles[node.index], node.count, _ray, _best, _hit);
      }
      continue;
    }
    const uint32_t first = pending.node + 1, second = node.index;
    const double first_bound = EntryBound<_pass>(_tree.nodes[first], _view, _best);
    const double second_bound = EntryBound<_pass>(_tree.nodes[second], _view, _best);
    // The nearer child goes on top.
    const bool first_nearer = first_bound <= second_bound;
    const pending_t near = first_nearer ? pending_t{first, first_bound} : pending_t{second, second_bound};
    const pending_t far = first_nearer ? pending_t{second, second_bound} : pending_t{first, first_bound};
    if (far.bound >= 0.0 && far.bound <= _best) stack[depth++] = far;
    if (near.bound >= 0.0 && near.bound <= _best) stack[depth++] = near;
  }
}

void triangle_tree_c::PrefetchWalk(unsigned _step) const {
  if (_step == 0) {
    const char* first = reinterpret_cast<const char*>(this);
    PrefetchLines(first, size_t(reinterpret_cast<const char*>(&few_lanes_ + 1) - first));
  } else if (walk_few_) {
    PrefetchLines(few_.data(), few_.size() * sizeof(triangle_t));
    PrefetchLines(few_lanes_.data(), few_lanes_.size() * sizeof(corner_lanes_t));
  }
}

bool triangle_tree_c::Intersect(float* _distance, vector3_c* _normal, uint32_t _corners[3], const ray_t& _ray) const {
  const mesh_data_c& part = *part_;
  if (walk_few_) {
    // The walk itself, over the triangles whose corners exist, in walk order.
    float best = FLT_MAX;
    const triangle_t* hit = nullptr;
    TestTriangles(few_.data(), few_.size(), _ray, best, hit, few_lanes_.data());
    return Answer(best, hit, _distance, _normal, _corners);
  }
  ray_view_t view;
  const vector3_c& o = _ray.origin;
  const vector3_c& d = _ray.direction;
  for (int axis = 0; axis < 3; ++axis) {
    view.origin[axis] = axis == 0 ? o.x : axis == 1 ? o.y : o.z;
    view.direction[axis] = axis == 0 ? d.x : axis == 1 ? d.y : d.z;
    view.inverse[axis] = 1.0 / view.direction[axis];
    view.forward[axis] = !std::signbit(view.inverse[axis]);
  }
  view.length = std::sqrt(view.direction[0] * view.direction[0] + view.direction[1] * view.direction[1] +
                          view.direction[2] * view.direction[2]);
  bool walk = walk_ || !(view.length >= 1.0 / k_coordinate_limit) || !WithinLimit(view.length);
  for (int axis = 0; axis < 3; ++axis) walk = walk || !WithinLimit(view.origin[axis]);
  if (walk) return IntersectMeshData(_distance, _normal, _corners, part, _ray, nullptr, 0, 0);
  double u[3], unit[3], u_squared = 0.0;
  for (int axis = 0; axis < 3; ++axis) {
    u[axis] = view.origin[axis] - reference_[axis];
    unit[axis] = view.direction[axis] / view.length;
    u_squared += u[axis] * u[axis];
  }
  view.along = u[0] * unit[0] + u[1] * unit[1] + u[2] * unit[2];
  double across[3], across_squared = 0.0;
  for (int axis = 0; axis < 3; ++axis) {
    across[axis] = u[axis] - view.along * unit[axis];
    across_squared += across[axis] * across[axis];
  }
  view.across = std::sqrt(across_squared);
  for (int axis = 0; axis < 3; ++axis) view.across_unit[axis] = view.across > 0.0 ? across[axis] / view.across : 0.0;
  view.far = (std::sqrt(u_squared) + reference_reach_) * (1.0 + 1e-9);
  for (int axis = 0; axis < 3; ++axis) view.unit[axis] = unit[axis];
  view.det_error = 10.0 * k_eps * view.length;
  view.margin_ratio = 32.0 * k_eps * view.far * view.length;
  view.margin_base = 2.0 * k_eps * view.far + k_tiny * (1.0 + view.far);

  float best = FLT_MAX;
  const triangle_t* hit = nullptr;
  // The clear pass first: it finds the nearest hit of most rays, which then bounds the edge-on pass.
  if (!tree_.nodes.empty()) {
    Walk<pass_e::clear>(tree_, view, _ray, best, hit);
    Walk<pass_e::edge_on>(tree_, view, _ray, best, hit);
  }
  if (!flat_.nodes.empty()) Walk<pass_e::any>(flat_, view, _ray, best, hit);
  if (view.length >= faint_length_) TestTriangles(faint_.data(), faint_.size(), _ray, best, hit);
  return Answer(best, hit, _distance, _normal, _corners);
}

bool triangle_tree_c::Answer(float _best, const triangle_t* _hit, float* _distance, vector3_c* _normal,
                             uint32_t _corners[3]) const {
  if (!_hit) return false;
  const std::vector<vector3_c>& points = part_->points;
  *_distance = _best;
  if (_normal) *_normal = UnitFaceNormal(points[_hit->v[0]], points[_hit->v[1]], points[_hit->v[2]]);
  for (int k = 0; k < 3; ++k) _corners[k] = _hit->v[k];
  return true;
}
