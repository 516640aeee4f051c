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

}  // namespace

void state_game_impl_c::WarmUpDraws() {
  renderer_c* renderer = systems ? systems->GetRenderer() : nullptr;
  camera_c* camera = GetCamera();
  if (!renderer || !main_scene || !camera) return;
  resource_registry_tmpl_c& resources = systems->GetResources();
  // In front of the camera, inside its clip planes.
  const vector3_c ahead =
      camera->GetPosition() + vector3_c(0.0f, 0.0f, 1.0f) * matrix3x3_c(camera->GetRotation()) * 20.0f;
  std::vector<null_object_c*> copies;
  // The models are expected unreserved; a fresh copy of each is drawn, then deleted, so that the first copy the
  // level hands out has no state of the warm-up (a trail's points, an emitter's particles).
  struct quiet_t {
    resource_registry_tmpl_c& resources;
    const int32_t mode = resources.GetMode();
    ~quiet_t() { resources.SetMode(mode); }
  } quiet{resources};
  resources.SetMode(0);
  for (const std::string& file : NamedModels()) {
    try {
      resources.ReserveNullObject(file.c_str(), renderer, 0);
      if (null_object_c* copy = systems->GetObject(file.c_str(), true)) {
        copy->SetPosition(ahead);
        main_scene->AddObject(copy);
        copies.push_back(copy);
      }
    } catch (const std::exception&) {
      // A model that does not load is left to the object that loads it, which reports it as it always has.
    }
  }
  if (copies.empty() && !hud) return;
  main_scene->Prepare();
  renderer->BeginRender();
  if (!copies.empty()) main_scene->Render();
  if (hud) hud->WarmUpDraws(NamedImages(mission_file_));
  renderer->EndRender();
  renderer->SetViewportFraction(0.0f, 0.0f, 1.0f, 1.0f, 1.0f);
  renderer->Clear(vector3_c(), 0.0f, true, true, true);
  for (null_object_c* copy : copies) {
    main_scene->RemoveObject(copy);
    resources.Forget(copy);
    delete copy;
  }
  main_scene->Prepare();
}
