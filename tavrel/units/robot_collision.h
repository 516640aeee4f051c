// The robot's collision shape: its local bounding box as eight corners and twelve triangles, built once into a
// model that every robot of one model file shares.
#pragma once

#include <cstdint>

class bounding_box_c;
class collision_model_c;
class geom_object_c;
class renderer_c;

constexpr uint32_t k_robot_box_triangles[12][3] = {{1, 0, 4}, {1, 4, 5}, {1, 5, 2}, {2, 5, 6}, {5, 4, 7}, {5, 7, 6},
                                                   {0, 3, 4}, {3, 7, 4}, {3, 2, 7}, {2, 6, 7}, {0, 1, 3}, {1, 2, 3}};

// Corners 0 to 3 round the bottom (min, +x, +x+z, +z), 4 to 7 the same round the top; a prepared model is left
// as it is.
void BuildRobotCollisionBox(collision_model_c& _model, const bounding_box_c& _box);

// The display object of the collision box for the debug scene: its twelve edges as lines, named
// "collision_model_<n>".
geom_object_c* BuildCollisionModel(const bounding_box_c& _box, renderer_c* _renderer);
