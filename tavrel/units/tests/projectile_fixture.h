// Box targets and the game's projectile and gun classes for the tests of bullets, rockets and the guns.
#pragma once

#include <string>
#include <vector>

#include "units/bullet.h"
#include "units/rocket.h"
#include "units_fixture.h"
#include "z3k/geom_object.h"

// A closed box of the half sizes, centred on its origin; its one surface is named _surface.
geom_object_c* MakeBox(const char* _name, const vector3_c& _half, const char* _surface = "plain");

// An object with a box model filed in the octree; it records the damage it takes.
class box_target_c : public game_object_c {
 public:
  struct damage_t {
    vector3_c point;
    float damage;
    game_object_c* attacker;
    hit_desc_t hit;
  };
  ~box_target_c() override;
  null_object_c* GetModel() override { return display ? display : model; }
  null_object_c* GetVisibleModel() override { return model; }
  void ApplyDamage(const vector3_c& _point, float _damage, game_object_c* _attacker, const hit_desc_t& _hit) override {
    damage.push_back({_point, _damage, _attacker, _hit});
  }
  // Gives the object its model, moves it to _position and files it in the level's octree.
  void Place(geom_object_c* _model, const vector3_c& _position);

  geom_object_c* model = nullptr;
  geom_object_c* display = nullptr;
  std::vector<damage_t> damage;
};

constexpr class_id_t k_box_target = MakeClassId("tbox");

class projectile_test_c : public units_test_c {
 protected:
  void SetUp() override;
  box_target_c* AddBox(const vector3_c& _position, const vector3_c& _half, const char* _surface = "plain");
  // A bullet of the set's script (a model line comes first; none for a set already written) at _position heading
  // along _direction.
  bullet_c* AddBullet(const std::string& _script, const vector3_c& _direction = vector3_c(0, 0, 1),
                      const char* _set = "b1", const vector3_c& _position = vector3_c());
  // Time of frame _k: 10 + k/60 in single precision.
  static float Time(int _k, float _rate = 60.0f) { return 10.0f + float(_k) / _rate; }
  // Effects spawned so far whose model is _file's copy.
  size_t EffectsOf(const char* _name) const;
};
