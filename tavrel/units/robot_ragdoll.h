// The throw a destroyed robot gives its ragdoll: one of the upper parts is flung along the hit direction (or against
// it) and set spinning.
#pragma once

#include "core/vector.h"

class ragdoll_c;

// The parts a throw can hit, by the draw's index.
constexpr int k_robot_thrown_parts[5] = {2, 0, 3, 6, 7};

// Draws, each in its own statement and in this order: the side (RandomInt (0, 8) below 4 turns the direction
// round), the strength RandomRange (100, 500), the part RandomInt (0, 4), then three spins RandomInt (-1, 1) that
// become the angular momentum in reverse order. The part's velocity grows by the scaled direction, its y raised by
// 0.5 first. Returns the part thrown; -1 without a built ragdoll, which draws nothing.
int ThrowRagdoll(ragdoll_c& _ragdoll, const vector3_c& _hit_direction);
