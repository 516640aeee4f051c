// What the steering tests share: the Python model's output, a vehicle of plain fields, and a level whose object
// manager holds targets that record what they are asked.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/euler.h"
#include "core/local_space.h"
#include "shell/testing/test_level.h"
#include "steering/steering_vehicle.h"
#include "support.h"
#include "vector_check.h"
#include "world/class_registry.h"
#include "world/game_object.h"
#include "world/gom.h"
#include "world/testing/recording_world_systems.h"

namespace steering_test {

using test_support::VectorNear;

// The model's lines grouped by their first word, every field a float.
using model_t = std::map<std::string, std::vector<std::vector<float>>>;

inline const model_t& Model() {
  static const model_t model = [] {
    std::string out;
    EXPECT_EQ(test_support::RunPython(std::string(TAVREL_STEERING_TEST_DIR) + "/steering_model.py", {}, &out), 0);
    model_t lines;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::string kind, word;
      words >> kind;
      std::vector<float> fields;
      while (words >> word) {
        const uint32_t u = uint32_t(std::stoul(word, nullptr, kind == "seed" ? 10 : 16));
        float f;
        std::memcpy(&f, &u, 4);
        fields.push_back(kind == "seed" ? float(u) : f);
      }
      lines[kind].push_back(fields);
    }
    return lines;
  }();
  return model;
}

inline vector3_c Vec(const std::vector<float>& _f, size_t _at) { return vector3_c(_f[_at], _f[_at + 1], _f[_at + 2]); }

class test_vehicle_c : public steering_vehicle_c {
 public:
  const local_space_c& GetVehicleFrame() const override { return frame; }
  const vector3_c& GetVehicleVelocity() const override { return velocity; }
  float GetVehicleSpeed() const override { return speed; }
  const vector3_c& GetVehiclePosition() const override { return position; }
  const euler_c& GetVehicleOrientation() const override { return orientation; }
  float GetVehicleMaxSpeed() const override { return max_speed; }

  local_space_c frame;
  vector3_c velocity;
  float speed = 0.0f;
  vector3_c position;
  euler_c orientation;
  float max_speed = 0.0f;
};

// A target that notes the look-ahead it is asked for; with a lead it predicts its own way.
class target_c : public game_object_c {
 public:
  vector3_c PredictPosition(float _seconds) const override {
    asked.push_back(_seconds);
    return game_object_c::PredictPosition(_seconds) + lead;
  }

  vector3_c lead;
  mutable std::vector<float> asked;
};

inline const class_id_t k_target = MakeClassId("ttgt");
inline const class_id_t k_generated_target = MakeClassId("ttgg");

inline const class_registry_t& Targets() {
  static const class_registry_t registry = [] {
    class_registry_t r;
    r.RegisterClass(k_target, {CreateGameObject<target_c>, 2});
    r.RegisterClass(k_generated_target, {CreateGameObject<target_c>, 0});
    return r;
  }();
  return registry;
}

// The current level with an object manager of targets.
struct level_t {
  level_t() : objects(Targets()) {
    objects.CreateOctree(vector3_c(-1000, -1000, -1000), vector3_c(1000, 1000, 1000), 3);
    level.object_manager = &objects;
  }
  ~level_t() { level.object_manager = nullptr; }

  target_c* AddTarget() {
    game_object_desc_t desc;
    desc.class_id = k_target;
    return static_cast<target_c*>(objects.GetGameObject(objects.AddGameObject(desc, 0)));
  }

  recording_world_systems_c systems;
  test_level_c level;
  gom_c objects;
};

}  // namespace steering_test
