// The numbers that describe a synthesised lens-flare texture: a main colour, brightness and size, and the glow,
// central dot, disc, ring, rays and streaks with their colours, sizes and falloffs. Sizes are in units of size.
#pragma once

#include <cstdint>
#include <istream>
#include <ostream>

class ifs_file_c;
class ofs_file_c;

class flare_def_c {
 public:
  static constexpr int k_field_count = 38;

  // Colours within FLT_EPSILON a component, counts and the other floats exactly.
  bool operator==(const flare_def_c& _other) const;
  bool operator!=(const flare_def_c& _other) const { return !(*this == _other); }

  // The 38 fields in order, each an aligned 4-byte value; reading past the data leaves the rest unchanged.
  void Read(ifs_file_c& _file);
  void Write(ofs_file_c& _file) const;
  // The 38 values separated by single spaces; reading stops where the stream fails.
  void WriteText(std::ostream& _out) const;
  void ReadText(std::istream& _in);
  static void WriteColorText(std::ostream& _out, const float* _rgb);

  float color[3] = {0.0f, 0.0f, 0.0f};
  float brightness = 1.0f;
  float size = 1.0f;
  float glow_color[3] = {0.0f, 0.0f, 0.0f};
  float glow_size = 1.0f;
  float glow_power = 6.0f;
  float dot_color[3] = {0.0f, 0.0f, 0.0f};
  float dot_size = 1.0f;
  float dot_power = 2.0f;
  float ring_color[3] = {0.0f, 0.0f, 0.0f};
  float ring_size = 0.22f;
  float ring_thickness = 0.02f;
  float disc_color[3] = {0.0f, 0.0f, 0.0f};
  float disc_size = 0.97f;
  float disc_rim = 0.06f;
  float rotation = 1.5707964f;
  int32_t primary_rays = 0;
  float primary_ray_size = 1.0f;
  float primary_ray_thickness = 0.07f;
  float primary_ray_brightness = 0.18f;
  int32_t secondary_rays = 0;
  float secondary_ray_size = 0.5f;
  float secondary_ray_thickness = 0.07f;
  float secondary_ray_brightness = 0.1f;
  int32_t streaks = 0;
  float streak_size = 1.0f;
  float streak_thickness = 0.016666668f;
  float streak_brightness = 0.03f;

 private:
  // A field in stored order: one of the two pointers is set.
  struct field_t {
    float* real;
    int32_t* count;
  };
  template <class F>
  void ForEachField(F _visit) const;
};
