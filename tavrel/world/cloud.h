// A sky decoration: a cloud model that drifts with a constant wind, fades with its depth in front of the camera and
// kills itself once it has stayed beyond its visible depth for three seconds. Made by the object generator.
#pragma once

#include "core/vector.h"
#include "world/game_object.h"

class aggregate_c;

class cloud_c : public game_object_c {
 public:
  cloud_c() = default;
  ~cloud_c() override;

  float Process(float _time) override;
  void SetPosition(const vector3_c& _position) override;

  // 0 fully drawn, 1 fully dissolved.
  float DissolveAt(float _depth) const;

  aggregate_c* GetCloudModel() const { return model_; }
  float GetVisibleDepth() const { return visible_depth_; }
  float GetLastSeenTime() const { return last_seen_time_; }
  float GetLastProcessTime() const { return last_process_time_; }

 protected:
  void OnInitFromParams(const object_init_t* _init) override;
  void OnKill() override;

 private:
  float visible_depth_ = 0.0f;
  aggregate_c* model_ = nullptr;
  float last_process_time_ = 0.0f;
  float last_seen_time_ = 0.0f;
  float dissolve_start_ = 0.0f;
  float dissolve_end_ = 0.0f;
  vector3_c wind_direction_{0.0f, 1.0f, 0.0f};
  float wind_speed_ = 0.0f;
};

// The create function registered for "clou_d".
basic_game_object_c* CreateCloud(const object_init_t* _init);
