// A curve through the level as three key envelopes, one per coordinate, that game objects follow by a path
// parameter from 0 at the first key to 1 at the last, spaced by arc length; plus what an editor needs to add,
// move, pick, delete and snap keys and to show them.
#pragma once

#include <cstdint>

#include "level/parameter_object.h"
#include "z3k/ray.h"

class envelope_c;

class walk_path_c : public parameter_object_c {
 public:
  walk_path_c();
  ~walk_path_c() override;

  parameter_object_c* Clone() const override;
  uint32_t GetTypeId() const override { return 1; }
  const char* GetTypeName() const override { return "Walk Path"; }
  void Serialize(CChunkSaver& _file, renderer_c* _renderer) override;
  void CreateParameters(parameter_list_t& _list, bool _apply) override;
  // Every key takes the key interpolation as its shape; the markers are built again.
  void OnParametersApplied() override;
  // Key i gets the editing time i + 1.
  void OnSaved() override;
  void SnapToGround(scene_c* _scene) override;
  void BuildMarkers(aggregate_c* _parent, renderer_c* _renderer) override;

  void GetPosition(vector3_c& _out, float _t) const;
  float GetEndTime() const;
  void AddKey(const vector3_c& _point, bool _insert);
  // The index of the key whose marker the ray hits nearest, -1 for none.
  int PickKey(const ray_t& _ray) const;
  void MoveKey(int _index, const vector3_c& _offset);
  void DeleteKey(int _index);
  // Measures the path and gives the keys arc-length times from 0 to 1.
  void ComputeLength();
  uint32_t GetKeyCount() const;

  aggregate_c* marker_parent = nullptr;
  renderer_c* marker_renderer = nullptr;
  float key_scale = 3.0f;
  float step_scale = 1.0f;
  float path_length = 0.0f;
  bool snap_to_ground = false;
  uint32_t key_interpolation = 0;
  envelope_c* path[3];

 private:
  void InsertKey(uint32_t _index, const vector3_c& _point, float _time);
  void Renumber();
  vector3_c KeyPoint(uint32_t _index) const;
  // Distinguishes the markers of walk paths that exist at the same time.
  uint32_t instance_;
};
