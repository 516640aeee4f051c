/*
 * Turns a list of points, or a sampled walk path, into a polyline and answers nearest-point and
 * distance queries on it. Initialize stores a unit direction and a length for each segment, then
 * has BuildGroups box the segments in runs of 16; the queries only read these arrays.
 * MapPointToPath and MapPointToPathDistance share FindNearest, which uses the boxes to skip far
 * runs, while MapPathDistanceToPoint walks the lengths from the start. The arrays must be rebuilt
 * together, since their indexes depend on each other.
 */
#include "steering/pathway.h"

#include <algorithm>
#include <cmath>

#include "core/vector_functions.h"
#include "level/walk_path.h"
#include "z3k/envelope.h"

// _normal must have length 1, or the dot product is not a distance along the segment. With a
// _length of 10, a projection of 12 is cut to 10 and _end1 itself is chosen, free of rounding.
float PointToSegmentDistance(const vector3_c& _point, const vector3_c& _end0, const vector3_c& _end1,
                             const vector3_c& _normal, float _length, vector3_c* _chosen, float* _projection) {
  float projection = _normal.Dot(_point - _end0);
  if (projection < 0.0f) {
    *_chosen = _end0;
    projection = 0.0f;
  } else if (projection > _length) {
    *_chosen = _end1;
    projection = _length;
  } else {
    *_chosen = _end0 + _normal * projection;
  }
  *_projection = projection;
  return (_point - *_chosen).Length();
}

polyline_pathway_c::polyline_pathway_c(uint32_t _count, const vector3_c* _points, float _radius, bool _cyclic) {
  Initialize(_count, _points, _radius, _cyclic);
}

polyline_pathway_c::polyline_pathway_c(const walk_path_c& _path, float _radius, bool _cyclic, float _step) {
  const std::vector<vector3_c> points = SampleWalkPath(_path, _step);
  Initialize(uint32_t(points.size()), points.data(), _radius, _cyclic);
}

// Replaces the whole path. _points must not point into points_, which is cleared before the input
// is read. Entry 0 of normals_ and lengths_ is a filler that keeps segment i at index i.
void polyline_pathway_c::Initialize(uint32_t _count, const vector3_c* _points, float _radius, bool _cyclic) {
  radius_ = _radius;
  cyclic_ = _cyclic;
  total_length_ = 0.0f;
  points_.clear();
  normals_.clear();
  lengths_.clear();
  // Four points of a cyclic path give five entries and four segments; an empty path stays empty,
  // as there is no first point to copy.
  const uint32_t count = _count + (_cyclic && _count ? 1 : 0);
  points_.reserve(count);
  normals_.reserve(count);
  lengths_.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    const vector3_c& point = i < _count ? _points[i] : _points[0];
    if (points_.empty()) {
      points_.push_back(point);
      normals_.emplace_back(0.0f, 0.0f, 0.0f);
      lengths_.push_back(0.0f);
      continue;
    }
    const vector3_c normal = point - points_.back();
    // Negated so that a NaN length is dropped as well. A cyclic input that already ends on its
    // first point loses the closing copy here.
    const float length = normal.Length();
    // A repeated point would give a segment without a direction.
    if (!(length > 0.0f)) continue;
    points_.push_back(point);
    normals_.push_back(normal * (1.0f / length));
    lengths_.push_back(length);
    total_length_ += length;
  }
  BuildGroups();
}

namespace {

constexpr uint32_t k_group_size = 16;

// 0 inside the box, and otherwise no more than the distance to anything in it. On one axis, a box
// from 2 to 5 and a point at 9 give max(-7, 4, 0) = 4.
float BoxDistanceSquared(const vector3_c& _lo, const vector3_c& _hi, const vector3_c& _point) {
  const float dx = std::max({_lo.x - _point.x, _point.x - _hi.x, 0.0f});
  const float dy = std::max({_lo.y - _point.y, _point.y - _hi.y, 0.0f});
  const float dz = std::max({_lo.z - _point.z, _point.z - _hi.z, 0.0f});
  return dx * dx + dy * dy + dz * dz;
}

float LargestMagnitude(const vector3_c& _v) { return std::max({std::fabs(_v.x), std::fabs(_v.y), std::fabs(_v.z)}); }

}  // namespace

