#include "units/robot_collision.h"

#include <initializer_list>

#include "world/collision_model.h"
#include "z3k/bounding_box.h"

void BuildRobotCollisionBox(collision_model_c& _model, const bounding_box_c& _box) {
  if (_model.IsPrepared()) return;
  const vector3_c& lo = _box.GetMin();
  const vector3_c& hi = _box.GetMax();
  _model.BeginBuild(8, 12);
  for (float y : {lo.y, hi.y}) {
    _model.AddVertex(vector3_c(lo.x, y, lo.z));
    _model.AddVertex(vector3_c(hi.x, y, lo.z));
    _model.AddVertex(vector3_c(hi.x, y, hi.z));
    _model.AddVertex(vector3_c(lo.x, y, hi.z));
  }
  for (const auto& t : k_robot_box_triangles) _model.AddTriangle(t[0], t[1], t[2]);
  _model.Prepare();
}
