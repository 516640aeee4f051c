// A ready-made sky box: a geometry object that shows up to six images on the inside of a cube around the origin.
#pragma once

#include "core/string.h"

class geom_object_c;
class renderer_c;

// One strip and one unlit, clamped material per face that has an image, in the order right, left, up, down, front,
// back; a null or empty name leaves that face out. None when no face has an image. The caller owns the object.
geom_object_c* CreateSkyBox(const string_c& _name, const char* _right, const char* _left, const char* _up,
                            const char* _down, const char* _front, const char* _back, renderer_c* _renderer);
