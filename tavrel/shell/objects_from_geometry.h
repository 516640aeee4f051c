// Scatters game objects over the points of a geometry file: each part's surface name gives the class (its first
// four characters) and the parameter set (its last four) of the objects standing on that part's points.
#pragma once

#include "core/vector.h"

class gom_c;

// The geometry is placed by the position and the direction (heading and pitch); each object gets a random
// orientation and a scale of _lower when both bounds are equal, else a random value between them. A missing file
// raises the file layer's error; an unregistered class raises the manager's error, the objects made before it stay.
void CreateObjectsFromGeometry(gom_c& _objects, const char* _file, const vector3_c& _position,
                               const vector3_c& _direction, float _lower, float _upper);
