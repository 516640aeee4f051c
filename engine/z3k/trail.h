// The ribbon a moving object leaves behind it: the node records its own position whenever it has moved far enough
// and keeps the points as two crossed triangle strips, one spread horizontally and one vertically around the path,
// so that the trail is seen from every side. The renderer fades the points by age and draws the newest one at the
// object's current position.
#pragma once

#include <cfloat>
#include <cstdint>

#include "core/vector.h"
#include "z3k/bounding_box.h"
#include "z3k/null_object.h"
#include "z3k/record.h"

class map_c;
class mesh_c;

// Render flag bits of trails.
enum trail_flag_e : uint32_t {
  k_trail_default_flags = 21,  // drawn, depth test, fog
  k_trail_additive = 0x1000,   // drawn with additive blending
  k_trail_rebuild = 0x10000,   // the meshes must be rebuilt before use
};

class trail_c : public null_object_c {
 public:
  static constexpr uint32_t k_tag = RecordTag("TRAL");
  static constexpr uint32_t k_version = 9;
  // Ribbon A is spread horizontally, ribbon B vertically.
  static constexpr int k_ribbon_count = 2;
  // Beyond this the ribbons' vertex lists would not be addressable by 16-bit indices.
  static constexpr int32_t k_max_segment_count = 32767;

  trail_c(const string_c& _name, renderer_c* _renderer);
  // A fresh recording of the same look: count and measurement pass the detail reduction again, the colour map is
  // cloned, and the meshes are built at once when the source's were.
  trail_c(const trail_c& _other);
  trail_c& operator=(const trail_c&) = delete;
  ~trail_c() override;

  const char* GetClassName() const override { return "trail_c"; }

  // Advances the trail's own time by the forward steps of the animation time; a backward step restarts the
  // recording instead. Returns the trail's time.
  float Animate(float _time) override;

  trail_c* Clone() const override;
  void Save(ofs_file_c& _file) const override;
  void Prepare() override;
  void SetRenderer(renderer_c* _renderer) override;
  const bounding_box_c& GetBoundingBox() const override { return bounding_box; }
  // Listed in render list 2 once both meshes exist and the box is in view; records a point when the object has
  // moved far enough.
  bool Collect(object_list_t _lists[4], scene_c* _scene, uint32_t _clip_mask) override;
  void Render(int _pass) override;

  // Each setter stores the value after the detail reduction where it applies.
  void SetSegmentCount(int _count);
  void SetSegmentSize(float _size);
  void SetLifetime(float _lifetime);
  void SetMeasurement(float _measurement);
  // A still map of the image file, not wrapped; a null or empty name removes the map.
  void SetColorMap(const char* _file_name);

  int32_t GetSegmentCount() const { return segment_count; }
  float GetSegmentSize() const { return segment_size; }
  float GetLifetime() const { return lifetime; }
  float GetMeasurement() const { return measurement; }
  map_c* GetColorMap() const { return color_map; }
  renderer_c* GetRenderer() const { return renderer; }
  mesh_c* GetMesh(int _ribbon) const { return meshes[_ribbon]; }
  // Ribbon A's two edge points, then ribbon B's.
  const vector3_c* GetEdges() const { return edges; }
  float GetTime() const { return time; }
  float GetLastPointTime() const { return last_point_time; }
  int32_t GetHead() const { return head; }
  const vector3_c& GetLastPoint() const { return last_point; }
  bool IsAdditive() const { return (render_flags & k_trail_additive) != 0; }

  // The meshes of the current segment count, when the rebuild mark is set.
  void BuildMeshes();

  // The TRAL record when it is next in _file; none for another tag (nothing read) or another version (logged, the
  // body skipped).
  static trail_c* Load(ifs_file_c& _file, renderer_c* _renderer);
  // Resets the derived state, then reads the TRAL body.
  void ReadBody(ifs_file_c& _body);

  // The detail reduction at the engine's detail level.
  static int32_t ReduceSegmentCount(int64_t _count);
  static float ReduceMeasurement(float _measurement);

 private:
  void DeleteMeshes();
  void InvalidateMeshes();
  void UpdateBoundingBox();
  mesh_c* MakeRibbonMesh() const;
  void UpdateEdges();
  void RecordPoint();
  // The first vertex of each point is the one that carries its recording time and marker.
  uint32_t CountExpiredPoints(const mesh_c& _mesh) const;

  bounding_box_c bounding_box;
  mesh_c* meshes[k_ribbon_count] = {nullptr, nullptr};
  int32_t segment_count = 0;
  float segment_size = 1.0f;
  float lifetime = 0.0f;
  float measurement = 0.0f;
  map_c* color_map = nullptr;
  renderer_c* renderer = nullptr;
  float time = 0.0f;
  float last_time = 0.0f;
  float last_point_time = -FLT_MAX;
  int32_t head = -1;
  vector3_c last_point;
  bool restart = true;
  vector3_c edges[2 * k_ribbon_count];
};
