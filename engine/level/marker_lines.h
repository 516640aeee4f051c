// Line geometry that shows placed objects in an editor's scene: line lists and the object that draws one.
#pragma once

#include "core/string.h"
#include "core/vector.h"

class geom_object_c;
class geometry_def_c;
class mesh_data_c;
class renderer_c;

// Positions and one colour per point.
void SetLineFormat(geometry_def_c& _geometry);
// Two points, one colour each, and their two indices.
void AddLine(mesh_data_c& _lines, const vector3_c& _from, const vector3_c& _to);
// A geometry object _name with one mesh of _geometry and a material as its surface 0, whose first colour triple is
// white and third _color.
geom_object_c* MakeLineObject(const string_c& _name, const geometry_def_c& _geometry, const string_c& _mesh_name,
                              const string_c& _material_name, const vector3_c& _color, renderer_c* _renderer);
