// Fixtures the effect objects' tests share: the detail level put back after each test, records written once per
// run by a Python writer, and a camera to collect objects with.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support.h"
#include "z3k/camera.h"
#include "z3k/mesh.h"
#include "z3k/null_object.h"
#include "z3k/scene.h"

// Every test leaves the engine at its default detail level.
class detail_level_test_c : public ::testing::Test {
 protected:
  void TearDown() override { SetDetailLevel(1); }
};

// The record _script writes to _file with _options, run once per test program and _file.
inline const std::vector<uint8_t>& WrittenOnce(const std::string& _script, const std::string& _file,
                                               const std::vector<std::string>& _options = {}) {
  static std::map<std::string, std::vector<uint8_t>> written;
  std::vector<uint8_t>& bytes = written[_file];
  if (!bytes.empty()) return bytes;
  const std::string path = test_support::ScratchDir() + "/" + _file;
  std::vector<std::string> args = {path};
  args.insert(args.end(), _options.begin(), _options.end());
  EXPECT_EQ(test_support::RunPython(std::string(Z3K_TEST_DIR) + "/" + _script, args), 0);
  bytes = test_support::ReadBytes(path);
  return bytes;
}

// A camera at the origin looking along +Z, current in a scene that has no renderer: enough for Collect.
struct view_t {
  view_t() : scene("view", nullptr) {
    camera_c* camera = scene.AddCamera(new camera_c("eye"));
    camera->SetProjection(640, 480, 1.0f, 1.0f, 1000.0f);
    camera->Update();
  }
  // Moves the object, advances its clock and collects it once; true when it was listed.
  bool Frame(null_object_c& _object, const vector3_c& _position, float _time) {
    _object.SetPosition(_position);
    _object.Update();
    _object.Animate(_time);
    for (object_list_t& list : lists) list.clear();
    return _object.Collect(lists, &scene, 0);
  }
  scene_c scene;
  object_list_t lists[4];
};
