/*
 * Turns a text file of keys and numbers into two parameter structures. Two tables tie a key name
 * to a member and its maximum, and each command word is looked up in both, except the sound count,
 * which is an integer and has its own branch. RestoreLevelParams later resets one of the
 * structures but carries five display values over.
 */
#include "game/level_params.h"

#include <algorithm>
#include <cstddef>
#include <strings.h>

#include "core/script_loader.h"

namespace {

// A float key: its name, the value it sets and its maximum.
template <class T>
struct key_t {
  const char* name;
  // A pointer to member, so that one Read serves both structures.
  float T::*field;
  float maximum;
};

const key_t<level_params_t> k_keys[] = {
    {"min_dispersion", &level_params_t::min_dispersion, 1000.0f},
    {"max_dispersion", &level_params_t::max_dispersion, 1000.0f},
    {"global_force_easy", &level_params_t::global_force_easy, 1.0f},
    {"global_force_normal", &level_params_t::global_force_normal, 1.0f},
    {"global_force_hard", &level_params_t::global_force_hard, 1.0f},
    {"unfailing_distance", &level_params_t::unfailing_distance, 1000.0f},
    {"failing_distance", &level_params_t::failing_distance, 1000.0f},
    {"restitution_coeff", &level_params_t::restitution_coeff, 1.0f},
    {"max_angle_delta", &level_params_t::max_angle_delta, 10.0f},
    {"destruction_coeff", &level_params_t::destruction_coeff, 1000.0f},
    {"max_destruction", &level_params_t::max_destruction, 1000.0f},
    {"player_destruction_coeff", &level_params_t::player_destruction_coeff, 1000.0f},
    {"player_max_destruction", &level_params_t::player_max_destruction, 1000.0f},
    {"blur_min_speed", &level_params_t::blur_min_speed, 1000.0f},
    {"blur_intensity_factor", &level_params_t::blur_intensity_factor, 1.0f},
    {"blur_min_intensity", &level_params_t::blur_min_intensity, 1.0f},
    {"glow_blend", &level_params_t::glow_blend, 1.0f},
    {"glow_intensity", &level_params_t::glow_intensity, 100.0f},
};

const key_t<level_setup_params_t> k_setup_keys[] = {
    {"doppler_factor", &level_setup_params_t::doppler_factor, 1000.0f},
    {"rolloff_factor", &level_setup_params_t::rolloff_factor, 1000.0f},
    {"camera_doppler_factor", &level_setup_params_t::camera_doppler_factor, 1000.0f},
};

// NaN counts as 0, so that nothing downstream sees it.
float Clamp(float _value, float _maximum) { return _value > 0.0f ? std::min(_value, _maximum) : 0.0f; }

// Ignores case, so a key may be written in capitals.
bool Is(const char* _word, const char* _key) { return strcasecmp(_word, _key) == 0; }

// The number is fetched after a name has matched, so an unknown key needs no value. With a maximum
// of 1, a 3 is stored as 1 and a -2 as 0.
template <class T, size_t N>
void Read(const script_command_c& _line, const char* _word, const key_t<T> (&_keys)[N], T& _values) {
  for (const key_t<T>& key : _keys)
    if (Is(_word, key.name)) _values.*key.field = Clamp(_line.GetFloat(1u), key.maximum);
}

}  // namespace

void ReadLevelParams(const char* _path, level_params_t& _params, level_setup_params_t& _setup) {
  script_loader_c reader(_path);
  while (const char* word = reader.ReadCommand()) {
    if (Is(word, "max_simultaneous_sounds")) {
      // Limited before it is stored: 250 becomes 100 and -5 becomes 0. Init relies on this when it
      // casts the count to unsigned.
      _setup.max_simultaneous_sounds = std::clamp(reader.GetInt(1u), 0, 100);
      continue;
    }
    Read(reader, word, k_keys, _params);
    Read(reader, word, k_setup_keys, _setup);
  }
}

void RestoreLevelParams(level_params_t& _params) {
  // Copied first, because the next line overwrites the whole structure, the five values to be kept
  // included.
  const level_params_t kept = _params;
  _params = level_params_t();
  _params.max_dispersion = 15.0f;
  _params.blur_min_speed = kept.blur_min_speed;
  _params.blur_intensity_factor = kept.blur_intensity_factor;
  _params.blur_min_intensity = kept.blur_min_intensity;
  _params.glow_blend = kept.glow_blend;
  _params.glow_intensity = kept.glow_intensity;
}
