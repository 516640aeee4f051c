// What the 3D Studio tests share: importing a file through the scene reader with its error log captured, and the
// triangles of imported parts, whether they stayed lists or became strips.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "core/ifs_file.h"
#include "z3k/geom_object.h"
#include "z3k/mesh.h"
#include "z3k/mesh_data.h"
#include "z3k/scene.h"

struct imported_t {
  std::unique_ptr<scene_c> scene;
  std::string log;  // the error log while it was read
  bool at_end = false;
};

inline imported_t ImportBytes(ifs_file_c& _file) {
  imported_t result;
  testing::internal::CaptureStderr();
  result.scene.reset(scene_c::Load(_file, nullptr));
  result.log = testing::internal::GetCapturedStderr();
  result.at_end = _file.GetPosition() == _file.GetSize();
  return result;
}

inline imported_t ImportFile(const std::string& _path) {
  ifs_file_c file(_path.c_str());
  return ImportBytes(file);
}

inline int CountCause(const std::string& _log, int _cause) {
  const std::string key = "cause=" + std::to_string(_cause) + " ";
  int count = 0;
  for (size_t at = _log.find(key); at != std::string::npos; at = _log.find(key, at + 1)) ++count;
  return count;
}

// The vertex indices of every triangle of a part, strips turned back into their faces (odd ones reversed, the
// joining ones dropped).
inline std::vector<std::array<uint32_t, 3>> Triangles(const mesh_data_c& _part) {
  std::vector<std::array<uint32_t, 3>> triangles;
  std::vector<uint32_t> indices = _part.indices;
  if (indices.empty()) {
    for (uint32_t i = 0; i < _part.points.size(); ++i) indices.push_back(i);
  }
  if (_part.primitive_type == k_triangle_list) {
    for (size_t i = 0; i + 2 < indices.size(); i += 3)
      triangles.push_back({indices[i], indices[i + 1], indices[i + 2]});
  } else if (_part.primitive_type == k_triangle_strip) {
    for (size_t i = 0; i + 2 < indices.size(); ++i) {
      const uint32_t a = indices[i], b = indices[i + 1], c = indices[i + 2];
      if (a == b || b == c || a == c) continue;
      triangles.push_back(i & 1 ? std::array<uint32_t, 3>{b, a, c} : std::array<uint32_t, 3>{a, b, c});
    }
  }
  return triangles;
}

inline const mesh_data_c& Part(const geom_object_c& _object, uint32_t _part) {
  return *_object.GetMeshByIndex(0)->GetGeometryDef().parts.at(_part);
}

inline uint32_t TriangleCount(const geom_object_c& _object) {
  uint32_t count = 0;
  for (const auto& part : _object.GetMeshByIndex(0)->GetGeometryDef().parts) {
    count += static_cast<uint32_t>(Triangles(*part).size());
  }
  return count;
}

inline geom_object_c* ObjectNamed(const scene_c& _scene, const char* _name) {
  for (null_object_c* object : _scene.GetObjects()) {
    if (object->GetName() == _name) return dynamic_cast<geom_object_c*>(object);
  }
  return nullptr;
}
