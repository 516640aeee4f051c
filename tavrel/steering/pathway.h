// A path with a radius that steering can query: the nearest point on it, the distance along it, and the point at a
// distance along it. The polyline form samples walk paths for the units that follow them.
#pragma once

#include <cstdint>
#include <vector>

#include "core/vector.h"

class walk_path_c;

class pathway_c {
 public:
  virtual ~pathway_c() = default;

  // The nearest point on the path; _tangent gets the path's direction there and _outside the distance beyond the
  // path's radius (negative inside it).
  virtual vector3_c MapPointToPath(const vector3_c& _point, vector3_c& _tangent, float& _outside) const = 0;
  virtual vector3_c MapPathDistanceToPoint(float _path_distance) const = 0;
  virtual float MapPointToPathDistance(const vector3_c& _point) const = 0;
};

// The distance from _point to the segment from _end0 along the unit _normal for _length; *_chosen gets the nearest
// point of the segment and *_projection its distance from _end0.
float PointToSegmentDistance(const vector3_c& _point, const vector3_c& _end0, const vector3_c& _end1,
                             const vector3_c& _normal, float _length, vector3_c* _chosen, float* _projection);

// Every query walks all segments; on equal distances the earlier segment wins. A point equal to the one before it
// is dropped, so no segment has length 0; a path of one point maps everything to that point with tangent (0, 0, 1)
// and path distance 0, and an empty one maps everything to the origin likewise.
class polyline_pathway_c : public pathway_c {
 public:
  polyline_pathway_c() = default;
  polyline_pathway_c(uint32_t _count, const vector3_c* _points, float _radius, bool _cyclic);
  // The walk path's keys with samples between them wherever the straight gap to the next key is above _step.
  polyline_pathway_c(const walk_path_c& _path, float _radius, bool _cyclic, float _step);

  // A cyclic path gets a copy of the first point at its end.
  void Initialize(uint32_t _count, const vector3_c* _points, float _radius, bool _cyclic);

  vector3_c MapPointToPath(const vector3_c& _point, vector3_c& _tangent, float& _outside) const override;
  vector3_c MapPathDistanceToPoint(float _path_distance) const override;
  float MapPointToPathDistance(const vector3_c& _point) const override;

  const std::vector<vector3_c>& GetPoints() const { return points_; }
  float GetTotalLength() const { return total_length_; }
  float GetRadius() const { return radius_; }
  bool IsCyclic() const { return cyclic_; }

 private:
  struct nearest_t {
    vector3_c point;
    uint32_t segment = 0;
    float projection = 0.0f;
  };
  // Boxes around runs of segments, so that a query skips the runs too far away to hold the nearest.
  struct group_t {
    vector3_c lo, hi;
  };
  void BuildGroups();
  // The squared distance to segment _i (from 1).
  float SegmentDistance(uint32_t _i, const vector3_c& _point, vector3_c* _chosen, float* _projection) const;
  // Needs two points or more.
  nearest_t FindNearest(const vector3_c& _point) const;

  std::vector<vector3_c> points_;
  // Entry i, from 1, belongs to the segment from point i - 1 to point i.
  std::vector<vector3_c> normals_;
  std::vector<float> lengths_;
  std::vector<group_t> groups_;
  float scale_ = 0.0f;
  float total_length_ = 0.0f;
  float radius_ = 0.0f;
  bool cyclic_ = false;
};

// The walk path's keys in order, each followed by the samples that keep every straight gap to the next key at or
// below _step (each sample advances at most half of the gap that is left).
std::vector<vector3_c> SampleWalkPath(const walk_path_c& _path, float _step);
