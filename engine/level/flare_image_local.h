// What the flare generator keeps between images, opened up for the tests.
#pragma once

#include <cstdint>

// The streak angles come from one 16-bit state for the whole process; this puts it back to its first value.
void ResetFlareStreaks();
uint16_t FlareStreakState();
