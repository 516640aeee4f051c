// What the scene-importer targets do with a scene they read: a frame with a recording renderer that draws every
// object, a clone, and both saved; then the renderer's resources are purged for the next input.
#pragma once

#include <memory>

#include "core/ofs_file.h"
#include "z3k/scene.h"
#include "z3k/testing/recording_renderer.h"

// Made once, for the life of the fuzzer.
inline recording_renderer_c* FrameRenderer() {
  static recording_renderer_c* renderer = [] {
    recording_renderer_c* r = new recording_renderer_c();
    r->render_object = [](null_object_c* _object, int _pass) { _object->Render(_pass); };
    return r;
  }();
  return renderer;
}

// _scene may be null (the input was not read as a scene).
inline void RunSceneFrame(scene_c* _scene) {
  recording_renderer_c* renderer = FrameRenderer();
  if (_scene) {
    _scene->SetRenderer(renderer);
    _scene->Process(0.5f, true);
    _scene->Prepare();
    _scene->Render();
    std::unique_ptr<null_object_c> copy(_scene->Clone());
    ofs_file_c out;
    _scene->Save(out);
    copy->Save(out);
  }
  renderer->PurgeShaders(0);
  renderer->PurgeGeometries(0);
  renderer->PurgeTextures(0);
  renderer->PurgeFonts(0);
  renderer->calls.clear();
}
