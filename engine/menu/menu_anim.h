// A clip of a control's scene: a time range started at an application time.
#pragma once

class scene_c;

struct menu_anim_t {
  void Set(float _start, float _end, int _loop) {
    start = _start;
    end = _end;
    loop = _loop;
  }
  // Runs the clip on _scene (when there is one) from _time on.
  void Play(scene_c* _scene, float _time);
  float Length() const { return end - start; }

  float start = 0.0f;
  float end = 0.0f;
  int loop = 0;
  float started = 0.0f;
};
