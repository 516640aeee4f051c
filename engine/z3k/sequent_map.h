// A map of a numbered image sequence played as an animation: the time picks one frame.
#pragma once

#include <vector>

#include "z3k/map.h"
#include "z3k/texture_def.h"

class sequent_map_c : public map_c {
 public:
  static constexpr uint32_t k_version = 4;

  // One texture per frame, defined (shared) when a renderer is given.
  sequent_map_c(const std::vector<texture_def_c>& _frames, int32_t _first_frame, float _frame_rate, bool _loop,
                bool _ping_pong, renderer_c* _renderer);
  // The copy shares the textures through the same renderer's registry.
  sequent_map_c(const sequent_map_c& _other);
  ~sequent_map_c() override;

  sequent_map_c* Clone() const override;
  // "SQNT": one block with the frame count and definitions, the first frame number, the rate, the loop and
  // ping-pong bytes, then the map body.
  void Save(ofs_file_c& _file) const override;
  // Null for a map without frames.
  const texture_def_c* GetTextureDef(float _time) const override;
  texture_res_c* GetTexture(float _time) const override;
  uint32_t GetFrameCount() const override { return static_cast<uint32_t>(frames.size()); }
  void SetRenderer(renderer_c* _renderer) override;

  // The frame shown at _time: before the first frame 0, past the last the last one, or with looping the frame
  // wrapped around (back and forth with ping-pong); -1 when there are no frames.
  int32_t FrameAt(float _time) const;

  renderer_c* GetRenderer() const { return renderer; }
  int32_t GetFirstFrame() const { return first_frame; }
  float GetFrameRate() const { return frame_rate; }
  bool GetLoop() const { return loop; }
  bool GetPingPong() const { return ping_pong; }

  // A new map when an "SQNT" record is next; null for another tag (nothing read) or another version (logged, the
  // body skipped).
  static sequent_map_c* Load(ifs_file_c& _file, renderer_c* _renderer);

 private:
  std::vector<texture_def_c> frames;
  std::vector<texture_res_c*> resources;
  int32_t first_frame = 0;
  float frame_rate = 0.0f;
  bool loop = false;
  bool ping_pong = false;
  renderer_c* renderer = nullptr;
};