// Group g holds segments g * 16 + 1 to g * 16 + 16, the last group perhaps fewer: 40 points give 1
// to 16, 17 to 32 and 33 to 39. Fewer than two points give no group.
void polyline_pathway_c::BuildGroups() {
  groups_.clear();
  scale_ = 0.0f;
  for (const vector3_c& p : points_) scale_ = std::max(scale_, LargestMagnitude(p));
  for (uint32_t first = 1; first < points_.size(); first += k_group_size) {
    const uint32_t end = std::min(uint32_t(points_.size()), first + k_group_size);
    // Starts from the point before the run, because the run's first segment begins there; without
    // it the box would not cover that segment.
    group_t group{points_[first - 1], points_[first - 1]};
    for (uint32_t i = first; i < end; ++i) {
      const vector3_c& p = points_[i];
      group.lo = vector3_c(std::min(group.lo.x, p.x), std::min(group.lo.y, p.y), std::min(group.lo.z, p.z));
      group.hi = vector3_c(std::max(group.hi.x, p.x), std::max(group.hi.y, p.y), std::max(group.hi.z, p.z));
    }
    groups_.push_back(group);
  }
}

float polyline_pathway_c::SegmentDistance(uint32_t _i, const vector3_c& _point, vector3_c* _chosen,
                                          float* _projection) const {
  const vector3_c& end0 = points_[_i - 1];
  float projection = normals_[_i].Dot(_point - end0);
  if (projection < 0.0f) {
    *_chosen = end0;
    projection = 0.0f;
  } else if (projection > lengths_[_i]) {
    *_chosen = points_[_i];
    projection = lengths_[_i];
  } else {
    *_chosen = end0 + normals_[_i] * projection;
  }
  *_projection = projection;
  return (_point - *_chosen).LengthSquared();
}

polyline_pathway_c::nearest_t polyline_pathway_c::FindNearest(const vector3_c& _point) const {
  const uint32_t count = uint32_t(points_.size());
  // Rounding of the distances computed below stays far within this slack, so a group whose box lies beyond
  // (distance + slack) * (1 + 1e-4) holds only segments strictly farther than that distance. NaN skips nothing.
  const float slack = 1e-4f * (scale_ + LargestMagnitude(_point) + 1.0f);
  auto limit_of = [&](float _distance) {
    const float d = (_distance + slack) * 1.0001f;
    return d * d;
  };
  auto group_end = [&](size_t _g) { return std::min(count, uint32_t(_g * k_group_size + 1 + k_group_size)); };

  // A first bound from the group whose box is nearest: no segment farther than it can be the nearest.
  size_t nearest_group = 0;
  float nearest_box = BoxDistanceSquared(groups_[0].lo, groups_[0].hi, _point);
  for (size_t g = 1; g < groups_.size(); ++g) {
    const float box = BoxDistanceSquared(groups_[g].lo, groups_[g].hi, _point);
    if (box < nearest_box) {
      nearest_box = box;
      nearest_group = g;
    }
  }
  float bound = INFINITY;
  for (uint32_t i = uint32_t(nearest_group * k_group_size + 1); i < group_end(nearest_group); ++i) {
    vector3_c chosen;
    float projection;
    bound = std::min(bound, std::sqrt(SegmentDistance(i, _point, &chosen, &projection)));
  }
  float limit = limit_of(bound);

  // The remaining segments in order, each compared by its distance as the query defines it: on equal distances the
  // earlier wins. The root is taken only below the best squared distance, which cannot change the winner.
  nearest_t best;
  float best_squared = 0.0f, best_distance = 0.0f;
  bool found = false;
  // The group that gave the bound is walked again in its turn, so that ties are settled by segment
  // order and not by which group was looked at first.
  for (size_t g = 0; g < groups_.size(); ++g) {
    if (BoxDistanceSquared(groups_[g].lo, groups_[g].hi, _point) > limit) continue;
    for (uint32_t i = uint32_t(g * k_group_size + 1); i < group_end(g); ++i) {
      vector3_c chosen;
      float projection;
      const float squared = SegmentDistance(i, _point, &chosen, &projection);
      if (found && !(squared < best_squared)) continue;
      const float distance = std::sqrt(squared);
      // Two different squares can round to the same root; that counts as a tie, and the earlier
      // segment stays.
      if (!found || distance < best_distance) {
        best.point = chosen;
        best.segment = i;
        best.projection = projection;
        best_distance = distance;
        best_squared = squared;
        found = true;
        limit = std::min(limit, limit_of(distance));
      }
    }
  }
  return best;
}

