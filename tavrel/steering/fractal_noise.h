// Gradient noise over process-wide lattice tables that the first call builds from the run-time library's
// generator, and its fractal sum over octaves. These tables are apart from the core library's noise.
#pragma once

#include "core/vector.h"

float noise1(float _x);
float noise2(float _x, float _y);
float noise3(float _x, float _y, float _z);

// The sum over k below _octaves of noise(x * 2^k) / 2^k; 0 for fewer than one octave.
float FractalNoise(int _octaves, float _x);
float FractalNoise(int _octaves, const vector3_c& _point);
