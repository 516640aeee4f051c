// One HUD frame with 50 targets (markers on and off screen, lock-on candidates), 10 mission target icons and 4
// messages, on the recording renderer: the markers, then Process, then Render. The peer of the marker placement is
// the bare projection of the same 50 points onto the screen.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/ofs_file.h"
#include "hud/hud.h"
#include "image/image.h"
#include "shell/testing/test_level.h"
#include "world/class_registry.h"
#include "world/game_object.h"
#include "world/gom.h"
#include "world/testing/recording_world_systems.h"
#include "z3k/camera.h"
#include "z3k/geom_object.h"
#include "z3k/material.h"
#include "z3k/scene.h"

namespace {

constexpr int k_targets = 50, k_icons = 10, k_messages = 4;

// The content, saved into a folder of its own that is the current one while the benchmark runs.
class content_c {
 public:
  content_c() {
    char name[] = "/tmp/bench_hud_XXXXXX";
    dir_ = mkdtemp(name);
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    std::filesystem::create_directories("data/hud/ikonki");
  }
  ~content_c() {
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }
  void Put(const char* _name, const null_object_c& _object) {
    ofs_file_c file(_name);
    _object.Save(file);
  }

 private:
  std::filesystem::path dir_, old_;
};

// The playing state's calls without the test double's log.
class bench_level_c : public test_level_c {
 public:
  camera_c* GetCamera() override { return free_camera; }
  scene_c* GetMainScene() override { return main_scene; }
  gom_c* GetObjectManager() override { return object_manager; }
  game_object_c* GetPlayerObject() override { return player_object; }
  void AddToMainScene(null_object_c*) override {}
  void RemoveFromMainScene(null_object_c*) override {}
};

struct frame_t {
  frame_t() : gom(Registry()) {
    systems.renderer.SetResolution(640, 480, 640, 480);
    renderer_c* renderer = &systems.renderer;
    scene_c layers("layers", renderer);
    layers.AddCamera(new camera_c("hud camera"))->SetZoom(10.0f / 3.0f);
    for (const char* name : {"energy", "shield", "speed", "boost", "compass", "altitude"})
      layers.AddObject(new null_object_c(name));
    content.Put("layers.z3k", layers);
    content.Put("sight.z3k", null_object_c("sight"));
    aggregate_c frame("frame", renderer);
    frame.AddObject(new null_object_c("shield bar"));
    frame.AddObject(new null_object_c("energy bar"));
    content.Put("frame.z3k", frame);
    content.Put("lock.z3k", null_object_c("lock"));
    aggregate_c icon("icon_proto", renderer);
    auto* layer = new geom_object_c("icon_proto:Layer1", renderer);
    layer->AddSurface(new material_c("icon", renderer));
    icon.AddObject(layer);
    content.Put("data/hud/ikonki/icon_proto.z3k", icon);
    content.Put("data/hud/ikonki/border.z3k", aggregate_c("border", renderer));
    image_c image;
    image.Create(64, 64, bgra);
    image.Save("icon.png");
    const std::string definition =
        "add_hud_layer layers.z3k\nadd_sight sight.z3k\nadd_frame frame.z3k 0 0\nadd_frame frame.z3k 0 1\n"
        "show_frames\nadd_energy_anim_layer energy 0 1\nadd_shield_anim_layer shield 0 1\n"
        "add_speed_anim_layer speed 0 1\nadd_boost_anim_layer boost 0 1\nadd_compass_anim_layer compass\n"
        "add_altitude_anim_layer altitude 0 1\nadd_font Arial 12 0 0\nadd_panel \"0.1 0.7\"\n"
        "add_panel \"0.6 0.1\" \"0.4\"\nlock_on_target_frame lock.z3k a.wav b.wav\n";
    {
      ofs_file_c text("hud.txt");
      text.Write(definition.data(), uint32_t(definition.size()));
    }

    camera.SetZoom(10.0f / 3.0f);
    camera.Update();
    gom.CreateOctree(vector3_c(-5000, -5000, -5000), vector3_c(5000, 5000, 5000), 4);
    level.free_camera = &camera;
    level.main_scene = &main_scene;
    level.object_manager = &gom;
    level.player_object = level.player_aircraft = Add("usrp", vector3_c(0, 0, 0), 1);
    for (int i = 0; i < k_targets; ++i) {
      // Half ahead, half around: markers on and off screen.
      const float a = float(i) * 0.7f;
      const vector3_c p = i % 2 ? vector3_c(std::sin(a) * 40.0f, std::cos(a) * 30.0f, 200.0f + float(i))
                                : vector3_c(std::sin(a) * 500.0f, std::cos(a) * 300.0f, std::cos(a * 1.3f) * 400.0f);
      targets.push_back(Add(i % 3 ? "aipl" : "robo", p, -1));
    }
    hud = std::make_unique<hud_c>();
    hud->LoadDefinition("hud.txt");
    hud->SelectSight(0);
    for (int i = 0; i < k_icons; ++i)
      hud->AddMissionTargetIcon(i % 3, "icon.png", i % 2 ? 2 : 4,
                                {targets.begin() + i * 5, targets.begin() + i * 5 + 5}, -1);
    for (int i = 0; i < k_messages; ++i)
      hud->ShowMessage(u"A message of the mission that runs over more than one line of its panel, the second.", i % 2,
                       0, vector3_c(1, 1, 1), 0, nullptr, 1e6f, false);
  }
  ~frame_t() {
    hud.reset();
    level.object_manager = nullptr;
  }

