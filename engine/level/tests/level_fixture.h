// Shared set-up of the level tests: a scratch folder, a recording renderer, the tiny engine scene file that scene
// instances load, and the independent Python writer.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/chunk_saver.h"
#include "core/ofs_file.h"
#include "level/parameter_scene.h"
#include "support.h"
#include "z3k/geom_object.h"
#include "z3k/geometry_def.h"
#include "z3k/mesh.h"
#include "z3k/mesh_data.h"
#include "z3k/null_object.h"
#include "z3k/testing/recording_renderer.h"

// A geometry object of the given triangles (three points each).
inline geom_object_c* TriangleObject(const char* _name, const std::vector<vector3_c>& _corners) {
  geometry_def_c geometry(_name);
  geometry.vertex_format = vertex_format_t(1, 0, 0, 0, 0, 0);
  mesh_data_c* part = new mesh_data_c(k_triangle_list);
  part->points = _corners;
  geometry.parts.push_back(linked_ptr_c<mesh_data_c>(part));
  geom_object_c* object = new geom_object_c(string_c(_name), nullptr);
  object->AddMesh(new mesh_c(_name, geometry, nullptr, false, false));
  object->SetVisible(true, true);
  return object;
}

// A cube of half size _h around the origin.
inline geom_object_c* CubeObject(const char* _name, float _h) {
  std::vector<vector3_c> corners;
  for (int axis = 0; axis < 3; ++axis) {
    for (float side : {-_h, _h}) {
      vector3_c q[4];
      const float a[4][2] = {{-_h, -_h}, {_h, -_h}, {_h, _h}, {-_h, _h}};
      for (int k = 0; k < 4; ++k) {
        float v[3];
        v[axis] = side;
        v[(axis + 1) % 3] = a[k][0];
        v[(axis + 2) % 3] = a[k][1];
        q[k] = vector3_c(v[0], v[1], v[2]);
      }
      corners.insert(corners.end(), {q[0], q[1], q[2], q[0], q[2], q[1], q[0], q[2], q[3], q[0], q[3], q[2]});
    }
  }
  return TriangleObject(_name, corners);
}

// A square of half size _h at height _y, facing both ways.
inline geom_object_c* PlaneObject(const char* _name, float _y, float _h) {
  const vector3_c a(-_h, _y, -_h), b(_h, _y, -_h), c(_h, _y, _h), d(-_h, _y, _h);
  return TriangleObject(_name, {a, b, c, a, c, b, a, c, d, a, d, c});
}

class level_test_c : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = test_support::ScratchDir();
    crate = dir + "/crate.z3k";
    null_object_c object(string_c("crate"));
    object.SetPosition(vector3_c(1.0f, 2.0f, 3.0f));
    ofs_file_c file(crate.c_str());
    object.Save(file);
    file.Close();
  }

  // Runs sce_writer.py with the arguments; fails the test when it does not run.
  void Writer(const std::vector<std::string>& _args) {
    ASSERT_EQ(test_support::RunPython(std::string(LEVEL_TEST_DIR) + "/sce_writer.py", _args), 0);
  }

  // The bytes a container writes.
  static std::vector<uint8_t> Write(parameter_scene_c& _scene, renderer_c* _renderer) {
    return WriteScene(_scene, _renderer);
  }

 public:
  static std::vector<uint8_t> WriteScene(parameter_scene_c& _scene, renderer_c* _renderer) {
    CChunkSaver file;
    file.Open(CChunkSaver::k_write, nullptr, 0);
    _scene.Serialize(file, _renderer);
    const ofs_file_c* out = file.GetOutputFile();
    return std::vector<uint8_t>(out->GetData(), out->GetData() + out->GetSize());
  }

 protected:
  // A container read from bytes in memory.
  static void Read(parameter_scene_c& _scene, std::vector<uint8_t>& _bytes, renderer_c* _renderer) {
    CChunkSaver file;
    ASSERT_TRUE(file.Open(CChunkSaver::k_read, _bytes.data(), uint32_t(_bytes.size())));
    _scene.Serialize(file, _renderer);
  }

  std::string dir, crate;
  recording_renderer_c renderer;
};
