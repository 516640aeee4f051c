/*
 * Multiplies each step onto the right of one 3x3 matrix, so for row vectors the steps act in the
 * order written, then copies it into the first three rows of the map's 4x3 transform.
 */
#include "z3k/import/uv_transform.h"

#include "core/matrix.h"
#include "z3k/map.h"

void SetCentredUvTransform(map_c& _map, const vector2_c& _tiling, const vector2_c& _offset, float _angle) {
  matrix3x3_c m, step;
  m.MakeScale(vector3_c(1.0f, -1.0f, 1.0f));
  const auto translate = [&](float _x, float _y) {
    step.MakeTranslation(vector3_c(_x, _y, 1.0f));
    m *= step;
  };
  const auto scale = [&](float _x, float _y) {
    step.MakeScale(vector3_c(_x, _y, 1.0f));
    m *= step;
  };
  translate(0.0f, 1.0f);
  translate(-0.5f, -0.5f);
  translate(-_offset.x, -_offset.y);
  if (_angle != 0.0f) {
    step.MakeRotation(2, _angle);
    m *= step;
  }
  // With no offset the centre stays fixed: (0.5, 0.5) reaches this line as (0, 0), whatever the
  // tiling or angle.
  scale(_tiling.x, _tiling.y);
  translate(0.5f, 0.5f);
  scale(1.0f, -1.0f);
  translate(0.0f, 1.0f);

  matrix4x3_c transform;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) transform.m[r][c] = m.m[r][c];
  }
  transform.m[3][0] = transform.m[3][1] = transform.m[3][2] = 0.0f;
  _map.SetTransform(&transform);
}
