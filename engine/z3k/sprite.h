// A textured square of side 2 (-1 to 1 in its own x and y) drawn by the renderer's sprite drawing: glows, muzzle
// flashes, billboards, signs. By default it faces the camera, placed at the entity's position and sized by its
// scale; otherwise it is a flat square transformed by the entity's matrix. anim_sprite_c plays an image sequence
// at a frame rate of its own.
#pragma once

#include <cstdint>
#include <vector>

#include "core/ifs_file.h"
#include "core/string.h"
#include "z3k/null_object.h"
#include "z3k/record.h"

class map_c;

// Render flag bits of sprites.
enum sprite_flag_e : uint32_t {
  k_sprite_additive = 0x1000,        // additive blending
  k_sprite_alpha_blending = 0x2000,  // alpha blending
  k_sprite_face_camera = 0x4000,     // the square lies in the camera's view plane
  k_sprite_filtering = 0x10000,      // animated sprites: blend between neighbouring frames
};

class sprite_c : public null_object_c {
 public:
  static constexpr uint32_t k_tag = RecordTag("SPRT");
  static constexpr uint32_t k_version = 7;

  // Drawn, depth test and face camera.
  sprite_c(const string_c& _name, renderer_c* _renderer);
  // The colour map is cloned.
  sprite_c(const sprite_c& _other);
  sprite_c& operator=(const sprite_c&) = delete;
  ~sprite_c() override;

  const char* GetClassName() const override { return "sprite_c"; }

  sprite_c* Clone() const override;
  void Save(ofs_file_c& _file) const override;
  void SetRenderer(renderer_c* _renderer) override;
  // Face camera: the shared cube of half side sqrt(2); otherwise the shared flat square.
  const bounding_box_c& GetBoundingBox() const override;
  // Face camera: scale, bank and the camera's rotation at the entity's position; otherwise as any node.
  void UpdateViewMatrix(const entity_c* _camera) override;
  // Render list 2 when blended or dissolving, else 0; the view test uses the flat square.
  bool Collect(object_list_t _lists[4], scene_c* _scene, uint32_t _clip_mask) override;
  void Render(int _pass) override;

  // The colour map to draw with.
  virtual map_c* GetColorMap() const { return color_map; }

  // A still map of the image file, clamped at the edges; a null or empty name removes the map.
  void SetColorMap(const char* _file_name);
  // Clamped to [0, 1].
  void SetAlphaThreshold(float _threshold);
  float GetAlphaThreshold() const { return alpha_threshold; }
  renderer_c* GetRenderer() const { return renderer; }
  bool IsAdditive() const { return (render_flags & k_sprite_additive) != 0; }
  bool IsAlphaBlending() const { return (render_flags & k_sprite_alpha_blending) != 0; }
  bool IsFaceCamera() const { return (render_flags & k_sprite_face_camera) != 0; }

  // The SPRT body (the NULL body block, the threshold, the "colr" chunk), which the other sprite bodies hold as a
  // block of their own. Reading resets the view matrix and drops the colour map first.
  void WriteBody(ofs_file_c& _body) const;
  void ReadBody(ifs_file_c& _body);

  // The SPRT record when it is next in _file; none for another tag (nothing read) or another version (logged, the
  // body skipped).
  static sprite_c* Load(ifs_file_c& _file, renderer_c* _renderer);

  // The boxes every sprite shares.
  static const bounding_box_c& FlatSquare();
  static const bounding_box_c& Cube();

 protected:
  // The camera-facing view matrix with _shape (x and y factors applied after the bank) between bank and camera.
  void FacingViewMatrix(const entity_c& _camera, float _shape_x, float _shape_y);

  map_c* color_map = nullptr;
  float alpha_threshold = 0.0f;
  renderer_c* renderer = nullptr;
};

class anim_sprite_c : public sprite_c {
 public:
  static constexpr uint32_t k_tag = RecordTag("ANIM");
  static constexpr uint32_t k_version = 6;

  // The sprite part, then the filtering flag.
  anim_sprite_c(const string_c& _name, renderer_c* _renderer);
  anim_sprite_c(const anim_sprite_c& _other);
  ~anim_sprite_c() override;

  const char* GetClassName() const override { return "anim_sprite_c"; }

  // frame = local time x rate; returns the local time.
  float Animate(float _time) override;
  anim_sprite_c* Clone() const override;
  void Save(ofs_file_c& _file) const override;
  void SetRenderer(renderer_c* _renderer) override;
  void Render(int _pass) override;
  map_c* GetColorMap() const override { return sequence_map; }

  // A sequence map of one texture per name, clamped at the edges; no names give no map. The sequence advances one
  // frame per unit of the time it is given (the frame), so _unused_rate is not handed on.
  void SetColorMap(const std::vector<string_c>& _file_names, int _first_frame, float _unused_rate, bool _loop,
                   bool _ping_pong);
  void ClearColorMap();
  float GetRate() const { return rate; }
  void SetRate(float _rate) { rate = _rate; }
  float GetFrame() const { return frame; }

  static anim_sprite_c* Load(ifs_file_c& _file, renderer_c* _renderer);
  // The ANIM body: the sprite body as a block, the rate, the "colr" chunk of its own map.
  void ReadBody(ifs_file_c& _body);

 private:
  map_c* sequence_map = nullptr;
  float rate = 30.0f;
  float frame = 0.0f;
};
