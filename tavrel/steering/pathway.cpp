#include "steering/pathway.h"

#include <algorithm>
#include <cmath>

#include "core/vector_functions.h"
#include "level/walk_path.h"
#include "z3k/envelope.h"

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

void polyline_pathway_c::Initialize(uint32_t _count, const vector3_c* _points, float _radius, bool _cyclic) {
  radius_ = _radius;
  cyclic_ = _cyclic;
  total_length_ = 0.0f;
  points_.clear();
  normals_.clear();
  lengths_.clear();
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
    const float length = normal.Length();
    // A repeated point would give a segment without a direction.
    if (!(length > 0.0f)) continue;
    points_.push_back(point);
    normals_.push_back(normal * (1.0f / length));
    lengths_.push_back(length);
    total_length_ += length;
  }
}

polyline_pathway_c::nearest_t polyline_pathway_c::FindNearest(const vector3_c& _point) const {
  nearest_t best;
  float best_distance = 0.0f;
  for (uint32_t i = 1; i < points_.size(); ++i) {
    nearest_t candidate;
    candidate.segment = i;
    const float distance = PointToSegmentDistance(_point, points_[i - 1], points_[i], normals_[i], lengths_[i],
                                                  &candidate.point, &candidate.projection);
    if (i == 1 || distance < best_distance) {
      best = candidate;
      best_distance = distance;
    }
  }
  return best;
}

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
  for (uint32_t i = 1; i < nearest.segment; ++i) distance += lengths_[i];
  return distance + nearest.projection;
}

vector3_c polyline_pathway_c::MapPathDistanceToPoint(float _path_distance) const {
  if (points_.size() < 2) return points_.empty() ? vector3_c(0.0f, 0.0f, 0.0f) : points_[0];
  float remaining = _path_distance;
  if (cyclic_) {
    remaining = std::fmod(_path_distance, total_length_);
  } else {
    if (_path_distance < 0.0f) return points_.front();
    if (_path_distance >= total_length_) return points_.back();
  }
  for (uint32_t i = 1; i < points_.size(); ++i) {
    if (lengths_[i] < remaining) {
      remaining -= lengths_[i];
      continue;
    }
    return Interpolate(points_[i - 1], points_[i], remaining / lengths_[i]);
  }
  return points_.back();
}

namespace {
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
