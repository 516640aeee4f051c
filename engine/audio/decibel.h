// Conversions between decibels and linear gain.
#pragma once

// 10^(dB x 0.05), the product taken in single precision: -20 dB gives 0.1.
double DecibelToGain(float _decibels);
// 20 log10(gain); a gain of 1e-5 or less, negative or NaN gives -100.
double GainToDecibel(float _gain);
// Maximum over minimum distance at which the distance gain of the roll-off model reaches the cutoff gain:
// ((1 - c) / c + r) / r, at most 1e6, also when the cutoff gain or the roll-off factor is 0.
float MaxDistanceRatio(float _cutoff_gain, float _rolloff_factor);
