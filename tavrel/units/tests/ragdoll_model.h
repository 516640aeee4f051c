// A ragdoll model file for the tests: an aggregate holding the object "Robot" with the ten bones, one of them left
// out when _skip names it.
#pragma once

#include <string>

#include "core/ofs_file.h"
#include "units/ragdoll.h"
#include "z3k/aggregate.h"
#include "z3k/bone.h"
#include "z3k/geom_object.h"

inline void SaveRagdollModel(const char* _file, const char* _skip = nullptr) {
  aggregate_c model("ragdoll", nullptr);
  auto* body = new geom_object_c("Robot", nullptr);
  for (const char* name : ragdoll_c::k_bone_names)
    if (!_skip || std::string(name) != _skip) body->AddBone(new bone_c(name));
  model.AddObject(body);
  ofs_file_c file(_file);
  model.Save(file);
  file.Close();
}
