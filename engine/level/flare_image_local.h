// What the flare generator keeps between images, opened up for the tests.
#pragma once

#include <cstdint>

#include "level/flare_def.h"

// The streak angles come from one 16-bit state for the whole process; this puts it back to its first value.
void ResetFlareStreaks();
uint16_t FlareStreakState();

// A flare with every element and 30 rays in each of the three sets, for tests and benchmarks.
inline flare_def_c FlareWithEverything() {
  flare_def_c def;
  const auto set = [](float* _color, float _r, float _g, float _b) { _color[0] = _r, _color[1] = _g, _color[2] = _b; };
  set(def.color, 1.0f, 0.8f, 0.5f);
  set(def.glow_color, 1.0f, 0.3f, 0.1f);
  set(def.dot_color, 1.0f, 1.0f, 0.9f);
  set(def.ring_color, 0.3f, 0.6f, 1.0f);
  set(def.disc_color, 0.15f, 0.1f, 0.05f);
  def.glow_power = 3.0f;
  def.dot_size = 0.3f;
  def.ring_size = 0.7f;
  def.ring_thickness = 0.05f;
  def.disc_size = 0.5f;
  def.primary_rays = def.secondary_rays = def.streaks = 30;
  def.primary_ray_brightness = 0.5f;
  def.secondary_ray_brightness = 0.4f;
  def.streak_brightness = 0.3f;
  return def;
}
