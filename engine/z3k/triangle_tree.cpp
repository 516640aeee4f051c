// The tree's pruning rests on rounding bounds of the one-sided triangle test (e1 = b - a, e2 = c - a, s = o - a,
// det D = e1 . (d x e2), u = s . (d x e2), v = d . (s x e1), N = e2 . (s x e1), t = N / D). Each triple product
// is computed within 8 eps of the product of its operands' lengths (eps = FLT_EPSILON, about three times the
// rounding bound), so with w = |e1| |e2|:
//   D s = -N d + u e1 + v e2 + R,  |R| <= 32 eps w |s| |d|
// holds for the computed values. A passing triangle has D >= eps and barycentrics u / D, v / D inside it, so the
// point o + (N / D) d lies within 32 eps w |s| |d| / D (plus the rounding of s and of the edges) of the triangle,
// and the returned t is within one rounding of N / D. For grazing rays D is small and the bound grows: the node
// keeps a cone of its triangles' normals, which bounds D from below (and from above, to drop nodes that face
// away) for each ray.
#include "z3k/triangle_tree.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "z3k/geom_object_local.h"
#include "z3k/rt_primitive.h"

namespace {

constexpr size_t k_leaf_size = 4;
// Corners, origins and directions beyond this keep the triple products far from overflow; larger ones walk.
constexpr double k_coordinate_limit = 1099511627776.0;  // 2^40
constexpr double k_eps = FLT_EPSILON;
// Covers the rounding of the stored cones, of the unit direction and of the bounds' own arithmetic.
constexpr double k_cosine_slack = 1e-6;
// Absolute error of operations that reach subnormal numbers.
constexpr double k_tiny = 1e-35;
// Relative rounding of the returned parameter and of the bounds' slab arithmetic.
constexpr double k_relative_slack = 1e-6;

bool WithinLimit(double _value) { return std::fabs(_value) <= k_coordinate_limit; }

}  // namespace

struct triangle_tree_c::build_item_t {
  triangle_t triangle;
  float lo[3], hi[3];
  double centroid[3];
  double normal[3];  // unit (c - a) x (b - a), zero when the triangle is degenerate
  double area;       // |(c - a) x (b - a)|
  double span;       // |b - a| |c - a|
  double edge;       // longest edge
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
  std::vector<build_item_t> items;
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
    items.push_back(item);
  }
  if (walk_ || items.empty()) return;
  nodes_.reserve(2 * items.size() / k_leaf_size + 1);
  triangles_.reserve(items.size());
  Build(items, 0, items.size());
}

uint32_t triangle_tree_c::Build(std::vector<build_item_t>& _items, size_t _begin, size_t _end) {
  const uint32_t index = static_cast<uint32_t>(nodes_.size());
  nodes_.emplace_back();
  node_t node;
  double sum[3] = {0.0, 0.0, 0.0};
  double area_min = DBL_MAX, area_max = 0.0, span_max = 0.0, edge_max = 0.0;
  double centroid_lo[3] = {DBL_MAX, DBL_MAX, DBL_MAX}, centroid_hi[3] = {-DBL_MAX, -DBL_MAX, -DBL_MAX};
  bool wide = false;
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
    area_min = std::min(area_min, item.area);
    area_max = std::max(area_max, item.area);
    span_max = std::max(span_max, item.span);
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
  node.slack = static_cast<float>((magnitude + edge_max) * (1.0 + 1e-6));

  if (_end - _begin <= k_leaf_size) {
    node.index = static_cast<uint32_t>(triangles_.size());
    node.count = static_cast<uint32_t>(_end - _begin);
    for (size_t i = _begin; i < _end; ++i) triangles_.push_back(_items[i].triangle);
    nodes_[index] = node;
    return index;
  }
  int axis = 0;
  for (int a = 1; a < 3; ++a)
    if (centroid_hi[a] - centroid_lo[a] > centroid_hi[axis] - centroid_lo[axis]) axis = a;
  const size_t middle = _begin + (_end - _begin) / 2;
  std::nth_element(_items.begin() + _begin, _items.begin() + middle, _items.begin() + _end,
                   [axis](const build_item_t& _a, const build_item_t& _b) {
                     return _a.centroid[axis] < _b.centroid[axis] ||
                            (_a.centroid[axis] == _b.centroid[axis] && _a.triangle.order < _b.triangle.order);
                   });
  node.count = 0;
  nodes_[index] = node;
  Build(_items, _begin, middle);
  const uint32_t second = Build(_items, middle, _end);
  nodes_[index].index = second;
  return index;
}

bool triangle_tree_c::IsBuiltFor(const mesh_data_c* _part) const {
  return part_.Get() == _part && _part->points.size() == point_count_ && _part->indices.size() == index_count_ &&
         _part->primitive_type == primitive_type_;
}

