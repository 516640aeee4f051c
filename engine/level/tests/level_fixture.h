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
#include "z3k/null_object.h"
#include "z3k/testing/recording_renderer.h"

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
    CChunkSaver file;
    file.Open(CChunkSaver::k_write, nullptr, 0);
    _scene.Serialize(file, _renderer);
    const ofs_file_c* out = file.GetOutputFile();
    return std::vector<uint8_t>(out->GetData(), out->GetData() + out->GetSize());
  }

  // A container read from bytes in memory.
  static void Read(parameter_scene_c& _scene, std::vector<uint8_t>& _bytes, renderer_c* _renderer) {
    CChunkSaver file;
    ASSERT_TRUE(file.Open(CChunkSaver::k_read, _bytes.data(), uint32_t(_bytes.size())));
    _scene.Serialize(file, _renderer);
  }

  std::string dir, crate;
  recording_renderer_c renderer;
};
