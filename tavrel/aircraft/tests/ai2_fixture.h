// The AI aircraft on the aircraft tests' level: registered under its own name, a flat planet at y = 0, 1/60 s
// frames, the generator reset, and targets that are plain test aircraft of a chosen side.
#pragma once

#include <string>

#include "aircraft/plane_ai2.h"
#include "crt/crt_rand.h"
#include "plane_fixture.h"

inline constexpr class_id_t k_aiplane = MakeClassId("aiplane");

// A square of 2 x _half facing along z.
inline geom_object_c* Wall(const char* _name, float _half) {
  mesh_data_c* data = new mesh_data_c(k_triangle_list);
  data->points = {{-_half, -_half, 0}, {_half, _half, 0},  {_half, -_half, 0},
                  {-_half, -_half, 0}, {-_half, _half, 0}, {_half, _half, 0}};
  geometry_def_c geometry(_name);
  geometry.vertex_format = vertex_format_t(1, 0, 0, 0, 0, 0);
  geometry.parts.push_back(linked_ptr_c<mesh_data_c>(data));
  auto* object = new geom_object_c(_name, nullptr);
  object->AddMesh(new mesh_c(_name, geometry, nullptr, false, false));
  return object;
}

class ai2_test_c : public plane_test_c {
 protected:
  void SetUp() override {
    plane_test_c::SetUp();
    GetClassRegistry().RegisterClass(k_aiplane, {&CreatePlaneAi2, 2});
    crt_srand(1);
    systems.resources.Add("wall.z3k", Wall("wall", 10.0f));
    Ground(0.0f);
    level.level_time = 0.0f;
  }

  // An object of _class with the parameter set _set reading _script, placed with _heading.
  template <typename T>
  T* Place(class_id_t _class, const char* _set, const std::string& _script, const vector3_c& _position,
           float _heading) {
    const std::string path = dir + "/" + _set + ".txt";
    test_support::WriteText(path, _script);
    GetParamRegistry().GetParams(_class, MakeClassId(_set))->AddString(MakeClassId("scr "), path.c_str());
    game_object_desc_t desc;
    desc.class_id = _class;
    desc.params_id = MakeClassId(_set);
    desc.position = _position;
    desc.orientation = euler_c(_heading, 0.0f, 0.0f);
    return dynamic_cast<T*>(manager->GetGameObject(manager->AddGameObject(desc, 0)));
  }

  game_object_plane_ai2_c* Ai(const std::string& _script = "", const vector3_c& _position = vector3_c(0, 500, 0),
                              float _heading = 0.0f, const char* _set = "a1") {
    return Place<game_object_plane_ai2_c>(k_aiplane, _set, _script, _position, _heading);
  }

  // A placed test aircraft of _side with a box model of radius about 5.7.
  test_plane_c* Target(const vector3_c& _position, int32_t _side = -1, const char* _set = "t1") {
    test_plane_c* target = Plane("geometry_model box.z3k\n", _position, 1.0f, _set);
    target->SetSide(_side);
    return target;
  }

  // Test aircraft take no hits of their own: the damage goes straight on.
  void Kill(game_object_c* _object) { _object->TakeDamage(nullptr, 1e6f); }

  // Sets the level time, runs the scheduler, then the aircraft's frame.
  void Frame(game_object_plane_ai2_c* _ai, int _n) {
    level.level_time = float(_n) / 60.0f;
    level.scheduler->Run(level.level_time);
    _ai->Process(level.level_time);
  }

  int Events(const char* _name) const { return int(std::count(level.calls.begin(), level.calls.end(), _name)); }
};