double triangle_tree_c::EntryBound(const node_t& _node, const double _origin[3], const double _direction[3],
                                   const double _inverse[3], double _length) const {
  // The range of (unit direction) . (unit normal) over the cone.
  double low = -1.0, high = 1.0;
  if (_node.cone_cos > 0.0f) {
    const double c =
        (_direction[0] * _node.axis[0] + _direction[1] * _node.axis[1] + _direction[2] * _node.axis[2]) / _length;
    const double s = std::sqrt(std::max(0.0, 1.0 - c * c));
    const double ca = _node.cone_cos, sa = _node.cone_sin;
    low = c < -ca ? -1.0 : c * ca - s * sa;
    high = c > ca ? 1.0 : c * ca + s * sa;
    low -= k_cosine_slack;
    high += k_cosine_slack;
  }
  const double det_error = 10.0 * k_eps * _node.span_max * _length + k_tiny;
  const double det_high = _length * (high > 0.0 ? _node.area_max * high : _node.area_min * high) + det_error;
  // Every triangle inside faces away or is met edge-on: none passes the determinant test.
  if (det_high < k_eps) return -1.0;
  const double det_low =
      std::max(k_eps, _length * (low > 0.0 ? _node.area_min * low : _node.area_max * low) - det_error);

  double far_squared = 0.0;
  for (int axis = 0; axis < 3; ++axis) {
    const double d = std::max(std::fabs(_origin[axis] - _node.lo[axis]), std::fabs(_origin[axis] - _node.hi[axis]));
    far_squared += d * d;
  }
  const double far = std::sqrt(far_squared);
  const double margin = k_eps * (32.0 * _node.span_max * far * _length / det_low + 2.0 * (far + _node.slack)) +
                        k_tiny * (1.0 + far + _node.slack);

  double enter = 0.0, leave = DBL_MAX;
  for (int axis = 0; axis < 3; ++axis) {
    const double lo = _node.lo[axis] - margin, hi = _node.hi[axis] + margin;
    if (_direction[axis] == 0.0) {
      if (_origin[axis] < lo || _origin[axis] > hi) return -1.0;
      continue;
    }
    double t0 = (lo - _origin[axis]) * _inverse[axis], t1 = (hi - _origin[axis]) * _inverse[axis];
    if (t0 > t1) std::swap(t0, t1);
    enter = std::max(enter, t0);
    leave = std::min(leave, t1);
  }
  if (enter * (1.0 - k_relative_slack) > leave * (1.0 + k_relative_slack)) return -1.0;
  return enter * (1.0 - k_relative_slack);
}

bool triangle_tree_c::Intersect(float* _distance, vector3_c* _normal, uint32_t _corners[3], const ray_t& _ray) const {
  const mesh_data_c& part = *part_;
  const double origin[3] = {_ray.origin.x, _ray.origin.y, _ray.origin.z};
  const double direction[3] = {_ray.direction.x, _ray.direction.y, _ray.direction.z};
  const double length =
      std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2]);
  bool walk = walk_ || !(length >= 1.0 / k_coordinate_limit) || !WithinLimit(length);
  for (int axis = 0; axis < 3; ++axis) walk = walk || !WithinLimit(origin[axis]);
  if (walk) return IntersectMeshData(_distance, _normal, _corners, part, _ray, nullptr, 0, 0);
  if (nodes_.empty()) return false;
  const double inverse[3] = {1.0 / direction[0], 1.0 / direction[1], 1.0 / direction[2]};

  const std::vector<vector3_c>& points = part.points;
  float best = FLT_MAX;
  const triangle_t* hit = nullptr;
  struct pending_t {
    uint32_t node;
    double bound;
  };
  pending_t stack[128];
  size_t depth = 0;
  const double root = EntryBound(nodes_[0], origin, direction, inverse, length);
  if (root >= 0.0) stack[depth++] = {0, root};
  while (depth > 0) {
    const pending_t pending = stack[--depth];
    // Equal bounds stay: an earlier triangle in walk order may tie with the best.
    if (pending.bound > best) continue;
    const node_t& node = nodes_[pending.node];
    if (node.count > 0) {
      for (uint32_t i = node.index; i < node.index + node.count; ++i) {
        const triangle_t& triangle = triangles_[i];
        const float t = rt_one_sided_triangle_c::IntersectRayTriangle(_ray, points[triangle.v[0]],
                                                                      points[triangle.v[1]], points[triangle.v[2]]);
        if (t < best || (t == best && t < FLT_MAX && triangle.order < hit->order)) {
          best = t;
          hit = &triangle;
        }
      }
      continue;
    }
    const uint32_t first = pending.node + 1, second = node.index;
    const double first_bound = EntryBound(nodes_[first], origin, direction, inverse, length);
    const double second_bound = EntryBound(nodes_[second], origin, direction, inverse, length);
    // The nearer child goes on top.
    const bool first_nearer = first_bound <= second_bound;
    const pending_t near = first_nearer ? pending_t{first, first_bound} : pending_t{second, second_bound};
    const pending_t far = first_nearer ? pending_t{second, second_bound} : pending_t{first, first_bound};
    if (far.bound >= 0.0 && far.bound <= best) stack[depth++] = far;
    if (near.bound >= 0.0 && near.bound <= best) stack[depth++] = near;
  }
  if (!hit) return false;
  *_distance = best;
  if (_normal) *_normal = UnitFaceNormal(points[hit->v[0]], points[hit->v[1]], points[hit->v[2]]);
  for (int k = 0; k < 3; ++k) _corners[k] = hit->v[k];
  return true;
}
