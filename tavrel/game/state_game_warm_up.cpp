// The warm-up in a level's first frame, before it draws: every model the level's types name is reserved and drawn
// once through the main scene into the back buffer, and the HUD draws what it shows only later; the back buffer is
// then cleared unshown, so that a software rasteriser builds the shader variants of those draws at load and not at
// the frame that first shows them.
#include <cstring>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/ifs_file.h"
#include "core/script_loader.h"
#include "core/string.h"
#include "game/state_game_impl.h"
#include "hud/hud.h"
#include "shell/game_systems.h"
#include "world/param_registry.h"
#include "world/resource_registry.h"
#include "z3k/camera.h"
#include "z3k/renderer.h"
#include "z3k/scene.h"

namespace {

bool EndsWithNoCase(const char* _text, const char* _end) {
  const size_t n = std::strlen(_text), m = std::strlen(_end);
  return n >= m && CompareNoCase(_text + n - m, _end) == 0;
}

// The model files named by the level's parameter sets: their texts, and the positional parameters of the object
// scripts they name.
std::set<std::string> NamedModels() {
  std::set<std::string> models;
  std::vector<std::string> scripts;
  GetParamRegistry().ForEachString([&](const char* _text) {
    if (EndsWithNoCase(_text, ".z3k")) models.insert(_text);
    if (EndsWithNoCase(_text, ".txt")) scripts.push_back(_text);
  });
  for (const std::string& file : scripts) {
    try {
      script_loader_c script(file.c_str());
      while (script.ReadCommand())
        for (uint32_t i = 1; i <= script.GetParameterCount(); ++i)
          if (const char* word = script.GetToken(i, nullptr); word && EndsWithNoCase(word, ".z3k"))
            models.insert(word);
    } catch (const std::exception&) {
      // A script that does not read is left to its objects, which report it.
    }
  }
  return models;
}

// The image files the mission script names in its string literals (comments left out): what its icons may show.
std::vector<std::string> NamedImages(const std::string& _mission_file) {
  std::set<std::string> images;
  if (_mission_file.empty()) return {};
  try {
    ifs_file_c file(_mission_file.c_str());
    const char* text = reinterpret_cast<const char*>(file.GetData());
    const size_t size = file.GetSize();
    for (size_t i = 0; i < size; ++i) {
      if (text[i] == '-' && i + 1 < size && text[i + 1] == '-') {
        while (i < size && text[i] != '\n') ++i;
        continue;
      }
      const char quote = text[i];
      if (quote != '"' && quote != '\'') continue;
      std::string literal;
      for (++i; i < size && text[i] != quote && text[i] != '\n'; ++i) {
        if (text[i] == '\\' && i + 1 < size) ++i;
        literal += text[i];
      }
      for (const char* extension : {".png", ".tga", ".bmp", ".jpg", ".dds"})
        if (EndsWithNoCase(literal.c_str(), extension)) images.insert(literal);
    }
  } catch (const std::exception&) {
    // The mission host reports a script that does not read.
  }
  return {images.begin(), images.end()};
}

// The copies the warm-up draws. On every way out of it, a throwing draw too, they leave the scene and are deleted,
// and each model gets back the free copies it had, so that what the level reserved before its first frame holds.
class warm_up_copies_c {
 public:
  warm_up_copies_c(resource_registry_tmpl_c& _resources, scene_c& _scene, renderer_c* _renderer)
      : resources_(_resources), scene_(_scene), renderer_(_renderer) {}
  warm_up_copies_c(const warm_up_copies_c&) = delete;
  warm_up_copies_c& operator=(const warm_up_copies_c&) = delete;
  ~warm_up_copies_c() {
    for (const held_t& held : held_) {
      scene_.RemoveObject(held.copy);
      resources_.Forget(held.copy);
      delete held.copy;
      try {
        resources_.ReserveNullObject(held.file.c_str(), renderer_, held.count);
      } catch (const std::exception&) {
        // A copy that cannot be made now is cloned when it is asked for.
      }
    }
  }

  // A fresh copy of _file placed at _at in the scene, when the file holds a model.
  void Take(const std::string& _file, const vector3_c& _at, world_systems_c& _systems) {
    const resource_record_t* record = resources_.FindRecord(_file.c_str());
    const uint32_t count = record ? uint32_t(record->free_copies.size() + record->taken_copies.size()) : 0u;
    resources_.ReserveNullObject(_file.c_str(), renderer_, 0);
    null_object_c* copy = _systems.GetObject(_file.c_str(), true);
    if (!copy) return;
    held_.push_back({_file, copy, count});
    copy->SetPosition(_at);
    scene_.AddObject(copy);
  }
  bool IsEmpty() const { return held_.empty(); }

 private:
  struct held_t {
    std::string file;
    null_object_c* copy;
    // Free and taken copies of the model before the warm-up took one.
    uint32_t count;
  };
  resource_registry_tmpl_c& resources_;
  scene_c& scene_;
  renderer_c* renderer_;
  std::vector<held_t> held_;
};

}  // namespace

void state_game_impl_c::WarmUpDraws() {
  renderer_c* renderer = systems ? systems->GetRenderer() : nullptr;
  camera_c* camera = GetCamera();
  if (!renderer || !main_scene || !camera) return;
  resource_registry_tmpl_c& resources = systems->GetResources();
  // In front of the camera, inside its clip planes.
  const vector3_c ahead =
      camera->GetPosition() + vector3_c(0.0f, 0.0f, 1.0f) * matrix3x3_c(camera->GetRotation()) * 20.0f;
  struct quiet_t {
    resource_registry_tmpl_c& resources;
    const int32_t mode = resources.GetMode();
    ~quiet_t() { resources.SetMode(mode); }
  } quiet{resources};
  resources.SetMode(0);
  {
    // A fresh copy of each model is drawn and then deleted, never given back, so that no copy the level hands out
    // carries state of the warm-up (a trail's points, an emitter's particles).
    warm_up_copies_c copies(resources, *main_scene, renderer);
    for (const std::string& file : NamedModels()) {
      try {
        copies.Take(file, ahead, *systems);
      } catch (const std::exception&) {
        // A model that does not load is left to the object that loads it, which reports it as it always has.
      }
    }
    if (copies.IsEmpty() && !hud) return;
    main_scene->Prepare();
    renderer->BeginRender();
    if (!copies.IsEmpty()) main_scene->Render();
    if (hud) hud->WarmUpDraws(NamedImages(mission_file_));
    renderer->EndRender();
    renderer->SetViewportFraction(0.0f, 0.0f, 1.0f, 1.0f, 1.0f);
    renderer->Clear(vector3_c(), 0.0f, true, true, true);
  }
  main_scene->Prepare();
}