// _tangent is written before _point is read, so the two must not be the same vector. A point 5
// away from a path of radius 2 gets an _outside of 3.
vector3_c polyline_pathway_c::MapPointToPath(const vector3_c& _point, vector3_c& _tangent, float& _outside) const {
  vector3_c on_path(0.0f, 0.0f, 0.0f);
  _tangent = vector3_c(0.0f, 0.0f, 1.0f);
  if (points_.size() >= 2) {
    const nearest_t nearest = FindNearest(_point);
    on_path = nearest.point;
    _tangent = normals_[nearest.segment];
  } else if (!points_.empty()) {
    on_path = points_[0];
  }
  _outside = (on_path - _point).Length() - radius_;
  return on_path;
}

float polyline_pathway_c::MapPointToPathDistance(const vector3_c& _point) const {
  if (points_.size() < 2) return 0.0f;
  const nearest_t nearest = FindNearest(_point);
  float distance = 0.0f;
  // With lengths 3 and 4, a point nearest to segment 2 at projection 1 has path distance 3 + 1 =
  // 4.
  for (uint32_t i = 1; i < nearest.segment; ++i) distance += lengths_[i];
  return distance + nearest.projection;
}

vector3_c polyline_pathway_c::MapPathDistanceToPoint(float _path_distance) const {
  if (points_.size() < 2) return points_.empty() ? vector3_c(0.0f, 0.0f, 0.0f) : points_[0];
  float remaining = _path_distance;
  if (cyclic_) {
    // Two points or more mean at least one segment, so the divisor is above 0. On a loop of length
    // 10, distance 23 becomes 3.
    remaining = std::fmod(_path_distance, total_length_);
  } else {
    if (_path_distance < 0.0f) return points_.front();
    if (_path_distance >= total_length_) return points_.back();
  }
  for (uint32_t i = 1; i < points_.size(); ++i) {
    // With lengths 3 and 4, distance 5 leaves 2 after the first segment and gives the point 2 / 4
    // of the way along the second. A distance equal to a length stays on that segment, at its end.
    if (lengths_[i] < remaining) {
      remaining -= lengths_[i];
      continue;
    }
    return Interpolate(points_[i - 1], points_[i], remaining / lengths_[i]);
  }
  // Rounding in the subtractions can leave a remainder just above the last length.
  return points_.back();
}

namespace {
// Limits the samples between keys only; once it is reached, the remaining keys are still added.
constexpr size_t k_max_path_samples = size_t{1} << 16;
}  // namespace

std::vector<vector3_c> SampleWalkPath(const walk_path_c& _path, float _step) {
  const envelope_c* const* coordinates = _path.path;
  // Keys that not all three coordinates have are left out.
  const uint32_t keys =
      std::min({coordinates[0]->GetKeyCount(), coordinates[1]->GetKeyCount(), coordinates[2]->GetKeyCount()});
  auto key_point = [&](uint32_t _k) {
    return vector3_c(coordinates[0]->GetKey(_k).value, coordinates[1]->GetKey(_k).value,
                     coordinates[2]->GetKey(_k).value);
  };
  std::vector<vector3_c> points;
  for (uint32_t k = 0; k < keys; ++k) {
    const vector3_c key = key_point(k);
    points.push_back(key);
    if (k + 1 >= keys) break;
    float time_a = coordinates[0]->GetKey(k).time;
    const float time_b = coordinates[0]->GetKey(k + 1).time;
    const vector3_c next = key_point(k + 1);
    float gap = (next - key).Length();
    // A step of 0 or less would never reach the key; a path of huge gaps would sample without end.
    while (_step > 0.0f && gap > _step && points.size() < k_max_path_samples) {
      // With a gap of 10 and a step of 4 on a straight, even stretch, the samples fall at 4 and
      // then at 7, half of the 6 left, and the last gap of 3 ends the loop. The time is an
      // estimate that takes the speed as even, so the gap is measured again from each sample.
      const float x = std::min(_step, gap / 2.0f);
      const float time = time_a + (time_b - time_a) * x / gap;
      // Equal key times, or a jump at the key (stepped keys), make no more progress.
      if (time == time_a) break;
      vector3_c sample;
      _path.GetPosition(sample, time);
      points.push_back(sample);
      time_a = time;
      gap = (next - sample).Length();
    }
  }
  return points;
}