  static const class_registry_t& Registry() {
    static const class_registry_t registry = [] {
      class_registry_t r;
      for (const char* name : {"aipl", "robo", "usrp"})
        r.RegisterClass(MakeClassId(name), {CreateGameObject<game_object_c>, 2});
      return r;
    }();
    return registry;
  }
  game_object_c* Add(const char* _class, const vector3_c& _position, int32_t _side) {
    game_object_desc_t desc;
    desc.class_id = MakeClassId(_class);
    desc.params_id = MakeClassId("____");
    auto* object = static_cast<game_object_c*>(gom.GetGameObject(gom.AddGameObject(desc, 0)));
    object->SetPosition(_position);
    object->SetSide(_side);
    object->SetTargetKind(0);
    return object;
  }

  recording_world_systems_c systems;
  content_c content;
  bench_level_c level;
  camera_c camera{"level camera"};
  scene_c main_scene{"game_main_scene", nullptr};
  gom_c gom;
  std::vector<game_object_c*> targets;
  std::unique_ptr<hud_c> hud;
};

void BM_HudFrame(benchmark::State& _state) {
  frame_t f;
  float now = 1.0f;
  for (auto _ : _state) {
    now += 1.0f / 60.0f;
    f.level.level_time = now;
    f.level.frame_time = 1.0f / 60.0f;
    f.hud->ResetTargetMarkers();
    f.hud->UpdateTargets(f.targets, now);
    f.hud->Process(now, true);
    f.hud->Render(true);
    f.systems.renderer.calls.clear();
  }
}
BENCHMARK(BM_HudFrame)->Unit(benchmark::kMicrosecond);

void BM_PlaceTargetMarkers(benchmark::State& _state) {
  frame_t f;
  f.hud->UpdateTargets(f.targets, 1.0f);  // the clones and the projection
  for (auto _ : _state)
    for (game_object_c* target : f.targets) f.hud->PlaceTargetMarker(target);
}
BENCHMARK(BM_PlaceTargetMarkers)->Unit(benchmark::kMicrosecond);

// The peer: each point through the same matrix, then its on-screen test and its arrow's place at the border.
void BM_BareProjection(benchmark::State& _state) {
  frame_t f;
  f.hud->UpdateTargets({}, 1.0f);
  const matrix4x4_c m = Matrix4x3To4x4(f.camera.GetInverseMatrix()) * f.camera.GetProjection();
  std::vector<vector3_c> points;
  for (game_object_c* target : f.targets) points.push_back(target->GetPosition());
  std::vector<vector3_c> out(points.size());
  for (auto _ : _state) {
    for (size_t i = 0; i < points.size(); ++i) {
      const vector3_c& p = points[i];
      const vector4_c c = vector4_c(p.x, p.y, p.z, 1.0f) * m;
      const float length = std::sqrt(c.x * c.x + c.y * c.y);
      const bool on = -c.w < c.x && c.x <= c.w && -c.w < c.y && c.y <= c.w;
      out[i] = on ? p : vector3_c(12.0f * c.x / length, 9.0f * c.y / length, 30.0f);
    }
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_BareProjection)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
