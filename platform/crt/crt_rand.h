// The run-time library's pseudo-random generator: 15-bit results of a linear congruential sequence.
#pragma once

#include <cstdint>

// Next value in 0..32767 of the sequence seed = seed * 214013 + 2531011 (seed starts at 1).
int crt_rand();
void crt_srand(uint32_t _seed);
