// What "assimp info -r" (no post-processing) reports of a file: the independent reader of the interop tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <sstream>
#include <string>

#include "support.h"

struct assimp_info_t {
  // Minus one marks a count whose line has not been met yet, so a reported 0 stays distinct from a
  // missing line.
  int meshes = -1;
  int faces = -1;
  int cameras = -1;
  int lights = -1;
  int mesh_nodes = 0;  // nodes that carry meshes
  std::set<std::string> materials;
};

inline assimp_info_t AssimpInfo(const std::string& _path) {
  std::string out;
  EXPECT_EQ(test_support::RunCommand("assimp info " + test_support::ShellQuote(_path) + " -r 2>/dev/null", &out), 0);
  assimp_info_t info;
  std::istringstream lines(out);
  bool in_nodes = false;
  for (std::string line; std::getline(lines, line);) {
    for (auto [label, field] : {std::make_pair("Meshes:", &info.meshes), std::make_pair("Faces:", &info.faces),
                                std::make_pair("Cameras:", &info.cameras), std::make_pair("Lights:", &info.lights)}) {
      // rfind at position 0 is a prefix test, and the sign test keeps the first line of a label
      // from being overwritten by a later one.
      if (*field < 0 && line.rfind(label, 0) == 0) *field = std::stoi(line.substr(std::strlen(label)));
    }
    const size_t prop = line.find("' (prop)");
    // In "    'Wood' (prop)" the name starts at 5 and the closing quote stands at 9, so substr(5,
    // 4) gives Wood.
    if (line.rfind("    '", 0) == 0 && prop != std::string::npos) info.materials.insert(line.substr(5, prop - 5));
    if (line == "Node hierarchy:") in_nodes = true;
    if (in_nodes && line.find("(mesh") != std::string::npos) ++info.mesh_nodes;
  }
  return info;
}
